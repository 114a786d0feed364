// State of the BASICODE to BASICA transformation.
#pragma once

#include <cstdint>
#include <string>

namespace transform {

struct TransformState {
    std::string output_name;  // kept between calls
    std::uint16_t transform_status = 0;
};

}  // namespace transform
