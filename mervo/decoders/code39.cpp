// Code 39: start test, live decoder, structure check and text.
//
// A character is 9 elements (5 bars, 4 spaces, bar first), 3 of them wide,
// followed by a narrow inter-character gap, so characters start 10 elements
// apart. The symbol is framed by the start/stop character "*" (or "$" when the
// symbology's flags allow it). Decoded values are the character codes; an
// undecodable character is BADCHAR.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "descriptors.h"
#include "measure/measure.h"
#include "start_lanes.h"

namespace tarnix {
namespace {

struct Pattern {
    uint16_t bits;  // element i of the character at bit 8 - i, 1 = wide
    char ch;
};

// The 43 data characters and "*" with their wide/narrow patterns: bar,
// space, bar, space, bar, space, bar, space, bar, the first element in the
// highest of 9 bits. Every pattern has exactly three wide elements.
constexpr std::array<Pattern, 44> kPatterns{{
    {0b000110100, '0'}, {0b100100001, '1'}, {0b001100001, '2'}, {0b101100000, '3'}, {0b000110001, '4'},
    {0b100110000, '5'}, {0b001110000, '6'}, {0b000100101, '7'}, {0b100100100, '8'}, {0b001100100, '9'},
    {0b100001001, 'A'}, {0b001001001, 'B'}, {0b101001000, 'C'}, {0b000011001, 'D'}, {0b100011000, 'E'},
    {0b001011000, 'F'}, {0b000001101, 'G'}, {0b100001100, 'H'}, {0b001001100, 'I'}, {0b000011100, 'J'},
    {0b100000011, 'K'}, {0b001000011, 'L'}, {0b101000010, 'M'}, {0b000010011, 'N'}, {0b100010010, 'O'},
    {0b001010010, 'P'}, {0b000000111, 'Q'}, {0b100000110, 'R'}, {0b001000110, 'S'}, {0b000010110, 'T'},
    {0b110000001, 'U'}, {0b011000001, 'V'}, {0b111000000, 'W'}, {0b010010001, 'X'}, {0b110010000, 'Y'},
    {0b011010000, 'Z'}, {0b010000101, '-'}, {0b110000100, '.'}, {0b011000100, ' '}, {0b010010100, '*'},
    {0b010101000, '$'}, {0b010100010, '/'}, {0b010001010, '+'}, {0b000101010, '%'},
}};
static_assert(kPatterns.size() == 44);

constexpr bool three_wide_each() {
    for (const Pattern &p : kPatterns)
        if (std::popcount(p.bits) != 3 || p.bits >= (1u << 9)) return false;
    return true;
}
static_assert(three_wide_each());

constexpr uint32_t kFlagDollar = 1;      // "$" may serve as start and stop character
constexpr uint32_t kStrucBadFails = 1;   // an undecodable character fails the decode
constexpr uint32_t kStrucStopLast = 4;   // the last character must be a stop character
constexpr uint32_t kStrucFirstStop = 8;  // the symbol ends at its first stop character

// The characters by their whole nine-element wide/narrow pattern (first
// element highest); 0 where no character has that pattern. Every pattern has
// exactly three wide elements, so a pattern found here also has the odd count
// of wide elements that the ninth element must complete.
constexpr std::array<uint8_t, 512> kByPattern = [] {
    std::array<uint8_t, 512> t{};
    for (const Pattern &p : kPatterns) t[p.bits] = static_cast<uint8_t>(p.ch);
    return t;
}();

constexpr bool every_pattern_its_own() {
    size_t placed = 0;
    for (uint8_t ch : kByPattern) placed += ch != 0 ? 1 : 0;
    return placed == kPatterns.size();
}
static_assert(every_pattern_its_own(), "no two characters share a pattern");

// The table reads as the first eight elements identifying a character, with
// the ninth making the count of wide elements odd, would.
constexpr bool table_reads_as_eight_and_parity() {
    for (unsigned bits = 0; bits < kByPattern.size(); ++bits) {
        const bool ninth_ok = ((bits & 1u) != 0) == (std::popcount(bits >> 1) % 2 == 0);
        uint8_t by_key = 0;
        for (const Pattern &p : kPatterns)
            if ((p.bits >> 1) == (bits >> 1)) by_key = static_cast<uint8_t>(p.ch);
        if (kByPattern[bits] != (ninth_ok ? by_key : 0)) return false;
    }
    return true;
}
static_assert(table_reads_as_eight_and_parity());

// Sum of the 9 element widths of the character starting at ring position p.
uint32_t char_width(const ElementView &e, int p) { return e.sum<9>(p); }

// The nine widths w[0..8].
uint32_t sum_of(const uint16_t *w) {
    uint32_t sum = 0;
    for (size_t i = 0; i < 9; ++i) sum += w[i];
    return sum;
}

// The wide/narrow pattern of the nine widths w (summing to `width`) in ring
// order, element i in bit i: wide is wider than an eighth of the character's
// width. A character narrower than eight ticks has no threshold to tell wide
// from narrow: its pattern is 0, which no character has whichever way it is
// read.
unsigned ring_pattern(const uint16_t *w, uint32_t width) {
    const uint32_t threshold = width / 8;
    if (threshold == 0) return 0;
#if defined(__SSE2__)
    // The first eight at once: x > t exactly when x - t, saturating at 0, is
    // not 0; a threshold beyond 16 bits leaves every element narrow, as does
    // the threshold of 16 bits' largest value.
    const __m128i t =
        _mm_set1_epi16(static_cast<int16_t>(static_cast<uint16_t>(std::min<uint32_t>(threshold, 0xFFFF))));
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w));
    const __m128i narrow = _mm_cmpeq_epi16(_mm_subs_epu16(x, t), _mm_setzero_si128());
    const auto wide8 = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(narrow, narrow)) & 0xFF) ^ 0xFFu;
    return wide8 | (w[8] > threshold ? 1u << 8 : 0u);
