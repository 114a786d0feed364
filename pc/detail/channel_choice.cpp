#include "pc/detail/channel_choice.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pc::detail {

void ChannelChoice::reset(std::uint32_t rate_hz, ChannelSelect mode) {
    mode_ = mode;
    track_ = mode == ChannelSelect::right ? Track{1, -1}
             : mode == ChannelSelect::mix ? Track{0, 1}
                                          : Track{0, -1};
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
        if (stretch_.played == sample_frames_) decide(stride);
        if (stretch_.played == stretch_frames_) stretch_ = Stretch{};
    }
}

void ChannelChoice::copy(const float* in, std::size_t stride, std::size_t frames,
                         float* out) const {
    const auto a = static_cast<std::size_t>(track_.first);
    if (!track_.mixed()) {
        for (std::size_t i = 0; i < frames; ++i) out[i] = in[i * stride + a];
        return;
    }
    const auto b = static_cast<std::size_t>(track_.second);
    for (std::size_t i = 0; i < frames; ++i)
        out[i] = 0.5f * (in[i * stride + a] + in[i * stride + b]);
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
    constexpr std::size_t k_max = k_max_tracks;
    const std::size_t n = std::min(stride, k_max);
    const Coefficients band = band_, wide = wide_;
    std::array<State, 2 * k_max> f = filters_;  // band, wide per track
    Stretch s = stretch_;
    for (std::size_t i = 0; i < frames; ++i) {
        const float* frame = in + i * stride;
        float y[k_max];
        for (std::size_t c = 0; c < n; ++c) {
            y[c] = step(band.c, f[2 * c].z, frame[c]);
            const float h = step(wide.c, f[2 * c + 1].z, frame[c]);
            s.band[c] += y[c] * y[c];
            s.wide[c] += h * h;
        }
        for (std::size_t a = 0; a < n; ++a)
            for (std::size_t b = a + 1; b < n; ++b) s.product[a * k_max + b] += y[a] * y[b];
    }
    // A damaged stretch (NaN, Inf) tells nothing and must not stay in the filters.
    double all = 0.0;
    for (std::size_t c = 0; c < n; ++c) all += s.band[c] + s.wide[c];
    for (double p : s.product) all += p;
    for (const State& z : f) all += z.z[0] + z.z[1];
    if (!std::isfinite(all)) {
        for (auto& z : filters_) z = State{};
        return;
    }
    filters_ = f;
    s.frames += frames;
    stretch_ = s;
}

double ChannelChoice::correlation(int a, int b) const {
    const Stretch& s = stretch_;
    if (a > b) std::swap(a, b);
    const auto ia = static_cast<std::size_t>(a), ib = static_cast<std::size_t>(b);
    const double weak = std::min(s.band[ia], s.band[ib]);
    return weak > 0.0 ? s.product[ia * k_max_tracks + ib] / std::sqrt(s.band[ia] * s.band[ib])
                      : 0.0;
}

bool ChannelChoice::in_phase(int a, int b) const {
    const double ea = stretch_.band[static_cast<std::size_t>(a)];
    const double eb = stretch_.band[static_cast<std::size_t>(b)];
    return correlation(a, b) >= k_in_phase && std::min(ea, eb) >= k_mix_balance * std::max(ea, eb);
}

void ChannelChoice::decide(std::size_t stride) {
    const Stretch& s = stretch_;
    const int n = static_cast<int>(std::min<std::size_t>(stride, k_max_tracks));
    double strong = 0.0;
    for (int c = 0; c < n; ++c) strong = std::max(strong, s.band[static_cast<std::size_t>(c)]);
    if (strong < k_floor_rms * k_floor_rms * static_cast<double>(s.frames)) return;
    // A track's tones: its energy in the band, weighted by the share of the band in all it
    // carries (tones: nearly all of it; hiss: an eighth).
    std::array<double, k_max_tracks> tones{};
    for (int c = 0; c < n; ++c) {
        const auto i = static_cast<std::size_t>(c);
        tones[i] = s.band[i] > 0.0 ? s.band[i] * s.band[i] / std::max(s.wide[i], s.band[i]) : 0.0;
    }
    // The two tracks with the strongest tones (the first of equals first).
    int best = 0, next = 1;
    if (tones[1] > tones[0]) std::swap(best, next);
    for (int c = 2; c < n; ++c) {
        const double t = tones[static_cast<std::size_t>(c)];
        if (t > tones[static_cast<std::size_t>(best)]) {
            next = best;
            best = c;
        } else if (t > tones[static_cast<std::size_t>(next)]) {
            next = c;
        }
    }
    const bool pair_in_phase = in_phase(best, next);
    const Track pair{std::min(best, next), std::max(best, next)}, single{best, -1};
    auto tones_of = [&](int c) { return tones[static_cast<std::size_t>(c)]; };
    auto outgrown = [&](double held) {
        return tones_of(best) > k_switch_ratio * std::max(held, 1e-300);
    };
    if (!decided_) {
        track_ = pair_in_phase ? pair : single;
    } else if (track_.mixed()) {
        const int a = track_.first, b = track_.second;
        const double ea = s.band[static_cast<std::size_t>(a)];
        const double eb = s.band[static_cast<std::size_t>(b)];
        const bool held = best == a || best == b;
        if (correlation(a, b) < k_out_of_phase || std::min(ea, eb) < k_unmix_balance * std::max(ea, eb))
            track_ = pair_in_phase ? pair : single;
        else if (!held && outgrown(std::max(tones_of(a), tones_of(b))))
            track_ = pair_in_phase ? pair : single;
    } else if (pair_in_phase && (track_.first == best || track_.first == next)) {
        track_ = pair;
    } else if (best != track_.first && outgrown(tones_of(track_.first))) {
        track_ = pair_in_phase ? pair : single;
    }
    decided_ = true;
}

}  // namespace pc::detail
