// The pure core of the transformation: one pass over a BASICODE text, writing BASICA lines
// to an output sink and its messages and questions to a message sink. transform_lines binds
// the sinks to the output file and the console; tests bind them to strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace transform {

// The output file, one character per write; returns the I/O result (0 = ok).
class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual std::uint16_t write_char(char c) = 0;
};

// The console and keyboard as the pass sees them.
class MessageSink {
public:
    virtual ~MessageSink() = default;
    virtual void write(std::string_view text) = 0;
    virtual void write_line(std::string_view text) = 0;  // text, then a line end
    virtual void error_beep() = 0;
    virtual void write_heading(std::string_view text) = 0;
    virtual char read_answer_key() = 0;
    virtual bool abort_requested() = 0;
    virtual void clear_abort() = 0;
};

struct PassResult {
    std::uint16_t transform_status = 0;
    bool messages_shown = false;
    std::uint16_t rem_lines_added = 0;
};

inline constexpr std::uint16_t k_status_write_failed = 128;

// Transforms source (the program text up to the pass's end index) line by line.
PassResult transform_text(std::span<const std::uint8_t> source, OutputSink& out,
                          MessageSink& messages);

namespace detail {

inline constexpr std::size_t k_line_buffer_size = 256;
// BASICA refuses to load a line longer than this ("Line buffer overflow").
inline constexpr std::size_t k_basica_line_max = 255;
inline constexpr std::size_t k_lookahead_max = 255;
inline constexpr std::uint16_t k_first_rem_number = 40000;
inline constexpr std::uint16_t k_last_rem_number = 62000;
inline constexpr std::uint16_t k_rem_number_step = 10;
inline constexpr std::uint16_t k_first_program_line = 1000;
inline constexpr std::uint16_t k_last_program_line = 32767;
inline constexpr std::size_t k_no_cap = static_cast<std::size_t>(-1);

// The line state and the pass state of one transformation pass. The member functions are
// spread over output_line.cpp, statements.cpp and lines.cpp.
class Pass {
public:
    Pass(std::span<const std::uint8_t> source, OutputSink& out, MessageSink& messages)
        : src_(source), out_(out), msg_(messages) {}

    PassResult run();

private:
    // Output line.
    void put_line_char(char c);
    void flush_line();
    void end_line();
    void write_out_char(char c);
    void write_out_text(std::string_view text);
    void report_write_error();

    // Statement rules.
    void statement_start();
    void process_statement();
    void dispatch_keyword();
    bool match_keyword(std::string_view rest);
    bool copy_through_word(std::string_view word);
    void apply_blank_rule();
    std::string_view peek_line_rest() const;
    void copy_statement_rest();
    void report_forbidden(std::string_view what);

    // Line processing.
    void process_line();
    void process_rem_line(std::size_t line_start);
    void process_numbered_line();
    void copy_leading_blanks();
    std::uint16_t parse_line_number();
    void split_full_line();
    void separate_line_keywords();
    void finish_line(std::size_t limit);
    void write_rem_prefix(std::uint16_t number, std::uint16_t previous);
    void stop_check();

    bool at_end() const { return pos_ >= src_.size(); }
    char peek() const { return static_cast<char>(src_[pos_]); }
    bool at_cap() const { return line_length_ >= copy_cap_; }

    std::span<const std::uint8_t> src_;
    OutputSink& out_;
    MessageSink& msg_;

    std::size_t pos_ = 0;  // read_pos, as an offset from the first index of the buffer
    char line_buffer_[k_line_buffer_size] = {};
    std::size_t line_length_ = 0;
    bool line_overflowed_ = false;     // put_line_char has written part of the line already
    std::size_t copy_cap_ = k_no_cap;  // bound on what a REM line copies (see lines.cpp)
    std::uint16_t statement_count_ = 0;
    std::uint16_t n_ = 0;
    bool messages_shown_ = false;
    std::uint16_t status_ = 0;
    bool end_of_line_ = false;
    bool after_then_ = false;
    bool in_string_ = false;

    std::uint16_t next_rem_number_ = k_first_rem_number;
    std::uint16_t rem_lines_added_ = 0;
    std::uint16_t previous_line_number_ = 0;
    bool keep_going_ = true;
};

}  // namespace detail
}  // namespace transform