#else
    unsigned bits = 0;
    for (size_t i = 0; i < 9; ++i) bits |= (w[i] > threshold ? 1u : 0u) << i;
    return bits;
#endif
}

// The nine bits in the opposite order.
constexpr unsigned reversed9(unsigned bits) {
    unsigned r = 0;
    for (int i = 0; i < 9; ++i) r |= ((bits >> i) & 1u) << (8 - i);
    return r;
}

// The characters by the pattern of their elements in ring order (element i
// in bit i), read forwards: the table of patterns read first element
// highest, with the bits in the opposite order. Read against the ring
// (direction 2) the last element comes first, in the highest bit: the ring
// pattern is the pattern read that way, and kByPattern gives its character.
constexpr std::array<uint8_t, 512> kByRingPattern = [] {
    std::array<uint8_t, 512> t{};
    for (unsigned bits = 0; bits < t.size(); ++bits) t[bits] = kByPattern[reversed9(bits)];
    return t;
}();
static_assert(kByPattern[0] == 0 && kByRingPattern[0] == 0, "pattern 0 reads as no character");

// The character of the ring-order pattern `bits` read in `direction`
// (1 forwards, 2 from the last element back to the first); BADCHAR when none.
constexpr uint32_t character_of(unsigned bits, int direction) {
    const uint8_t ch = direction == 1 ? kByRingPattern[bits] : kByPattern[bits];
    return ch != 0 ? ch : BADCHAR;
}

// The character whose elements are p .. p + 8, read forwards (direction 1)
// or from p + 8 back to p (direction 2); BADCHAR when undecodable.
uint32_t decode_char(const ElementView &e, int p, int direction) {
    std::array<uint16_t, 9> spare;
    const uint16_t *w = e.run(p, spare);
    return character_of(ring_pattern(w, sum_of(w)), direction);
}

// Quiet-zone requirement of `level` for a margin of width `margin` beside a
// character `c` ticks wide (levels 0 and 1 ask nothing here).
bool margin_meets_level(uint32_t margin, uint32_t c, unsigned level) {
    if (level == 2) return margin >= (c / 16) * 5;
    if (level == 3) return margin >= (c / 8) * 5;
    return true;
}

// Start-test score of the first character `ch` read in one direction: how
// convincingly it begins a Code 39 symbol read that way (0 in modes 0 and 1,
// which do not judge it), or -1 when it cannot begin one.
constexpr int lead_score(unsigned mode, uint32_t ch) {
    if (mode < 2) return 0;
    if (mode == 3) {
        if (ch == '*') return 4;
        if (ch == '$') return 2;
        return -1;
    }
    if (ch == BADCHAR) return -1;
    if (ch == '*') return 6;
    if (ch == '$') return 4;
    if (ch == '%' || ch == 'P') return 1;  // "$" and "*" read the wrong way round
    return 2;
}

