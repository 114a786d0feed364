/*
 * Prepares simulated PCs for the setup tests, makes the tapes they read and measures the
 * recordings they write. A test gets a machine from make_pc() and then calls installed(), which
 * sets the mode, the screen segment, the ports and the speed in that order. Record fields that the
 * port check or the speed step reads, such as cas1_confirmed or speed_value, must be set before
 * installed(). Tape images are built as 16-bit samples in memory and written through libsndfile;
 * recordings come back as floats for zero_crossings() to count.
 */
#include "setup_support.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "setup/setup.h"
#include "tape/signal.h"

namespace setup_testing {

void apply_machine_mode(frame::Program& p, std::string_view profile) {
    auto& r = p.record;
    auto& f = p.flags;
    if (profile == "yes") {
        r.machine_type = 3;
        r.user_port_present = 1;
        f.ibm_at_mode = f.msdos_mode = f.ibm_mode = false;
        f.yes_mode = f.soft_timer_mode = true;
        r.alt_screen_segment = static_cast<std::uint16_t>(p.pc.peek_word(0, r.yes_screen_ptr_off) +
                                                          r.yes_screen_seg_add);
        r.user_in_port = static_cast<std::uint16_t>(r.yes_io_base + 0x10);
        r.user_out_port = static_cast<std::uint16_t>(r.yes_io_base + 0x12);
    } else if (profile == "msdos") {
        r.machine_type = 4;
        r.user_port_present = 1;
        f.ibm_at_mode = f.yes_mode = f.ibm_mode = false;
        f.msdos_mode = f.soft_timer_mode = true;
        r.alt_screen_segment = r.univ_screen_segment;
    } else if (profile == "at") {
        // Only the type is set here; installed() adds the AT flag and the timer port.
        r.machine_type = 2;
    } else if (profile == "advance") {
        r.machine_type = 1;
        r.imr_port = 0x22;
    }
}

// The mode comes first because the choice of screen segment depends on ibm_mode. The speed value
// is taken from the record, so a caller can set another one beforehand, as the tape tests do.
void installed(frame::Program& p, std::string_view profile) {
    apply_machine_mode(p, profile);
    auto& r = p.record;
    r.screen_segment = p.flags.ibm_mode ? r.color_screen_segment : r.alt_screen_segment;
    if (profile == "at") {
        p.flags.ibm_at_mode = true;
        tape::select_timer_out_port(p, 1);
    }
    setup::check_ports_at_startup(p);
    tape::apply_speed_value(p, r.speed_value);
    setup::apply_tolerance(p);
}

// Options without a field in PcOptions, such as lpt_bases, keep their defaults; a test that needs
// them fills MachineOptions itself.
std::unique_ptr<testing_support::ScriptedPc> make_pc(const PcOptions& o) {
    pc::MachineOptions m;
    m.profile = o.profile;
    m.key_script = o.keys;
    m.timed_keys = o.timed_keys;
    m.tape_in = o.tape_in;
    m.tape_out = o.tape_out;
    m.cpu_khz = o.cpu_khz;
    m.faults = o.faults;
    m.potentiometer = o.potentiometer;
    return std::make_unique<testing_support::ScriptedPc>(std::move(m));
}

pc::TimedKeys ctrl_c_at_seconds(double seconds) {
    return {static_cast<pc::Ticks>(seconds * static_cast<double>(pc::k_osc_hz)), "\x03"};
}

namespace {

void write_wav(const std::string& path, const std::vector<std::int16_t>& samples, int rate_hz) {
    SF_INFO info{};
    info.samplerate = rate_hz;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error("cannot write " + path);
    sf_write_short(f, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(f);
}

// Square-wave builder: one level per half-wave.
struct SquareWave {
    std::vector<std::int16_t> samples;
    bool high = true;
    // The level flips after each half-wave, so consecutive calls always alternate whatever their
    // lengths.
    void half(int n) {
        samples.insert(samples.end(), static_cast<std::size_t>(n),
                       static_cast<std::int16_t>(high ? 16000 : -16000));
        high = !high;
    }
    // Four halves of 10 samples are two cycles of 2400 Hz at 48 kHz. A zero bit is one cycle of
    // 1200 Hz, also 40 samples, so both bits last equally long.
    void one() {
        for (int i = 0; i < 4; ++i) half(10);
    }
    void zero() { half(20), half(20); }
    // One start bit 0, eight data bits with the lowest first and two stop bits 1: 11 bits of 40
    // samples, or 440 samples a byte.
    void byte(std::uint8_t b) {
        zero();
        for (int i = 0; i < 8; ++i) (b >> i & 1) ? one() : zero();
        one(), one();
    }
};

}  // namespace

void write_tone(const std::string& path, int hz, double seconds, int rate_hz, double amplitude) {
    const auto n = static_cast<std::size_t>(seconds * rate_hz);
    std::vector<std::int16_t> samples(n);
    // With hz at 0 the loop does not run and the samples keep their initial zeros, which is
    // silence.
    for (std::size_t i = 0; i < n && hz > 0; ++i) {
        const double phase = std::fmod(static_cast<double>(i) * hz / rate_hz, 1.0);
        samples[i] = static_cast<std::int16_t>((phase < 0.5 ? 1 : -1) * amplitude * 32767);
    }
    write_wav(path, samples, rate_hz);
}

void write_program_tape(const std::string& path, std::string_view text) {
    SquareWave w;
    w.samples.assign(4800, 0);
    // 12,000 one bits of 40 samples make a leader of 10 seconds; the 2,400 after the checksum make
    // 2 seconds.
    for (int i = 0; i < 12000; ++i) w.one();
    std::uint8_t sum = 0;
    // The checksum is the XOR of the bytes as sent, with bit 7 already inverted and both markers
    // included. An empty text gives 82h ^ 83h = 01h. The checksum itself goes out through
    // w.byte(), outside the sum.
    auto send = [&](std::uint8_t b) {
        w.byte(b);
        sum ^= b;
    };
    send(0x82);
    for (char c : text) send(static_cast<std::uint8_t>(c) ^ 0x80);
    send(0x83);
    w.byte(sum);
    for (int i = 0; i < 2400; ++i) w.one();
    w.samples.insert(w.samples.end(), 4800, 0);
    write_wav(path, w.samples, 48000);
}

Recording read_recording(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    Recording r;
    // A file that cannot be opened gives an empty recording with rate 0, for which seconds()
    // returns 0.
    if (!f) return r;
    r.rate_hz = info.samplerate;
    // libsndfile delivers a whole frame at a time, so there must be room for every channel
    // although just the first is kept.
    std::vector<float> frame(static_cast<std::size_t>(info.channels));
    while (sf_readf_float(f, frame.data(), 1) == 1) r.samples.push_back(frame[0]);
    sf_close(f);
    return r;
}

std::size_t zero_crossings(const Recording& r) {
    if (r.samples.empty()) return 0;
    float low = r.samples[0];
    float high = r.samples[0];
    for (float s : r.samples) low = std::min(low, s), high = std::max(high, s);
    const double mid = (low + high) / 2.0;
    // Samples within a tenth of the peak-to-peak range around the middle are ignored and leave the
    // last sign standing, so small noise adds no crossings. For levels of -0.5 and 0.5 the band is
    // 0.1 either side of 0. A flat signal never leaves the middle and counts 0.
    const double band = (high - low) / 10.0;
    std::size_t crossings = 0;
    int sign = 0;
    for (float s : r.samples) {
        const double d = s - mid;
        const int now = d > band ? 1 : d < -band ? -1 : 0;
        if (now == 0) continue;
        if (sign != 0 && now != sign) ++crossings;
        sign = now;
    }
    return crossings;
}

bool contains(const std::string& haystack, std::string_view needle) {
    return haystack.find(needle) != std::string::npos;
}

}  // namespace setup_testing
