// The BIOS keyboard of the virtual PC: keys from a script (handed over one at a time when the
// program waits for one), keys at chosen virtual times, the raw host terminal, and the deck
// keys of the virtual PC that the program never sees.
#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "pc/host_terminal.h"
#include "pc/keyboard.h"
#include "pc/machine.h"
#include "pc/pic8259.h"
#include "pc/yes_registers.h"

namespace pc {

namespace {

constexpr std::uint8_t k_deck_prefix = 0x14;         // Ctrl-T: a deck command follows
constexpr std::uint8_t k_ctrl_break = 0x1c;          // Ctrl-\ stands for Ctrl-Break
constexpr Ticks k_waiting_hand_over = 2 * k_osc_hz;  // script key handed to a polling loop
constexpr Ticks k_waiting_give_up = 10 * k_osc_hz;

}  // namespace

bool Machine::keyboard_irq_enabled() const {
    if (pic_) return !pic_->masked(1);
    if (yes_) return yes_->interrupt_enabled(1);
    return true;
}

void Machine::deliver_key_byte(std::uint8_t b) {
    if (b == 0x03) {
        // Ctrl-C stands for the Ctrl key: it sets the Ctrl bit of the shift flags. While the
        // program is busy that is all (Ctrl held, as the timing loops expect); while it waits
        // for a key it is also the key 03h.
        poke(k_bios_data_segment, k_shift_flags_offset,
             static_cast<std::uint8_t>(peek(k_bios_data_segment, k_shift_flags_offset) |
                                       k_shift_ctrl));
        if (!waiting_for_key_) return;
    }
    if (b == k_ctrl_break) {
        // Ctrl-Break: interrupt 1Bh; like Ctrl-C, an (empty) key only while the program waits
        // for one, so that it does not answer the next question.
        raise_interrupt(0x1b);
        if (waiting_for_key_) keyboard_->push({0, 0});
        return;
    }
    keyboard_->push({b, 0});
}

void Machine::press_key(std::uint8_t ascii, std::uint8_t /*scan*/) {
    if (keyboard_irq_enabled()) {
        deliver_key_byte(ascii);
    } else {
        pending_keys_.push_back(ascii);
        if (pic_) pic_->request(1);
    }
}

void Machine::take_terminal_input(const std::vector<std::uint8_t>& bytes) {
    std::string typed;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t b = bytes[i];
        // A character beyond ASCII arrives as its UTF-8 bytes: the key is its code page 437
        // character (é is 82h), or none when the code page has none (the euro sign).
        if (b >= 0x80 || terminal_text_.pending()) {
            if (b >= 0x80) deck_command_pending_ = false;  // no deck key: an ordinary key
            typed.clear();
            if (b >= 0x80)
                terminal_text_.put(b, typed);
            else
                terminal_text_.flush(typed);
            for (char c : typed) host_keys_.push_back(static_cast<std::uint8_t>(c));
            if (b >= 0x80) continue;
        }
        if (deck_command_pending_) {
            deck_command_pending_ = false;
            handle_deck_command(b);
            continue;
        }
        if (b == k_deck_prefix) {
            deck_command_pending_ = true;
            continue;
        }
        if (b == 0x1b && i + 2 < bytes.size() && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
            // Cursor and function keys: their two-byte codes, 00h and the scan code. The
            // parameters (modifiers such as ";5" for Ctrl) are passed over; an unknown
            // sequence is dropped whole.
            std::size_t end = i + 2;
            while (end < bytes.size() && bytes[end] >= 0x20 && bytes[end] <= 0x3f) ++end;
            if (end >= bytes.size()) break;
            std::string first_param;
            for (std::size_t k = i + 2; k < end && bytes[k] != ';'; ++k)
                first_param.push_back(static_cast<char>(bytes[k]));
            const char final_byte = static_cast<char>(bytes[end]);
            std::string seq(1, static_cast<char>(bytes[i + 1]));
            if (final_byte == '~') seq += first_param;
            seq += final_byte;
            static const std::pair<const char*, std::uint8_t> k_keys[] = {
                {"[A", 0x48},   {"[B", 0x50},   {"[C", 0x4d},   {"[D", 0x4b},   {"[H", 0x47},
                {"[F", 0x4f},   {"OP", 0x3b},   {"OQ", 0x3c},   {"OR", 0x3d},   {"OS", 0x3e},
                {"[P", 0x3b},   {"[Q", 0x3c},   {"[R", 0x3d},   {"[S", 0x3e},   {"[15~", 0x3f},
                {"[17~", 0x40}, {"[18~", 0x41}, {"[19~", 0x42}, {"[20~", 0x43}, {"[21~", 0x44},
                {"[2~", 0x52},  {"[3~", 0x53},  {"[5~", 0x49},  {"[6~", 0x51},  {"OH", 0x47},
                {"OF", 0x4f}};
            for (auto [text, scan] : k_keys) {
                if (seq == text) {
                    host_keys_.push_back(0);
                    host_keys_.push_back(scan);
                    break;
                }
            }
            i = end;
            continue;
        }
        if (b == 0x03 || b == k_ctrl_break) {
            press_key(b);  // the Ctrl key acts at once, however full the key buffer is
            continue;
        }
        host_keys_.push_back(b == 0x7f ? 0x08 : b);
    }
    feed_host_keys();
}

