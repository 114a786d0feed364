// The DOS files at the host edge: names stay inside the program's folder, things that are not
// files are refused at once, and a file is replaced only when its new version is whole.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "pc/detail/host_files.h"
#include "pc/dos.h"
#include "pc/machine.h"
#include "support/scripted_pc.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// A machine whose DOS works in `root`, a folder inside a temporary one that also holds a
// file of its own (OUTSIDE) that no DOS name may reach.
struct Folder {
    TempDir top;
    std::string root = top.file("root");
    std::unique_ptr<pc::Machine> machine;

    Folder() {
        fs::create_directory(root);
        write_file(top.file("OUTSIDE"), "outside");
        write_file(root + "/NAME", "inside");
        write_file(root + "/Caf\xc3\xa9.txt", "accent");
        pc::MachineOptions o;
        o.current_directory = root;
        machine = std::make_unique<pc::Machine>(o);
    }
    pc::Dos& dos() { return machine->dos(); }
    std::string in_root(const std::string& name) const { return root + "/" + name; }
};

std::string read_text(pc::Dos& dos, const std::string& name, std::uint16_t& result) {
    pc::TextFile f(dos);
    f.assign(name);
    result = f.reset();
    std::string text;
    char c = 0;
    while (result == pc::io::ok && !f.eof() && f.read_char(c) == pc::io::ok) text.push_back(c);
    f.close();
    return text;
}

TEST(DosNames, EveryNameStaysInTheProgramsFolder) {
    struct Case {
        const char* name;
        const char* host;  // relative to the folder; "" = refused
    };
    const Case cases[] = {
        {"NAME", "NAME"},
        {"name", "NAME"},
        {"C:\\NAME", "NAME"},
        {"A:NAME", "NAME"},
        {"\\NAME", "NAME"},
        {"/NAME", "NAME"},
        {"c:/name", "NAME"},
        {".\\SUB\\..\\NAME", "NAME"},
        {"/etc/passwd", "etc/passwd"},
        {"C:\\..\\OUTSIDE", ""},
        {"..\\OUTSIDE", ""},
        {"../OUTSIDE", ""},
        {"SUB\\..\\..\\OUTSIDE", ""},
        // The PC's characters beyond ASCII (code page 437) are UTF-8 on the host.
        {"CAF\x82.TXT", "Caf\xc3\xa9.txt"},
        {"caf\x90.txt", "Caf\xc3\xa9.txt"},  // capital E acute
        {"N\x81.BAS", "N\xc3\xbc.BAS"},      // a new name
    };
    Folder folder;
    for (const Case& c : cases) {
        const std::string host = folder.dos().host_path(c.name);
        EXPECT_EQ(host, *c.host ? folder.in_root(c.host) : "") << c.name;
        std::uint16_t result = 0;
        const std::string text = read_text(folder.dos(), c.name, result);
        EXPECT_NE(text, "outside") << c.name;
        if (std::string(c.host) == "NAME") {
            EXPECT_EQ(text, "inside") << c.name;
        }
    }
    // A NUL would cut the name short where the host sees it.
    for (const std::string& name : {std::string("..\0\\OUTSIDE", 11), std::string("NAME\0", 5)})
        EXPECT_EQ(folder.dos().host_path(name), "") << name.size();
    // Writing cannot leave the folder either.
    pc::TextFile out(folder.dos());
    out.assign("..\\OUTSIDE");
    EXPECT_NE(out.rewrite(), pc::io::ok);
    EXPECT_EQ(read_file(folder.top.file("OUTSIDE")), "outside");
}

TEST(DosNames, WhatIsNotAFileIsRefusedWithoutWaiting) {
    Folder folder;
    fs::create_directory(folder.in_root("DIR"));
    ASSERT_EQ(::mkfifo(folder.in_root("PIPE").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", folder.in_root("ZERO"));
    for (const char* name : {"DIR", "PIPE", "ZERO"}) {
        std::uint16_t result = 0;
        read_text(folder.dos(), name, result);
        EXPECT_EQ(result, pc::io::file_not_found) << name;
        pc::ByteFile b(folder.dos());
        b.assign(name);
        EXPECT_EQ(b.open_read(), pc::io::file_not_found) << name;
        pc::TextFile w(folder.dos());
        w.assign(name);
        EXPECT_EQ(w.rewrite(), pc::io::access_denied) << name;
        EXPECT_TRUE(w.exists()) << name;
    }
    EXPECT_EQ(fs::status(folder.in_root("PIPE")).type(), fs::file_type::fifo) << "left alone";
}

// The folder's contents apart from the file itself: no temporary file may stay behind.
std::vector<std::string> others(const std::string& dir, const std::string& except) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename() != except) names.push_back(e.path().filename().string());
    return names;
}

