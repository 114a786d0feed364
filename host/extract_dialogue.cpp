/*
 * Interprets the console text that the program prints during an extraction by looking for its
 * fixed Dutch phrases. The prompt test tells whether a question stands at the end of the output,
 * the fault functions turn messages into short labels, and the line functions pick out one line to
 * show. The phrases must match the program's messages to the letter, or a fault goes unnoticed.
 */
#include "host/extract_dialogue.h"

#include <algorithm>

namespace host {

bool ends_with_prompt(const std::string& out, std::string_view prompt) {
    // Only spaces are ignored, on both sides: "Keuze:  " ends with the prompt "Keuze: ", but not
    // once a line break follows it.
    std::size_t end = out.size();
    while (end > 0 && out[end - 1] == ' ') --end;
    while (!prompt.empty() && prompt.back() == ' ') prompt.remove_suffix(1);
    return end >= prompt.size() && out.compare(end - prompt.size(), prompt.size(), prompt) == 0;
}

bool has(const std::string& out, std::string_view text) {
    return out.find(text) != std::string::npos;
}

// The labels keep the order in which they were first found.
void add_fault(std::vector<std::string>& faults, const std::string& fault) {
    if (std::find(faults.begin(), faults.end(), fault) == faults.end()) faults.push_back(fault);
}

void program_faults(const std::string& out, std::vector<std::string>& faults) {
    // This wording differs from the checksum message in block_faults, and neither phrase contains
    // the other.
    if (has(out, "Checksum fout, de gelezen waarde was")) add_fault(faults, "checksum");
    if (has(out, "Het programma bevat een foutieve start byte.")) add_fault(faults, "start byte");
    if (has(out, "Het programma bevat een foutieve stop byte.")) add_fault(faults, "end byte");
}

// The text may cover many blocks; a fault repeated in several of them still gives one label.
void block_faults(const std::string& out, std::vector<std::string>& faults) {
    if (has(out, "Het gelezen blok bezit een foutieve lengte")) add_fault(faults, "length");
    if (has(out, "controlkarakters gedetecteerd")) add_fault(faults, "control characters");
    if (has(out, "Het datablok bevat een onjuiste startbyte.")) add_fault(faults, "start byte");
    if (has(out, "Het datablok bevat een onjuiste stopbyte.")) add_fault(faults, "end byte");
    if (has(out, "Checksum fout, gelezen waarde")) add_fault(faults, "checksum");
    if (has(out, "Er is een onjuist bloknummer gelezen")) add_fault(faults, "block number");
}

std::string first_message(const std::string& out) {
    // Everything before the first line break is taken as the echo and skipped: "J\r\n\r\n  Klaar
    // \r\n" gives "Klaar". Output without a line break gives "(no message)".
    std::size_t pos = out.find_first_of("\r\n");
    while (pos != std::string::npos && pos < out.size()) {
        const std::size_t start = out.find_first_not_of("\r\n ", pos);
        if (start == std::string::npos) break;
        const std::size_t end = out.find_first_of("\r\n", start);
        std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        while (!line.empty() && line.back() == ' ') line.pop_back();
        if (!line.empty()) return line;
        pos = end;
    }
    return "(no message)";
}

std::string last_line(const std::string& out) {
    std::string text = out;
    // Trailing line ends go first, or the search below would find the final one and return an
    // empty line.
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    const std::size_t nl = text.find_last_of("\r\n");
    return nl == std::string::npos ? text : text.substr(nl + 1);
}

}  // namespace host
