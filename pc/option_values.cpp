#include "pc/option_values.h"

#include <cctype>
#include <charconv>

#include "pc/code_page.h"
#include "pc/port_plan.h"

namespace pc {

std::optional<unsigned long long> parse_unsigned_value(std::string_view text, int base,
                                                       unsigned long long low,
                                                       unsigned long long high) {
    if (text.empty()) return std::nullopt;
    const char* last = text.data() + text.size();
    unsigned long long v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), last, v, base);
    if (ec != std::errc() || ptr != last || v < low || v > high) return std::nullopt;
    return v;
}

std::optional<double> parse_real_value(std::string_view text, double low, double high) {
    // from_chars reads no blanks, no plus sign and no 0x prefix; "inf" and "nan" fall outside
    // every range.
    if (text.empty()) return std::nullopt;
    const char* last = text.data() + text.size();
    double v = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), last, v, std::chars_format::general);
    if (ec != std::errc() || ptr != last || !(v >= low && v <= high)) return std::nullopt;
    return v;
}

std::optional<std::string> unescape_keys(std::string_view text) {
    std::string out;
    Utf8Decoder typed;  // text beyond ASCII as the PC's characters; an escape is a byte as it is
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            typed.put(static_cast<std::uint8_t>(text[i]), out);
            continue;
        }
        typed.flush(out);
        if (++i == text.size()) return std::nullopt;
        const char c = text[i];
        switch (c) {
            case 'r': out.push_back('\r'); break;
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case 'x': {
                const auto v = parse_unsigned_value(text.substr(i + 1, 2), 16, 0, 0xff);
                if (!v || i + 2 >= text.size()) return std::nullopt;
                out.push_back(static_cast<char>(*v));
                i += 2;
                break;
            }
            default:
                // A letter or digit names an escape this program does not know.
                if (std::isalnum(static_cast<unsigned char>(c))) return std::nullopt;
                out.push_back(c);
                break;
        }
    }
    typed.flush(out);
    return out;
}

std::optional<std::string> user_port_problem(const MachineOptions& options) {
    if (!options.user_port) return std::nullopt;
    return port_conflict(options);
}

}  // namespace pc
