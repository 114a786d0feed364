/*
 * Converts between code page 437 and UTF-8 through one table of the upper half. Towards UTF-8 each
 * byte is looked up and encoded on its own; the other way a decoder collects a sequence over
 * several calls, then searches the table for its code point. Bytes that start no sequence or break
 * one off pass through unchanged. Input must end with a flush, as the decoder may still hold
 * bytes.
 */
#include "pc/code_page.h"

#include <array>

namespace pc {

namespace {

// Indexed by the byte minus 80h: 84h takes entry 4, U+00E4.
constexpr std::array<char16_t, 128> k_upper_half = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Three bytes are enough, since the table's values fit in 16 bits. U+00E4 becomes C3h A4h: C0h |
// 3, then 80h | 24h.
void append_utf8(char32_t c, std::string& out) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// How many bytes a sequence that starts with `lead` has; 0 for a byte that starts none.
int sequence_length(std::uint8_t lead) {
    // C0h and C1h could only begin overlong forms, and leads above F4h would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

}  // namespace

// A code point below 80h gives none; the decoder never asks for one, since ASCII bytes start no
// sequence.
std::optional<std::uint8_t> cp437_from_unicode(char32_t code_point) {
    for (std::size_t i = 0; i < k_upper_half.size(); ++i)
        if (k_upper_half[i] == code_point) return static_cast<std::uint8_t>(0x80 + i);
    return std::nullopt;
}

std::string cp437_to_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto b = static_cast<std::uint8_t>(ch);
        append_utf8(b < 0x80 ? char32_t{b} : char32_t{k_upper_half[b - 0x80]}, out);
    }
    return out;
}

void Utf8Decoder::put(std::uint8_t byte, std::string& out) {
    if (have_ > 0) {
        const bool continuation = (byte & 0xC0) == 0x80;
        // The second byte also rules out overlong forms and code points past U+10FFFF.
        const bool allowed = continuation && !(have_ == 1 && ((bytes_[0] == 0xE0 && byte < 0xA0) ||
                                                              (bytes_[0] == 0xF0 && byte < 0x90) ||
                                                              (bytes_[0] == 0xF4 && byte > 0x8F)));
        if (!allowed) {
            flush(out);
            // With have_ back at zero the same byte is judged afresh, so it may start a new
            // sequence, and the recursion goes no deeper than once.
            put(byte, out);
            return;
        }
        bytes_[have_++] = byte;
        if (have_ < need_) return;
        // 7Fh shifted by the length leaves the lead's payload bits: C3h A4h gives 3, then 3 << 6 |
        // 24h = E4h.
        char32_t c = bytes_[0] & (0x7F >> need_);
        for (int i = 1; i < need_; ++i) c = (c << 6) | (bytes_[i] & 0x3F);
        have_ = need_ = 0;
        // A well-formed character that is not in the table is dropped.
        if (const auto cp = cp437_from_unicode(c)) out.push_back(static_cast<char>(*cp));
        return;
    }
    need_ = sequence_length(byte);
    if (need_ == 0) {
        out.push_back(static_cast<char>(byte));
        return;
    }
    bytes_[0] = byte;
    have_ = 1;
}

void Utf8Decoder::flush(std::string& out) {
    for (int i = 0; i < have_; ++i) out.push_back(static_cast<char>(bytes_[i]));
    have_ = need_ = 0;
}

std::string utf8_to_cp437(std::string_view text) {
    Utf8Decoder decoder;
    std::string out;
    for (char ch : text) decoder.put(static_cast<std::uint8_t>(ch), out);
    decoder.flush(out);
    return out;
}

}  // namespace pc
