// The universal MS-DOS mode settings: six hardware addresses and bits, edited in hexadecimal.

#include <algorithm>
#include <array>
#include <string>

#include "frame/console_io.h"
#include "frame/program.h"
#include "setup/setup.h"

namespace setup {

namespace {

// Runs a menu loop that shows six fields of the installation record and lets the user overwrite
// one at a time. One table drives both the display and the editing, so a field's prompt, target
// and width stay together. Typed text passes through parse_hex, and bit fields also through
// single_bit, before it is stored. Rejected input changes nothing and simply brings the menu back.
constexpr std::uint16_t k_not_hex = 0xffff;

struct Item {
    const char* text;
    std::uint16_t frame::InstallRecord::*field;
    bool is_bit;  // a single-bit mask (2 digits) rather than a word (4 digits)
};

// The order must match the numbers in the texts, as the key pressed is turned into an index: '3'
// selects element 2.
constexpr std::array<Item, 6> k_items{{
    {"1. Video segment pointer      : ", &frame::InstallRecord::univ_screen_segment, false},
    {"2. IMR I/O adres van 8259     : ", &frame::InstallRecord::univ_imr_port, false},
    {"3. IMR keyboard interrupt bit : ", &frame::InstallRecord::univ_kbd_irq_bit, true},
    {"4. USER invoer adres          : ", &frame::InstallRecord::user_in_port, false},
    {"5. USER uitvoer adres         : ", &frame::InstallRecord::user_out_port, false},
    {"6. USER invoer lees bit       : ", &frame::InstallRecord::univ_user_in_bit, true},
}};

// Clearing the lowest set bit must leave zero: 40h & 3Fh = 0 passes, while 30h & 2Fh = 20h fails.
bool single_bit(std::uint16_t v) { return v != 0 && v <= 0x80 && (v & (v - 1)) == 0; }

}  // namespace

// Reads at most max_digits characters and ignores the rest unexamined; empty text gives 0. "1f"
// becomes 1 * 16 + 15 = 31. FFFFh doubles as the error result, so a typed FFFF cannot be told from
// bad input, which is why the prompt stops at FFFE.
std::uint16_t parse_hex(std::string_view text, int max_digits) {
    std::uint16_t v = 0;
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(max_digits));
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        int digit = 0;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return k_not_hex;
        v = static_cast<std::uint16_t>(v * 16 + digit);
    }
    return v;
}

void universal_settings_dialogue(Program& p) {
    for (;;) {
        frame::clear_screen(p);
        frame::write_heading(p, "   Configureer universele MSDOS mode");
        for (const Item& item : k_items) {
            const std::uint16_t value = p.record.*item.field;
            frame::write_line(
                p, std::string(item.text) + (item.is_bit
                                                 ? frame::hex_byte(static_cast<std::uint8_t>(value))
                                                 : frame::hex_word(value)));
        }
        frame::write_line(p);
        frame::write_line(p, "De volgende hardware afhankelijke variabelen zijn");
        frame::write_line(p, "instelbaar. Men kan een waarde wijzigen door de");
        frame::write(p, "betreffende variabele te selecteren. Kies 1-6 >> ");
        const char key = frame::read_answer_key(p);
        frame::write_line(p);
        frame::write_line(p);
        // A key outside 1 to 6 is the only way out of the loop; it also guards the table index
        // below.
        if (key < '1' || key > '6') return;
        const Item& item = k_items[static_cast<std::size_t>(key - '1')];

        if (item.is_bit) {
            frame::write_line(p, "Geef voor wijziging een hexa-decimale getal van 1, 2, 4, 8, 10,");
            frame::write(p, "20, 40 of 80, geef anders een return >> ");
        } else {
            frame::write_line(p, "Geef voor wijziging een hexa-decimaal getal tussen 0 en FFFE,");
            frame::write(p, "geef een return voor geen wijziging (0 = niet actief) >> ");
        }
        const std::string line = frame::read_line(p, 5);
        if (line.empty()) continue;
        const std::uint16_t v = parse_hex(line, item.is_bit ? 2 : 4);
        if (v == k_not_hex) continue;
        if (item.is_bit && !single_bit(v)) continue;
        p.record.*item.field = v;
    }
}

}  // namespace setup
