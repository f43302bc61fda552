// Text conversions of the standard routines: numbers to text and back, and
// Format. They depend on no locale: the decimal separator is always '.'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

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

// Formats like Pascal's Format: %[-][width][.precision]type with the types
// d u x e f g n s, and %% for a percent sign. Returns false with an error
// text when the format and the arguments do not match.
bool format_text(std::string_view fmt, const FormatArg *args, std::size_t n, std::string &out, std::string &error);

}  // namespace pscript::detail
