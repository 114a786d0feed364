// File names of an extraction: the name of a program taken from its line 1000, made safe as
// a DOS name, the numbered stems of the files kept for each read, and the folder of each
// recording when several are extracted at once.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// The name in the REM of line 1000 (BASICODE puts the program's title there), as a DOS
// name: upper case letters and digits only, at most eight; "" when there is none.
std::string program_title(std::string_view program_text);

// "NN" (two digits at least) for the read's order on the tape, counted from 1.
std::string order_number(int order);

// The stem "NN-NAME" of a read's files, NAME being `title` or, when that is empty, the
// fallback ("PROGNN", "DATANN"). When one of the files `stem + suffix` for the given
// suffixes already exists in `dir`, a "~2", "~3", ... is added so that nothing is replaced.
std::string unique_stem(const std::filesystem::path& dir, int order, const std::string& title,
                        const std::string& fallback, const std::vector<std::string>& suffixes);

// One folder name per recording (its file name without the extension, made safe), unique
// among themselves.
std::vector<std::string> recording_folders(const std::vector<std::string>& recordings);

}  // namespace host
