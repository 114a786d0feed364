// The live devices on the sound server's simple API (PulseAudio, and PipeWire through its
// PulseAudio server). The simple API reports no overruns or underruns, so they are worked
// out from the wall clock and the server's buffer fill: see note_read() and write().
#include <time.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "pc/detail/audio_device.h"
#include "pc/detail/pulse_library.h"

namespace pc::detail {

namespace {

// A stream that failed is closed; the error names the device.
bool close_after_error(const PulseLibrary& pa, pa_simple*& stream, const std::string& label, int err,
                       std::string& error) {
    error = label + " failed: " + pa.strerror(err);
    pa.simple_free(stream);
    stream = nullptr;
    return false;
}

constexpr std::string_view k_prefix = "pulse:";
constexpr const char* k_client_name = "TOONWERK.EXE";
// The input may hold this much when the program does not read for a while (menus); it is
// thrown away when reading starts again.
constexpr std::uint32_t k_in_buffer_ms = 8'000;
constexpr std::uint32_t k_in_fragment_ms = 10;
// Tape audio needs no low latency; a 20 ms buffer has been seen to underrun.
constexpr std::uint32_t k_out_buffer_ms = 100;
// Lateness of a write below this is within the accuracy of the server's timing figures.
constexpr std::uint64_t k_out_slack_ns = 10'000'000;
constexpr int k_in_channels = 2;

std::uint64_t wall_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

std::uint64_t frames_in_ns(std::uint64_t ns) { return ns * k_live_rate_hz / 1'000'000'000ull; }
std::uint64_t frames_in_us(std::uint64_t us) { return us * k_live_rate_hz / 1'000'000ull; }

std::string server_device(const std::string& name) { return name.substr(k_prefix.size()); }

std::string label(const std::string& name, const char* kind) {
    return name.size() == k_prefix.size()
               ? "live " + std::string(kind) + " " + name + " (the default " + kind + ")"
               : "live " + std::string(kind) + " " + name;
}

class PulseIn final : public AudioIn {
public:
    PulseIn(std::shared_ptr<const PulseLibrary> pa, pa_simple* stream, std::string label)
        : pa_(std::move(pa)), stream_(stream), label_(std::move(label)) {}
    ~PulseIn() override {
        if (stream_) pa_->simple_free(stream_);
    }

    int channels() const override { return k_in_channels; }

    bool read(std::span<float> interleaved) override {
        if (!stream_) return false;
        int err = 0;
        if (pa_->simple_read(stream_, interleaved.data(), interleaved.size_bytes(), &err) < 0)
            return fail(err);
        note_read(interleaved.size() / k_in_channels);
        return true;
    }

    // The simple API flushes only playback streams: read the backlog and drop it.
    void discard_backlog() override {
        have_previous_ = false;
        if (!stream_) return;
        std::uint64_t frames = backlog_frames();
        scratch_.resize(std::size_t{4800} * k_in_channels);
        while (frames > 0 && stream_) {
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(frames, 4800));
            int err = 0;
            if (pa_->simple_read(stream_, scratch_.data(), n * k_in_channels * sizeof(float), &err) <
                0) {
                fail(err);
                return;
            }
            frames -= n;
        }
    }

    std::uint64_t take_lost_frames() override { return std::exchange(lost_, 0); }
    const std::string& error() const override { return error_; }

private:
    std::uint64_t backlog_frames() {
        int err = 0;
        const pa_usec_t us = pa_->simple_get_latency(stream_, &err);
        return us == static_cast<pa_usec_t>(-1) ? 0 : frames_in_us(us);
    }

    // The server drops input only when its buffer is full. Then what arrived since the last
    // read (by the wall clock) and what was read or is waiting differ by the frames dropped.
    void note_read(std::uint64_t frames) {
        const std::uint64_t now = wall_ns();
        const std::uint64_t backlog = backlog_frames();
        const std::uint64_t full = frames_in_us(std::uint64_t{k_in_buffer_ms} * 1000) * 9 / 10;
        if (have_previous_ && backlog >= full) {
            const std::uint64_t arrived = frames_in_ns(now - previous_ns_);
            const std::uint64_t kept = frames + backlog;
            if (arrived + previous_backlog_ > kept) lost_ += arrived + previous_backlog_ - kept;
        }
        previous_ns_ = now;
        previous_backlog_ = backlog;
        have_previous_ = true;
    }

    bool fail(int err) { return close_after_error(*pa_, stream_, label_, err, error_); }

    std::shared_ptr<const PulseLibrary> pa_;
    pa_simple* stream_;
    std::string label_;
    std::string error_;
    std::vector<float> scratch_;
    bool have_previous_ = false;
    std::uint64_t previous_ns_ = 0;
    std::uint64_t previous_backlog_ = 0;
    std::uint64_t lost_ = 0;
};

class PulseOut final : public AudioOut {
public:
    PulseOut(std::shared_ptr<const PulseLibrary> pa, pa_simple* stream, std::string label)
        : pa_(std::move(pa)), stream_(stream), label_(std::move(label)) {}
    ~PulseOut() override {
        if (stream_) pa_->simple_free(stream_);
    }