// Typed (or pasted) keys wait here until the BIOS key buffer has room for them.
void Machine::feed_host_keys() {
    while (!host_keys_.empty() && keyboard_->room() >= 2) {
        press_key(host_keys_.front());
        host_keys_.pop_front();
    }
}

bool Machine::handle_deck_command(std::uint8_t c) {
    const Ticks now = clock_.now();
    repeat_.until = 0;
    switch (c) {
        case 'r': deck_.rewind(now); break;
        case 'b': deck_.wind(-1.0, now); break;
        case 'B': deck_.wind(-10.0, now); break;
        case 'f': deck_.wind(1.0, now); break;
        case 'F': deck_.wind(10.0, now); break;
        case '+': deck_.set_potentiometer(std::min(1.0, deck_.potentiometer() + 0.02), now); break;
        case '-': deck_.set_potentiometer(std::max(-1.0, deck_.potentiometer() - 0.02), now); break;
        default: return false;
    }
    refresh_view(true);
    return true;
}

bool Machine::bios_key_waiting() {
    feed_host_keys();
    if (keyboard_->buffered()) return true;
    if (terminal_) {
        take_terminal_input(terminal_->read_available());
        feed_host_keys();
        return keyboard_->buffered();
    }
    if (timed_pending_) return false;
    // A loop that only watches for a waiting key gets the script's next key once it has
    // been polling without a pause for a while (a flush before a prompt never does that).
    const Ticks now = clock_.now();
    if (!key_poll_since_ || now - last_key_poll_ > k_osc_hz / 2) {
        key_poll_since_ = now;
        key_polls_ = 0;
    }
    last_key_poll_ = now;
    ++key_polls_;
    if (key_polls_ >= 20 && now - *key_poll_since_ >= k_waiting_hand_over) {
        while (auto b = keyboard_->next_script_byte()) {
            if (*b == k_deck_prefix) {
                if (auto cmd = keyboard_->next_script_byte()) handle_deck_command(*cmd);
                continue;
            }
            deliver_key_byte(*b);
            key_poll_since_.reset();
            return true;
        }
        if (now - *key_poll_since_ >= k_waiting_give_up) throw ScriptEnded{};
    }
    return false;
}

std::uint8_t Machine::bios_read_key() {
    key_poll_since_.reset();
    // The program waits for the user: the live devices rest, and what went wrong with them
    // in the transfer before is told now (on the status line in the terminal view).
    const std::string live = deck_.idle(clock_.now());
    if (!live.empty() && !(terminal_ && terminal_->view())) std::fputs(live.c_str(), stderr);
    if (!recording_error_told_ && !deck_.recording_error().empty()) {
        recording_error_told_ = true;  // the status line shows it too; at exit it is repeated
        if (!(terminal_ && terminal_->view()))
            std::fprintf(stderr, "\nTOONWERK.EXE: %s\n", deck_.recording_error().c_str());
    }
    waiting_for_key_ = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{waiting_for_key_};
    if (pending_scan_) {
        const std::uint8_t s = *pending_scan_;
        pending_scan_.reset();
        return s;
    }
    for (;;) {
        feed_host_keys();
        if (keyboard_->buffered()) {
            const Key k = keyboard_->pop();
            if (k.ascii == 0 && k.scan) pending_scan_ = k.scan;
            return k.ascii;
        }
        if (auto b = keyboard_->next_script_byte()) {
            if (*b == k_deck_prefix) {
                if (auto cmd = keyboard_->next_script_byte()) handle_deck_command(*cmd);
                continue;
            }
            deliver_key_byte(*b);
            continue;
        }
        if (terminal_) {
            refresh_view(true);
            take_terminal_input(terminal_->read_available(100));
            // Waiting for a key takes no virtual time: pace from here on.
            wall_start_ns_ = wall_ns();
            virtual_start_ = clock_.now();
            continue;
        }
        if (timed_pending_) {
            clock_.advance_to(clock_.next_due());
            continue;
        }
        throw ScriptEnded{};
    }
}

}  // namespace pc
