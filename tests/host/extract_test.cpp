// The extraction of whole recordings: recordings that the program itself writes (programs and
// data files from the corpus, one program damaged) come back as files with a summary row each;
// a recording without a program, stray tones and bytes, the machine profiles and the format,
// several recordings with an unreadable one, and names that clash.
#include <gtest/gtest.h>

#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "host/extract.h"
#include "host/extract_names.h"
#include "support/scripted_pc.h"
#include "tape/tape_support.h"

namespace {

using testing_support::corpus_path;
using testing_support::read_file;
using testing_support::TempDir;

namespace fs = std::filesystem;

constexpr int k_rate_hz = 48000;

std::vector<short> samples_of(const std::string& wav) {
    SF_INFO info{};
    SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << wav;
    if (!f) return {};
    EXPECT_EQ(info.samplerate, k_rate_hz);
    EXPECT_EQ(info.channels, 1);
    std::vector<short> s(static_cast<std::size_t>(info.frames));
    sf_read_short(f, s.data(), info.frames);
    sf_close(f);
    return s;
}

void write_wav(const std::string& path, const std::vector<short>& samples) {
    SF_INFO info{};
    info.samplerate = k_rate_hz;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr) << path;
    sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

// A program ("programs/NAME") or a data file ("data/NAME") of the corpus on the tape.
struct Item {
    std::string corpus;
    bool damaged = false;  // a stretch in its middle goes silent
};

// Writes one item onto a tape image of its own, as a user does: choice 2 or 4 with the file.
std::vector<short> record_item(const Item& item) {
    TempDir dir;
    const std::string name = fs::path(item.corpus).filename().string();
    testing_support::write_file(dir.file(name), read_file(corpus_path(item.corpus)));
    pc::MachineOptions o;
    o.current_directory = dir.path().string();
    o.tape_out = dir.file("piece.wav");
    const char* choice = item.corpus.rfind("data/", 0) == 0 ? "4" : "2";
    o.key_script = std::string("\r\r") + choice + "\r" + name + "\r\r\r0\r";
    {
        testing_support::ScriptedPc pc(o);
        EXPECT_EQ(pc.run(), 0) << pc.transcript();
    }
    std::vector<short> s = samples_of(o.tape_out);
    if (item.damaged) {
        const std::size_t middle = s.size() / 2;
        std::fill(s.begin() + static_cast<long>(middle),
                  s.begin() + static_cast<long>(middle + k_rate_hz / 50), short{0});
    }
    return s;
}

// The items one after the other on one tape image, a second of silence between them.
void make_recording(const std::string& wav, const std::vector<Item>& items) {
    std::vector<short> all;
    for (const Item& item : items) {
        const std::vector<short> piece = record_item(item);
        all.insert(all.end(), piece.begin(), piece.end());
        all.insert(all.end(), k_rate_hz, short{0});
    }
    write_wav(wav, all);
}

int extract(const fs::path& dir, const std::vector<std::string>& recordings, std::string& summary,
            bool transcript = false) {
    host::ExtractRequest request;
    request.dir = dir;
    request.recordings = recordings;
    request.settings.transcript = transcript;
    std::ostringstream out;
    const int status = host::run_extraction(request, out);
    summary = out.str();
    return status;
}

std::vector<std::vector<std::string>> tsv_rows(const std::string& text) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> cells;
        std::size_t pos = 0;
        for (std::size_t tab; (tab = line.find('\t', pos)) != std::string::npos; pos = tab + 1)
            cells.push_back(line.substr(pos, tab - pos));
        cells.push_back(line.substr(pos));
        rows.push_back(cells);
    }
    return rows;
}

double seconds(const std::string& mm_ss) {
    return std::stoi(mm_ss.substr(0, 2)) * 60.0 + std::stoi(mm_ss.substr(3));
}

// A program as it comes back from tape: the writer puts a CR before the first line.
std::string as_read(const std::string& corpus) {
    const std::string text = read_file(corpus_path(corpus));
    return text.empty() || text[0] != '\r' ? "\r" + text : text;
}

