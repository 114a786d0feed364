// Keyword separation: the line is read the way BASICA reads it, word by word, keeping track
// of what may come next (a statement, an operand or an operator). A word that BASICA would
// take for a name, but which no BASICODE name can be (names have one or two characters), is
// split into keywords and names where that fits what may come next: ORHP after an operand is
// OR HP, ATO in a FOR statement is A TO, inputin$ at a statement start is input in$.
#include "transform/detail/keyword_separation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace transform::detail {
namespace {

enum class Expect : std::uint8_t { statement, operand, operator_ };

// The words BASICA reads as keywords (the whole word only), in order.
constexpr std::string_view k_reserved[] = {
    "ABS", "AND", "ASC", "ATN", "AUTO", "BEEP", "BLOAD", "BSAVE", "CALL", "CDBL", "CHAIN", "CHDIR",
    "CHR$", "CINT", "CIRCLE", "CLEAR", "CLOSE", "CLS", "COLOR", "COM", "COMMON", "CONT", "COS",
    "CSNG", "CSRLIN", "CVD", "CVI", "CVS", "DATA", "DATE$", "DEF", "DEFDBL", "DEFINT", "DEFSNG",
    "DEFSTR", "DELETE", "DIM", "DRAW", "EDIT", "ELSE", "END", "ENVIRON", "ENVIRON$", "EOF", "EQV",
    "ERASE", "ERDEV", "ERDEV$", "ERL", "ERR", "ERROR", "EXP", "FIELD", "FILES", "FIX", "FN", "FOR",
    "FRE", "GET", "GOSUB", "GOTO", "HEX$", "IF", "IMP", "INKEY$", "INP", "INPUT", "INPUT$",
    "INSTR", "INT", "IOCTL", "IOCTL$", "KEY", "KILL", "LEFT$", "LEN", "LET", "LINE", "LIST",
    "LLIST", "LOAD", "LOC", "LOCATE", "LOF", "LOG", "LPOS", "LPRINT", "LSET", "MERGE", "MID$",
    "MKD$", "MKDIR", "MKI$", "MKS$", "MOD", "MOTOR", "NAME", "NEW", "NEXT", "NOT", "OCT$", "OFF",
    "ON", "OPEN", "OPTION", "OR", "OUT", "PAINT", "PALETTE", "PCOPY", "PEEK", "PEN", "PLAY",
    "PMAP", "POINT", "POKE", "POS", "PRESET", "PRINT", "PSET", "PUT", "RANDOMIZE", "READ", "REM",
    "RENUM", "RESET", "RESTORE", "RESUME", "RETURN", "RIGHT$", "RMDIR", "RND", "RSET", "RUN",
    "SAVE", "SCREEN", "SGN", "SHELL", "SIN", "SOUND", "SPACE$", "SPC", "SQR", "STEP", "STICK",
    "STOP", "STR$", "STRIG", "STRING$", "SWAP", "SYSTEM", "TAB", "TAN", "THEN", "TIME$", "TIMER",
    "TO", "TROFF", "TRON", "USING", "USR", "VAL", "VARPTR", "VARPTR$", "VIEW", "WAIT", "WEND",
    "WHILE", "WIDTH", "WINDOW", "WRITE", "XOR",
};

// Keywords that are values by themselves: an operator may follow them.
constexpr std::string_view k_values[] = {"RND", "TIMER", "INKEY$", "CSRLIN",
                                         "ERL", "ERR", "DATE$",  "TIME$"};

// The statements a glued word may begin with: those the BASICODE statement rules know.
constexpr std::string_view k_statements[] = {
    "RESTORE", "GOSUB", "GOTO", "PRINT", "INPUT", "READ", "NEXT", "DATA",
    "DIM",     "DEF",   "FOR",  "LET",   "REM",   "IF",   "ON"};

// Statements after which the rest of the line is text, not statements.
bool ends_statements(std::string_view keyword) {
    return keyword == "REM" || keyword == "DATA" || keyword == "DEF";
}

static_assert(std::is_sorted(std::begin(k_reserved), std::end(k_reserved)));

// Where the keywords of each initial begin in k_reserved (and the last letter's end).
constexpr std::array<std::uint8_t, 27> k_reserved_from = [] {
    std::array<std::uint8_t, 27> from{};
    std::size_t i = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        from[static_cast<std::size_t>(letter - 'A')] = static_cast<std::uint8_t>(i);
        while (i < std::size(k_reserved) && k_reserved[i][0] == letter) ++i;
    }
    from[26] = static_cast<std::uint8_t>(i);
    return from;
}();
static_assert(k_reserved_from[26] == std::size(k_reserved));