TEST(DosReplacement, AFailureKeepsTheOldFileAndLeavesNoPartOfTheNewOne) {
    struct Case {
        const char* what;
        pc::Fault::Op op;
        std::uint64_t after;
        bool old_file;  // (a seek fault never meets a text file: the write is whole)
        const char* expected;
    };
    const std::string text(5000, 'n');
    const Case cases[] = {
        {"whole write over an old file", pc::Fault::Op::seek, 0, true, "new"},
        {"full disk over an old file", pc::Fault::Op::write, 100, true, "old"},
        {"close error over an old file", pc::Fault::Op::close, 0, true, "old"},
        {"full disk, new file", pc::Fault::Op::write, 100, false, "none"},
        {"nothing written, new file", pc::Fault::Op::write, 0, false, "none"},
        {"close error, new file", pc::Fault::Op::close, 0, false, "none"},
        {"whole write, new file", pc::Fault::Op::seek, 0, false, "new"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        pc::MachineOptions o;
        o.current_directory = dir.path().string();
        o.faults.push_back({c.op, "F.TXT", c.after, pc::io::disk_write_error});
        pc::Machine m(o);
        if (c.old_file) write_file(dir.file("F.TXT"), "old");
        if (c.old_file) ::chmod(dir.file("F.TXT").c_str(), 0640);
        pc::TextFile f(m.dos());
        f.assign("F.TXT");
        ASSERT_EQ(f.rewrite(), pc::io::ok) << c.what;
        if (c.old_file) {
            EXPECT_EQ(read_file(dir.file("F.TXT")), "old") << "while writing";
        }
        const std::uint16_t written = f.write(text);
        const std::uint16_t closed = f.close();
        const std::string expected = c.expected;
        EXPECT_EQ(written == pc::io::ok && closed == pc::io::ok, expected == "new") << c.what;
        EXPECT_TRUE(others(dir.path().string(), "F.TXT").empty()) << c.what;
        if (expected == "none") {
            EXPECT_FALSE(fs::exists(dir.file("F.TXT"))) << c.what << ": no part of it is left";
            continue;
        }
        EXPECT_EQ(read_file(dir.file("F.TXT")), expected == "new" ? text : "old") << c.what;
        if (c.old_file) {
            EXPECT_EQ(fs::status(dir.file("F.TXT")).permissions() & fs::perms::all,
                      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
                << c.what << ": the mode stays";
        }
    }
    // A file the program never closed (it stopped with an error while writing) is not whole.
    TempDir dir;
    pc::MachineOptions o;
    o.current_directory = dir.path().string();
    pc::Machine m(o);
    {
        pc::TextFile f(m.dos());
        f.assign("OPEN.TXT");
        ASSERT_EQ(f.rewrite(), pc::io::ok);
        ASSERT_EQ(f.write(text), pc::io::ok);
    }
    EXPECT_TRUE(fs::is_empty(dir.path())) << "neither the file nor its temporary";
}

TEST(DosReplacement, ThroughALinkAndNotOverAReadOnlyFile) {
    TempDir dir;
    pc::MachineOptions o;
    o.current_directory = dir.path().string();
    pc::Machine m(o);
    write_file(dir.file("REAL.TXT"), "old");
    fs::create_symlink("REAL.TXT", dir.file("LINK.TXT"));
    pc::TextFile f(m.dos());
    f.assign("LINK.TXT");
    ASSERT_EQ(f.rewrite(), pc::io::ok);
    f.write("new");
    EXPECT_EQ(f.close(), pc::io::ok);
    EXPECT_TRUE(fs::is_symlink(dir.file("LINK.TXT")));
    EXPECT_EQ(read_file(dir.file("REAL.TXT")), "new");

    write_file(dir.file("RO.TXT"), "kept");
    ::chmod(dir.file("RO.TXT").c_str(), 0444);
    f.assign("RO.TXT");
    EXPECT_EQ(f.rewrite(), pc::io::access_denied);
    EXPECT_EQ(read_file(dir.file("RO.TXT")), "kept");
}

TEST(DosReplacement, LeftOversOfAKilledRunAreRemovedAtTheNextStart) {
    TempDir dir;
    // A process id that no process has: a child that has ended and been waited for.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    const std::string stale = dir.file(".TOONWERK.EXE.toonwerk-" + std::to_string(child) + "-0");
    const std::string mine = pc::detail::temporary_name_for(dir.file("TOONWERK.EXE"));
    write_file(stale, "half");
    write_file(mine, "busy");
    write_file(dir.file(".other.toonwerk-x"), "user");
    // The store of the installation values writes beside the executable, wherever it is.
    fs::create_directory(dir.file("bin"));
    const std::string stale_beside_exe =
        dir.file("bin/.TOONWERK.EXE.toonwerk-" + std::to_string(child) + "-1");
    write_file(stale_beside_exe, "half");
    pc::MachineOptions o;
    o.current_directory = dir.path().string();
    o.executable_path = dir.file("bin/TOONWERK.EXE");
    pc::Machine m(o);
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(stale_beside_exe));
    EXPECT_TRUE(fs::exists(mine)) << "a running process's file stays";
    EXPECT_TRUE(fs::exists(dir.file(".other.toonwerk-x")));
}

}  // namespace
