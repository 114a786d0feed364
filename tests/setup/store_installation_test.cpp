// Storing the installation values into the record block at the end of TOONWERK.EXE.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "frame/install_record.h"
#include "setup/setup.h"
#include "setup_support.h"

namespace {

using setup_testing::contains;
using testing_support::read_file;
using testing_support::write_file;

// A small executable image: some code bytes, then the shipped record.
std::string executable_image() {
    // Gives 3000 code bytes followed directly by the record, so the record block starts at offset
    // 3000 and ends with the file.
    std::string bytes;
    // Since 7 is odd, the pattern runs through all 256 byte values before it repeats: 3, 10, 17
    // and so on, with i = 36 giving 255 and i = 37 wrapping to 6. Neighbouring bytes differ, so
    // code that was shifted or overwritten shows up in a comparison.
    for (int i = 0; i < 3000; ++i) bytes += static_cast<char>((i * 7 + 3) & 0xff);
    const auto record = frame::encode(frame::shipped_record());
    bytes.append(record.begin(), record.end());
    return bytes;
}

// Decodes the last k_record_size bytes. The file must be at least that long, as the copy starts by
// counting back from its end; read_file returns an empty string for a file it cannot open, which
// would not do here.
frame::InstallRecord record_of(const std::string& file) {
    std::array<std::uint8_t, frame::k_record_size> tail{};
    std::copy(file.end() - frame::k_record_size, file.end(), tail.begin());
    return frame::decode(tail);
}

// Every value differs from the shipped one, so a test can tell whether a field reached the file.
// The last two are the counter-check: they change in memory but must not turn up on disk.
void change_settings(frame::Program& p) {
    p.record.speed_value = 37;
    p.record.imr_mask_transfer = 0x01;
    // A negative value, to show that the sign survives encoding and decoding.
    p.record.cassette_port = -1;
    p.record.univ_user_in_bit = 0x80;
    p.record.machine_type = 2;
    p.record.tape_format = 0;   // never stored
    p.record.yes_irq_mask = 5;  // never stored
}

TEST(StoreInstallation, WritesOnlyTheStoredFields) {
    auto pc = setup_testing::make_pc({});
    auto& p = pc->program();
    const std::string exe = pc->dir_file("TOONWERK.EXE");
    const std::string before = executable_image();
    write_file(exe, before);
    // Gives the file an execute bit to lose; without it the permission check at the end would have
    // nothing to prove.
    std::filesystem::permissions(exe, std::filesystem::perms(0755));
    change_settings(p);

    setup::store_installation_values(p);
    EXPECT_EQ(pc->transcript(), "");  // success shows nothing
    const std::string after = read_file(exe);
    // Must stop the test on failure, because the loop below uses one index for both strings.
    ASSERT_EQ(after.size(), before.size());

    // Exactly the bytes of the 23 fields may differ.
    std::vector<bool> stored(after.size(), false);
    // For this image the block starts at 3000. A field at offset 4, for instance, would release
    // bytes 3004 and 3005, as each stored field takes two bytes.
    const std::size_t block = after.size() - frame::k_record_size;
    for (const auto& f : frame::stored_fields())
        stored[block + f.offset] = stored[block + f.offset + 1] = true;
    // Covers the code bytes and also everything in the record that is not a stored field, so
    // damage to the markers is noticed as well.
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (!stored[i]) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
    }

    const frame::InstallRecord r = record_of(after);
    EXPECT_EQ(r.speed_value, 37);
    EXPECT_EQ(r.imr_mask_transfer, 0x01);
    EXPECT_EQ(r.cassette_port, -1);
    EXPECT_EQ(r.univ_user_in_bit, 0x80);
    EXPECT_EQ(r.machine_type, 2);
    // Still the shipped 1, and 0 for the mask below, although change_settings had put 0 and 5 in
    // memory.
    EXPECT_EQ(r.tape_format, 1);
    EXPECT_EQ(r.yes_irq_mask, 0);
    // The mode survives the rewrite.
    EXPECT_EQ(std::filesystem::status(exe).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::owner_exec);

