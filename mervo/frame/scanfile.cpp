// Stored scan files.
//
// A container is written as 8-bit text: "!?", the magic line, the VERSION
// text, then one key=value line per record with free-form number lists after
// some of them, an "extra=" line and finally an opaque block of host bytes.
// The writer and the reader share the line formats below, so a file read back
// holds what was written, to the precision of the text (six significant
// digits, nine for UNITSIZE).
//
// Lines are written with LF. The reader folds CR LF to LF everywhere except in
// the host block, which it hands back byte for byte.
//
// A stored file is outside input: every count in it is checked against the
// record that is to hold it before anything is stored, and numbers are parsed
// here rather than with sscanf (whose overflow behaviour is undefined).
#include "scanfile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "acquire.h"
#include "base/alloc.h"
#include "base/numeric.h"
#include "engine.h"
#include "measure/errmask.h"
#include "measure/measure.h"
#include "plugins.h"

namespace tarnix {
namespace {

// ---- Line formats -------------------------------------------------------------
//
// printf notation. %ld and %lu are 32-bit like every other integer conversion
// here (the files come from a platform with 32-bit long); %g gives six
// significant digits.

constexpr std::string_view kMagic = "Zanmor Verifier 2.0 Stored Scan";
constexpr std::string_view kContainerLine = "psp=%d,%d,%d %ld";
constexpr std::string_view kReaderLine = "rip=%u,%u,%u,%u %u,%u,%ld,%u %u,%u %u,%u,%u,%u %ld";
constexpr std::string_view kScanHeader = "[sip%d]";
constexpr std::string_view kBarcodeLine = "bcp=%d,%d,%d %d,%d %ld %x,%x";
constexpr std::string_view kCheckLine = "cdp=%d,%d";
constexpr std::string_view kProfileLine = "anp=%d,%d %d:";
constexpr std::string_view kMarginLine = "mar=%u,%g,%u,%d";
constexpr std::string_view kTradLine = "tsp=%d";
constexpr std::string_view kGainLine = "cgp=%u,%u,%u,%u %g,%lu,%g,%g,%d %g,%g,%g";
constexpr std::string_view kAnsiLine = "asp=%d,%u,%u";
constexpr std::string_view kCharLine = "cip=%g,%lu %g,%g %g %g %g,%d %g,%d %g,%d %g,%d %g,%g,%g,%g";
constexpr std::string_view kElementLine = "bip=%d,%g,%u,%u,%u";
constexpr std::string_view kSummaryLine = "cop=%.9g %u";
constexpr std::string_view kTradSummaryLine = "tip=%g,%g,%g %g %g,%g %g";
constexpr std::string_view kAnsiSummaryLine = "aip=%u,%u,%u,%u,%u %g,%g,%g %g,%g %g,%g";
constexpr std::string_view kGradesLine = "app=%g,%g,%g,%g,%g,%g,%g %g";
constexpr std::string_view kExtraLine = "extra=%d";

constexpr int kMaxFields = 18;          // most values on one line (cip=)
constexpr size_t kLinePiece = 1023;     // longer lines are read in pieces
constexpr size_t kExtraLinePiece = 79;  // pieces looked at for the "extra=" line
constexpr size_t kVersionChars = VERSIONLENGTH - 1;
constexpr int kSamplesFirstLine = 12;  // profile line breaks: after the 12th sample,
constexpr int kSamplesPerLine = 16;    // then after every 16th
constexpr int kMaxStatus = DECODEUNKNOWN;
constexpr int kMaxMarginVerdict = MARGIN_UNKNOWN;

// Character classes of the C locale, whatever locale the host has chosen
// (and without a call into the C library for every character).
constexpr bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_xdigit(int c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
constexpr uint32_t hex_digit(int c) {
    return is_digit(c) ? static_cast<uint32_t>(c - '0') : static_cast<uint32_t>((c | 0x20) - 'a' + 10);
}
static_assert(!is_space(EOF) && !is_digit(EOF) && !is_xdigit(EOF));

// The value of every byte as a hex digit, -1 for the others.
constexpr std::array<int8_t, 256> kHexValue = [] {
    std::array<int8_t, 256> t{};
    for (int c = 0; c < 256; ++c) t[static_cast<size_t>(c)] = is_xdigit(c) ? static_cast<int8_t>(hex_digit(c)) : -1;
    return t;
}();

// One value of a line: an integer (any of the integer conversions) or a float.
struct Value {
    int64_t i = 0;
    float f = 0.0f;

    Value() = default;
    template <class T>
    requires std::is_integral_v<T> Value(T v) : i(static_cast<int64_t>(v)) {}
    Value(float v) : f(v) {}
};

// The integer behind an enumeration field, read without assuming that it
// holds one of the enumerators (a host may have filled the record) nor that
// it is aligned (the reader information is packed).
int32_t enum_value(const void *field) {
    int32_t v;
    std::memcpy(&v, field, sizeof v);
    return v;
}

int32_t reader_enum(const TNEWREADERINFO &r, size_t offset) {
    return enum_value(reinterpret_cast<const char *>(&r) + offset);
}

// ---- Writing ------------------------------------------------------------------

// Digits of an integer in base 10 or 16 (lower case), zero-padded to `width`.
// (Written out here: the standard library's integer conversion templates
// would be instantiated with default visibility and leak out of the library.)
template <class T>
void append_number(std::string &out, T value, unsigned base = 10, size_t width = 0) {
    static_assert(std::is_integral_v<T>);
    char buf[24];
    size_t n = 0;
    const bool negative = value < 0;
    uint64_t v = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
        buf[n++] = "0123456789abcdef"[v % base];
        v /= base;
    } while (v != 0);
    if (negative) out.push_back('-');
    if (n < width) out.append(width - n, '0');
    while (n > 0) out.push_back(buf[--n]);
}

void append_float(std::string &out, float value, int precision) {
    // Locale-independent, and the same digits as printf's %.*g.
    char buf[64];
    const auto r =
        std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::general, precision);
    out.append(buf, r.ptr);
}

// Appends `values` formatted by `format` (the subset of printf used by the
// line formats: flags 0, a width, a precision, l, and d u x g).
void append_format(std::string &out, std::string_view format, std::initializer_list<Value> values) {
    const Value *v = values.begin();
    for (size_t k = 0; k < format.size(); ++k) {
        if (format[k] != '%') {
            out.push_back(format[k]);
            continue;
        }
        size_t width = 0;
        int precision = kStoredDigits;
        while (++k < format.size() && is_digit(format[k])) width = width * 10 + static_cast<size_t>(format[k] - '0');
        if (format[k] == '.') {
            precision = 0;
            while (is_digit(format[++k])) precision = precision * 10 + (format[k] - '0');
        }
        while (format[k] == 'l') ++k;
        const Value value = v != values.end() ? *v++ : Value{};
        switch (format[k]) {
            case 'd': append_number(out, static_cast<int32_t>(value.i)); break;
            case 'u': append_number(out, static_cast<uint32_t>(value.i)); break;
            case 'x': append_number(out, static_cast<uint32_t>(value.i), 16, width); break;
            case 'g': append_float(out, value.f, precision); break;
            default: break;
        }
    }
}

// Collects the text of a file and writes it in large pieces.
class Output {
  public:
    explicit Output(std::FILE *f) : f_(f) { text_.reserve(kFlushAt + 1024); }

