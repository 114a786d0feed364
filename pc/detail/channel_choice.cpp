#include "pc/detail/channel_choice.h"

#include <cmath>
#include <numbers>

namespace pc::detail {

void ChannelChoice::reset(std::uint32_t rate_hz, ChannelSelect mode) {
    mode_ = mode;
    track_ = mode == ChannelSelect::right ? Track::right
             : mode == ChannelSelect::mix ? Track::mix
                                          : Track::left;
    decided_ = false;
    stretch_frames_ = static_cast<std::size_t>(k_stretch_s * rate_hz);
    // The band-pass of constant peak gain (0 dB at the centre), bandwidth in octaves.
    const double w0 = 2.0 * std::numbers::pi * k_band_centre_hz / rate_hz;
    const double alpha =
        std::sin(w0) * std::sinh(std::numbers::ln2 / 2.0 * k_band_octaves * w0 / std::sin(w0));
    const double a0 = 1.0 + alpha;
    b0_ = static_cast<float>(alpha / a0);
    a1_ = static_cast<float>(-2.0 * std::cos(w0) / a0);
    a2_ = static_cast<float>((1.0 - alpha) / a0);
    restart();
}

void ChannelChoice::restart() {
    left_ = right_ = Band{};
    stretch_ = Stretch{};
}

void ChannelChoice::pick(const float* in, std::size_t stride, std::size_t frames, float* out) {
    if (mode_ == ChannelSelect::automatic) {
        measure(in, stride, frames);
        // Until a stretch with signal has been seen, every block chooses for itself.
        if (!decided_ || stretch_.frames >= stretch_frames_) decide();
    }
    switch (track_) {
        case Track::left:
            for (std::size_t i = 0; i < frames; ++i) out[i] = in[i * stride];
            break;
        case Track::right:
            for (std::size_t i = 0; i < frames; ++i) out[i] = in[i * stride + 1];
            break;
        case Track::mix:
            for (std::size_t i = 0; i < frames; ++i)
                out[i] = 0.5f * (in[i * stride] + in[i * stride + 1]);
            break;
    }
}

void ChannelChoice::measure(const float* in, std::size_t stride, std::size_t frames) {
    const float b0 = b0_, a1 = a1_, a2 = a2_;
    Band l = left_, r = right_;
    float el = 0.0f, er = 0.0f, x = 0.0f;
    for (std::size_t i = 0; i < frames; ++i) {
        const float xl = in[i * stride], xr = in[i * stride + 1];
        const float yl = b0 * xl + l.z1;
        l.z1 = -a1 * yl + l.z2;
        l.z2 = -b0 * xl - a2 * yl;
        const float yr = b0 * xr + r.z1;
        r.z1 = -a1 * yr + r.z2;
        r.z2 = -b0 * xr - a2 * yr;
        el += yl * yl;
        er += yr * yr;
        x += yl * yr;
    }
    // A damaged stretch (NaN, Inf) tells nothing and must not stay in the filters.
    if (!std::isfinite(el + er + x + l.z1 + l.z2 + r.z1 + r.z2)) {
        left_ = right_ = Band{};
        return;
    }
    left_ = l;
    right_ = r;
    stretch_.left += el;
    stretch_.right += er;
    stretch_.product += x;
    stretch_.frames += frames;
}

void ChannelChoice::decide() {
    const Stretch s = stretch_;
    const bool whole = s.frames >= stretch_frames_;
    if (whole) stretch_ = Stretch{};
    const double strong = std::max(s.left, s.right), weak = std::min(s.left, s.right);
    if (strong < k_floor_rms * k_floor_rms * static_cast<double>(s.frames)) return;
    const double correlation = weak > 0.0 ? s.product / std::sqrt(s.left * s.right) : 0.0;
    const Track stronger = s.left >= s.right ? Track::left : Track::right;
    const bool in_phase = correlation >= k_in_phase && weak >= k_mix_balance * strong;
    if (!decided_) {
        track_ = in_phase ? Track::mix : stronger;
    } else if (track_ == Track::mix) {
        if (correlation < k_out_of_phase || weak < k_unmix_balance * strong) track_ = stronger;
    } else if (in_phase) {
        track_ = Track::mix;
    } else if (stronger != track_ && strong > k_switch_ratio * weak) {
        track_ = stronger;
    }
    if (whole) decided_ = true;
}

}  // namespace pc::detail
