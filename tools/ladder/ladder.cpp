/*
 * Turns a table of damage recipes into WAV tapes on disk, on demand. A recipe is a closure from a
 * clean path to an output path; small factories build it from a sox command, an edit of samples in
 * memory, an MP3 round trip or a sequence of these. Shelf::tape gets the clean tape first, then
 * runs the rung's recipe under a temporary name and renames the result. Callers keep pointers into
 * the table, so it must not change once built.
 */
#include "tools/ladder/ladder.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tools/ladder/degradations.h"
#include "tools/ladder/sound.h"

namespace ladder {

namespace {

namespace fs = std::filesystem;
using Make = std::function<void(const std::string&, const std::string&)>;

std::string quoted(const std::string& path) { return "'" + path + "'"; }

// A sox chain from the clean tape to the rung's (repeatable: sox's dither has a fixed seed).
Make sox(std::string effects, std::string output_options = "") {
    return [=](const std::string& clean, const std::string& out) {
        // sox applies format options to the file name that follows them, so they stand before the
        // output; effects come last.
        run("sox -R " + quoted(clean) + " " + output_options + " " + quoted(out) + " " + effects);
    };
}

// One of our own degradations on the clean tape's samples, written as 16-bit PCM.
Make own(std::function<void(Sound&)> degrade) {
    return [=](const std::string& clean, const std::string& out) {
        Sound s = read_sound(clean);
        degrade(s);
        write_sound(out, s);
    };
}

Make stereo(bool right) {
    return [=](const std::string& clean, const std::string& out) {
        write_sound(out, one_channel_of_stereo(read_sound(clean), right));
    };
}

// Through an MP3 encoder (libsndfile's, LAME) at a constant bit rate and back to 16-bit PCM.
Make mp3(int kbps) {
    return [=](const std::string& clean, const std::string& out) {
        const std::string coded = out + ".mp3";
        try {
            write_sound(coded, read_sound(clean), Encoding::mp3, kbps);
            write_sound(out, read_sound(coded));
        } catch (...) {
            // make_once clears only its own temporary file, so the coded copy has to go here on
            // failure too.
            fs::remove(coded);
            throw;
        }
        fs::remove(coded);
    };
}

// Resampled to 8 kHz by sox, then each sample hard-limited to +-the clean peak.
Make square_8k() {
    return [](const std::string& clean, const std::string& out) {
        const std::string low = out + ".8k.wav";
        run("sox -R " + quoted(clean) + " -r 8000 " + quoted(low));
        Sound s = read_sound(low);
        hard_limit(s, k_clean_peak);
        write_sound(out, s);
        fs::remove(low);
    };
}

// Several degradations one after the other, through files beside the output.
Make chain(std::vector<Make> steps) {
    // With three steps the files run clean, out.step0.wav, out.step1.wav, out. An empty list would
    // write nothing, and the rename in make_once would then throw.
    return [=](const std::string& clean, const std::string& out) {
        std::string in = clean;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const bool last = i + 1 == steps.size();
            const std::string next = last ? out : out + ".step" + std::to_string(i) + ".wav";
            steps[i](in, next);
            // An input is deleted once the next step has used it, except the clean tape, which
            // other rungs are still made from.
            if (in != clean) fs::remove(in);
            in = next;
        }
    };
}

std::string signed_pct(int pct) { return (pct > 0 ? "+" : "") + std::to_string(pct); }
// Signs are spelled out because ids hold only letters, digits and '_'; zero counts as plus, so hum
// at 0 dB is hum_plus0dB.
std::string id_pct(int pct) { return (pct < 0 ? "minus" : "plus") + std::to_string(std::abs(pct)); }
std::string fixed(double v) {
    std::ostringstream o;
    o << v;
    return o.str();
}
std::string id_of(double v) {
    std::string s = fixed(std::fabs(v));
    std::replace(s.begin(), s.end(), '.', 'p');
    return (v < 0 ? "minus" : "") + s;
}

std::vector<Rung> make_rungs() {
    std::vector<Rung> r;
    auto add = [&](std::string kind, std::string level, std::string id, Make make,
                   std::optional<double> deck_speed = {}, std::string tape = "") {
        // Copied before the moves below take `id` away. Rungs that pass the same tape name share
        // one file.
        if (tape.empty()) tape = id;
        r.push_back({std::move(kind), std::move(level), std::move(id), std::move(tape),
                     std::move(make), deck_speed});
    };
    // A null recipe marks the clean tape itself; Shelf::tape then returns the clean path as it is.
    add("clean", "-", "clean", nullptr);
    for (int snr : {20, 15, 10, 6, 3, 0})
        add("white noise", std::to_string(snr) + " dB SNR", "noise_" + std::to_string(snr) + "dB",
            own([=](Sound& s) { add_white_noise(s, snr, 1000u + static_cast<unsigned>(snr)); }));
    // One sox lowpass has two poles, so two in a row make the four; the level at the corner is
    // then about 6 dB down instead of 3.
    for (int hz : {3000, 2400, 2000, 1600, 1300})
        add("low-pass 4-pole", std::to_string(hz) + " Hz", "lowpass_" + std::to_string(hz) + "Hz",
            sox("lowpass " + std::to_string(hz) + " lowpass " + std::to_string(hz)));
    // The clean peak of 0.5 already lies at -6.02 dBFS, so a target of -40 dBFS takes a gain of
    // -33.98 dB. At -85 dBFS the peak is less than two 16-bit steps (32768 * 10^(-85/20) = 1.84).
    for (int dbfs : {-40, -55, -70, -85}) {
        const double gain = dbfs - 20 * std::log10(k_clean_peak);
        add("quiet (16-bit, dithered)", std::to_string(dbfs) + " dBFS",
            "quiet_" + std::to_string(-dbfs) + "dBFS", sox("vol " + fixed(gain) + "dB"));
    }
    for (int pct : {-25, -20, -15, -10, -5, 5, 10, 15, 20, 25})
        add("speed, --speed auto", signed_pct(pct) + " %", "speed_auto_" + id_pct(pct),
            sox("speed " + fixed(1 + pct / 100.0)), std::nullopt, "speed_" + id_pct(pct));
    // These reuse the tapes of the automatic rungs by tape name, so both loops must keep the same
    // recipe for a given percentage. Only +12 % has a tape of its own.
    for (int pct : {-20, -15, -10, -5, 5, 10, 12})
        add("speed, --speed 0", signed_pct(pct) + " %", "speed_0_" + id_pct(pct),
            sox("speed " + fixed(1 + pct / 100.0)), 0.0, "speed_" + id_pct(pct));
    for (double pct : {0.5, 1.0, 2.0, 3.0})
        add("wow 1 Hz", fixed(pct) + " %", "wow_" + id_of(pct) + "pct",
            own([=](Sound& s) { add_speed_wobble(s, pct / 100, 1.0); }));
    for (double pct : {0.5, 1.0, 2.0})
        add("flutter 12 Hz", fixed(pct) + " %", "flutter_" + id_of(pct) + "pct",
            own([=](Sound& s) { add_speed_wobble(s, pct / 100, 12.0); }));
    for (int db : {-6, 0, 6, 12})
        add("hum 50 Hz", signed_pct(db) + " dB to the signal", "hum_" + id_pct(db) + "dB",
            own([=](Sound& s) { add_hum(s, db); }));
    for (int db : {6, 10, 14, 20})
        add("dropouts 10 ms, 1/s", "-" + std::to_string(db) + " dB",
            "dropout_" + std::to_string(db) + "dB",
            own([=](Sound& s) { add_dropouts(s, 0.010, db); }));
    add("level fall", "20 dB in 50 ms", "level_fall_20dB_50ms",
        own([](Sound& s) { add_level_step(s, -20, 0.050); }));
    add("level fall", "30 dB in 250 ms", "level_fall_30dB_250ms",
        own([](Sound& s) { add_level_step(s, -30, 0.250); }));
    for (int hz : {1, 2})
        add("level pumping", "0..-40 dB at " + std::to_string(hz) + " Hz",
            "pumping_40dB_" + std::to_string(hz) + "Hz",
            own([=](Sound& s) { add_pumping(s, -40, hz); }));
    // At 20/s the last argument is 3020, as in the low-pass rung below, so both make the same
    // add_clicks call and differ only in the filter.
    for (int per_s : {2, 5, 20})
        add("clicks full scale", std::to_string(per_s) + "/s", "clicks_" + std::to_string(per_s),
            own([=](Sound& s) { add_clicks(s, per_s, 1.0, 3000u + static_cast<unsigned>(per_s)); }));
    // A recorder's low-pass after the clicks spreads them into bumps lower than the signal.
    add("clicks full scale", "20/s, then low-pass 3 kHz", "clicks_20_lowpass_3000Hz",
        chain({own([](Sound& s) { add_clicks(s, 20, 1.0, 3020u); }), sox("lowpass 3000")}));
    for (int db : {6, 20})
        add("overdriven, clipped", "+" + std::to_string(db) + " dB",
            "clipped_" + std::to_string(db) + "dB", own([=](Sound& s) { overdrive(s, db); }));
    add("one channel of stereo", "left only", "stereo_left", stereo(false));
    add("one channel of stereo", "right only", "stereo_right", stereo(true));
    add("one channel of several", "8 channels, signal in the 8th", "channels8_8th",
        [](const std::string& clean, const std::string& out) {
            write_sound(out, one_channel_of(read_sound(clean), 8, 7));
        });
    for (int kbps : {64, 32})
        add("MP3", std::to_string(kbps) + " kbit/s", "mp3_" + std::to_string(kbps) + "kbps",
            mp3(kbps));
    add("8-bit 8 kHz", "-", "pcm8_8kHz", sox("", "-r 8000 -b 8 -e unsigned-integer"));
    add("square wave 8 kHz", "-", "square_8kHz", square_8k());
    // The program's own writer makes square waves, whose harmonics a level change must not
    // turn into half-waves of their own.
    add("square wave 48 kHz", "level falls 30 dB in 250 ms", "square_level_fall_30dB_250ms",
        own([](Sound& s) {
            // Limiting comes first; done after the fall it would lift the quiet part back to full
            // height and undo the damage.
            hard_limit(s, k_clean_peak);
            add_level_step(s, -30, 0.250);
        }));
    add("square wave 48 kHz", "level pumping 0..-40 dB at 2 Hz", "square_pumping_40dB_2Hz",
        own([](Sound& s) {
            hard_limit(s, k_clean_peak);
            add_pumping(s, -40, 2);
        }));
    add("square wave 48 kHz", "clicks 20/s, then low-pass 3 kHz", "square_clicks_20_lowpass_3000Hz",
        chain({own([](Sound& s) {
                   hard_limit(s, k_clean_peak);
                   add_clicks(s, 20, 1.0, 3021u);
               }),
               sox("lowpass 3000")}));
    // Damage of several kinds at once: a worn head with hiss; a broadcast taped off the air
    // (band-limited, hiss, an overdriven recording level) and passed on as an MP3.
    add("mixed", "2000 Hz + 10 dB SNR", "mixed_worn",
        chain({sox("lowpass 2000 lowpass 2000"),
               own([](Sound& s) { add_white_noise(s, 10, 2001); })}));
    add("mixed", "2400 Hz + 15 dB + clip + MP3 64", "mixed_broadcast",
        chain({sox("lowpass 2400 lowpass 2400"), own([](Sound& s) {
                   // Noise goes in before the overdrive so that the hiss is clipped along with the
                   // tones.
                   add_white_noise(s, 15, 2002);
                   overdrive(s, 6);
               }),
               mp3(64)}));
    return r;
}

}  // namespace

