// The two readers of a ladder tape: minimodem, and our program reading it as menu choice 1
// does, on the virtual PC (XT profile, LPT1 interface, the tape format that keeps the bytes as
// they are), and whether each read the program exactly.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ladder {

struct Reading {
    bool exact = false;
    std::string detail;  // what was read instead, for a report
};

// minimodem --rx 1200 -M 2400 -S 1200 --stopbits 2 (on a mono mix-down of a stereo tape): exact
// when the bytes it decodes hold the whole frame unbroken (any noise bytes around it are ignored,
// as a reader that looks for the start byte would).
// It is always told the nominal rates, also on a tape played fast or slow: it has no tracking
// of its own, and a user does not know a tape's speed error.
Reading minimodem_reads(const std::string& wav, const std::vector<std::uint8_t>& frame);

// Our program: read_program_from_tape on a fresh machine; exact when the buffer holds the
// text and no error was reported. `deck_speed` is MachineOptions::tape_speed.
Reading ours_reads(const std::string& wav, const std::string& text,
                   std::optional<double> deck_speed = std::nullopt);

bool have_minimodem_and_sox();

}  // namespace ladder