    // Storing again writes the same bytes; the size never changes.
    setup::store_installation_values(p);
    EXPECT_EQ(read_file(exe), after);
}

// Uses a copy of the built program, so that the real file is never changed. The first machine only
// stores its values and is gone at the closing brace; the second runs a whole session from the
// same file and must come up with speed 31, while the tape format 2 set earlier is lost and reads
// 1.
TEST(StoreInstallation, NextStartUsesTheStoredValues) {
    testing_support::TempDir dir;
    const std::string exe = dir.file("TOONWERK.EXE");
    std::filesystem::copy_file(testing_support::toonwerk_exe(), exe);
    {
        pc::MachineOptions o;
        o.current_directory = dir.path().string();
        o.executable_path = exe;
        testing_support::ScriptedPc pc(std::move(o));
        pc.program().record.speed_value = 31;
        pc.program().record.tape_format = 2;
        setup::store_installation_values(pc.program());
    }
    pc::MachineOptions o;
    o.current_directory = dir.path().string();
    o.executable_path = exe;
    o.key_script = "\r\r0\r";
    testing_support::ScriptedPc pc(std::move(o));
    // Zero also shows that the key script was long enough, since run() gives -1 when the script
    // ends first.
    EXPECT_EQ(pc.run(), 0) << pc.transcript();
    EXPECT_EQ(pc.program().record.speed_value, 31);
    EXPECT_EQ(pc.program().record.tape_format, 1);
}

TEST(StoreInstallation, OptionsKeyFourInAWholeSession) {
    testing_support::TempDir dir;
    const std::string exe = dir.file("TOONWERK.EXE");
    std::filesystem::copy_file(testing_support::toonwerk_exe(), exe);
    const std::string before = read_file(exe);
    // Runs a session in a chosen working folder while executable_path stays on the same copy,
    // which lets the two be separated. The machine is handed back on the heap so that the caller
    // can still read its transcript.
    const auto run = [&](const std::string& cwd, const std::string& keys) {
        pc::MachineOptions o;
        o.current_directory = cwd;
        o.executable_path = exe;
        o.params = {"/INIT"};
        o.key_script = keys;
        auto pc = std::make_unique<testing_support::ScriptedPc>(std::move(o));
        EXPECT_EQ(pc->run(), 0) << pc->transcript();
        return pc;
    };
    // Banner, installation, then options 2 (NO_LEADER), 4 (store), 0, and stop.
    run(dir.path().string(), "\r\r6\r2\rn\r4\r0\r0\r");
    const std::string after = read_file(exe);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(record_of(after).tape_format, 1);
    // "/INIT" switched the speaker on and the start-up switched it off again.
    EXPECT_EQ(record_of(after).speaker_sound, 0);

    // Started elsewhere, the program does not find TOONWERK.EXE.
    testing_support::TempDir elsewhere;
    // The additional return after 4 answers the warning, which the successful session above did
    // not show.
    auto pc = run(elsewhere.path().string(), "\r\r6\r4\r\r0\r0\r");
    EXPECT_TRUE(contains(pc->transcript(), "Waarschuwing: Programma TOONWERK.EXE niet gevonden!"));
    // Storing goes by the working folder: the copy is left alone even though executable_path still
    // names it.
    EXPECT_EQ(read_file(exe), after);
}

TEST(StoreInstallation, MissingFileWarns) {
    auto pc = setup_testing::make_pc({.keys = "\r"});
    // Taken just before storing, so that only bells from the call itself are counted.
    const int bells = pc->machine().bell_count();
    setup::store_installation_values(pc->program());
    EXPECT_TRUE(
        contains(pc->transcript(), "\r\nWaarschuwing: Programma TOONWERK.EXE niet gevonden!\r\n"))
        << pc->transcript();
    EXPECT_EQ(pc->machine().bell_count(), bells + 1);
    // A missing program must not be created as a new file holding nothing but settings.
    EXPECT_FALSE(std::filesystem::exists(pc->dir_file("TOONWERK.EXE")));
}

