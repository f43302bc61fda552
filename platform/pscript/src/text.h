// Text conversions of the standard routines: numbers to text and back, and
// Format. They depend on no locale: the decimal separator is always '.'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pscript::detail {

// A float with up to `digits` significant digits, trailing zeros dropped, in
// fixed notation unless the exponent is below -4 or at least `digits`, then
// as mantissa, "E" and exponent: 0.5, 1234.5, 1E20, 1.5E-7.
std::string general_float(double v, int digits = 15);

// Fixed notation with `decimals` digits after the point, rounded exactly.
std::string fixed_float(double v, int decimals);
void append_fixed(std::string &out, double v, int decimals);

// Scientific notation: one digit, the point, digits - 1 more, "E", sign and
// at least three exponent digits: 1.50000000000000E+003.
std::string scientific_float(double v, int digits);

// Decimal integer text of the whole of s after blanks around it are dropped:
// an optional sign, then digits or '$' and hexadecimal digits. The value must
// fit in 32 bits (in 64 when wide); hexadecimal text gives the bit pattern.
bool parse_int(std::string_view s, bool wide, std::int64_t &out);

// A decimal float: sign, digits with an optional point and exponent.
bool parse_float(std::string_view s, double &out);

// One argument of Format.
struct FormatArg {
    enum class Kind {
        Int,
        Float,
        Str
    } kind;
    std::int64_t i;
    double f;
    std::string_view s;
};

// A format text taken apart: each piece is a run of literal text followed by
// a specifier, a "%%", a faulty specifier (reported when the output gets
// there) or nothing (the last piece).
struct FormatPiece {
    enum class Kind : std::uint8_t {
        End,
        Percent,
        Directive,
        Bad
    } kind = Kind::End;
    std::uint32_t literal_at = 0, literal_len = 0;
    std::uint32_t spec_at = 0, spec_len = 0;
    char type = 0;
    bool left = false;
    bool has_prec = false;
    std::uint32_t width = 0, prec = 0;
    const char *problem = nullptr;  // Bad: what is wrong with it
};

struct ParsedFormat {
    std::vector<FormatPiece> pieces;
};

// Formats like Pascal's Format: %[-][width][.precision]type with the types
// d u x e f g n s, and %% for a percent sign. render_format appends to out,
// or returns false with an error text when the format and the arguments
// do not match.
void parse_format(std::string_view fmt, ParsedFormat &out);
bool render_format(std::string_view fmt, const ParsedFormat &parsed, const FormatArg *args, std::size_t n,
                   std::string &out, std::string &error);

}  // namespace pscript::detail