    void line(std::string_view format, std::initializer_list<Value> values) {
        append_format(text_, format, values);
        text_.push_back('\n');
        flush_if_full();
    }
    std::string &text() { return text_; }
    void flush_if_full() {
        if (text_.size() >= kFlushAt) flush();
    }
    void flush() {
        if (!text_.empty() && std::fwrite(text_.data(), 1, text_.size(), f_) != text_.size()) failed_ = true;
        text_.clear();
    }
    void raw(const char *data, size_t n) {
        flush();
        if (n > 0 && std::fwrite(data, 1, n, f_) != n) failed_ = true;
    }
    bool failed() const { return failed_; }

  private:
    static constexpr size_t kFlushAt = 64 * 1024;
    std::FILE *f_;
    std::string text_;
    bool failed_ = false;
};

void write_summary(Output &out, const CODEINFO_T &c) {
    const TRADINFO_T &t = *c.TIP;
    const ANSIINFO_T &a = *c.AIP;
    const ANSIPARM_T &g = *c.APP;
    out.line(kSummaryLine, {c.UNITSIZE, c.APERTURE});
    out.line(kTradSummaryLine, {t.GAIN, t.WNR, t.Z, t.PCS, t.TOL, t.NBW, t.PCSMIN});
    out.line(kAnsiSummaryLine, {a.RMIN, a.RMAX, a.SC, a.EC, a.TH, a.MODULATION, a.DEF, a.DEC, a.N, a.G, a.Z, a.S});
    out.line(kGradesLine,
             {g.RMIN, g.SYMBOLCONTRAST, g.EDGECONTRAST, g.MODULATION, g.DECODABILITY, g.DEFECTS, g.DECODE, g.OVERALL});
}

void write_scan(Output &out, const SCANINFO_T &scan) {
    const BARCODE_T &b = *scan.BCP;
    // Counts are limited to what the records hold, so that the file always
    // describes what is in the buffers and reads back into them.
    const int bc = std::min<int>(b.BC, kMaxStoredElements);
    out.line(kBarcodeLine, {b.FLAGS, b.LLVERR, b.FORMERR, enum_value(&b.SYMB), bc, static_cast<int32_t>(b.ERRMASK),
                            b.DMASK, b.DTYPE});
    std::string &text = out.text();
    for (int k = 0; k <= bc; ++k) {
        append_number(text, static_cast<int32_t>(b.BARS[k]));
        text.push_back(' ');
    }
    text.push_back('\n');
    const uint32_t words = std::min<uint32_t>(b.RAW[0], kMaxStoredCodewords);
    append_number(text, static_cast<int32_t>(words));
    text.push_back(':');
    for (uint32_t k = 1; k <= words; ++k) {
        append_number(text, b.RAW[k]);
        text.push_back(' ');
    }
    text.push_back('\n');
    const int chars = std::min<int>(static_cast<unsigned char>(b.COOKED[0]), kMaxStoredCodewords);
    append_number(text, chars);
    text.push_back(':');
    for (int k = 1; k <= chars; ++k) {
        // Character codes are written as the sign-extended values of 8-bit
        // signed characters: 128 as 4294967168, 255 as 4294967295.
        const auto code = static_cast<signed char>(b.COOKED[k]);
        append_number(text, static_cast<uint32_t>(static_cast<int32_t>(code)));
        text.push_back(' ');
    }
    text.push_back('\n');
    for (const CHKDIGIT_T &cd : b.CHKDIGIT) out.line(kCheckLine, {cd.CDR, static_cast<uint16_t>(cd.CDC)});

    const ANALOGUE_T &a = *scan.ANP;
    const int64_t capacity = a.MEM ? std::min<int64_t>(a.SIZ, kMaxStoredSamples) : 0;
    const int64_t start = std::clamp<int64_t>(a.ANALOGUE_START, 0, capacity);
    const int64_t count = std::clamp<int64_t>(a.ANALOGUE_COUNT, 0, capacity - start);
    const int64_t samples = start + count;
    append_format(text, kProfileLine, {start, count, samples});
    for (int64_t k = 0; k < samples; ++k) {
        append_number(text, static_cast<uint32_t>(a.MEM[k]), 16, 4);
        text.push_back(' ');
        if ((k + 1) % kSamplesPerLine == kSamplesFirstLine) {
            text.push_back('\n');
            out.flush_if_full();
        }
    }
    text.push_back('\n');

    const TRADSCAN_T &t = *scan.TSP;
    for (const MARGINFO_T *m : {&t.LMAR, &t.RMAR})
        out.line(kMarginLine, {m->NOM, m->MODU, m->ACT, enum_value(&m->CHK)});
    const int gains = std::min<int>(t.CC, kMaxStoredChars);
    out.line(kTradLine, {gains});
    for (int k = 0; k < gains; ++k) {
        const CHARGAIN_T &g = t.CGP[k];
        out.line(kGainLine,
                 {g.COUNT, g.SELEM, g.PATT, g.CMODS, g.DKTOT, g.C, g.ACTDT, g.ACTLT, g.ACTSP, g.G, g.N, g.Z});
    }

    const ANSISCAN_T &s = *scan.ASP;
    const int infos = std::min<int>(s.CC, kMaxStoredChars);
    const int elements = std::min<int>(s.BC, kMaxStoredElements);
    out.line(kAnsiLine, {s.STRU, infos, elements});
    for (int k = 0; k < infos; ++k) {
        const CHARINFO_T &c = s.CIP[k];
        out.line(kCharLine, {c.V, c.C, c.S, c.WB, c.RTB, c.RTS, c.A.NB.A, c.A.NB.C, c.A.NS.A, c.A.NS.C, c.A.WB.A,
                             c.A.WB.C, c.A.WS.A, c.A.WS.C, c.E[0][0], c.E[0][1], c.E[1][0], c.E[1][1]});
    }
    for (int k = 0; k <= elements; ++k) {
        const BARINFO_T &e = s.BIP[k];
        out.line(kElementLine, {e.START, e.WIDTH, e.PEAK, e.INFLECTION, e.ERN});
    }

    write_summary(out, *scan.COP);
}

bool summary_usable(const CODEINFO_T *c) { return c && c->TIP && c->AIP && c->APP; }

bool scan_usable(const SCANINFO_T &s) {
    return s.BCP && s.BCP->BARS && s.BCP->RAW && s.BCP->COOKED && s.ANP && s.TSP && s.TSP->CGP && s.ASP && s.ASP->CIP &&
           s.ASP->BIP && summary_usable(s.COP);
}

// ---- Reading ------------------------------------------------------------------

// The file as a stream of characters with CR LF folded to LF, able to go back
// to an earlier position.
class Input {
  public:
    explicit Input(std::FILE *f) : f_(f), buf_(kChunk) {}

