// ITF (Interleaved 2 of 5): start test, live decoder, structure check, text,
// the two reference decodes on the measured profile and the character
// patterns, with the measurement rules of its scans.
//
// A digit pair is 10 elements, bar first: the five bars carry the first digit
// and the five spaces between them the second, each digit with two wide
// elements of five. The start is four narrow elements (bar, space, bar,
// space), the stop a wide bar, a narrow space and a narrow bar. Values: 10
// the start, first digit x 16 + second digit for a pair, 11 the stop; an
// undecodable pair is BADCHAR.
#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "descriptors.h"
#include "measure/errmask.h"
#include "measure/measure.h"
#include "start_lanes.h"

namespace tarnix {
namespace {

constexpr uint32_t kStart = 10;
constexpr uint32_t kStop = 11;
constexpr int kPair = 10;          // elements of a digit pair
constexpr int kStartElements = 4;  // narrow bar, space, bar, space
constexpr int kStopElements = 3;   // wide bar, narrow space, narrow bar

constexpr uint32_t kItf14Length = 14;  // characters of an ITF-14 text
constexpr uint32_t kItf14Values = 9;   // values of an ITF-14 decode: start, seven pairs, stop

constexpr uint32_t kStrucBadFails = 1;  // an undecodable pair fails the decode, unless an end was found
constexpr uint32_t kStrucEndLast = 4;   // the last value must be the start or the stop
constexpr uint32_t kStrucFirstEnd = 8;  // the symbol ends at its first valid end pattern
constexpr int32_t kFlagThreshold = 2;   // always the threshold-based reference decode
constexpr int32_t kFlagRank = 4;        // the rank-based reference decode
constexpr int32_t kFlagEndsDecode = 8;  // start and stop get decodability 1.0 (threshold-based)
constexpr uint16_t kItf14LeastBc = 78;  // element counts of a measured ITF-14 symbol
constexpr uint16_t kItf14MostBc = 87;

// The five-element wide/narrow patterns of the digits 0 to 9, the first
// element in the highest of 5 bits, 1 = wide.
constexpr std::array<uint8_t, 10> kDigitPatterns{
    0b00110, 0b10001, 0b01001, 0b11000, 0b00101, 0b10100, 0b01100, 0b00011, 0b10010, 0b01010,
};

// The digit of a five-element pattern: the weights 1, 2, 4, 7, 0 of its two
// wide elements added, 11 standing for 0; -1 unless exactly two are wide.
constexpr int weighed_digit(unsigned bits) {
    if (std::popcount(bits & 31u) != 2 || bits > 31u) return -1;
    constexpr int kWeights[5] = {1, 2, 4, 7, 0};
    int sum = 0;
    for (int i = 0; i < 5; ++i)
        if (bits & (1u << (4 - i))) sum += kWeights[i];
    return sum == 11 ? 0 : sum;
}

constexpr bool digit_table_agrees() {
    for (int d = 0; d < 10; ++d)
        if (weighed_digit(kDigitPatterns[static_cast<size_t>(d)]) != d) return false;
    return true;
}
static_assert(digit_table_agrees(), "the weights give every digit its pattern");

constexpr unsigned reverse5(unsigned bits) {
    unsigned r = 0;
    for (int i = 0; i < 5; ++i) r |= ((bits >> i) & 1u) << (4 - i);
    return r;
}

// The digits of every five-bit pattern read forwards (index: the pattern)
// and backwards (index: the pattern as the ring holds it, last element
// highest); -1 for a pattern that is no digit. The pair decoder looks its
// two digits up here instead of counting and weighing bits.
struct DigitTables {
    std::array<int8_t, 32> forwards;
    std::array<int8_t, 32> backwards;
};
constexpr DigitTables kDigitTables = [] {
    DigitTables t{};
    for (unsigned bits = 0; bits < 32; ++bits) {
        t.forwards[bits] = static_cast<int8_t>(weighed_digit(bits));
        t.backwards[bits] = static_cast<int8_t>(weighed_digit(reverse5(bits)));
    }
    return t;
}();

// The digit of a five-element pattern, first element highest; -1 unless
// exactly two of its elements are wide.
int digit_of(unsigned bits) { return bits < 32 ? kDigitTables.forwards[bits] : -1; }

bool is_pair(uint32_t v) { return v <= 0x99 && (v & 15) <= 9; }

// ---- Live decoder ------------------------------------------------------------

// The thresholds of the digit pair whose elements start at ring position r:
// 7/32 of the width of its five even-offset elements, and of its five
// odd-offset ones. An element is compared with the threshold of the
// elements of its own colour: those at an even distance from r.
struct PairThresholds {
    int r;
    uint32_t even;
    uint32_t odd;

