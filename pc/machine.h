// The virtual PC: owns the clock, the devices, memory, keyboard, screen and DOS, wires them
// from one profile, and implements the Platform the program sees.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pc/clock.h"
#include "pc/code_page.h"
#include "pc/console.h"
#include "pc/detail/divider.h"
#include "pc/detail/zeroed_array.h"
#include "pc/dos.h"
#include "pc/machine_profile.h"
#include "pc/platform.h"
#include "pc/tape_deck.h"

namespace pc {

enum class InterfaceVariant : std::uint8_t { standard, alternative };

// A key (or a deck command) that a script presses at a chosen moment of virtual time.
struct TimedKeys {
    Ticks at = 0;
    std::string keys;
};

struct MachineOptions {
    std::string profile = "xt";
    std::optional<std::uint32_t> cpu_khz;    // overrides the profile's CPU clock
    std::optional<std::uint8_t> video_mode;  // overrides the profile's video mode
    std::optional<std::array<std::uint16_t, 4>> lpt_bases;
    InterfaceVariant interface = InterfaceVariant::standard;
    // The user port of the universal MS-DOS machine: input and output address.
    std::optional<std::pair<std::uint16_t, std::uint16_t>> user_port;
    double potentiometer = 0.0;

    std::string tape_in;   // tape image to play ("" = empty deck)
    std::string tape_out;  // recording ("" = none)
    ChannelSelect channel = ChannelSelect::automatic;
    // The deck's speed: a deviation in percent (0 = as recorded), or none for automatic
    // (the deck follows the tape's own speed).
    std::optional<double> tape_speed;
    // Decoding a tape image ahead on worker threads where a second core is free (the same
    // edges sooner); false: on demand, on the machine's own thread.
    bool decode_ahead = true;

    // Keys handed over one at a time when the program waits for a key.
    std::string key_script;
    bool keys_from_stdin = false;     // read the script from standard input (not a terminal)
    bool keys_from_terminal = false;  // raw-mode terminal keyboard
    std::vector<TimedKeys> timed_keys;
    // Asked for the next keys whenever the script is used up (a host that answers the
    // program's questions as they come); "" = no more keys.
    std::function<std::string()> key_feed;

    bool realtime = false;               // pace virtual time to the wall clock
    bool terminal_view = false;          // full-screen view on the host terminal
    std::ostream* transcript = nullptr;  // plain-text transcript of console output

    std::string current_directory = ".";
    std::string executable_path;      // the program's own executable
    std::vector<std::string> params;  // the program's command-line parameters
    std::vector<Fault> faults;
};

class Lpt;
class Pit8253;
class Pic8259;
class SystemPorts;
class Keyboard;
class PortBus;
class Speaker;
class HostTerminal;
class YesRegisters;
class UserPort;
class LptPort;
class LptPeripheral;
class CassetteInterface;

class Machine final : public Platform {
public:
    explicit Machine(MachineOptions options);
    ~Machine() override;
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // An error text when the machine could not be built (for instance an unreadable tape
    // image); the host reports it and stops.
    const std::optional<std::string>& setup_error() const { return setup_error_; }

    // Platform
    std::uint8_t port_in_slow(std::uint16_t port) override;
    std::uint32_t poll_until_change(std::uint16_t port, std::uint8_t mask, std::uint8_t level_bits,
                                    std::uint32_t max_reads) override;
    void port_out(std::uint16_t port, std::uint8_t value) override;
    void loop_pass() override;
    void loop_passes(std::uint32_t count) override;
    void spend(Work work) override;
    std::uint8_t peek_slow(std::uint16_t segment, std::uint16_t offset) override;
    void poke(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) override;
    FarPtr get_vector(std::uint8_t number) override;
    void set_vector(std::uint8_t number, FarPtr entry) override;
    FarPtr register_entry(std::function<void()> routine) override;
    std::uint8_t bios_video_mode() override;
    bool bios_key_waiting() override;
    std::uint8_t bios_read_key() override;
    Console& console() override { return console_; }
    Dos& dos() override { return dos_; }

