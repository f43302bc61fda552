/*
 * Converts numbers to text and back, and renders a printf-like Format. The general, fixed and
 * scientific float writers use an upper-case E for exponents. parse_int and parse_float take
 * trimmed text with an optional sign, plus $hex for integers. parse_format splits a format once
 * into pieces: a literal, a %%, a directive, or a bad specifier with its problem text. Pieces hold
 * offsets rather than copies, so render_format must receive the same fmt text the pieces came
 * from. Format errors surface only when rendering reaches them, and whatever was already written
 * stays in out.
 */
#include "text.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace pscript::detail {

namespace {

// Caps the precision of the f, n, e and g directives.
constexpr int kMaxDigits = 18;               // precision of floats in Format
// Larger widths or precisions make a piece Bad. number() saturates one above this, so a long digit
// run cannot overflow.
constexpr std::size_t kMaxWidth = 1u << 16;  // widths and precisions in Format

// Space and every byte below it count as blank.
bool blank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The digits and decimal exponent of v rounded to `digits` significant
// digits: v = 0.d1d2d3... * 10^(exp+1).
void decompose(double v, int digits, std::string &mantissa, int &exp) {
    // With digits - 1 decimals in scientific form, 1234.5 at 3 digits becomes "1.23e+03", giving
    // mantissa "123" and exp 3.
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, digits - 1);
    const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e = text.find('e');
    mantissa.clear();
    for (char c : text.substr(0, e)) {
        if (c != '.') mantissa.push_back(c);
    }
    exp = 0;
    // from_chars rejects a leading '+', so that is skipped; a '-' is left for it to read.
    std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exp);
}

}  // namespace

// Works like %G. Trailing zeros are dropped, and scientific form is used when exp < -4 or exp >=
// digits. For example, 1234.5 at 15 digits gives shortest text "1.2345e+03", then m "12345" and
// exp 3, and ends as "1234.5".
std::string general_float(double v, int digits) {
    if (v == 0) return "0";
    std::string m;
    int exp = 0;
    // The shortest text that reads back as v is the rounding to `digits`
    // significant digits whenever it has no more digits than that (for a
    // normal number, half an ulp is far below half a step of 15 digits).
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
    const std::size_t e = text.find('e');
    // e counts the point too: "1.2345e+03" has e = 6 and 5 significant digits, while "5e+00" has e
    // = 1 and 1 digit.
    const std::size_t sig = e > 1 ? e - 1 : 1;
    if (static_cast<int>(sig) <= digits && std::fabs(v) >= DBL_MIN) {  // not for subnormal numbers
        for (char c : text.substr(0, e)) {
            if (c != '.') m.push_back(c);
        }
        std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exp);
    } else {
        // With more significant digits than wanted, or for a subnormal, the value is rounded
        // afresh to `digits`.
        decompose(v, digits, m, exp);
    }
    while (m.size() > 1 && m.back() == '0') m.pop_back();
    std::string out = v < 0 ? "-" : "";
    // The exponent has no plus sign or padding: 1.5e-7 gives m "15", exp -7, and so "1.5E-7".
    if (exp < -4 || exp >= digits) {
        out += m[0];
        if (m.size() > 1) {
            out += '.';
            out.append(m, 1);
        }
        out += 'E';
        out += std::to_string(exp);
        return out;
    }
    // 0.00012 gives m "12" and exp -4, so "0." plus three zeros plus "12".
    if (exp < 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-exp - 1), '0');
        out += m;
        return out;
    }
    // m "12" with exp 4 pads to "12000"; m "12345" with exp 1 splits into "12.345".
    const std::size_t whole = static_cast<std::size_t>(exp) + 1;
    if (m.size() <= whole) {
        out += m;
        out.append(whole - m.size(), '0');
    } else {
        out.append(m, 0, whole);
        out += '.';
        out.append(m, whole);
    }
    return out;
}

