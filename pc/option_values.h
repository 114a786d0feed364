// The values of the virtual PC's settings as a host writes them (command-line options):
// strict numbers, key texts with C escapes, and the check that a machine's port addresses
// fit together. Every parser takes the whole text or nothing: no blanks around it, no sign
// where none is meant, no hexadecimal floats, no trailing characters.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pc/machine.h"

namespace pc {

// An unsigned number in `base` (10 or 16, without a 0x prefix) within [low, high].
std::optional<unsigned long long> parse_unsigned_value(std::string_view text, int base,
                                                       unsigned long long low,
                                                       unsigned long long high);

// A decimal number (an optional minus sign, digits, a fraction, an exponent) within
// [low, high]: what parse_unsigned_value takes in base 10, and fractions and negatives.
std::optional<double> parse_real_value(std::string_view text, double low, double high);

// Key text with the escapes \r, \n, \t, \xHH (two hexadecimal digits) and a backslash before
// any other character that is not a letter or digit (\\ for a backslash); none when an
// escape is bad (\xZZ, \x4, \q, a lone backslash at the end). Text beyond ASCII, in UTF-8,
// becomes the PC's characters (é is 82h); an escape gives its byte as it is.
std::optional<std::string> unescape_keys(std::string_view text);

// The user port's addresses with the rest of the machine: nothing when they fit, otherwise
// the reason (a machine without a user port, a port another device already claims).
std::optional<std::string> user_port_problem(const MachineOptions& options);

}  // namespace pc
