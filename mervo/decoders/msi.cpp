// MSI Plessey: start test, live decoder, structure check, text, reference
// decode on the measured profile and the character patterns, with the
// measurement rules of its scans.
//
// A digit is four bits, most significant first, each bit a bar and a space:
// a 1 a wide bar and a narrow space, a 0 a narrow bar and a wide space. The
// start is a wide bar and a narrow space, the stop a narrow bar, a wide space
// and a narrow bar. Values: 123 the start, the digits, 125 the stop; the
// last digit is always a modulo-10 check digit. An unreadable character is
// BADCHAR.
#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "descriptors.h"
#include "measure/measure.h"

namespace tarnix {
namespace {

constexpr uint32_t kStart = 123;
constexpr uint32_t kStop = 125;
constexpr int kDigit = 8;  // elements of a digit

constexpr uint32_t kStrucBadFails = 1;    // an unreadable character fails the decode
constexpr uint32_t kStrucDigitsOnly = 2;  // a digit value above 9 fails the decode

bool is_end(uint32_t v) { return v == kStart || v == kStop; }

// ---- Live decoder ------------------------------------------------------------

// A bar and a space as one bit against the halves of the largest and the
// smallest bar-space sum of the digit: 0 a narrow bar and a wide space, 1 a
// wide bar and a narrow space, -1 neither.
int bit_of(uint32_t bar, uint32_t space, uint32_t lo, uint32_t hi) {
    if (bar < hi && space > lo) return 0;
    if (bar > lo && space < hi) return 1;
    return -1;
}

// The digit whose eight widths are w[0] .. w[7] in ring order; read
// backwards (direction 2) the ring holds its bits last to first, each as a
// space and then its bar. Inline in the start test, which asks it at most
// positions of a sweep.
__attribute__((always_inline)) inline uint32_t digit_of(const uint16_t *w, int direction) {
    std::array<uint32_t, 4> sums{};
    for (size_t i = 0; i < 4; ++i) sums[i] = uint32_t{w[2 * i]} + w[2 * i + 1];
    const auto [least, most] = std::minmax_element(sums.begin(), sums.end());
    if (3 * *most > 4 * *least) return BADCHAR;  // the pairs of one digit are alike
    const uint32_t lo = *least / 2, hi = *most / 2;
    uint32_t value = 0;
    for (size_t i = 0; i < 4; ++i) {
        const uint32_t first = w[2 * i], second = w[2 * i + 1];
        const int bit = direction == 1 ? bit_of(first, second, lo, hi) : bit_of(second, first, lo, hi);
        if (bit < 0) return BADCHAR;
        if (direction == 1)
            value = (value << 1) | static_cast<uint32_t>(bit);
        else
            value |= static_cast<uint32_t>(bit) << i;
    }
    return value;
}

// The digit whose elements are p .. p + 7 (see digit_of).
uint32_t read_digit(const ElementView &e, int p, int direction) {
    std::array<uint16_t, kDigit> spare;
    return digit_of(e.run(p, spare), direction);  // the ring's own widths where they do not wrap
}

// Two elements in reading order against their mean: 0 narrow then wide,
// 1 wide then narrow, -1 neither.
int order_of(uint32_t f, uint32_t g) {
    const uint32_t t = (f + g) / 2;
    if (f < t && t < g) return 0;
    if (f > t && t > g) return 1;
    return -1;
}

// The start (123) or stop (125) at p read in `direction`, or BADCHAR. The
// stop reads the same both ways; the start read backwards is a narrow space
// and a wide bar.
uint32_t read_end(const ElementView &e, int p, int direction) {
    const uint32_t a = e.width(p), b = e.width(p + 1), c = e.width(p + 2);
    const bool stop = order_of(a, b) == 0 && order_of(c, b) == 0;
    if (direction == 1) {
        if (order_of(a, b) == 1) return kStart;
        return stop ? kStop : BADCHAR;
    }
    if (stop) return kStop;
    return order_of(b, a) == 1 ? kStart : BADCHAR;
}

// Quiet-zone test of the margin z against `count` digits from p: level 2
// wants half, level 3 all of three quarters of a digit's width (u being a
// quarter, one bit). With no digits to measure it is judged against the one
// digit that follows.
bool quiet_zone_ok(const DecoderContext &ctx, uint32_t z, int p, int count, unsigned level) {
    if (z >= ctx.general->timeout || level < 2) return true;
    const int c = std::max(count, 1);
    uint32_t s = 0;
    for (int i = 0; i < kDigit * c; ++i) s += ctx.elements.width(p + i);
    const uint32_t t = 3 * (s / (4 * static_cast<uint32_t>(c)));
    return level == 2 ? z >= t / 2 : z >= t;
}

__attribute__((always_inline)) inline int32_t msi_start(const DecoderContext &ctx, int32_t position,
                                                        uint32_t start_word) {
    const ElementView &e = ctx.elements;
    if (e.kind(position) != kSpaceEnded) return 0;  // the margin must be light
    const unsigned level = start_word & 3;
    const unsigned mode = (start_word >> 2) & 3;
    const int digits = static_cast<int>((start_word >> 4) & 7);
    int direction = 1;
    int next = position;
    if (mode == 1) {
        next = position + 3;
    } else if (mode >= 2) {
        const uint32_t end = read_end(e, position + 1, 1);
        if (end == kStart) {
            next = position + 3;
        } else if (end == kStop) {
            direction = 2;
            next = position + 4;
        } else if (mode == 3) {
            return 0;
        }
    }
    if (!quiet_zone_ok(ctx, e.width(position), next, digits, level)) return 0;
    std::array<uint16_t, kDigit> spare;
    for (int k = 0; k < digits; ++k)
        if (digit_of(e.run(next + kDigit * k, spare), direction) == BADCHAR) return 0;
    return direction;
}

int32_t msi_starttest(const DecoderContext &ctx, int32_t position, uint32_t start_word) {
    return msi_start(ctx, position, start_word);
}

#if defined(__SSE2__)
// The positions first + i whose margin is light, sixteen a round.
uint64_t msi_light_margins_at(const ElementView &e, int32_t first, int count) {
    std::array<uint8_t, kFilteredPositions> spare;
    const uint8_t *kinds = e.kind_run(first, spare);
    const __m128i light = _mm_set1_epi8(static_cast<char>(kSpaceEnded));
    uint64_t bits = 0;
    for (int i = 0; i < count; i += 16) {
        const __m128i k = _mm_loadu_si128(reinterpret_cast<const __m128i *>(kinds + i));
        bits |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(k, light)))) << i;
    }
    return bits;
}

