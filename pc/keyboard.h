// The keyboard: the BIOS key buffer, fed by a script (keys handed over one at a time when
// the program waits for a key), by keys pressed at chosen virtual times, or by the host
// terminal in raw mode.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "pc/code_page.h"

namespace pc {

struct Key {
    std::uint8_t ascii = 0;
    std::uint8_t scan = 0;
};

class Keyboard {
public:
    void set_script(std::string script) { script_ = std::move(script); }
    void set_script_from_stdin(bool on) { stdin_ = on; }
    // Asked for more keys once the script is used up (before standard input); "" = none.
    void set_feed(std::function<std::string()> feed) { feed_ = std::move(feed); }

    // The BIOS key buffer.
    void push(Key key) {
        if (buffer_.size() < 15) buffer_.push_back(key);
    }
    bool buffered() const { return !buffer_.empty(); }
    std::size_t room() const { return 15 - buffer_.size(); }
    Key pop() {
        Key k = buffer_.front();
        buffer_.pop_front();
        return k;
    }
    void clear() { buffer_.clear(); }

    // The next byte of the script, if any (standard input is read a byte at a time).
    std::optional<std::uint8_t> next_script_byte();
    bool script_exhausted();

private:
    std::deque<Key> buffer_;
    std::string script_;
    std::size_t script_pos_ = 0;
    std::function<std::string()> feed_;
    bool stdin_ = false;
    bool stdin_eof_ = false;
    Utf8Decoder stdin_text_;
    std::string stdin_chars_;  // decoded from standard input, not yet handed over
    std::size_t stdin_pos_ = 0;
    std::optional<std::uint8_t> peeked_;
};

}  // namespace pc
