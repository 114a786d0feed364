// The Ctrl-Break hook (interrupt 1Bh) and the timer-tick hook (interrupt 1Ch).
#include "frame/program.h"
#include "tape/detail/ports.h"
#include "tape/signal.h"

namespace tape {

namespace {

constexpr std::uint16_t k_tick_pass_limit = 10000;

std::uint8_t shift_flags(Program& p) {
    return p.pc.peek(p.record.kbd_flags_seg, p.record.kbd_flags_off);
}

void set_shift_flags(Program& p, std::uint8_t value) {
    p.pc.poke(p.record.kbd_flags_seg, p.record.kbd_flags_off, value);
}

// Both handlers only set flags; they never chain to the previous handler.
void register_entries(Program& p) {
    auto& h = p.tape.hooks;
    if (h.entries_registered) return;
    // Either the Ctrl bit or break_seen is enough for abort_requested, and both are set here. The
    // handlers capture p by reference, so p must outlive the registered entries.
    h.break_entry = p.pc.register_entry([&p] {
        p.tape.hooks.break_seen = true;
        set_shift_flags(p, static_cast<std::uint8_t>(shift_flags(p) | pc::k_shift_ctrl));
    });
    h.tick_entry = p.pc.register_entry([&p] {
        auto& hooks = p.tape.hooks;
        // The first tick starts the interval and zeroes the count; the second ends it, so the
        // count covers the passes between two ticks.
        if (hooks.tick_started) {
            hooks.tick_ended = true;
        } else {
            hooks.tick_started = true;
            hooks.tick_count = 0;
        }
    });
    h.entries_registered = true;
}

}  // namespace

// Pairs with remove_break_hook and must not be nested: a second call would save this hook's own
// entry as the vector to restore. The abort state is cleared even when the vector is left alone,
// so an old Ctrl press does not end the next operation.
void install_break_hook(Program& p) {
    if (p.flags.may_use_bios) {
        register_entries(p);
        p.record.saved_break_vector = p.pc.get_vector(detail::k_break_vector);
        p.pc.set_vector(detail::k_break_vector, p.tape.hooks.break_entry);
    }
    clear_abort(p);
}

void remove_break_hook(Program& p) {
    if (p.flags.may_use_bios) p.pc.set_vector(detail::k_break_vector, p.record.saved_break_vector);
    if (abort_requested(p)) clear_abort(p);
}

void clear_abort(Program& p) {
    set_shift_flags(p, static_cast<std::uint8_t>(shift_flags(p) & ~pc::k_shift_ctrl));
    p.tape.hooks.break_seen = false;
}

bool abort_requested(Program& p) {
    return (shift_flags(p) & pc::k_shift_ctrl) != 0 || p.tape.hooks.break_seen;
}

std::int16_t measure_ticks(Program& p) {
    auto& h = p.tape.hooks;
    h.tick_started = false;
    h.tick_ended = false;
    h.tick_overflow = false;
    h.tick_count = 0;
    install_break_hook(p);
    // install_break_hook registers the entries only when may_use_bios is set, while the tick entry
    // is needed either way; a repeated call returns at once.
    register_entries(p);
    const pc::FarPtr saved_tick_vector = p.pc.get_vector(detail::k_tick_vector);
    p.pc.set_vector(detail::k_tick_vector, h.tick_entry);

    // The tick handler runs inside the platform calls below; the increment happens before
    // them, so the handler's reset of the count is never lost.
    while (!h.tick_ended && !abort_requested(p) && !h.tick_overflow) {
        ++h.tick_count;
        p.pc.port_in(p.record.cassette_in_port);
        p.pc.spend(pc::Work::tick_loop_step);
        if (h.tick_count > k_tick_pass_limit) h.tick_overflow = true;
    }

    p.pc.set_vector(detail::k_tick_vector, saved_tick_vector);
    remove_break_hook(p);

    if (h.tick_overflow) return -1;
    // Passes are scaled by 18, and quotients from 2 to 29 drop by one: 100 passes give 5 and then
    // 4, while 540 give 30 and stay 30.
    std::int16_t result = static_cast<std::int16_t>(h.tick_count / 18);
    if (result >= 2 && result <= 29) --result;
    return result;
}

}  // namespace tape
