#include "prosilutils.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace prosilutils {
namespace {

// A double's fixed-point text may run to 309 digits before the point.
constexpr size_t kFixedBuffer = 400;

// Whether `value` lies exactly halfway between two neighbours of `decimals`
// decimals. Such a value is k + 1/2 units of 10^-decimals; being a binary
// fraction, it is an odd multiple of 2^-(decimals + 1), and the converse
// holds as well.
bool is_tie(double value, int decimals) {
    const double x = std::ldexp(value, decimals + 1);  // exact: a power of two
    const double half = x * 0.5;                       // exact too
    return std::abs(x) < 0x1p53 && x == std::trunc(x) && half != std::trunc(half);
}

// The two-digit year of a date.
int short_year(int year) { return ((year % 100) + 100) % 100; }

constexpr float kNone = -1.0f;  // an element without a nominal width

struct BarData {
    float nominal = 0.0f;
    float actual = 0.0f;
    int32_t modules = 0;
};

bool is_module_symbology(SYMB_E s) { return s == EAN || s == C128 || s == RSS || s == C93; }
bool is_two_width_symbology(SYMB_E s) { return s == C39 || s == ITF || s == CBAR || s == MSI; }

// EAN/UPC characters 1, 2, 7 and 8 are printed with their bars a thirteenth
// of a module narrower or wider than the pattern says; `c` holds the set in
// its high nibble and the digit in its low one.
double ean_adjustment(uint32_t c, bool dark_module) {
    const uint32_t set = c & 0xF0u, digit = c & 0x0Fu;
    double f = 0.0;
    const bool small = digit == 1 || digit == 2, large = digit == 7 || digit == 8;
    if (set == 0x10 || set == 0x20) {
        if (small) f = 1.0 / 13;
        if (large) f = -1.0 / 13;
    } else if (set == 0x00 || set == 0x30) {
        if (small) f = -1.0 / 13;
        if (large) f = 1.0 / 13;
    }
    return dark_module ? f : -f;
}

}  // namespace

// ---- Numbers --------------------------------------------------------------------------

void append_fixed(std::string &out, double value, int decimals) {
    decimals = std::clamp(decimals, 0, 17);
    // The conversion rounds the exact binary value correctly; only a value
    // exactly halfway needs help to go away from zero.
    if (std::isfinite(value) && is_tie(value, decimals))
        value = std::nextafter(
            value, value > 0 ? std::numeric_limits<double>::infinity() : -std::numeric_limits<double>::infinity());
    char buf[kFixedBuffer];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    const char *first = buf, *end = r.ec == std::errc() ? r.ptr : buf;
    // A small negative value that rounds to zero shows as zero, not "-0".
    if (end > first && *first == '-' && std::all_of(first + 1, end, [](char c) { return c == '0' || c == '.'; }))
        ++first;
    out.append(first, end);
}

std::string fixed(double value, int decimals) {
    std::string s;
    append_fixed(s, value, decimals);
    return s;
}

void append_signed_deviation(std::string &out, double value) {
    if (!std::isfinite(value)) {
        out.push_back(' ');
        append_fixed(out, value, 0);
        return;
    }
    const double r = std::round(value);  // halves away from zero
    if (r == 0.0) {
        out += "  000";
        return;
    }
    out += r > 0 ? " +" : " -";
    std::string digits;
    append_fixed(digits, std::abs(r), 0);
    if (digits.size() < 3) out.append(3 - digits.size(), '0');
    out += digits;
}

void append_bracketed(std::string &out, double value) {
    out.push_back('[');
    append_fixed(out, value, 1);
    out.push_back(']');
}

int64_t round_half_even(double value) {
    if (!std::isfinite(value)) return 0;
    const double r = std::nearbyint(std::clamp(value, -9.2e18, 9.2e18));
    return static_cast<int64_t>(r);
}

// ---- Dates ------------------------------------------------------------------------------

std::string format_date(const std::tm &t, DateForm form) {
    char buf[128];
    const int year = t.tm_year + 1900, month = t.tm_mon + 1;
    int n = 0;
    switch (form) {
        case DateForm::UK: n = std::snprintf(buf, sizeof buf, "%d/%d/%02d", t.tm_mday, month, short_year(year)); break;
        case DateForm::US: n = std::snprintf(buf, sizeof buf, "%d/%d/%02d", month, t.tm_mday, short_year(year)); break;
        case DateForm::ISO: n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", year, month, t.tm_mday); break;
        case DateForm::Compact:
            n = std::snprintf(buf, sizeof buf, "%04d%02d%02d-%02d%02d%02d", year, month, t.tm_mday, t.tm_hour, t.tm_min,
                              t.tm_sec);
            break;
        case DateForm::LocaleDate: n = static_cast<int>(std::strftime(buf, sizeof buf, "%x", &t)); break;
        case DateForm::LocaleTime: n = static_cast<int>(std::strftime(buf, sizeof buf, "%X", &t)); break;
    }
    return std::string(buf, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof buf) - 1)));
}

// ---- Magnification -------------------------------------------------------------------------

namespace {

// The nominal module width in micrometres and the limits of one summary's
// symbology, or a nominal of 0 where none applies.
struct Nominal {
    double module = 0.0;
    double low = 0.0;
    double high = 0.0;
};

Nominal nominal_of(const CODEINFO_T &c, bool genspec) {
    if (c.SYMP == nullptr) return {};
    const size_t length = c.COOKED != nullptr ? std::min<size_t>(static_cast<unsigned char>(c.COOKED[0]), 99) : 0;
    switch (*c.SYMP) {
        case EAN: return {330.0, 245.85, 661.65};
        case ITF:
            if (genspec && length == 14) return {1016.0, 494.5, 1021.08};
            return {};
        case C128:
            if (length >= 1 && static_cast<unsigned char>(c.COOKED[1]) == 0x80) return {1016.0, 249.5, 1021.08};
            return {};
        default: return {};
    }
}

}  // namespace

