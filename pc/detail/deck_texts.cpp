/*
 * Turns paths, times, levels and sample counts into short display strings; each function works
 * from its arguments alone and keeps no state between calls.
 */
#include "pc/detail/deck_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "pc/detail/audio_device.h"

namespace pc::detail {

namespace {

constexpr std::size_t k_status_name_chars = 12;

std::string base_name(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string short_name(const std::string& path) {
    // A live path loses its first six characters. If nothing remains, or a file path ends in a
    // slash, the fallback word below is used.
    std::string name = is_live_device(path) ? path.substr(6) : base_name(path);
    if (name.empty()) name = "standaard";
    // A 15-character name keeps 11 and gains the tilde, 12 in all.
    if (name.size() > k_status_name_chars) name = name.substr(0, k_status_name_chars - 1) + "~";
    return name;
}

std::string counter_text(double seconds) {
    // Truncates: 75.48 s gives 754 tenths, shown as 01:15.4. Negative times and NaN count as 0.
    const auto tenths = static_cast<std::uint64_t>(std::max(0.0, seconds) * 10.0);
    char text[32];
    std::snprintf(text, sizeof text, "%02llu:%02llu.%llu",
                  static_cast<unsigned long long>(tenths / 600),
                  static_cast<unsigned long long>(tenths / 10 % 60),
                  static_cast<unsigned long long>(tenths % 10));
    return text;
}

std::string meter_text(float peak, bool clipping) {
    // Written negated so that NaN also stops here, before the logarithm.
    if (!(peak > 0.0f)) return "niveau --";
    const double db = std::max(-99.0, 20.0 * std::log10(static_cast<double>(peak)));
    // Rounds to the nearest step: -20 dB gives 5.5, so 5 bars.
    const int bars = std::clamp(static_cast<int>((db + 40.0) / 4.0 + 0.5), 0, 10);
    char text[48];
    std::snprintf(text, sizeof text, "%3.0f dB %s%s", db,
                  (std::string(static_cast<std::size_t>(bars), '#') +
                   std::string(static_cast<std::size_t>(10 - bars), '.'))
                      .c_str(),
                  clipping ? " OVERSTUURD" : "");
    return text;
}

std::string lost_text(const std::string& what, std::uint64_t frames, const char* doing) {
    // Multiplying before dividing keeps the milliseconds.
    return what + ": about " + std::to_string(frames) + " samples (" +
           std::to_string(frames * 1000 / k_live_rate_hz) + " ms) " + doing +
           " (the program did not keep up with the sound card)";
}

}  // namespace pc::detail