// Looked up among the keywords of its initial only: a word is looked up for every word of
// every line.
bool is_reserved(std::string_view word) {
    if (word.empty() || word[0] < 'A' || word[0] > 'Z') return false;
    const auto letter = static_cast<std::size_t>(word[0] - 'A');
    const auto first = std::begin(k_reserved) + k_reserved_from[letter];
    const auto last = std::begin(k_reserved) + k_reserved_from[letter + 1];
    return std::find(first, last, word) != last;
}

template <std::size_t N>
bool is_in(const std::string_view (&list)[N], std::string_view word) {
    return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_letter(c) || is_digit(c); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

std::string upper(std::string_view text) {
    std::string u(text);
    std::transform(u.begin(), u.end(), u.begin(), [](char c) { return upper(c); });
    return u;
}

enum class Kind : std::uint8_t { keyword, name, number, text };

struct Piece {
    std::size_t length;
    Kind kind;
};

// Splits one word (letters and digits in capitals, and whether a $ follows) into pieces.
class Splitter {
public:
    Splitter(std::string_view word, bool dollar, std::string statement)
        : word_(word), dollar_(dollar), statement_(std::move(statement)) {}

    bool split(Expect expect) { return from(0, expect); }
    const std::vector<Piece>& pieces() const { return pieces_; }
    Expect next() const { return next_; }
    const std::string& statement() const { return statement_; }
    bool text_follows() const { return text_follows_; }

private:
    // Every way of splitting the rest from a place is tried once: a place, with what may come
    // there and in which statement, that led nowhere is not tried again.
    bool from(std::size_t at, Expect expect) {
        const auto place = std::make_tuple(at, expect, statement_);
        if (failed_.count(place)) return false;
        if (attempt(at, expect)) return true;
        failed_.insert(place);
        return false;
    }

    bool attempt(std::size_t at, Expect expect) {
        if (at == word_.size()) return finish(expect);
        const std::string_view rest = word_.substr(at);
        switch (expect) {
            case Expect::statement:
                if (is_digit(rest[0]) && number(at)) return true;  // a line number after THEN
                for (std::string_view keyword : k_statements) {
                    if (rest.substr(0, keyword.size()) != keyword) continue;
                    if (ends_statements(keyword)) return text_after(at, keyword);
                    const std::string outer = statement_;
                    statement_ = keyword;
                    if (piece(at, keyword.size(), Kind::keyword, Expect::operand)) return true;
                    statement_ = outer;
                }
                return name(at, Expect::operator_);
            case Expect::operand:
                if (is_digit(rest[0])) return number(at);
                if (keyword(at, "NOT", Expect::operand)) return true;
                if (is_reserved(std::string(rest) + (dollar_ ? "$" : "")) &&
                    piece(at, rest.size(), Kind::keyword, Expect::operator_))
                    return true;
                return name(at, Expect::operator_);
            case Expect::operator_:
                if (keyword(at, "OR", Expect::operand) || keyword(at, "AND", Expect::operand))
                    return true;
                if (statement_ == "FOR")
                    return keyword(at, "TO", Expect::operand) ||
                           keyword(at, "STEP", Expect::operand);
                if (statement_ == "IF") return keyword(at, "THEN", Expect::statement);
                return false;
        }
        return false;
    }

    // A $ after the word belongs to its last piece, which must then be a name or a function.
    bool finish(Expect expect) {
        if (dollar_ && (pieces_.empty() || pieces_.back().kind == Kind::number)) return false;
        next_ = expect;
        return true;
    }

    bool piece(std::size_t at, std::size_t length, Kind kind, Expect next) {
        pieces_.push_back({length, kind});
        if (from(at + length, next)) return true;
        pieces_.pop_back();
        return false;
    }

    bool keyword(std::size_t at, std::string_view keyword, Expect next) {
        return word_.substr(at, keyword.size()) == keyword &&
               piece(at, keyword.size(), Kind::keyword, next);
    }

    bool number(std::size_t at) {
        std::size_t length = 0;
        while (at + length < word_.size() && is_digit(word_[at + length])) ++length;
        return piece(at, length, Kind::number, Expect::operator_);
    }

    // Names of BASICODE: a letter, then a letter or digit or nothing; not a keyword.
    bool name(std::size_t at, Expect next) {
        if (!is_letter(word_[at])) return false;
        for (std::size_t length = 2; length >= 1; --length) {
            if (at + length > word_.size() || !is_alnum(word_[at + length - 1])) continue;
            const bool last = at + length == word_.size();
            const std::string spelled(word_.substr(at, length));
            if (is_reserved(spelled + (last && dollar_ ? "$" : ""))) continue;
            if (piece(at, length, Kind::name, next)) return true;
        }
        return false;
    }

    bool text_after(std::size_t at, std::string_view keyword) {
        pieces_.push_back({keyword.size(), Kind::keyword});
        if (at + keyword.size() < word_.size())
            pieces_.push_back({word_.size() - at - keyword.size(), Kind::text});
        statement_ = keyword;
        text_follows_ = true;
        next_ = Expect::operand;
        return true;
    }

    std::string_view word_;
    bool dollar_;
    std::string statement_;
    std::vector<Piece> pieces_;
    std::set<std::tuple<std::size_t, Expect, std::string>> failed_;
    Expect next_ = Expect::operand;
    bool text_follows_ = false;
};

class Separator {
public:
    explicit Separator(std::string_view line) : line_(line) {}

    std::string run() {
        while (at_ < line_.size() && (line_[at_] == ' ' || line_[at_] == '\t')) copy(1);
        while (at_ < line_.size() && is_digit(line_[at_])) copy(1);
        while (at_ < line_.size()) {
            const char c = line_[at_];
            if (is_letter(c)) {
                if (!word()) {
                    copy(line_.size() - at_);  // REM, DATA, DEF: the rest is text
                    break;
                }
            } else if (c == '"') {
                const std::size_t close = line_.find('"', at_ + 1);
                copy(close == std::string_view::npos ? line_.size() - at_ : close + 1 - at_);
                expect_ = Expect::operator_;
            } else if (is_digit(c) || c == '.') {
                number();
            } else if (c == '\'') {
                copy(line_.size() - at_);
            } else {
                copy(1);
                if (c == ':') {
                    expect_ = Expect::statement;
                    statement_.clear();
                } else if (c == ')') {
                    expect_ = Expect::operator_;
                } else if (c == '&' && at_ < line_.size() && is_letter(line_[at_])) {
                    while (at_ < line_.size() && is_alnum(line_[at_])) copy(1);  // &H1F
                    expect_ = Expect::operator_;
                } else if (c != ' ' && c != '\t' && c != '$' && c != '%' && c != '!' &&
                           c != '#') {
                    expect_ = Expect::operand;
                }
            }
        }
        return out_;
    }

private:
    void copy(std::size_t n) {
        out_.append(line_.substr(at_, n));
        at_ += n;
    }

    // Digits and a point, and an exponent when digits follow its letter (1E5, 2D-3).
    void number() {
        while (at_ < line_.size() && (is_digit(line_[at_]) || line_[at_] == '.')) copy(1);
        if (at_ + 1 < line_.size() && (upper(line_[at_]) == 'E' || upper(line_[at_]) == 'D')) {
            std::size_t digits = at_ + 1;
            if (line_[digits] == '+' || line_[digits] == '-') ++digits;
            if (digits < line_.size() && is_digit(line_[digits])) {
                copy(digits - at_);
                while (at_ < line_.size() && is_digit(line_[at_])) copy(1);
            }
        }
        expect_ = Expect::operator_;
    }

    // One word; false when the rest of the line is text.
    bool word() {
        std::size_t length = 0;
        while (at_ + length < line_.size() && is_alnum(line_[at_ + length])) ++length;
        const bool dollar = at_ + length < line_.size() && line_[at_ + length] == '$';
        const std::string spelled = upper(line_.substr(at_, length));
        const std::string whole = spelled + (dollar ? "$" : "");

        if (is_reserved(whole)) {
            copy(length + (dollar ? 1 : 0));
            return keyword(whole);
        }
        if (length > 2 && spelled.rfind("FN", 0) != 0) {
            Splitter splitter(spelled, dollar, statement_);
            if (splitter.split(expect_)) {
                write_pieces(splitter.pieces());
                if (dollar) copy(1);
                expect_ = splitter.next();
                statement_ = splitter.statement();
                return !splitter.text_follows();
            }
        }
        copy(length + (dollar ? 1 : 0));  // a name
        expect_ = Expect::operator_;
        return true;
    }

    bool keyword(const std::string& word) {
        if (expect_ == Expect::statement) {
            statement_ = word;
            if (ends_statements(word)) return false;
        }
        if (word == "THEN" || word == "ELSE")
            expect_ = Expect::statement;
        else if (is_in(k_values, word))
            expect_ = Expect::operator_;
        else
            expect_ = Expect::operand;
        return true;
    }

    // A blank after every keyword piece, and before one that follows a name.
    void write_pieces(const std::vector<Piece>& pieces) {
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0 && (pieces[i - 1].kind == Kind::keyword ||
                          (pieces[i].kind == Kind::keyword && pieces[i - 1].kind == Kind::name)))
                out_ += ' ';
            copy(pieces[i].length);
        }
    }

    std::string_view line_;
    std::size_t at_ = 0;
    std::string out_;
    Expect expect_ = Expect::statement;
    std::string statement_;
};

}  // namespace

std::string separate_keywords(std::string_view line) { return Separator(line).run(); }

}  // namespace transform::detail
