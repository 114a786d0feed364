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
    if (stdin_ && !stdin_eof_) {
        unsigned char c;
        const ssize_t n = ::read(0, &c, 1);
        if (n == 1) return c;
        stdin_eof_ = true;
    }
    return std::nullopt;
}

bool Keyboard::script_exhausted() {
    if (peeked_) return false;
    peeked_ = next_script_byte();
    return !peeked_.has_value();
}

}  // namespace pc
