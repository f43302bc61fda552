// Codabar: start test, live decoder, structure check, text, reference decode
// on the measured profile and the character patterns, with the measurement
// rules of its scans.
//
// A character is 7 elements (4 bars, 3 spaces, bar first) followed by an
// inter-character gap, so characters start 8 elements apart. A symbol begins
// and ends with one of the start/stop characters A, B, C, D. Values are the
// character codes; an undecodable character is BADCHAR.
#include <algorithm>
#include <array>
#include <bit>
#include <cfloat>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "descriptors.h"
#include "measure/measure.h"
#include "start_lanes.h"

namespace tarnix {
namespace {

constexpr int kElements = 7;  // elements of a character
constexpr int kStep = 8;      // a character and the gap after it

struct Pattern {
    uint8_t bits;  // element i of the character at bit 6 - i, 1 = wide
    char ch;
};

// The 20 characters with their wide/narrow patterns, sorted by pattern. The
// digits, "-" and "$" have one wide bar and one wide space; ":", "/", "."
// and "+" three wide bars; A to D one wide bar and two wide spaces.
constexpr std::array<Pattern, 20> kPatterns{{
    {0b0000011, '0'}, {0b0000110, '1'}, {0b0001001, '2'}, {0b0001011, 'C'}, {0b0001100, '-'},
    {0b0001110, 'D'}, {0b0010010, '4'}, {0b0010101, '+'}, {0b0011000, '$'}, {0b0011010, 'A'},
    {0b0100001, '6'}, {0b0100100, '7'}, {0b0101001, 'B'}, {0b0110000, '8'}, {0b1000010, '5'},
    {0b1000101, ':'}, {0b1001000, '9'}, {0b1010001, '/'}, {0b1010100, '.'}, {0b1100000, '3'},
}};
static_assert(kPatterns.size() == 20);

constexpr unsigned kBarBits = 0b1010101;  // elements 0, 2, 4, 6
constexpr unsigned kSpaceBits = 0b0101010;

constexpr bool patterns_sorted_and_shaped() {
    for (size_t i = 0; i < kPatterns.size(); ++i) {
        const Pattern &p = kPatterns[i];
        if (i > 0 && kPatterns[i - 1].bits >= p.bits) return false;
        const int bars = std::popcount(p.bits & kBarBits);
        const int spaces = std::popcount(p.bits & kSpaceBits);
        const bool end = p.ch >= 'A' && p.ch <= 'D';
        const bool three = p.ch == ':' || p.ch == '/' || p.ch == '.' || p.ch == '+';
        if (end ? (bars != 1 || spaces != 2) : three ? (bars != 3 || spaces != 0) : (bars != 1 || spaces != 1))
            return false;
    }
    return true;
}
static_assert(patterns_sorted_and_shaped());

constexpr uint32_t kStrucBadFails = 1;   // an undecodable character fails the decode
constexpr uint32_t kStrucEndLast = 4;    // the last character must be A to D
constexpr uint32_t kStrucFirstStop = 8;  // the symbol ends at the first A to D after the start

constexpr bool is_start_stop(uint32_t v) { return v >= 'A' && v <= 'D'; }

// The characters by their seven-bit pattern; 0 where none has it.
constexpr std::array<uint8_t, 128> kByPattern = [] {
    std::array<uint8_t, 128> t{};
    for (const Pattern &p : kPatterns) t[p.bits] = static_cast<uint8_t>(p.ch);
    return t;
}();

constexpr bool table_holds_every_pattern() {
    for (unsigned bits = 0; bits < kByPattern.size(); ++bits) {
        uint8_t listed = 0;
        for (const Pattern &p : kPatterns)
            if (p.bits == bits) listed = static_cast<uint8_t>(p.ch);
        if (kByPattern[bits] != listed) return false;
    }
    return true;
}
static_assert(table_holds_every_pattern());

constexpr uint32_t char_of_pattern(unsigned bits) {
    const uint8_t ch = bits < kByPattern.size() ? kByPattern[bits] : 0;
    return ch != 0 ? ch : BADCHAR;
}

uint32_t pattern_of_char(uint32_t value) {
    for (const Pattern &p : kPatterns)
        if (static_cast<uint8_t>(p.ch) == value) return p.bits;
    return 0;
}

// ---- Live decoder ------------------------------------------------------------

uint32_t char_width(const ElementView &e, int p) { return e.sum<kElements>(p); }

using CharWidths = std::array<uint16_t, kElements>;

// The wide/narrow pattern of a character's seven widths as the ring holds
// them (element i at bit 6 - i), or kNoPattern when they break the rules.
// Bars are wide from 5/8 of the widest bar; spaces likewise from 5/8 of the
// widest space, except beside three wide bars, where every space is narrow
// and must reach 3/8 of the widest. The rules only ask which elements are
// bars and which spaces, and read backwards the bars stay bars: so they judge
// both directions at once, and the pattern read backwards is this one with
// its seven bits in reverse order.
constexpr unsigned kNoPattern = 0x80;

constexpr unsigned reverse7(unsigned bits) {
    unsigned r = 0;
    for (int i = 0; i < 7; ++i) r |= ((bits >> i) & 1u) << (6 - i);
    return r;
}

#if defined(__SSE2__)
// The seven bits in the opposite order.
constexpr std::array<uint8_t, 128> kReversed7 = [] {
    std::array<uint8_t, 128> t{};
    for (unsigned bits = 0; bits < t.size(); ++bits) t[bits] = static_cast<uint8_t>(reverse7(bits));
    return t;
}();

// The number of wide bars of a lane mask (bars in lanes 0, 2, 4 and 6).
constexpr std::array<uint8_t, 0x56> kWideBars = [] {
    std::array<uint8_t, 0x56> t{};
    for (unsigned bits = 0; bits < t.size(); ++bits) t[bits] = static_cast<uint8_t>(std::popcount(bits & 0x55u));
    return t;
}();

// The same rules with the seven widths in 16-bit lanes (the eighth lane 0,
// a space that is never wide and never widest). Widest bar and space by a
// signed maximum of the widths offset by 2^15; the thresholds (at most 5/8
// of 65535) fit 16 bits, and x >= t exactly when t - x, saturating at 0, is
// 0. Lane i of a mask is element i: the pattern is its seven bits reversed.
// Inline: the start test judges a character at every candidate.
__attribute__((always_inline)) inline unsigned ring_pattern(const uint16_t *w) {
    const __m128i lo = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(w));      // w0 .. w3
    const __m128i hi = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(w + 3));  // w3 .. w6
    const __m128i x = _mm_unpacklo_epi64(lo, _mm_srli_si128(hi, 2));               // w0 .. w6, 0
    const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    __m128i m = _mm_xor_si128(x, bias);
    m = _mm_max_epi16(m, _mm_srli_si128(m, 4));
    m = _mm_max_epi16(m, _mm_srli_si128(m, 8));  // lane 0: widest bar, lane 1: widest space (biased)
    const auto widest = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_xor_si128(m, bias)));
    const uint32_t widest_bar = widest & 0xFFFF, widest_space = widest >> 16;
    auto reaching = [&x](uint32_t bar_threshold, uint32_t space_threshold) {
        const __m128i t = _mm_set1_epi32(static_cast<int32_t>(bar_threshold | space_threshold << 16));
        const __m128i reached = _mm_cmpeq_epi16(_mm_subs_epu16(t, x), _mm_setzero_si128());
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(reached, reached))) & 0x7Fu;
    };
    const unsigned wide = reaching(5 * widest_bar / 8, 5 * widest_space / 8);
    const unsigned bars = wide & 0x55u;
    const int wide_bars = kWideBars[bars];
    if (wide_bars == 1) return kReversed7[wide];
    if (wide_bars != 3) return kNoPattern;
    // Beside three wide bars every space is narrow, and reaches 3/8 of the widest.
    constexpr unsigned kSpaces = 0x2A;
    if ((reaching(0, 3 * widest_space / 8) & kSpaces) != kSpaces) return kNoPattern;
    return kReversed7[bars];
}
#else
unsigned ring_pattern(const uint16_t *w) {
    const uint32_t widest_bar = std::max({w[0], w[2], w[4], w[6]});
    const uint32_t widest_space = std::max({w[1], w[3], w[5]});
    const uint32_t bar_threshold = 5 * widest_bar / 8;
    unsigned key = 0;
    int wide_bars = 0;
    for (size_t i = 0; i < kElements; i += 2)
        if (w[i] >= bar_threshold) {
            key |= 1u << (6 - i);
            ++wide_bars;
        }
    if (wide_bars == 3) {
        const uint32_t least = 3 * widest_space / 8;
        for (size_t i = 1; i < kElements; i += 2)
            if (w[i] < least) return kNoPattern;
    } else if (wide_bars == 1) {
        const uint32_t space_threshold = 5 * widest_space / 8;
        for (size_t i = 1; i < kElements; i += 2)
            if (w[i] >= space_threshold) key |= 1u << (6 - i);
    } else {
        return kNoPattern;
    }
    return key;
}
#endif

