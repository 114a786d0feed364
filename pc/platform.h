// The narrow interface through which the program reaches the (virtual) PC.
//
// Program code (frame/, tape/, disk/, transform/, setup/) takes a pc::Platform& and never
// includes a device header. Time advances only through the calls that say so below.
#pragma once

#include <cstdint>
#include <functional>

#include "pc/types.h"

namespace pc {

class Console;
class Dos;

// Named pieces of the program's own work whose running time matters inside a timing loop.
// On a real machine the arithmetic between two port reads takes time, and the program's
// calibration methods were tuned for it; the program declares that work explicitly here so
// that the machine charges it (the cost of each is set and justified in machine_profile.cpp).
enum class Work : std::uint8_t {
    calibration_step,  // between two half-wave measurements of the timer calibration
    tick_loop_step,    // one pass of the tick-counting loop, beyond its port read
};

class Platform {
public:
    virtual ~Platform() = default;

    // I/O ports. Each access costs the profile's port time and may deliver due interrupts.
    // A polling loop reads one port over and over: while nothing behind that port can change
    // and no event is due, the machine lets the read be answered right here (one compare,
    // no call); every other read goes to port_in_slow.
    std::uint8_t port_in(std::uint16_t port) {
        const Ticks at = *repeat_.now + repeat_.cost;
        if (port == repeat_.port && at < repeat_.until) {
            *repeat_.now = at;
            return repeat_.value;
        }
        return port_in_slow(port);
    }
    virtual std::uint8_t port_in_slow(std::uint16_t port) = 0;
    // A polling loop in one call: reads `port` until the bits under `mask` differ from
    // `level_bits`, at most `max_reads` times. Returns the number of reads made, the one that
    // saw the change included, or 0 when every one of the `max_reads` reads showed
    // `level_bits`. Time and interrupts are exactly those of the same reads made one by one
    // with port_in (which is what this default does); a platform may answer it faster.
    virtual std::uint32_t poll_until_change(std::uint16_t port, std::uint8_t mask,
                                            std::uint8_t level_bits, std::uint32_t max_reads) {
        for (std::uint32_t reads = 1; reads <= max_reads; ++reads)
            if ((port_in(port) & mask) != level_bits) return reads;
        return 0;
    }
    virtual void port_out(std::uint16_t port, std::uint8_t value) = 0;

    // Timing loops: one pass of an empty count-down loop, or `count` of them at once.
    virtual void loop_pass() = 0;
    virtual void loop_passes(std::uint32_t count) = 0;
    // Charges one piece of the program's own work (see Work).
    virtual void spend(Work work) = 0;

    // The first megabyte of memory, addressed by segment and offset. A machine whose memory
    // is plain bytes lets peek read them right here (the program tests the BIOS's Ctrl flag
    // between any two half-wave measurements); other reads go to peek_slow.
    std::uint8_t peek(std::uint16_t segment, std::uint16_t offset) {
        if (plain_memory_)
            return plain_memory_[((static_cast<std::uint32_t>(segment) << 4) + offset) & 0xfffff];
        return peek_slow(segment, offset);
    }
    virtual std::uint8_t peek_slow(std::uint16_t segment, std::uint16_t offset) = 0;
    virtual void poke(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) = 0;
    std::uint16_t peek_word(std::uint16_t segment, std::uint16_t offset) {
        return static_cast<std::uint16_t>(
            peek(segment, offset) | peek(segment, static_cast<std::uint16_t>(offset + 1)) << 8);
    }
    void poke_word(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
        poke(segment, offset, static_cast<std::uint8_t>(value & 0xff));
        poke(segment, static_cast<std::uint16_t>(offset + 1),
             static_cast<std::uint8_t>(value >> 8));
    }

    // Interrupt vectors (DOS functions 35h/25h). A program routine gets an address of its
    // own from register_entry(); when the machine raises an interrupt whose vector holds
    // such an address, it runs the routine, synchronously, inside the call that moved the
    // clock past the interrupt's due time.
    virtual FarPtr get_vector(std::uint8_t number) = 0;
    virtual void set_vector(std::uint8_t number, FarPtr entry) = 0;
    virtual FarPtr register_entry(std::function<void()> routine) = 0;

    // BIOS services.
    virtual std::uint8_t bios_video_mode() = 0;  // INT 10h function 0Fh: current video mode
    virtual bool bios_key_waiting() = 0;         // INT 16h function 01h
    virtual std::uint8_t bios_read_key() = 0;    // INT 16h function 00h; an extended key is
                                                 // delivered as 00h followed by its scan code

    virtual Console& console() = 0;  // the screen driver of the console layer
    virtual Dos& dos() = 0;          // files, standard handles, parameters, exit chain

protected:
    // The read that port_in answers without a call; the machine fills it in.
    struct RepeatedRead {
        std::uint16_t port = 0;
        std::uint8_t value = 0;
        Ticks until = 0;       // the value stands while the time after the read is before this
        Ticks cost = 0;        // the time a port read takes
        Ticks* now = nullptr;  // the machine's clock
    };
    RepeatedRead repeat_{0, 0, 0, 0, &idle_now_};
    // The first megabyte as plain bytes, when the machine keeps it so (peek reads it).
    const std::uint8_t* plain_memory_ = nullptr;

private:
    Ticks idle_now_ = 0;
};

// BIOS data area addresses the program uses.
inline constexpr std::uint16_t k_bios_data_segment = 0x0040;
inline constexpr std::uint16_t k_shift_flags_offset = 0x0017;  // bit 2 (04h) = Ctrl
inline constexpr std::uint8_t k_shift_ctrl = 0x04;
inline constexpr std::uint16_t k_printer_table_offset = 0x0008;  // LPT1..LPT4 base words
inline constexpr std::uint16_t k_tick_count_offset = 0x006c;

}  // namespace pc
