// Keywords written against names. BASICA reads a run of letters and digits as one word and
// takes it for a keyword only when the whole word is one, so text from tape such as
// IFA=1ORHP>2THEN or for i=0 to 36 step4 loads but stops with "Syntax error" when it runs.
#pragma once

#include <string>
#include <string_view>

namespace transform::detail {

// The output line (without its line end) with a blank put between a keyword and a name or
// number that touches it, wherever BASICA would otherwise read the pair as one name. Text in
// strings and after REM, DATA, DEF and the apostrophe stays as it is, as does every word that
// BASICA already reads as a keyword or that cannot be split into keywords and names of at
// most two characters.
std::string separate_keywords(std::string_view line);

}  // namespace transform::detail