// Each image fails in a different place, and each must be refused before the first byte is
// written. The settings are changed beforehand, so a write that did happen would alter the file.
TEST(StoreInstallation, WrongVersionWarnsAndWritesNothing) {
    struct Case {
        const char* name;
        std::string image;
    };
    std::string no_markers(4000, 'x');
    std::string no_head = executable_image();
    // Clears a single byte of the head marker and leaves the rest of the record valid.
    no_head[no_head.size() - frame::k_record_size + frame::k_head_marker_offset] = 0;
    // The record is intact here, but 40 zero bytes behind it move its tail marker away from the
    // end of the file.
    std::string tail_too_early = executable_image() + std::string(40, '\0');
    for (const Case& c : {Case{"no markers", no_markers}, Case{"no head marker", no_head},
                          Case{"tail not near the end", tail_too_early}}) {
        auto pc = setup_testing::make_pc({.keys = "\r"});
        const std::string exe = pc->dir_file("TOONWERK.EXE");
        write_file(exe, c.image);
        change_settings(pc->program());
        setup::store_installation_values(pc->program());
        EXPECT_TRUE(
            contains(pc->transcript(), "Waarschuwing: Foutieve versie TOONWERK.EXE op schijf!"))
            << c.name << "\n"
            << pc->transcript();
        EXPECT_EQ(read_file(exe), c.image) << c.name;
    }
}

