/*
 * Turns script source into tokens one at a time: next first calls skip_blanks to pass over white
 * space and the three comment forms, then reads a name or keyword, a number, a string literal or a
 * symbol. Every move through the source goes through advance, which keeps the line number and
 * where the current line starts, so a token's column is its offset from that start plus one. A
 * malformed token or comment makes next return false after fail has recorded the message with its
 * line and column. describe turns token kinds and tokens into the text used in messages.
 */
#include "lexer.h"

#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <utility>

namespace pscript::detail {

namespace {

// Keywords in upper case. next matches them by a linear scan against the upper-cased text of each
// name, and describe searches the same table from a kind back to its word.
constexpr std::array<std::pair<const char *, Tok>, 37> kKeywords = {{
    {"AND", Tok::And},
    {"ARRAY", Tok::Array},
    {"BEGIN", Tok::Begin},
    {"CASE", Tok::Case},
    {"CONST", Tok::Const},
    {"DIV", Tok::Div},
    {"DO", Tok::Do},
    {"DOWNTO", Tok::Downto},
    {"ELSE", Tok::Else},
    {"END", Tok::EndKw},
    {"EXCEPT", Tok::Except},
    {"FINALLY", Tok::Finally},
    {"FOR", Tok::For},
    {"FUNCTION", Tok::Function},
    {"IF", Tok::If},
    {"IN", Tok::In},
    {"MOD", Tok::Mod},
    {"NIL", Tok::Nil},
    {"NOT", Tok::Not},
    {"OF", Tok::Of},
    {"OR", Tok::Or},
    {"PROCEDURE", Tok::Procedure},
    {"PROGRAM", Tok::Program},
    {"RECORD", Tok::Record},
    {"REPEAT", Tok::Repeat},
    {"SHL", Tok::Shl},
    {"SHR", Tok::Shr},
    {"THEN", Tok::Then},
    {"TO", Tok::To},
    {"TRY", Tok::Try},
    {"TYPE", Tok::Type},
    {"UNTIL", Tok::Until},
    {"USES", Tok::Uses},
    {"VAR", Tok::Var},
    {"WHILE", Tok::While},
    {"XOR", Tok::Xor},
    {"", Tok::End},
}};

// The casts to unsigned char keep bytes above 127 valid arguments for the <cctype> functions;
// is_digit accepts the ASCII digits 0 to 9 alone.
bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Symbols have fixed text. A keyword kind is found in kKeywords and shown in lower case and
// quotes, so Tok::Begin gives 'begin'. A kind in neither place falls back to "token".
std::string describe(Tok kind) {
    switch (kind) {
        case Tok::End: return "end of file";
        case Tok::Name: return "identifier";
        case Tok::Int: return "integer constant";
        case Tok::Float: return "float constant";
        case Tok::String: return "string constant";
        case Tok::Plus: return "'+'";
        case Tok::Minus: return "'-'";
        case Tok::Star: return "'*'";
        case Tok::Slash: return "'/'";
        case Tok::Eq: return "'='";
        case Tok::Ne: return "'<>'";
        case Tok::Lt: return "'<'";
        case Tok::Le: return "'<='";
        case Tok::Gt: return "'>'";
        case Tok::Ge: return "'>='";
        case Tok::LParen: return "'('";
        case Tok::RParen: return "')'";
        case Tok::LBracket: return "'['";
        case Tok::RBracket: return "']'";
        case Tok::Dot: return "'.'";
        case Tok::DotDot: return "'..'";
        case Tok::Comma: return "','";
        case Tok::Semicolon: return "';'";
        case Tok::Colon: return "':'";
        case Tok::Assign: return "':='";
        default: break;
    }
    for (const auto &[word, tok] : kKeywords) {
        if (tok == kind) {
            std::string s(word);
            for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            return "'" + s + "'";
        }
    }
    return "token";
}

// Names and numbers are shown as written, so a message quotes 'Foo' or '$FF' rather than the
// upper-cased text or the value.
std::string describe(const Token &t) {
    if (t.kind == Tok::Name) return "identifier '" + t.spelling + "'";
    if (t.kind == Tok::Int || t.kind == Tok::Float) return "'" + t.spelling + "'";
    return describe(t.kind);
}

// Reads src_[pos_], so callers call it only while pos_ is inside the source. Stepping past a
// newline starts a new line, and the next character gets column 1.
void Lexer::advance() {
    if (src_[pos_] == '\n') {
        ++line_;
        line_start_ = pos_ + 1;
    }
    ++pos_;
}

// Always returns false, so each error path can be written as return fail(...).
bool Lexer::fail(const std::string &message, int line, int column) {
    error_ = message;
    eline_ = line;
    ecol_ = column;
    return false;
}

// Returns true when the next character starts a token or the input has ended; peek gives '\0'
// there, which falls to the last branch. A // comment stops before its newline, which the next
// round skips as a blank. Brace and (* *) comments do not nest and neither closes the other: '{ *)
// }' ends at the brace.
bool Lexer::skip_blanks() {
    for (;;) {
        const char c = peek();
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            advance();
        } else if (c == '/' && peek(1) == '/') {
            while (pos_ < src_.size() && src_[pos_] != '\n') advance();
        } else if (c == '{' || (c == '(' && peek(1) == '*')) {
            // Taken before the opener is consumed, so an unterminated comment is reported where it
            // began, not at the end of the file.
            const int line = line_;
            const int column = static_cast<int>(pos_ - line_start_) + 1;
            const bool brace = c == '{';
            advance();
            if (!brace) advance();
            for (;;) {
                if (pos_ >= src_.size()) return fail("Unterminated comment", line, column);
                if (brace && src_[pos_] == '}') {
                    advance();
                    break;
                }
                if (!brace && src_[pos_] == '*' && peek(1) == ')') {
                    advance();
                    advance();
                    break;
                }
                advance();
            }
        } else {
            return true;
        }
    }
}

// Each token gets the line and column of its first character. At the end of input an End token is
// returned, and again on every further call.
bool Lexer::next(Token &t) {
    if (!skip_blanks()) return false;
    t = Token{};
    t.line = line_;
    t.column = static_cast<int>(pos_ - line_start_) + 1;
    const std::size_t start = pos_;
    if (pos_ >= src_.size()) {
        t.kind = Tok::End;
        return true;
    }
    const char c = src_[pos_];

    if (is_name_start(c)) {
        while (pos_ < src_.size() && is_name_char(src_[pos_])) advance();
        // text is the upper-cased spelling, so 'begin', 'Begin' and 'BEGIN' all match the keyword,
        // and equal names compare equal whatever their case.
        t.spelling = std::string(src_.substr(start, pos_ - start));
        t.text = t.spelling;
        for (char &ch : t.text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        t.kind = Tok::Name;
        for (const auto &[word, tok] : kKeywords) {
            if (t.text == word) t.kind = tok;
        }
        return true;
    }

    if (is_digit(c) || c == '$') {
        // Hexadecimal: '$' followed by at most 16 significant digits.
        if (c == '$') {
            advance();
            std::uint64_t v = 0;
            int digits = 0;
            while (pos_ < src_.size() && std::isxdigit(static_cast<unsigned char>(src_[pos_]))) {
                const char h = src_[pos_];
                const int d = is_digit(h) ? h - '0' : (std::toupper(static_cast<unsigned char>(h)) - 'A' + 10);
                // Checked before the multiply: once any of the top four bits is set, one more
                // digit would shift bits out, so a 17th significant digit fails while leading
                // zeros cost nothing.
                if (v >> 60) return fail("Hexadecimal constant too large", t.line, t.column);
                v = v * 16 + static_cast<std::uint64_t>(d);
                ++digits;
                advance();
            }
            // A bare '$' is an error, not the value 0.
            if (digits == 0) return fail("Hexadecimal digits expected after '$'", t.line, t.column);
            t.kind = Tok::Int;
            t.ival = static_cast<std::int64_t>(v);  // $FFFFFFFFFFFFFFFF is -1, as in Pascal
            t.spelling = std::string(src_.substr(start, pos_ - start));
            return true;
        }
        while (pos_ < src_.size() && is_digit(src_[pos_])) advance();
        bool real = false;
        // "1..5" is a range, not the float "1." followed by ".5".
        if (peek() == '.' && is_digit(peek(1))) {
            real = true;
            advance();
            while (pos_ < src_.size() && is_digit(src_[pos_])) advance();
        }
        // An exponent needs a digit, or a sign and a digit, after the 'e'. Otherwise the 'e' is
        // left for the check below, so '1e' is reported as the invalid number '1e'.
        if ((peek() == 'e' || peek() == 'E') &&
            (is_digit(peek(1)) || ((peek(1) == '+' || peek(1) == '-') && is_digit(peek(2))))) {
            real = true;
            advance();
            if (peek() == '+' || peek() == '-') advance();
            while (pos_ < src_.size() && is_digit(src_[pos_])) advance();
        }
        // from_chars must consume the whole spelling. An integer beyond the int64 range, such as
        // 9223372036854775808, fails as too large, and a float whose exponent puts it outside the
        // double range fails too.
        t.spelling = std::string(src_.substr(start, pos_ - start));
        const char *first = t.spelling.data();
        const char *last = first + t.spelling.size();
        if (real) {
            t.kind = Tok::Float;
            const auto [ptr, ec] = std::from_chars(first, last, t.fval);
            if (ec != std::errc() || ptr != last) return fail("Float constant out of range", t.line, t.column);
        } else {
            t.kind = Tok::Int;
            const auto [ptr, ec] = std::from_chars(first, last, t.ival);
            if (ec != std::errc() || ptr != last) return fail("Integer constant too large", t.line, t.column);
        }
        // A letter right after a number, as in '12abc', makes one bad token instead of a number
        // followed by a name.
        if (pos_ < src_.size() && is_name_start(src_[pos_])) {
            return fail("Invalid number '" + t.spelling + src_[pos_] + "'", t.line, t.column);
        }
        return true;
    }

    if (c == '\'' || c == '#') {
        // A run of quoted pieces and #code characters is one literal: 'a'#13#10'b'.
        t.kind = Tok::String;
        // Pieces must touch: a blank ends the literal, so 'a' 'b' is two tokens. text collects the
        // resulting bytes and stays empty for ''.
        for (;;) {
            if (peek() == '\'') {
                const int line = line_;
                const int column = static_cast<int>(pos_ - line_start_) + 1;
                advance();
                for (;;) {
                    // A literal may not run past the end of its line; the error points at the
                    // opening quote of this piece.
                    if (pos_ >= src_.size() || src_[pos_] == '\n' || src_[pos_] == '\r') {
                        return fail("Unterminated string", line, column);
                    }
                    if (src_[pos_] == '\'') {
                        // A doubled quote inside a piece stands for one quote: 'it''s' gives it's.
                        if (peek(1) == '\'') {
                            t.text.push_back('\'');
                            advance();
                            advance();
                            continue;
                        }
                        advance();
                        break;
                    }
                    t.text.push_back(src_[pos_]);
                    advance();
                }
            } else if (peek() == '#') {
                const int column = static_cast<int>(pos_ - line_start_) + 1;
                advance();
                std::int64_t code = 0;
                int digits = 0;
                // A character code is decimal, as #13, or hexadecimal after '$', as #$0D.
                if (peek() == '$') {
                    advance();
                    // Reading stops once the code reaches 256, so a long run of digits cannot
                    // overflow: #300 reads 3, 30, 300 and stops, and then fails the check below.
                    while (pos_ < src_.size() && std::isxdigit(static_cast<unsigned char>(src_[pos_])) && code < 256) {
                        const char h = src_[pos_];
                        code = code * 16 +
                               (is_digit(h) ? h - '0' : std::toupper(static_cast<unsigned char>(h)) - 'A' + 10);
                        ++digits;
                        advance();
                    }
                } else {
                    while (pos_ < src_.size() && is_digit(src_[pos_]) && code < 256) {
                        code = code * 10 + (src_[pos_] - '0');
                        ++digits;
                        advance();
                    }
                }
                if (digits == 0 || code > 255) return fail("Invalid character code", line_, column);
                t.text.push_back(static_cast<char>(code));
            } else {
                break;
            }
        }
        // The spelling covers the whole run, quotes and codes included.
        t.spelling = std::string(src_.substr(start, pos_ - start));
        return true;
    }

    // The first character is consumed before the switch; the two-character symbols '<>', '<=',
    // '>=', '..' and ':=' then look at the character after it.
    advance();
    switch (c) {
        case '+': t.kind = Tok::Plus; break;
        case '-': t.kind = Tok::Minus; break;
        case '*': t.kind = Tok::Star; break;
        case '/': t.kind = Tok::Slash; break;
        case '=': t.kind = Tok::Eq; break;
        case '(': t.kind = Tok::LParen; break;
        case ')': t.kind = Tok::RParen; break;
        case '[': t.kind = Tok::LBracket; break;
        case ']': t.kind = Tok::RBracket; break;
        case ',': t.kind = Tok::Comma; break;
        case ';': t.kind = Tok::Semicolon; break;
        case '<':
            if (peek() == '>') {
                advance();
                t.kind = Tok::Ne;
            } else if (peek() == '=') {
                advance();
                t.kind = Tok::Le;
            } else {
                t.kind = Tok::Lt;
            }
            break;
        case '>':
            if (peek() == '=') {
                advance();
                t.kind = Tok::Ge;
            } else {
                t.kind = Tok::Gt;
            }
            break;
        case '.':
            if (peek() == '.') {
                advance();
                t.kind = Tok::DotDot;
            } else {
                t.kind = Tok::Dot;
            }
            break;
        case ':':
            if (peek() == '=') {
                advance();
                t.kind = Tok::Assign;
            } else {
                t.kind = Tok::Colon;
            }
            break;
        default: {
            // Printable ASCII is quoted as it is; any other byte is shown by its code, as '#0'.
            // buf holds at most "#255" and its terminator.
            const unsigned char u = static_cast<unsigned char>(c);
            char buf[8];
            if (u >= 32 && u < 127) return fail(std::string("Illegal character '") + c + "'", t.line, t.column);
            std::snprintf(buf, sizeof buf, "#%d", u);
            return fail(std::string("Illegal character ") + buf, t.line, t.column);
        }
    }
    t.spelling = std::string(src_.substr(start, pos_ - start));
    return true;
}

}  // namespace pscript::detail
