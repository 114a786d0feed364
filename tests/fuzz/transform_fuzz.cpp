// Fuzz target: any bytes as a BASICODE program text for the transformation into BASICA.
// The first byte picks the answers to the pass's questions and a write failure; the rest is
// the text. Nothing may crash, hang or break a sanitizer check. (Output lines longer than
// BASICA takes are no fault here: statements that run past the line buffer are written whole.)
#include <cstdint>
#include <string>

#include "transform/detail/pass.h"
#include "transform/pass_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t knobs = data[0];
    transform_testing::StringOutput out;
    if (knobs & 0x80) {
        out.fail_from = static_cast<std::size_t>(knobs & 0x3f) * 37;
        out.fail_to = out.fail_from + 3;
    }
    transform_testing::ScriptedMessages messages;
    messages.answers = std::string(32, knobs & 1 ? 'j' : 'n');
    messages.abort_after_line = knobs & 0x40 ? (knobs & 0x0f) + 1 : 0;
    transform::transform_text({data + 1, size - 1}, out, messages);
    return 0;
}
