// Helpers of the setup tests: machines in the mode the switches leave them, tone and
// program tape images, and the analysis of a recording.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/program.h"
#include "pc/machine.h"
#include "support/scripted_pc.h"

namespace setup_testing {

// Record fields and flags as "/YES" or "/MSDOS" (for profiles "yes" and "msdos") leave them;
// any other profile keeps the shipped IBM XT settings.
void apply_machine_mode(frame::Program& p, std::string_view profile);

// Record fields and flags as the start-up installation leaves them on the profile: the mode
// above, the screen segment, the port flags and the shipped speed value applied.
void installed(frame::Program& p, std::string_view profile);

struct PcOptions {
    std::string profile = "xt";
    std::string keys;
    std::string tape_in;
    std::vector<pc::TimedKeys> timed_keys;
    std::string tape_out;
    std::optional<std::uint32_t> cpu_khz;
    std::vector<pc::Fault> faults;
    double potentiometer = 0.0;
};
std::unique_ptr<testing_support::ScriptedPc> make_pc(const PcOptions& o);

// Ctrl-C pressed at a moment of virtual time.
pc::TimedKeys ctrl_c_at_seconds(double seconds);

// A 16-bit mono WAV of a square wave (or silence when hz is 0).
void write_tone(const std::string& path, int hz, double seconds, int rate_hz = 48000,
                double amplitude = 0.5);

// A BASICODE program as it stands on tape: leader, 82h, text with bit 7 inverted, 83h,
// checksum, trailer; half-waves of exact sample counts at 48 kHz.
void write_program_tape(const std::string& path, std::string_view text);

// Reads a WAV recording (first channel) as samples in -1..1.
struct Recording {
    int rate_hz = 0;
    std::vector<float> samples;
    double seconds() const { return rate_hz ? static_cast<double>(samples.size()) / rate_hz : 0; }
};
Recording read_recording(const std::string& path);
// Sign changes of the signal around its mean level.
std::size_t zero_crossings(const Recording& r);

bool contains(const std::string& haystack, std::string_view needle);

}  // namespace setup_testing