TEST(Extraction, EveryReadOfARecordingIsKeptWithItsOutcome) {
    TempDir dir;
    const std::string wav = dir.file("side-a.wav");
    make_recording(wav, {{"programs/V6TXTDMP.BAS"},
                         {"data/ADRESSEN.TXT"},
                         {"programs/CSMEZIRA.BAS", true},
                         {"programs/MGEX1.BAS"},
                         {"data/BOEKHOUD.TXT"}});
    const fs::path out = dir.path() / "out";
    std::string summary;
    EXPECT_EQ(extract(out, {wav}, summary, true), host::k_extract_faults) << summary;

    struct Row {
        const char* kind;
        const char* outcome;
        const char* name;
        const char* files;
    };
    const Row expected[] = {
        {"program", "ok", "TEXTDUMP", "01-TEXTDUMP.BAS 01-TEXTDUMP-BA.BAS 01-TEXTDUMP.LOG"},
        {"data", "ok", "DATA02", "02-DATA02.TXT 02-DATA02.LOG"},
        {"program", "checksum", "MEZIRACS", "03-MEZIRACS-BAD.BAS 03-MEZIRACS.LOG"},
        {"program", "ok", "PROG04", "04-PROG04.BAS 04-PROG04-BA.BAS 04-PROG04.LOG"},
        {"data", "ok", "DATA05", "05-DATA05.TXT 05-DATA05.LOG"},
    };
    const auto rows = tsv_rows(read_file((out / "index.tsv").string()));
    ASSERT_EQ(rows.size(), 1 + std::size(expected)) << summary;
    EXPECT_EQ(rows[0], (std::vector<std::string>{"order", "begin", "end", "kind", "bytes",
                                                 "outcome", "name", "files"}));
    double last_end = 0;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& r = rows[i + 1];
        const Row& e = expected[i];
        ASSERT_EQ(r.size(), 8u);
        EXPECT_EQ(r[0], host::order_number(static_cast<int>(i + 1)));
        EXPECT_EQ(r[3], e.kind) << i;
        EXPECT_EQ(r[5], e.outcome) << i;
        EXPECT_EQ(r[6], e.name) << i;
        EXPECT_EQ(r[7], e.files) << i;
        EXPECT_LE(last_end, seconds(r[1])) << i;
        EXPECT_LE(seconds(r[1]), seconds(r[2])) << i;
        last_end = seconds(r[2]);
        // The summary shows the same row.
        EXPECT_NE(summary.find(r[7]), std::string::npos) << summary;
    }
    EXPECT_NE(summary.find("5 read(s), 4 clean"), std::string::npos) << summary;

    auto file = [&](const std::string& name) { return read_file((out / name).string()); };
    EXPECT_EQ(file("01-TEXTDUMP.BAS"), as_read("programs/V6TXTDMP.BAS"));
    EXPECT_EQ(file("02-DATA02.TXT"), read_file(corpus_path("data/ADRESSEN.TXT")));
    EXPECT_EQ(file("04-PROG04.BAS"), as_read("programs/MGEX1.BAS"));
    EXPECT_EQ(file("05-DATA05.TXT"), read_file(corpus_path("data/BOEKHOUD.TXT")));
    EXPECT_EQ(rows[2][4], "1357");
    // The damaged program is kept as read, and is not the program that was written.
    EXPECT_FALSE(file("03-MEZIRACS-BAD.BAS").empty());
    EXPECT_NE(file("03-MEZIRACS-BAD.BAS"), as_read("programs/CSMEZIRA.BAS"));
    EXPECT_FALSE(fs::exists(out / "03-MEZIRACS.BAS"));
    // The transformation's output and each read's own dialogue.
    EXPECT_NE(file("01-TEXTDUMP-BA.BAS").find("\r\n"), std::string::npos);
    EXPECT_NE(file("03-MEZIRACS.LOG").find("Checksum fout"), std::string::npos);
    EXPECT_EQ(file("01-TEXTDUMP.LOG").find("Checksum fout"), std::string::npos);

    // Extracted once more into the same folder, nothing already there is replaced.
    const std::string first = file("01-TEXTDUMP.BAS");
    fs::remove(out / "01-TEXTDUMP.BAS");
    testing_support::write_file((out / "01-TEXTDUMP.BAS").string(), "mine");
    EXPECT_EQ(extract(out, {wav}, summary), host::k_extract_faults);
    EXPECT_EQ(file("01-TEXTDUMP.BAS"), "mine");
    EXPECT_EQ(file("01-TEXTDUMP~2.BAS"), first);
    EXPECT_TRUE(fs::exists(out / "03-MEZIRACS~2-BAD.BAS")) << summary;
    // The index keeps the rows of the first extraction and lists the new files after them.
    const auto both = tsv_rows(file("index.tsv"));
    ASSERT_EQ(both.size(), 1 + 2 * std::size(expected));
    EXPECT_EQ(both[1], rows[1]);
    EXPECT_EQ(both[1 + std::size(expected)][7], "01-TEXTDUMP~2.BAS 01-TEXTDUMP~2-BA.BAS");
}