    uint32_t of(int x) const { return ((x - r) & 1) == 0 ? even : odd; }
};

uint32_t run_width(const ElementView &e, int from, int count) {
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i) sum += e.width(from + i);
    return sum;
}

using PairWidths = std::array<uint16_t, kPair>;

PairThresholds thresholds_of(const PairWidths &w, int r) {
    uint32_t even = 0, odd = 0;
    for (size_t i = 0; i < kPair; i += 2) {
        even += w[i];
        odd += w[i + 1];
    }
    return {r, even * 7 / 32, odd * 7 / 32};
}

PairThresholds thresholds_of(const ElementView &e, int r) { return thresholds_of(e.window<kPair>(r), r); }

// A digit pair as the start test and the decoder read it: the width of its
// ten elements and its value read in a direction, or BADCHAR.
struct PairRead {
    uint32_t width;
    uint32_t value;
};

// The value of the pair whose two digits have the five-bit patterns `even`
// (its bars) and `odd` (its spaces), each in ring order (the element nearest
// the pair's start in bit 0), read in `direction`; BADCHAR unless both are
// digits. In ring order a pattern is the tables' index with its bits the
// other way round: read forwards (first element highest) it is looked up
// in `backwards`, read backwards in `forwards`. Read backwards the spaces
// (the second digit) lead the pair.
uint32_t pair_value(unsigned even, unsigned odd, int direction) {
    const std::array<int8_t, 32> &digits = direction == 2 ? kDigitTables.forwards : kDigitTables.backwards;
    const int a = digits[even];
    const int b = digits[odd];
    if (a < 0 || b < 0) return BADCHAR;
    return static_cast<uint32_t>(direction == 1 ? a * 16 + b : b * 16 + a);
}

#if defined(__SSE2__)
// The ten widths at w in 32-bit lanes, bars (even offsets) apart from
// spaces: their sums, the thresholds 7/32 of them (below 2^22, exact), and
// each element against its colour's threshold by a signed compare, exact
// for values below 2^31.
PairRead read_pair(const uint16_t *w, int direction) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w));  // w0 .. w7
    int32_t last_two;                                                          // w8, w9
    std::memcpy(&last_two, w + 8, sizeof last_two);
    const __m128i hi = _mm_cvtsi32_si128(last_two);
    const __m128i low_half = _mm_set1_epi32(0xFFFF);
    const __m128i bars = _mm_and_si128(lo, low_half), bar9 = _mm_and_si128(hi, low_half);  // w0 w2 w4 w6, w8
    const __m128i spaces = _mm_srli_epi32(lo, 16), space9 = _mm_srli_epi32(hi, 16);        // w1 w3 w5 w7, w9
    const __m128i b = _mm_add_epi32(bars, bar9), s = _mm_add_epi32(spaces, space9);
    __m128i sums = _mm_add_epi32(_mm_unpacklo_epi32(b, s), _mm_unpackhi_epi32(b, s));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));  // bars, spaces, bars, spaces
    const __m128i t = _mm_srli_epi32(_mm_sub_epi32(_mm_slli_epi32(sums, 3), sums), 5);
    const __m128i tb = _mm_shuffle_epi32(t, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128i ts = _mm_shuffle_epi32(t, _MM_SHUFFLE(1, 1, 1, 1));
    auto wide = [](__m128i x, __m128i th) {
        return static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(x, th))));
    };
    const unsigned even = wide(bars, tb) | wide(bar9, tb) << 4;
    const unsigned odd = wide(spaces, ts) | wide(space9, ts) << 4;
    const auto width =
        static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)))));
    return {width, pair_value(even, odd, direction)};
}
#else
PairRead read_pair(const uint16_t *w, int direction) {
    uint32_t bars = 0, spaces = 0;
    for (size_t i = 0; i < kPair; i += 2) {
        bars += w[i];
        spaces += w[i + 1];
    }
    const uint32_t tb = bars * 7 / 32, ts = spaces * 7 / 32;
    unsigned even = 0, odd = 0;
    for (size_t i = 0; i < kPair; i += 2) {
        even |= (w[i] > tb ? 1u : 0u) << (i / 2);
        odd |= (w[i + 1] > ts ? 1u : 0u) << (i / 2);
    }
    return {bars + spaces, pair_value(even, odd, direction)};
}
#endif

bool narrow_against(const ElementView &e, const PairThresholds &t, int x) { return e.width(x) < t.of(x); }
bool wide_against(const ElementView &e, const PairThresholds &t, int x) { return e.width(x) > t.of(x); }

// The pattern that leads a symbol read in `direction` after the margin at p:
// the start read forwards (four narrow elements, judged by the first pair
// at p + 5) or the stop read backwards (narrow bar, narrow space, wide bar,
// judged by the pair at p + 4). Its value, or BADCHAR.
uint32_t leading_pattern(const ElementView &e, int p, int direction) {
    if (direction == 1) {
        const PairThresholds t = thresholds_of(e, p + 1 + kStartElements);
        for (int x = p + 1; x <= p + kStartElements; ++x)
            if (!narrow_against(e, t, x)) return BADCHAR;
        return kStart;
    }
    const PairThresholds t = thresholds_of(e, p + 1 + kStopElements);
    const bool stop = narrow_against(e, t, p + 1) && narrow_against(e, t, p + 2) && wide_against(e, t, p + 3);
    return stop ? kStop : BADCHAR;
}

