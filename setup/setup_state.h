// State of the calibration, adjustment and installation dialogues.
#pragma once

#include <cstdint>

namespace setup {

struct SetupState {
    std::int16_t screen_mode = -1;             // last BIOS video mode read, -1 = not asked
    std::uint16_t calibration_tolerance = 10;  // tolerance of the timer calibration
    std::uint16_t stability_lower = 10;        // stability display, lower side
    std::uint16_t stability_upper = 0;         // stability display, upper side
};

}  // namespace setup
