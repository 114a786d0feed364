// The PC's character set, code page 437, against the host's UTF-8: keys typed on the host
// become the character of the PC that they show (é is 82h), the PC's characters are drawn as
// what they look like, and the PC's file names are UTF-8 names on the host.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pc {

// The character of code page 437 for a Unicode code point from 80h up, none when the code
// page has none (the euro sign, say).
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point);

// A text of the PC as UTF-8: the bytes from 80h up become the characters they are in code
// page 437; the bytes below stay as they are.
std::string cp437_to_utf8(std::string_view text);

// Turns UTF-8 arriving byte by byte into the PC's characters. A whole sequence gives its
// code page 437 character, or nothing when the code page has none; a byte that is no part
// of a valid sequence is taken as it is (a key already in the PC's character set).
class Utf8Decoder {
public:
    // Takes the next byte; appends to `out` what it completes.
    void put(std::uint8_t byte, std::string& out);
    // Ends the input: an unfinished sequence is passed on as its bytes.
    void flush(std::string& out);
    bool pending() const { return have_ > 0; }

private:
    std::uint8_t bytes_[4] = {};
    int have_ = 0;
    int need_ = 0;
};

// A whole text through the decoder.
std::string utf8_to_cp437(std::string_view text);

}  // namespace pc