// Both leading patterns after the margin at p, judged exactly as
// leading_pattern judges them, from one read of the 15 elements after the
// margin: the start's pair at p + 5 and the stop's at p + 4 share nine
// elements, so their thresholds share their sums.
struct Leads {
    bool start;  // the start read forwards
    bool stop;   // the stop read backwards
};

// w[i] is element p + 1 + i. Inline in the start tests.
__attribute__((always_inline)) inline Leads leading_patterns(const uint16_t *w) {
    uint32_t a = 0, b = 0;  // elements p + 5, p + 7, ... and p + 6, p + 8, ...
    for (size_t i = 4; i < 14; i += 2) {
        a += w[i];
        b += w[i + 1];
    }
    const uint32_t c = b - w[13] + w[3];  // elements p + 4, p + 6, ..., p + 12
    const uint32_t ta = a * 7 / 32, tb = b * 7 / 32, tc = c * 7 / 32;
    // Forwards the pair at p + 5 judges p + 1 and p + 3 against its bars
    // (a) and p + 2, p + 4 against its spaces (b); backwards the pair at
    // p + 4 judges p + 1 and p + 3 against a and p + 2 against c.
    return {w[0] < ta && w[1] < tb && w[2] < ta && w[3] < tb, w[0] < ta && w[1] < tc && w[2] > ta};
}

// The pattern that ends a symbol read in `direction` at p, right after the
// pair at p - 10 that judges it: the stop read forwards (wide bar, narrow
// space, narrow bar) or the start read backwards (four narrow elements).
uint32_t trailing_pattern(const ElementView &e, int p, int direction) {
    const PairThresholds t = thresholds_of(e, p - kPair);
    if (direction == 1)
        return wide_against(e, t, p) && narrow_against(e, t, p + 1) && narrow_against(e, t, p + 2) ? kStop : BADCHAR;
    for (int x = p; x < p + kStartElements; ++x)
        if (!narrow_against(e, t, x)) return BADCHAR;
    return kStart;
}

int end_elements(int direction) { return direction == 1 ? kStopElements : kStartElements; }
int lead_elements(int direction) { return direction == 1 ? kStartElements : kStopElements; }

// Quiet-zone requirement of `level` for the margin at q beside the pair at r
// (c its width): level 1 wants the two elements next to the margin, on the
// symbol's side; levels 2 and 3 five and ten fourteenths of the pair. A
// margin as wide as a timeout always passes.
bool quiet_zone_ok(const DecoderContext &ctx, int q, unsigned level, int r, bool leading) {
    const ElementView &e = ctx.elements;
    const uint32_t margin = e.width(q);
    if (margin >= ctx.general->timeout) return true;
    switch (level) {
        case 0: return true;
        case 1: {
            const int n = leading ? 1 : -1;  // towards the symbol
            return margin >= uint32_t{e.width(q + n)} + e.width(q + 2 * n);
        }
        case 2: return margin >= (run_width(e, r, kPair) / 14) * 5;
        default: return margin >= (run_width(e, r, kPair) / 14) * 10;
    }
}

// The level a trailing margin inside the sweep is judged at. An end pattern
// also occurs inside the data (a pair "10" begins with a wide bar, a narrow
// space and a narrow bar, just like the stop), so an end is only taken
// before the sweep's last element where the margin after it is wider than
// any element of a pair can be: at least level 2. The sweep's last element
// (the margin that ended it) is judged at the configured level.
unsigned trailing_level(int q, int end, unsigned configured) {
    return ring_pos(q) == ring_pos(end) ? configured : std::max(configured, 2u);
}

// The start test on one run of the elements from the margin on (w[i] is
// element position + i), long enough for the leading pattern and `pairs`
// pairs after it.
__attribute__((always_inline)) inline int32_t start_from(const DecoderContext &ctx, int32_t position, unsigned level,
                                                         unsigned mode, unsigned pairs, const uint16_t *w) {
    const Leads leads = mode > 2 ? leading_patterns(w + 1) : Leads{};
    // With neither leading pattern there, both directions would be passed over.
    if (mode > 2 && !leads.start && !leads.stop) return 0;
    for (int direction : {1, 2}) {
        // With a start mode the pairs follow the leading pattern; without
        // one they are taken from the margin on and nothing goes before them
        // (the width they must reach is that of no elements: 0).
        const int k = mode != 0 ? 1 + lead_elements(direction) : 0;
        if (level != 0 && !quiet_zone_ok(ctx, position, level, position + k, true)) continue;  // level 0 asks nothing
        if (mode > 2 && !(direction == 1 ? leads.start : leads.stop)) continue;
        uint32_t lead = 0;
        for (int i = 1; i < k; ++i) lead += w[i];
        bool found = true;
        for (unsigned i = 0; i < pairs && found; ++i) {
            const PairRead pair = read_pair(w + k + kPair * static_cast<int>(i), direction);
            found = pair.width >= lead && pair.value != BADCHAR;
        }
        if (found) return direction;
    }
    return 0;
}