// The pattern of the character whose elements are p .. p + 6, judged on the
// ring's own widths where they do not wrap: loaded straight from where they
// were stored long before, not from a fresh copy.
unsigned pattern_at(const ElementView &e, int p) {
    CharWidths spare;
    return ring_pattern(e.run(p, spare));
}

// The characters by their pattern as the ring holds it, read backwards.
constexpr std::array<uint8_t, 128> kByPatternBackwards = [] {
    std::array<uint8_t, 128> t{};
    for (unsigned bits = 0; bits < t.size(); ++bits) t[bits] = kByPattern[reverse7(bits)];
    return t;
}();

// The character of a ring-order pattern read forwards (direction 1) or
// backwards (direction 2); BADCHAR when undecodable.
constexpr uint32_t char_of_ring_pattern(unsigned bits, int direction) {
    if (bits == kNoPattern) return BADCHAR;
    return direction == 1 ? char_of_pattern(bits)
                          : (kByPatternBackwards[bits] != 0 ? kByPatternBackwards[bits] : BADCHAR);
}

// The character whose elements are p .. p + 6, read forwards (direction 1)
// or from p + 6 back to p (direction 2); BADCHAR when undecodable.
uint32_t decode_char(const ElementView &e, int p, int direction) {
    return char_of_ring_pattern(pattern_at(e, p), direction);
}

