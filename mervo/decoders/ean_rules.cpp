// The rules of EAN/UPC scans: the reference decode on the measured profile,
// the character patterns of the traditional measurement, the quiet zones,
// module width, tolerance and print contrast of the symbology, the check of
// the decode against its reference, the UPC-E quiet-zone guard of the search
// and the choice of the symbol's decode among scans with and without add-on.
#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "checkdigits.h"
#include "ean.h"
#include "measure/errmask.h"
#include "measure/measure.h"

namespace tarnix::ean {
namespace {

// ---- Reference decode on the measured profile --------------------------------

// A digit is 7 modules in 4 elements: 2 edge-to-similar-edge sums, measured
// against 5 thresholds.
constexpr int kSums = 2;
constexpr int kThresholds = 5;

// Digit of the two module counts and the bar width in modules x: the digit
// table of the live decoder, with the 1/7 and 2/8 pairs told apart by x.
uint32_t ref_digit(const uint16_t *counts, float x) {
    const int t1 = counts[0], t2 = counts[1];
    if (t1 < 2 || t1 > 5 || t2 < 2 || t2 > 5) return kBad;
    static constexpr int kOuter[4] = {6, 0, 4, 3};  // t1 = 2 or 5, by t2
    int d = 0;
    if (t1 == 2 || t1 == 5) {
        d = kOuter[t2 - 2];
    } else if (t2 == 2) {
        d = 9;
    } else if (t2 == 5) {
        d = 5;
    } else if (t1 == 3) {
        d = t2 == 3 ? (x > 3.0f ? 2 : 8) : (x > 4.0f ? 7 : 1);
    } else {
        d = t2 == 3 ? (x < 4.0f ? 2 : 8) : (x < 3.0f ? 7 : 1);
    }
    uint32_t v = static_cast<uint32_t>(d);
    if ((t1 ^ t2) & 1) v |= kOdd;
    return v;
}

uint32_t ref_right_digit(const uint16_t *counts, float x) {
    const uint32_t v = ref_digit(counts, x);
    return v == kBad ? v : v ^ (kOdd | kRight);
}

// One digit of 4 elements from `first`; left-half and add-on digits (which
// begin with a space) are measured from their second element.
void ref_decode_digit(CHARINFO_T &ch, const BARINFO_T *e, int first, bool left) {
    const NkFigures f = nk_reference(ch, e, first, kSums, kThresholds, 7, left, left ? ref_digit : ref_right_digit);
    ch.V = 0.0f;
    if (ch.C == kBad || ch.S <= 0.0f) return;
    float v = 14.0f * nk_margin(f.tn, f.rt, kSums, kThresholds) / ch.S;
    const uint32_t d = ch.C & 0xFu;
    if (d == 1 || d == 2 || d == 7 || d == 8) {
        // These pairs share their module counts and differ in bar width only.
        const float x = 7.0f * ch.WB / ch.S;
        const float c = ((f.ti[0] + f.ti[1]) % 2 != 0) ? 4.0f : 3.0f;
        v = std::min(v, 0.8666667f * std::fabs(x - c));
    }
    ch.V = v;
}

// A guard of `count` elements from `first`. Its pairs should be two modules
// of the neighbouring digit (whose width is digit_s); the add-on guard and
// the delineators (digit_s < 0) are taken as they are.
void ref_decode_guard(CHARINFO_T &ch, const BARINFO_T *e, int first, int count, uint32_t value, float digit_s) {
    store_figures(ch, NkFigures{.thresholds = kThresholds, .sums = kSums});
    ch.C = value;
    ch.S = 0.0f;
    ch.WB = 0.0f;
    for (int i = first; i < first + count; ++i) {
        ch.S += e[i].WIDTH;
        if (i % 2 != 0) ch.WB += e[i].WIDTH;  // element 0 is the quiet zone: bars are odd
    }
    if (digit_s < 0.0f) {
        ch.V = 1.0f;
        return;
    }
    ch.V = 0.0f;
    if (digit_s == 0.0f) return;
    const float module = digit_s / 7.0f;
    float k = FLT_MAX;
    for (int i = first; i + 1 < first + count; ++i) {
        const float pair = e[i].WIDTH + e[i + 1].WIDTH;
        k = std::min({k, std::fabs(pair - 1.5f * module), std::fabs(pair - 2.5f * module)});
    }
    if (k == FLT_MAX) return;
    ch.V = std::min(1.0f, 14.0f * k / digit_s);
}

// Characters of the measured elements, by the element count of the profile.
}  // namespace

int32_t refdecode(const DecoderContext &, ANSISCAN_T *asp, ANSIINFO_T *aip) {
    if (asp == nullptr || aip == nullptr || asp->CIP == nullptr || asp->BIP == nullptr) return 0;
    aip->N = aip->G = aip->Z = aip->S = 0.0f;
    const int bc = std::min<int>(asp->BC, MERVO_BARSIZE - 1);
    int left = 0, right = 0, addon = 0;  // digits of each part; right 0 = UPC-E
    if (bc >= 92)
        left = right = 6, addon = 5;
    else if (bc >= 76)
        left = right = 4, addon = 5;
    else if (bc >= 74)
        left = right = 6, addon = 2;
    else if (bc >= 66)
        left = 6, addon = 5;
    else if (bc >= 60)
        left = right = 6;
    else if (bc >= 58)
        left = right = 4, addon = 2;
    else if (bc >= 48)
        left = 6, addon = 2;
    else if (bc >= 44)
        left = right = 4;
    else if (bc >= 34)
        left = 6;
    else
        return 0;

    const BARINFO_T *e = asp->BIP;
    CHARINFO_T *c = asp->CIP;
    int n = 0;
    int pos = 1;
    const int start_guard = n++;
    pos += 3;
    for (int i = 0; i < left; ++i, pos += 4) ref_decode_digit(c[n], e, pos, true), ++n;
    const float last_left_s = c[n - 1].S;
    if (right == 0) {
        ref_decode_guard(c[n], e, pos, 6, kUpceEnd, last_left_s), ++n;
        pos += 6;
    } else {
        ref_decode_guard(c[n], e, pos, 5, kCentreGuard, last_left_s), ++n;
        pos += 5;
        for (int i = 0; i < right; ++i, pos += 4) ref_decode_digit(c[n], e, pos, false), ++n;
        ref_decode_guard(c[n], e, pos, 3, kEndGuard, c[n - 1].S), ++n;
        pos += 3;
    }
    ref_decode_guard(c[start_guard], e, 1, 3, kStartGuard, c[start_guard + 1].S);
    if (addon > 0) {
        pos += 1;  // the gap before the add-on
        ref_decode_guard(c[n], e, pos, 3, kAddonGuard, -1.0f), ++n;
        pos += 3;
        for (int i = 0; i < addon; ++i) {
            if (i > 0) {
                ref_decode_guard(c[n], e, pos, 2, kDelineator, -1.0f), ++n;
                pos += 2;
            }
            ref_decode_digit(c[n], e, pos, true), ++n;
            pos += 4;
        }
    }
    return n;
}

namespace {

// ---- Character patterns of the traditional measurement ------------------------

// Module pattern of a digit in number set A, 1 = dark, first module highest.
constexpr uint32_t kSetA[10] = {0b0001101, 0b0011001, 0b0010011, 0b0111101, 0b0100011,
                                0b0110001, 0b0101111, 0b0111011, 0b0110111, 0b0001011};

constexpr uint32_t reverse7(uint32_t v) {
    uint32_t r = 0;
    for (int i = 0; i < 7; ++i) r |= ((v >> i) & 1u) << (6 - i);
    return r;
}

// The module pattern (1 = light) of digit value `value` (a digit 0-9 with
// its set bits) and its dark modules, with the bar-width adjustment of 2/13
// module that digits 1, 2, 7 and 8 carry, with the sign of their number set.
struct DigitPattern {
    uint32_t patt;
    float dark;
};

constexpr DigitPattern digit_pattern(uint32_t value) {
    const uint32_t d = value & 0xFu;
    const uint32_t a = kSetA[d];
    uint32_t patt = 0;
    switch (value & (kOdd | kRight)) {
        case kOdd | kRight: patt = a; break;  // set C
        case kOdd: patt = ~a & 0x7Fu; break;  // set A
        case 0: patt = reverse7(a); break;    // set B
        default: patt = ~reverse7(a) & 0x7Fu; break;
    }
    float dark = 0.0f;
    for (int i = 0; i < 7; ++i)
        if (((patt >> i) & 1u) == 0) dark += 1.0f;
    const uint32_t set = value & (kOdd | kRight);
    const float adjust = (set == 0 || set == (kOdd | kRight)) ? 2.0f / 13.0f : -2.0f / 13.0f;
    if (d == 1 || d == 2) dark += adjust;
    if (d == 7 || d == 8) dark -= adjust;
    return {patt, dark};
}

constexpr bool is_digit_value(uint32_t value) { return value < 64 && (value & 0xFu) <= 9; }

// digit_pattern of every digit value, made at compile time by the same
// single-precision steps (the entries of non-digits stay empty).
constexpr std::array<DigitPattern, 64> kDigitPatterns = [] {
    std::array<DigitPattern, 64> t{};
    for (uint32_t v = 0; v < 64; ++v)
        if ((v & 0xFu) <= 9) t[v] = digit_pattern(v);
    return t;
}();

// The guards, the delineator and the filler all have 10 to 15 in their low
// four bits: none of them is taken for a digit.
static_assert(!is_digit_value(kStartGuard) && !is_digit_value(kEndGuard) && !is_digit_value(kCentreGuard) &&
              !is_digit_value(kUpceEnd) && !is_digit_value(kAddonGuard) && !is_digit_value(kDelineator) &&
              !is_digit_value(kFiller));

}  // namespace

// Elements, modules and pattern (1 = light) of one value.
void charpattern(const DecoderContext &, CHARGAIN_T *cg, uint32_t value) {
    if (is_digit_value(value)) {
        const DigitPattern &p = kDigitPatterns[value];
        cg->COUNT = 4;
        cg->SELEM = 4;
        cg->CMODS = 7;
        cg->PATT = p.patt;
        cg->DKTOT = p.dark;
        return;
    }
    struct Marker {
        uint32_t value;
        uint16_t count, selem;
        uint32_t patt;
        uint16_t cmods;
        float dktot;
    };
    static constexpr Marker kMarkers[] = {
        {kStartGuard, 3, 3, 2, 3, 2.0f}, {kEndGuard, 3, 3, 2, 3, 2.0f},   {kCentreGuard, 5, 5, 21, 5, 2.0f},
        {kUpceEnd, 6, 6, 42, 6, 3.0f},   {kAddonGuard, 4, 3, 4, 4, 3.0f}, {kDelineator, 2, 2, 2, 2, 1.0f},
        {kFiller, 0, 0, 0, 0, 0.0f},
    };
    for (const Marker &m : kMarkers)
        if (m.value == value) {
            cg->COUNT = m.count;
            cg->SELEM = m.selem;
            cg->PATT = m.patt;
            cg->CMODS = m.cmods;
            cg->DKTOT = m.dktot;
            return;
        }
    // Undecodable: it still covers a digit's four elements.
    cg->COUNT = 4;
    cg->SELEM = 0;
}

// ---- Search -------------------------------------------------------------------

namespace {

constexpr int32_t kNoUpceGuard = 1;  // flags bit: no UPC-E quiet-zone guard
constexpr uint32_t kUpceValues = 8;  // values of a bare UPC-E decode

// 4/7 of the sum of four element widths, the bound a UPC-E margin must
// exceed. The sum is 16-bit on purpose: that is how the bound has always
// been computed, wrap included.
bool margin_exceeds(const ElementView &e, int margin, int first) {
    const auto sum =
        static_cast<uint16_t>(e.width(first) + e.width(first + 1) + e.width(first + 2) + e.width(first + 3));
    return e.width(margin) > 4 * sum / 7;
}

}  // namespace

// A UPC-E symbol with a narrow margin is accepted only when its check digit
// agrees: narrow margins are where UPC-E is confused with parts of other symbols.
bool accept(const DecoderContext &ctx, const Candidate &c) {
    if ((ctx.own->flags & kNoUpceGuard) || c.values[0] != kUpceValues || c.values[kUpceValues] != kUpceEnd) return true;
    const ElementView &e = ctx.elements;
    const int start = c.start;
    const int p = c.found.end;
    const bool wide = c.found.direction == 1 ? margin_exceeds(e, start, start + 4) && margin_exceeds(e, p, p - 10)
                                             : margin_exceeds(e, p, p - 5) && margin_exceeds(e, start, start + 7);
    return wide || kEanCheckDigit.compute(c.values, c.text) == kEanCheckDigit.read(c.values, c.text);
}

// ---- Traditional measurement --------------------------------------------------

namespace {

// Index of the add-on guard among the laid-out characters, or `cc`.
int addon_start(const TRADSCAN_T &t, int cc) {
    for (int i = 0; i < cc; ++i)
        if (t.CGP[i].C == kAddonGuard) return i;
    return cc;
}

}  // namespace

// The module of the main symbol; an add-on must be printed at the main
// symbol's magnification (within 10 %).
void module_width(const DecoderContext &, SCANINFO_T &scan, float unit_size) {
    BARCODE_T &b = *scan.BCP;
    const TRADSCAN_T &t = *scan.TSP;
    TRADINFO_T &info = *scan.COP->TIP;
    if (b.RAW == nullptr || b.RAW[0] <= kAddonDecode) {
        info.NBW = info.Z * unit_size * 0.001f;
        return;
    }
    const int cc = character_count(t);
    const int addon = addon_start(t, cc);
    const float main_z = mean_module(t.CGP, 0, addon);
    const float addon_z = mean_module(t.CGP, addon, cc);
    info.NBW = main_z * unit_size * 0.001f;
    if (addon_z < 0.9f * main_z || addon_z > 1.1f * main_z) b.ERRMASK |= ERRMASK_EUADDON;
}

// By the magnification, in percent of the 330 micrometre nominal module.
float tolerance(const TRADINFO_T &, float x) {
    const float mag = 100.0f * x / 330.0f + 0.5f;
    if (!(mag >= 70.0f)) return 0.0f;  // 69 % and below (or no module width)
    const int m = mag >= 1.0e6f ? 1000000 : static_cast<int>(mag);
    if (m < 100) return 1.0f - 900.0f / (13.0f * static_cast<float>(m));
    if (m == 100) return 0.305f;
    return 0.47f - 216.0f / (13.0f * static_cast<float>(m));
}

// The least PCS follows from how bright the light elements are against the
// reader's range.
float pcs_minimum(float light, uint16_t admax) {
    // Without an A/D range the light level cannot be placed: the strictest minimum.
    if (admax == 0) return 1.0f;
    const float q = light / static_cast<float>(admax);
    if (!(q > 0.0f)) return 1.0f;
    const double d = -std::log10(static_cast<double>(q));
    const double b = 2.6 * d + 0.3;
    return static_cast<float>((light - admax * std::pow(10.0, -b)) / light);
}

// By the form: the start guard is character 0, c(1) .. c(6) the left digits.
void nominal_margins(const DecoderContext &, TRADSCAN_T &t) {
    const int cc = character_count(t);
    if (cc == 0) {
        t.LMAR.NOM = t.RMAR.NOM = 9;
        return;
    }
    auto c = [&](int i) -> uint32_t { return i < cc ? t.CGP[i].C : 0; };
    auto odd = [&](int i) { return (c(i) & kOdd) != 0; };
    const bool addon = cc > static_cast<int>(kAddonDecode) || addon_start(t, cc) < cc;

    if (c(7) == kUpceEnd) {
        // UPC-E: its parity pattern carries the check digit, not a leading digit.
        t.LMAR.NOM = 9;
        t.RMAR.NOM = addon ? 5 : 7;
        return;
    }
    if (odd(1) && !(odd(2) && odd(3)))
        t.LMAR.NOM = 11;  // EAN-13 with a first digit other than 0
    else if (c(5) != kCentreGuard)
        t.LMAR.NOM = 9;  // UPC-A
    else
        t.LMAR.NOM = 7;  // EAN-8
    if (addon)
        t.RMAR.NOM = 5;
    else if (odd(1) && odd(2) && odd(3) && c(5) != kCentreGuard)
        t.RMAR.NOM = 9;
    else
        t.RMAR.NOM = 7;
}

float aperture(const DecoderContext &, const BARCODE_T &, float) { return 150; }

// ---- Error mask ---------------------------------------------------------------

namespace {

// The measured gap before an add-on, in modules of the main symbol's last
// digit, against the gap the symbol should have (9 modules after a UPC-A, 7
// after the others); true when it is out of bounds. A gap the reference
// decode did not reach is not judged here: the value comparison already
// reports that decode as failed.
bool addon_gap_out_of_bounds(const SCANINFO_T &scan) {
    const BARCODE_T &b = *scan.BCP;
    const ANSISCAN_T &a = *scan.ASP;
    const auto *text = reinterpret_cast<const unsigned char *>(b.COOKED);
    float expected = 0.0f;
    if (text[0] >= 11) expected = (text[1] != '0' || b.RAW[6] == kCentreGuard || b.RAW[8] == kUpceEnd) ? 7.0f : 9.0f;

    // The gap element and the last digit before it: UPC-E (its end guard is
    // reference character 7), EAN-8 (centre guard at 5), EAN-13.
    int gap = 60, digit = 13;
    if (a.CC > 7 && a.CIP[7].C == kUpceEnd) {
        gap = 34;
        digit = 6;
    } else if (a.CC > 5 && a.CIP[5].C == kCentreGuard) {
        gap = 44;
        digit = 9;
    }
    if (digit >= a.CC || gap > a.BC || gap >= MERVO_BARSIZE || !(a.CIP[digit].S > 0.0f)) return false;
    const float measured = 7.0f * a.BIP[gap].WIDTH / a.CIP[digit].S;
    return expected - 0.5f > measured || measured > 12.5f;
}

// The digits against the reference characters; the filler has no reference
// character of its own.
uint32_t compare_digits(const SCANINFO_T &scan) {
    const BARCODE_T &b = *scan.BCP;
    const ANSISCAN_T &asp = *scan.ASP;
    const uint32_t n = decoded_count(b);
    const uint32_t cc = reference_count(asp);
    uint32_t ref = 0;
    for (uint32_t i = 1; i <= n; ++i) {
        if (b.RAW[i] == kFiller) continue;
        if (ref >= cc || (b.RAW[i] & 0xF) != (asp.CIP[ref].C & 0xF)) return ERRMASK_REFFAIL;
        ++ref;
    }
    return 0;
}

}  // namespace

// A decode with an add-on has its gap checked; one without must have one
// reference character per value. Then digit by digit.
uint32_t reference_check(const DecoderContext &, const SCANINFO_T &scan) {
    uint32_t m = 0;
    if (decoded_count(*scan.BCP) >= kAddonDecode) {
        if (addon_gap_out_of_bounds(scan)) m |= ERRMASK_EADDELIM;
    } else if (decoded_count(*scan.BCP) != scan.ASP->CC) {
        m |= ERRMASK_REFFAIL;
    }
    return m | compare_digits(scan);
}

// ---- Averaging ----------------------------------------------------------------

namespace {

constexpr int32_t kShortLosesDecode = 2;  // flags: a scan without the add-on loses its decode grade

uint32_t raw_count(const uint32_t *raw) { return std::min<uint32_t>(raw[0], MERVO_RAWSIZE - 1); }

}  // namespace

// The same symbol read with and without its add-on: the first scan that
// agrees with scan 0 and carries an add-on gives the symbol's decode; the
// first agreeing scan without one counts as matching too.
DecodeChoice choose_decode(const DecoderContext &ctx, POLYSCAN_T &p, int scans, bool *chosen) {
    SCANINFO_T *s = p.SIP;
    int long_scan = -1;
    int short_scan = -1;
    const uint32_t *first = s[0].BCP->RAW;
    for (int i = 0; i < scans && (long_scan < 0 || short_scan < 0); ++i) {
        const BARCODE_T &b = *s[i].BCP;
        if (b.SYMB != EAN) continue;
        const uint32_t common = std::min(raw_count(first), raw_count(b.RAW));
        // Agreeing takes at least one value: an undecoded scan has none.
        if (common == 0 || !std::equal(first + 1, first + 1 + common, b.RAW + 1)) continue;
        if (raw_count(b.RAW) >= kAddonDecode) {
            if (long_scan < 0) long_scan = i;
        } else if (short_scan < 0) {
            short_scan = i;
        }
    }
    if (long_scan < 0) return {0, 0};
    if (short_scan >= 0) {
        chosen[s[short_scan].ROW] = true;
        if (ctx.own->flags & kShortLosesDecode) {
            s[short_scan].COP->APP->DECODE = 0.0f;
            s[short_scan].COP->APP->OVERALL = 0.0f;
        }
    }
    return {long_scan, 0};
}

}  // namespace tarnix::ean
