// Fuzz target: any bytes as a tape image. The first byte picks the channel, the motor and
// potentiometer moves and the reading dialogue, the second the machine; the rest is the image
// file. The deck plays
// it through (with winding), then the program reads it as a program (choice 1) or a data
// file (choice 3). Whatever the bytes, nothing may crash, hang or break a sanitizer check.
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>

#include "pc/tape_deck.h"
#include "support/scripted_pc.h"
#include "tape/tape_support.h"

namespace {

constexpr pc::Ticks k_deck_play_ticks = 3 * pc::k_osc_hz;  // the first 3 s of the tape
constexpr std::uint64_t k_max_changes = 200'000;           // edges looked at in that time

const std::string& image_path() {
    static const testing_support::TempDir dir;
    static const std::string path = dir.file("image");
    return path;
}

void play_deck(const std::string& path, std::uint8_t knobs) {
    pc::TapeDeck deck;
    const auto channel = static_cast<pc::ChannelSelect>(knobs & 3);
    if (deck.insert(path, channel)) return;
    deck.set_potentiometer(((knobs >> 2) & 3) / 2.0 - 0.75, 0);
    pc::Ticks now = 0;
    std::uint64_t changes = 0;
    while (now < k_deck_play_ticks && !deck.at_end(now) && changes++ < k_max_changes) {
        deck.input_bit(now);
        now = std::max(now + 1, deck.stable_until(now));
        if (changes == 1000 && (knobs & 0x10)) {
            deck.set_motor(false, now);
            now += pc::k_osc_hz / 10;
            deck.set_motor(true, now);
        }
        if (changes == 2000 && (knobs & 0x20)) deck.wind(-0.5, now);
        if (changes == 3000 && (knobs & 0x20)) deck.wind(30.0, now);
    }
    deck.status_text(now);
    deck.position_seconds(now);
    deck.rewind(now);
    deck.input_bit(now + 1);
}

// The machines whose cassette ports differ: LPT1 with the timer, CAS1, the YES registers and
// the user port (both software-timed).
constexpr const char* k_profiles[] = {"xt", "pc", "yes", "msdos"};

void read_with_program(const std::string& path, std::uint8_t knobs, std::uint8_t machine) {
    const bool data_file = knobs & 0x40;
    // File name, overwrite answer and the return prompts.
    tape_testing::TapePc t(k_profiles[machine & 3], path, "",
                           data_file ? "OUT.TXT\rj\r\r\r\r" : "\r\r\r\r");
    auto& p = t.program();
    p.record.tape_format = knobs & 0x80 ? 1 : 0;
    p.flags.basicode3_format = p.record.tape_format == 1;
    tape_testing::read_from_tape(p, data_file);
    t.pc.machine().finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t knobs = data[0];
    const std::uint8_t machine = data[1];
    {
        std::ofstream out(image_path(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 2), static_cast<std::streamsize>(size - 2));
    }
    play_deck(image_path(), knobs);
    read_with_program(image_path(), knobs, machine);
    return 0;
}