    int get() {
        int c = raw_get();
        if (c == '\r' && raw_peek(0) == '\n') c = raw_get();
        return c;
    }
    int peek() {
        const int c = raw_peek(0);
        return c == '\r' && raw_peek(1) == '\n' ? '\n' : c;
    }
    int64_t tell() const { return base_ + static_cast<int64_t>(pos_); }
    void seek(int64_t at) {
        if (at >= base_ && at <= base_ + static_cast<int64_t>(len_)) {
            pos_ = static_cast<size_t>(at - base_);
            return;
        }
        std::fseek(f_, static_cast<long>(at), SEEK_SET);
        base_ = at;
        pos_ = len_ = 0;
    }

    // The next line, or its next `max` characters; the LF is consumed and not
    // kept. False at the end of the file with nothing read.
    bool read_line(std::string &line, size_t max) {
        line.clear();
        if (peek() == EOF) return false;
        // Most lines lie whole in the buffer: take them in one piece (a CR
        // right before the LF is folded away, as get() does).
        const char *start = buf_.data() + pos_;
        if (const void *lf = std::memchr(start, '\n', len_ - pos_)) {
            const size_t raw = static_cast<size_t>(static_cast<const char *>(lf) - start);
            const size_t n = raw > 0 && start[raw - 1] == '\r' ? raw - 1 : raw;
            if (n < max) {
                line.assign(start, n);
                pos_ += raw + 1;
                return true;
            }
        }
        while (line.size() < max) {
            const int c = get();
            if (c == EOF || c == '\n') break;
            line.push_back(static_cast<char>(c));
        }
        return true;
    }

    void skip_space() {
        while (is_space(peek())) get();
    }

    // A decimal integer with an optional sign after white space; nothing is
    // consumed when there is none. Saturates far beyond any field.
    bool read_int(int64_t &value) {
        // Within the buffer a CR LF is white space like any other, so the
        // bytes can be read as they are; a number that reaches the end of
        // the buffer is read again below, where the buffer is refilled.
        size_t p = pos_;
        while (p < len_ && is_space(byte(p))) ++p;
        size_t q = p;
        bool negative = false;
        if (q < len_ && (byte(q) == '+' || byte(q) == '-')) negative = byte(q++) == '-';
        int64_t v = 0;
        const size_t digits = q;
        for (; q < len_ && is_digit(byte(q)); ++q) v = std::min<int64_t>(v * 10 + (byte(q) - '0'), kSaturated);
        if (q < len_) {
            if (q == digits) {
                pos_ = p;
                return false;
            }
            pos_ = q;
            value = negative ? -v : v;
            return true;
        }
        return read_int_slowly(value);
    }