__attribute__((always_inline)) inline int32_t itf_start(const DecoderContext &ctx, int32_t position,
                                                        uint32_t start_word) {
    const ElementView &e = ctx.elements;
    const unsigned level = start_word & 3;
    const unsigned mode = (start_word >> 2) & 3;
    const unsigned pairs = (start_word >> 4) & 7;
    // The margin, a leading pattern of at most four elements, then the
    // pairs: the leading patterns' 15 elements and up to two pairs are
    // within 32 elements, seven pairs within 80.
    constexpr unsigned kFewPairs = 2;
    constexpr int kShortRun = 32, kLongRun = 80;
    static_assert(1 + kStartElements + kFewPairs * kPair <= kShortRun && 1 + kStartElements + 7 * kPair <= kLongRun);
    std::array<uint16_t, kShortRun> few;
    std::array<uint16_t, kLongRun> many;
    const uint16_t *w = pairs <= kFewPairs ? e.run(position, few) : e.run(position, many);
    return start_from(ctx, position, level, mode, pairs, w);
}

int32_t itf_starttest(const DecoderContext &ctx, int32_t position, uint32_t start_word) {
    return itf_start(ctx, position, start_word);
}

#if defined(__SSE2__)
// The positions first + i where a direction's leading pattern follows the
// margin (leading_patterns of the elements from first + i + 1 on) and, with
// `pair` set, the first pair after it is one (read_pair gives a value, which
// needs, and only needs, two wide elements of five in its bars and in its
// spaces; direction plays no part) at least as wide as the elements before
// it: what start_from asks of the first pair. Eight positions a round in two
// sets of four 32-bit lanes, with the tests' sums, thresholds and
// comparisons: a sum of five widths is below 2^19, its 7/32 below 2^22, so
// the signed lane comparisons answer as the unsigned ones. The forward
// pair's bars and spaces are the start pattern's two sums, the backward
// pair's the stop's.
template <bool kPairs>
uint64_t itf_leads_at(const ElementView &e, int32_t first, int count) {
    std::array<uint16_t, kFilteredPositions + 24> spare;
    const uint16_t *w = e.run(first + 1, spare);  // w[i + k]: element k after the margin at first + i
    auto seven_32nds = [](__m128i v) { return _mm_srli_epi32(_mm_sub_epi32(_mm_slli_epi32(v, 3), v), 5); };
    auto leads = [&](const __m128i *x) {
        const __m128i a = _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(x[4], x[6]), _mm_add_epi32(x[8], x[10])), x[12]);
        const __m128i b = _mm_add_epi32(_mm_add_epi32(_mm_add_epi32(x[5], x[7]), _mm_add_epi32(x[9], x[11])), x[13]);
        const __m128i c = _mm_add_epi32(_mm_sub_epi32(b, x[13]), x[3]);
        const __m128i ta = seven_32nds(a), tb = seven_32nds(b), tc = seven_32nds(c);
        __m128i start = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(tb, x[1]), _mm_cmpgt_epi32(ta, x[2])),
                                      _mm_cmpgt_epi32(tb, x[3]));
        __m128i stop = _mm_and_si128(_mm_cmpgt_epi32(tc, x[1]), _mm_cmpgt_epi32(x[2], ta));
        if constexpr (kPairs) {
            // Two of the five elements from x[from] on, every other one, wider than t.
            auto two_wide = [&](int from, __m128i t) {
                __m128i wide = _mm_setzero_si128();
                for (int k = from; k < from + 10; k += 2) wide = _mm_sub_epi32(wide, _mm_cmpgt_epi32(x[k], t));
                return _mm_cmpeq_epi32(wide, _mm_set1_epi32(2));
            };
            const __m128i lead3 = _mm_add_epi32(_mm_add_epi32(x[0], x[1]), x[2]);
            const __m128i lead4 = _mm_add_epi32(lead3, x[3]);
            const __m128i forwards = _mm_andnot_si128(_mm_cmpgt_epi32(lead4, _mm_add_epi32(a, b)),
                                                      _mm_and_si128(two_wide(4, ta), two_wide(5, tb)));
            const __m128i backwards = _mm_andnot_si128(_mm_cmpgt_epi32(lead3, _mm_add_epi32(c, a)),
                                                       _mm_and_si128(two_wide(3, tc), two_wide(4, ta)));
            start = _mm_and_si128(start, forwards);
            stop = _mm_and_si128(stop, backwards);
        }
        return lanes::bits(_mm_and_si128(_mm_cmpgt_epi32(ta, x[0]), _mm_or_si128(start, stop)));
    };
    return lanes::judged_in_eights<14>(w, count, leads);
}

