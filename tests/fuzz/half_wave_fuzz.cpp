// Fuzz target: the reading dialogues of choices 1 and 3 on a scripted input port, past the
// sound: the input gives half-waves of chosen lengths, a thousand times faster than a tape
// image through the deck. After a leader, each pair of input bytes is a tape byte (start bit,
// eight bits, stop bits) or a raw half-wave length (a glitch), so that the fuzzer can build
// programs and data blocks with frames, checksums and block numbers of its own. The first
// byte picks the dialogue, the tape format and the answers.
#include <cstdint>
#include <string>

#include "support/scripted_pc.h"
#include "tape/tape_support.h"

namespace {

constexpr std::uint16_t k_short = 22;  // a 2400 Hz half-wave at the shipped speed value 22
constexpr std::uint16_t k_long = 44;
constexpr int k_leader_shorts = 2100;

void tape_byte(tape_testing::ScriptedInput& in, std::uint8_t b) {
    in.length(k_long, 2);  // start bit
    for (int i = 0; i < 8; ++i) ((b >> i) & 1) ? in.length(k_short, 4) : in.length(k_long, 2);
    in.length(k_short, 8);  // two stop bits
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t knobs = data[0];
    const bool data_file = knobs & 1;
    const std::string answers = knobs & 2 ? "j\r" : "n\r";
    std::string keys = data_file ? "OUT.TXT\r\r" : "\r";
    for (int i = 0; i < 6; ++i) keys += answers;
    testing_support::ScriptedPc pc(testing_support::keys(keys));
    tape_testing::ScriptedInput in(pc.machine(), 0x379, 0x10);
    in.ctrl_held_at_end = true;
    frame::Program p(in);
    tape_testing::configure(p, "xt");
    p.record.tape_format = knobs & 4 ? 1 : 0;
    p.flags.basicode3_format = p.record.tape_format == 1;
    p.flags.data_error_stop = knobs & 8;

    in.length(k_short, k_leader_shorts);
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        const std::uint8_t kind = data[i];
        const std::uint8_t value = data[i + 1];
        if (kind & 0x80)
            in.length(value, 1 + (kind & 0x0f));  // a glitch, or a new leader when repeated
        else
            tape_byte(in, value);
        if (kind == 0x7f) in.length(k_short, k_leader_shorts);  // trailer and next leader
    }
    in.length(k_short, 600);  // trailer
    tape_testing::read_from_tape(p, data_file);
    pc.machine().finish();
    return 0;
}
