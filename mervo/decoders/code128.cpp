// Code 128 and GS1-128: start test, live decoder, structure check, the text
// of the code sets A, B and C with the function characters, the check that a
// symbol uses no more symbol characters than its text needs, the reference
// decode on the measured profile and the character patterns of the
// traditional measurement.
//
// A symbol character is 6 elements (bar, space, bar, space, bar, space) and
// 11 modules; the stop is 7 elements and 13 modules. Values are the symbol
// character values 0 .. 106 (103, 104, 105 the starts A, B, C, 106 the stop)
// and 107, the stop read from its far end (its last six elements, reversed).
//
// The short form without standard start and stop characters, looked for when
// the flags ask for it, opens with a bar and a space of one module each and
// closes with a bar of two modules; its values run from the pseudo start 208
// to the pseudo stop 209.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "descriptors.h"
#include "measure/errmask.h"
#include "measure/measure.h"
#include "six_element_characters.h"
#include "start_lanes.h"

namespace tarnix {
namespace {

constexpr uint32_t kBad = BADCHAR;
constexpr uint32_t kShift = 98;
constexpr uint32_t kCodeC = 99;
constexpr uint32_t kCodeB = 100;  // FNC4 in set B
constexpr uint32_t kCodeA = 101;  // FNC4 in set A
constexpr uint32_t kFnc1 = 102;
constexpr uint32_t kStartA = 103;
constexpr uint32_t kStartB = 104;
constexpr uint32_t kStartC = 105;
constexpr uint32_t kStop = 106;
constexpr uint32_t kStopFarEnd = 107;   // the stop read from its far end
constexpr uint32_t kPseudoStart = 208;  // opens the short form; counts as a Start C
constexpr uint32_t kPseudoStop = 209;   // closes the short form

bool is_start_or_stop(uint32_t v) { return v >= kStartA && v <= kStopFarEnd; }

// Function characters in the text.
constexpr unsigned char kTextFnc1 = 0x80;
constexpr unsigned char kTextFnc2 = 0x81;
constexpr unsigned char kTextFnc3 = 0x82;
constexpr unsigned char kTextFnc4 = 0x83;
constexpr unsigned char kTextBad = 0xFF;

// Settings bits.
constexpr uint32_t kStrucBadFails = 1;   // an undecodable character fails the decode
constexpr uint32_t kStrucStopLast = 4;   // the last value must be a start or stop value
constexpr uint32_t kStrucFirstStop = 8;  // the symbol ends at its first start or stop value
constexpr int32_t kFlagNoPackingCheck = 2;
constexpr int32_t kFlagShortForm = 4;
constexpr int32_t kToleratesShiftedCheck = 4 | 8;  // the short form's check may be one less than read
constexpr int32_t kFlagShortAnyLength = 16;        // else the short form has exactly 6 values before its stop

// Start-test results; bit value 4 marks the short form.
constexpr int32_t kForwards = 1;
constexpr int32_t kReversed = 2;
constexpr int32_t kShortForm = 4;

// ---- Character tables -----------------------------------------------------------

// Element widths in modules of each value, one decimal digit per element,
// bar first: the Code 128 character set, then the stop (seven elements) and
// the stop read from its far end.
constexpr std::array<uint32_t, 108> kWidths{
    212222, 222122, 222221, 121223, 121322, 131222, 122213,  122312, 132212, 221213,  //  0 ..  9
    221312, 231212, 112232, 122132, 122231, 113222, 123122,  123221, 223211, 221132,  // 10 .. 19
    221231, 213212, 223112, 312131, 311222, 321122, 321221,  312212, 322112, 322211,  // 20 .. 29
    212123, 212321, 232121, 111323, 131123, 131321, 112313,  132113, 132311, 211313,  // 30 .. 39
    231113, 231311, 112133, 112331, 132131, 113123, 113321,  133121, 313121, 211331,  // 40 .. 49
    231131, 213113, 213311, 213131, 311123, 311321, 331121,  312113, 312311, 332111,  // 50 .. 59
    314111, 221411, 431111, 111224, 111422, 121124, 121421,  141122, 141221, 112214,  // 60 .. 69
    112412, 122114, 122411, 142112, 142211, 241211, 221114,  413111, 241112, 134111,  // 70 .. 79
    111242, 121142, 121241, 114212, 124112, 124211, 411212,  421112, 421211, 212141,  // 80 .. 89
    214121, 412121, 111143, 111341, 131141, 114113, 114311,  411113, 411311, 113141,  // 90 .. 99
    114131, 311141, 411131, 211412, 211214, 211232, 2331112, 211133,                  // 100 .. 107
};

constexpr int element_count(uint32_t v) { return v == kStop ? 7 : 6; }

// Width in modules of element i (0 = first) of value v.
constexpr int element_modules(uint32_t v, int i) {
    uint32_t w = kWidths[v];
    for (int k = element_count(v) - 1; k > i; --k) w /= 10;
    return static_cast<int>(w % 10);
}

constexpr int bar_modules(uint32_t v) { return element_modules(v, 0) + element_modules(v, 2) + element_modules(v, 4); }

// The four edge-to-similar-edge distances of the first six elements, packed
// three bits each, the first distance highest.
constexpr uint16_t distance_key(int t1, int t2, int t3, int t4) {
    return static_cast<uint16_t>(t1 * 512 + t2 * 64 + t3 * 8 + t4);
}

constexpr uint16_t key_of(uint32_t v) {
    int t[4] = {};
    for (int i = 0; i < 4; ++i) t[i] = element_modules(v, i) + element_modules(v, i + 1);
    return distance_key(t[0], t[1], t[2], t[3]);
}

constexpr bool widths_are_code128() {
    for (uint32_t v = 0; v < kWidths.size(); ++v) {
        int modules = 0;
        for (int i = 0; i < element_count(v); ++i) {
            const int m = element_modules(v, i);
            if (m < 1 || m > 4) return false;
            modules += m;
        }
        // Eleven modules (the stop thirteen), bars an even number of them.
        if (modules != (v == kStop ? 13 : 11) || bar_modules(v) % 2 != 0) return false;
    }
    return true;
}
static_assert(widths_are_code128());

struct KeyEntry {
    uint16_t key;
    uint8_t bars;  // modules of the three bars
    uint8_t value;
};

// The decoders' lookup table: every value by its distances, sorted.
constexpr std::array<KeyEntry, 108> make_keys() {
    std::array<KeyEntry, 108> keys{};
    for (uint32_t v = 0; v < keys.size(); ++v)
        keys[v] = {key_of(v), static_cast<uint8_t>(bar_modules(v)), static_cast<uint8_t>(v)};
    std::sort(keys.begin(), keys.end(), [](const KeyEntry &a, const KeyEntry &b) { return a.key < b.key; });
    return keys;
}
constexpr std::array<KeyEntry, 108> kKeys = make_keys();

constexpr bool keys_strictly_ascending() {
    for (size_t i = 1; i < kKeys.size(); ++i)
        if (kKeys[i - 1].key >= kKeys[i].key) return false;
    return true;
}
static_assert(keys_strictly_ascending(), "the four distances must identify a character");

// Four distances of 2 .. 7 modules as one number below 6^4.
constexpr int distance_index(int t1, int t2, int t3, int t4) {
    return ((t1 - 2) * 6 + (t2 - 2)) * 6 * 6 + (t3 - 2) * 6 + (t4 - 2);
}

// Every entry of kKeys by the distance index of its key; kNoEntry where no
// character has those distances. A direct look-up: the decoders ask it for
// every character and the start test at every position of a sweep.
constexpr uint8_t kNoEntry = 0xFF;
constexpr auto kEntryByDistances = [] {
    std::array<uint8_t, 6 * 6 * 6 * 6> t{};
    t.fill(kNoEntry);
    for (size_t i = 0; i < kKeys.size(); ++i) {
        const int k = kKeys[i].key;
        t[static_cast<size_t>(distance_index(k >> 9, (k >> 6) & 7, (k >> 3) & 7, k & 7))] = static_cast<uint8_t>(i);
    }
    return t;
}();

// The direct look-up finds what a search of the sorted keys finds, for every
// four distances of 2 .. 7 modules.
constexpr bool lookup_finds_as_search() {
    for (int a = 2; a <= 7; ++a)
        for (int b = 2; b <= 7; ++b)
            for (int c = 2; c <= 7; ++c)
                for (int d = 2; d <= 7; ++d) {
                    const uint16_t key = distance_key(a, b, c, d);
                    const auto *it = std::lower_bound(kKeys.begin(), kKeys.end(), key,
                                                      [](const KeyEntry &e, uint16_t k) { return e.key < k; });
                    const size_t found =
                        it != kKeys.end() && it->key == key ? static_cast<size_t>(it - kKeys.begin()) : kNoEntry;
                    if (kEntryByDistances[static_cast<size_t>(distance_index(a, b, c, d))] != found) return false;
                }
    return true;
}
static_assert(lookup_finds_as_search());

// The entry of four distances (each 2 .. 7), or null.
const KeyEntry *entry_of(const int (&t)[4]) {
    for (int d : t)
        if (d < 2 || d > 7) return nullptr;
    const uint8_t i = kEntryByDistances[static_cast<size_t>(distance_index(t[0], t[1], t[2], t[3]))];
    return i != kNoEntry ? &kKeys[i] : nullptr;
}

// Module pattern of a value for the traditional measurement: one bit per
// module, the first module highest, 1 = light.
constexpr uint32_t module_pattern(uint32_t v) {
    uint32_t bits = 0;
    for (int i = 0; i < element_count(v); ++i)
        for (int k = 0; k < element_modules(v, i); ++k) bits = (bits << 1) | (i % 2 != 0 ? 1u : 0u);
    return bits;
}

// ---- Reading characters from the element ring -------------------------------------

// Width in ticks of the six elements from ring position p.
int32_t char_width(const ElementView &e, int p) { return static_cast<int32_t>(e.sum<6>(p)); }

}  // namespace

namespace code128 {

// The character whose elements are p .. p + 5, read forwards (direction 1)
// or from p + 5 back to p (direction 2), or kBad. Each distance is rounded to
// whole modules of the character's own module width; the bars together must
// come within 1.75 modules of what the character asks for.
uint32_t read_char(const ElementView &e, int p, int direction) {
#if defined(__SSE2__)
    // A distance s (two elements) is t = (2 s - 3 m) / (2 m) + 2 modules,
    // truncating towards zero, and only t of 2 .. 7 is a character's. With
    // x = 2 s that is m < x < 15 m, and t - 2 counts the multiples 5 m, 7 m,
    // 9 m, 11 m, 13 m that x reaches: the four distances are judged at once
    // by comparisons instead of four divisions. x < 2^19 and 15 m < 2^20:
    // nothing overflows.
    std::array<uint16_t, 8> spare;
    const uint16_t *r = e.run<8>(p, spare);  // the last two unused
    int32_t width = 0;
    for (int i = 0; i < 6; ++i) width += r[i];
    const int32_t m = width / 11;
    if (m == 0) return kBad;
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(r));
    const __m128i zero = _mm_setzero_si128();
    const __m128i first = _mm_unpacklo_epi16(v, zero);                      // w0 .. w3
    const __m128i second = _mm_unpacklo_epi16(_mm_srli_si128(v, 2), zero);  // w1 .. w4
    __m128i x;
    if (direction == 1) {
        x = _mm_add_epi32(first, second);
    } else {
        const __m128i third = _mm_unpacklo_epi16(_mm_srli_si128(v, 4), zero);  // w2 .. w5
        x = _mm_shuffle_epi32(_mm_add_epi32(second, third), 0x1B);             // w5 + w4 first
    }
    x = _mm_add_epi32(x, x);
    const __m128i mv = _mm_set1_epi32(m);
    const __m128i two_m = _mm_add_epi32(mv, mv);
    __m128i below = _mm_set1_epi32(5 * m - 1);  // x > below: x reaches 5 m, then 7 m, ... 15 m
    __m128i t = zero;                           // t - 2 of each distance
    for (int k = 0; k < 5; ++k) {
        t = _mm_sub_epi32(t, _mm_cmpgt_epi32(x, below));
        below = _mm_add_epi32(below, two_m);
    }
    if (_mm_movemask_epi8(_mm_andnot_si128(_mm_cmpgt_epi32(x, below), _mm_cmpgt_epi32(x, mv))) != 0xFFFF) return kBad;
    // The distance index, the first distance highest (base 6).
    const __m128i place = _mm_madd_epi16(t, _mm_setr_epi32(216, 36, 6, 1));
    const __m128i pairs = _mm_add_epi32(place, _mm_shuffle_epi32(place, 0x4E));
    const int32_t index = _mm_cvtsi128_si32(_mm_add_epi32(pairs, _mm_shuffle_epi32(pairs, 0xB1)));
    const uint8_t i = kEntryByDistances[static_cast<size_t>(index)];
    if (i == kNoEntry) return kBad;
    const KeyEntry *entry = &kKeys[i];
    const int32_t bars = direction == 1 ? r[0] + r[2] + r[4] : r[5] + r[3] + r[1];
#else
    const std::array<uint16_t, 6> w = e.window<6>(p);
    int32_t width = 0;
    for (uint16_t x : w) width += x;
    const int32_t m = width / 11;
    if (m == 0) return kBad;
    auto element = [&](int i) { return static_cast<int32_t>(w[static_cast<size_t>(direction == 1 ? i : 5 - i)]); };
    int t[4];
    for (int i = 0; i < 4; ++i) {
        // (sum - 1.5 m) / m + 2, truncating towards zero.
        const int32_t sum = element(i) + element(i + 1);
        t[i] = (2 * sum - 3 * m) / (2 * m) + 2;
    }
    const KeyEntry *entry = entry_of(t);
    if (entry == nullptr) return kBad;
    const int32_t bars = element(0) + element(2) + element(4);
#endif
    if (std::abs(bars - entry->bars * m) > 7 * m / 4) return kBad;
    return entry->value;
}

}  // namespace code128