double magnification(const CODEINFO_T &summary, bool genspec) {
    const Nominal n = nominal_of(summary, genspec);
    if (n.module == 0.0 || summary.TIP == nullptr) return 0.0;
    return 100.0 * summary.TIP->NBW / n.module;
}

bool is_magnification_ok(const CODEINFO_T &summary, bool genspec) {
    const Nominal n = nominal_of(summary, genspec);
    if (n.module == 0.0 || summary.TIP == nullptr) return true;
    const double nbw = summary.TIP->NBW;
    return nbw >= n.low && nbw <= n.high;
}

// ---- Quiet zones --------------------------------------------------------------------------

namespace {

template <class F>
void for_each_scan(const POLYSCAN_T &p, F f) {
    if (p.SIP == nullptr) return;
    const int n = std::min<int>(p.NUMSCANS, p.MAXSCANS);
    for (int i = 0; i < n; ++i)
        if (p.SIP[i].TSP != nullptr) f(*p.SIP[i].TSP);
}

}  // namespace

bool is_left_margin_ok(const POLYSCAN_T &p) {
    bool ok = true;
    for_each_scan(p, [&](const TRADSCAN_T &t) { ok = ok && t.LMAR.CHK != MARGIN_BAD; });
    return ok;
}

bool is_right_margin_ok(const POLYSCAN_T &p) {
    bool ok = true;
    for_each_scan(p, [&](const TRADSCAN_T &t) { ok = ok && t.RMAR.CHK != MARGIN_BAD; });
    return ok;
}

bool are_light_margins_ok(const POLYSCAN_T &p) { return is_left_margin_ok(p) && is_right_margin_ok(p); }

float worst_left_margin(const POLYSCAN_T &p) {
    float worst = 999.0f;
    for_each_scan(p, [&](const TRADSCAN_T &t) { worst = std::min(worst, t.LMAR.MODU); });
    return worst;
}

float worst_right_margin(const POLYSCAN_T &p) {
    float worst = 999.0f;
    for_each_scan(p, [&](const TRADSCAN_T &t) { worst = std::min(worst, t.RMAR.MODU); });
    return worst;
}

// ---- Element deviations ---------------------------------------------------------------------

std::string calculate_deviations(const CHARGAIN_T &c, SYMB_E symbology, std::span<const uint16_t> widths, float unit) {
    const bool modules = is_module_symbology(symbology);
    if (!modules && !is_two_width_symbology(symbology)) return {};

    const int count = static_cast<int>(widths.size());
    const int own = std::min<int>(c.SELEM, count);  // the character's own elements
    const int other = count - own;                  // elements shown as module ratios
    const double z = c.Z;
    std::vector<BarData> bars(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) bars[k].actual = static_cast<float>(widths[k] * static_cast<double>(unit) / 32);

    std::string text;
    text.reserve(static_cast<size_t>(count) * 6 + 5);
    if (modules) {
        // The pattern holds one bit per module, the last module in bit 0; the
        // elements are met from the last one backwards.
        uint32_t pattern = c.PATT;
        int run = 1, p = count;
        for (int m = 1; m <= c.CMODS; ++m) {
            const bool ends = ((pattern ^ (pattern >> 1)) & 1u) != 0 || m == c.CMODS;
            if (ends) {
                if (--p >= 0) {
                    const double f = symbology == EAN ? ean_adjustment(c.C, (pattern & 1u) != 0) : 0.0;
                    bars[p].nominal = static_cast<float>((run + f) * z * unit / 32);
                    bars[p].modules = run;
                }
                run = 1;
            } else {
                ++run;
            }
            pattern >>= 1;
        }
        for (int q = p - 1; q >= std::max(0, p - other); --q) bars[q].nominal = kNone;

        if (symbology == EAN && (c.PATT & 1u) != (static_cast<uint32_t>(count) & 1u)) text += "     ";
        for (int k = 0; k < other; ++k) append_bracketed(text, bars[k].actual / z);
        for (int k = other; k < count; ++k)
            append_signed_deviation(text, static_cast<double>(bars[k].actual) - bars[k].nominal);
    } else {
        for (int k = own; k < count; ++k) bars[k].nominal = kNone;
        uint32_t pattern = c.PATT;
        for (int k = own - 1; k >= 0; --k, pattern >>= 1)
            bars[k].nominal = static_cast<float>((pattern & 1u) ? z * c.N * unit / 32 : z * unit / 32);

        for (int k = 0; k < own; ++k)
            append_signed_deviation(text, static_cast<double>(bars[k].actual) - bars[k].nominal);
        for (int k = own; k < count; ++k) {
            text.push_back(' ');
            append_bracketed(text, bars[k].actual / z);
        }
    }
    return text;
}

// ---- Lists ----------------------------------------------------------------------------------

std::string join_items(const std::vector<std::string> &items) {
    if (items.size() == 1 && items[0].empty()) return "\"\"";
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.push_back(' ');
        const std::string &item = items[i];
        const bool quote = std::any_of(item.begin(), item.end(), [](char ch) {
            const auto b = static_cast<unsigned char>(ch);
            return b <= ' ' || b == '"';
        });
        if (!quote) {
            out += item;
            continue;
        }
        out.push_back('"');
        for (const char ch : item) {
            out.push_back(ch);
            if (ch == '"') out.push_back('"');
        }
        out.push_back('"');
    }
    return out;
}

}  // namespace prosilutils
