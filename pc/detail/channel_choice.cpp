#include "pc/detail/channel_choice.h"

#include <algorithm>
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
    sample_frames_ = static_cast<std::size_t>(k_sample_s * rate_hz);
    // The band-pass of constant peak gain (0 dB at the centre), bandwidth in octaves.
    const double w0 = 2.0 * std::numbers::pi * k_band_centre_hz / rate_hz;
    const double alpha =
        std::sin(w0) * std::sinh(std::numbers::ln2 / 2.0 * k_band_octaves * w0 / std::sin(w0));
    const double a0 = 1.0 + alpha;
    band_ = {static_cast<float>(alpha / a0), 0.0f, static_cast<float>(-alpha / a0),
             static_cast<float>(-2.0 * std::cos(w0) / a0), static_cast<float>((1.0 - alpha) / a0)};
    // The high-pass (Butterworth) for the energy of everything but hum and DC.
    const double w1 = 2.0 * std::numbers::pi * k_wide_from_hz / rate_hz;
    const double alpha1 = std::sin(w1) / std::numbers::sqrt2;
    const double c1 = std::cos(w1), a01 = 1.0 + alpha1;
    wide_ = {static_cast<float>((1.0 + c1) / 2.0 / a01), static_cast<float>(-(1.0 + c1) / a01),
             static_cast<float>((1.0 + c1) / 2.0 / a01), static_cast<float>(-2.0 * c1 / a01),
             static_cast<float>((1.0 - alpha1) / a01)};
    restart();
}

void ChannelChoice::restart() {
    for (auto& f : filters_) f = State{};
    stretch_ = Stretch{};
}

// Each stretch is measured over its first frames, which still play as the stretch before,
// and the rest plays as decided then: the same whatever blocks the frames come in.
void ChannelChoice::pick(const float* in, std::size_t stride, std::size_t frames, float* out) {
    if (mode_ != ChannelSelect::automatic) {
        copy(in, stride, frames, out);
        return;
    }
    for (std::size_t done = 0; done < frames;) {
        const bool measuring = stretch_.played < sample_frames_;
        const std::size_t n = std::min(
            frames - done, (measuring ? sample_frames_ : stretch_frames_) - stretch_.played);
        if (measuring) measure(in + done * stride, stride, n);
        copy(in + done * stride, stride, n, out + done);
        done += n;
        stretch_.played += n;
        if (stretch_.played == sample_frames_) decide();
        if (stretch_.played == stretch_frames_) stretch_ = Stretch{};
    }
}

void ChannelChoice::copy(const float* in, std::size_t stride, std::size_t frames,
                         float* out) const {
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

namespace {

// One biquad step, transposed direct form II.
inline float step(const float (&c)[5], float (&z)[2], float x) {
    const float y = c[0] * x + z[0];
    z[0] = c[1] * x - c[3] * y + z[1];
    z[1] = c[2] * x - c[4] * y;
    return y;
}

}  // namespace

// The sums run on from the stretch's, frame by frame, so that they come out the same
// whatever blocks the frames come in.
void ChannelChoice::measure(const float* in, std::size_t stride, std::size_t frames) {
    const Coefficients band = band_, wide = wide_;
    std::array<State, 4> f = filters_;  // band left, band right, wide left, wide right
    double bl = stretch_.left, br = stretch_.right, wl = stretch_.wide_left,
           wr = stretch_.wide_right, x = stretch_.product;
    for (std::size_t i = 0; i < frames; ++i) {
        const float l = in[i * stride], r = in[i * stride + 1];
        const float yl = step(band.c, f[0].z, l), yr = step(band.c, f[1].z, r);
        const float hl = step(wide.c, f[2].z, l), hr = step(wide.c, f[3].z, r);
        bl += yl * yl;
        br += yr * yr;
        wl += hl * hl;
        wr += hr * hr;
        x += yl * yr;
    }
    // A damaged stretch (NaN, Inf) tells nothing and must not stay in the filters.
    double all = bl + br + wl + wr + x;
    for (const State& z : f) all += z.z[0] + z.z[1];
    if (!std::isfinite(all)) {
        for (auto& z : filters_) z = State{};
        return;
    }
    filters_ = f;
    stretch_.left = bl;
    stretch_.right = br;
    stretch_.wide_left = wl;
    stretch_.wide_right = wr;
    stretch_.product = x;
    stretch_.frames += frames;
}

void ChannelChoice::decide() {
    const Stretch& s = stretch_;
    const double strong = std::max(s.left, s.right), weak = std::min(s.left, s.right);
    if (strong < k_floor_rms * k_floor_rms * static_cast<double>(s.frames)) return;
    const double correlation = weak > 0.0 ? s.product / std::sqrt(s.left * s.right) : 0.0;
    const bool in_phase = correlation >= k_in_phase && weak >= k_mix_balance * strong;
    // A track's tones: its energy in the band, weighted by the share of the band in all it
    // carries (tones: nearly all of it; hiss: an eighth).
    auto tones = [](double band, double wide) {
        return band > 0.0 ? band * band / std::max(wide, band) : 0.0;
    };
    const double tones_left = tones(s.left, s.wide_left);
    const double tones_right = tones(s.right, s.wide_right);
    const Track stronger = tones_left >= tones_right ? Track::left : Track::right;
    const double ratio =
        std::max(tones_left, tones_right) / std::max(std::min(tones_left, tones_right), 1e-300);
    if (!decided_) {
        track_ = in_phase ? Track::mix : stronger;
    } else if (track_ == Track::mix) {
        if (correlation < k_out_of_phase || weak < k_unmix_balance * strong) track_ = stronger;
    } else if (in_phase) {
        track_ = Track::mix;
    } else if (stronger != track_ && ratio > k_switch_ratio) {
        track_ = stronger;
    }
    decided_ = true;
}

}  // namespace pc::detail