TEST(Extraction, RecordingWithoutAProgramGivesAnEmptySummary) {
    TempDir dir;
    std::vector<short> noise(static_cast<std::size_t>(k_rate_hz) * 8);
    unsigned seed = 1;
    for (std::size_t i = k_rate_hz * 4; i < noise.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        noise[i] = static_cast<short>((seed >> 16) % 16000) - 8000;
    }
    write_wav(dir.file("hiss.wav"), noise);
    std::string summary;
    EXPECT_EQ(extract(dir.path() / "out", {dir.file("hiss.wav")}, summary), host::k_extract_clean);
    EXPECT_NE(summary.find("no program or data file found"), std::string::npos) << summary;
    EXPECT_EQ(tsv_rows(read_file(dir.file("out/index.tsv"))).size(), 1u);

    // A leader tone with nothing after it is no program the machine failed to hear.
    tape_testing::TapeImage tone;
    tone.silence(1);
    tone.cycles_2400(6000);
    tone.silence(1);
    tone.write(dir.file("tone.wav"));
    EXPECT_EQ(extract(dir.path() / "tone", {dir.file("tone.wav")}, summary), host::k_extract_clean);
    EXPECT_NE(summary.find("no program or data file found"), std::string::npos) << summary;
}

// Reads that bring nothing in, or a stray block, never make the extraction read the same
// stretch for ever: it goes on along the tape to the programs behind them.
TEST(Extraction, StrayToneAndBytesDoNotHoldUpTheTape) {
    TempDir dir;
    const std::string program = as_read("programs/MGEX1.BAS");
    tape_testing::TapeImage image;
    image.silence(1);
    const std::uint8_t stray[] = {0x55, 0x12};
    image.block(stray, 4800, 50);  // a leader and two bytes that start nothing
    image.silence(1);
    const std::uint8_t glitch[] = {0xff};
    image.block(glitch, 4800);  // a leader and one byte: a read of no bytes
    image.silence(1);
    image.cycles_2400(3000);       // a leader alone
    image.silence(1);
    image.block(tape_testing::program_frame(program));
    image.silence(1);
    image.write(dir.file("stray.wav"));
    std::string summary;
    EXPECT_EQ(extract(dir.path() / "out", {dir.file("stray.wav")}, summary), host::k_extract_faults)
        << summary;
    const auto rows = tsv_rows(read_file(dir.file("out/index.tsv")));
    ASSERT_EQ(rows.size(), 3u) << summary;
    EXPECT_EQ(rows[1][5], "checksum, start byte, end byte") << summary;
    EXPECT_EQ(rows[1][7], "01-PROG01-BAD.BAS");
    EXPECT_EQ(rows[2][5], "ok") << summary;
    EXPECT_EQ(read_file(dir.file("out/02-PROG02.BAS")), program) << summary;
}

