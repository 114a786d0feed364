/*
 * Runs both tape readers on each chosen rung with each ladder program and times them. The result
 * vector is laid out in full before the threads start; workers then draw indexes from one atomic
 * counter and write only to their own slot, so results need no lock and keep table order.
 */
#include "tools/ladder/measure.h"

#include <sndfile.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

namespace ladder {

namespace {

double seconds_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void measure_one(Shelf& shelf, Outcome& o) {
    try {
        const std::string tape = shelf.tape(*o.rung, o.program);
        SF_INFO info{};
        // If the tape cannot be opened, frames and tape_s stay 0 and the readers still run.
        if (SNDFILE* f = sf_open(tape.c_str(), SFM_READ, &info)) {
            sf_close(f);
            o.frames = static_cast<double>(info.frames);
            o.tape_s = o.frames / info.samplerate;
        }
        const std::string text = shelf.program_text(o.program);
        auto t = std::chrono::steady_clock::now();
        o.ours = ours_reads(tape, text, o.rung->deck_speed);
        o.ours_s = seconds_since(t);
        t = std::chrono::steady_clock::now();
        o.modem = minimodem_reads(tape, program_frame(text));
        o.modem_s = seconds_since(t);
    } catch (const std::exception& e) {
        // An exception leaving a thread would end the whole process, so it becomes the detail of
        // both readings.
        o.ours.detail = o.modem.detail = e.what();
    }
}

}  // namespace

std::vector<Outcome> measure(Shelf& shelf, const std::vector<const Rung*>& chosen,
                             unsigned threads) {
    std::vector<Outcome> out;
    for (const auto* r : chosen)
        for (const auto& p : ladder_programs()) out.push_back({r, p});
    // The clean tapes first, so that no two threads make the same one.
    for (const auto& p : ladder_programs()) shelf.clean_tape(p);
    // hardware_concurrency may return 0, hence the floor of one thread.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i)
        pool.emplace_back([&] {
            for (std::size_t k; (k = next++) < out.size();) measure_one(shelf, out[k]);
        });
    for (auto& t : pool) t.join();
    return out;
}

}  // namespace ladder