// Quiet-zone requirement of `level` for a margin beside a character `c`
// ticks wide: levels 2 and 3 want five and ten thirteenths of it.
bool margin_meets_level(uint32_t margin, uint32_t c, unsigned level) {
    if (level == 2) return margin >= (c / 13) * 5;
    if (level == 3) return margin >= (c / 13) * 10;
    return true;
}

// `direction` when the `count` characters after the first one at `first`
// all read in it, else 0. Out of line: most positions are turned away by the
// first character, without a frame for this part.
__attribute__((noinline)) int32_t further_read(const ElementView &e, int first, unsigned count, int direction) {
    for (unsigned k = 1; k <= count; ++k)
        if (decode_char(e, first + kStep * static_cast<int>(k), direction) == BADCHAR) return 0;
    return direction;
}

__attribute__((always_inline)) inline int32_t cbar_start(const DecoderContext &ctx, int32_t position,
                                                         uint32_t start_word) {
    const ElementView &e = ctx.elements;
    const unsigned level = start_word & 3;
    const unsigned mode = (start_word >> 2) & 3;
    const unsigned further = (start_word >> 4) & 7;
    const int first = position + 1;
    const uint32_t margin = e.width(position);
    // Levels 0 and 1 ask nothing of the margin here: the character is only
    // measured for the others.
    if (margin < ctx.general->timeout && level >= 2 && !margin_meets_level(margin, char_width(e, first), level))
        return 0;

    int direction = 1;
    CharWidths spare;
    const unsigned bits = ring_pattern(e.run(first, spare));  // as pattern_at, judged once for both directions
    if (const uint32_t ch = char_of_ring_pattern(bits, 1); ch != BADCHAR) {
        if (!is_start_stop(ch) && mode == 3) return 0;
    } else if (char_of_ring_pattern(bits, 2) != BADCHAR) {
        direction = 2;  // readable only from the other side: whatever it is
    } else if (mode >= 2) {
        return 0;
    }
    const unsigned count = mode != 0 ? further : (further > 0 ? further - 1 : 0);
    return further_read(e, first, count, direction);
}