// The start test's answer from the scores of the first character and the
// `further` characters from `next` on. Out of line: most positions have no
// character that can lead and are turned away before, without a frame for
// this part.
__attribute__((noinline)) int32_t further_scores(const ElementView &e, int next, unsigned further, uint32_t first_width,
                                                 int forwards, int backwards) {
    std::array<uint16_t, 9> spare;
    for (unsigned k = 0; k < further; ++k) {
        const uint16_t *c = e.run(next + 10 * static_cast<int>(k), spare);
        const uint32_t width = sum_of(c);
        if (width < first_width / 2 || first_width < width / 2) return 0;
        const unsigned b = ring_pattern(c, width);
        if (forwards >= 0 && character_of(b, 1) != BADCHAR) ++forwards;
        if (backwards >= 0 && character_of(b, 2) != BADCHAR) ++backwards;
    }
    forwards = std::max(forwards, 0);
    backwards = std::max(backwards, 0);
    if (forwards == 0 && backwards == 0) return 0;
    return backwards > forwards ? 2 : 1;
}

// Both directions are scored from the margin at `position` at once: they read
// the same characters, each measured and judged once, its pattern looked up
// for either direction. A further character whose width does not match the
// first one's ends both directions' scores at 0.
__attribute__((always_inline)) inline int32_t c39_start(const DecoderContext &ctx, int32_t position,
                                                        uint32_t start_word) {
    const ElementView &e = ctx.elements;
    const unsigned level = start_word & 3;
    const unsigned mode = (start_word >> 2) & 3;
    const unsigned further = (start_word >> 4) & 7;
    const uint32_t margin = e.width(position);
    std::array<uint16_t, 9> spare;
    const uint16_t *w = e.run(position + 1, spare);
    const uint32_t first_width = sum_of(w);
    if (margin < ctx.general->timeout && !margin_meets_level(margin, first_width, level)) return 0;
    const unsigned bits = ring_pattern(w, first_width);
    int forwards = lead_score(mode, character_of(bits, 1));
    int backwards = lead_score(mode, character_of(bits, 2));
    if (forwards < 0 && backwards < 0) return 0;
    return further_scores(e, position + 1 + (mode != 0 ? 10 : 0), further, first_width, forwards, backwards);
}

int32_t c39_starttest(const DecoderContext &ctx, int32_t position, uint32_t start_word) {
    return c39_start(ctx, position, start_word);
}

#if defined(__SSE2__)
// The ring-order patterns of the characters that may lead in start mode 3,
// read either way: "*" and "$".
constexpr std::array<unsigned, 4> kLeadPatterns = [] {
    std::array<unsigned, 4> t{};
    size_t n = 0;
    for (unsigned bits = 1; bits < 512; ++bits)
        for (int direction : {1, 2})
            if (const uint32_t ch = character_of(bits, direction); ch == '*' || ch == '$') t[n++] = bits;
    return t;
}();
static_assert(kLeadPatterns[3] != 0 && lead_score(3, '*') > 0 && lead_score(3, '$') > 0 && lead_score(3, 'A') < 0,
              "four patterns lead in mode 3: \"*\" and \"$\" either way");

// The positions first + i whose next nine elements make one of the leading
// patterns, eight a round in 16-bit lanes, by ring_pattern's rule. The
// widths are summed saturating: where the sum stays below 65535 it and its
// eighth, the threshold, are exact; a lane whose sum reaches 65535 is let
// through unjudged. Where the threshold is 0 the lanes still judge x > 0,
// which may only let more positions through.
uint64_t c39_leads_at(const ElementView &e, int32_t first, int count) {
    std::array<uint16_t, kFilteredPositions + 16> spare;
    const uint16_t *w = e.run(first + 1, spare);  // w[i + k]: element k of the character after first + i
    const __m128i zero = _mm_setzero_si128();
    uint64_t bits = 0;
    for (int i = 0; i < count; i += 8) {
        __m128i x[9];
        for (int k = 0; k < 9; ++k) x[k] = lanes::widths16(w + i + k);
        __m128i width = x[0];
        for (int k = 1; k < 9; ++k) width = _mm_adds_epu16(width, x[k]);
        const __m128i t = _mm_srli_epi16(width, 3);
        __m128i pattern = zero;
        for (int k = 0; k < 9; ++k) {
            const __m128i narrow = lanes::at_most16(x[k], t);
            pattern = _mm_or_si128(pattern, _mm_andnot_si128(narrow, _mm_set1_epi16(static_cast<int16_t>(1 << k))));
        }
        __m128i lead = _mm_cmpeq_epi16(width, _mm_set1_epi16(-1));
        for (unsigned p : kLeadPatterns)
            lead = _mm_or_si128(lead, _mm_cmpeq_epi16(pattern, _mm_set1_epi16(static_cast<int16_t>(p))));
        bits |= lanes::bits16(lead) << i;
    }
    return bits;
}

