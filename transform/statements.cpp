// Statement rules: keywords get a blank after them, forbidden statements are reported, and
// DATA, REM, DEF and the apostrophe end the statement processing of a line.
#include <array>
#include <string>

#include "transform/detail/pass.h"

namespace transform::detail {
namespace {

// Selects what dispatch_keyword does once a keyword has been matched and copied. "nothing" leaves
// the remaining text to copy_statement_rest.
enum class After : std::uint8_t {
    nothing,
    forbid_call,
    rest_unchanged,  // DATA, REM
    def_fn,
    for_to_step,
    if_then,
    on_goto_gosub,
    forbid_poke,
};

// "rest" leaves out the first letter because dispatch_keyword has already copied that letter when
// the rows are compared.
struct KeywordRow {
    char first;
    std::string_view rest;
    After after;
};

// Rows for one first letter are tried top to bottom; the first match wins.
constexpr std::array<KeywordRow, 17> k_keywords{{
    {'C', "ALL", After::forbid_call},
    {'D', "ATA", After::rest_unchanged},
    {'D', "IM", After::nothing},
    {'D', "EF", After::def_fn},
    {'F', "OR", After::for_to_step},
    {'G', "OTO", After::nothing},
    {'G', "OSUB", After::nothing},
    {'I', "NPUT", After::nothing},
    {'I', "F", After::if_then},
    {'L', "ET", After::nothing},
    {'N', "EXT", After::nothing},
    {'O', "N", After::on_goto_gosub},
    {'P', "RINT", After::nothing},
    {'P', "OKE", After::forbid_poke},
    {'R', "EAD", After::nothing},
    {'R', "ESTORE", After::nothing},
    {'R', "EM", After::rest_unchanged},
}};

// Lower case counts as a letter, but the keyword rows are upper case, so "print" matches no row
// and is copied without the blank rule.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_line_end(char c) { return c == '\r' || c == '\n'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

// Copies blanks and colons up to the first letter, which stays unread for dispatch_keyword. A line
// end also stays unread and only sets end_of_line_.
void Pass::statement_start() {
    while (!at_end() && !at_cap()) {
        const char c = peek();
        if (is_line_end(c)) {
            end_of_line_ = true;
            return;
        }
        if (is_letter(c)) return;
        if (is_blank(c)) {
            put_line_char(c);
            ++pos_;
        } else if (c == ':') {
            put_line_char(c);
            ++pos_;
            ++statement_count_;
        } else if (c == '\'') {
            put_line_char(c);
            ++pos_;
            ++statement_count_;
            end_of_line_ = true;
            report_forbidden("REM quote");
            return;
        } else {
            // After THEN a bare line number is valid, as in "IF A=1 THEN 100", so the message is
            // held back there.
            if (!after_then_) msg_.write_line("Ongeldig statement in regel " + std::to_string(n_));
            copy_statement_rest();
            return;
        }
    }
}

// Handles one statement and leaves the closing ':' unread, so the next call copies it in
// statement_start.
void Pass::process_statement() {
    in_string_ = false;
    statement_start();
    if (!end_of_line_ && !at_end() && is_letter(peek())) {
        dispatch_keyword();
        copy_statement_rest();
    }
    if (at_end()) end_of_line_ = true;
}

// The first letter is consumed before the search. In "A=5" no row matches, the 'A' is already
// written, and copy_statement_rest adds "=5".
void Pass::dispatch_keyword() {
    const char first = peek();
    put_line_char(first);
    ++pos_;
    ++statement_count_;
    for (const KeywordRow& row : k_keywords) {
        // The letter test must come first, because a successful match_keyword consumes input and
        // writes output.
        if (row.first != first || !match_keyword(row.rest)) continue;
        switch (row.after) {
            case After::nothing:
                break;
            case After::forbid_call:
                report_forbidden("CALL");
                break;
            case After::forbid_poke:
                report_forbidden("POKE");
                break;
            case After::rest_unchanged:
                end_of_line_ = true;
                break;
            case After::def_fn:
                if (!copy_through_word("FN")) report_forbidden("DEF");
                end_of_line_ = true;
                break;
            case After::for_to_step:
                copy_through_word("TO");
                copy_through_word("STEP");
                break;
            case After::on_goto_gosub:
                if (!copy_through_word("GOTO")) copy_through_word("GOSUB");
                break;
            case After::if_then:
                if (copy_through_word("THEN")) {
                    // Must be set before statement_start, which reads it; copy_statement_rest
                    // clears it.
                    after_then_ = true;
                    statement_start();
                    // Recursion handles a keyword after THEN, including a nested IF.
                    if (!end_of_line_ && !at_end() && is_letter(peek())) dispatch_keyword();
                }
                break;
        }
        return;
    }
}

// On a mismatch nothing is consumed, so the next row can be tried at the same position.
bool Pass::match_keyword(std::string_view rest) {
    if (pos_ + rest.size() > src_.size()) return false;
    const std::string_view here(reinterpret_cast<const char*>(src_.data()) + pos_, rest.size());
    if (here != rest) return false;
    for (char c : rest) put_line_char(c);
    pos_ += rest.size();
    apply_blank_rule();
    return true;
}

// Copies up to and including the word, then applies the blank rule. With "I=1TO5" and "TO", found
// is 3 and length 5: "I=1TO" and a blank are written, and "5" stays unread. If the word is absent,
// nothing moves.
bool Pass::copy_through_word(std::string_view word) {
    const std::string_view lookahead = peek_line_rest();
    const std::size_t found = lookahead.find(word);
    if (found == std::string_view::npos) return false;
    const std::size_t length = found + word.size();
    for (std::size_t i = 0; i < length; ++i) put_line_char(lookahead[i]);
    pos_ += length;
    apply_blank_rule();
    return true;
}

// Copies one existing blank or inserts one, so the output can grow longer than the source.
void Pass::apply_blank_rule() {
    if (!at_end() && is_blank(peek())) {
        put_line_char(peek());
        ++pos_;
    } else {
        put_line_char(' ');
    }
}

// The view points into src_ and stops at a line end or after k_lookahead_max characters; a word
// beyond that is not found.
std::string_view Pass::peek_line_rest() const {
    const char* start = reinterpret_cast<const char*>(src_.data()) + pos_;
    const std::size_t available = std::min(src_.size() - pos_, k_lookahead_max);
    std::size_t length = 0;
    while (length < available && !is_line_end(start[length])) ++length;
    return {start, length};
}

// A colon inside quotes does not end the statement: PRINT "A:B":GOTO 10 stops at the second colon.
// An unclosed quote runs to the line end.
void Pass::copy_statement_rest() {
    if (!end_of_line_) {
        while (!at_end() && !at_cap()) {
            const char c = peek();
            if (is_line_end(c)) {
                end_of_line_ = true;
                break;
            }
            if (c == ':' && !in_string_) break;
            if (c == '"') in_string_ = !in_string_;
            put_line_char(c);
            ++pos_;
        }
    }
    // Reset even when end_of_line_ skipped the copying, so neither flag reaches the next
    // statement.
    in_string_ = false;
    after_then_ = false;
}

// Only reports; the forbidden statement is still written to the output.
void Pass::report_forbidden(std::string_view what) {
    msg_.write_line("Verboden " + std::string(what) + " instructie in regel " + std::to_string(n_));
    messages_shown_ = true;
}

}  // namespace transform::detail