int32_t cbar_starttest(const DecoderContext &ctx, int32_t position, uint32_t start_word) {
    return cbar_start(ctx, position, start_word);
}

#if defined(__SSE2__)
// The ring-order patterns a symbol may begin with in start mode 3: A to D
// read forwards, or any character readable only backwards.
struct LeadPatterns {
    std::array<uint8_t, 32> bits{};
    size_t count = 0;
};
constexpr LeadPatterns kLeadPatterns = [] {
    LeadPatterns t;
    for (unsigned bits = 0; bits < 128; ++bits) {
        const uint32_t forwards = char_of_ring_pattern(bits, 1);
        if (forwards != BADCHAR ? is_start_stop(forwards) : char_of_ring_pattern(bits, 2) != BADCHAR)
            t.bits[t.count++] = static_cast<uint8_t>(bits);
    }
    return t;
}();
static_assert(kLeadPatterns.count >= 4 && kLeadPatterns.bits[0] != 0, "no lane without a pattern leads");

// The positions first + i whose first character (first + i + 1 on) has a
// leading pattern, eight a round in 16-bit lanes, by ring_pattern's rules:
// widest bar and space by unsigned maxima, the thresholds 5/8 and 3/8 of
// them as 5 (x / 8) + 5 (x % 8) / 8, which is the truncated 5 x / 8 and
// stays within 16 bits. A lane without a pattern holds 0, which no
// character has.
uint64_t cbar_leads_at(const ElementView &e, int32_t first, int count) {
    std::array<uint16_t, kFilteredPositions + 16> spare;
    const uint16_t *w = e.run(first + 1, spare);  // w[i + k]: element k of the character after first + i
    using lanes::at_most16;
    auto max16 = [](__m128i a, __m128i b) { return _mm_add_epi16(_mm_subs_epu16(a, b), b); };
    auto eighths = [](__m128i x, int n) {  // n x / 8 truncated, n = 3 or 5
        const __m128i seven = _mm_set1_epi16(7), times = _mm_set1_epi16(static_cast<int16_t>(n));
        return _mm_add_epi16(_mm_mullo_epi16(_mm_srli_epi16(x, 3), times),
                             _mm_srli_epi16(_mm_mullo_epi16(_mm_and_si128(x, seven), times), 3));
    };
    uint64_t bits = 0;
    for (int i = 0; i < count; i += 8) {
        __m128i x[kElements];
        for (int k = 0; k < kElements; ++k) x[k] = lanes::widths16(w + i + k);
        const __m128i widest_bar = max16(max16(x[0], x[2]), max16(x[4], x[6]));
        const __m128i widest_space = max16(max16(x[1], x[3]), x[5]);
        const __m128i bar_t = eighths(widest_bar, 5), space_t = eighths(widest_space, 5);
        const __m128i least = eighths(widest_space, 3);
        __m128i bar_bits = _mm_setzero_si128(), space_bits = _mm_setzero_si128(), wide_bars = _mm_setzero_si128();
        __m128i spaces_reach = _mm_set1_epi16(-1);
        for (int k = 0; k < kElements; ++k) {
            const __m128i bit = _mm_set1_epi16(static_cast<int16_t>(1 << (6 - k)));
            if (k % 2 == 0) {
                const __m128i wide = at_most16(bar_t, x[k]);
                bar_bits = _mm_or_si128(bar_bits, _mm_and_si128(wide, bit));
                wide_bars = _mm_sub_epi16(wide_bars, wide);
            } else {
                space_bits = _mm_or_si128(space_bits, _mm_and_si128(at_most16(space_t, x[k]), bit));
                spaces_reach = _mm_and_si128(spaces_reach, at_most16(least, x[k]));
            }
        }
        // One wide bar: bars and spaces by their thresholds. Three: the bars,
        // where every space reaches 3/8 of the widest.
        const __m128i one = _mm_cmpeq_epi16(wide_bars, _mm_set1_epi16(1));
        const __m128i three = _mm_and_si128(_mm_cmpeq_epi16(wide_bars, _mm_set1_epi16(3)), spaces_reach);
        const __m128i pattern =
            _mm_or_si128(_mm_and_si128(one, _mm_or_si128(bar_bits, space_bits)), _mm_and_si128(three, bar_bits));
        __m128i lead = _mm_setzero_si128();
        for (size_t j = 0; j < kLeadPatterns.count; ++j)
            lead = _mm_or_si128(lead, _mm_cmpeq_epi16(pattern, _mm_set1_epi16(kLeadPatterns.bits[j])));
        bits |= lanes::bits16(lead) << i;
    }
    return bits;
}