const std::vector<std::string>& ladder_programs() {
    static const std::vector<std::string> names{"V6TXTDMP", "CSMEZIRA", "KCTETRIS"};
    return names;
}

std::vector<std::uint8_t> program_frame(std::string_view text) {
    std::vector<std::uint8_t> out{0x82};
    // XOR flips bit 7, which sets it for plain ASCII: 'A' (41h) goes out as C1h.
    for (char c : text) out.push_back(static_cast<std::uint8_t>(c) ^ 0x80);
    out.push_back(0x83);
    // The checksum covers both marker bytes too: for the text "A" it is 82h ^ C1h ^ 83h = C0h, and
    // for an empty text 01h.
    std::uint8_t sum = 0;
    for (auto b : out) sum ^= b;
    out.push_back(sum);
    return out;
}

const std::vector<Rung>& rungs() {
    static const std::vector<Rung> table = make_rungs();
    return table;
}

const Rung* find_rung(std::string_view id) {
    for (const auto& r : rungs())
        if (r.id == id) return &r;
    return nullptr;
}

// Matches by id, not by tape, so two speed rungs sharing a tape need an entry each. An entry for
// other programs does not end the search, so a rung may have several.
bool known_miss(const Rung& rung, std::string_view program) {
    for (const auto& m : front_end_misses()) {
        if (m.rung != rung.id) continue;
        if (m.programs.empty()) return true;
        for (const char* p : m.programs)
            if (program == p) return true;
    }
    return false;
}

