/*
 * Passes data line writes to the deck as level changes; the variant fixes the status masks at
 * construction.
 */
#include "pc/cassette_interface.h"

namespace pc {

CassetteInterface::CassetteInterface(TapeDeck& deck, Variant variant)
    : deck_(deck),
      idle_(variant == Variant::standard ? k_standard_idle : k_alternative_idle),
      input_(variant == Variant::standard ? k_standard_input : k_alternative_input) {}

void CassetteInterface::data_out(std::uint8_t value, Ticks now) {
    const bool high = (value & 0x0f) != 0;
    // Going from 01h to 0Fh is no edge.
    if (high == output_high_) return;
    output_high_ = high;
    deck_.record_level(now, high);
}

}  // namespace pc
