// The cassette interface on a printer port: the tape signal's comparator drives one status
// input, and the data lines D0 to D3 drive the recorder's input.
//
// Status register (base + 1) as the interface leaves it. Unused inputs float high, which the
// port shows as 1, except BUSY, which the port inverts:
//
//   bit   line        pin  standard            alternative
//   7     BUSY        11   0 (idle)            comparator
//   6     ACK         10   1                   1
//   5     PAPER END   12   1                   1
//   4     SELECT      13   comparator          1 (idle)
//   3     ERROR       15   1                   1
//   2-0   (unused)     -   1                   1
//
//   standard:    6Fh, 7Fh while the comparator is high
//   alternative: 7Fh, FFh while the comparator is high
#pragma once

#include <cstdint>

#include "pc/lpt.h"
#include "pc/tape_deck.h"

namespace pc {

class CassetteInterface final : public LptPeripheral {
public:
    enum class Variant : std::uint8_t { standard, alternative };

    static constexpr std::uint8_t k_standard_idle = 0x6f;
    static constexpr std::uint8_t k_standard_input = 0x10;  // SELECT
    static constexpr std::uint8_t k_alternative_idle = 0x7f;
    static constexpr std::uint8_t k_alternative_input = 0x80;  // BUSY

    CassetteInterface(TapeDeck& deck, Variant variant);

    std::uint8_t status_lines(Ticks now) override { return status_at(now); }
    // The same, for a machine that reads the interface in a polling loop of its own.
    [[gnu::always_inline]] std::uint8_t status_at(Ticks now) {
        return status_of(deck_.input_bit(now));
    }
    // The status lines with the comparator at `input`.
    std::uint8_t status_of(bool input) const {
        return input ? static_cast<std::uint8_t>(idle_ | input_) : idle_;
    }
    // The output level is high while any of D0..D3 is set.
    void data_out(std::uint8_t value, Ticks now) override;

    bool output_high() const { return output_high_; }

private:
    TapeDeck& deck_;
    std::uint8_t idle_;
    std::uint8_t input_;
    bool output_high_ = false;
};

}  // namespace pc