// The tool's own message is discarded, so the exception carries only the command. A shell that
// cannot find the tool also returns non-zero and ends up here.
void run(const std::string& command) {
    if (std::system((command + " 2>/dev/null").c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// Works out the name and clears old shelves; the folder itself is created by the Shelf
// constructor.
std::string shelf_for_this_build(const std::string& root, const std::string& name) {
    std::error_code ec;
    const auto built = static_cast<std::uint64_t>(
        fs::last_write_time("/proc/self/exe", ec).time_since_epoch().count());
    const std::string mine = name + "-" + std::to_string(built);
    if (fs::is_directory(root, ec))
        for (const auto& entry : fs::directory_iterator(root, ec)) {
            const std::string n = entry.path().filename().string();
            if (n != mine && n.rfind(name + "-", 0) == 0) fs::remove_all(entry.path(), ec);
        }
    return root + "/" + mine;
}

Shelf::Shelf(std::string folder, std::string corpus_folder)
    : folder_(std::move(folder)), corpus_(std::move(corpus_folder)) {
    fs::create_directories(folder_);
}

std::string Shelf::program_text(const std::string& program) const {
    const std::string path = corpus_ + "/programs/" + program + ".BAS";
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

namespace {

// Makes `path` with `make(aside)` unless it exists; the file appears under its name whole.
void make_once(const std::string& path, const std::function<void(const std::string&)>& make) {
    if (fs::exists(path)) return;
    // The process id keeps two processes making the same tape out of each other's file, and the
    // .wav ending tells sox the format.
    const std::string aside = path + ".part" + std::to_string(::getpid()) + ".wav";
    try {
        make(aside);
        // Both names are in one folder, so the rename is atomic on POSIX; if another process
        // finished first, its file is replaced.
        fs::rename(aside, path);
    } catch (...) {
        std::error_code ec;
        fs::remove(aside, ec);
        throw;
    }
}

}  // namespace

std::string Shelf::clean_tape(const std::string& program) {
    const std::string path = folder_ + "/" + program + "_clean.wav";
    make_once(path, [&](const std::string& out) {
        const std::string parts = out + ".d";
        fs::create_directories(parts);
        const auto frame = program_frame(program_text(program));
        {
            // The block closes the stream, so the whole frame is in the file before minimodem
            // reads it.
            std::ofstream bin(parts + "/frame.bin", std::ios::binary);
            bin.write(reinterpret_cast<const char*>(frame.data()),
                      static_cast<std::streamsize>(frame.size()));
        }
        const std::string rate = std::to_string(k_clean_rate_hz);
        const std::string level = fixed(k_clean_peak);
        const std::string tone = "sox -R -n -r " + rate + " -b 16 -c 1 ";
        // 2400 Hz is the mark tone, so the leader reads as an idle line before the first start
        // bit.
        run(tone + quoted(parts + "/lead.wav") + " synth 5 sine 2400 vol " + level);
        run(tone + quoted(parts + "/trail.wav") + " synth 1 sine 2400 vol " + level);
        // -R is the sample rate here, while in sox it asks for repeatable output. With its start
        // bit each byte takes 11 bits, about 9.2 ms.
        run("minimodem --tx 1200 -M 2400 -S 1200 --stopbits 2 -v " + level + " -R " + rate +
            " --file " + quoted(parts + "/data.wav") + " < " + quoted(parts + "/frame.bin"));
        run("sox -R " + quoted(parts + "/lead.wav") + " " + quoted(parts + "/data.wav") + " " +
            quoted(parts + "/trail.wav") + " " + quoted(out) + " pad 0.25 0.25");
        fs::remove_all(parts);
    });
    return path;
}

std::string Shelf::tape(const Rung& rung, const std::string& program) {
    const std::string clean = clean_tape(program);
    if (!rung.make) return clean;
    const std::string path = folder_ + "/" + program + "_" + rung.tape + ".wav";
    // An existing file is not compared with the recipe, so a changed recipe shows only on a fresh
    // shelf.
    make_once(path, [&](const std::string& out) { rung.make(clean, out); });
    return path;
}

}  // namespace ladder
