// The output line of the transformation and its way to the output file.
#include "transform/detail/pass.h"

namespace transform::detail {

void Pass::put_line_char(char c) {
    if (line_length_ >= k_line_buffer_size) {
        flush_line();
        line_overflowed_ = true;
    }
    line_buffer_[line_length_++] = c;
}

void Pass::flush_line() {
    for (std::size_t i = 0; i < line_length_ && status_ == 0; ++i) {
        if (out_.write_char(line_buffer_[i]) != 0) report_write_error();
    }
    line_length_ = 0;
}

void Pass::end_line() {
    put_line_char('\r');
    put_line_char('\n');
    flush_line();
    line_overflowed_ = false;
}

void Pass::write_out_char(char c) {
    if (out_.write_char(c) != 0) report_write_error();
}

// The status is tested before every character, not once per text, so that a failing write
// shows its message once and the rest of the line is suppressed.
void Pass::write_out_text(std::string_view text) {
    for (char c : text) {
        if (status_ != 0) return;
        write_out_char(c);
    }
}

void Pass::report_write_error() {
    msg_.write_line("Er zijn schrijfproblemen. Het schrijven wordt voortijdig beeindigd!");
    msg_.error_beep();
    status_ = k_status_write_failed;
}

}  // namespace transform::detail
