// String sinks for the pure transformation core: the output file as a string, the console as
// a transcript, and the keyboard as a list of answers.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "transform/detail/pass.h"

namespace transform_testing {

class StringOutput : public transform::OutputSink {
public:
    std::uint16_t write_char(char c) override {
        const std::size_t index = attempts_++;
        if (index >= fail_from && index < fail_to) return 101;
        text.push_back(c);
        return 0;
    }
    std::string text;
    // Writes number fail_from up to, not including, fail_to fail (counted over all attempts).
    std::size_t fail_from = static_cast<std::size_t>(-1);
    std::size_t fail_to = static_cast<std::size_t>(-1);

private:
    std::size_t attempts_ = 0;
};

class ScriptedMessages : public transform::MessageSink {
public:
    void write(std::string_view text) override { transcript += text; }
    void write_line(std::string_view text) override {
        transcript += text;
        transcript += "\r\n";
    }
    void error_beep() override { ++beeps; }
    void write_heading(std::string_view text) override {
        transcript += "\r\n";
        transcript += text;
        transcript += "\r\n\r\n";
    }
    char read_answer_key() override {
        ++questions;
        if (answers.empty()) return ' ';
        const char a = answers.front();
        answers.erase(0, 1);
        return a;
    }
    // Ctrl is seen at the stop check after line number abort_after_line (1 = first line).
    bool abort_requested() override { return ++stop_checks_ == abort_after_line; }
    void clear_abort() override { ++abort_clears; }

    std::string transcript;
    std::string answers;
    int beeps = 0;
    int questions = 0;
    int abort_clears = 0;
    int abort_after_line = 0;

private:
    int stop_checks_ = 0;
};

struct Outcome {
    std::string output;
    std::string console;
    transform::PassResult result;
};

inline Outcome run_pass(std::string_view source, StringOutput out = {},
                        ScriptedMessages messages = {}) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(source.data());
    const transform::PassResult result =
        transform::transform_text(std::span(bytes, source.size()), out, messages);
    return {out.text, messages.transcript, result};
}

inline std::size_t count_of(std::string_view text, std::string_view part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string_view::npos;
         at = text.find(part, at + 1))
        ++n;
    return n;
}

}  // namespace transform_testing
