/*
 * Makes the names under which extracted files are stored. A title is taken from the program text
 * and reduced to letters and digits, then joined to the read's order number and, where needed, a
 * variant number that avoids files already in the folder. Folder names for several recordings are
 * made unique only against each other, without a look at the disk.
 */
#include "host/extract_names.h"

#include <cctype>
#include <system_error>

namespace host {

namespace {

constexpr std::size_t k_title_max = 8;

// The lines of a program text as it stands in the buffer (CR line ends, maybe LF too).
std::string_view line_1000(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        const std::size_t first = line.find_first_not_of(' ');
        if (first != std::string_view::npos) {
            line = line.substr(first);
            if (line.substr(0, 4) == "1000" && (line.size() == 4 || !std::isdigit(
                                                     static_cast<unsigned char>(line[4]))))
                return line.substr(4);
        }
        // With CR LF the LF yields an empty line on the next round, which is passed over.
        pos = end + 1;
    }
    return {};
}

// symlink_status doesn't follow links, so a link whose target is gone also counts as taken.
bool name_taken(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

}  // namespace

std::string program_title(std::string_view program_text) {
    const std::string_view line = line_1000(program_text);
    std::string upper;
    for (char c : line) upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    // The REM statement: outside the strings of the line.
    std::size_t rem = std::string::npos;
    bool in_string = false;
    // Written as i + 3 so that a line shorter than three characters can't wrap the unsigned size.
    for (std::size_t i = 0; i + 3 <= upper.size() && rem == std::string::npos; ++i) {
        if (upper[i] == '"') in_string = !in_string;
        if (!in_string && upper.compare(i, 3, "REM") == 0) rem = i;
    }
    if (rem == std::string::npos) return {};
    std::string title;
    for (std::size_t i = rem + 3; i < upper.size() && title.size() < k_title_max; ++i) {
        const auto c = static_cast<unsigned char>(upper[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) title.push_back(static_cast<char>(c));
    }
    return title;
}

// 7 gives "07"; 123 stays "123".
std::string order_number(int order) {
    std::string n = std::to_string(order);
    return n.size() < 2 ? "0" + n : n;
}

std::string unique_stem(const std::filesystem::path& dir, int order, const std::string& title,
                        const std::string& fallback, const std::vector<std::string>& suffixes) {
    const std::string base = order_number(order) + "-" + (title.empty() ? fallback : title);
    for (int variant = 1;; ++variant) {
        const std::string stem = variant == 1 ? base : base + "~" + std::to_string(variant);
        bool free = true;
        // A stem is used only if it is free with every suffix, so the files of one read share the
        // same stem. If only 03-STARTREK with one of the suffixes exists, all of them move to
        // 03-STARTREK~2.
        for (const std::string& suffix : suffixes) free = free && !name_taken(dir / (stem + suffix));
        if (free) return stem;
    }
}

// The result runs parallel to `recordings`, and run_extraction relies on equal indexes. "a/Tape
// 1.wav" and "b/Tape 1.wav" give "Tape_1" and "Tape_1-2".
std::vector<std::string> recording_folders(const std::vector<std::string>& recordings) {
    std::vector<std::string> folders;
    std::set<std::string> taken;
    for (const std::string& recording : recordings) {
        std::string name;
        for (char c : std::filesystem::path(recording).stem().string()) {
            const auto u = static_cast<unsigned char>(c);
            name.push_back(std::isalnum(u) || c == '-' || c == '_' ? c : '_');
        }
        // A name with nothing but underscores left says nothing about the recording, so "tape"
        // replaces it.
        if (name.empty() || name.find_first_not_of('_') == std::string::npos) name = "tape";
        std::string folder = name;
        // Each candidate is tested again, since a numbered name may itself belong to an earlier
        // recording: "a", "a-2", "a" gives "a", "a-2", "a-3".
        for (int n = 2; taken.count(folder); ++n) folder = name + "-" + std::to_string(n);
        taken.insert(folder);
        folders.push_back(folder);
    }
    return folders;
}

}  // namespace host