// In start mode 3 the test refuses where neither leading pattern follows the
// margin, or, when it asks for pairs, where neither is followed by a first
// pair; whatever the level.
StartFilter itf_filter_for(const SymbologySettings &r) {
    if (((r.start >> 2) & 3) != 3) return nullptr;
    return ((r.start >> 4) & 7) != 0 ? itf_leads_at<true> : itf_leads_at<false>;
}
#else
StartFilter itf_filter_for(const SymbologySettings &) { return nullptr; }
#endif

// The end found for a symbol: its word index and the ring offset (from the
// start margin) of its first element.
struct End {
    int index = 0;
    int offset = 0;
    uint32_t value = BADCHAR;
    explicit operator bool() const { return index != 0; }
};

Decoded itf_decode(const DecoderContext &ctx, uint32_t *values, int32_t start, int32_t end, int32_t hint,
                   uint32_t struc_word) {
    const Decoded none{start, hint};
    if (hint != 1 && hint != 2) return none;
    const ElementView &e = ctx.elements;
    const int direction = hint;
    const int elen = end_elements(direction);
    const unsigned level = (struc_word >> 4) & 3;
    const int avail = ring_distance(start, end);  // the newest element is at offset avail
    const int first = 1 + lead_elements(direction);
    // Room for the leading pattern, one pair, the end pattern and the margin.
    if (avail < first + kPair + elen) return none;

    values[1] = leading_pattern(e, start, direction);
    End remembered;
    End finish;
    uint32_t previous_width = 0;
    for (int i = 1, offset = first;; ++i, offset += kPair) {
        if (i >= MERVO_RAWSIZE - 2) return none;  // no end by the 98th value
        const int p = start + offset;
        const int remaining = avail - offset;  // elements from p up to the newest

        // An end pattern here, with its margin within the sweep.
        bool margin_ok = false;
        End candidate;
        if (i >= 2 && remaining >= elen) {
            const int q = p + elen;
            margin_ok = quiet_zone_ok(ctx, q, trailing_level(q, end, level), p - kPair, false);
            if (margin_ok) {
                const uint32_t v = trailing_pattern(e, p, direction);
                if (v != BADCHAR) candidate = {i + 1, offset, v};
            }
            if (candidate && (!remembered || !(struc_word & kStrucBadFails))) remembered = candidate;
            if (candidate && (struc_word & kStrucFirstEnd)) {
                finish = candidate;
                break;
            }
        }

        // No room for another pair and an end: the symbol ends here, at an
        // end found before, or with an end pattern that does not read but
        // has its quiet zone.
        if (remaining < kPair + elen) {
            if (candidate)
                finish = candidate;
            else if (remembered)
                finish = remembered;
            else if (margin_ok)
                finish = {i + 1, offset, BADCHAR};
            else
                return none;
            break;
        }

        // The pair; from the second on it must be within a factor of two of
        // the width of the pair before it. Its width and value come from one
        // read of the ring's own widths (where they do not wrap).
        PairWidths spare;
        const PairRead pair = read_pair(e.run(p, spare), direction);
        const uint32_t width = pair.width;
        uint32_t v = BADCHAR;
        if (i == 1 || (width >= previous_width / 2 && previous_width >= width / 2)) v = pair.value;
        previous_width = width;
        if (v == BADCHAR) {
            if (remembered) {
                finish = remembered;
                break;
            }
            if (struc_word & kStrucBadFails) return none;
        }
        values[i + 1] = v;
    }

    values[finish.index] = finish.value;
    const int count = finish.index;
    if ((struc_word & kStrucEndLast) && values[count] != kStart && values[count] != kStop) return none;
    values[0] = static_cast<uint32_t>(count);
    if (direction == 2) std::reverse(values + 1, values + 1 + count);
    return {ring_pos(start + finish.offset + elen), direction};
}

int32_t itf_verify(const DecoderContext &, const uint32_t *raw) {
    const int n = static_cast<int>(std::min<uint32_t>(raw[0], MERVO_RAWSIZE - 1));
    if (n < 3) return ENOCHARS;
    if (raw[1] != kStart) return ESTART;
    if (raw[n] != kStop) return ESTOP;
    for (int i = 2; i < n; ++i)
        if (raw[i] == BADCHAR) return EBADCHAR;
    for (int i = 2; i < n; ++i)
        if ((raw[i] & 15) > 9 || ((raw[i] >> 4) & 15) > 9) return ENDIGIT;
    return 0;
}