TEST(StoreInstallation, WriteErrorWarns) {
    // Close is tried as well as write, since an error can surface only when the file is closed.
    for (pc::Fault::Op op : {pc::Fault::Op::write, pc::Fault::Op::close}) {
        pc::Fault fault;
        fault.op = op;
        fault.code = pc::io::disk_write_error;
        auto pc = setup_testing::make_pc({.keys = "\r", .faults = {fault}});
        const std::string exe = pc->dir_file("TOONWERK.EXE");
        write_file(exe, executable_image());
        const int bells = pc->machine().bell_count();
        setup::store_installation_values(pc->program());
        const std::string t = pc->transcript();
        EXPECT_TRUE(contains(t,
                             "Waarschuwing:Er zijn schrijffouten opgetreden in TOONWERK.EXE\r\n"
                             "Het programma kan nu onbruikbaar zijn geworden!!!"))
            << t;
        EXPECT_GE(pc->machine().bell_count(), bells + 2);
        // Only the size is compared; the message itself says that the contents may be damaged by
        // now.
        EXPECT_EQ(read_file(exe).size(), executable_image().size());
    }
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// How the executable lies in the folder, and whether storing may change it.
struct ExecutableCase {
    const char* what;
    bool stored;  // false: the write-error warning, and the file stays as it was
    // Lays out TOONWERK.EXE (and what it leads to) in `dir`; returns the file that holds the
    // bytes, and may start a process that runs it.
    std::function<std::string(const std::string& dir, pid_t& running)> lay_out;
};

// Follows the file that really holds the bytes through each layout. Where storing is possible,
// contents change but links, inode and mode stay; where it is not, the write-error warning appears
// and the file keeps every byte.
TEST(StoreInstallation, LinksAndReadOnlyExecutables) {
    const std::string image = executable_image();
    // The made-up image cannot be executed, so the case with a running program needs the real one.
    const std::string running_image = read_file(testing_support::toonwerk_exe());
    const ExecutableCase cases[] = {
        {"a symbolic link: its target is rewritten, the link stays", true,
         [&](const std::string& dir, pid_t&) {
             fs::create_directory(dir + "/bin");
             write_file(dir + "/bin/REAL.EXE", image);
             // The target is relative to the folder of the link, not to the working folder of the
             // test.
             fs::create_symlink("bin/REAL.EXE", dir + "/TOONWERK.EXE");
             return dir + "/bin/REAL.EXE";
         }},
        {"a hard link: rewritten in place, both names see it", true,
         [&](const std::string& dir, pid_t&) {
             write_file(dir + "/OTHER.EXE", image);
             fs::create_hard_link(dir + "/OTHER.EXE", dir + "/TOONWERK.EXE");
             return dir + "/OTHER.EXE";
         }},
        {"read-only", false,
         [&](const std::string& dir, pid_t&) {
             write_file(dir + "/TOONWERK.EXE", image);
             fs::permissions(dir + "/TOONWERK.EXE", fs::perms(0555));
             return dir + "/TOONWERK.EXE";
         }},
        {"a hard link to a running executable: cannot be written in place", false,
         [&](const std::string& dir, pid_t& running) {
             write_file(dir + "/OTHER.EXE", running_image);
             fs::permissions(dir + "/OTHER.EXE", fs::perms(0755));
             fs::create_hard_link(dir + "/OTHER.EXE", dir + "/TOONWERK.EXE");
             // The parent leaves the write end open. The child's read therefore blocks instead of
             // meeting the end of input, and the program keeps running while the store is tried.
             int keys[2];
             EXPECT_EQ(::pipe(keys), 0);
             running = ::fork();
             if (running == 0) {  // waits for a key that never comes
                 ::dup2(keys[0], 0);
                 const int null = ::open("/dev/null", O_WRONLY);
                 ::dup2(null, 1);
                 ::execl((dir + "/OTHER.EXE").c_str(), "TOONWERK.EXE", nullptr);
                 ::_exit(127);
             }
             ::close(keys[0]);
             // Until the child runs the executable (its /proc entry names it).
             const std::string proc_exe = "/proc/" + std::to_string(running) + "/exe";
             // Until execl has taken effect the child is still the test program and OTHER.EXE is
             // not in use, so storing too early could succeed. The wait is limited to 500 turns of
             // 10 ms, about 5 seconds.
             for (int i = 0; i < 500; ++i) {
                 // With an error code a failed read gives an empty path, which does not match,
                 // instead of throwing.
                 std::error_code ec;
                 if (fs::read_symlink(proc_exe, ec).filename() == "OTHER.EXE") break;
                 ::usleep(10'000);
             }
             return dir + "/OTHER.EXE";
         }},
    };
    for (const ExecutableCase& c : cases) {
        auto pc = setup_testing::make_pc({.keys = "\r"});
        pid_t running = 0;
        const std::string holder = c.lay_out(pc->dir(), running);
        const std::string before = read_file(holder);
        struct stat st_before {};
        ::stat(holder.c_str(), &st_before);
        change_settings(pc->program());
        setup::store_installation_values(pc->program());
        // Skips the cases without a child, where the value is 0, and also a failed fork: kill with
        // -1 would signal every process the user may reach. It stands before the first ASSERT,
        // whose early return would leave the child running.
        if (running > 0) {
            ::kill(running, SIGKILL);
            ::waitpid(running, nullptr, 0);
        }
        const std::string t = pc->transcript();
        EXPECT_EQ(contains(t, "Er zijn schrijffouten opgetreden in TOONWERK.EXE"), !c.stored)
            << c.what << "\n"
            << t;
        const std::string after = read_file(holder);
        ASSERT_EQ(after.size(), before.size()) << c.what;
        EXPECT_EQ(record_of(after).speed_value, c.stored ? 37 : record_of(before).speed_value)
            << c.what;
        if (!c.stored) {
            EXPECT_EQ(after, before) << c.what;
        }
        // Reads through the name in the folder, to show that it still leads to the holder.
        EXPECT_EQ(read_file(pc->dir_file("TOONWERK.EXE")), after) << c.what;
        struct stat st_after {};
        ::stat(holder.c_str(), &st_after);
        // With a second hard link, the same inode proves that the file was written in place; a
        // replacement would have split the two names.
        if (st_before.st_nlink > 1) {
            EXPECT_EQ(st_after.st_ino, st_before.st_ino) << c.what;
        }
        EXPECT_EQ(st_after.st_mode, st_before.st_mode) << c.what;
        // Searches subfolders too, because a temporary file could have been left beside the target
        // of the symbolic link.
        for (const auto& e : fs::recursive_directory_iterator(pc->dir()))
            EXPECT_EQ(e.path().filename().string().find(".toonwerk-"), std::string::npos)
                << c.what << ": " << e.path();
    }
}

}  // namespace
