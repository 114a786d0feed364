// The transformation in whole sessions: Ctrl during a pass, and the offer after a tape read.
#include <gtest/gtest.h>

#include "frame/program.h"
#include "support/scripted_pc.h"
#include "tape/program_buffer.h"
#include "transform/transform.h"

namespace {

using testing_support::corpus_path;
using testing_support::read_file;
using testing_support::ScriptedPc;

void fill(frame::Program& p, const std::string& text) {
    std::copy(text.begin(), text.end(), p.buffer.bytes.begin());
    p.buffer.buffer_end = tape::buffer_index(static_cast<std::uint16_t>(text.size()));
}

// Transforms the buffer from the menu form: convert the buffer, output OUT.BAS.
constexpr const char* k_keys = "\rOUT\r";

TEST(TransformSession, CtrlDuringThePassAsksAndReturnGoesOn) {
    const std::string source = read_file(corpus_path("programs/O4REKENF.BAS"));
    ASSERT_FALSE(source.empty());
    // How long the whole pass takes, without Ctrl.
    pc::Ticks start = 0, end = 0;
    std::string reference;
    {
        pc::MachineOptions o;
        o.key_script = std::string(k_keys) + "\r";
        ScriptedPc pc(o);
        fill(pc.program(), source);
        start = pc.machine().now();
        transform::transform_program(pc.program(), true);
        end = pc.machine().now();
        reference = read_file(pc.dir_file("OUT.BAS"));
    }
    ASSERT_GT(end - start, pc::k_osc_hz / 100) << "the pass takes virtual time";

    // Ctrl in the middle: the question after the current line; Return continues.
    pc::MachineOptions o;
    o.key_script = std::string(k_keys) + "\r\r";
    o.timed_keys.push_back({start + (end - start) / 2, "\x03"});
    ScriptedPc pc(o);
    fill(pc.program(), source);
    transform::transform_program(pc.program(), true);
    const std::string t = pc.transcript();
    EXPECT_NE(t.find("Wilt u de BASICODE-3 transformatie echt beeindigen? Type j/N: "),
              std::string::npos)
        << t;
    EXPECT_EQ(read_file(pc.dir_file("OUT.BAS")), reference) << "nothing lost by going on";

    // The same with J: the pass ends early, the file holds the lines written so far.
    pc::MachineOptions stop = o;
    stop.key_script = std::string(k_keys) + "j\r\r";
    ScriptedPc stopped(stop);
    fill(stopped.program(), source);
    transform::transform_program(stopped.program(), true);
    EXPECT_NE(stopped.transcript().find("De BASICODE-3 transformatie wordt voortijdig beeindigd..."),
              std::string::npos)
        << stopped.transcript().substr(stopped.transcript().size() - 600);
    const std::string partial = read_file(stopped.dir_file("OUT.BAS"));
    EXPECT_GT(partial.size(), 0u);
    EXPECT_LT(partial.size(), reference.size());
    EXPECT_EQ(reference.compare(0, partial.size(), partial), 0) << "whole lines, in order";
}

TEST(TransformSession, OfferAfterReadingATape) {
    // Write a corpus program to tape with choice 2, read it back with choice 1 and accept
    // the offer to convert it.
    testing_support::TempDir dir;
    const std::string tape = dir.file("tape.wav");
    const std::string program = read_file(corpus_path("programs/V8LINIEN.BAS"));
    testing_support::write_file(dir.file("V8LINIEN.BAS"), program);
    {
        pc::MachineOptions o;
        o.current_directory = dir.path().string();
        o.tape_out = tape;
        o.key_script = "\r\r2\rV8LINIEN.BAS\r\r\r0\r";
        ScriptedPc pc(o);
        ASSERT_EQ(pc.run(), 0) << pc.transcript();
    }
    pc::MachineOptions o;
    o.current_directory = dir.path().string();
    o.tape_in = tape;
    o.key_script = "\r\r1\r\r\r\rLINIEN\r\r0\r";
    ScriptedPc pc(o);
    ASSERT_EQ(pc.run(), 0) << pc.transcript();
    const std::string t = pc.transcript();
    EXPECT_NE(t.find("Wilt u het gelezen programma converteren? Type J/n : "), std::string::npos) << t;
    EXPECT_NE(t.find("De uitvoer wordt naar LINIEN.BAS geschreven."), std::string::npos) << t;
    const std::string out = read_file(dir.file("LINIEN.BAS"));
    EXPECT_NE(out.find("\r\n"), std::string::npos);
    EXPECT_NE(out.find("GOTO "), std::string::npos) << out;
}

}  // namespace