// In start mode 3 the test refuses every position whose first character
// cannot lead, whatever the level and the count.
StartFilter cbar_filter_for(const SymbologySettings &r) { return ((r.start >> 2) & 3) == 3 ? cbar_leads_at : nullptr; }
#else
StartFilter cbar_filter_for(const SymbologySettings &) { return nullptr; }
#endif

// The trailing quiet zone after the character at q, at `level` (level 1:
// the two elements before it). A margin that is not the sweep's last
// element must be wider than any element inside a symbol can be: at least
// level 2.
bool trailing_margin_ok(const DecoderContext &ctx, int q, int end, unsigned level) {
    const ElementView &e = ctx.elements;
    const int at = q + kElements;
    const uint32_t margin = e.width(at);
    if (margin >= ctx.general->timeout) return true;
    if (ring_pos(at) != ring_pos(end)) level = std::max(level, 2u);
    if (level == 1) return margin >= uint32_t{e.width(at - 1)} + e.width(at - 2);
    return margin_meets_level(margin, char_width(e, q), level);
}

Decoded cbar_decode(const DecoderContext &ctx, uint32_t *values, int32_t start, int32_t end, int32_t hint,
                    uint32_t struc_word) {
    const Decoded none{start, hint};
    if (hint != 1 && hint != 2) return none;
    const ElementView &e = ctx.elements;
    const int direction = hint;
    const unsigned level = (struc_word >> 4) & 3;
    // Two characters, the gap between them and the margin, before the newest element.
    if (ring_distance(start, end) < 2 * kStep) return none;

    int q = start + 1;
    values[1] = decode_char(e, q, direction);
    int count = 1;
    uint32_t previous = char_width(e, q);
    for (;;) {
        q += kStep;
        if (count >= MERVO_RAWSIZE - 1) return none;  // no end within 99 characters
        const uint32_t w = char_width(e, q);
        if (3 * w > 4 * previous || 3 * previous > 4 * w) return none;
        const uint32_t ch = decode_char(e, q, direction);
        values[++count] = ch;
        if (ch == BADCHAR && (struc_word & kStrucBadFails)) return none;
        const bool last = ring_distance(q, end) < 2 * kStep - 1;  // no room for another character and a margin
        // A to D ends the symbol where a quiet zone follows it; anywhere
        // else it is read on as a character (and verify objects to it).
        if ((struc_word & kStrucFirstStop) && is_start_stop(ch) && (last || trailing_margin_ok(ctx, q, end, level)))
            break;
        if (last) break;
        const uint32_t gap = e.width(q + kElements);
        if (gap > w || gap > previous || gap < w / 32 || gap < previous / 32) return none;
        previous = w;
    }
    if ((struc_word & kStrucEndLast) && !is_start_stop(values[count])) return none;
    if (!trailing_margin_ok(ctx, q, end, level)) return none;

    values[0] = static_cast<uint32_t>(count);
    if (direction == 2) std::reverse(values + 1, values + 1 + count);
    return {ring_pos(q + kElements), direction};
}