// The machine, its switches and the tape format apply as in a session by hand.
TEST(Extraction, MachineProfilesSwitchesAndFormat) {
    TempDir dir;
    const std::string wav = dir.file("tape.wav");
    make_recording(wav, {{"programs/MGEX1.BAS"}, {"data/MUZDATA.TXT"}});
    struct Case {
        const char* profile;
        std::vector<std::string> params;
        std::optional<int> format;
        int status;
        const char* first_files;  // or the error
    };
    const Case cases[] = {
        {"at", {}, {}, host::k_extract_clean, "01-PROG01.BAS 01-PROG01-BA.BAS"},
        {"advance", {}, 3, host::k_extract_clean, "01-PROG01.BAS 01-PROG01-BA.BAS"},
        {"yes", {"/YES"}, {}, host::k_extract_clean, "01-PROG01.BAS 01-PROG01-BA.BAS"},
        {"msdos", {"/MSDOS"}, {}, host::k_extract_clean, "01-PROG01.BAS 01-PROG01-BA.BAS"},
        {"xt", {}, 1, host::k_extract_clean, "01-PROG01.BAS"},  // no transformation offered
        {"msdos", {}, {}, host::k_extract_unreadable,
         "the program does not read from the tape: Er is geen datapoort geselecteerd!!!"},
    };
    int n = 0;
    for (const Case& c : cases) {
        host::ExtractRequest request;
        request.dir = dir.path() / std::to_string(++n);
        request.recordings = {wav};
        request.settings.machine.profile = c.profile;
        request.settings.machine.params = c.params;
        request.settings.format = c.format;
        std::ostringstream out;
        EXPECT_EQ(host::run_extraction(request, out), c.status) << c.profile << out.str();
        if (c.status == host::k_extract_unreadable) {
            EXPECT_NE(out.str().find(c.first_files), std::string::npos) << out.str();
            continue;
        }
        const auto rows = tsv_rows(read_file((request.dir / "index.tsv").string()));
        ASSERT_EQ(rows.size(), 3u) << c.profile << out.str();
        EXPECT_EQ(rows[1][7], c.first_files) << c.profile;
        EXPECT_EQ(rows[2][7], "02-DATA02.TXT") << c.profile;
    }
}

// A machine set up so that the program hears nothing of a tape that has its tones is not an
// empty recording: the extraction says so, names the options that may be the cause, and fails.
TEST(Extraction, MachineThatCannotHearTheTapeIsReported) {
    TempDir dir;
    const std::string wav = dir.file("tape.wav");
    make_recording(wav, {{"programs/MGEX1.BAS"}});
    struct Case {
        void (*set)(pc::MachineOptions&);
        const char* named;
    };
    const Case cases[] = {
        {[](pc::MachineOptions& m) { m.interface = pc::InterfaceVariant::alternative; },
         "(the option --interface alternative may keep it from hearing the tape)"},
        {[](pc::MachineOptions& m) { m.potentiometer = -0.9; }, "the option --pot -0.9 "},
        {[](pc::MachineOptions& m) {
             m.cpu_khz = 8000;
             m.potentiometer = 0.9;
         },
         "the options --pot 0.9, --cpu-khz 8000 may"},
    };
    int n = 0;
    for (const Case& c : cases) {
        host::ExtractRequest request;
        request.dir = dir.path() / std::to_string(++n);
        request.recordings = {wav};
        c.set(request.settings.machine);
        std::ostringstream out;
        EXPECT_EQ(host::run_extraction(request, out), host::k_extract_unreadable) << out.str();
        EXPECT_NE(out.str().find("not extracted: the recording has a leader tone at 00:0"),
                  std::string::npos)
            << out.str();
        EXPECT_NE(out.str().find(c.named), std::string::npos) << out.str();
    }
}

// A file that the program fails to write is not listed, and the read says so; the reads
// after it go on.
TEST(Extraction, FailedWritesAreFaultsOfTheirRead) {
    TempDir dir;
    const std::string wav = dir.file("tape.wav");
    make_recording(wav, {{"programs/MGEX1.BAS"}, {"data/MUZDATA.TXT"}});
    struct Case {
        pc::Fault fault;
        const char* outcome;
        const char* files;
    };
    const Case cases[] = {
        {{pc::Fault::Op::write, "01-PROG01.BAS"}, "not written: 01-PROG01.BAS", "01-PROG01-BA.BAS"},
        {{pc::Fault::Op::create, "01-PROG01-BA.BAS"}, "not written: 01-PROG01-BA.BAS", "01-PROG01.BAS"},
        // The transformation asks whether to stop after a failed line.
        {{pc::Fault::Op::write, "01-PROG01-BA.BAS", 100}, "not written: 01-PROG01-BA.BAS", "01-PROG01.BAS"},
    };
    int n = 0;
    for (const Case& c : cases) {
        host::ExtractRequest request;
        request.dir = dir.path() / std::to_string(++n);
        request.recordings = {wav};
        request.settings.machine.faults = {c.fault};
        std::ostringstream out;
        EXPECT_EQ(host::run_extraction(request, out), host::k_extract_faults) << out.str();
        const auto rows = tsv_rows(read_file((request.dir / "index.tsv").string()));
        ASSERT_EQ(rows.size(), 3u) << out.str();
        EXPECT_EQ(rows[1][5], c.outcome) << out.str();
        EXPECT_EQ(rows[1][7], c.files) << out.str();
        EXPECT_EQ(rows[2][5], "ok") << out.str();
    }
}

