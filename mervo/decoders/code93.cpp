// Code 93: start test, live decoder, structure check, the full-ASCII text,
// the reference decode on the measured profile and the character patterns of
// the traditional measurement.
//
// A symbol character is 6 elements (bar, space, bar, space, bar, space) and 9
// modules. The start and the stop share one pattern; a one-module
// termination bar follows the stop. Values are 0 .. 42 for the character set,
// 43 .. 46 for the shift characters ($), (%), (/), (+), 47 for the start/stop
// pattern read in its own direction and 48 for it seen from the other side,
// termination bar first. A stored decode runs from 47 (start) to 48 (stop),
// the check characters C and K before the stop.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "descriptors.h"
#include "measure/measure.h"
#include "six_element_characters.h"
#include "start_lanes.h"

namespace tarnix {
namespace {

constexpr uint32_t kBad = BADCHAR;
constexpr uint32_t kShiftDollar = 43;   // ($): control characters
constexpr uint32_t kShiftPercent = 44;  // (%): the rest of the punctuation
constexpr uint32_t kShiftSlash = 45;    // (/): punctuation from "!" to ":"
constexpr uint32_t kShiftPlus = 46;     // (+): lower-case letters
constexpr uint32_t kStartStop = 47;     // read in its own direction
constexpr uint32_t kStopSeenBack = 48;  // seen from the termination bar's side

bool is_start_or_stop(uint32_t v) { return v == kStartStop || v == kStopSeenBack; }

constexpr uint32_t kStrucBadFails = 1;   // an undecodable character fails the decode
constexpr uint32_t kStrucStopLast = 4;   // the last value must be a start/stop value
constexpr uint32_t kStrucFirstStop = 8;  // the symbol ends at its first start/stop value

// ---- Character tables -----------------------------------------------------------

// Element widths in modules of each value, one decimal digit per element,
// bar first: the Code 93 character set with its shift characters and the
// start/stop pattern; last, the termination bar followed by the start/stop
// pattern reversed without its last element.
constexpr std::array<uint32_t, 49> kWidths{
    131112, 111213, 111312, 111411, 121113, 121212, 121311, 111114, 131211, 141111,  //  0 ..  9
    211113, 211212, 211311, 221112, 221211, 231111, 112113, 112212, 112311, 122112,  // A .. J
    132111, 111123, 111222, 111321, 121122, 131121, 212112, 212211, 211122, 211221,  // K .. T
    221121, 222111, 112122, 112221, 122121, 123111,                                  // U .. Z
    121131, 311112, 311211, 321111, 112131, 113121, 211131,                          // - . space $ / + %
    121221, 312111, 311121, 122211,                                                  // ($) (%) (/) (+)
    111141, 114111,                                                                  // start/stop, seen back
};

constexpr int element_modules(uint32_t v, int i) {
    uint32_t w = kWidths[v];
    for (int k = 5; k > i; --k) w /= 10;
    return static_cast<int>(w % 10);
}

// The four edge-to-similar-edge distances, one hexadecimal digit each, the
// first highest.
constexpr uint16_t key_of(uint32_t v) {
    uint16_t key = 0;
    for (int i = 0; i < 4; ++i)
        key = static_cast<uint16_t>((key << 4) | (element_modules(v, i) + element_modules(v, i + 1)));
    return key;
}
static_assert(key_of(kStartStop) == 0x2225 && key_of(kStopSeenBack) == 0x2552);

constexpr bool widths_are_code93() {
    for (uint32_t v = 0; v < kWidths.size(); ++v) {
        int modules = 0;
        for (int i = 0; i < 6; ++i) modules += element_modules(v, i);
        if (modules != 9) return false;
    }
    return true;
}
static_assert(widths_are_code93());

struct KeyEntry {
    uint16_t key;
    uint8_t value;
};

constexpr std::array<KeyEntry, 49> make_keys() {
    std::array<KeyEntry, 49> keys{};
    for (uint32_t v = 0; v < keys.size(); ++v) keys[v] = {key_of(v), static_cast<uint8_t>(v)};
    std::sort(keys.begin(), keys.end(), [](const KeyEntry &a, const KeyEntry &b) { return a.key < b.key; });
    return keys;
}
constexpr std::array<KeyEntry, 49> kKeys = make_keys();

constexpr bool keys_strictly_ascending() {
    for (size_t i = 1; i < kKeys.size(); ++i)
        if (kKeys[i - 1].key >= kKeys[i].key) return false;
    return true;
}
static_assert(keys_strictly_ascending(), "the four distances must identify a character");

// Every value by its four distances (each 2 .. 5 modules, taken as base-4
// digits, the first highest); kBad where no character has them. A direct
// look-up: the decoder asks it for every character and the start test at
// every position of a sweep.
constexpr auto kValueByDistances = [] {
    std::array<uint32_t, 4 * 4 * 4 * 4> t{};
    t.fill(kBad);
    for (const KeyEntry &k : kKeys) {
        int index = 0;
        for (int shift = 12; shift >= 0; shift -= 4) index = index * 4 + (((k.key >> shift) & 15) - 2);
        t[static_cast<size_t>(index)] = k.value;
    }
    return t;
}();

// The direct look-up finds what a search of the sorted keys finds.
constexpr bool lookup_finds_as_search() {
    for (int index = 0; index < 4 * 4 * 4 * 4; ++index) {
        const uint16_t key = static_cast<uint16_t>((((index >> 6) & 3) + 2) << 12 | (((index >> 4) & 3) + 2) << 8 |
                                                   (((index >> 2) & 3) + 2) << 4 | ((index & 3) + 2));
        uint32_t found = kBad;
        for (const KeyEntry &k : kKeys)
            if (k.key == key) found = k.value;
        if (kValueByDistances[static_cast<size_t>(index)] != found) return false;
    }
    return true;
}
static_assert(lookup_finds_as_search());

// The value of four distances (each 2 .. 5 modules), or kBad.
uint32_t value_of(const int (&t)[4]) {
    int index = 0;
    for (int d : t) {
        if (d < 2 || d > 5) return kBad;
        index = index * 4 + (d - 2);
    }
    return kValueByDistances[static_cast<size_t>(index)];
}

// Module pattern for the traditional measurement: one bit per module, the
// first module highest, 1 = light; the stop (48) with its termination bar.
constexpr uint32_t module_pattern(uint32_t v) {
    if (v == kStopSeenBack) return (module_pattern(kStartStop) << 1) | 0u;
    uint32_t bits = 0;
    for (int i = 0; i < 6; ++i)
        for (int k = 0; k < element_modules(v, i); ++k) bits = (bits << 1) | (i % 2 != 0 ? 1u : 0u);
    return bits;
}
static_assert(module_pattern(kStopSeenBack) == 0b0101000010);

// ---- Reading characters from the element ring -------------------------------------

int32_t char_width(const ElementView &e, int p) { return static_cast<int32_t>(e.sum<6>(p)); }

}  // namespace

namespace code93 {

// The character whose elements are p .. p + 5, read forwards (direction 1)
// or from p + 5 back to p (direction 2), or kBad. Each distance is rounded to
// whole modules of the character's own module width.
uint32_t read_char(const ElementView &e, int p, int direction) {
#if defined(__SSE2__)
    // A distance s (two elements) is t = (s - h) / x + 2 modules, truncating
    // towards zero, and only t of 2 .. 5 is a character's. That is
    // h - x < s < h + 4 x, and t - 2 counts the sums h + x, h + 2 x, h + 3 x
    // that s reaches: the four distances are judged at once by comparisons
    // instead of four divisions. Every figure is below 2^21.
    std::array<uint16_t, 8> spare;
    const uint16_t *r = e.run<8>(p, spare);  // the last two unused
    int32_t s = 0;
    for (int i = 0; i < 6; ++i) s += r[i];
    const int32_t x = s / 9;
    const int32_t h = s * 3 / 18;  // one and a half modules
    if (x == 0) return kBad;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(r));
    const __m128i zero = _mm_setzero_si128();
    const __m128i second = _mm_unpacklo_epi16(_mm_srli_si128(v, 2), zero);  // w1 .. w4
    __m128i pair;
    if (direction == 1) {
        pair = _mm_add_epi32(_mm_unpacklo_epi16(v, zero), second);
    } else {
        const __m128i third = _mm_unpacklo_epi16(_mm_srli_si128(v, 4), zero);  // w2 .. w5
        pair = _mm_shuffle_epi32(_mm_add_epi32(second, third), 0x1B);          // w5 + w4 first
    }
    const __m128i xv = _mm_set1_epi32(x);
    __m128i below = _mm_set1_epi32(h + x - 1);  // pair > below: pair reaches h + x, then h + 2 x, ... h + 4 x
    __m128i t = zero;                           // t - 2 of each distance
    for (int k = 0; k < 3; ++k) {
        t = _mm_sub_epi32(t, _mm_cmpgt_epi32(pair, below));
        below = _mm_add_epi32(below, xv);
    }
    const __m128i above_least = _mm_cmpgt_epi32(pair, _mm_set1_epi32(h - x));
    if (_mm_movemask_epi8(_mm_andnot_si128(_mm_cmpgt_epi32(pair, below), above_least)) != 0xFFFF) return kBad;
    // The distance index, the first distance highest (base 4).
    const __m128i place = _mm_madd_epi16(t, _mm_setr_epi32(64, 16, 4, 1));
    const __m128i sums = _mm_add_epi32(place, _mm_shuffle_epi32(place, 0x4E));
    const int32_t index = _mm_cvtsi128_si32(_mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xB1)));
    return kValueByDistances[static_cast<size_t>(index)];