int32_t cbar_verify(const DecoderContext &, const uint32_t *raw) {
    const int n = static_cast<int>(std::min<uint32_t>(raw[0], MERVO_RAWSIZE - 1));
    if (n < 3) return ENOCHARS;
    for (int i = 1; i <= n; ++i)
        if (raw[i] == BADCHAR) return EBADCHAR;
    if (!is_start_stop(raw[1])) return ESTART;
    if (!is_start_stop(raw[n])) return ESTOP;
    for (int i = 2; i < n; ++i)
        if (is_start_stop(raw[i])) return EUSS;
    return 0;
}

// Every value as its character, the start and stop characters included.
int32_t cbar_cook(const DecoderContext &, char *text, const uint32_t *raw) {
    const int n = static_cast<int>(std::min<uint32_t>(raw[0], MERVO_TEXTSIZE - 1));
    for (int i = 1; i <= n; ++i) text[i] = static_cast<char>(raw[i] & 0xFFu);
    text[0] = static_cast<char>(n);
    return 0;
}

// ---- Reference decode on the measured profile ---------------------------------

void add_tallies(ELEMS_T &to, const ELEMS_T &from) {
    for (auto [t, f] : {std::pair{&to.NB, &from.NB}, std::pair{&to.NS, &from.NS}, std::pair{&to.WB, &from.WB},
                        std::pair{&to.WS, &from.WS}}) {
        t->A += f->A;
        t->C = static_cast<uint16_t>(t->C + f->C);
    }
}

// f(a, b, c) of the two-width decodability.
float fraction(float a, float b, float c) {
    const float den = a - c;
    if (den == 0.0f) return 0.0f;
    return std::min((a - b) / den, 1.0f);
}

// One character from element `first`: bars against 5/8 of the widest bar;
// spaces against 5/8 of the widest space beside one wide bar, or beside
// three wide bars against 8/3 of the narrowest space (all of them should be
// narrow). Returns whether the character has a wide space.
bool measure_char(CHARINFO_T &ch, ELEMS_T &symbol, const BARINFO_T *b, int first) {
    ch.V = 0.0f;
    ch.C = BADCHAR;
    ch.S = ch.WB = 0.0f;
    float widest_bar = 0.0f, widest_space = 0.0f, narrowest_space = FLT_MAX;
    for (int i = 0; i < kElements; ++i) {
        const float w = b[first + i].WIDTH;
        ch.S += w;
        if (i % 2 == 0) {
            ch.WB += w;
            widest_bar = std::max(widest_bar, w);
        } else {
            widest_space = std::max(widest_space, w);
            narrowest_space = std::min(narrowest_space, w);
        }
    }
    ELEMS_T own{};
    ch.RTB = 0.625f * widest_bar;
    const uint32_t bars = twowidth_classify(2, first, first + kElements, ch.RTB, ch.E[1][1], ch.E[0][1], own, b);
    const int wide_bars = std::popcount(bars);
    float space_threshold = 0.0f;
    float no_wide_space = 0.0f;  // stands for the narrowest wide space when there is none
    if (wide_bars == 1) {
        ch.RTS = 0.625f * widest_space;
        space_threshold = ch.RTS;
        no_wide_space = widest_space;
    } else if (wide_bars == 3) {
        ch.RTS = 0.375f * widest_space;
        space_threshold = 2.6666667f * narrowest_space;
        no_wide_space = narrowest_space;
    } else {
        ch.RTS = 0.0f;  // every space is then wide: no character has that
    }
    const uint32_t spaces =
        twowidth_classify(2, first + 1, first + kElements, space_threshold, ch.E[1][0], ch.E[0][0], own, b);
    add_tallies(symbol, own);
    ch.A = average_tallies(own);
    const bool wide_space = own.WS.C > 0;
    if (!wide_space) ch.E[1][0] = no_wide_space;

    // Interleave the 4 bar bits and 3 space bits into the 7-bit key.
    unsigned key = 0;
    for (int i = 0; i < kElements; ++i) {
        const bool wide = i % 2 == 0 ? (bars >> (3 - i / 2)) & 1u : (spaces >> (2 - i / 2)) & 1u;
        key = (key << 1) | (wide ? 1u : 0u);
    }
    ch.C = wide_bars == 3 && own.NS.C != 3 ? BADCHAR : char_of_pattern(key);
    return wide_space;
}

