/*
 * Hands out key bytes one at a time from several sources in a fixed order: a byte held back by a
 * peek, the script, a refill from the feed, then standard input.
 */
#include "pc/keyboard.h"

#include <unistd.h>

namespace pc {

std::optional<std::uint8_t> Keyboard::next_script_byte() {
    if (peeked_) {
        auto b = peeked_;
        peeked_.reset();
        return b;
    }
    if (script_pos_ >= script_.size() && feed_) {
        script_ = feed_();
        script_pos_ = 0;
    }
    if (script_pos_ < script_.size()) return static_cast<std::uint8_t>(script_[script_pos_++]);
    // Standard input is text: beyond ASCII its UTF-8 becomes the PC's characters.
    while (stdin_pos_ >= stdin_chars_.size() && stdin_ && !stdin_eof_) {
        stdin_chars_.clear();
        stdin_pos_ = 0;
        unsigned char c;
        if (::read(0, &c, 1) == 1) {
            stdin_text_.put(c, stdin_chars_);
        } else {
            // A failed read counts as the end too, and standard input is not read again.
            stdin_eof_ = true;
            stdin_text_.flush(stdin_chars_);
        }
    }
    if (stdin_pos_ < stdin_chars_.size())
        return static_cast<std::uint8_t>(stdin_chars_[stdin_pos_++]);
    return std::nullopt;
}

// Looking ahead may block on standard input; the byte found is kept for the next
// next_script_byte().
bool Keyboard::script_exhausted() {
    if (peeked_) return false;
    peeked_ = next_script_byte();
    return !peeked_.has_value();
}

}  // namespace pc
