// Tokens of the script language. Names and keywords are case-insensitive:
// the lexer hands out names in upper case and keeps the spelling for messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pscript::detail {

enum class Tok : std::uint8_t {
    End,
    Name,
    Int,
    Float,
    String,  // a string or character literal ('..', #nn and their runs)
    // symbols
    Plus,
    Minus,
    Star,
    Slash,
    Eq,
    Ne,
    Lt,
    Le,
    Gt,
    Ge,
    LParen,
    RParen,
    LBracket,
    RBracket,
    Dot,
    DotDot,
    Comma,
    Semicolon,
    Colon,
    Assign,
    // keywords
    And,
    Array,
    Begin,
    Case,
    Const,
    Div,
    Do,
    Downto,
    Else,
    EndKw,
    Except,
    Finally,
    For,
    Function,
    If,
    In,
    Mod,
    Nil,
    Not,
    Of,
    Or,
    Procedure,
    Program,
    Record,
    Repeat,
    Shl,
    Shr,
    Then,
    To,
    Try,
    Type,
    Until,
    Uses,
    Var,
    While,
    Xor,
};

struct Token {
    Tok kind = Tok::End;
    int line = 1;
    int column = 1;
    std::string text;      // Name: upper case; String: the bytes
    std::string spelling;  // as written
    std::int64_t ival = 0;
    double fval = 0;
};

// Names a token kind for messages: "';'", "'begin'", "identifier".
std::string describe(Tok kind);
std::string describe(const Token &t);

class Lexer {
  public:
    explicit Lexer(std::string_view src) : src_(src) {}

    // Reads the next token; false with error() set on a malformed one.
    bool next(Token &t);
    const std::string &error() const { return error_; }
    int error_line() const { return eline_; }
    int error_column() const { return ecol_; }

  private:
    bool skip_blanks();
    bool fail(const std::string &message, int line, int column);
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < src_.size() ? src_[pos_ + ahead] : '\0'; }
    void advance();

    std::string_view src_;
    std::size_t pos_ = 0;
    int line_ = 1;
    std::size_t line_start_ = 0;
    std::string error_;
    int eline_ = 0, ecol_ = 0;
};

}  // namespace pscript::detail