#else
    const std::array<uint16_t, 6> w = e.window<6>(p);
    int32_t s = 0;
    for (uint16_t x : w) s += x;
    const int32_t x = s / 9;
    const int32_t h = s * 3 / 18;  // one and a half modules
    if (x == 0) return kBad;
    int t[4];
    for (size_t i = 0; i < 4; ++i) {
        const int32_t pair = direction == 1 ? w[i] + w[i + 1] : w[4 - i] + w[5 - i];
        t[i] = (pair - h) / x + 2;  // truncating towards zero
    }
    return value_of(t);
#endif
}

}  // namespace code93

namespace {

using code93::read_char;

// The start/stop pattern's distances in modules, read in its own direction
// and seen from the termination bar's side.
constexpr std::array<int, 4> kLeadDistances{2, 2, 2, 5}, kSeenBackDistances{2, 5, 5, 2};
constexpr uint16_t key_from(const std::array<int, 4> &t) {
    return static_cast<uint16_t>(t[0] << 12 | t[1] << 8 | t[2] << 4 | t[3]);
}
static_assert(key_from(kLeadDistances) == key_of(kStartStop) && key_from(kSeenBackDistances) == key_of(kStopSeenBack));

// The character at p read forwards where it is the start/stop pattern
// (kStartStop or kStopSeenBack), else kBad: what read_char answers there
// when it reads one of those two, and kBad where it reads anything else.
// read_char gives a value only for the distances of its key, each one
// t = (s - h) / x + 2 truncated, so the four are asked of the two keys
// without dividing, the first two refusing almost every position. For the
// start test in mode 3, which wants that pattern first and asks at every
// position of a sweep. Inline in the start tests.
__attribute__((always_inline)) inline uint32_t leading_pattern(const ElementView &e, int p) {
    std::array<uint16_t, 6> spare;
    const uint16_t *w = e.run(p, spare);  // the ring's own widths where they do not wrap
    int32_t s = 0;
    for (size_t i = 0; i < 6; ++i) s += w[i];
    const int32_t x = s / 9;
    const int32_t h = s * 3 / 18;
    if (x == 0) return kBad;
    auto is = [&](int i, int t) { return truncated_quotient_is(w[i] + w[i + 1] - h, x, t - 2); };
    if (!is(0, kLeadDistances[0])) return kBad;  // the same first distance both ways
    for (const auto &[t, v] : {std::pair{kLeadDistances, kStartStop}, std::pair{kSeenBackDistances, kStopSeenBack}})
        if (is(1, t[1]) && is(2, t[2]) && is(3, t[3])) return v;
    return kBad;
}

// Quiet-zone requirement of `level` for margin z beside characters s6 ticks
// wide: level 2 five modules, level 3 ten; a timeout always passes.
bool quiet_enough(int32_t z, int32_t s6, unsigned level, uint16_t timeout) {
    if (z >= timeout) return true;
    if (level == 2) return z >= 5 * (s6 / 9);
    if (level >= 3) return z >= 10 * (s6 / 9);
    return true;
}

// ---- Start test and decode --------------------------------------------------------

// Start word: quiet-zone level, start mode (0 and 1 read forwards from the
// first or the second character on, 2 the first character must decode, 3 it
// must be the start/stop pattern) and the number of characters that must
// decode after it.
// `direction` when the `further` characters from `next` on all read in it,
// else 0. Out of line: most positions are turned away by the leading
// pattern, without a frame for this part.
__attribute__((noinline)) int32_t further_read(const ElementView &e, int next, unsigned further, int direction) {
    for (unsigned k = 0; k < further; ++k, next += 6)
        if (read_char(e, next, direction) == kBad) return 0;
    return direction;
}

__attribute__((always_inline)) inline int32_t c93_start(const DecoderContext &ctx, int32_t s, uint32_t start_word) {
    const ElementView &e = ctx.elements;
    const unsigned level = start_word & 3;
    const unsigned mode = (start_word >> 2) & 3;
    const unsigned further = (start_word >> 4) & 7;
    // Levels 0 and 1 ask nothing of the margin here: the character is only
    // measured for the others.
    if (level >= 2 && !quiet_enough(e.width(s), char_width(e, s + 1), level, ctx.general->timeout)) return 0;
    int direction = 1;
    int next = s + 1;
    if (mode == 1) {
        next = s + 7;
    } else if (mode >= 2) {
        const uint32_t v = mode == 3 ? leading_pattern(e, s + 1) : read_char(e, s + 1, 1);
        if (v == kBad) return 0;
        if (v == kStartStop) {
            next = s + 7;
        } else if (v == kStopSeenBack) {
            direction = 2;
            next = s + 8;
        } else if (mode == 3) {
            return 0;
        } else {
            next = s + 7;
        }
    }
    return further_read(e, next, further, direction);
}

int32_t c93_starttest(const DecoderContext &ctx, int32_t position, uint32_t start_word) {
    return c93_start(ctx, position, start_word);
}

#if defined(__SSE2__)
// The positions first + i whose next character is the start/stop pattern
// read either way: bit i set where leading_pattern at first + i + 1 gives
// kStartStop or kStopSeenBack, eight a round by its arithmetic (the six
// widths' sum is below 2^19; s * 3 / 18 is s / 6 truncated).
uint64_t c93_leads_at(const ElementView &e, int32_t first, int count) {
    static_assert(
        kLeadDistances == std::array<int, 4>{2, 2, 2, 5} && kSeenBackDistances == std::array<int, 4>{2, 5, 5, 2},
        "the lanes ask t - 2 = 0 and 3");
    std::array<uint16_t, kFilteredPositions + 16> spare;
    const uint16_t *w = e.run(first + 1, spare);  // w[i + k]: element k of the character after first + i
    auto leads = [](const __m128i *y) {
        __m128i s = y[0];
        for (int k = 1; k < 6; ++k) s = _mm_add_epi32(s, y[k]);
        const __m128i x = lanes::quotient(s, 9.0f), h = lanes::quotient(s, 6.0f);
        const __m128i x3 = _mm_add_epi32(_mm_add_epi32(x, x), x), x4 = _mm_add_epi32(x3, x);
        auto n = [&](int i) { return _mm_sub_epi32(_mm_add_epi32(y[i], y[i + 1]), h); };
        // t = 2: -x < n < x; t = 5: 3x <= n < 4x. Where x is 0 neither holds.
        auto two = [&](int i) { return lanes::quotient_is_zero(n(i), x); };
        auto five = [&](int i) {
            const __m128i v = n(i);
            return _mm_andnot_si128(_mm_cmpgt_epi32(x3, v), _mm_cmpgt_epi32(x4, v));
        };
        const __m128i lead = _mm_and_si128(two(1), _mm_and_si128(two(2), five(3)));
        const __m128i seen_back = _mm_and_si128(five(1), _mm_and_si128(five(2), two(3)));
        return lanes::bits(_mm_and_si128(two(0), _mm_or_si128(lead, seen_back)));
    };
    return lanes::judged_in_eights<6>(w, count, leads);
}

// In start mode 3 the test refuses where the first character is not the
// start/stop pattern, whatever the level and the count.
StartFilter c93_filter_for(const SymbologySettings &r) { return ((r.start >> 2) & 3) == 3 ? c93_leads_at : nullptr; }
#else
StartFilter c93_filter_for(const SymbologySettings &) { return nullptr; }
#endif

Decoded c93_decode(const DecoderContext &ctx, uint32_t *values, int32_t s, int32_t end, int32_t hint, uint32_t struc) {
    const Decoded none{s, hint};
    if (hint != 1 && hint != 2) return none;
    const int direction = hint;
    const ElementView &e = ctx.elements;
    const int avail = ring_distance(s, end);
    // Elements after a character position that the rest of the symbol needs
    // at least: forwards the stop, its termination bar and the margin,
    // reversed the start and the margin.
    const int room = direction == 1 ? 7 : 6;
    const int first = direction == 1 ? 1 : 2;
    if (avail - first < room) return none;

    int count = 0;
    int last = first;
    for (int o = first;; o += 6) {
        uint32_t v = read_char(e, s + o, direction);
        if (v == kBad && (struc & kStrucBadFails)) return none;
        // Stored as the symbol shows them: the start first, the stop (seen
        // from its termination bar) last.
        if (o == first) {
            if (direction == 2 && v == kStartStop) v = kStopSeenBack;
        } else if (direction == 1 && v == kStartStop) {
            v = kStopSeenBack;
        } else if (direction == 2 && v == kStopSeenBack) {
            v = kStartStop;
        }
        if (count + 1 >= MERVO_RAWSIZE) return none;  // a 100th value
        values[++count] = v;
        last = o;
        if ((struc & kStrucFirstStop) && o != first && is_start_or_stop(v)) break;
        if (avail - (o + 6) < room) break;
    }
    if (count < 5) return none;
    if ((struc & kStrucStopLast) && !is_start_or_stop(values[count])) return none;
    // Forwards the termination bar follows the stop.
    const int margin = last + (direction == 1 ? 7 : 6);
    if (!quiet_enough(e.width(s + margin), char_width(e, s + margin - 6), (struc >> 4) & 3, ctx.general->timeout))
        return none;

    values[0] = static_cast<uint32_t>(count);
    if (direction == 2) std::reverse(values + 1, values + 1 + count);
    return {ring_pos(s + margin), direction};
}

int32_t c93_verify(const DecoderContext &, const uint32_t *raw) {
    const int n = static_cast<int>(std::min<uint32_t>(raw[0], MERVO_RAWSIZE - 1));
    for (int i = 1; i <= n; ++i)
        if (raw[i] == kBad) return EBADCHAR;
    if (n == 0 || !is_start_or_stop(raw[n])) return ESTOP;
    if (raw[1] != kStartStop) return ESTART;
    for (int i = 2; i <= n - 1; ++i)
        if (is_start_or_stop(raw[i])) return EUSS;
    if (n < 4) return ETOOSHORT;
    return 0;
}

// ---- Text ------------------------------------------------------------------------

constexpr unsigned char kTextBad = 0xFF;

// The character set 0 .. 42.
constexpr char kCharacters[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
static_assert(sizeof kCharacters - 1 == 43);

// The character of shift `shift` followed by v (a letter, 10 .. 35).
unsigned char shifted(uint32_t shift, uint32_t v) {
    if (v < 10 || v > 35) return kTextBad;
    const int letter = static_cast<int>(v) - 10;  // 0 = A
    switch (shift) {
        case kShiftDollar: return static_cast<unsigned char>(letter + 1);
        case kShiftSlash: return static_cast<unsigned char>('!' + letter);
        case kShiftPlus: return static_cast<unsigned char>('a' + letter);
        case kShiftPercent:  // below
        default: break;
    }
    // (%): A-E, F-J, K-O, P-S as runs, then T to Z one by one.
    static constexpr unsigned char kRunStarts[] = {27, 59, 91, 123};
    if (letter < 19) return static_cast<unsigned char>(kRunStarts[letter / 5] + letter % 5);
    static constexpr unsigned char kTail[] = {127, 0, 64, 96, 127, 127, 127};  // T .. Z
    return kTail[letter - 19];
}

// The data between the start and the check characters; a shift and the letter
// after it make one character. A start/stop pattern among the data repeats
// the character before it.
int32_t c93_cook(const DecoderContext &, char *text, const uint32_t *raw) {
    const int n = static_cast<int>(std::min<uint32_t>(raw[0], MERVO_RAWSIZE - 1));
    int length = 0;
    auto put = [&](unsigned char c) {
        if (length < MERVO_TEXTSIZE - 1) text[1 + length++] = static_cast<char>(c);
    };
    for (int i = 2; i <= n - 3; ++i) {
        const uint32_t v = raw[i];
        if (v < 43) {
            put(static_cast<unsigned char>(kCharacters[v]));
        } else if (v >= kShiftDollar && v <= kShiftPlus) {
            put(i + 1 <= n - 3 ? shifted(v, raw[i + 1]) : kTextBad);
            ++i;
        } else if (is_start_or_stop(v)) {
            put(length > 0 ? static_cast<unsigned char>(text[length]) : kTextBad);
        } else {
            put(kTextBad);
        }
    }
    text[0] = static_cast<char>(length);
    return 0;
}

// ---- Reference decode on the measured profile, traditional patterns -------------

constexpr int kSums = 4;
constexpr int kThresholds = 6;

uint32_t reference_value(const uint16_t *counts, float) {
    const int t[4] = {counts[0], counts[1], counts[2], counts[3]};
    return value_of(t);
}

// One character of six elements from `first`: its value and decodability.
void reference_character(CHARINFO_T &ch, const BARINFO_T *e, int first) {
    const NkFigures f = nk_reference(ch, e, first, kSums, kThresholds, 9, false, reference_value);
    ch.V = ch.S > 0.0f ? 18.0f * nk_margin(f.tn, f.rt, kSums, kThresholds) / ch.S : 0.0f;
}

int32_t c93_refdecode(const DecoderContext &, ANSISCAN_T *asp, ANSIINFO_T *aip) {
    if (asp == nullptr || aip == nullptr || asp->CIP == nullptr || asp->BIP == nullptr) return 0;
    aip->N = aip->G = aip->Z = aip->S = 0.0f;
    const int bc = std::min<int>(asp->BC, MERVO_BARSIZE - 1);
    const BARINFO_T *e = asp->BIP;
    CHARINFO_T *c = asp->CIP;
    constexpr int kMost = 99;

    int count = 0;
    int start = 1;
    for (; start < bc - 7 && count < kMost; start += 6) reference_character(c[count++], e, start);
    // The stop, measured with its termination bar.
    if (count < MERVO_CHARSIZE && start + 6 < bc) {
        CHARINFO_T &stop = c[count++];
        reference_character(stop, e, start);
        if (stop.C == kStartStop) stop.C = kStopSeenBack;
        stop.S += e[start + 6].WIDTH;
        stop.WB += e[start + 6].WIDTH;
    }
    float width = 0.0f;
    for (int i = 0; i < count; ++i) width += c[i].S;
    aip->S = width;
    return count;
}

void c93_charpattern(const DecoderContext &, CHARGAIN_T *cg, uint32_t value) {
    if (value >= kWidths.size()) {
        // Undecodable: no character of its own, but it keeps its place.
        cg->COUNT = 6;
        cg->SELEM = 0;
        return;
    }
    const bool stop = value == kStopSeenBack;
    cg->COUNT = cg->SELEM = stop ? 7 : 6;
    cg->CMODS = stop ? 10 : 9;
    cg->PATT = module_pattern(value);
    cg->DKTOT = static_cast<float>(cg->CMODS - std::popcount(cg->PATT));
}

// ---- Measurement rules -----------------------------------------------------------

float c93_tolerance(const TRADINFO_T &, float x) { return x >= 190.0f ? (0.45f * x - 25.0f) / x : 0.3f; }

float c93_aperture(const DecoderContext &, const BARCODE_T &, float x) { return generic_aperture(x); }

}  // namespace

constinit const Symbology kCode93{
    .name = "Code 93",
    .display_name = "Code 93",
    // No quiet-zone check; the first character must be the start/stop
    // pattern; two further characters examined.
    .default_start = pack_start(0, 3, 2),
    .starttest = c93_starttest,
    .starttest_for = compiled_start_test<c93_start>,
    .start_filter_for = c93_filter_for,
    .decode = c93_decode,
    .verify = c93_verify,
    .cook = c93_cook,
    .refdecode = c93_refdecode,
    .charpattern = c93_charpattern,
    .method = {kCode93C, kCode93K},
    .gain = nmodule_gain,
    .tolerance = c93_tolerance,
    .aperture = c93_aperture,
};

}  // namespace tarnix
