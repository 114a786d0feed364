// What the program says to the extraction's session: its console output as it comes, the
// questions it ends with and the faults it reports for a read.
#pragma once

#include <streambuf>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

// Console output of the program, kept until the session looks at it.
class Tap final : public std::streambuf {
public:
    std::string take() { return std::exchange(pending_, {}); }
    std::string take_log() { return std::exchange(log_, {}); }

protected:
    int_type overflow(int_type c) override {
        if (c != traits_type::eof()) {
            pending_.push_back(static_cast<char>(c));
            log_.push_back(static_cast<char>(c));
        }
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<std::size_t>(n));
        log_.append(s, static_cast<std::size_t>(n));
        return n;
    }

private:
    std::string pending_;
    std::string log_;
};

// Whether the output ends with the question (trailing blanks aside).
bool ends_with_prompt(const std::string& out, std::string_view prompt);
bool has(const std::string& out, std::string_view text);

// Adds a fault once.
void add_fault(std::vector<std::string>& faults, const std::string& fault);
// The faults that the program reports after reading a program.
void program_faults(const std::string& out, std::vector<std::string>& faults);
// The faults that the program reports for the blocks of a data file.
void block_faults(const std::string& out, std::vector<std::string>& faults);

// The first line of what the program said after the echo of the keys typed.
std::string first_message(const std::string& out);
std::string last_line(const std::string& out);

}  // namespace host