// The digits of the pairs; an undecodable pair is two bytes 255.
int32_t itf_cook(const DecoderContext &, char *text, const uint32_t *raw) {
    const int n = static_cast<int>(std::min<uint32_t>(raw[0], MERVO_RAWSIZE - 1));
    int len = 0;
    auto put = [&](char c) {
        if (len < MERVO_TEXTSIZE - 1) text[++len] = c;
    };
    for (int i = 2; i <= n - 1; ++i) {
        if (raw[i] == BADCHAR) {
            put('\xFF');
            put('\xFF');
            continue;
        }
        put(static_cast<char>('0' + ((raw[i] >> 4) & 15)));
        put(static_cast<char>('0' + (raw[i] & 15)));
    }
    text[0] = static_cast<char>(len);
    return 0;
}

// ---- Reference decodes on the measured profile -----------------------------------

// The ten-element interleaved pattern of a pair value (first digit on the
// even positions, the first element in the highest bit), 0 for no pair.
uint32_t pair_pattern(uint32_t v) {
    if (!is_pair(v)) return 0;
    const unsigned a = kDigitPatterns[(v >> 4) & 15];
    const unsigned b = kDigitPatterns[v & 15];
    uint32_t out = 0;
    for (int i = 4; i >= 0; --i) out = (out << 2) | (((a >> i) & 1u) << 1) | ((b >> i) & 1u);
    return out;
}

// The pair of a ten-element pattern with two wide bars and two wide spaces.
uint32_t pair_of_pattern(uint32_t pattern, const ELEMS_T &tallies) {
    if (tallies.WB.C != 2 || tallies.WS.C != 2) return BADCHAR;
    unsigned bars = 0, spaces = 0;
    for (int i = 4; i >= 0; --i) {
        bars = (bars << 1) | ((pattern >> (2 * i + 1)) & 1u);
        spaces = (spaces << 1) | ((pattern >> (2 * i)) & 1u);
    }
    const int a = digit_of(bars);
    const int b = digit_of(spaces);
    if (a < 0 || b < 0) return BADCHAR;
    return static_cast<uint32_t>(a * 16 + b);
}

void reset_character(CHARINFO_T &ch) {
    ch.V = 0.0f;
    ch.C = BADCHAR;
    ch.S = ch.WB = ch.RTB = ch.RTS = 0.0f;
    ch.A = ELEMS_T{};
    ch.E[0][0] = ch.E[0][1] = ch.E[1][0] = ch.E[1][1] = 0.0f;
}

void tally(TALLY_T &t, float w) {
    t.A += w;
    t.C = static_cast<uint16_t>(t.C + 1);
}

void add_tallies(ELEMS_T &to, const ELEMS_T &from) {
    for (auto [t, f] : {std::pair{&to.NB, &from.NB}, std::pair{&to.NS, &from.NS}, std::pair{&to.WB, &from.WB},
                        std::pair{&to.WS, &from.WS}}) {
        t->A += f->A;
        t->C = static_cast<uint16_t>(t->C + f->C);
    }
}

// The start (four narrow elements from `first`) or the stop (wide bar,
// narrow space, narrow bar) with its tallies and extreme widths; the
// tallies go into the symbol's too.
void measure_start(CHARINFO_T &ch, ELEMS_T &symbol, const BARINFO_T *b, int first) {
    reset_character(ch);
    ELEMS_T own{};
    float widest = 0.0f;
    for (int i = 0; i < kStartElements; ++i) {
        const float w = b[first + i].WIDTH;
        tally(i % 2 == 0 ? own.NB : own.NS, w);
        ch.S += w;
        if (i % 2 == 0) ch.WB += w;
        widest = std::max(widest, w);
    }
    // Every element is narrow: the widest of them is the widest narrow one,
    // which its decodability is judged by.
    ch.E[0][1] = ch.E[1][1] = widest;
    add_tallies(symbol, own);
    ch.A = average_tallies(own);
    ch.C = kStart;
}

void measure_stop(CHARINFO_T &ch, ELEMS_T &symbol, const BARINFO_T *b, int first) {
    reset_character(ch);
    ELEMS_T own{};
    const float bar = b[first].WIDTH, space = b[first + 1].WIDTH, last = b[first + 2].WIDTH;
    tally(own.WB, bar);
    tally(own.NS, space);
    tally(own.NB, last);
    ch.S = bar + space + last;
    ch.WB = bar + last;
    ch.E[1][1] = bar;
    ch.E[0][1] = std::max(space, last);
    add_tallies(symbol, own);
    ch.A = average_tallies(own);
    ch.C = kStop;
}

// f(a, b, c) of the two-width decodability.
float fraction(float a, float b, float c) {
    const float den = a - c;
    if (den == 0.0f) return 0.0f;
    return std::min((a - b) / den, 1.0f);
}

// Characters of a measured symbol of `bc` elements: the start, `pairs`
// pairs, the stop.
int pairs_in(int bc) {
    int pairs = 0;
    for (int x = 1 + kStartElements; x <= bc - (kPair + kStopElements) && 1 + pairs < MERVO_CHARSIZE - 1; x += kPair)
        ++pairs;
    return pairs;
}

