// Real programs run: the demo program and every program of the shared corpus is converted by
// the program itself (main menu choice 5), merged behind the runtime in PC-BASIC and run for a
// few seconds with a stream of keys. None may stop with a BASIC error. Skipped without
// PC-BASIC.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/pcbasic_run.h"
#include "support/scripted_pc.h"

namespace {

using testing_support::corpus_path;
using testing_support::read_file;
using testing_support::ScriptedPc;
using testing_support::write_file;

// The corpus programs and the project's demo program, as paths.
std::vector<std::string> programs() {
    std::vector<std::string> paths{TOONWERK_SOURCE_DIR "/demo/DEMO.BAS"};
    const std::filesystem::path dir = corpus_path("programs");
    if (!std::filesystem::is_directory(dir)) return paths;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".BAS") paths.push_back(entry.path().string());
    std::sort(paths.begin() + 1, paths.end());
    return paths;
}

// The menu: past the opening screens, choice 5 with the file and the output name, Return
// for a pause after messages (or a menu shown again), then stop.
std::string converted(const std::string& path) {
    ScriptedPc pc(testing_support::keys("\r\r5\rIN.BAS\rOUT\r\r0\r"));
    write_file(pc.dir_file("IN.BAS"), read_file(path));
    pc.run();
    return read_file(pc.dir_file("OUT.BAS"));
}

class CorpusRun : public testing::TestWithParam<std::string> {};

TEST_P(CorpusRun, RunsWithoutBasicError) {
    if (!runtime_testing::pcbasic_installed()) GTEST_SKIP() << "PC-BASIC is not installed";
    runtime_testing::RunRequest request;
    request.program = converted(GetParam());
    ASSERT_NE(request.program.find("1000 "), std::string::npos) << "not converted";
    // Numbers, answers, blanks and Return, again and again.
    request.keys = "1\\r2\\r3\\rJ\\r \\rN\\r5\\ra\\r{down}x\\r0\\r";
    request.repeat_keys = true;
    request.seconds = 2;
    const std::filesystem::path data = corpus_path("data");
    for (const auto& entry : std::filesystem::directory_iterator(data))
        request.files[entry.path().filename().string()] = read_file(entry.path().string());

    const runtime_testing::RunResult r = runtime_testing::run_in_pcbasic(request);
    EXPECT_TRUE(r.end == "stopped" || r.end == "ended") << r.raw;
    EXPECT_EQ(r.error_number, 0) << "in line " << r.error_line << "\n" << r.raw;
}

// A real data file through a real program: the address book reads its file from disk (menu
// 1, medium 3), writes it back (menu 3, medium 3) and ends (menu 4) through 950.
TEST(CorpusData, AddressBookReadsAndWritesItsFile) {
    if (!runtime_testing::pcbasic_installed()) GTEST_SKIP() << "PC-BASIC is not installed";
    runtime_testing::RunRequest request;
    request.program = converted(corpus_path("programs/B3ADRES.BAS"));
    const std::string original = read_file(corpus_path("data/ADRESSEN.TXT"));
    request.files["NAWP"] = original;
    // Time for the file to be read or written before the next answer, also on a busy machine.
    std::string pause;
    for (int i = 0; i < 16; ++i) pause += "{wait}";
    request.keys = "1\\r3\\r" + pause + "3\\r3\\r" + pause + "4\\rJA\\r";
    request.seconds = 30;  // the program ends on its own well before
    const runtime_testing::RunResult r = runtime_testing::run_in_pcbasic(request);
    EXPECT_EQ(r.end, "ended") << r.raw;
    std::string expected;  // the lines of the tape file, as GW-BASIC writes them
    for (char c : original) expected += c == '\r' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(r.files.count("NAWP") ? r.files.at("NAWP") : "", expected + "\x1a");
}

// A real picture: the line graphics program asks for a step and draws on the graphics screen.
TEST(CorpusData, LineGraphicsDraws) {
    if (!runtime_testing::pcbasic_installed()) GTEST_SKIP() << "PC-BASIC is not installed";
    runtime_testing::RunRequest request;
    request.program = converted(corpus_path("programs/V8LINIEN.BAS"));
    request.keys = "10\\r";
    request.seconds = 3;
    const runtime_testing::RunResult r = runtime_testing::run_in_pcbasic(request);
    EXPECT_EQ(r.end, "stopped") << r.raw;
    EXPECT_GT(r.lit, 300) << "points drawn";
}

INSTANTIATE_TEST_SUITE_P(Programs, CorpusRun, testing::ValuesIn(programs()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return std::filesystem::path(info.param).stem().string();
                         });

}  // namespace