// In start mode 3 the test refuses every position whose first character is
// neither "*" nor "$" either way, whatever the level and the count.
StartFilter c39_filter_for(const SymbologySettings &r) { return ((r.start >> 2) & 3) == 3 ? c39_leads_at : nullptr; }
#else
StartFilter c39_filter_for(const SymbologySettings &) { return nullptr; }
#endif

// The trailing margin at `margin_pos` after the last character at `last`
// meets the quiet-zone level of the structure word (level 1: at least the two
// elements before it).
bool trailing_margin_ok(const DecoderContext &ctx, int margin_pos, int last, unsigned level) {
    const ElementView &e = ctx.elements;
    const uint32_t margin = e.width(margin_pos);
    if (margin >= ctx.general->timeout) return true;
    if (level == 1) return margin >= uint32_t{e.width(margin_pos - 1)} + e.width(margin_pos - 2);
    return margin_meets_level(margin, char_width(e, last), level);
}

Decoded c39_decode(const DecoderContext &ctx, uint32_t *values, int32_t start, int32_t end, int32_t hint,
                   uint32_t struc_word) {
    const Decoded none{start, hint};
    if (hint != 1 && hint != 2) return none;
    const int direction = hint;
    // Elements after the start margin up to and including `end`.
    const int avail = ring_distance(start, end);
    if (avail < 10) return none;  // not even one character and its margin

    int count = 0;
    int last = 0;                         // offset from `start` of the last character kept
    int stop_index = 0, stop_offset = 0;  // the latest stop character seen
    for (int offset = 1, i = 1;; offset += 10, ++i) {
        if (i >= MERVO_RAWSIZE) return none;  // no end within 99 characters
        const uint32_t ch = decode_char(ctx.elements, start + offset, direction);
        if (ch == BADCHAR) {
            if (stop_index) {
                count = stop_index;
                last = stop_offset;
                break;
            }
            if (struc_word & kStrucBadFails) return none;
        }
        values[i] = ch;
        count = i;
        last = offset;
        if (i >= 3 && (ch == '*' || (ch == '$' && values[1] == '$'))) {
            if (struc_word & kStrucFirstStop) break;
            stop_index = i;
            stop_offset = offset;
        }
        if (avail - offset < 19) break;  // no room for another character and a margin
    }

    if ((struc_word & kStrucStopLast) && values[count] != '*' && values[count] != '$') return none;

    const int margin_pos = start + last + 9;
    if (!trailing_margin_ok(ctx, margin_pos, start + last, (struc_word >> 4) & 3)) return none;

    values[0] = static_cast<uint32_t>(count);
    if (direction == 2) std::reverse(values + 1, values + 1 + count);
    return {ring_pos(margin_pos), direction};
}

int32_t c39_verify(const DecoderContext &ctx, const uint32_t *raw) {
    const int n = static_cast<int>(std::min<uint32_t>(raw[0], MERVO_RAWSIZE - 1));
    if (n == 0) return ENOCHARS;
    for (int i = 1; i <= n; ++i)
        if (raw[i] == BADCHAR) return EBADCHAR;
    for (int i = 2; i <= n - 1; ++i)
        if (raw[i] == '*') return EUSS;
    const uint32_t first = raw[1], last = raw[n];
    if (!(static_cast<uint32_t>(ctx.own->flags) & kFlagDollar)) {
        if (first != '*') return ESTART;
        if (last != '*') return ESTOP;
        return 0;
    }
    if (first != '*' && first != '$') return ESTART;
    if (last != first) return ESTOP;
    return 0;
}

int32_t c39_cook(const DecoderContext &, char *text, const uint32_t *raw) {
    const int n = static_cast<int>(std::min<uint32_t>(raw[0], MERVO_TEXTSIZE - 1));
    int from = 1, to = n;
    if (n >= 1 && raw[1] == '*') ++from;
    if (to >= from && raw[to] == '*') --to;
    int len = 0;
    for (int i = from; i <= to; ++i) text[++len] = static_cast<char>(raw[i] & 0xFFu);
    text[0] = static_cast<char>(len);
    return 0;
}

}  // namespace

// ---- Reference decode on the measured profile, traditional patterns --------