namespace {

// Writes v in fixed notation to buf (at least 400 bytes); returns the length.
std::size_t write_fixed(char *buf, double v, int decimals) {
    // Exact for the usual sizes: v * 10^decimals is one rounded product, and
    // with p < 2^50 its fraction and the distance to one half are exact.
    static constexpr double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    // The fast path needs at most 9 decimals and a product below 1e15, so that the integer n fits
    // exactly.
    if (decimals <= 9) {
        const double p = std::fabs(v) * kPow10[decimals];
        if (p < 1e15) {
            const std::uint64_t whole = static_cast<std::uint64_t>(p);  // p >= 0: truncation is floor
            const double half = p - static_cast<double>(whole) - 0.5;   // exact
            // Above or below one half decides; on one half exactly, the error
            // of the product (fma gives it exactly) does, and a true half
            // goes away from zero.
            const bool up = half > 0 || (half == 0 && std::fma(std::fabs(v), kPow10[decimals], -p) >= 0);
            // For -0.125 at 2 decimals, p is exactly 12.5, so whole is 12 and half is 0. The fma
            // error is 0, so the value rounds up to n = 13.
            const std::uint64_t n = whole + (up ? 1 : 0);
            // The digits go straight to their places, from the last one back.
            const std::size_t d = static_cast<std::size_t>(decimals);
            std::size_t len = 1;
            for (std::uint64_t q = n; q >= 10; q /= 10) ++len;
            char *t = buf;
            // The sign depends on the rounded n, so -0.001 at 2 decimals gives "0.00" and not
            // "-0.00".
            if (v < 0 && n != 0) *t++ = '-';
            // t jumps to the end. The whole part takes len - d digits, or a single 0 when n has no
            // more digits than decimals. For n = 13 and d = 2 with a sign, that is 1 + 1 + 3 = 5
            // bytes: "-0.13".
            t += (len > d ? len - d : 1) + (d ? d + 1 : 0);
            char *w = t;
            std::uint64_t m = n;
            for (std::size_t k = 0; k < d; ++k) {
                *--w = static_cast<char>('0' + m % 10);
                m /= 10;
            }
            if (d) *--w = '.';
            // When n is short, m reaches zero inside the decimal loop, which supplies the leading
            // fraction zeros: n = 5 with d = 2 gives "0.05".
            do {
                *--w = static_cast<char>('0' + m % 10);
                m /= 10;
            } while (m);
            return static_cast<std::size_t>(t - buf);
        }
    }
    // Large values and many decimals: the exact conversion (which rounds a
    // half to even; at these sizes a half is exceedingly rare).
    const auto r = std::to_chars(buf, buf + 400, v, std::chars_format::fixed, decimals);
    std::size_t len = static_cast<std::size_t>(r.ptr - buf);
    // "-0.00" is "0.00": a sign is shown only for a value that shows as non-zero.
    if (buf[0] == '-' && std::string_view(buf, len).find_first_of("123456789") == std::string_view::npos) {
        // The sign byte is dropped by shifting the rest down one place.
        std::memmove(buf, buf + 1, --len);
    }
    return len;
}

// Writes Format's output: short pieces a character at a time (within the
// string's capacity, which the caller keeps from call to call, that costs
// less than calls of memcpy for a few bytes each).
class Sink {
  public:
    explicit Sink(std::string &out) : out_(out) {}

    // A single character is appended directly.
    void put(char c) { out_.push_back(c); }
    // Pieces longer than kShort go in as one append.
    void put(std::string_view s) {
        if (s.size() > kShort) {
            out_.append(s);
            return;
        }
        for (char c : s) out_.push_back(c);
    }
    void fill(char c, std::size_t count) {
        if (count) out_.append(count, c);
    }

  private:
    static constexpr std::size_t kShort = 8;
    std::string &out_;
};

}  // namespace

// The 400-byte buffer meets write_fixed's stated minimum.
void append_fixed(std::string &out, double v, int decimals) {
    char buf[400];
    out.append(buf, write_fixed(buf, v, decimals));
}