// Every start word: the test refuses a dark margin (or a marker) first.
StartFilter msi_filter_for(const SymbologySettings &) { return msi_light_margins_at; }
#else
StartFilter msi_filter_for(const SymbologySettings &) { return nullptr; }
#endif

Decoded msi_decode(const DecoderContext &ctx, uint32_t *values, int32_t start, int32_t end, int32_t hint,
                   uint32_t struc_word) {
    const Decoded none{start, hint};
    if (hint != 1 && hint != 2) return none;
    const ElementView &e = ctx.elements;
    const int direction = hint;
    const int first = direction == 1 ? 3 : 4;  // the first digit, after the margin and the start or stop
    const int tail = direction == 1 ? 3 : 2;   // elements of the end that closes the symbol
    const int avail = ring_distance(start, end);
    if (avail < first + tail) return none;

    values[1] = read_end(e, start + 1, direction);
    int count = 1;
    int offset = first;
    for (;;) {
        const int remaining = avail - offset;
        if (remaining < tail) break;
        if (count >= MERVO_RAWSIZE - 1) return none;  // the buffer holds 99 values
        if (remaining < tail + kDigit) {
            const uint32_t v = read_end(e, start + offset, direction);
            if (v == BADCHAR && (struc_word & kStrucBadFails)) return none;
            values[++count] = v;
            offset += tail;
            break;
        }
        const uint32_t v = read_digit(e, start + offset, direction);
        if (v == BADCHAR && (struc_word & kStrucBadFails)) return none;
        if (v != BADCHAR && v > 9 && (struc_word & kStrucDigitsOnly)) return none;
        values[++count] = v;
        offset += kDigit;
    }
    if (count < 3) return none;
    const int margin = start + offset;
    if (!quiet_zone_ok(ctx, e.width(margin), margin - tail - kDigit, 1, (struc_word >> 4) & 3)) return none;

    values[0] = static_cast<uint32_t>(count);
    if (direction == 2) std::reverse(values + 1, values + 1 + count);
    return {ring_pos(margin), direction};
}

int32_t msi_verify(const DecoderContext &, const uint32_t *raw) {
    const int n = static_cast<int>(std::min<uint32_t>(raw[0], MERVO_RAWSIZE - 1));
    if (n == 0) return ENOCHARS;
    for (int i = 1; i <= n; ++i)
        if (raw[i] == BADCHAR) return EBADCHAR;
    for (int i = 2; i < n; ++i)
        if (raw[i] > 9 && !is_end(raw[i])) return ENDIGIT;
    for (int i = 2; i < n; ++i)
        if (is_end(raw[i])) return EUSS;
    if (raw[1] != kStart) return ESTART;
    if (raw[n] != kStop) return ESTOP;
    if (n < 4) return ETOOSHORT;
    return 0;
}

// The digits without the check digit (nor the start and stop).
int32_t msi_cook(const DecoderContext &, char *text, const uint32_t *raw) {
    const int n = static_cast<int>(std::min<uint32_t>(raw[0], MERVO_RAWSIZE - 1));
    int len = 0;
    for (int i = 2; i <= n - 2 && len < MERVO_TEXTSIZE - 1; ++i)
        text[++len] = raw[i] == BADCHAR ? '\xFF' : static_cast<char>('0' + (raw[i] & 15));
    text[0] = static_cast<char>(len);
    return 0;
}