    // Hex digits after white space; false when there are none.
    bool read_hex(uint32_t &value) {
        size_t p = pos_;
        while (p < len_ && is_space(byte(p))) ++p;
        // The usual sample: four digits and a blank.
        if (p + 4 < len_) {
            const int a = kHexValue[byte(p)], b = kHexValue[byte(p + 1)], c = kHexValue[byte(p + 2)],
                      d = kHexValue[byte(p + 3)];
            if ((a | b | c | d) >= 0 && kHexValue[byte(p + 4)] < 0) {
                value = static_cast<uint32_t>(a << 12 | b << 8 | c << 4 | d);
                pos_ = p + 4;
                return true;
            }
        }
        size_t q = p;
        uint32_t v = 0;
        for (; q < len_ && is_xdigit(byte(q)); ++q)
            if (v <= 0xFFFFFu) v = v * 16 + hex_digit(byte(q));  // beyond that it stays too large for a sample
        if (q < len_) {
            pos_ = q;
            value = v;
            return q > p;
        }
        return read_hex_slowly(value);
    }

    // Skips the text up to the next white space (a value that is no number).
    void skip_token() {
        while (peek() != EOF && !is_space(peek())) get();
    }

    // The next value of a list: true with the number, or false when the text
    // there is no number, which is then skipped.
    bool read_value(int64_t &value) {
        if (read_int(value)) return true;
        skip_token();
        return false;
    }

    bool expect(char c) {
        if (peek() != c) return false;
        get();
        return true;
    }

    // Up to `n` bytes as they are in the file.
    size_t read_raw(char *dst, size_t n) {
        size_t done = std::min(n, len_ - pos_);
        std::memcpy(dst, buf_.data() + pos_, done);
        pos_ += done;
        if (done < n) {
            // The buffer is used up and the file stands right after it.
            base_ += static_cast<int64_t>(len_);
            pos_ = len_ = 0;
            const size_t more = std::fread(dst + done, 1, n - done, f_);
            done += more;
            base_ += static_cast<int64_t>(more);
        }
        return done;
    }

  private:
    static constexpr size_t kChunk = 64 * 1024;

    int byte(size_t at) const { return static_cast<unsigned char>(buf_[at]); }

    // The same readings character by character, across buffer refills.
    bool read_int_slowly(int64_t &value) {
        skip_space();
        const int64_t mark = tell();
        bool negative = false;
        if (peek() == '+' || peek() == '-') negative = get() == '-';
        if (!is_digit(peek())) {
            seek(mark);
            return false;
        }
        int64_t v = 0;
        while (is_digit(peek())) v = std::min<int64_t>(v * 10 + (get() - '0'), kSaturated);
        value = negative ? -v : v;
        return true;
    }
    bool read_hex_slowly(uint32_t &value) {
        skip_space();
        if (!is_xdigit(peek())) return false;
        uint32_t v = 0;
        while (is_xdigit(peek())) {
            const uint32_t d = hex_digit(get());
            if (v <= 0xFFFFFu) v = v * 16 + d;
        }
        value = v;
        return true;
    }

    static constexpr int64_t kSaturated = int64_t{1} << 53;

    int raw_get() {
        if (pos_ >= len_ && !fill(1)) return EOF;
        return static_cast<unsigned char>(buf_[pos_++]);
    }
    int raw_peek(size_t ahead) {
        if (pos_ + ahead >= len_ && !fill(ahead + 1)) return EOF;
        return static_cast<unsigned char>(buf_[pos_ + ahead]);
    }
    // Makes `need` bytes available from pos_, keeping the unread ones.
    bool fill(size_t need) {
        std::memmove(buf_.data(), buf_.data() + pos_, len_ - pos_);
        base_ += static_cast<int64_t>(pos_);
        len_ -= pos_;
        pos_ = 0;
        while (len_ < need) {
            const size_t n = std::fread(buf_.data() + len_, 1, buf_.size() - len_, f_);
            if (n == 0) return false;
            len_ += n;
        }
        return true;
    }