std::string fixed_float(double v, int decimals) {
    std::string out;
    append_fixed(out, v, decimals);
    return out;
}

// Always shows `digits` significant digits, which must be at least 1 since m[0] is read. 1234.5 at
// 3 digits gives "1.23E+003", and zero at 3 digits gives "0.00E+000".
std::string scientific_float(double v, int digits) {
    std::string m;
    int exp = 0;
    if (v == 0) {
        m.assign(static_cast<std::size_t>(digits), '0');
    } else {
        decompose(v, digits, m, exp);
    }
    std::string out = v < 0 ? "-" : "";
    out += m[0];
    if (m.size() > 1) {
        out += '.';
        out.append(m, 1);
    }
    char e[16];
    // The exponent takes at least three digits, so 12 becomes "E+012".
    std::snprintf(e, sizeof e, "E%c%03d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
    return out + e;
}

// wide selects a 64-bit range, otherwise 32-bit. A sign may come before the $ of a hex number, but
// blanks may not follow the sign.
bool parse_int(std::string_view s, bool wide, std::int64_t &out) {
    s = trim(s);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    std::uint64_t v = 0;
    if (s[0] == '$') {
        s.remove_prefix(1);
        if (s.empty()) return false;
        const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 16);
        if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
        // Narrow hex accepts any 32-bit pattern and reads it as signed, so "$FFFFFFFF" is -1.
        if (!wide && v > UINT32_MAX) return false;
        const std::int64_t bits =
            wide ? static_cast<std::int64_t>(v) : static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
        // Negation is done in unsigned arithmetic so that it wraps instead of overflowing. The
        // narrow result is then cut back to 32 bits: "-$80000000" gives -2147483648.
        out = negative ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(bits)) : bits;
        if (!wide) out = static_cast<std::int32_t>(static_cast<std::uint32_t>(out));
        return true;
    }
    if (s[0] < '0' || s[0] > '9') return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, 10);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
    const std::uint64_t limit = wide ? static_cast<std::uint64_t>(INT64_MAX) : static_cast<std::uint64_t>(INT32_MAX);
    // A negative value may reach one past the positive limit, so "-2147483648" is accepted narrow
    // but "2147483648" is not.
    if (v > limit + (negative ? 1 : 0)) return false;
    out = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
    return true;
}

bool parse_float(std::string_view s, double &out) {
    s = trim(s);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // Digits or a point must come first: no "inf", "nan" or second sign.
    if (s.empty() || !((s[0] >= '0' && s[0] <= '9') || s[0] == '.')) return false;
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
    // Values that overflow are refused through from_chars's error, and anything non-finite is
    // refused as well.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return false;
    out = negative ? -v : v;
    return true;
}

