// GS1 DataBar decodes as a structure, as text and as check values: the
// structure check, the cooked text (GTIN, or the text of one row of a stacked
// symbol), the finder/check-character parity and the character patterns of
// the traditional measurement.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "databar.h"

namespace tarnix::databar {
namespace {

// ---- Text -------------------------------------------------------------------------

// Appends to a COOKED buffer (length byte, then at most 99 characters).
struct TextOut {
    char *text;
    int length = 0;

    void put(const char *s) {
        for (; *s != '\0' && length < MERVO_TEXTSIZE - 1; ++s) text[1 + length++] = *s;
        text[0] = static_cast<char>(length);
    }
};

// The GS1 check digit of 13 digits: weights 3 and 1 from the left.
char check_digit(const char *digits) {
    int sum = 0;
    for (int i = 0; i < 13; ++i) sum += (digits[i] - '0') * (i % 2 == 0 ? 3 : 1);
    return static_cast<char>('0' + (10 - sum % 10) % 10);
}

// The 13 digits of a symbol's value and the check digit after them. A value
// at or above `linkage` carries the composite linkage flag, which is taken
// off. A value that no encoder makes prints as it is, with more digits.
void put_gtin(TextOut &out, double value, double linkage) {
    if (value >= linkage) value -= linkage;
    char digits[40];
    std::snprintf(digits, sizeof digits, "%013.0f", value);
    const size_t n = std::strlen(digits);
    if (n == 13) {
        digits[13] = check_digit(digits);
        digits[14] = '\0';
    }
    out.put(digits);
}

// A full symbol holding a character that did not decode: its number cannot
// be known. Thirteen undecodable characters stand in for the digits.
void put_unknown_gtin(TextOut &out) {
    char unknown[14];
    std::memset(unknown, 0xFF, 13);
    unknown[13] = '\0';
    out.put(unknown);
}

constexpr double kOmniLinkage = 10000000000000.0;  // 10^13
constexpr double kLimitedLinkage = 2015133531096.0;

bool any_bad(std::span<const uint32_t> e, std::initializer_list<int> positions) {
    for (int p : positions)
        if (is_bad(e[static_cast<size_t>(p - 1)])) return true;
    return false;
}

// Entry p (1-based) of the entries.
uint32_t at(std::span<const uint32_t> e, int p) { return e[static_cast<size_t>(p - 1)]; }

void put_omni(TextOut &out, std::span<const uint32_t> e) {
    if (any_bad(e, {2, 4, 5, 7})) return put_unknown_gtin(out);
    const double left = 1597.0 * entry_value(at(e, 2)) + entry_value(at(e, 4));
    const double right = 1597.0 * entry_value(at(e, 7)) + entry_value(at(e, 5));
    put_gtin(out, 4537077.0 * left + right, kOmniLinkage);
}

void put_limited(TextOut &out, std::span<const uint32_t> e) {
    if (any_bad(e, {2, 4})) return put_unknown_gtin(out);
    const double value = 2013571.0 * entry_value(at(e, 2)) + entry_value(at(e, 4));
    put_gtin(out, value, kLimitedLinkage);
}

// One row of a stacked symbol: which row, and its three values.
void put_row(TextOut &out, std::span<const uint32_t> e) {
    char s[80];
    auto value = [&](int p, char *buf, size_t size) {
        if (is_bad(at(e, p)))
            std::snprintf(buf, size, "???");
        else
            std::snprintf(buf, size, "%ld", static_cast<long>(entry_value(at(e, p))));
    };
    char v2[16], v3[16], v4[16];
    value(2, v2, sizeof v2);
    value(3, v3, sizeof v3);
    value(4, v4, sizeof v4);
    std::snprintf(s, sizeof s, "GS1 Databar %s, %s:%s:%s", has(at(e, 1), kDarkFirstFlag) ? "upper" : "lower", v2, v3,
                  v4);
    out.put(s);
}

// A decode the averaging has to complete or cannot use ends in "|".
constexpr int32_t kPartial = 2;
constexpr int32_t kInvalid = -1;

}  // namespace

int32_t verify(const DecoderContext &, const uint32_t *raw) {
    const std::span<const uint32_t> e = entries_of(raw);
    const int n = static_cast<int>(e.size());
    if (n < 5) return ETOOSHORT;
    if (is_finder(at(e, 1))) return EBADCENTRE;
    if (!is_guard(at(e, 1))) return BADSTART;
    for (int i = 2; i <= n - 1; ++i) {
        const bool before = is_finder(at(e, i - 1));
        const bool after = is_finder(at(e, i + 1));
        if (is_finder(at(e, i))) {
            if (before) return EBADCENTRE;
        } else if (before == after) {
            // A character stands beside exactly one finder.
            return EBADCENTRE;
        }
    }
    if (!is_guard(at(e, n))) return EBADSTOP;
    return 0;
}

int32_t cook(const DecoderContext &, char *text, const uint32_t *raw) {
    TextOut out{text};
    text[0] = 0;
    const std::span<const uint32_t> e = entries_of(raw);
    const size_t n = e.size();
    const bool expanded = n >= 3 && has(at(e, 3), kExpandedFlag);
    int32_t result = 0;
    if (n == 8 && !expanded && !has(at(e, 6), kExpandedFlag)) {
        put_omni(out, e);
    } else if (expanded) {
        result = expanded_cook(text, raw);
        out.length = static_cast<uint8_t>(text[0]);
    } else if (n == 5 && has(at(e, 3), kLimitedFlag)) {
        put_limited(out, e);
    } else if (n == 5) {
        put_row(out, e);
        result = kPartial;
    } else {
        out.put("Invalid RSS-14");
        result = kInvalid;
    }
    if (result != 0) out.put("|");
    return result > 0 ? 0 : result;
}

// ---- "GS-1 Databar Parity" ------------------------------------------------------------

namespace {

// The weighted module widths of a character, its widths taken in the order
// the weights run: the character's own order.
bool weighted_widths(Kind k, uint32_t entry, const uint8_t *weights, int64_t &sum) {
    if (is_bad(entry)) return false;
    int w[kMaxElements];
    if (!character_widths(k, entry_value(entry), w)) return false;
    for (int i = 0; i < elements_of(k); ++i) sum += int64_t{weights[i]} * w[i];
    return true;
}

enum class Layout {
    kUnknown,
    kOmni,
    kLimited,
    kExpanded,
};

Layout layout_of(std::span<const uint32_t> e) {
    if (e.size() < 3 || !is_finder(at(e, 3))) return Layout::kUnknown;
    if (has(at(e, 3), kExpandedFlag)) return Layout::kExpanded;
    if (has(at(e, 3), kLimitedFlag)) return Layout::kLimited;
    return Layout::kOmni;
}

}  // namespace

int32_t parity_compute(const uint32_t *raw, const char *) {
    const std::span<const uint32_t> e = entries_of(raw);
    int64_t sum = 0;
    switch (layout_of(e)) {
        case Layout::kOmni: {
            if (e.size() != 8) return CDNOCHK;
            struct Weighted {
                int position;
                Kind kind;
                int row;
            };
            static constexpr Weighted kCharacters[] = {
                {2, Kind::kOuter, 0}, {4, Kind::kInner, 1}, {5, Kind::kInner, 3}, {7, Kind::kOuter, 2}};
            for (const Weighted &c : kCharacters)
                if (!weighted_widths(c.kind, at(e, c.position), kChecksumWeights[c.row].data(), sum)) return CDNOCHK;
            return static_cast<int32_t>(sum % kChecksumModulus);
        }
        case Layout::kLimited: {
            if (e.size() != 5) return CDNOCHK;
            if (!weighted_widths(Kind::kLimited, at(e, 2), kLimitedWeights[0].data(), sum) ||
                !weighted_widths(Kind::kLimited, at(e, 4), kLimitedWeights[1].data(), sum))
                return CDNOCHK;
            return static_cast<int32_t>(sum % kLimitedModulus);
        }
        case Layout::kExpanded: return expanded_parity_compute(raw);
        case Layout::kUnknown: break;
    }
    return CDNOCHK;
}

int32_t parity_read(const uint32_t *raw, const char *) {
    const std::span<const uint32_t> e = entries_of(raw);
    switch (layout_of(e)) {
        case Layout::kOmni: {
            if (e.size() != 8) return CDNOCHK;
            if (!is_finder(at(e, 6))) return CDNOCHK;
            const uint32_t left = entry_value(at(e, 3));
            const uint32_t right = entry_value(at(e, 6));
            if (left >= kFinders.size() || right >= kFinders.size()) return -1;
            // The finders carry the checksum 0-78 in 81 combinations; the two
            // that start and end with finders 0 and 8 are not used.
            int32_t c = static_cast<int32_t>(9 * left + right);
            if (c == 8 || c == 72) return -1;
            if (c >= 73) --c;
            if (c > 8) --c;
            return c;
        }
        case Layout::kLimited: return is_bad(at(e, 3)) ? -1 : static_cast<int32_t>(entry_value(at(e, 3)));
        case Layout::kExpanded: return expanded_parity_read(raw);
        case Layout::kUnknown: break;
    }
    return CDNOCHK;
}

// ---- Character patterns --------------------------------------------------------------

void charpattern(const DecoderContext &, CHARGAIN_T *cg, uint32_t value) {
    if (is_bad(value)) return;
    int w[kMaxElements];
    int count = 0;
    int modules = 0;
    if (is_guard(value)) {
        w[0] = 1;
        count = 1;
        modules = 1;
    } else if (is_finder(value) && !has(value, kLimitedFlag)) {
        const FinderWidths *f = finder_widths(value);
        if (f == nullptr) return;
        std::copy(f->begin(), f->end(), w);
        count = 5;
        modules = 15;
    } else if (is_finder(value)) {
        if (entry_value(value) >= kLimitedChecks.size()) return;
        const CheckWidths &c = kLimitedChecks[entry_value(value)];
        std::copy(c.begin(), c.end(), w);
        count = 14;
        modules = 18;
    } else {
        const Kind k = has(value, kExpandedFlag)    ? Kind::kExpanded
                       : has(value, kLimitedFlag)   ? Kind::kLimited
                       : has(value, kDarkFirstFlag) ? Kind::kInner
                                                    : Kind::kOuter;
        if (!character_widths(k, entry_value(value), w)) return;
        count = elements_of(k);
        modules = modules_of(k);
    }
    if (has(value, kMirroredFlag)) std::reverse(w, w + count);

    // One bit per module, the first module highest, 0 for a dark module.
    uint32_t patt = 0;
    int dark = 0;
    bool light = !has(value, kDarkFirstFlag);
    for (int i = 0; i < count; ++i, light = !light)
        for (int j = 0; j < w[i]; ++j) {
            patt = (patt << 1) | (light ? 1u : 0u);
            dark += light ? 0 : 1;
        }
    cg->COUNT = static_cast<uint16_t>(count);
    cg->SELEM = static_cast<uint16_t>(count);
    cg->CMODS = static_cast<uint16_t>(modules);
    cg->PATT = patt;
    cg->DKTOT = static_cast<float>(dark);
}

}  // namespace tarnix::databar
