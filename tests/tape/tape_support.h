// Helpers of the tape tests: the port set-up the start-up installation leaves on each
// machine, tape images with exact half-wave lengths, and a platform that feeds the reception
// a scripted input bit, one half-wave length per measurement.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame/program.h"
#include "pc/machine.h"
#include "support/forwarding_platform.h"
#include "support/scripted_pc.h"

namespace tape_testing {

// Record fields and run-time flags as the start-up installation sets them for the tape port
// of a machine profile: "xt", "at", "pc" (CAS1), "yes", "msdos". Applies the shipped speed.
void configure(frame::Program& p, std::string_view profile);

// A machine of the profile with the given tape images and keys, configured as above.
struct TapePc {
    TapePc(std::string profile, std::string tape_in, std::string tape_out, std::string keys = {},
           std::vector<pc::TimedKeys> timed = {}, std::vector<pc::Fault> faults = {});
    testing_support::ScriptedPc pc;
    frame::Program& program() { return pc.program(); }
};

// Runs the reading dialogue of choice 3 (`data_file`) or choice 1 to its end, however it ends:
// the keys running out, the program stopping, or a fatal error (for runs that only look at
// what is left behind, such as the fuzz targets).
void read_from_tape(frame::Program& p, bool data_file);

// The bytes of a program as they stand on tape: 82h, text XOR 80h, 83h, checksum.
std::vector<std::uint8_t> program_frame(std::string_view text);
// The 1,028 bytes of a data block as they stand on tape.
std::vector<std::uint8_t> data_block_frame(std::uint8_t number, std::string_view data, bool last);

// Builds a square-wave tape image sample by sample (one level per half-wave).
class TapeImage {
public:
    explicit TapeImage(int rate_hz = 48000) : rate_hz_(rate_hz) {}

    void half_wave(int samples);
    void cycles_2400(int n);
    void byte(std::uint8_t b);  // start bit, 8 bits LSB first, 2 stop bits
    void bytes(std::span<const std::uint8_t> bs);
    void silence(double seconds);
    // A whole program or block: leader of `leader_cycles`, bytes, trailer.
    void block(std::span<const std::uint8_t> bs, int leader_cycles = 12000,
               int trailer_cycles = 2400);
    void write(const std::string& path) const;  // 16-bit mono WAV

    int rate_hz() const { return rate_hz_; }

private:
    int rate_hz_;
    bool high_ = true;
    std::vector<std::int16_t> samples_;
};

// A Platform that passes everything to a machine except the reads of one input port, which
// return a level that changes after scripted numbers of passes: measure_half_period then
// returns exactly the scripted lengths, one per measurement. When the script is used up the
// input goes silent and the Ctrl bit is set, as at the end of a tape image.
class ScriptedInput final : public testing_support::ForwardingPlatform {
public:
    ScriptedInput(pc::Machine& machine, std::uint16_t port, std::uint8_t mask)
        : ForwardingPlatform(machine), port_(port), mask_(mask) {}

    // Without this the input just goes silent when the script is used up.
    bool ctrl_at_end = true;
    // Ctrl stays pressed while the input is silent, as the machine keeps pressing it at the
    // end of a tape image (a dialogue that clears it and reads on then ends too).
    bool ctrl_held_at_end = false;
    // Raises interrupt 1Ch after these numbers of reads of the input port (a scripted timer
    // tick); while any are scripted, the machine's own clock is left alone.
    std::vector<std::uint64_t> ticks_after_reads;

    void length(std::uint16_t l, int repeat = 1) { lengths_.insert(lengths_.end(), repeat, l); }
    std::uint64_t reads() const { return reads_; }
    std::size_t lengths_left() const { return lengths_.size(); }

    std::uint8_t port_in_slow(std::uint16_t port) override;
    void spend(pc::Work work) override {
        if (ticks_after_reads.empty()) machine_.spend(work);
    }

private:
    std::uint16_t port_;
    std::uint8_t mask_;
    std::deque<std::uint16_t> lengths_;
    bool high_ = true;
    bool first_ = true;
    bool silent_ = false;
    std::uint32_t reads_left_ = 0;  // reads of the current level still to come
    std::uint64_t reads_ = 0;
};

// Runs minimodem if installed; returns false when it is missing.
bool have_minimodem();

}  // namespace tape_testing