// Each pair against a threshold of 7/64 of its width, the ends by their
// narrow elements, and decodability from the symbol's narrow width and ratio.
int threshold_reference(const DecoderContext &ctx, ANSISCAN_T &asp, ANSIINFO_T &aip, int bc) {
    const BARINFO_T *b = asp.BIP;
    CHARINFO_T *c = asp.CIP;
    const int pairs = pairs_in(bc);
    SymbolTallies symbol{};
    measure_start(c[0], symbol.sum, b, 1);
    for (int k = 0; k < pairs; ++k)
        twowidth_reference(c[1 + k], symbol, b, 1 + kStartElements + kPair * k, kPair, 64.0f / 7.0f, pair_of_pattern);
    const int stop = 1 + pairs;
    measure_stop(c[stop], symbol.sum, b, 1 + kStartElements + kPair * pairs);

    const ELEMS_T averaged = average_tallies(symbol.sum);
    aip.Z = narrow_mean(averaged);
    aip.N = symbol_ratio(averaged);
    aip.G = symbol_gain(averaged, aip.Z);
    aip.S = 0.0f;
    for (int k = 1; k <= pairs; ++k) twowidth_decodability(c[k], aip.Z, aip.N);

    if (static_cast<uint32_t>(ctx.own->flags) & kFlagEndsDecode) {
        c[0].V = c[stop].V = 1.0f;
        return stop + 1;
    }
    // The start by its widest element against the first pair's threshold and
    // narrow width; the stop by its own narrow width and ratio against the
    // last pair's threshold.
    CHARINFO_T &s = c[0];
    s.RTB = c[1].RTB;
    s.V = fraction(s.RTB, s.E[0][1], narrow_mean(c[1].A));
    CHARINFO_T &t = c[stop];
    t.RTB = c[pairs].RTB;
    twowidth_decodability(t, narrow_mean(t.A), symbol_ratio(t.A));
    for (CHARINFO_T *end : {&s, &t})
        if (end->V <= 0.0f) end->C = BADCHAR;
    return stop + 1;
}

// The five-bit pattern of the two widest of five widths (the earlier one
// first among equals).
unsigned two_widest(const std::array<float, 5> &w) {
    int first = 0;
    for (int i = 1; i < 5; ++i)
        if (w[static_cast<size_t>(i)] > w[static_cast<size_t>(first)]) first = i;
    int second = first == 0 ? 1 : 0;
    for (int i = 0; i < 5; ++i)
        if (i != first && w[static_cast<size_t>(i)] > w[static_cast<size_t>(second)]) second = i;
    return (1u << (4 - first)) | (1u << (4 - second));
}

// Five widths in ascending order (an insertion sort: whatever the widths
// hold, even a NaN from a damaged record, it stays within the array).
void ascending(std::array<float, 5> &w) {
    for (size_t i = 1; i < w.size(); ++i)
        for (size_t j = i; j > 0 && w[j] < w[j - 1]; --j) std::swap(w[j], w[j - 1]);
}

// A pair by the ranks of its widths: the two widest bars and the two widest
// spaces are wide, and decodability is the room between the ranks.
void rank_pair(CHARINFO_T &ch, const BARINFO_T *b, int first) {
    reset_character(ch);
    std::array<float, 5> bars{}, spaces{};
    for (int i = 0; i < 5; ++i) {
        bars[static_cast<size_t>(i)] = b[first + 2 * i].WIDTH;
        spaces[static_cast<size_t>(i)] = b[first + 2 * i + 1].WIDTH;
        ch.S += bars[static_cast<size_t>(i)] + spaces[static_cast<size_t>(i)];
        ch.WB += bars[static_cast<size_t>(i)];
    }
    const int a = digit_of(two_widest(bars));
    const int d = digit_of(two_widest(spaces));
    ch.C = static_cast<uint32_t>(a * 16 + d);

    ascending(bars);
    ascending(spaces);
    ELEMS_T own{};
    for (int i = 0; i < 5; ++i) {
        tally(i < 3 ? own.NB : own.WB, bars[static_cast<size_t>(i)]);
        tally(i < 3 ? own.NS : own.WS, spaces[static_cast<size_t>(i)]);
    }
    ch.A = average_tallies(own);

    const auto &[b0, b1, b2, b3, b4] = bars;
    const auto &[s0, s1, s2, s3, s4] = spaces;
    const float x = (b0 + b1 + b2 + s0 + s1 + s2) / 6.0f;
    if (!(x > 0.0f)) return;
    const float gap = std::min(b3 - b2, s3 - s2) / x - 0.5f;
    const float spread = 1.0f - std::max({b4 - b3, b2 - b0, s4 - s3, s2 - s0}) / x;
    const float thinnest = 4.0f / 3.0f * (std::min(b0, s0) / x - 0.25f);
    ch.V = std::min({gap, spread, thinnest});
}

