#include "pc/machine.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <utility>

#include "pc/cassette_interface.h"
#include "pc/detail/host_files.h"
#include "pc/host_terminal.h"
#include "pc/keyboard.h"
#include "pc/lpt.h"
#include "pc/pic8259.h"
#include "pc/pit8253.h"
#include "pc/port_bus.h"
#include "pc/system_ports.h"
#include "pc/port_plan.h"
#include "pc/user_port.h"
#include "pc/yes_registers.h"

namespace pc {

namespace {

constexpr std::uint16_t k_entry_segment = 0xf100;  // where program routines get addresses
constexpr std::uint16_t k_bios_segment = 0xf000;
constexpr std::uint8_t k_deck_prefix = 0x14;             // Ctrl-T: a deck command follows
constexpr Ticks k_host_poll_ticks = k_osc_hz / 20;       // 50 ms
constexpr Ticks k_realtime_poll_ticks = k_osc_hz / 100;  // 10 ms

const MachineProfile& profile_or_default(const std::string& name) {
    const MachineProfile* p = find_profile(name);
    return p ? *p : machine_profiles()[0];
}

}  // namespace

Machine::Machine(MachineOptions options)
    : options_(std::move(options)),
      profile_(profile_or_default(options_.profile)),
      memory_(0x100000),
      console_(*this),
      dos_(*this),
      bus_(std::make_unique<PortBus>()),
      keyboard_(std::make_unique<Keyboard>()),
      cassette_ports_(0x10000) {
    if (!find_profile(options_.profile))
        setup_error_ = "unknown machine profile: " + options_.profile;

    // Costs of the platform calls (see machine_profile.cpp).
    MachineProfile costs = profile_;
    if (options_.cpu_khz) costs.cpu_khz = *options_.cpu_khz;
    port_in_ticks_ = cycles_to_ticks(costs, costs.port_in_cycles);
    if (port_in_ticks_) port_in_divider_ = detail::Divider(port_in_ticks_);
    port_out_ticks_ = cycles_to_ticks(costs, costs.port_out_cycles);
    loop_pass_ticks_ = cycles_to_ticks(costs, costs.loop_pass_cycles);
    calibration_step_ticks_ = cycles_to_ticks(costs, costs.calibration_step_cycles);
    tick_loop_step_ticks_ = cycles_to_ticks(costs, costs.tick_loop_step_cycles);
    console_char_ticks_ = cycles_to_ticks(costs, 400);
    file_char_ticks_ = cycles_to_ticks(costs, 60);

    // Memory: interrupt vectors point into the BIOS; the BIOS data area; the model byte.
    for (int n = 0; n < 256; ++n) {
        poke_word(0, static_cast<std::uint16_t>(n * 4), static_cast<std::uint16_t>(0xff53));
        poke_word(0, static_cast<std::uint16_t>(n * 4 + 2), k_bios_segment);
    }
    const auto lpt_bases = options_.lpt_bases.value_or(profile_.lpt_bases);
    const PortPlan ports = port_plan(profile_, options_);
    if (options_.user_port && !profile_.has_universal_user_port)
        setup_error_ = "the virtual PC cannot be built: the " + std::string(profile_.name) +
                       " machine has no user port";
    // A device that cannot be wired makes the machine unusable: the host reports it.
    auto wire = [this](PortRange range, Device& device, std::string name) {
        if (auto err = bus_->map(range, device, std::move(name)))
            if (!setup_error_) setup_error_ = "the virtual PC cannot be built: " + *err;
    };
    for (int i = 0; i < 4; ++i)
        poke_word(k_bios_data_segment, static_cast<std::uint16_t>(k_printer_table_offset + 2 * i),
                  lpt_bases[static_cast<std::size_t>(i)]);
    poke(0xf000, 0xfffe, profile_.model_byte);
    if (profile_.yes_video_word) poke_word(0, 0x0170, profile_.yes_video_word);

    // The recorder.
    deck_.set_speed(options_.tape_speed);
    if (!options_.decode_ahead) deck_.set_decode_ahead(false);
    if (!options_.tape_in.empty())
        if (auto err = deck_.insert(options_.tape_in, options_.channel)) setup_error_ = *err;
    if (!options_.tape_out.empty())
        if (auto err = deck_.set_recording(options_.tape_out)) setup_error_ = *err;
    deck_.set_potentiometer(options_.potentiometer, 0);

    // Devices, in the order of the bus map.
    if (profile_.has_pit) {
        pit_ = std::make_unique<Pit8253>(clock_);
        wire(*ports.pit, *pit_, "8253 timer");
        system_ports_ = std::make_unique<SystemPorts>(clock_, pit_.get(), deck_, profile_);
        wire(*ports.system_ports, *system_ports_, "system ports");
        system_ports_->set_speaker_listener([this] { speaker_beep(); });
        if (profile_.has_builtin_cassette) {
            cassette_ports_[0x62] = 1;
            // The deck runs until the relay is first closed; from then on the relay rules.
            system_ports_->set_motor_listener([this](bool on) {
                pit_->catch_up(clock_.now());
                deck_.set_motor(on, clock_.now());
            });
            // CAS1 output: the timer output, recorded while the motor runs (so the start-up's
            // timer tests and beeps, with the relay open, stay off the tape).
            pit_->set_out2_listener([this](Ticks when, bool level) {
                if (system_ports_->motor_on() && deck_.recording()) deck_.record_level(when, level);
            });
        }
    }
    if (profile_.imr_port) {
        pic_ = std::make_unique<Pic8259>(profile_.imr_port, 0xb8);
        wire(*ports.pic, *pic_, "8259 interrupt controller");
        pic_->set_deliver([this](int line) {
            if (line == 0) {
                raise_interrupt(0x08);
            } else if (line == 1) {
                for (std::uint8_t b : std::exchange(pending_keys_, {})) deliver_key_byte(b);
            }
        });
    }
    const auto variant = options_.interface == InterfaceVariant::alternative
                             ? CassetteInterface::Variant::alternative
                             : CassetteInterface::Variant::standard;
    cassette_interface_ = std::make_unique<CassetteInterface>(deck_, variant);
    for (std::size_t i = 0; i < 4; ++i) {
        if (!lpt_bases[i]) continue;
        auto port = std::make_unique<LptPort>(clock_, lpt_bases[i]);
        if (i == 0) {  // the cassette interface hangs on LPT1
            port->plug(cassette_interface_.get());
            cassette_ports_[static_cast<std::uint16_t>(lpt_bases[i] + 1u)] = 1;
            cassette_status_port_ = static_cast<std::uint16_t>(lpt_bases[i] + 1);
        }
        wire(*ports.lpt[i], *port, "LPT" + std::to_string(i + 1));
        lpts_.push_back(std::move(port));
    }
    if (profile_.has_universal_user_port) {
        const std::uint16_t in = ports.user_port_in->first;
        const std::uint16_t out = ports.user_port_out->first;
        user_port_ = std::make_unique<UserPort>(clock_, in, out, *cassette_interface_);
        wire(*ports.user_port_in, *user_port_, "user port input");
        wire(*ports.user_port_out, *user_port_, "user port output");
        cassette_ports_[in] = 1;
        cassette_status_port_ = in;
    }
    if (profile_.has_yes_registers) {
        yes_ = std::make_unique<YesRegisters>(clock_, deck_, 0x400);
        wire(*ports.yes_registers, *yes_, "YES peripheral registers");
        cassette_ports_[0x410] = 1;
    }

    // The keyboard and the host terminal.
    keyboard_->set_script(options_.key_script);
    keyboard_->set_script_from_stdin(options_.keys_from_stdin);
    keyboard_->set_feed(options_.key_feed);
    if (options_.keys_from_terminal || options_.terminal_view)
        terminal_ =
            std::make_unique<HostTerminal>(options_.keys_from_terminal, options_.terminal_view);

    dos_.set_current_directory(options_.current_directory);
    // A new version of a file that a killed run left half written is of no use to anyone.
    detail::remove_stale_temporaries(options_.current_directory);
    if (!options_.executable_path.empty())
        detail::remove_stale_temporaries(
            std::filesystem::path(options_.executable_path).parent_path().string());
    dos_.set_executable_path(options_.executable_path);
    dos_.set_params(options_.params);
    for (const Fault& f : options_.faults) dos_.add_fault(f);

    // Events: the timer tick, the host poll, keys at chosen times.
    schedule_tick();
    schedule_host_poll();
    for (const TimedKeys& t : options_.timed_keys) {
        ++timed_pending_;
        const std::string keys = t.keys;
        clock_.schedule(t.at, [this, keys] {
            --timed_pending_;
            for (char c : keys) {
                const auto b = static_cast<std::uint8_t>(c);
                if (deck_command_pending_) {
                    deck_command_pending_ = false;
                    handle_deck_command(b);
                } else if (b == k_deck_prefix) {
                    deck_command_pending_ = true;
                } else {
                    press_key(b);
                }
            }
        });
    }
    repeat_.cost = port_in_ticks_;
    repeat_.now = clock_.now_location();
    plain_memory_ = memory_.data();
    wall_start_ns_ = wall_ns();
}

Machine::~Machine() = default;

std::uint64_t Machine::wall_ns() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'000ull +
           static_cast<std::uint64_t>(ts.tv_nsec);
}