namespace {

using code128::read_char;

// The characters a start in mode 3 takes first: the three starts and the
// stop read from its far end (the stop itself is refused). All four begin
// with distances of 3 and 2 modules.
constexpr int kLeadingFirstDistance = 3, kLeadingSecondDistance = 2;
static_assert([] {
    for (uint32_t v : {kStartA, kStartB, kStartC, kStopFarEnd})
        if (key_of(v) >> 6 != kLeadingFirstDistance * 8 + kLeadingSecondDistance) return false;
    return true;
}());

// Whether the character at p, read forwards, may be one of those: its first
// two distances, rounded as read_char rounds them, are theirs. A quick
// refusal for the start test, which asks at every position of a sweep;
// read_char decides the rest. Inline in the start tests.
__attribute__((always_inline)) inline bool may_lead(const ElementView &e, int p) {
    std::array<uint16_t, 6> spare;
    const uint16_t *w = e.run(p, spare);  // the ring's own widths where they do not wrap
    int32_t width = 0;
    for (size_t i = 0; i < 6; ++i) width += w[i];
    const int32_t m = width / 11;
    if (m == 0) return false;
    // t = (2 s - 3 m) / (2 m) + 2 of a distance s, asked without dividing.
    return truncated_quotient_is(2 * (w[0] + w[1]) - 3 * m, 2 * m, kLeadingFirstDistance - 2) &&
           truncated_quotient_is(2 * (w[1] + w[2]) - 3 * m, 2 * m, kLeadingSecondDistance - 2);
}

// Two neighbouring characters belong to one symbol when the newer is at most
// a third wider and at most a quarter narrower than the one before it.
bool consistent(int32_t width, int32_t previous) { return !(width < 3 * previous / 4 || width > 4 * previous / 3); }

// Quiet-zone requirement of `level` for a margin beside characters of
// module width m: level 2 five modules, level 3 ten; a timeout always passes.
bool quiet_enough(int32_t margin, int32_t m, unsigned level, uint16_t timeout) {
    if (margin >= timeout) return true;
    if (level == 2) return margin >= m * 5;
    if (level >= 3) return margin >= m * 10;
    return true;
}

// ---- Start test ------------------------------------------------------------------

// The short form at margin p: a one-module bar and space before the first
// character (forwards), or a two-module bar (reversed), then three decodable
// characters of consistent widths.
int32_t short_form_test(const DecoderContext &ctx, int p, unsigned level) {
    const ElementView &e = ctx.elements;
    const uint16_t timeout = ctx.general->timeout;
    const int32_t margin = e.width(p);
    const int32_t w1 = e.width(p + 1), w2 = e.width(p + 2);
    const int32_t m = char_width(e, p + 3) / 11;
    bool forwards =
        m < 2 * w1 && 2 * w1 < 3 * m && m < 2 * w2 && 2 * w2 < 3 * m && quiet_enough(margin, m, level, timeout);
    const int32_t mr = char_width(e, p + 2) / 11;
    bool reversed = 3 * mr < 2 * w1 && 2 * w1 < 5 * mr && quiet_enough(margin, mr, level, timeout);
    int32_t previous_f = 0, previous_r = 0;
    for (int k = 0; k < 3 && (forwards || reversed); ++k) {
        const int q = p + 3 + 6 * k;
        if (forwards) {
            const int32_t width = char_width(e, q);
            forwards = read_char(e, q, 1) != kBad && (k == 0 || consistent(width, previous_f));
            previous_f = width;
        }
        if (reversed) {
            const int32_t width = char_width(e, q - 1);
            const uint32_t v = read_char(e, q - 1, 2);
            reversed = v != kBad && v != kStop && (k == 0 || consistent(width, previous_r));
            previous_r = width;
        }
    }
    if (forwards) return kShortForm | kForwards;
    if (reversed) return kShortForm | kReversed;
    return 0;
}

// Start word: quiet-zone level, start-character mode (0 none, 1 position
// only, 2 the first character must decode, 3 it must be a start character or
// the stop seen from its far end) and the number of further characters that
// must decode.
__attribute__((always_inline)) inline int32_t c128_start(const DecoderContext &ctx, int32_t p, uint32_t start_word) {
    const ElementView &e = ctx.elements;
    const unsigned level = start_word & 3;
    const unsigned mode = (start_word >> 2) & 3;
    const unsigned further = (start_word >> 4) & 7;
    if (ctx.own->flags & kFlagShortForm)
        if (const int32_t r = short_form_test(ctx, p, level)) return r;

    // Levels 0 and 1 ask nothing of the margin here: the character is only
    // measured for the others.
    if (level >= 2 && !quiet_enough(e.width(p), char_width(e, p + 1) / 11, level, ctx.general->timeout)) return 0;
    bool forwards = true, reversed = true;
    if (mode >= 3 && !may_lead(e, p + 1)) return 0;
    const uint32_t v = read_char(e, p + 1, 1);
    if (mode >= 2 && v == kBad) return 0;
    if (mode >= 3 && v < kStartA) return 0;
    if (v >= kStartA && v <= kStartC) {
        reversed = false;
    } else if (v == kStopFarEnd) {
        if (mode >= 2 && read_char(e, p + 2, 2) != kStop) return 0;
        forwards = false;
    } else if (v == kStop && mode >= 2) {
        return 0;
    }
    int q = p + 1 + (mode != 0 ? 6 : 0);
    for (unsigned k = 0; k < further; ++k, q += 6) {
        forwards = forwards && read_char(e, q, 1) != kBad;
        reversed = reversed && read_char(e, q + 1, 2) != kBad;
        if (!forwards && !reversed) return 0;
    }
    return forwards ? kForwards : reversed ? kReversed : 0;
}

int32_t c128_starttest(const DecoderContext &ctx, int32_t position, uint32_t start_word) {
    return c128_start(ctx, position, start_word);
}

#if defined(__SSE2__)
// The positions first + i whose next character may lead (bit i: may_lead at
// first + i + 1), eight a round, by may_lead's arithmetic: the six widths'
// sum is below 2^19.
uint64_t c128_leads_at(const ElementView &e, int32_t first, int count) {
    static_assert(kLeadingFirstDistance - 2 == 1 && kLeadingSecondDistance - 2 == 0, "the lanes ask 1, then 0");
    std::array<uint16_t, kFilteredPositions + 16> spare;
    const uint16_t *w = e.run(first + 1, spare);  // w[i + k]: element k of the character after first + i
    auto leads = [](const __m128i *x) {
        __m128i width = x[0];
        for (int k = 1; k < 6; ++k) width = _mm_add_epi32(width, x[k]);
        const __m128i m = lanes::quotient(width, 11.0f);
        const __m128i d = _mm_add_epi32(m, m), m3 = _mm_add_epi32(d, m);
        const __m128i n1 = _mm_sub_epi32(_mm_slli_epi32(_mm_add_epi32(x[0], x[1]), 1), m3);
        const __m128i n2 = _mm_sub_epi32(_mm_slli_epi32(_mm_add_epi32(x[1], x[2]), 1), m3);
        return lanes::bits(_mm_and_si128(lanes::quotient_is_one(n1, d), lanes::quotient_is_zero(n2, d)));
    };
    return lanes::judged_in_eights<6>(w, count, leads);
}

// In start mode 3 (without the short form, which is asked first) the test
// refuses every position whose next character may not lead.
StartFilter c128_filter_for(const SymbologySettings &r) {
    return ((r.start >> 2) & 3) == 3 && (r.flags & kFlagShortForm) == 0 ? c128_leads_at : nullptr;
}
#else
StartFilter c128_filter_for(const SymbologySettings &) { return nullptr; }
#endif

// ---- Decode ----------------------------------------------------------------------

// The trailing margin at ring position q after a last character `c` ticks
// wide meets quiet-zone level `level` (level 1: at least the two elements
// before it).
bool trailing_margin_ok(const DecoderContext &ctx, int q, int32_t c, unsigned level) {
    const ElementView &e = ctx.elements;
    const int32_t margin = e.width(q);
    if (margin >= ctx.general->timeout) return true;
    if (level == 1) return margin >= static_cast<int32_t>(e.width(q - 1)) + e.width(q - 2);
    return quiet_enough(margin, c / 11, level, ctx.general->timeout);
}

Decoded c128_decode(const DecoderContext &ctx, uint32_t *values, int32_t s, int32_t end, int32_t hint, uint32_t struc) {
    const Decoded none{s, hint};
    const bool short_form = (hint & kShortForm) != 0;
    const int direction = hint & ~kShortForm;
    if (direction != kForwards && direction != kReversed) return none;
    const ElementView &e = ctx.elements;
    const int avail = ring_distance(s, end);

    int words = 0;
    int first = direction == kForwards ? 1 : 2;
    if (short_form) {
        values[++words] = direction == kForwards ? kPseudoStart : kPseudoStop;
        first = direction == kForwards ? 3 : 2;
    }
    // Elements a character needs after its own position for one more
    // character to follow: that one, then what closes the symbol (the stop's
    // last bar, the short form's closing bar or space and bar) and the margin.
    const int room = direction == kForwards ? 13 : short_form ? 14 : 12;
    if (avail - first < room - 6) return none;

    int last = -1;  // offset of the last character kept
    int32_t previous = 0;
    for (int o = first;; o += 6) {
        const uint32_t v = read_char(e, s + o, direction);
        if (v == kBad) {
            if (short_form) break;  // no stop character: the data ends before it
            if (struc & kStrucBadFails) return none;
        }
        const int32_t width = char_width(e, s + o);
        if (o != first && !consistent(width, previous)) return none;
        if (words + 1 >= MERVO_RAWSIZE) return none;  // at most 99 values
        values[++words] = v;
        last = o;
        previous = width;
        if ((struc & kStrucFirstStop) && o != first && is_start_or_stop(v)) break;
        if (avail - o < room) break;
    }
    if (last < 0) return none;

    int margin;
    if (short_form) {
        // The pseudo start and five characters at least, exactly that
        // unless any length is allowed.
        if (words < 6 || (!(ctx.own->flags & kFlagShortAnyLength) && words != 6)) return none;
        if (words + 1 >= MERVO_RAWSIZE) return none;
        values[++words] = direction == kForwards ? kPseudoStop : kPseudoStart;
        margin = last + (direction == kForwards ? 7 : 8);
    } else {
        if ((struc & kStrucStopLast) && !is_start_or_stop(values[words])) return none;
        margin = last + (direction == kForwards ? 7 : 6);
    }
    if (!trailing_margin_ok(ctx, s + margin, char_width(e, s + last), (struc >> 4) & 3)) return none;

    values[0] = static_cast<uint32_t>(words);
    if (direction == kReversed) std::reverse(values + 1, values + 1 + words);
    return {ring_pos(s + margin), direction};
}

// ---- The form of a scan ------------------------------------------------------------

// What the engine keeps for Code 128 between calls: the form of the scan
// whose verdict is being made. `verify` finds it from the scan's values; the
// reference decode that follows it in the same verdict takes it (and forgets
// it). A scan that was never decoded is not verified; its reference decode
// takes the form the latest start test reported.
enum Form : uint8_t {
    kUnjudged = 0,
    kStandard = 1,
    kShort = 2,
};
struct Code128State {
    Form judged;
};

bool short_values(const uint32_t *raw, int n) { return n >= 1 && (raw[1] == kPseudoStart || raw[n] == kPseudoStop); }

int32_t c128_init(const DecoderContext &ctx) {
    if (ctx.state != nullptr) ctx.state_as<Code128State>() = Code128State{};
    return 0;
}

int32_t c128_verify(const DecoderContext &ctx, const uint32_t *raw) {
    const int n = static_cast<int>(std::min<uint32_t>(raw[0], MERVO_RAWSIZE - 1));
    const bool short_form = short_values(raw, n);
    if (ctx.state != nullptr) ctx.state_as<Code128State>().judged = short_form ? kShort : kStandard;
    for (int i = 1; i <= n; ++i)
        if (raw[i] == kBad) return EBADCHAR;
    if (n == 0) return ESTOP;
    const uint32_t first = raw[1], last = raw[n];
    if (short_form) {
        if (last != kPseudoStop) return ESTOP;
        if (first != kPseudoStart) return ESTART;
        if (n != 7) return ETOOSHORT;
    } else {
        if (last != kStop && last != kStopFarEnd) return ESTOP;
        if (first < kStartA || first > kStartC) return ESTART;
    }
    for (int i = 2; i <= n - 1; ++i)
        if (is_start_or_stop(raw[i])) return EUSS;
    if (n < 4) return ETOOSHORT;
    return 0;
}

// ---- Text ------------------------------------------------------------------------

enum class Set : uint8_t {
    None,
    A,
    B,
    C
};

// Builds the text, up to the 99 characters a text holds.
struct TextOut {
    char *text;
    int length = 0;
    bool truncated = false;
    bool any_bad = false;
    void put(unsigned char c) {
        if (c == kTextBad) any_bad = true;
        if (length < MERVO_TEXTSIZE - 1)
            text[1 + length++] = static_cast<char>(c);
        else
            truncated = true;
    }
};

// Writes the text of value v read in code set `set`; returns the set the
// next value is read in and whether it is read shifted.
void put_value(TextOut &out, uint32_t v, Set set, Set &next, bool &shift) {
    if (v > kFnc1) {  // undecodable, or a start or stop among the data
        out.put(kTextBad);
        if (set == Set::C) out.put(kTextBad);
        return;
    }
    if (set == Set::C) {
        if (v < 100) {
            out.put(static_cast<unsigned char>('0' + v / 10));
            out.put(static_cast<unsigned char>('0' + v % 10));
        } else if (v == kCodeB) {
            next = Set::B;
        } else if (v == kCodeA) {
            next = Set::A;
        } else {
            out.put(kTextFnc1);
        }
        return;
    }
    const bool a = set == Set::A;
    if (v < 64) return out.put(static_cast<unsigned char>(v + 32));
    if (v < 96) return out.put(static_cast<unsigned char>(a ? v - 64 : v + 32));
    switch (v) {
        case 96: out.put(kTextFnc3); break;
        case 97: out.put(kTextFnc2); break;
        case kShift: shift = true; break;
        case kCodeC: next = Set::C; break;
        case kCodeB:
            if (a)
                next = Set::B;
            else
                out.put(kTextFnc4);
            break;
        case kCodeA:
            if (a)
                out.put(kTextFnc4);
            else
                next = Set::A;
            break;
        default: out.put(kTextFnc1); break;
    }
}

// ---- The fewest symbol characters a text needs -------------------------------------

struct Text {
    const unsigned char *c;
    int length;
};

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_control(unsigned char c) { return c < 32; }
bool is_lower_case(unsigned char c) { return c >= 96 && c < 128; }
// Set A holds the control characters, the characters below the lower case
// and the function characters.
bool set_a_holds(unsigned char c) { return c < 96 || (c >= kTextFnc1 && c <= kTextFnc4); }

// Digits from character i on; an FNC1 after an even number of them carries
// the run on without counting.
int digit_run(const Text &t, int i) {
    int count = 0;
    for (; i < t.length; ++i) {
        if (is_digit(t.c[i]))
            ++count;
        else if (t.c[i] != kTextFnc1 || count % 2 != 0)
            break;
    }
    return count;
}

// The set to encode character i in when no set is in force: C before four
// digits or more, else A when a control character comes before any lower-case
// character, else B.
Set fresh_set(const Text &t, int i) {
    if (digit_run(t, i) >= 4) return Set::C;
    for (; i < t.length; ++i) {
        if (is_control(t.c[i])) return Set::A;
        if (is_lower_case(t.c[i])) return Set::B;
    }
    return Set::B;
}

// A control character comes before the next lower-case character after i.
bool control_before_lower_case(const Text &t, int i) {
    for (++i; i < t.length; ++i) {
        if (is_control(t.c[i])) return true;
        if (is_lower_case(t.c[i])) return false;
    }
    return false;
}

// Symbol characters (start, check and stop included) of the text encoded
// with the fewest changes of code set: C for even runs of four digits or
// more, shifts for single characters of the other set.
int fewest_values(const Text &t) {
    int values = 3;  // start, check character, stop
    Set set = Set::None;
    for (int i = 0; i < t.length;) {
        const unsigned char c = t.c[i];
        const int run = digit_run(t, i);
        switch (set) {
            case Set::None: set = fresh_set(t, i); break;  // the start character
            case Set::A:
            case Set::B:
                if (run >= 4 && run % 2 == 0) {
                    set = Set::C;
                    ++values;
                } else if (set == Set::A ? set_a_holds(c) : !is_control(c)) {
                    ++values;
                    ++i;
                } else if (set == Set::A ? control_before_lower_case(t, i) : !(i + 1 < t.length && t.c[i + 1] < 96)) {
                    values += 2;  // shift, then the character
                    ++i;
                } else {
                    set = set == Set::A ? Set::B : Set::A;
                    ++values;
                }
                break;
            case Set::C:
                if (c == kTextFnc1) {
                    ++values;
                    ++i;
                } else if (run >= 2) {
                    ++values;
                    i += 2;
                } else {
                    set = fresh_set(t, i);
                    ++values;
                }
                break;
        }
    }
    return values;
}

int32_t c128_cook(const DecoderContext &ctx, char *text, const uint32_t *raw) {
    const int n = static_cast<int>(std::min<uint32_t>(raw[0], MERVO_RAWSIZE - 1));
    TextOut out{text};
    text[0] = 0;
    Set set = Set::A;  // an undecodable or unknown start reads as Start A
    if (n >= 1) {
        if (raw[1] == kStartB)
            set = Set::B;
        else if (raw[1] == kStartC || raw[1] == kPseudoStart)
            set = Set::C;
    }
    bool shift = false;
    for (int i = 2; i <= n - 2; ++i) {
        // A shift reaches the one value after it.
        const Set in = shift && set != Set::C ? (set == Set::A ? Set::B : Set::A) : set;
        shift = false;
        Set next = set;
        put_value(out, raw[i], in, next, shift);
        set = next;
    }
    text[0] = static_cast<char>(out.length);

    // A text cut short or with unknown characters tells nothing of packing.
    if ((ctx.own->flags & kFlagNoPackingCheck) || out.truncated || out.any_bad) return 0;
    const Text t{reinterpret_cast<const unsigned char *>(text + 1), out.length};
    return n > fewest_values(t) ? ESUBOPTIMALPACK : 0;
}

// ---- Reference decode on the measured profile, traditional patterns -------------

constexpr int kSums = 4;
constexpr int kThresholds = 7;

uint32_t reference_value(const uint16_t *counts, float bars) {
    const int t[4] = {counts[0], counts[1], counts[2], counts[3]};
    const KeyEntry *entry = entry_of(t);
    if (entry == nullptr || std::fabs(bars - static_cast<float>(entry->bars)) > 1.75f) return kBad;
    return entry->value;
}

// One character of six elements from `first`: its value and decodability,
// the worse of its edge margin and of how near its bars are to 1.75 modules
// off.
void reference_character(CHARINFO_T &ch, const BARINFO_T *e, int first) {
    const NkFigures f = nk_reference(ch, e, first, kSums, kThresholds, 11, false, reference_value);
    ch.V = 0.0f;
    if (ch.C == kBad || ch.S <= 0.0f) return;
    const float x = 11.0f * ch.WB / ch.S;
    const float k = nk_margin(f.tn, f.rt, kSums, kThresholds);
    const float bars = static_cast<float>(bar_modules(ch.C));
    ch.V = std::min(22.0f * k / ch.S, (1.75f - std::fabs(x - bars)) * 4.0f / 7.0f);
}

// A character that is taken as read: the short form's pseudo characters.
void given_character(CHARINFO_T &ch, const BARINFO_T *e, int first, int count, uint32_t value) {
    store_figures(ch, NkFigures{.thresholds = kThresholds, .sums = kSums});
    ch.C = value;
    ch.V = 1.0f;
    ch.S = 0.0f;
    ch.WB = 0.0f;
    for (int i = first; i < first + count; ++i) {
        ch.S += e[i].WIDTH;
        if ((i - first) % 2 == 0) ch.WB += e[i].WIDTH;
    }
}

bool short_form_scan(const DecoderContext &ctx) {
    if (ctx.state != nullptr) {
        Form &judged = ctx.state_as<Code128State>().judged;
        const Form form = judged;
        judged = kUnjudged;
        if (form != kUnjudged) return form == kShort;
    }
    return ctx.own->startresult > 0 && (ctx.own->startresult & kShortForm) != 0;
}

int32_t c128_refdecode(const DecoderContext &ctx, ANSISCAN_T *asp, ANSIINFO_T *aip) {
    const bool short_form = short_form_scan(ctx);
    if (asp == nullptr || aip == nullptr || asp->CIP == nullptr || asp->BIP == nullptr) return 0;
    aip->N = aip->G = aip->Z = aip->S = 0.0f;
    const int bc = std::min<int>(asp->BC, MERVO_BARSIZE - 1);
    const BARINFO_T *e = asp->BIP;
    CHARINFO_T *c = asp->CIP;
    constexpr int kMost = 98;

    int count = 0;
    float width = 0.0f;  // the characters' widths, for the width of 11 modules
    int start = 1;
    if (short_form) {
        if (bc < 4) return 0;
        given_character(c[count++], e, 1, 2, kPseudoStart);
        width += c[0].S;
        start = 3;
    }
    int last = -1;  // first element of the last character
    for (; start < bc - 6 && count < kMost; start += 6) {
        reference_character(c[count], e, start);
        width += c[count++].S;
        last = start;
    }
    if (last < 0) return count;

    if (short_form) {
        // The closing bar, then the far end of a stop the short form does not print.
        const int bar = std::min(last + 6, bc);
        given_character(c[count], e, bar, 1, kPseudoStop);
        width += c[count++].S;
        given_character(c[count], e, bar, 0, kStopFarEnd);
        ++count;
        aip->S = width / (static_cast<float>(count - 3) + 4.0f / 11.0f);
        return count;
    }

    // The stop read from its far end: its last six elements in reverse.
    const int chars = count;
    BARINFO_T reversed[6];
    for (int i = 0; i < 6; ++i) reversed[i] = e[last + 6 - i];
    reference_character(c[count++], reversed, 0);
    aip->S = (width + e[last + 6].WIDTH) / (static_cast<float>(chars) + 2.0f / 11.0f);
    return count;
}

void c128_charpattern(const DecoderContext &, CHARGAIN_T *cg, uint32_t value) {
    if (value < kWidths.size()) {
        const int elements = element_count(value);
        cg->COUNT = cg->SELEM = static_cast<uint16_t>(elements);
        cg->CMODS = value == kStop ? 13 : 11;
        cg->PATT = module_pattern(value);
        cg->DKTOT = static_cast<float>(cg->CMODS - std::popcount(cg->PATT));
    } else if (value == kPseudoStart) {  // a bar and a space of one module
        cg->COUNT = cg->SELEM = 2;
        cg->CMODS = 2;
        cg->PATT = 0b01;
        cg->DKTOT = 1.0f;
    } else if (value == kPseudoStop) {  // a bar of two modules
        cg->COUNT = cg->SELEM = 1;
        cg->CMODS = 2;
        cg->PATT = 0b00;
        cg->DKTOT = 2.0f;
    } else {
        // Undecodable: no character of its own, but it keeps its place.
        cg->COUNT = 6;
        cg->SELEM = 0;
    }
}

// ---- Measurement rules -----------------------------------------------------------

float c128_tolerance(const TRADINFO_T &, float) { return 0.33f; }

// GS1-128 is measured with the aperture of the GS1 rules.
float c128_aperture(const DecoderContext &ctx, const BARCODE_T &b, float x) {
    const auto *text = reinterpret_cast<const unsigned char *>(b.COOKED);
    if (!(ctx.general->genspec && text[0] > 0 && text[1] == kTextFnc1)) return generic_aperture(x);
    if (x <= 0) return 250;
    if (x < 100) return 0;
    if (x < 166) return 75;
    if (x < 249.5f) return 150;
    return 250;
}

// The reference decode has one more character than the decode (the stop
// read from its far end, which the decode does not keep) and ends with it.
uint32_t c128_reference_check(const DecoderContext &, const SCANINFO_T &scan) {
    const ANSISCAN_T &asp = *scan.ASP;
    const uint32_t cc = reference_count(asp);
    if (asp.CC == 0 || decoded_count(*scan.BCP) != asp.CC - 1u || asp.CIP[cc - 1].C != kStopFarEnd)
        return ERRMASK_REFFAIL | compare_reference_values(scan);
    return compare_reference_values(scan);
}

// Readers that shift the check character by one in the short form are
// tolerated when the flags ask for it.
uint32_t c128_adjust_errmask(const DecoderContext &ctx, const BARCODE_T &b, uint32_t m) {
    if ((ctx.own->flags & kToleratesShiftedCheck) != kToleratesShiftedCheck || decoded_count(b) < 1 ||
        b.RAW[1] != kPseudoStart)
        return m;
    const CHKDIGIT_T &cd = b.CHKDIGIT[0];
    if ((static_cast<uint16_t>(cd.CDC) + 1) % 103 == static_cast<uint16_t>(cd.CDR)) m &= ~ERRMASK_CD;
    return m;
}

}  // namespace

constinit const Symbology kCode128{
    .name = "Code 128",
    .display_name = "Code 128",
    // No quiet-zone check; the first character must be a start character
    // (or the stop seen from its far end); one further character examined.
    .default_start = pack_start(0, 3, 1),
    .init = c128_init,
    .starttest = c128_starttest,
    .starttest_for = compiled_start_test<c128_start>,
    .start_filter_for = c128_filter_for,
    .decode = c128_decode,
    .verify = c128_verify,
    .cook = c128_cook,
    .refdecode = c128_refdecode,
    .charpattern = c128_charpattern,
    .method = {kCode128Mod103, kNoMethod},
    .state_size = state_size<Code128State>(),
    .gain = nmodule_gain,
    .tolerance = c128_tolerance,
    .aperture = c128_aperture,
    .reference_check = c128_reference_check,
    .adjust_errmask = c128_adjust_errmask,
};

}  // namespace tarnix