    std::FILE *f_;
    std::vector<char> buf_;
    int64_t base_ = 0;  // file position of buf_[0]
    size_t pos_ = 0;
    size_t len_ = 0;
};

// What a line gave for a format: how many values, how many characters were
// used, and whether the whole format matched.
struct Scanned {
    int count = 0;
    size_t used = 0;
    bool complete = false;
};

bool parse_decimal(std::string_view s, size_t &pos, int64_t &value) {
    size_t p = pos;
    bool negative = false;
    if (p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
    if (p >= s.size() || !is_digit(s[p])) return false;
    int64_t v = 0;
    for (; p < s.size() && is_digit(s[p]); ++p) v = std::min<int64_t>(v * 10 + (s[p] - '0'), int64_t{1} << 53);
    value = negative ? -v : v;
    pos = p;
    return true;
}

bool parse_hex(std::string_view s, size_t &pos, int64_t &value) {
    size_t p = pos;
    if (p >= s.size() || !is_xdigit(s[p])) return false;
    int64_t v = 0;
    for (; p < s.size() && is_xdigit(s[p]); ++p) v = std::min<int64_t>(v * 16 + hex_digit(s[p]), int64_t{1} << 53);
    value = v;
    pos = p;
    return true;
}

bool parse_float(std::string_view s, size_t &pos, float &value) {
    size_t p = pos;
    if (p < s.size() && s[p] == '+') ++p;  // printf never writes it, but it is a number
    float v = 0.0f;
    const auto r = std::from_chars(s.data() + p, s.data() + s.size(), v);
    if (r.ec != std::errc()) return false;
    value = v;
    pos = static_cast<size_t>(r.ptr - s.data());
    return true;
}

// Reads `text` by `format` the way sscanf would (white space in the format
// matches any white space, conversions skip leading white space, other
// characters must match exactly), stopping at the first mismatch.
Scanned scan_line(std::string_view text, std::string_view format, Value *out) {
    Scanned r;
    size_t p = 0;
    auto skip_space = [&] {
        while (p < text.size() && is_space(text[p])) ++p;
    };
    for (size_t k = 0; k < format.size(); ++k) {
        const char f = format[k];
        if (is_space(f)) {
            skip_space();
            continue;
        }
        if (f != '%') {
            if (p >= text.size() || text[p] != f) {
                r.used = p;
                return r;
            }
            ++p;
            continue;
        }
        while (++k < format.size() && (is_digit(format[k]) || format[k] == '.' || format[k] == 'l')) {}
        skip_space();
        bool ok = false;
        Value &v = out[r.count];
        switch (format[k]) {
            case 'd':
            case 'u': ok = parse_decimal(text, p, v.i); break;
            case 'x': ok = parse_hex(text, p, v.i); break;
            case 'g': ok = parse_float(text, p, v.f); break;
            default: break;
        }
        if (!ok) {
            r.used = p;
            return r;
        }
        ++r.count;
    }
    r.used = p;
    r.complete = true;
    return r;
}

bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

// Reads the container's records from a file, in file order.
class Loader {
  public:
    Loader(std::FILE *f, POLYSCAN_T &p) : in_(f), p_(p) {}

    int32_t run(int32_t *extra_length, char *extra) {
        if (int32_t r = header(); r != kLoadOk) return r;
        if (int32_t r = container(); r != kLoadOk) return r;
        if (!reader()) return kLoadBadReader;
        if (!summary(p_.AVGE[0])) return kLoadBadSummary;
        const int32_t recalc = settings().general.recalc;
        for (int i = 0; i < p_.NUMSCANS; ++i)
            if (int32_t r = scan(i, recalc); r != kLoadOk) return r;
        if (recalc >= 1) average_container(&p_);
        if (p_.NUMSCANS == 0) forget_decode(p_.AVGE[0]);
        return extra_block(extra_length, extra);
    }

  private:
    // A file without scans has no decode; the averaged decode of whatever was
    // loaded or read before must not pass for this file's.
    static void forget_decode(CODEINFO_T &c) {
        *c.SYMP = NOSYMB;
        c.RAW[0] = 0;
        c.COOKED[0] = 0;
        for (int k = 0; k < MAX_CDFUNC; ++k) c.CDP[k] = {static_cast<int16_t>(CDNOCHK), static_cast<int16_t>(CDNOCHK)};
    }

    // "!?", the magic line and the VERSION line.
    int32_t header() {
        if (in_.get() != '!' || in_.get() != '?') return kLoadNoFile;
        in_.skip_space();
        for (const char m : kMagic)
            if (in_.get() != static_cast<unsigned char>(m)) return kLoadBadMagic;
        // The rest of the magic line is not looked at; the VERSION text is the
        // whole next line, even when it is empty or starts with blanks.
        while (in_.peek() != EOF && in_.get() != '\n') {}
        std::string version;
        for (;;) {
            const int c = in_.get();
            if (c == '\n') break;
            if (c == EOF || version.size() == kVersionChars) return kLoadLongVersion;
            version.push_back(static_cast<char>(c));
        }
        std::memcpy(p_.VERSION, version.data(), version.size());
        p_.VERSION[version.size()] = '\0';
        return kLoadOk;
    }

    // The next line that holds "=", parsed by `format`; how many values it gave.
    int keyed(std::string_view format) {
        int64_t start = 0;
        return keyed_at(format, start).count;
    }
    Scanned keyed_at(std::string_view format, int64_t &start) {
        for (;;) {
            start = in_.tell();
            if (!in_.read_line(line_, kLinePiece)) return {};
            if (line_.find('=') != std::string::npos) return scan_line(line_, format, v_);
        }
    }

    int32_t container() {
        if (keyed(kContainerLine) != 4) return kLoadBadContainer;
        const int64_t slots = v_[0].i, scans = v_[1].i, upto = v_[2].i, when = v_[3].i;
        // A file whose scan count does not fit its own container would write
        // past the slots; so would absurd counts.
        if (!in_range(scans, 0, UINT16_MAX) || !in_range(slots, scans + 1, UINT16_MAX) ||
            !in_range(upto, 1, UINT16_MAX) || !in_range(when, INT32_MIN, INT32_MAX))
            return kLoadBadContainer;
        if (scans >= p_.MAXSCANS) {
            if (slots > kMaxStoredSlots) return kLoadBadContainer;
            grow(static_cast<int32_t>(slots));
        }
        p_.NUMSCANS = static_cast<uint16_t>(scans);
        p_.SCANUPTO = static_cast<uint16_t>(upto);
        p_.WHEN = static_cast<int32_t>(when);
        return kLoadOk;
    }

    // Re-creates the container's scan storage with `slots` slots; the record
    // itself, its reader information and its VERSION stay.
    void grow(int32_t slots) {
        POLYSCAN_T *fresh = new_container(slots);
        std::swap(p_, *fresh);
        std::swap(p_.READER, fresh->READER);
        std::swap(p_.VERSION, fresh->VERSION);
        free_container(fresh);
    }

    bool reader() {
        const int n = keyed(kReaderLine);
        if (n < 14) return false;
        // The enumerations are refused outside their values: hosts may index
        // tables by them.
        if (!in_range(v_[8].i, RTUNKNOWN, RTLASER) || !in_range(v_[9].i, MPUNKNOWN, MPMOTOR)) return false;
        TNEWREADERINFO &r = *p_.READER;
        r.SERIALNUMBER = static_cast<uint16_t>(v_[0].i);
        r.FIRMWAREVERS = static_cast<uint16_t>(v_[1].i);
        r.PROGCHECKSUM = static_cast<uint16_t>(v_[2].i);
        r.BOOTCHECKSUM = static_cast<uint16_t>(v_[3].i);
        r.RESOLUTION = static_cast<uint16_t>(v_[4].i);
        r.WAVELENGTH = static_cast<uint16_t>(v_[5].i);
        r.SIZEOFSAMPLE = static_cast<int32_t>(v_[6].i);
        r.NUMOFSAMPLES = static_cast<uint16_t>(v_[7].i);
        r.READERTYPE = static_cast<TREADERTYPE>(v_[8].i);
        r.MOTIVEPOWER = static_cast<TMOTIVEPOWER>(v_[9].i);
        r.CALMIN = static_cast<uint16_t>(v_[10].i);
        r.CALMAX = static_cast<uint16_t>(v_[11].i);
        r.ADMIN = static_cast<uint16_t>(v_[12].i);
        r.ADMAX = static_cast<uint16_t>(v_[13].i);
        r.LASTCAL = n >= 15 ? static_cast<int32_t>(v_[14].i) : -1;
        return true;
    }

    bool summary(CODEINFO_T &c) {
        if (keyed(kSummaryLine) != 2) return false;
        c.UNITSIZE = v_[0].f;
        c.APERTURE = static_cast<uint16_t>(v_[1].i);

        const int n = keyed(kTradSummaryLine);
        if (n < 6) return false;
        TRADINFO_T &t = *c.TIP;
        t = {v_[0].f, v_[1].f, v_[2].f, v_[3].f, v_[4].f, v_[5].f, n >= 7 ? v_[6].f : 0.0f};

        if (keyed(kAnsiSummaryLine) != 12) return false;
        ANSIINFO_T &a = *c.AIP;
        a.RMIN = static_cast<uint16_t>(v_[0].i);
        a.RMAX = static_cast<uint16_t>(v_[1].i);
        a.SC = static_cast<uint16_t>(v_[2].i);
        a.EC = static_cast<uint16_t>(v_[3].i);
        a.TH = static_cast<uint16_t>(v_[4].i);
        a.MODULATION = v_[5].f;
        a.DEF = v_[6].f;
        a.DEC = v_[7].f;
        a.N = v_[8].f;
        a.G = v_[9].f;
        a.Z = v_[10].f;
        a.S = v_[11].f;

        if (keyed(kGradesLine) != 8) return false;
        *c.APP = {v_[0].f, v_[1].f, v_[2].f, v_[3].f, v_[4].f, v_[5].f, v_[6].f, v_[7].f};
        return true;
    }

    int32_t scan(int i, int32_t recalc) {
        for (;;) {
            if (!in_.read_line(line_, kLinePiece)) return kLoadBadScanHeader;
            if (scan_line(line_, kScanHeader, v_).count == 1) break;
        }
        if (v_[0].i != i) return kLoadBadScanHeader;

        SCANINFO_T &s = p_.SIP[i];
        int barcode_values = 0;
        if (!barcode(*s.BCP, barcode_values)) return kLoadBadBarcode;
        if (!profile(*s.ANP)) return kLoadBadProfile;
        if (!traditional(*s.TSP)) return kLoadBadTraditional;
        if (!ansi(*s.ASP)) return kLoadBadAnsi;
        if (!summary(*s.COP)) return kLoadBadScanSummary;

        // Files without an error mask get the one the analysis would give.
        if (barcode_values == 5) s.BCP->ERRMASK = final_errmask(s, *p_.READER);
        if (recalc >= 3)
            verdict_step(s, *p_.READER);
        else if (recalc == 2)
            grade_scan(*s.COP->APP, *s.COP->AIP, s.BCP->ERRMASK);
        return kLoadOk;
    }

    bool barcode(BARCODE_T &b, int &values) {
        values = keyed(kBarcodeLine);
        if (values < 5) return false;
        const int64_t symb = v_[3].i, bc = v_[4].i;
        if (!in_range(symb, NOSYMB, MAXSYMB - 1) || !in_range(bc, 0, kMaxStoredElements)) return false;
        b.FLAGS = static_cast<uint16_t>(v_[0].i);
        b.LLVERR = static_cast<int32_t>(v_[1].i);
        b.FORMERR = static_cast<int32_t>(v_[2].i);
        b.SYMB = static_cast<SYMB_E>(symb);
        b.BC = static_cast<uint16_t>(bc);
        b.ERRMASK = values >= 6 ? static_cast<uint32_t>(v_[5].i) : 0;
        b.DMASK = values >= 7 ? static_cast<int32_t>(v_[6].i) : 0;
        b.DTYPE = values >= 8 ? static_cast<int32_t>(v_[7].i) : 0;

        int64_t v = 0;
        for (int64_t k = 0; k <= bc; ++k) {
            if (!in_.read_int(v)) return false;
            b.BARS[k] = static_cast<uint16_t>(v);
        }
        // Codewords and text: a count, ":", then the values. A value that
        // cannot be read stands for an undecodable character; the list goes
        // on after it.
        int64_t n = 0;
        if (!in_.read_int(n) || !in_.expect(':') || n < 0) return false;
        n = std::min<int64_t>(n, kMaxStoredCodewords);
        b.RAW[0] = static_cast<uint32_t>(n);
        for (int64_t k = 1; k <= n; ++k) b.RAW[k] = in_.read_value(v) ? static_cast<uint32_t>(v) : BADCHAR;
        if (!in_.read_int(n) || !in_.expect(':') || n < 0) return false;
        n = std::min<int64_t>(n, kMaxStoredCodewords);
        b.COOKED[0] = static_cast<char>(n);
        for (int64_t k = 1; k <= n; ++k)
            b.COOKED[k] = static_cast<char>(in_.read_value(v) ? static_cast<uint8_t>(v) : uint8_t{255});

        for (CHKDIGIT_T &cd : b.CHKDIGIT) {
            if (keyed(kCheckLine) != 2) return false;
            cd.CDR = static_cast<int16_t>(v_[0].i);
            cd.CDC = static_cast<int16_t>(v_[1].i);
        }
        return true;
    }

    bool profile(ANALOGUE_T &a) {
        int64_t line_start = 0;
        const Scanned r = keyed_at(kProfileLine, line_start);
        if (r.count != 3 || !r.complete) return false;
        const int64_t start = v_[0].i, count = v_[1].i, samples = v_[2].i;
        if (start < 0 || count < 0 || samples != start + count || samples > kMaxStoredSamples) return false;
        // The samples follow on the same line.
        in_.seek(line_start + static_cast<int64_t>(r.used));
        if (static_cast<uint64_t>(samples) > a.SIZ || a.MEM == nullptr) {
            std::free(a.MEM);
            a.MEM = zalloc_array<uint16_t>(static_cast<size_t>(samples));
            a.SIZ = static_cast<uint32_t>(samples);
        }
        uint32_t v = 0;
        for (int64_t k = 0; k < samples; ++k) {
            if (!in_.read_hex(v) || v > UINT16_MAX) return false;
            a.MEM[k] = static_cast<uint16_t>(v);
        }
        a.ANALOGUE_START = static_cast<int32_t>(start);
        a.ANALOGUE_COUNT = static_cast<int32_t>(count);
        return true;
    }

    bool traditional(TRADSCAN_T &t) {
        for (MARGINFO_T *m : {&t.LMAR, &t.RMAR}) {
            if (keyed(kMarginLine) != 4 || !in_range(v_[3].i, MARGIN_OK, kMaxMarginVerdict)) return false;
            m->NOM = static_cast<uint16_t>(v_[0].i);
            m->MODU = v_[1].f;
            m->ACT = static_cast<uint16_t>(v_[2].i);
            m->CHK = static_cast<MVAL_E>(v_[3].i);
        }
        if (keyed(kTradLine) != 1 || !in_range(v_[0].i, 0, kMaxStoredChars)) return false;
        t.CC = static_cast<uint16_t>(v_[0].i);
        for (int k = 0; k < t.CC; ++k) {
            if (keyed(kGainLine) != 12) return false;
            CHARGAIN_T &g = t.CGP[k];
            g.COUNT = static_cast<uint16_t>(v_[0].i);
            g.SELEM = static_cast<uint16_t>(v_[1].i);
            g.PATT = static_cast<uint32_t>(v_[2].i);
            g.CMODS = static_cast<uint16_t>(v_[3].i);
            g.DKTOT = v_[4].f;
            g.C = static_cast<uint32_t>(v_[5].i);
            g.ACTDT = v_[6].f;
            g.ACTLT = v_[7].f;
            g.ACTSP = static_cast<uint16_t>(v_[8].i);
            g.G = v_[9].f;
            g.N = v_[10].f;
            g.Z = v_[11].f;
        }
        return true;
    }

    bool ansi(ANSISCAN_T &s) {
        if (keyed(kAnsiLine) != 3) return false;
        if (!in_range(v_[0].i, 0, kMaxStatus) || !in_range(v_[1].i, 0, kMaxStoredChars) ||
            !in_range(v_[2].i, 0, kMaxStoredElements))
            return false;
        s.STRU = static_cast<uint16_t>(v_[0].i);
        s.CC = static_cast<uint16_t>(v_[1].i);
        s.BC = static_cast<uint16_t>(v_[2].i);
        for (int k = 0; k < s.CC; ++k) {
            // Older files carry only the first 4 or 6 values; the rest are 0.
            const int n = keyed(kCharLine);
            if (n != 4 && n != 6 && n != 18) return false;
            std::fill(v_ + n, v_ + kMaxFields, Value{});
            CHARINFO_T &c = s.CIP[k];
            c.V = v_[0].f;
            c.C = static_cast<uint32_t>(v_[1].i);
            c.S = v_[2].f;
            c.WB = v_[3].f;
            c.RTB = v_[4].f;
            c.RTS = v_[5].f;
            c.A.NB = {v_[6].f, static_cast<uint16_t>(v_[7].i)};
            c.A.NS = {v_[8].f, static_cast<uint16_t>(v_[9].i)};
            c.A.WB = {v_[10].f, static_cast<uint16_t>(v_[11].i)};
            c.A.WS = {v_[12].f, static_cast<uint16_t>(v_[13].i)};
            c.E[0][0] = v_[14].f;
            c.E[0][1] = v_[15].f;
            c.E[1][0] = v_[16].f;
            c.E[1][1] = v_[17].f;
        }
        // Element lines up to BC + 1 of them, ending at the first other line.
        for (int k = 0; k <= s.BC; ++k) {
            const int64_t mark = in_.tell();
            if (!in_.read_line(line_, kLinePiece)) break;
            if (scan_line(line_, kElementLine, v_).count != 5) {
                in_.seek(mark);
                break;
            }
            BARINFO_T &e = s.BIP[k];
            e.START = static_cast<int32_t>(v_[0].i);
            e.WIDTH = v_[1].f;
            e.PEAK = static_cast<uint16_t>(v_[2].i);
            e.INFLECTION = static_cast<uint16_t>(v_[3].i);
            e.ERN = static_cast<uint16_t>(v_[4].i);
        }
        return true;
    }

    // The host block after the "extra=" line. Capacity comes in through
    // *extra_length; the delivered byte count goes out through it, and the
    // block is followed by a zero byte, which must fit too.
    int32_t extra_block(int32_t *extra_length, char *extra) {
        int64_t announced = 0;
        bool found = false;
        while (!found && in_.read_line(line_, kExtraLinePiece))
            if (scan_line(line_, kExtraLine, v_).count == 1) {
                found = true;
                announced = v_[0].i;
            }
        int32_t delivered = 0;
        if (found && announced != 0 && extra != nullptr && extra_length != nullptr) {
            const int32_t capacity = std::max<int32_t>(*extra_length, 0);
            const size_t n = in_.read_raw(extra, static_cast<size_t>(capacity));
            if (n >= static_cast<size_t>(capacity)) return kLoadExtraTooBig;
            extra[n] = '\0';
            delivered = static_cast<int32_t>(n);
        }
        // A buffer always holds a terminated text afterwards, an empty one
        // when the file had no block.
        if (delivered == 0 && extra != nullptr && extra_length != nullptr && *extra_length > 0) extra[0] = '\0';
        if (extra_length != nullptr) *extra_length = delivered;
        return kLoadOk;
    }

    Input in_;
    POLYSCAN_T &p_;
    std::string line_;
    Value v_[kMaxFields];
};

}  // namespace

int32_t save_container(const POLYSCAN_T &p, const char *path, int32_t extra_length, const char *extra) {
    if (path == nullptr || p.READER == nullptr || p.VERSION == nullptr || p.AVGE == nullptr ||
        !summary_usable(&p.AVGE[0]))
        return -1;
    // Only slots that exist can be written; a full container is written as
    // one slot larger so that the file keeps a free slot after its scans.
    const int scans = std::min<int>(p.NUMSCANS, p.MAXSCANS);
    const int slots = std::max<int>(p.MAXSCANS, scans + 1);
    if (scans > 0 && p.SIP == nullptr) return -1;
    for (int i = 0; i < scans; ++i)
        if (!scan_usable(p.SIP[i])) return -1;

    std::FILE *f = std::fopen(path, "wb");
    if (f == nullptr) return -1;
    Output out(f);
    std::string &text = out.text();
    text += "!?\n";
    text += kMagic;
    text.push_back('\n');
    // The VERSION text is one line: line breaks a host put into it would
    // break the file, so they are written as blanks.
    const size_t version_length = strnlen(p.VERSION, kVersionChars);
    for (size_t k = 0; k < version_length; ++k) {
        const char c = p.VERSION[k];
        text.push_back(c == '\n' || c == '\r' ? ' ' : c);
    }
    text.push_back('\n');
    out.line(kContainerLine, {slots, scans, p.SCANUPTO, p.WHEN});
    const TNEWREADERINFO &r = *p.READER;
    out.line(kReaderLine,
             {r.SERIALNUMBER, r.FIRMWAREVERS, r.PROGCHECKSUM, r.BOOTCHECKSUM, r.RESOLUTION, r.WAVELENGTH,
              r.SIZEOFSAMPLE, r.NUMOFSAMPLES, reader_enum(r, offsetof(TNEWREADERINFO, READERTYPE)),
              reader_enum(r, offsetof(TNEWREADERINFO, MOTIVEPOWER)), r.CALMIN, r.CALMAX, r.ADMIN, r.ADMAX, r.LASTCAL});
    write_summary(out, p.AVGE[0]);
    for (int i = 0; i < scans; ++i) {
        append_format(text, kScanHeader, {i});
        text.push_back('\n');
        write_scan(out, p.SIP[i]);
    }
    const int32_t block = extra != nullptr ? std::max<int32_t>(extra_length, 0) : 0;
    out.line(kExtraLine, {block});
    out.raw(extra, static_cast<size_t>(block));
    out.flush();
    const bool failed = out.failed() || std::fclose(f) != 0;
    return failed ? -1 : 0;
}

int32_t load_container(POLYSCAN_T &p, const char *path, int32_t *extra_length, char *extra) {
    if (path == nullptr) return kLoadNoFile;
    std::FILE *f = std::fopen(path, "rb");
    if (f == nullptr) return kLoadNoFile;
    Loader loader(f, p);
    const int32_t result = loader.run(extra_length, extra);
    std::fclose(f);
    return result;
}

}  // namespace tarnix

using namespace tarnix;

extern "C" {

int32_t mervo_save(const char *path, int32_t extralen, const char *extra) {
    const POLYSCAN_T *p = engine().container;
    return p ? save_container(*p, path, extralen, extra) : -1;
}

int32_t mervo_savepsp(POLYSCAN_T *p, const char *path, int32_t extralen, const char *extra) {
    return p ? save_container(*p, path, extralen, extra) : -1;
}

int32_t mervo_load(const char *path, int32_t *extralen, char *extra) {
    POLYSCAN_T *p = engine().container;
    const int32_t result = p ? load_container(*p, path, extralen, extra) : kLoadNoFile;
    // The result list follows the file: rebuilt from its block when results
    // are wanted at all, emptied otherwise and after any failure.
    if (result == kLoadOk && plugin_mode() != 0 && extra != nullptr && extralen != nullptr && *extralen > 0)
        parse_result_block(std::string_view(extra, static_cast<size_t>(*extralen)));
    else
        clear_plugin_results();
    return result;
}

}  // extern "C"
