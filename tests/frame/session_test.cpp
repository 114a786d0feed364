// Whole-program sessions on the scripted virtual PC.
#include <gtest/gtest.h>

#include <filesystem>
#include <streambuf>

#include "frame/install_record.h"
#include "support/scripted_pc.h"

namespace {

using testing_support::ScriptedPc;

// Options not set here keep the defaults of MachineOptions. Each carriage return in keys ends one
// answer or menu entry.
pc::MachineOptions session(std::string profile, std::string keys) {
    pc::MachineOptions o;
    o.profile = std::move(profile);
    o.key_script = std::move(keys);
    return o;
}

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(Session, EveryProfileStartsShowsTheMenuAndEnds) {
    for (const char* profile : {"xt", "pc", "at", "advance", "yes", "msdos"}) {
        // Two returns bring an xt to the menu, as other tests here show, so on that profile the
        // third is an empty menu entry. It must not end the run or change its exit code.
        ScriptedPc pc(session(profile, "\r\r\r0\r"));
        EXPECT_EQ(pc.run(), 0) << profile;
        const std::string t = pc.transcript();
        EXPECT_TRUE(has(t, "BASICODE-3 cassette-interface voor de PC")) << profile;
        EXPECT_TRUE(has(t, "  BASICODE-3  installatie")) << profile;
        EXPECT_TRUE(has(t, "Het vertaalprogramma werkt in ")) << profile;
        EXPECT_TRUE(has(t, "BASICODE-3 formaat.")) << profile;
        EXPECT_TRUE(has(t, " 1.  Lees een programma\r\n\r\n 2.  Schrijf een programma\r\n\r\n"
                           " 3.  Lees een databestand\r\n\r\n 4.  Schrijf een databestand\r\n\r\n"))
            << profile;
        EXPECT_TRUE(has(t, "0=stop  5=trans  6=opties  A=ASCII  L=laad  S=schrijf\r\n"
                           "Type het nummer van de gewenste instructie in: "))
            << profile;
    }
}

TEST(Session, MenuKeysInAnyCaseAndTheirBeeps) {
    // a and d with an empty buffer beep, t beeps without /INIT, 9 redraws without a beep
    ScriptedPc pc(session("xt", "\r\r9\r"));
    // This holds run()'s result: -1 when the keys end before a 0 is entered, against 0 for a
    // normal end.
    const int code_keys_left = pc.run();
    EXPECT_EQ(code_keys_left, -1) << "the script ran out in the menu";
    // Baseline: the bells of the start and of entry 9. Both scripts begin with the same keys, so
    // the subtraction below leaves only the bells of the later entries.
    const int bells_after_start = pc.machine().bell_count();

    ScriptedPc beeps(session("xt", "\r\r9\ra\rd\rt\rx\r\r0\r"));
    EXPECT_EQ(beeps.run(), 0);
    // Five entries lie between 9 and the closing 0: a, d, t, x and a bare return.
    EXPECT_EQ(beeps.machine().bell_count() - bells_after_start, 5);
}

TEST(Session, WrongMachineTypeOnAnAtIsCorrected) {
    ScriptedPc pc(session("at", "\r\r\r0\r"));
    EXPECT_EQ(pc.run(), 0);
    const std::string t = pc.transcript();
    EXPECT_TRUE(has(t, "Er zijn hardware problemen waargenomen.")) << t;
    EXPECT_TRUE(has(t, "U beschikt kennelijk over een IBM AT (compatible).")) << t;
    // The correction must reach the stored record as well as the flags; type 2 is also what /IBMAT
    // stores.
    EXPECT_EQ(pc.program().record.machine_type, 2);
    EXPECT_TRUE(pc.program().flags.ibm_at_mode);
}

TEST(Session, SpeedValueOutOfRangeWarnsAtStart) {
    // Pairs on both sides of each limit: 11 and 254 are the outermost values accepted in silence,
    // 10 and 255 the first that warn.
    for (std::uint16_t s : {10, 11, 254, 255}) {
        ScriptedPc pc(session("xt", "\r\r\r0\r"));
        // Set before run(), because the check belongs to the start of the program.
        pc.program().record.speed_value = s;
        EXPECT_EQ(pc.run(), 0);
        const bool warned =
            has(pc.transcript(), "Waarschuwing: pulsbreedte instelling is waarschijnlijk incorrect.");
        EXPECT_EQ(warned, s == 10 || s == 255) << s;
    }
}

TEST(Session, ARecordChangedByHandInTheExecutableIsUsed) {
    testing_support::TempDir dir;
    std::string exe = testing_support::read_file(testing_support::toonwerk_exe());
    // Without this guard a short file would make the unsigned subtraction below wrap around to a
    // huge index.
    ASSERT_GT(exe.size(), frame::k_record_size);
    // The record is the last k_record_size bytes of the executable, so offsets count from there.
    // The speed value is a word with its low byte first: 30 + 0 * 256 = 30.
    const std::size_t record = exe.size() - frame::k_record_size;
    exe[record + 0x07a] = 30;  // speed_value
    exe[record + 0x07b] = 0;
    const std::string path = dir.file("TOONWERK.EXE");
    testing_support::write_file(path, exe);
    pc::MachineOptions o = session("xt", "\r\r0\r");
    o.executable_path = path;
    ScriptedPc pc(o);
    EXPECT_EQ(pc.run(), 0);
    EXPECT_EQ(pc.program().record.speed_value, 30);
    // A value derived from the patched one, here 82, shows that the tape code works with it too.
    EXPECT_EQ(pc.program().tape.reception.long_pair_threshold, 2 * 30 + 15 + 7);
}

// A transcript that fails after a given number of characters.
class FailingBuffer : public std::streambuf {
public:
    explicit FailingBuffer(std::size_t limit) : limit_(limit) {}
    std::string text;

protected:
    // No put area is ever set, so each character written comes through here. Returning eof makes
    // the stream go bad; with a limit of 40, the 41st character is the first refused.
    int_type overflow(int_type c) override {
        if (text.size() >= limit_) return traits_type::eof();
        text.push_back(static_cast<char>(c));
        return c;
    }

private:
    std::size_t limit_;
};

TEST(Session, AFailingConsoleIsAFatalErrorWithTheExitReport) {
    FailingBuffer buffer(40);
    std::ostream out(&buffer);
    pc::MachineOptions o = session("xt", "\r\r0\r");
    // Only a pointer is handed over, so buffer and out are declared before pc and outlive it.
    o.transcript = &out;
    ScriptedPc pc(o);
    EXPECT_EQ(pc.run(), 101);
    EXPECT_EQ(pc.machine().dos().exit_code(), 101);
}

}  // namespace