// The pieces are rebuilt from scratch. Each holds the literal text that precedes it, and the
// closing piece holds only the trailing literal. For "a%5.2fb" that means literal "a" with a
// directive of width 5, precision 2 and type 'f', then a closing piece with literal "b".
void parse_format(std::string_view fmt, ParsedFormat &out) {
    out.pieces.clear();
    const char *const base = fmt.data();
    const char *p = base;
    const char *const e = p + fmt.size();
    auto at = [&](const char *q) { return static_cast<std::uint32_t>(q - base); };
    auto number = [&](std::uint32_t &v) {
        const char *from = p;
        v = 0;
        while (p < e && *p >= '0' && *p <= '9') {
            v = static_cast<std::uint32_t>(
                std::min<std::size_t>(v * 10u + static_cast<std::size_t>(*p - '0'), kMaxWidth + 1));
            ++p;
        }
        return p != from;
    };
    for (;;) {
        FormatPiece piece;
        const char *literal = p;
        while (p < e && *p != '%') ++p;
        piece.literal_at = at(literal);
        piece.literal_len = at(p) - at(literal);
        if (p == e) {
            out.pieces.push_back(piece);
            return;
        }
        const char *start = p++;
        piece.spec_at = at(start);
        if (p < e && *p == '%') {
            ++p;
            piece.kind = FormatPiece::Kind::Percent;
            out.pieces.push_back(piece);
            continue;
        }
        piece.left = p < e && *p == '-';
        if (piece.left) ++p;
        number(piece.width);
        if (p < e && *p == '.') {
            ++p;
            piece.has_prec = number(piece.prec);
        }
        // A '%' at the end, or one with only flags and width as in "50%", becomes a Bad piece with
        // the rest of the text as its specifier.
        if (p == e) {
            piece.kind = FormatPiece::Kind::Bad;
            piece.spec_len = at(e) - piece.spec_at;
            piece.problem = "Format: unfinished specifier ";
            out.pieces.push_back(piece);
            return;
        }
        // Upper-case letters map to their lower case, so "%D" means "%d"; only the eight letters
        // listed next are known.
        piece.type = static_cast<char>(*p++ | 0x20);  // lower case
        piece.spec_len = at(p) - piece.spec_at;
        const bool known = std::string_view("duxefgns").find(piece.type) != std::string_view::npos;
        // Size is checked first, so an oversized width is reported even when the type is also
        // unknown.
        if (piece.width > kMaxWidth || piece.prec > kMaxWidth) {
            piece.kind = FormatPiece::Kind::Bad;
            piece.problem = "Format: width or precision too large in ";
        } else if (!known) {
            piece.kind = FormatPiece::Kind::Bad;
            piece.problem = "Format: unknown specifier ";
        } else {
            piece.kind = FormatPiece::Kind::Directive;
        }
        out.pieces.push_back(piece);
    }
}

