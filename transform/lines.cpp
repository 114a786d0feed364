// Line processing: leading blanks and the line number, REM lines for lines without a usable
// number, the end of a line with its length limit, and the stop question between lines.
//
// Length limit: BASICA loads lines of at most 255 characters. finish_line therefore splits a
// line once the output line (the REM prefix of an unnumbered line included) holds 255
// characters, and the rest of the source line is taken as the next line. A numbered line
// whose statements alone have run past the 256-character line buffer (so that part of it is
// written already) is written whole, and its rest is limited to the line buffer as before.
// An unnumbered line is copied as it stands in the source (no blanks are inserted before its
// first letter), so it is bounded to the limit at every step and never reaches the file
// before its prefix.
#include <algorithm>
#include <cstdio>
#include <string>

#include "transform/detail/keyword_separation.h"
#include "transform/detail/pass.h"

namespace transform::detail {
namespace {

bool is_line_end(char c) { return c == '\r' || c == '\n'; }

std::size_t decimal_digits(std::uint16_t n) {
    std::size_t digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// Length of "number REM (previous) ".
std::size_t rem_prefix_length(std::uint16_t number, std::uint16_t previous) {
    return decimal_digits(number) + 6 + decimal_digits(previous) + 2;
}

}  // namespace

PassResult Pass::run() {
    while (!at_end() && keep_going_) {
        process_line();
        stop_check();
    }
    return {status_, messages_shown_, rem_lines_added_};
}

void Pass::process_line() {
    statement_count_ = 0;
    end_of_line_ = false;
    after_then_ = false;
    const std::size_t line_start = pos_;
    copy_leading_blanks();
    n_ = parse_line_number();
    if (n_ == 0) {
        process_rem_line(line_start);
        return;
    }
    statement_start();
    process_numbered_line();
}

void Pass::process_rem_line(std::size_t line_start) {
    const std::size_t limit =
        k_basica_line_max - rem_prefix_length(next_rem_number_, previous_line_number_);
    // The line so far holds the source's blanks and digits as they stand.
    if (line_length_ > limit) {
        pos_ = line_start + limit;
        line_length_ = limit;
        end_of_line_ = false;
    }
    copy_cap_ = limit;
    statement_start();
    copy_cap_ = k_no_cap;
    finish_line(limit);
    if (line_length_ == 0) return;  // an empty line is dropped

    msg_.write_line("Regel met foutief regelnummer, creeer REM regel " +
                    std::to_string(next_rem_number_));
    write_rem_prefix(next_rem_number_, previous_line_number_);
    if (next_rem_number_ < k_last_rem_number) next_rem_number_ += k_rem_number_step;
    ++rem_lines_added_;
    end_line();
    messages_shown_ = true;
}

void Pass::process_numbered_line() {
    previous_line_number_ = n_;
    if (n_ >= k_first_program_line && n_ <= k_last_program_line) {
        char progress[16];
        std::snprintf(progress, sizeof progress, "Regel:%6u\r", static_cast<unsigned>(n_));
        msg_.write(progress);
    } else {
        msg_.write_line("Foutief regelnummer: " + std::to_string(n_));
        messages_shown_ = true;
    }
    while (!end_of_line_ && !at_end()) process_statement();
    split_full_line();
    finish_line(line_overflowed_ ? k_line_buffer_size : k_basica_line_max);
    if (statement_count_ == 0) {
        report_forbidden("lege");
        msg_.write_line("De regel wordt voorzien van een : symbool.");
        put_line_char(':');
    }
    separate_line_keywords();
    end_line();
}

// Blanks between keywords and the names they touch, where the line stays within what BASICA
// loads; a line written in part already is left as it is.
void Pass::separate_line_keywords() {
    if (line_overflowed_) return;
    const std::string separated = separate_keywords({line_buffer_, line_length_});
    if (separated.size() > k_basica_line_max) return;
    std::copy(separated.begin(), separated.end(), line_buffer_);
    line_length_ = separated.size();
}

// The statements of a line can fill the line buffer to exactly 256 characters, none of them
// written yet. An inserted blank in the last place goes (the line then fits); a source
// character there is left for the next line when the rest of the line follows (after DATA,
// REM, DEF or an apostrophe), so that finish_line splits one character earlier.
void Pass::split_full_line() {
    if (line_overflowed_ || line_length_ <= k_basica_line_max) return;
    const bool from_source = line_buffer_[line_length_ - 1] == static_cast<char>(src_[pos_ - 1]);
    if (from_source) {
        if (at_end() || is_line_end(peek())) return;  // statements alone: the line stays whole
        --pos_;
    }
    line_length_ = k_basica_line_max;
}

// Blanks and digits stop at a full line buffer, so that nothing of a line is written
// before it is known whether it needs a REM prefix.
void Pass::copy_leading_blanks() {
    while (!at_end() && line_length_ < k_line_buffer_size) {
        const char c = peek();
        if (is_line_end(c)) {
            end_of_line_ = true;
            return;
        }
        if (c != ' ' && c != '\t') return;
        put_line_char(c);
        ++pos_;
    }
}

std::uint16_t Pass::parse_line_number() {
    std::uint16_t n = 0;
    while (!at_end() && line_length_ < k_line_buffer_size && peek() >= '0' && peek() <= '9') {
        n = static_cast<std::uint16_t>(n * 10 + (peek() - '0'));
        put_line_char(peek());
        ++pos_;
    }
    return n;
}

// Copies the rest of the source line while the output line is shorter than limit. A line
// end met at the limit still completes the line; only text beyond it makes the line too long.
void Pass::finish_line(std::size_t limit) {
    while (!at_end()) {
        const char c = peek();
        if (is_line_end(c)) {
            while (!at_end() && is_line_end(peek())) ++pos_;
            return;
        }
        if (line_length_ >= limit) break;
        put_line_char(c);
        ++pos_;
    }
    if (!at_end()) msg_.write_line("Programma regel " + std::to_string(n_) + " is te lang.");
}

void Pass::write_rem_prefix(std::uint16_t number, std::uint16_t previous) {
    write_out_text(std::to_string(number));
    write_out_text(" REM (");
    write_out_text(std::to_string(previous));
    write_out_text(") ");
}

void Pass::stop_check() {
    if (!msg_.abort_requested() && status_ == 0) return;
    msg_.clear_abort();
    msg_.write_line({});
    msg_.error_beep();
    if (status_ != 0) {
        msg_.write_line("Bestand kan niet worden weggeschreven naar de schijf.");
        msg_.write("Wilt u de BASICODE-3 transformatie beeindigen? Type j/N: ");
    } else {
        msg_.write("Wilt u de BASICODE-3 transformatie echt beeindigen? Type j/N: ");
    }
    const char answer = msg_.read_answer_key();
    if (answer == 'J' || answer == 'Y') {
        keep_going_ = false;
        msg_.error_beep();
        msg_.write_heading("De BASICODE-3 transformatie wordt voortijdig beeindigd...");
    } else {
        status_ = 0;
    }
}

}  // namespace transform::detail

namespace transform {

PassResult transform_text(std::span<const std::uint8_t> source, OutputSink& out,
                          MessageSink& messages) {
    return detail::Pass(source, out, messages).run();
}

}  // namespace transform