    // The device runs dry when a write comes later than the audio queued before it lasts;
    // it then plays silence for the difference. A writer that keeps up keeps the queue
    // near full (its writes wait for room), so this is watched from the first time the
    // queue was half full after a start or a pause.
    bool write(std::span<const std::int16_t> mono) override {
        if (!stream_) return false;
        const std::uint64_t start = wall_ns();
        if (watching_ && start > runs_dry_ns_ + k_out_slack_ns)
            lost_ += frames_in_ns(start - runs_dry_ns_);
        int err = 0;
        if (pa_->simple_write(stream_, mono.data(), mono.size_bytes(), &err) < 0) return fail(err);
        const pa_usec_t queued = pa_->simple_get_latency(stream_, &err);
        if (queued == static_cast<pa_usec_t>(-1)) return fail(err);
        runs_dry_ns_ = wall_ns() + queued * 1000;
        if (queued >= k_out_buffer_ms * 1000 / 2) watching_ = true;
        return true;
    }

    void pause() override { watching_ = false; }

    bool drain() override {
        if (!stream_) return false;
        int err = 0;
        if (pa_->simple_drain(stream_, &err) < 0) return fail(err);
        watching_ = false;
        return true;
    }

    std::uint64_t take_lost_frames() override { return std::exchange(lost_, 0); }
    const std::string& error() const override { return error_; }

private:
    bool fail(int err) { return close_after_error(*pa_, stream_, label_, err, error_); }

    std::shared_ptr<const PulseLibrary> pa_;
    pa_simple* stream_;
    std::string label_;
    std::string error_;
    bool watching_ = false;
    std::uint64_t runs_dry_ns_ = 0;
    std::uint64_t lost_ = 0;
};

std::uint32_t bytes_for_ms(const PulseLibrary& pa, const pa_sample_spec& spec, std::uint32_t ms) {
    return static_cast<std::uint32_t>(pa.usec_to_bytes(std::uint64_t{ms} * 1000, &spec));
}

}  // namespace

bool is_live_device(std::string_view name) { return name.substr(0, k_prefix.size()) == k_prefix; }

std::unique_ptr<AudioIn> open_audio_in(const std::string& name, std::string& error) {
    std::string why;
    const auto pa = load_pulse_library(why);
    if (!pa) {
        error = label(name, "input") + " cannot be opened: " + why;
        return nullptr;
    }
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, k_live_rate_hz, k_in_channels};
    pa_buffer_attr attr{};
    attr.maxlength = bytes_for_ms(*pa, spec, k_in_buffer_ms);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = bytes_for_ms(*pa, spec, k_in_fragment_ms);
    const std::string device = server_device(name);
    int err = 0;
    pa_simple* s = pa->simple_new(nullptr, k_client_name, PA_STREAM_RECORD,
                                 device.empty() ? nullptr : device.c_str(), "cassette input", &spec,
                                 nullptr, &attr, &err);
    if (!s) {
        error = label(name, "input") + " cannot be opened: " + pa->strerror(err);
        return nullptr;
    }
    return std::make_unique<PulseIn>(pa, s, label(name, "input"));
}

std::unique_ptr<AudioOut> open_audio_out(const std::string& name, std::string& error) {
    std::string why;
    const auto pa = load_pulse_library(why);
    if (!pa) {
        error = label(name, "output") + " cannot be opened: " + why;
        return nullptr;
    }
    const pa_sample_spec spec{PA_SAMPLE_S16LE, k_live_rate_hz, 1};
    pa_buffer_attr attr{};
    attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
    attr.tlength = bytes_for_ms(*pa, spec, k_out_buffer_ms);
    const std::string device = server_device(name);
    int err = 0;
    pa_simple* s = pa->simple_new(nullptr, k_client_name, PA_STREAM_PLAYBACK,
                                 device.empty() ? nullptr : device.c_str(), "cassette output",
                                 &spec, nullptr, &attr, &err);
    if (!s) {
        error = label(name, "output") + " cannot be opened: " + pa->strerror(err);
        return nullptr;
    }
    return std::make_unique<PulseOut>(pa, s, label(name, "output"));
}

}  // namespace pc::detail
