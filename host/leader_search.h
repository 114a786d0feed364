// Whether a recording carries the tape tones at all, heard by a deck of its own at its usual
// settings: an extraction that read nothing from a tape that has them tells the user that
// the machine's settings, not the tape, kept the program from reading.
#pragma once

#include <optional>
#include <string>

#include "pc/tape_deck.h"

namespace host {

// Where the first leader tone of the recording begins (a run of half-waves of the 2400 Hz
// tone lasting at least `min_seconds` that ends in a start bit), in seconds of tape; none
// when it has none or cannot be played.
std::optional<double> first_leader_s(const std::string& recording,
                                     pc::ChannelSelect channel = pc::ChannelSelect::automatic,
                                     double min_seconds = 0.5);

}  // namespace host