int rank_reference(ANSISCAN_T &asp, ANSIINFO_T &aip, int bc) {
    const BARINFO_T *b = asp.BIP;
    CHARINFO_T *c = asp.CIP;
    const int pairs = pairs_in(bc);
    ELEMS_T unused{};
    measure_start(c[0], unused, b, 1);
    for (int k = 0; k < pairs; ++k) rank_pair(c[1 + k], b, 1 + kStartElements + kPair * k);
    const int stop = 1 + pairs;
    measure_stop(c[stop], unused, b, 1 + kStartElements + kPair * pairs);
    c[0].V = c[stop].V = 1.0f;
    aip.N = aip.G = aip.Z = aip.S = 0.0f;
    return stop + 1;
}

// The rank-based decode serves ITF-14 under the GS1 rules, or when the
// flags ask for it; the threshold-based one otherwise.
bool uses_rank_reference(const DecoderContext &ctx, uint16_t bc) {
    const auto flags = static_cast<uint32_t>(ctx.own->flags);
    if (flags & kFlagThreshold) return false;
    if (flags & kFlagRank) return true;
    return ctx.general->genspec != 0 && bc >= kItf14LeastBc && bc <= kItf14MostBc;
}

int32_t itf_refdecode(const DecoderContext &ctx, ANSISCAN_T *asp, ANSIINFO_T *aip) {
    if (asp == nullptr || aip == nullptr || asp->CIP == nullptr || asp->BIP == nullptr) return 0;
    aip->N = aip->G = aip->Z = aip->S = 0.0f;
    const int bc = std::min<int>(asp->BC, MERVO_BARSIZE - 1);
    if (bc < 1 + kStartElements + kPair + kStopElements) return 0;
    return uses_rank_reference(ctx, asp->BC) ? rank_reference(*asp, *aip, bc)
                                             : threshold_reference(ctx, *asp, *aip, bc);
}

// One bit per element, 1 = wide: the start has no wide element (and so says
// nothing about the symbol's wide widths), the stop is 100; an undecodable
// value keeps the place of a pair.
void itf_charpattern(const DecoderContext &, CHARGAIN_T *cg, uint32_t value) {
    if (value == kStart) {
        cg->COUNT = cg->SELEM = cg->CMODS = kStartElements;
        cg->PATT = 0;
    } else if (value == kStop) {
        cg->COUNT = cg->SELEM = cg->CMODS = kStopElements;
        cg->PATT = 0b100;
    } else if (is_pair(value)) {
        cg->COUNT = cg->SELEM = cg->CMODS = kPair;
        cg->PATT = pair_pattern(value);
    } else {
        cg->COUNT = kPair;
        cg->CMODS = kPair;
        cg->SELEM = 0;
        cg->PATT = 0;
    }
}

// ---- Measurement rules ------------------------------------------------------------

// Two-width gain; the last character carries the symbol's ratio.
void itf_gain(TRADSCAN_T &t, TRADINFO_T &info, const uint16_t *bars, int last_element) {
    twowidth_gain(t, info, bars, last_element);
    if (const int cc = character_count(t); cc > 0) t.CGP[cc - 1].N = info.WNR;
}

float itf_tolerance(const TRADINFO_T &t, float) { return (18.0f * tolerance_ratio(t) - 21.0f) / 80.0f; }

// An ITF-14 under the GS1 rules is measured with 250 or 500 micrometres.
float itf_aperture(const DecoderContext &ctx, const BARCODE_T &b, float x) {
    const auto length = static_cast<uint8_t>(b.COOKED[0]);
    if (ctx.general->genspec && length == kItf14Length) return x < 635 ? 250 : 500;
    return generic_aperture(x);
}

// Under the GS1 rules an ITF-14 whose check digit disagrees fails as such,
// whatever the check-digit setting; otherwise value by value.
uint32_t itf_reference_check(const DecoderContext &ctx, const SCANINFO_T &scan) {
    const BARCODE_T &b = *scan.BCP;
    uint32_t m = decoded_count(b) != scan.ASP->CC ? ERRMASK_REFFAIL : 0;
    const CHKDIGIT_T &cd = b.CHKDIGIT[0];
    if (ctx.general->genspec != 0 && decoded_count(b) == kItf14Values && cd.CDR != cd.CDC) m |= ERRMASK_CD;
    return m | compare_reference_values(scan);
}

}  // namespace

constinit const Symbology kItf{
    .name = "ITF",
    .display_name = "ITF",
    // No quiet-zone check; the start pattern must be found; two pairs examined.
    .default_start = pack_start(0, 3, 2),
    .starttest = itf_starttest,
    .starttest_for = compiled_start_test<itf_start>,
    .start_filter_for = itf_filter_for,
    .decode = itf_decode,
    .verify = itf_verify,
    .cook = itf_cook,
    .refdecode = itf_refdecode,
    .charpattern = itf_charpattern,
    .method = {kItfCheckDigit, kNoMethod},
    .gain = itf_gain,
    .tolerance = itf_tolerance,
    .aperture = itf_aperture,
    .reference_check = itf_reference_check,
};

}  // namespace tarnix
