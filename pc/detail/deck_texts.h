// The texts of the deck's status line: names, the tape counter, the input level meter, and
// the report of samples lost on a live device.
#pragma once

#include <cstdint>
#include <string>

namespace pc::detail {

// A file's or device's name, shortened to fit the status line.
std::string short_name(const std::string& path);
// "mm:ss.s"
std::string counter_text(double seconds);
// The input level like a recorder's meter: the peak in dB and a bar of 10 steps of 4 dB,
// "OVERSTUURD" while the input clips.
std::string meter_text(float peak, bool clipping);
// "WHAT: about N samples (M ms) DOING (...)"
std::string lost_text(const std::string& what, std::uint64_t frames, const char* doing);

}  // namespace pc::detail