// --- time -------------------------------------------------------------------------------

void Machine::advance(Ticks delta) { clock_.advance(delta); }

// A real read of the cassette status port: the deck's input until its next change or the next
// due event.
inline std::uint8_t Machine::read_cassette_status() {
    clock_.advance(port_in_ticks_);
    const Ticks now = clock_.now();
    cassette_read_ = true;
    const std::uint8_t v = cassette_interface_->status_at(now);
    set_repeat(cassette_status_port_, v, std::min(deck_.stable_until(now), clock_.next_due()));
    return v;
}

std::uint8_t Machine::port_in_slow(std::uint16_t port) {
    if (port == cassette_status_port_) return read_cassette_status();
    clock_.advance(port_in_ticks_);
    const Ticks now = clock_.now();
    const bool cassette = cassette_ports_[port] != 0;
    if (cassette) cassette_read_ = true;
    const std::uint8_t v = bus_->read(port);
    last_read_port_ = port;
    last_read_value_ = v;
    ++reads_since_poll_;
    if (system_ports_ && (port == 0x61 || port == 0x62)) {
        Ticks until = std::min(pit_->out2_stable_until(), clock_.next_due());
        if (cassette) until = std::min(until, deck_.stable_until(now));
        set_repeat(port, v, until);
    } else {
        repeat_.until = 0;
    }
    return v;
}

