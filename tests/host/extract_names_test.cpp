// The names an extraction gives its files and folders: DOS names from line 1000, and never
// a name that is already taken.
#include <gtest/gtest.h>

#include "host/extract_names.h"
#include "support/scripted_pc.h"

namespace {

TEST(ExtractNames, TitleFromTheRemOfLine1000AsADosName) {
    struct Case {
        const char* text;
        const char* title;
    };
    // The literal with the umlaut is split because the b after \x9c would otherwise be read as
    // another hex digit.
    const Case cases[] = {
        {"\r1000 A=100:GOTO 20:REM ## TETRIS ##\r1010 DIM X(4)\r", "TETRIS"},
        {"1000 a=500:goto 20:rem Mezirac squares\r", "MEZIRACS"},
        {" 1000 REM \xc3\x9c" "ber/../Naam.bas\n", "BERNAAMB"},  // no path, no umlaut
        {"10000 REM NOT THIS\r1000 REM THIS\r", "THIS"},
        {"1000 A$=\"REM X\":GOTO 20:REM Y\r", "Y"},
        {"1000 A=100:GOTO 20\r", ""},
        {"1000 REM *** ***\r", ""},
        {"100 REM NOT LINE 1000\r", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(host::program_title(c.text), c.title) << c.text;
}

TEST(ExtractNames, TakenNamesGetAVariant) {
    testing_support::TempDir dir;
    const std::vector<std::string> suffixes = {".BAS", "-BAD.BAS", ".LOG"};
    EXPECT_EQ(host::unique_stem(dir.path(), 3, "TETRIS", "PROG03", suffixes), "03-TETRIS");
    EXPECT_EQ(host::unique_stem(dir.path(), 3, "", "PROG03", suffixes), "03-PROG03");
    // One taken suffix blocks the whole stem, though 03-TETRIS.BAS is still free, so that all
    // files of a read share one stem.
    testing_support::write_file(dir.file("03-TETRIS-BAD.BAS"), "");
    EXPECT_EQ(host::unique_stem(dir.path(), 3, "TETRIS", "PROG03", suffixes), "03-TETRIS~2");
    testing_support::write_file(dir.file("03-TETRIS~2.LOG"), "");
    EXPECT_EQ(host::unique_stem(dir.path(), 3, "TETRIS", "PROG03", suffixes), "03-TETRIS~3");
    // Numbers are padded to two digits but never cut.
    EXPECT_EQ(host::unique_stem(dir.path(), 112, "TETRIS", "PROG112", suffixes), "112-TETRIS");
}

TEST(ExtractNames, OneSafeFolderPerRecording) {
    // Results keep the order of the input. The second side has already taken side-2, so the
    // recording really called that becomes side-2-2.
    EXPECT_EQ(host::recording_folders({"a/side.wav", "b/side.flac", "../Kant B (1984).wav",
                                       "/tmp/.wav", "***.mp3", "side-2.wav"}),
              (std::vector<std::string>{"side", "side-2", "Kant_B__1984_", "_wav", "tape",
                                        "side-2-2"}));
}

}  // namespace