    // Host side.
    const MachineProfile& profile() const { return profile_; }
    VirtualClock& clock() { return clock_; }
    Ticks now() const { return clock_.now(); }
    TapeDeck& deck() { return deck_; }
    std::uint8_t* memory() { return memory_.data(); }
    std::string screen_text() const;  // the 25 rows of the text screen, each ending in \n
    int bell_count() const { return bell_count_; }
    std::uint64_t unmapped_reads() const;
    // Console output that reaches the transcript (and the terminal view).
    void console_output(std::string_view text);
    void ring_bell();
    // Calls an interrupt: a program routine when the vector holds one, else the BIOS default.
    void raise_interrupt(std::uint8_t number);
    // Runs the program routine at a registered entry address (no-op for any other address).
    void call_entry(FarPtr entry);
    // A beep of the speaker reaches the host as a bell.
    void speaker_beep();
    // Presents the screen on the host terminal (when the terminal view is on).
    void refresh_view(bool force = false);
    // Delivers a key into the BIOS keyboard buffer (through IRQ 1 when unmasked).
    void press_key(std::uint8_t ascii, std::uint8_t scan = 0);
    void finish();  // end of run: recording closed, terminal restored
    // Time spent by console output and file transfers (see machine_profile.cpp).
    void charge_console_char() { clock_.advance(console_char_ticks_); }
    void charge_file_chars(std::size_t count) { clock_.advance(file_char_ticks_ * count); }
    void charge_disk_transfer() { clock_.advance(k_osc_hz / 500); }

private:
    void tick_interrupt();
    void schedule_tick();
    void host_poll();
    void schedule_host_poll();
    bool handle_deck_command(std::uint8_t c);
    bool keyboard_irq_enabled() const;
    void deliver_key_byte(std::uint8_t b);
    void take_terminal_input(const std::vector<std::uint8_t>& bytes);
    void feed_host_keys();
    std::optional<std::uint8_t> next_script_key();
    std::uint8_t read_cassette_status();
    template <bool k_cassette_status>
    [[gnu::noinline]] std::uint32_t poll_reads(std::uint16_t port, std::uint8_t mask,
                                               std::uint8_t level_bits, std::uint32_t max_reads,
                                               std::uint32_t reads = 0);
    void advance(Ticks delta);
    static std::uint64_t wall_ns();  // the host's monotonic clock (pacing, view refresh)
    // The repeated read is bounded by the next event, so a polling loop passes through
    // port_in_slow at every host poll: that is where cassette reads are noted.
    void set_repeat(std::uint16_t port, std::uint8_t value, Ticks until) {
        repeat_.port = port;
        repeat_.value = value;
        repeat_.until = until;
    }

    MachineOptions options_;
    const MachineProfile& profile_;
    std::optional<std::string> setup_error_;
    VirtualClock clock_;
    detail::ZeroedArray<std::uint8_t> memory_;  // the first megabyte
    Console console_;
    Dos dos_;
    TapeDeck deck_;
    std::unique_ptr<PortBus> bus_;
    std::unique_ptr<Pit8253> pit_;
    std::unique_ptr<Pic8259> pic_;
    std::unique_ptr<SystemPorts> system_ports_;
    std::vector<std::unique_ptr<LptPort>> lpts_;
    std::unique_ptr<CassetteInterface> cassette_interface_;
    std::unique_ptr<YesRegisters> yes_;
    std::unique_ptr<UserPort> user_port_;
    std::unique_ptr<Keyboard> keyboard_;
    std::unique_ptr<HostTerminal> terminal_;
    std::vector<std::function<void()>> entries_;
    Ticks port_in_ticks_ = 0;
    detail::Divider port_in_divider_;  // reads that fit before a time, once per polling loop
    Ticks port_out_ticks_ = 0;
    Ticks loop_pass_ticks_ = 0;
    Ticks calibration_step_ticks_ = 0;
    Ticks tick_loop_step_ticks_ = 0;
    Ticks console_char_ticks_ = 0;
    Ticks file_char_ticks_ = 0;
    int bell_count_ = 0;
    bool deck_command_pending_ = false;
    bool waiting_for_key_ = false;  // inside bios_read_key
    bool recording_error_told_ = false;
    // The port a polling loop reads, watched for a loop that can never see a change.
    std::uint16_t last_read_port_ = 0;
    std::uint8_t last_read_value_ = 0;
    std::uint32_t reads_since_poll_ = 0;
    std::uint16_t watched_port_ = 0;
    std::uint8_t watched_value_ = 0;
    Ticks watched_since_ = 0;
    bool transcript_failed_ = false;
    bool cassette_read_ = false;  // a cassette input was read since the last host poll
    std::optional<Ticks> key_poll_since_;
    std::optional<Ticks> end_read_since_;
    Ticks last_key_poll_ = 0;
    std::uint32_t key_polls_ = 0;
    std::optional<std::uint8_t> pending_scan_;
    std::vector<std::uint8_t> pending_keys_;  // arrived while the keyboard interrupt was masked
    Utf8Decoder terminal_text_;               // the host terminal's UTF-8 as the PC's characters
    std::deque<std::uint8_t> host_keys_;      // typed on the terminal, not yet in the key buffer
    std::size_t timed_pending_ = 0;
    std::uint64_t wall_start_ns_ = 0;
    Ticks virtual_start_ = 0;
    std::uint64_t last_refresh_ns_ = 0;
    std::uint64_t last_input_poll_ns_ = 0;
    // Ports that read a cassette input.
    detail::ZeroedArray<std::uint8_t> cassette_ports_;
    std::uint16_t cassette_status_port_ = 0;  // 0 = none (port 0 is never polled)
    friend class Console;
    friend class Dos;
};

}  // namespace pc