// The reads that port_in would answer from the repeated read cannot see a change while its
// value shows the level: the clock moves over them at once, as those reads would move it (no
// event is due before the read that ends them). Every other read is a real one.
std::uint32_t Machine::poll_until_change(std::uint16_t port, std::uint8_t mask,
                                         std::uint8_t level_bits, std::uint32_t max_reads) {
    if (port != cassette_status_port_) return poll_reads<false>(port, mask, level_bits, max_reads);
    // The half-wave measurement on the printer port's interface, the common case, gets a
    // loop of its own in which each read is port_in's for that port. Its usual course comes
    // first, in one step: the reads up to the input's next change are skipped as the loop
    // skips them, and the read after them, with no event due before it, is the one that
    // meets the change.
    const Ticks now = clock_.now();
    if (port == repeat_.port && (repeat_.value & mask) == level_bits && repeat_.until > now &&
        port_in_ticks_ && repeat_.until - now - 1 < detail::Divider::k_small_limit) {
        const Ticks skipped = port_in_divider_.quotient_small(repeat_.until - now - 1);
        const Ticks at = now + (skipped + 1) * port_in_ticks_;
        if (skipped < max_reads && at < clock_.next_due() && deck_.passes_one_edge(at)) {
            clock_.set_quiet(at);
            cassette_read_ = true;
            const std::uint8_t v = cassette_interface_->status_of(deck_.pass_edge(at));
            set_repeat(port, v, std::min(deck_.stable_until_known(), clock_.next_due()));
            const auto reads = static_cast<std::uint32_t>(skipped + 1);
            if ((v & mask) != level_bits) return reads;
            return poll_reads<true>(port, mask, level_bits, max_reads, reads);
        }
    }
    return poll_reads<true>(port, mask, level_bits, max_reads);
}

template <bool k_cassette_status>
std::uint32_t Machine::poll_reads(std::uint16_t port, std::uint8_t mask, std::uint8_t level_bits,
                                  std::uint32_t max_reads, std::uint32_t reads) {
    while (reads < max_reads) {
        const Ticks now = clock_.now();
        if (port == repeat_.port && (repeat_.value & mask) == level_bits && repeat_.until > now) {
            // Read j (from 1) is answered inline while now + j * cost < until.
            const Ticks gap = repeat_.until - now - 1;
            const Ticks answered = !port_in_ticks_ ? max_reads
                                   : gap < detail::Divider::k_small_limit
                                       ? port_in_divider_.quotient_small(gap)
                                       : port_in_divider_.quotient(gap);
            const auto skipped =
                static_cast<std::uint32_t>(std::min<Ticks>(answered, max_reads - reads));
            clock_.set_quiet(now + skipped * port_in_ticks_);
            reads += skipped;
            if (reads == max_reads) break;
        }
        ++reads;
        std::uint8_t v;
        if constexpr (k_cassette_status) {
            const Ticks at = clock_.now() + port_in_ticks_;
            if (port == repeat_.port && at < repeat_.until) {
                clock_.set_quiet(at);
                v = repeat_.value;
            } else {
                v = read_cassette_status();
            }
        } else {
            v = port_in(port);
        }
        if ((v & mask) != level_bits) return reads;
    }
    return 0;
}