// The extraction's own files, a read's transcript and the index, are whole or not there (a
// full disk, here the file size limit of the process); an index it adds to keeps its rows.
TEST(Extraction, ItsOwnFilesAreWholeOrAbsent) {
    TempDir dir;
    const std::string wav = dir.file("tape.wav");
    make_recording(wav, {{"programs/MGEX1.BAS"}});
    const fs::path out = dir.path() / "out";
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    auto extract_within = [&](rlim_t bytes, std::string& summary) {
        struct rlimit small = old;
        small.rlim_cur = bytes;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const int status = extract(out, {wav}, summary, true);
        ::setrlimit(RLIMIT_FSIZE, &old);
        return status;
    };
    std::string summary;
    // The transcript (about 1,400 bytes) does not fit, the program and the index do.
    EXPECT_EQ(extract_within(1000, summary), host::k_extract_faults) << summary;
    const std::string index = read_file((out / "index.tsv").string());
    const auto rows = tsv_rows(index);
    ASSERT_EQ(rows.size(), 2u) << summary;
    EXPECT_EQ(rows[1][5], "not written: 01-PROG01.LOG");
    EXPECT_EQ(rows[1][7], "01-PROG01.BAS 01-PROG01-BA.BAS");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(out)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"01-PROG01-BA.BAS", "01-PROG01.BAS", "index.tsv"}));
    // Again into the same folder: the index with the new row does not fit, and keeps its rows.
    EXPECT_EQ(extract_within(index.size() + 20, summary), host::k_extract_unreadable) << summary;
    EXPECT_EQ(read_file((out / "index.tsv").string()), index);
    std::signal(SIGXFSZ, old_handler);
}

// Through the executable: a folder per recording, the unreadable one reported, the others
// extracted, nothing on standard error but that error when it is not a terminal.
TEST(Extraction, SeveralRecordingsEachInTheirOwnFolder) {
    TempDir dir;
    fs::create_directory(dir.path() / "b");
    make_recording(dir.file("tape.wav"), {{"programs/MGEX1.BAS"}});
    make_recording(dir.file("b/tape.wav"), {{"data/MUZDATA.TXT"}});
    testing_support::write_file(dir.file("broken.wav"), "RIFF, but nothing more");
    const std::string command = testing_support::toonwerk_exe() + " --extract " +
                                dir.file("out") + " --jobs 2 --tape-in " + dir.file("tape.wav") +
                                " --tape-in " + dir.file("broken.wav") + " --tape-in " +
                                dir.file("b/tape.wav") + " >" + dir.file("stdout") + " 2>" +
                                dir.file("stderr") + " </dev/null";
    const int rc = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), host::k_extract_unreadable);
    const std::string err = read_file(dir.file("stderr"));
    EXPECT_NE(err.find("broken.wav"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.find('\r'), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "out" / "broken")) << "an empty folder for it";
    EXPECT_EQ(read_file(dir.file("out/tape/01-PROG01.BAS")), as_read("programs/MGEX1.BAS"));
    EXPECT_EQ(read_file(dir.file("out/tape-2/01-DATA01.TXT")),
              read_file(corpus_path("data/MUZDATA.TXT")));
    const auto rows = tsv_rows(read_file(dir.file("out/index.tsv")));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0][0], "recording");
    EXPECT_EQ(rows[1][0], "tape");
    EXPECT_EQ(rows[2][0], "tape-2");
    const std::string summary = read_file(dir.file("stdout"));
    EXPECT_NE(summary.find("not extracted"), std::string::npos) << summary;
    EXPECT_LT(summary.find("tape.wav"), summary.find("broken.wav")) << summary;
    EXPECT_NE(summary.find("3 recordings, 2 read(s), 2 clean, 1 not extracted"), std::string::npos)
        << summary;
}

}  // namespace
