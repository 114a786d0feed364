// The ladders of degraded recordings: clean tapes of real programs made by an independent
// encoder (minimodem sends the program frame, sox adds the leader and the trailer), and the
// rungs, each a damage of one kind at one level, made from them with sox or our own
// degradations. Tapes are kept on a shelf (a folder) and made once: a tape already on the
// shelf is used as it is, and a new one appears there whole (written aside, then renamed), so
// several processes can share a shelf.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ladder {

// Clean tapes: 48 kHz mono 16-bit, tones at -6 dBFS; 0.25 s of silence, a 5 s leader, the
// frame at 1200 baud (mark 2400 Hz, space 1200 Hz, 8 data bits, 2 stop bits), a 1 s trailer,
// 0.25 s of silence.
constexpr int k_clean_rate_hz = 48000;
constexpr double k_clean_peak = 0.5;

// The corpus programs of the ladders (names without .BAS), of 1.1, 1.9 and 3.2 KB.
const std::vector<std::string>& ladder_programs();

// The bytes of a program on tape: 82h, the text with bit 7 set, 83h, the XOR checksum.
std::vector<std::uint8_t> program_frame(std::string_view text);

struct Rung {
    std::string kind;   // "noise", "low-pass", ...
    std::string level;  // "10 dB", "1600 Hz", ...
    std::string id;     // a name fit for a test: letters, digits, '_'
    std::string tape;   // the tape's name on the shelf (rungs may share a tape)
    // Makes the degraded tape `out` from the clean tape `clean`; throws on failure.
    std::function<void(const std::string& clean, const std::string& out)> make;
    // The deck speed our reading uses (MachineOptions::tape_speed): none = automatic.
    std::optional<double> deck_speed;
};

// Every rung, the clean tape first, in the order of the table.
const std::vector<Rung>& rungs();
const Rung* find_rung(std::string_view id);

// A rung (and its programs, none = all) that the deck's current front end does not read:
// the ladder test lets these tapes fail, and only these. The list lives in
// front_end_misses.cpp; a front end that reads more takes its entries out.
struct KnownMiss {
    const char* rung;
    std::vector<const char*> programs;
};
const std::vector<KnownMiss>& front_end_misses();
bool known_miss(const Rung& rung, std::string_view program);

class Shelf {
public:
    Shelf(std::string folder, std::string corpus_folder);

    const std::string& folder() const { return folder_; }
    std::string program_text(const std::string& program) const;
    // The tape's path, made first if it is not on the shelf yet. Throws on failure.
    std::string clean_tape(const std::string& program);
    std::string tape(const Rung& rung, const std::string& program);

private:
    std::string folder_;
    std::string corpus_;
};

// A shelf folder `root`/`name`-K for the running executable, K its modification time: the
// processes of one build share it, and a rebuilt generator gets a fresh one (the shelves of
// earlier builds under that name are removed).
std::string shelf_for_this_build(const std::string& root, const std::string& name);

// Runs a shell command; throws std::runtime_error with the command when it fails.
void run(const std::string& command);

}  // namespace ladder