void Machine::port_out(std::uint16_t port, std::uint8_t value) {
    clock_.advance(port_out_ticks_);
    // The timer and port 61h decide what 61h and 62h read; a port's own write may change it.
    if (port == repeat_.port || (port >= 0x40 && port <= 0x43) || port == 0x61) repeat_.until = 0;
    bus_->write(port, value);
}

void Machine::loop_pass() { clock_.advance(loop_pass_ticks_); }

void Machine::loop_passes(std::uint32_t count) {
    // In steps, so that due events run at their moment.
    Ticks remaining = loop_pass_ticks_ * count;
    while (remaining) {
        const Ticks until = clock_.next_due() > clock_.now() ? clock_.next_due() - clock_.now() : 0;
        const Ticks step = std::max<Ticks>(1, std::min(remaining, until));
        clock_.advance(step);
        remaining -= step;
    }
}

void Machine::spend(Work work) {
    switch (work) {
        case Work::calibration_step: clock_.advance(calibration_step_ticks_); break;
        case Work::tick_loop_step: clock_.advance(tick_loop_step_ticks_); break;
    }
}

void Machine::schedule_tick() {
    const Ticks period = k_osc_hz * 100 / profile_.tick_hz_x100;
    clock_.schedule(clock_.now() + period, [this] {
        tick_interrupt();
        schedule_tick();
    });
}

void Machine::tick_interrupt() {
    if (pic_) {
        pic_->request(0);
    } else if (yes_ && yes_->interrupt_enabled(0)) {
        raise_interrupt(0x08);
    }
}

void Machine::schedule_host_poll() {
    const Ticks period = options_.realtime ? k_realtime_poll_ticks : k_host_poll_ticks;
    clock_.schedule(clock_.now() + period, [this] {
        host_poll();
        schedule_host_poll();
    });
}

void Machine::host_poll() {
    // End of tape: a read that would wait for ever ends as if Ctrl had been pressed. A read
    // is a second of polling the cassette input past the end of the tape with no tone on
    // the timer (the writers and the timer calibration poll port 62h too, and the tick
    // measurement reads the input port for its timing only, for well under a second).
    const Ticks now_ticks = clock_.now();
    const bool reading_past_end =
        cassette_read_ && !(pit_ && pit_->gate2()) && deck_.at_end(now_ticks);
    if (!reading_past_end) {
        end_read_since_.reset();
    } else if (!end_read_since_) {
        end_read_since_ = now_ticks;
    } else if (now_ticks - *end_read_since_ >= k_osc_hz) {
        poke(k_bios_data_segment, k_shift_flags_offset,
             static_cast<std::uint8_t>(peek(k_bios_data_segment, k_shift_flags_offset) |
                                       k_shift_ctrl));
    }
    cassette_read_ = false;
    // A loop that polls a port no tape signal reaches (a switch that does not fit the
    // hardware) would wait for ever: after five seconds of one unchanging value it ends as if
    // Ctrl had been pressed.
    const bool same = reads_since_poll_ > 0 && last_read_port_ == watched_port_ &&
                      last_read_value_ == watched_value_ && !cassette_ports_[last_read_port_];
    if (!same) {
        watched_port_ = last_read_port_;
        watched_value_ = last_read_value_;
        watched_since_ = now_ticks;
    } else if (now_ticks - watched_since_ >= 5 * k_osc_hz) {
        poke(k_bios_data_segment, k_shift_flags_offset,
             static_cast<std::uint8_t>(peek(k_bios_data_segment, k_shift_flags_offset) |
                                       k_shift_ctrl));
    }
    reads_since_poll_ = 0;
    const std::uint64_t wall = wall_ns();
    if (terminal_ && wall - last_input_poll_ns_ >= 5'000'000) {
        last_input_poll_ns_ = wall;
        take_terminal_input(terminal_->read_available());
    }
    if (options_.realtime) {
        const std::uint64_t virtual_ns =
            static_cast<std::uint64_t>(seconds_from_ticks(clock_.now() - virtual_start_) * 1e9);
        const std::uint64_t elapsed = wall - wall_start_ns_;
        if (virtual_ns > elapsed) ::usleep(static_cast<useconds_t>((virtual_ns - elapsed) / 1000));
    }
    refresh_view();
}

// --- memory and vectors -----------------------------------------------------------------

std::uint8_t Machine::peek_slow(std::uint16_t segment, std::uint16_t offset) {
    return memory_[((static_cast<std::uint32_t>(segment) << 4) + offset) & 0xfffff];
}

