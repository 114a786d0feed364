// Lists the sound server's sources and sinks through its asynchronous API (the simple API
// cannot), with a time limit on every wait so that a hung server never hangs the listing.
#include <time.h>

#include <string>
#include <vector>

#include "pc/detail/audio_device.h"
#include "pc/detail/pulse_library.h"

namespace pc::detail {

namespace {

// Applies to each wait by itself: connecting and the three queries may take up to five seconds
// each.
constexpr std::uint64_t k_wait_limit_ns = 5'000'000'000ull;

std::uint64_t wall_ns() {
    // The monotonic clock keeps a change of the system time from stretching or cutting short a
    // wait.
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

struct Device {
    std::string name;
    std::string description;
};

// Filled by the callbacks below, which get its address as their data pointer, so it must live
// while the queries run.
struct Listing {
    std::vector<Device> sources;
    std::vector<Device> sinks;
    std::string default_source;
    std::string default_sink;
};

// The main loop and the connection, freed on every path.
class Connection {
public:
    explicit Connection(const PulseLibrary& pa)
        : pa_(pa),
          loop_(pa.mainloop_new()),
          context_(pa.context_new(pa.mainloop_get_api(loop_), "TOONWERK.EXE")) {}
    // The context goes before the loop, because it works through the loop's API.
    ~Connection() {
        pa_.context_disconnect(context_);
        pa_.context_unref(context_);
        pa_.mainloop_free(loop_);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    pa_context* context() { return context_; }

    // Runs the loop until `done` says so; false when the time limit passes first.
    template <typename Done>
    bool run_until(Done done) {
        const std::uint64_t limit = wall_ns() + k_wait_limit_ns;
        while (!done()) {
            if (wall_ns() > limit) return false;
            // Each poll waits at most 100,000 microseconds, so the time limit is checked about ten
            // times a second even when the server is silent.
            if (pa_.mainloop_prepare(loop_, 100'000) < 0 || pa_.mainloop_poll(loop_) < 0 ||
                pa_.mainloop_dispatch(loop_) < 0)
                return false;
        }
        return true;
    }

    // Takes over the caller's reference to the operation and releases it after a time-out too. A
    // null operation, from a request that could not be made, counts as failed.
    bool wait(pa_operation* op) {
        if (!op) return false;
        const bool ok =
            run_until([&] { return pa_.operation_get_state(op) != PA_OPERATION_RUNNING; });
        pa_.operation_unref(op);
        return ok;
    }

private:
    const PulseLibrary& pa_;
    // Must be declared before context_: members are initialised in this order, and the context is
    // made from the loop's API.
    pa_mainloop* loop_;
    pa_context* context_;
};

void add_source(pa_context*, const pa_source_info* info, int eol, void* data) {
    // The library calls this once for each source and once more with eol set, when there is no
    // device to add.
    if (eol || !info) return;
    // The strings in info are valid only during the callback, so they are copied.
    static_cast<Listing*>(data)->sources.push_back(
        {info->name, info->description ? info->description : ""});
}

void add_sink(pa_context*, const pa_sink_info* info, int eol, void* data) {
    if (eol || !info) return;
    static_cast<Listing*>(data)->sinks.push_back(
        {info->name, info->description ? info->description : ""});
}

void take_defaults(pa_context*, const pa_server_info* info, void* data) {
    if (!info) return;
    auto& l = *static_cast<Listing*>(data);
    // The server may have no default, and the name then stays empty, which print() shows as
    // "none".
    if (info->default_source_name) l.default_source = info->default_source_name;
    if (info->default_sink_name) l.default_sink = info->default_sink_name;
}

void print(std::string& out, const std::vector<Device>& devices, const std::string& default_name) {
    auto line = [&out](std::string name, const std::string& text) {
        name = "  " + name;
        // Pads the name to a column 34 wide: "  pulse:" has 8 characters and gets 26 spaces. A
        // name that fills the column still gets one space before its text.
        name += name.size() < 34 ? std::string(34 - name.size(), ' ') : std::string(" ");
        out += name + text + "\n";
    };
    line("pulse:", "the default (now " + (default_name.empty() ? "none" : default_name) + ")");
    for (const Device& d : devices) line("pulse:" + d.name, d.description);
}

}  // namespace

// Returns nothing on success and an error text otherwise; `listing` is changed only after all the
// queries have ended.
std::optional<std::string> list_audio_devices(std::string& listing) {
    std::string why;
    const auto library = load_pulse_library(why);
    if (!library) return "sound server: " + why;
    const PulseLibrary& pa = *library;
    Connection c(pa);
    // This only starts the connection; whether it succeeds shows in the context's state, which the
    // loop below watches.
    if (pa.context_connect(c.context(), nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0)
        return std::string("sound server: ") + pa.strerror(pa.context_errno(c.context()));
    bool ready = false;
    const bool settled = c.run_until([&] {
        const pa_context_state_t s = pa.context_get_state(c.context());
        ready = s == PA_CONTEXT_READY;
        // Stops on a failed or closed connection as well, so that a refusal is reported at once
        // instead of after the time limit. `ready` then tells the two endings apart.
        return ready || !PA_CONTEXT_IS_GOOD(s);
    });
    if (!settled) return std::string("sound server: no answer");
    if (!ready) return std::string("sound server: ") + pa.strerror(pa.context_errno(c.context()));
    Listing l;
    // The queries run one after another, and the first that fails keeps the later ones from being
    // sent.
    if (!c.wait(pa.context_get_server_info(c.context(), take_defaults, &l)) ||
        !c.wait(pa.context_get_source_info_list(c.context(), add_source, &l)) ||
        !c.wait(pa.context_get_sink_info_list(c.context(), add_sink, &l)))
        return std::string("sound server: the device lists did not arrive");
    listing = "Live inputs (--tape-in), sources of the sound server:\n";
    print(listing, l.sources, l.default_source);
    listing += "Live outputs (--tape-out), sinks of the sound server:\n";
    print(listing, l.sinks, l.default_sink);
    return std::nullopt;
}

}  // namespace pc::detail