namespace {

// The character whose 9-element pattern this is, or BADCHAR: every pattern
// has nine bits and no character is 0 (see kByPattern).
uint32_t char_of_pattern(uint32_t pattern) {
    const uint8_t ch = pattern < kByPattern.size() ? kByPattern[pattern] : 0;
    return ch != 0 ? ch : BADCHAR;
}

// The patterns by character; 0 where a character has none. All characters
// are below 128.
constexpr std::array<uint16_t, 128> kByChar = [] {
    std::array<uint16_t, 128> t{};
    for (const Pattern &p : kPatterns) t[static_cast<uint8_t>(p.ch)] = p.bits;
    return t;
}();

constexpr bool every_char_its_own() {
    size_t placed = 0;
    for (const Pattern &p : kPatterns) {
        if (p.ch <= 0 || kByChar[static_cast<uint8_t>(p.ch)] != p.bits) return false;
        ++placed;
    }
    size_t set = 0;
    for (uint16_t bits : kByChar) set += bits != 0 ? 1 : 0;
    return set == placed;
}
static_assert(every_char_its_own(), "no two patterns share a character, none is 0");

// The 9-element pattern of a character, or 0 when it has none.
uint32_t pattern_of_char(uint32_t value) { return value < kByChar.size() ? kByChar[value] : 0; }

uint32_t c39_reference_value(uint32_t pattern, const ELEMS_T &tallies) {
    if (tallies.WB.C + tallies.WS.C != 3) return BADCHAR;
    return char_of_pattern(pattern);
}

// Each character of the measured elements against the threshold of an
// eighth of its width, then its decodability against the symbol's narrow
// width and ratio.
int32_t c39_refdecode(const DecoderContext &, ANSISCAN_T *asp, ANSIINFO_T *aip) {
    if (asp == nullptr || aip == nullptr || asp->CIP == nullptr || asp->BIP == nullptr) return 0;
    aip->N = aip->G = aip->Z = aip->S = 0.0f;
    const int bc = std::min<int>(asp->BC, MERVO_BARSIZE - 1);
    if (bc < 12) return 0;
    SymbolTallies symbol{};
    int count = 0;
    for (int start = 1; start <= bc - 9 && count < MERVO_CHARSIZE; start += 10)
        twowidth_reference(asp->CIP[count++], symbol, asp->BIP, start, 9, 8.0f, c39_reference_value);
    const ELEMS_T averaged = average_tallies(symbol.sum);
    aip->Z = narrow_mean(averaged);
    aip->N = symbol_ratio(averaged);
    aip->G = symbol_gain(averaged, aip->Z);
    for (int i = 0; i < count; ++i) twowidth_decodability(asp->CIP[i], aip->Z, aip->N);
    return count;
}

// Nine elements and the gap after them; PATT one bit per element, 1 = wide.
void c39_charpattern(const DecoderContext &, CHARGAIN_T *cg, uint32_t value) {
    cg->COUNT = 10;
    cg->PATT = pattern_of_char(value);
    cg->SELEM = cg->PATT != 0 ? 9 : 0;
    cg->CMODS = cg->PATT != 0 ? 9 : 0;
}

// No inter-character gap follows the stop character, then the two-width rule.
void c39_gain(TRADSCAN_T &t, TRADINFO_T &info, const uint16_t *bars, int last_element) {
    if (const int cc = character_count(t); cc > 0 && t.CGP[cc - 1].COUNT > 0) --t.CGP[cc - 1].COUNT;
    twowidth_gain(t, info, bars, last_element);
}

float c39_tolerance(const TRADINFO_T &t, float) { return (12.0f * tolerance_ratio(t) - 8.0f) / 81.0f; }

float c39_aperture(const DecoderContext &, const BARCODE_T &, float x) { return generic_aperture(x); }

}  // namespace

constinit const Symbology kCode39{
    .name = "Code 39",
    .display_name = "Code 39",
    // No quiet-zone check; the first character must decode as "*" or "$";
    // one further character examined.
    .default_start = pack_start(0, 3, 1),
    .starttest = c39_starttest,
    .starttest_for = compiled_start_test<c39_start>,
    .start_filter_for = c39_filter_for,
    .decode = c39_decode,
    .verify = c39_verify,
    .cook = c39_cook,
    .refdecode = c39_refdecode,
    .charpattern = c39_charpattern,
    .method = {kCode39Mod43, kCode39Mod43Weighted},
    .gain = c39_gain,
    .tolerance = c39_tolerance,
    .aperture = c39_aperture,
};

}  // namespace tarnix
