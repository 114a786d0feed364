// A full disk while the last, buffered bytes of a small file are written is reported like
// any failed write, not only with the beep of the close.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/scripted_pc.h"

namespace {

using testing_support::read_file;
using testing_support::ScriptedPc;
using testing_support::TempDir;
using testing_support::write_file;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The script loads PROG.BAS with L and saves it as COPY.BAS with S, where the fault strikes. The
// run must still return 0: the failure is reported in the dialogue and does not end the program
// with an error.
TEST(FullDisk, SavingASmallProgramIsReported) {
    pc::MachineOptions o;
    o.key_script = "\r\rL\rPROG.BAS\rS\rCOPY.BAS\r\r0\r";
    o.faults.push_back({pc::Fault::Op::write, "COPY.BAS", 10, pc::io::disk_write_error});
    ScriptedPc pc(o);
    write_file(pc.dir_file("PROG.BAS"), "\r1000 PRINT \"HALLO\"\r1010 GOTO 1000\r");
    EXPECT_EQ(pc.run(), 0);
    EXPECT_TRUE(has(pc.transcript(), "De file is niet correct naar de schijf geschreven."))
        << pc.transcript();
    EXPECT_FALSE(std::filesystem::exists(pc.dir_file("COPY.BAS"))) << "no part of it is left";
}

// Needs two runs: the first writes the text file to data.wav with choice 4, the second reads that
// tape back with choice 3 into a file whose writing fails.
TEST(FullDisk, ReadingASmallDataFileIsReported) {
    TempDir dir;
    const std::string text = read_file(testing_support::corpus_path("data/BOEKHOUD.TXT"));
    write_file(dir.file("BOEK.TXT"), text);
    {
        // The inner scope destroys the first machine before the second one takes data.wav as its
        // input. The assertion stops the test here if no usable tape was made.
        pc::MachineOptions o;
        o.current_directory = dir.path().string();
        o.tape_out = dir.file("data.wav");
        o.key_script = "\r\r4\rBOEK.TXT\r\r\r0\r";
        ScriptedPc pc(o);
        ASSERT_EQ(pc.run(), 0);
    }
    pc::MachineOptions o;
    o.current_directory = dir.path().string();
    o.tape_in = dir.file("data.wav");
    o.key_script = "\r\r3\rCOPY.TXT\r\r\r0\r";
    // The fault names only COPY.TXT, so reading the tape is not disturbed and the message can only
    // come from the disk side.
    o.faults.push_back({pc::Fault::Op::write, "COPY.TXT", 100, pc::io::disk_write_error});
    ScriptedPc pc(o);
    EXPECT_EQ(pc.run(), 0);
    EXPECT_TRUE(has(pc.transcript(), "Schrijffout bestand! Schijf vol?")) << pc.transcript();
    EXPECT_FALSE(std::filesystem::exists(dir.file("COPY.TXT"))) << "no part of it is left";
}

}  // namespace