void Machine::poke(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
    memory_[((static_cast<std::uint32_t>(segment) << 4) + offset) & 0xfffff] = value;
}

FarPtr Machine::get_vector(std::uint8_t number) {
    return {peek_word(0, static_cast<std::uint16_t>(number * 4)),
            peek_word(0, static_cast<std::uint16_t>(number * 4 + 2))};
}

void Machine::set_vector(std::uint8_t number, FarPtr entry) {
    poke_word(0, static_cast<std::uint16_t>(number * 4), entry.offset);
    poke_word(0, static_cast<std::uint16_t>(number * 4 + 2), entry.segment);
}

FarPtr Machine::register_entry(std::function<void()> routine) {
    entries_.push_back(std::move(routine));
    return {static_cast<std::uint16_t>(entries_.size() - 1), k_entry_segment};
}

void Machine::call_entry(FarPtr entry) {
    if (entry.segment == k_entry_segment && entry.offset < entries_.size())
        entries_[entry.offset]();
}

void Machine::raise_interrupt(std::uint8_t number) {
    const FarPtr v = get_vector(number);
    if (v.segment == k_entry_segment) {
        call_entry(v);
        return;
    }
    if (number == 0x08) {  // BIOS timer tick: time of day, then the user hook 1Ch
        const std::uint32_t ticks =
            (static_cast<std::uint32_t>(peek_word(k_bios_data_segment, k_tick_count_offset + 2))
             << 16) |
            peek_word(k_bios_data_segment, k_tick_count_offset);
        poke_word(k_bios_data_segment, k_tick_count_offset, static_cast<std::uint16_t>(ticks + 1));
        poke_word(k_bios_data_segment, k_tick_count_offset + 2,
                  static_cast<std::uint16_t>((ticks + 1) >> 16));
        raise_interrupt(0x1c);
    }
    // Other BIOS defaults (1Bh, 1Ch) return at once.
}

// --- BIOS -------------------------------------------------------------------------------

std::uint8_t Machine::bios_video_mode() {
    return options_.video_mode.value_or(profile_.default_video_mode);
}

// --- host side --------------------------------------------------------------------------

void Machine::console_output(std::string_view text) {
    clock_.advance(console_char_ticks_ * text.size());
    if (!options_.transcript || transcript_failed_) return;
    std::ostream& out = *options_.transcript;
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    } else {  // the PC's characters beyond ASCII as the host's UTF-8
        const std::string shown = cp437_to_utf8(text);
        out.write(shown.data(), static_cast<std::streamsize>(shown.size()));
    }
    if (text.find('\n') != std::string_view::npos) out.flush();
    if (!out) {  // the console output failed: a fatal run-time error
        transcript_failed_ = true;
        throw FatalError{101, {0x0001, 0x0001}};
    }
}

void Machine::ring_bell() {
    ++bell_count_;
    if (terminal_ && terminal_->view()) terminal_->bell();
}

void Machine::speaker_beep() {
    console_output("\a");
    ring_bell();
}

std::string Machine::screen_text() const {
    const std::uint32_t base =
        (options_.video_mode.value_or(profile_.default_video_mode) == 7) ? 0xb0000 : 0xb8000;
    std::string out;
    for (int r = 0; r < k_screen_rows; ++r) {
        std::string line;
        for (int c = 0; c < k_screen_columns; ++c) {
            const std::uint8_t ch = memory_[base + (r * k_screen_columns + c) * 2];
            line.push_back(ch >= 0x20 && ch < 0x7f ? static_cast<char>(ch) : ' ');
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
    }
    return out;
}

std::uint64_t Machine::unmapped_reads() const { return bus_->unmapped_reads(); }

void Machine::refresh_view(bool force) {
    if (!terminal_ || !terminal_->view()) return;
    const std::uint64_t now = wall_ns();
    if (!force && now - last_refresh_ns_ < 40'000'000) return;
    last_refresh_ns_ = now;
    const std::uint32_t base = bios_video_mode() == 7 ? 0xb0000 : 0xb8000;
    std::string status = deck_.status_text(clock_.now());
    if (deck_.potentiometer() != 0.0) {  // the interface's knob, when turned (Ctrl-T + / -)
        char pot[24];
        std::snprintf(pot, sizeof pot, " | pot %+.2f", deck_.potentiometer());
        status += pot;
    }
    terminal_->draw(memory_.data() + base, console_.cursor_column(), console_.cursor_row(),
                    status);
}

void Machine::finish() {
    if (pit_) pit_->catch_up(clock_.now());
    deck_.finish(clock_.now());
    refresh_view(true);
    if (terminal_) terminal_->restore();
}

}  // namespace pc
