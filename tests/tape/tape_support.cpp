/*
 * Sets up programs and machines for the tape tests and makes the signals they read. The frame
 * functions turn text into tape bytes, TapeImage turns those bytes into half-waves collected in
 * memory, and its write stores them as a WAV file that a TapePc can take as its tape input.
 * ScriptedInput needs no audio: it answers reads of one port from a queue of lengths, carrying its
 * level and read count from one read to the next.
 */
#include "tape/tape_support.h"

#include <sndfile.h>

#include <cstdlib>
#include <stdexcept>

#include "pc/dos.h"
#include "tape/program_buffer.h"
#include "tape/transfers.h"
#include "tape/signal.h"

namespace tape_testing {

// The flags start from their defaults, but the record is changed field by field, so tape_format,
// data_error_mode, speed_value and, for "yes", yes_io_base must hold their values before the call.
// An unknown profile throws after the flags have been reset.
void configure(frame::Program& p, std::string_view profile) {
    auto& r = p.record;
    auto& f = p.flags;
    f = frame::RunFlags{};
    r.imr_port = 0x21;
    if (profile == "xt" || profile == "at") {
        f.printer_ports_available = true;
        r.cassette_port = 1;
        r.cassette_in_port = 0x379;
        r.cassette_out_port = 0x378;
        r.machine_type = profile == "at" ? 2 : 0;
        f.ibm_at_mode = profile == "at";
        tape::select_timer_out_port(p, profile == "at" ? 1 : 0);
    } else if (profile == "pc") {
        f.printer_ports_available = true;
        f.cas1_available = true;
        r.cas1_confirmed = 1;
        r.cassette_port = 0;
        r.cassette_in_port = 0x62;
        r.cassette_out_port = 0;
        tape::select_timer_out_port(p, 0);
    } else if (profile == "yes") {
        r.machine_type = 3;
        f.ibm_mode = false;
        f.yes_mode = true;
        f.soft_timer_mode = true;
        r.user_port_present = 1;
        r.user_in_port = static_cast<std::uint16_t>(r.yes_io_base + 0x10);
        r.user_out_port = static_cast<std::uint16_t>(r.yes_io_base + 0x12);
        f.user_port_available = true;
        r.cassette_port = 0;
        r.cassette_in_port = r.user_in_port;
        r.cassette_out_port = r.user_out_port;
    } else if (profile == "msdos") {
        r.machine_type = 4;
        f.ibm_mode = false;
        f.msdos_mode = true;
        f.soft_timer_mode = true;
        r.user_port_present = 1;
        f.user_port_available = true;
        r.cassette_port = 0;
        // Unlike "yes", this profile computes no addresses: the user port numbers already in the
        // record are taken over.
        r.cassette_in_port = r.user_in_port;
        r.cassette_out_port = r.user_out_port;
    } else {
        throw std::invalid_argument("no tape set-up for profile " + std::string(profile));
    }
    // The reset at the top discarded these two flags, so they are derived from the record again.
    f.basicode3_format = r.tape_format == 1;
    f.data_error_stop = r.data_error_mode == 1;
    tape::apply_speed_value(p, r.speed_value);
}

TapePc::TapePc(std::string profile, std::string tape_in, std::string tape_out, std::string keys,
               std::vector<pc::TimedKeys> timed, std::vector<pc::Fault> faults)
    : pc([&] {
          pc::MachineOptions o;
          // Copied, not moved, because the constructor body still passes profile to configure.
          o.profile = profile;
          o.tape_in = std::move(tape_in);
          o.tape_out = std::move(tape_out);
          o.key_script = std::move(keys);
          o.timed_keys = std::move(timed);
          o.faults = std::move(faults);
          return o;
      }()) {
    configure(pc.program(), profile);
}

std::vector<std::uint8_t> program_frame(std::string_view text) {
    std::vector<std::uint8_t> out{0x82};
    for (char c : text) out.push_back(static_cast<std::uint8_t>(c) ^ 0x80);
    out.push_back(0x83);
    // The checksum is taken before it is appended, so it covers 82h, the text and 83h but not
    // itself.
    out.push_back(tape::xor_checksum(out));
    return out;
}

std::vector<std::uint8_t> data_block_frame(std::uint8_t number, std::string_view data, bool last) {
    std::vector<std::uint8_t> out{0x81, static_cast<std::uint8_t>(number ^ 0x80)};
    for (char c : data) out.push_back(static_cast<std::uint8_t>(c) ^ 0x80);
    // A short last block is filled with 84h, after which the next resize changes nothing; other
    // blocks are filled with A0h, a blank XOR 80h. With "AB" the header and data take 4 bytes and
    // the fill 1,022. Data beyond 1,024 bytes would be cut off.
    if (last) out.resize(1026, 0x84);
    out.resize(1026, 0xa0);
    out.push_back(0x83);
    out.push_back(tape::xor_checksum(out));
    return out;
}

void TapeImage::half_wave(int samples) {
    const std::int16_t level = high_ ? 16000 : -16000;
    samples_.insert(samples_.end(), samples, level);
    // The flip carries over between calls, so leader, bytes and trailer join without two
    // half-waves of the same level in a row.
    high_ = !high_;
}

void TapeImage::cycles_2400(int n) {
    // At 48,000 Hz a half-wave is 10 samples. The division drops fractions: 44,100 Hz gives 9.
    const int half = rate_hz_ / 4800;
    for (int i = 0; i < 2 * n; ++i) half_wave(half);
}

// Both bit values last equally long: at 48,000 Hz a one is 4 half-waves of 10 samples and a zero 2
// of 20, so a byte with its 3 framing bits takes 11 * 40 = 440 samples.
void TapeImage::byte(std::uint8_t b) {
    const int short_half = rate_hz_ / 4800;
    auto one = [&] {
        for (int i = 0; i < 4; ++i) half_wave(short_half);
    };
    auto zero = [&] {
        for (int i = 0; i < 2; ++i) half_wave(2 * short_half);
    };
    zero();
    for (int i = 0; i < 8; ++i) ((b >> i) & 1) ? one() : zero();
    one();
    one();
}

void TapeImage::bytes(std::span<const std::uint8_t> bs) {
    for (auto b : bs) byte(b);
}

void TapeImage::silence(double seconds) {
    samples_.insert(samples_.end(), static_cast<std::size_t>(seconds * rate_hz_), 0);
}

// At 48,000 Hz the default leader is 12,000 * 20 samples, or 5 seconds, and the default trailer 1
// second.
void TapeImage::block(std::span<const std::uint8_t> bs, int leader_cycles, int trailer_cycles) {
    cycles_2400(leader_cycles);
    bytes(bs);
    cycles_2400(trailer_cycles);
}

void TapeImage::write(const std::string& path) const {
    SF_INFO info{};
    info.samplerate = rate_hz_;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error("cannot write " + path);
    sf_write_short(f, samples_.data(), static_cast<sf_count_t>(samples_.size()));
    sf_close(f);
}

std::uint8_t ScriptedInput::port_in_slow(std::uint16_t port) {
    if (port != port_) return machine_.port_in(port);
    ++reads_;
    if (ticks_after_reads.empty()) {
        machine_.loop_pass();  // keeps virtual time moving (timed keys)
    } else {
        for (auto n : ticks_after_reads)
            if (n == reads_) machine_.raise_interrupt(0x1c);
    }
    if (reads_left_ == 0 && !silent_) {
        // The very first read keeps the starting level; later the level flips when its reads are
        // used up, also once after the last length, so that the last half-wave has an end to
        // measure.
        if (!first_) high_ = !high_;
        if (lengths_.empty()) {
            silent_ = true;
            if (!ctrl_at_end) return high_ ? mask_ : 0;
            const auto flags = machine_.peek(pc::k_bios_data_segment, pc::k_shift_flags_offset);
            machine_.poke(pc::k_bios_data_segment, pc::k_shift_flags_offset,
                          static_cast<std::uint8_t>(flags | pc::k_shift_ctrl));
        } else {
            // The read that first shows a new level ends the previous measurement, so later levels
            // last one read more. Lengths 5 and 3 give 5 high reads, then 4 low ones.
            reads_left_ = lengths_.front() + (first_ ? 0u : 1u);
            lengths_.pop_front();
        }
        first_ = false;
    }
    // The check keeps the unsigned count from wrapping below zero on a length of 0 or once the
    // input is silent.
    if (reads_left_ > 0) --reads_left_;
    if (silent_ && ctrl_held_at_end) {
        const auto flags = machine_.peek(pc::k_bios_data_segment, pc::k_shift_flags_offset);
        machine_.poke(pc::k_bios_data_segment, pc::k_shift_flags_offset,
                      static_cast<std::uint8_t>(flags | pc::k_shift_ctrl));
    }
    return high_ ? mask_ : 0;
}

bool have_minimodem() { return std::system("command -v minimodem >/dev/null 2>&1") == 0; }

// Other exceptions pass through and reach the caller.
void read_from_tape(frame::Program& p, bool data_file) {
    try {
        if (data_file)
            tape::read_data_file_from_tape(p);
        else
            tape::read_program_from_tape(p);
    } catch (const pc::ScriptEnded&) {
    } catch (const pc::ProgramExit&) {
    } catch (const pc::FatalError&) {
    }
}

}  // namespace tape_testing