int32_t cbar_refdecode(const DecoderContext &, ANSISCAN_T *asp, ANSIINFO_T *aip) {
    if (asp == nullptr || aip == nullptr || asp->CIP == nullptr || asp->BIP == nullptr) return 0;
    aip->N = aip->G = aip->Z = aip->S = 0.0f;
    const int bc = std::min<int>(asp->BC, MERVO_BARSIZE - 1);
    if (bc < 10) return 0;
    SymbolTallies symbol{};
    bool wide_space[MERVO_CHARSIZE]{};
    int count = 0;
    for (int first = 1; first <= bc - kElements && count < MERVO_CHARSIZE; first += kStep, ++count)
        wide_space[count] = measure_char(asp->CIP[count], symbol.sum, asp->BIP, first);

    const ELEMS_T t = average_tallies(symbol.sum);
    aip->Z = narrow_mean(t);
    aip->N = symbol_ratio(t);
    aip->G = symbol_gain(t, aip->Z);
    for (int i = 0; i < count; ++i) {
        CHARINFO_T &ch = asp->CIP[i];
        if (ch.C == BADCHAR) {
            ch.V = 0.0f;
            continue;
        }
        const float a = fraction(ch.RTB, ch.E[0][1], t.NB.A);
        const float b = fraction(ch.RTB, ch.E[1][1], t.WB.A);
        const float c = wide_space[i] ? fraction(ch.RTS, ch.E[0][0], t.NS.A) : fraction(ch.RTS, ch.E[1][0], t.NS.A);
        const float d = wide_space[i] ? fraction(ch.RTS, ch.E[1][0], t.WS.A) : 1.0f;
        ch.V = std::min({a, b, c, d});
    }
    return count;
}

// Seven elements and the gap after them; PATT one bit per element, 1 = wide.
void cbar_charpattern(const DecoderContext &, CHARGAIN_T *cg, uint32_t value) {
    cg->COUNT = kStep;
    cg->PATT = pattern_of_char(value);
    cg->SELEM = cg->PATT != 0 ? kElements : 0;
    cg->CMODS = cg->PATT != 0 ? kElements : 0;
}

// ---- Measurement rules ------------------------------------------------------------

// No inter-character gap follows the stop character, then the two-width rule.
void codabar_gain(TRADSCAN_T &t, TRADINFO_T &info, const uint16_t *bars, int last_element) {
    if (const int cc = character_count(t); cc > 0 && t.CGP[cc - 1].COUNT > 0) --t.CGP[cc - 1].COUNT;
    twowidth_gain(t, info, bars, last_element);
}

float codabar_tolerance(const TRADINFO_T &t, float) { return (5.0f * tolerance_ratio(t) - 8.0f) / 20.0f; }

float codabar_aperture(const DecoderContext &, const BARCODE_T &, float x) { return generic_aperture(x); }

}  // namespace

constinit const Symbology kCodabar{
    .name = "Codabar",
    .display_name = "Codabar",
    // No quiet-zone check; a forwards first character must be A to D; two
    // further characters examined.
    .default_start = pack_start(0, 3, 2),
    .starttest = cbar_starttest,
    .starttest_for = compiled_start_test<cbar_start>,
    .start_filter_for = cbar_filter_for,
    .decode = cbar_decode,
    .verify = cbar_verify,
    .cook = cbar_cook,
    .refdecode = cbar_refdecode,
    .charpattern = cbar_charpattern,
    .method = {kCodabarMod16, kCodabarNone},
    .gain = codabar_gain,
    .tolerance = codabar_tolerance,
    .aperture = codabar_aperture,
};

}  // namespace tarnix
