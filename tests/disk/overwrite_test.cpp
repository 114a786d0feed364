// The three dialogues that overwrite a disk file (S, 3 and 5): a write that fails leaves the
// old file as it was, and the question "bestaat al" comes for every name that exists, also
// one that cannot be read.
#include <sys/stat.h>

#include <filesystem>
#include <gtest/gtest.h>

#include "support/scripted_pc.h"

namespace {

namespace fs = std::filesystem;
using testing_support::corpus_path;
using testing_support::read_file;
using testing_support::ScriptedPc;
using testing_support::TempDir;
using testing_support::write_file;

bool has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

struct Dialogue {
    const char* what;
    const char* target;    // the file that already exists
    std::string keys;      // after the banner, with the "bestaat al" answer J
    const char* question;  // the existence question
    const char* failure;   // the message of a failed write
};

const Dialogue k_dialogues[] = {
    {"save (S)", "OLD.BAS", "L\rPROG.BAS\rS\rOLD.BAS\rJ\r\r0\r",
     "De file bestaat al! Wilt u de file echt wegschrijven?",
     "De file is niet correct naar de schijf geschreven."},
    {"data file from tape (3)", "OLD.TXT", "3\rOLD.TXT\rJ\r\r\r0\r",
     "Het bestand OLD.TXT bestaat al. Overschrijven? J/n :", "Schrijffout bestand! Schijf vol?"},
    {"transformation (5)", "OLD.BAS", "5\rPROG.BAS\rOLD\rJ\r\r0\r",
     "De uitvoerfile bestaat al! Overschrijven? Type J/n:",
     "Schrijffout, waarschijnlijk is de diskette vol."},
};

// A folder with a program, and a tape that holds a data file (written with choice 4).
struct Material {
    TempDir dir;
    Material() {
        write_file(dir.file("PROG.BAS"), read_file(corpus_path("programs/V8LINIEN.BAS")));
        write_file(dir.file("BOEK.TXT"), read_file(corpus_path("data/BOEKHOUD.TXT")));
        pc::MachineOptions o;
        o.current_directory = dir.path().string();
        o.tape_out = dir.file("data.wav");
        o.key_script = "\r\r4\rBOEK.TXT\r\r\r0\r";
        ScriptedPc pc(o);
        EXPECT_EQ(pc.run(), 0) << pc.transcript();
    }
    std::unique_ptr<ScriptedPc> run(const Dialogue& d, std::vector<pc::Fault> faults = {}) {
        pc::MachineOptions o;
        o.current_directory = dir.path().string();
        o.tape_in = dir.file("data.wav");
        o.key_script = "\r\r" + d.keys;
        o.faults = std::move(faults);
        auto pc = std::make_unique<ScriptedPc>(o);
        EXPECT_EQ(pc->run(), 0) << d.what << "\n" << pc->transcript();
        return pc;
    }
    // Everything in the folder but the material itself.
    std::vector<std::string> extra_files(const std::string& target) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            const std::string n = e.path().filename().string();
            if (n != "PROG.BAS" && n != "BOEK.TXT" && n != "data.wav" && n != target)
                names.push_back(n);
        }
        return names;
    }
};

TEST(Overwrite, AFailedWriteKeepsTheOldFile) {
    Material m;
    for (const Dialogue& d : k_dialogues) {
        write_file(m.dir.file(d.target), "old contents");
        const auto pc = m.run(d, {{pc::Fault::Op::write, d.target, 100, pc::io::disk_write_error}});
        const std::string t = pc->transcript();
        EXPECT_TRUE(has(t, d.question)) << d.what << "\n" << t;
        EXPECT_TRUE(has(t, d.failure)) << d.what << "\n" << t;
        EXPECT_EQ(read_file(m.dir.file(d.target)), "old contents") << d.what;
        EXPECT_TRUE(m.extra_files(d.target).empty()) << d.what << ": no temporary file stays";
        fs::remove(m.dir.file(d.target));
    }
}

TEST(Overwrite, AWholeWriteReplacesTheOldFile) {
    Material m;
    for (const Dialogue& d : k_dialogues) {
        write_file(m.dir.file(d.target), "old contents");
        const auto pc = m.run(d);
        EXPECT_FALSE(has(pc->transcript(), d.failure)) << d.what;
        const std::string now = read_file(m.dir.file(d.target));
        EXPECT_GT(now.size(), 100u) << d.what;
        EXPECT_TRUE(m.extra_files(d.target).empty()) << d.what;
        fs::remove(m.dir.file(d.target));
    }
}

TEST(Overwrite, AFileThatCannotBeReadIsAskedAbout) {
    Material m;
    for (const Dialogue& d : k_dialogues) {
        // A directory of that name exists but is no file: the question comes, the write fails.
        fs::create_directory(m.dir.file(d.target));
        const auto pc = m.run(d);
        EXPECT_TRUE(has(pc->transcript(), d.question)) << d.what << "\n" << pc->transcript();
        EXPECT_TRUE(fs::is_directory(m.dir.file(d.target))) << d.what;
        fs::remove(m.dir.file(d.target));
        // A file without read permission (as root it can still be read, so only the question
        // is certain here).
        write_file(m.dir.file(d.target), "locked");
        ::chmod(m.dir.file(d.target).c_str(), 0200);
        const auto locked = m.run(d);
        EXPECT_TRUE(has(locked->transcript(), d.question)) << d.what;
        fs::remove(m.dir.file(d.target));
    }
}

TEST(Overwrite, LoadingSomethingThatIsNoFileIsRefused) {
    // A named pipe in the folder would block a plain open for ever.
    TempDir dir;
    ASSERT_EQ(::mkfifo(dir.file("PIPE.BAS").c_str(), 0600), 0);
    fs::create_directory(dir.file("DIR.BAS"));
    for (const char* name : {"PIPE.BAS", "DIR.BAS", "..\\PROG.BAS", "/etc/passwd"}) {
        for (const char* format : {"", "6\r2\r1\r0\r"}) {  // raw load, then text load
            pc::MachineOptions o;
            o.current_directory = dir.path().string();
            o.key_script = "\r\r" + std::string(format) + "L\r" + name + "\r\r0\r";
            ScriptedPc pc(o);
            pc.run();
            const std::string t = pc.transcript();
            EXPECT_TRUE(has(t, std::string("De file ") + name + " kan niet worden geopend.") ||
                        has(t, std::string("De file ") + name + " is niet gevonden."))
                << name << "\n"
                << t;
            EXPECT_TRUE(has(t, "Er is geen data van de schijf gelezen.")) << name;
        }
    }
}

}  // namespace