// Literals are written as they come, and each directive takes the next argument in order. A Bad
// piece or a missing or mismatched argument stops with error set and false, leaving earlier output
// in out. Unused arguments are ignored.
bool render_format(std::string_view fmt, const ParsedFormat &parsed, const FormatArg *args, std::size_t n,
                   std::string &out, std::string &error) {
    Sink sink(out);
    std::size_t next = 0;
    char buf[400];
    for (const FormatPiece &f : parsed.pieces) {
        if (f.literal_len) sink.put(fmt.substr(f.literal_at, f.literal_len));
        if (f.kind == FormatPiece::Kind::End) continue;
        if (f.kind == FormatPiece::Kind::Percent) {
            sink.put('%');
            continue;
        }
        auto directive = [&]() {
            std::string quoted(1, '\'');
            quoted.append(fmt.substr(f.spec_at, f.spec_len));
            return quoted + '\'';
        };
        if (f.kind == FormatPiece::Kind::Bad) {
            error = std::string(f.problem) + directive();
            return false;
        }
        if (next >= n) {
            error = "Format: no argument for " + directive();
            return false;
        }
        const FormatArg &a = args[next++];
        auto mismatch = [&](const char *want) {
            error = "Format: argument " + std::to_string(next) + " for " + directive() + " is not " + want;
            return false;
        };
        const std::size_t width = f.width, prec = f.prec;
        const bool has_prec = f.has_prec, left = f.left;
        // The piece goes to buf, or for a string stays where it is.
        std::string_view piece;
        switch (f.type) {
            case 'd':
            case 'u':
            case 'x': {
                // For 'u' and 'x', negatives show their bit pattern: -1 prints as "4294967295" or
                // "FFFFFFFF", and values below INT32_MIN use all 64 bits. Hex digits are upper
                // case.
                if (a.kind != FormatArg::Kind::Int) return mismatch("an integer");
                std::uint64_t mag = 0;
                bool negative = false;
                if (f.type == 'd') {
                    negative = a.i < 0;
                    mag = negative ? 0 - static_cast<std::uint64_t>(a.i) : static_cast<std::uint64_t>(a.i);
                } else {
                    // Negative values show their bit pattern: 32 bits when they fit.
                    mag =
                        a.i < 0 && a.i >= INT32_MIN ? static_cast<std::uint32_t>(a.i) : static_cast<std::uint64_t>(a.i);
                }
                char digits[24];
                char *end = std::to_chars(digits, digits + sizeof digits, mag, f.type == 'x' ? 16 : 10).ptr;
                for (char *c = digits; c != end; ++c)
                    *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
                const std::size_t len = static_cast<std::size_t>(end - digits);
                // Precision pads with zeros after the sign, so %.5d of -42 gives "-00042".
                const std::size_t zeros = has_prec && len < prec ? prec - len : 0;
                // The extra byte is room for a sign. Precision can reach 65536, which would not
                // fit in buf.
                if (zeros + len + 1 > sizeof buf) {
                    // Too long for buf: straight to the output, padded around.
                    const std::size_t size = zeros + len + (negative ? 1 : 0);
                    const std::size_t pad = size < width ? width - size : 0;
                    if (!left) sink.fill(' ', pad);
                    if (negative) sink.put('-');
                    sink.fill('0', zeros);
                    sink.put(std::string_view(digits, len));
                    if (left) sink.fill(' ', pad);
                    continue;
                }
                char *t = buf;
                if (negative) *t++ = '-';
                for (std::size_t k = 0; k < zeros; ++k) *t++ = '0';
                for (char *c = digits; c != end; ++c) *t++ = *c;
                piece = std::string_view(buf, static_cast<std::size_t>(t - buf));
                break;
            }
            case 'e':
            case 'f':
            case 'g':
            case 'n': {
                double v = 0;
                if (a.kind == FormatArg::Kind::Float)
                    v = a.f;
                else if (a.kind == FormatArg::Kind::Int)
                    v = static_cast<double>(a.i);
                else
                    return mismatch("a number");
                // f and n default to 2 decimals, and any precision is capped at kMaxDigits.
                if (f.type == 'f') {
                    piece = std::string_view(
                        buf,
                        write_fixed(buf, v, static_cast<int>(std::min<std::size_t>(has_prec ? prec : 2, kMaxDigits))));
                } else if (f.type == 'n') {
                    std::string t =
                        fixed_float(v, static_cast<int>(std::min<std::size_t>(has_prec ? prec : 2, kMaxDigits)));
                    // Thousands separators in the whole part.
                    const std::size_t sign = t[0] == '-' ? 1 : 0;
                    std::size_t point = t.find('.');
                    if (point == std::string::npos) point = t.size();
                    // Commas go in from the point leftward every three digits, stopping short of
                    // the sign: 1234567.89 becomes "1,234,567.89", while "-123" gets none.
                    for (std::size_t k = point; k > sign + 3; k -= 3) t.insert(k - 3, 1, ',');
                    std::memcpy(buf, t.data(), t.size());
                    piece = std::string_view(buf, t.size());
                } else {
                    // e and g default to 15 digits, with precision clamped to 1..kMaxDigits, so
                    // %.0g gives one digit.
                    const int digits = static_cast<int>(std::clamp<std::size_t>(has_prec ? prec : 15, 1, kMaxDigits));
                    const std::string t = f.type == 'e' ? scientific_float(v, digits) : general_float(v, digits);
                    std::memcpy(buf, t.data(), t.size());
                    piece = std::string_view(buf, t.size());
                }
                break;
            }
            case 's':
                if (a.kind != FormatArg::Kind::Str) return mismatch("a string");
                // Precision cuts a string, so %.3s of "abcdef" gives "abc".
                piece = has_prec ? a.s.substr(0, prec) : a.s;
                break;
            default: error = "Format: unknown specifier " + directive(); return false;
        }
        // Width counts bytes and pads with spaces only, on the left unless '-' was given: %-6d of
        // 42 gives "42" followed by four spaces.
        const std::size_t pad = piece.size() < width ? width - piece.size() : 0;
        if (!left) sink.fill(' ', pad);
        sink.put(piece);
        if (left) sink.fill(' ', pad);
    }
    return true;
}

}  // namespace pscript::detail