// ---- Reference decode on the measured profile -----------------------------------

// A character of the measured elements from its wide/narrow pattern (one bit
// per element, the first highest) and its tallies.
uint32_t msi_reference_value(uint32_t pattern, const ELEMS_T &t) {
    if (t.WB.C == 1 && t.NS.C == 1 && t.NB.C == 0 && t.WS.C == 0 && pattern == 0b10) return kStart;
    if (t.WB.C == 0 && t.WS.C == 1 && t.NB.C == 2 && t.NS.C == 0 && pattern == 0b010) return kStop;
    if (t.WB.C + t.NB.C != 4 || t.WS.C + t.NS.C != 4) return BADCHAR;
    uint32_t digit = 0;
    for (int bit = 0; bit < 4; ++bit) {
        const uint32_t pair = (pattern >> (2 * bit)) & 3u;
        if (pair == 0b10)
            digit |= 1u << bit;
        else if (pair != 0b01)
            return BADCHAR;
    }
    return digit <= 9 ? digit : BADCHAR;
}

int32_t msi_refdecode(const DecoderContext &, ANSISCAN_T *asp, ANSIINFO_T *aip) {
    if (asp == nullptr || aip == nullptr || asp->CIP == nullptr || asp->BIP == nullptr) return 0;
    aip->N = aip->G = aip->Z = aip->S = 0.0f;
    const int bc = std::min<int>(asp->BC, MERVO_BARSIZE - 1);
    if (bc < 15) return 0;
    SymbolTallies symbol{};
    CHARINFO_T *c = asp->CIP;
    int count = 0;
    twowidth_reference(c[count++], symbol, asp->BIP, 1, 2, 2.0f, msi_reference_value);
    int first = 3;
    for (; first <= bc - 4 && count < MERVO_CHARSIZE - 1; first += kDigit)
        twowidth_reference(c[count++], symbol, asp->BIP, first, kDigit, 8.0f, msi_reference_value);
    twowidth_reference(c[count++], symbol, asp->BIP, first, 3, 2.6666667f, msi_reference_value);

    const ELEMS_T averaged = average_tallies(symbol.sum);
    aip->Z = narrow_mean(averaged);
    aip->N = symbol_ratio(averaged);
    aip->G = symbol_gain(averaged, aip->Z);
    for (int i = 0; i < count; ++i) twowidth_decodability(c[i], aip->Z, aip->N);
    return count;
}

// One bit per element, 1 = wide: the start 10, the stop 010, a digit two
// bits per bit of its value (10 for a 1, 01 for a 0, its lowest bit in the
// lowest two). An unreadable value keeps the place of a digit.
void msi_charpattern(const DecoderContext &, CHARGAIN_T *cg, uint32_t value) {
    if (value == kStart) {
        cg->COUNT = cg->SELEM = 2;
        cg->PATT = 0b10;
    } else if (value == kStop) {
        cg->COUNT = cg->SELEM = 3;
        cg->PATT = 0b010;
    } else if (value <= 15) {
        cg->COUNT = cg->SELEM = kDigit;
        uint32_t patt = 0;
        for (int bit = 3; bit >= 0; --bit) patt = (patt << 2) | (((value >> bit) & 1u) ? 0b10u : 0b01u);
        cg->PATT = patt;
    } else {
        cg->COUNT = kDigit;
        cg->SELEM = 0;
        cg->PATT = 0;
    }
}

// ---- Measurement rules ------------------------------------------------------------

// The tolerance steps with the module width (micrometres).
float msi_tolerance(const TRADINFO_T &, float x) {
    if (x <= 200.0f) return 0.1875f;
    if (x <= 400.0f) return 0.25f;
    if (x <= 500.0f) return 0.3f;
    return 0.33333334f;
}

float msi_pcs_minimum(float, uint16_t) { return 0.5f; }

float msi_aperture(const DecoderContext &, const BARCODE_T &, float) { return 200; }

}  // namespace

constinit const Symbology kMsi{
    .name = "MSI",
    .display_name = "MSI Plessey",
    // No quiet-zone check; the start or stop must be found; two digits examined.
    .default_start = pack_start(0, 3, 2),
    .starttest = msi_starttest,
    .starttest_for = compiled_start_test<msi_start>,
    .start_filter_for = msi_filter_for,
    .decode = msi_decode,
    .verify = msi_verify,
    .cook = msi_cook,
    .refdecode = msi_refdecode,
    .charpattern = msi_charpattern,
    .method = {kMsiMod10, kMsiMod11},
    .dark_margin = DarkMargin::kMarginOnly,
    .gain = twowidth_gain,
    .tolerance = msi_tolerance,
    .pcs_minimum = msi_pcs_minimum,
    .aperture = msi_aperture,
};

}  // namespace tarnix
