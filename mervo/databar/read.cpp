// Reading GS1 DataBar from the element ring: the start test, the pairs of
// Omnidirectional and Stacked symbols (character, finder, character), whole
// symbols and single rows, Limited symbols, and the dispatcher that picks
// the form by the start test's bits.
//
// A symbol begins with a light margin and the guard bar (a stacked lower row
// and a symbol read from its right-hand end begin with a bar that is taken
// as the margin, then the guard space). The guard element after the margin
// has its own entry, then come the pairs, then a closing guard entry; the
// decode ends at the element after that guard.
#include <algorithm>
#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/zero.h"
#include "databar.h"
#include "decoders/start_lanes.h"

namespace tarnix::databar {
namespace {

constexpr int kPairElements = 21;     // character 8, finder 5, character 8
constexpr int kLimitedElements = 42;  // three characters of 14

bool is_dark(const ElementView &e, int p) { return e.kind(p) == kBarEnded; }

// N widths from ring position p onwards.
template <int N>
void widths_forward(const ElementView &e, int p, uint32_t *out) {
    const std::array<uint16_t, N> w = e.window<N>(p);
    std::copy(w.begin(), w.end(), out);
}

// N widths from ring position p + N - 1 back to p.
template <int N>
void widths_backward(const ElementView &e, int p, uint32_t *out) {
    const std::array<uint16_t, N> w = e.window<N>(p);
    std::copy(w.rbegin(), w.rend(), out);
}

// ---- Start test -----------------------------------------------------------------

// The 16 elements after the margin s that the start test reads, as one run
// (the ring's own, or a copy where it would wrap): the guard at s + 1
// (index 0), the finders it looks for at s + 2 and s + 10
// (indices 1 and 9), and a Limited character from s + 2 with the element
// after it (indices 1 to 15).
constexpr size_t kStartWidths = 16;
using StartWidths = const uint16_t *;

// The element after the margin is the guard: one module. A start is only
// taken where it is at most two modules of the symbol character it leads
// to (`sum` ticks of `modules` modules). Otherwise any position before a
// symbol, a sweep's leading timeout among them, would pass the start test;
// its decode would fail, and the search, which gives up on a sweep at its
// end once a candidate failed, would never reach a single stacked row that
// has only one element to spare.
bool guard_ok(StartWidths w, int64_t sum, int modules) { return int64_t{w[0]} * modules <= 2 * sum; }

// The pair sums of a Limited character lie within what 26 modules in 14
// elements allow: the largest between 2.5 and 9.5 modules, the smallest
// between 1.5 and 3.5.
//
// The bounds on the pair sums, whole numbers against truncated quotients,
// are compared without dividing: floor(a / 52) < x exactly when a < 52 x,
// and x < floor(a / 52) exactly when 52 (x + 1) <= a.
#if defined(__SSE2__)
// The same test with the widths in vector lanes. A width beyond the timeout:
// x > t exactly when x - t, saturating at 0, is not 0. The sums of 14 widths
// fit 32-bit lanes, and the pair sums (below 2^17) are exact in single
// precision, whose lanes have a maximum and a minimum.
bool limited_start(StartWidths w, uint16_t timeout) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w));      // w0 .. w7
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + 8));  // w8 .. w15
    const __m128i z = _mm_setzero_si128();
    const __m128i a = _mm_or_si128(_mm_srli_si128(lo, 2), _mm_slli_si128(hi, 14));  // w1 .. w8
    const __m128i b = _mm_or_si128(_mm_srli_si128(lo, 4), _mm_slli_si128(hi, 12));  // w2 .. w9
    const __m128i c = _mm_srli_si128(_mm_slli_si128(hi, 2), 4);                     // w9 .. w14, 0, 0
    const __m128i d = _mm_srli_si128(hi, 4);                                        // w10 .. w15, 0, 0
    const __m128i a0 = _mm_unpacklo_epi16(a, z), a1 = _mm_unpackhi_epi16(a, z);
    const __m128i c0 = _mm_unpacklo_epi16(c, z), c1 = _mm_unpackhi_epi16(c, z);
    __m128i sum = _mm_add_epi32(_mm_add_epi32(a0, a1), _mm_add_epi32(c0, c1));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
    sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
    const int64_t total = _mm_cvtsi128_si32(sum);
    if (!guard_ok(w, total, 26)) return false;

    // The pair sums w[i] + w[i + 1], i = 1 .. 14; the last lanes repeat the
    // 14th, which changes neither the largest nor the smallest.
    const __m128 p0 = _mm_cvtepi32_ps(_mm_add_epi32(a0, _mm_unpacklo_epi16(b, z)));  // 1 .. 4
    const __m128 p1 = _mm_cvtepi32_ps(_mm_add_epi32(a1, _mm_unpackhi_epi16(b, z)));  // 5 .. 8
    const __m128 p2 = _mm_cvtepi32_ps(_mm_add_epi32(c0, _mm_unpacklo_epi16(d, z)));  // 9 .. 12
    const __m128 p3 = _mm_cvtepi32_ps(
        _mm_shuffle_epi32(_mm_add_epi32(c1, _mm_unpackhi_epi16(d, z)), _MM_SHUFFLE(1, 1, 1, 0)));  // 13, 14, 14, 14
    // The smallest pair goes first: it turns away most positions that get
    // this far, before the largest is looked for.
    __m128 least = _mm_min_ps(_mm_min_ps(p0, p1), _mm_min_ps(p2, p3));
    least = _mm_min_ps(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(1, 0, 3, 2)));
    least = _mm_min_ps(least, _mm_shuffle_ps(least, least, _MM_SHUFFLE(2, 3, 0, 1)));
    const int64_t smallest = _mm_cvttss_si32(least);
    if (!(3 * total < 52 * smallest && 52 * (smallest + 1) <= 7 * total)) return false;
    __m128 most = _mm_max_ps(_mm_max_ps(p0, p1), _mm_max_ps(p2, p3));
    most = _mm_max_ps(most, _mm_shuffle_ps(most, most, _MM_SHUFFLE(1, 0, 3, 2)));
    most = _mm_max_ps(most, _mm_shuffle_ps(most, most, _MM_SHUFFLE(2, 3, 0, 1)));
    const int64_t largest = _mm_cvttss_si32(most);
    if (!(5 * total < 52 * largest && 52 * (largest + 1) <= 19 * total)) return false;

    // A width beyond the timeout, asked last: few positions get this far.
    const __m128i t = _mm_set1_epi16(static_cast<int16_t>(timeout));
    const auto within = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(lo, t), z))) |
                        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(hi, t), z))) << 16;
    constexpr unsigned kWidths1To14 = 0x3FFFFFFCu;  // two mask bits a lane
    return (within & kWidths1To14) == kWidths1To14;
}
#else
bool limited_start(StartWidths w, uint16_t timeout) {
    int64_t total = 0;
    for (size_t i = 1; i <= 14; ++i) total += w[i];
    // No width is beyond the timeout when their sum is not; only a wider
    // character needs them looked at one by one.
    if (total > timeout)
        for (size_t i = 1; i <= 14; ++i)
            if (w[i] > timeout) return false;
    // Every test must pass: the guard, the cheapest, goes first and spares
    // most positions the pair sums.
    if (!guard_ok(w, total, 26)) return false;
    int64_t largest = 0;
    int64_t smallest = INT64_MAX;
    for (size_t i = 1; i <= 14; ++i) {
        const int64_t pair = int64_t{w[i]} + w[i + 1];
        largest = std::max(largest, pair);
        smallest = std::min(smallest, pair);
    }
    return 5 * total < 52 * largest && 52 * (largest + 1) <= 19 * total && 3 * total < 52 * smallest &&
           52 * (smallest + 1) <= 7 * total;
}
#endif

// The orientation of the five elements from index `at`, and the ticks of the
// four of them (14 modules) that a finder's characters are measured against.
struct FinderShape {
    Orientation orientation;
    int64_t sum;
};

// Inline: the start test asks it twice at every position.
__attribute__((always_inline)) inline FinderShape finder_at(StartWidths w, size_t at) {
    const uint32_t f[5] = {w[at], w[at + 1], w[at + 2], w[at + 3], w[at + 4]};
    const Orientation o = finder_orientation(f);
    const int64_t sum =
        o == Orientation::kUpright ? int64_t{f[0]} + f[1] + f[2] + f[3] : int64_t{f[1]} + f[2] + f[3] + f[4];
    return {o, sum};
}

// ---- Pairs ------------------------------------------------------------------------

// read_finder of the five elements at p.
Finder finder_of(const ElementView &e, int p) {
    uint32_t w[5];
    widths_forward<5>(e, p, w);
    return read_finder(w);
}

// The pair at p: left character, finder, right character. The finder stands
// 8 elements in; only there can it have a character on both sides, so a pair
// needs all 21 of its elements before the newest. `dark_first`: the pair's
// first element is dark. Characters that fail their tests are BADCHAR.
// `at8`: read_finder of the five elements at p + 8 when the caller has it.
bool read_pair(const ElementView &e, int p, int available, bool dark_first, uint32_t *out,
               const Finder *at8 = nullptr) {
    if (available < kPairElements) return false;
    const Finder f = at8 != nullptr ? *at8 : finder_of(e, p + 8);
    if (!f.valid || f.expanded) return false;
    const bool upright = f.orientation == Orientation::kUpright;

    // The left character runs up to the finder, the right one from the
    // finder's far side back to it; each is anchored on the finder element
    // beside it (a wide when upright on the left, reversed on the right).
    uint32_t w[9];
    widths_forward<9>(e, p, w);
    const uint32_t left = read_character(upright ? Kind::kOuter : Kind::kInner, w, f.sum, upright ? f.a : 1);
    widths_backward<9>(e, p + 12, w);
    const uint32_t right = read_character(upright ? Kind::kInner : Kind::kOuter, w, f.sum, upright ? 1 : f.a);

    out[0] = is_bad(left) ? BADCHAR : left | (dark_first ? kDarkFirstFlag : 0u);
    out[1] = finder_entry(f, dark_first);
    out[2] = is_bad(right) ? BADCHAR : right | kMirroredFlag | (dark_first ? 0u : kDarkFirstFlag);
    return true;
}

bool holds_bad(const uint32_t *values) {
    for (uint32_t i = 1; i <= values[0]; ++i)
        if (is_bad(values[i])) return true;
    return false;
}

}  // namespace

bool structure_ok(const uint32_t *values, uint32_t struc) {
    if ((struc & kStrucNoBad) && holds_bad(values)) return false;
    if ((struc & kStrucGuards) && !(values[0] >= 2 && is_guard(values[1]) && is_guard(values[values[0]]))) return false;
    return true;
}

namespace {

// ---- Omnidirectional, Stacked rows ---------------------------------------------------

// One or two pairs after the guard at s + 1: a whole symbol (8 entries) or one
// row of a stacked symbol (5). Returns the end position, or -1.
// `at10`: read_finder of the five elements at s + 10, the first pair's finder.
int read_rows(const ElementView &e, uint32_t *values, int s, int newest, uint32_t struc, const Finder &at10) {
    const int available = ring_distance(s, newest);
    const bool g = is_dark(e, s + 1);
    int n = 0;
    values[++n] = guard_entry(g);
    if (!read_pair(e, s + 2, available - 2, !g, values + n + 1, &at10)) return -1;
    n += 3;
    int next = 2 + kPairElements;
    bool closing_dark = g;  // a row ends with a guard of the first guard's colour
    if (read_pair(e, s + next, available - next, g, values + n + 1)) {
        n += 3;
        next += kPairElements;
        closing_dark = !g;
    }
    // A closing guard needs the element after it inside the sweep, where the
    // decode ends.
    int end = s + next;
    if (next + 1 <= available) {
        values[++n] = guard_entry(closing_dark);
        end = s + next + 1;
    }
    values[0] = static_cast<uint32_t>(n);
    return structure_ok(values, struc) ? ring_pos(end) : -1;
}

// Reverses a decode read right to left into left-to-right order: the entries
// change places, finders turn round, and each character turns round and
// starts with the other colour. Guards keep their colours.
void normalise(uint32_t *values) {
    std::reverse(values + 1, values + 1 + values[0]);
    for (uint32_t i = 1; i <= values[0]; ++i) {
        uint32_t &v = values[i];
        if (is_bad(v) || is_guard(v)) continue;
        v ^= is_finder(v) ? kMirroredFlag : (kMirroredFlag | kDarkFirstFlag);
    }
}

// ---- Limited ------------------------------------------------------------------------

// The check characters by the numbers of their two sets of six: 21 * the
// number of the even-position set (3 modules at most, no 1-module element
// needed) + that of the odd-position set (a 1-module element needed).
constexpr std::array<uint32_t, 441> kCheckByIndex = [] {
    std::array<uint32_t, 441> t{};
    t.fill(BADCHAR);
    for (uint32_t v = 0; v < kLimitedChecks.size(); ++v) {
        int even[6], odd[6];
        for (int i = 0; i < 6; ++i) {
            even[i] = kLimitedChecks[v][2 * i];
            odd[i] = kLimitedChecks[v][2 * i + 1];
        }
        t[static_cast<size_t>(21 * set_value(even, 6, 3, false) + set_value(odd, 6, 3, true))] = v;
    }
    return t;
}();

constexpr bool every_check_character_placed() {
    size_t placed = 0;
    for (uint32_t v : kCheckByIndex) placed += v != BADCHAR ? 1 : 0;
    return placed == kLimitedChecks.size();
}
static_assert(every_check_character_placed(), "two check characters share their set numbers");

}  // namespace

uint32_t limited_check_character(const uint32_t *w, int64_t xc, int &first) {
    int m[14];
    if (!modules_leftwards(w, 14, xc, 1, m)) return BADCHAR;
    first = m[0];
    int even[6], odd[6];
    int even_sum = 0, odd_sum = 0;
    for (int i = 0; i < 6; ++i) {
        even[i] = m[2 * i];
        odd[i] = m[2 * i + 1];
        even_sum += even[i];
        odd_sum += odd[i];
    }
    // Six elements of 8 modules: none is wider than 3, and the odd-position
    // set always holds a 1-module element.
    if (even_sum != 8 || odd_sum != 8) return BADCHAR;
    const int64_t index = 21 * set_value(even, 6, 3, false) + set_value(odd, 6, 3, true);
    return index >= 0 && index < static_cast<int64_t>(kCheckByIndex.size()) ? kCheckByIndex[index] : BADCHAR;
}

void limited_characters(const uint32_t *w, uint32_t *out) {
    out[0] = out[1] = out[2] = BADCHAR;
    int64_t s1 = 0, s2 = 0, s3 = 0;
    for (int i = 0; i < 14; ++i) {
        s1 += w[i];
        s2 += w[14 + i];
        s3 += w[28 + i];
    }
    // The check character is 18 modules; its last two elements are 1 module
    // each, the two before them together at least 2.5.
    const int64_t xc = s2 * 1000 / 18;
    if (xc <= 0) return;
    const int64_t last_two = (int64_t{w[26]} + w[27]) * 1000;
    const int64_t before = (int64_t{w[24]} + w[25]) * 1000;
    if (last_two < 3 * xc / 2 || last_two > 5 * xc / 2 || before < 5 * xc / 2) return;

    int check_first = 0;
    out[1] = limited_check_character(w + 14, xc, check_first);
    if (is_bad(out[1])) return;

    int m[14];
    const int64_t x1 = s1 * 1000 / 26;
    if (modules_leftwards(w, 14, x1, round_modules(int64_t{w[13]} + w[14], xc) - check_first, m))
        out[0] = character_value(Kind::kLimited, m);
    if (is_bad(out[0])) return;
    const int64_t x3 = s3 * 1000 / 26;
    if (modules_rightwards(w + 28, 14, x3, round_modules(int64_t{w[27]} + w[28], xc) - 1, m))
        out[2] = character_value(Kind::kLimited, m);
}

namespace {

// The width sums of the three Limited characters, from the 42 widths in ring
// order.
struct CharacterSums {
    int64_t first, check, last;
};

#if defined(__SSE2__)
// The sums in 32-bit lanes: each is at most 14 * 65535, below 2^20. The 42
// widths are six loads (the last one overlapping the one before it), split
// where the characters meet by whole-register shifts, which fill with zeros.
CharacterSums character_sums(const uint16_t *w) {
    auto load = [w](int at) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + at)); };
    // Eight 16-bit widths as four 32-bit sums of two.
    const __m128i low = _mm_set1_epi32(0xFFFF);
    auto pairs = [low](__m128i v) { return _mm_add_epi32(_mm_and_si128(v, low), _mm_srli_epi32(v, 16)); };
    const __m128i v0 = load(0), v1 = load(8), v2 = load(16), v3 = load(24), v4 = load(32), v5 = load(34);
    // 0 .. 13: v0 and v1's first six; 14 .. 27: v1's last two, v2 and v3's
    // first four; 28 .. 41: v3's last four, v4 and v5's last two.
    const __m128i first = _mm_add_epi32(pairs(v0), pairs(_mm_slli_si128(v1, 4)));
    const __m128i check = _mm_add_epi32(pairs(_mm_or_si128(_mm_srli_si128(v1, 12), _mm_slli_si128(v3, 8))), pairs(v2));
    const __m128i last =
        _mm_add_epi32(_mm_add_epi32(pairs(_mm_srli_si128(v3, 8)), pairs(v4)), pairs(_mm_srli_si128(v5, 12)));
    // Across the lanes: first and check interleaved, then each folded.
    __m128i fc = _mm_add_epi32(_mm_unpacklo_epi32(first, check), _mm_unpackhi_epi32(first, check));
    fc = _mm_add_epi32(fc, _mm_srli_si128(fc, 8));  // first, check
    __m128i l = _mm_add_epi32(last, _mm_srli_si128(last, 8));
    l = _mm_add_epi32(l, _mm_srli_si128(l, 4));
    return {_mm_cvtsi128_si32(fc), _mm_cvtsi128_si32(_mm_srli_si128(fc, 4)), _mm_cvtsi128_si32(l)};
}
#else
CharacterSums character_sums(const uint16_t *w) {
    int64_t sums[3] = {};
    for (size_t c = 0; c < 3; ++c)
        for (size_t i = 0; i < 14; ++i) sums[c] += w[14 * c + i];
    return {sums[0], sums[1], sums[2]};
}
#endif

// Whether the 42 elements of a Limited symbol after the guard at s + 1, its
// closing guard and the element after that all stand before the newest.
constexpr bool limited_fits(int s, int newest) { return ring_distance(s, newest) >= kLimitedElements + 3; }

// A Limited symbol after the guard at s + 1: left character, check character,
// right character. Read right to left when the guard element is light; the
// entries always come out in left-to-right order, guards included. Returns
// the end position and the direction, or -1. A failed read leaves `values`
// as it found them: it writes them only once the characters are read, and
// clears what it wrote where the entries fail the structure word. Most
// positions fail before, on the check character's width.
int read_limited_characters(const ElementView &e, uint32_t *values, int s, const uint16_t *ring_order, uint32_t struc,
                            int32_t &direction);

int read_limited(const ElementView &e, uint32_t *values, int s, int newest, uint32_t struc, int32_t &direction) {
    if (!limited_fits(s, newest)) return -1;
    std::array<uint16_t, kLimitedElements> spare;
    const uint16_t *ring_order = e.run(s + 2, spare);
    const CharacterSums sums = character_sums(ring_order);
    if (sums.first == 0 || sums.last == 0) return -1;
    // The check character's width in modules, from the module sizes of the
    // characters either side: 18 nominal.
    const double m1 = 26.0 / static_cast<double>(sums.first);
    const double m3 = 26.0 / static_cast<double>(sums.last);
    const double check_modules = static_cast<double>(sums.check) * (2.0 * m1 - m3);
    if (!(check_modules > 16.5 && check_modules < 19.5)) return -1;
    return read_limited_characters(e, values, s, ring_order, struc, direction);
}

// The rest of read_limited, where the check character's width fits: out of
// line, so that the positions it turns away (most) save no registers.
__attribute__((noinline)) int read_limited_characters(const ElementView &e, uint32_t *values, int s,
                                                      const uint16_t *ring_order, uint32_t struc, int32_t &direction) {
    const bool forwards = is_dark(e, s + 1);
    uint32_t w[kLimitedElements];
    if (forwards)
        std::copy(ring_order, ring_order + kLimitedElements, w);
    else
        std::reverse_copy(ring_order, ring_order + kLimitedElements, w);

    uint32_t chars[3];
    limited_characters(w, chars);
    if (is_bad(chars[0]) && is_bad(chars[1]) && is_bad(chars[2])) return -1;
    values[0] = 5;
    // The guards as they stand left to right, whichever end was read first:
    // a symbol read right to left has its left guard at s + 44.
    const bool left_guard_dark = forwards ? is_dark(e, s + 1) : is_dark(e, s + kLimitedElements + 2);
    values[1] = guard_entry(left_guard_dark);
    values[2] = is_bad(chars[0]) ? BADCHAR : chars[0] | kLimitedFlag;
    values[3] = is_bad(chars[1]) ? BADCHAR : chars[1] | kLimitedFlag | kFinderFlag;
    values[4] = is_bad(chars[2]) ? BADCHAR : chars[2] | kLimitedFlag;
    values[5] = guard_entry(!left_guard_dark);
    if (!structure_ok(values, struc)) {
        zero_bytes<6 * sizeof *values>(values);
        return -1;
    }
    direction = forwards ? 1 : 2;
    return ring_pos(s + kLimitedElements + 3);
}

}  // namespace

// ---- The descriptor's operations ----------------------------------------------------

int32_t starttest(const DecoderContext &ctx, int32_t position, uint32_t) {
    const ElementView &e = ctx.elements;
    const int s = position;
    std::array<uint16_t, kStartWidths> spare;
    const StartWidths w = e.run(s + 1, spare);
    int32_t bits = 0;
    const FinderShape at10 = finder_at(w, 9);
    if (at10.orientation != Orientation::kNone && guard_ok(w, at10.sum, 14)) {
        // The left finder of a symbol read forwards stands upright with a light
        // first element; read backwards its right finder does, with a dark one.
        const bool light = !is_dark(e, s + 10);
        bits = (at10.orientation == Orientation::kUpright) == light ? kStartOmniForward | kStartExpandedForward
                                                                    : kStartOmniReversed | kStartExpandedReversed;
    } else {
        const FinderShape at2 = finder_at(w, 1);
        const bool dark = is_dark(e, s + 2);
        if (((at2.orientation == Orientation::kUpright && dark) ||
             (at2.orientation == Orientation::kReversed && !dark)) &&
            guard_ok(w, at2.sum, 14))
            bits = kStartExpandedAtFinder;
    }
    if (limited_start(w, ctx.general->timeout)) bits |= kStartLimited;
    return bits;
}

#if defined(__SSE2__)
namespace {

// floor(n * num / den) for every 16-bit n below 65535 as the high half of
// n * m, shifted right by `shift`.
constexpr bool multiply_high_divides(uint32_t num, uint32_t den, uint32_t m, unsigned shift) {
    for (uint32_t n = 0; n < 65535; ++n)
        if ((n * m) >> 16 >> shift != n * num / den) return false;
    return true;
}
constexpr uint16_t kThirteenth = 20165;         // n / 13: high half, >> 2
constexpr uint16_t kThreeFiftySeconds = 60495;  // 3 n / 52: high half, >> 4
static_assert(multiply_high_divides(1, 13, kThirteenth, 2));
static_assert(multiply_high_divides(3, 52, kThreeFiftySeconds, 4));

// Lanes where a finder's ratio certainly fails: 19 rest > 5 pair, with pair
// and rest each the sum of two widths. The sums and their multiples are
// taken saturating; where 19 rest (saturated) is above 5 pair (saturated),
// 5 pair is exact and the true 19 rest is at least as large. A finder's
// ratio needs 19 (pair + rest) <= 24 pair, that is 19 rest <= 5 pair.
__m128i ratio_fails(__m128i p0, __m128i p1, __m128i r0, __m128i r1) {
    const __m128i pair = _mm_adds_epu16(p0, p1);
    const __m128i pair4 = _mm_adds_epu16(_mm_adds_epu16(pair, pair), _mm_adds_epu16(pair, pair));
    const __m128i pair5 = _mm_adds_epu16(pair4, pair);
    const __m128i rest = _mm_adds_epu16(r0, r1);
    const __m128i rest2 = _mm_adds_epu16(rest, rest);
    const __m128i rest8 = _mm_adds_epu16(_mm_adds_epu16(rest2, rest2), _mm_adds_epu16(rest2, rest2));
    const __m128i rest19 = _mm_adds_epu16(_mm_adds_epu16(rest8, rest8), _mm_adds_epu16(rest2, rest));
    return _mm_xor_si128(lanes::at_most16(rest19, pair5), _mm_set1_epi16(-1));
}

// The positions first + i where the start test certainly answers 0, eight a
// round in 16-bit lanes: neither orientation of a finder fits the elements
// at s + 2 nor at s + 10 (so neither finder branch sets a bit), and the
// Limited test refuses the guard or the smallest pair sum. Widths summed
// saturating: a lane whose 14-width total reaches 65535 is let through; any
// pair sum below the total is exact. The timeout is not asked (it may only
// refuse more).
uint64_t starts_at(const ElementView &e, int32_t first, int count) {
    std::array<uint16_t, kFilteredPositions + 16> spare;
    const uint16_t *w = e.run(first + 1, spare);  // w[i + k]: index k of the start test at first + i
    const __m128i full = _mm_set1_epi16(-1);
    uint64_t bits = 0;
    for (int i = 0; i < count; i += 8) {
        __m128i x[16];
        for (size_t k = 0; k < 16; ++k) x[k] = lanes::widths16(w + i + k);
        // Upright finder at `at`: pair at + 1, at + 2 against at + 3, at + 4;
        // reversed: at + 2, at + 3 against at, at + 1.
        auto finder_may_fit = [&x](size_t at) {
            return _mm_andnot_si128(_mm_and_si128(ratio_fails(x[at + 1], x[at + 2], x[at + 3], x[at + 4]),
                                                  ratio_fails(x[at + 2], x[at + 3], x[at], x[at + 1])),
                                    _mm_set1_epi16(-1));
        };
        __m128i total = x[1];
        for (size_t k = 2; k <= 14; ++k) total = _mm_adds_epu16(total, x[k]);
        // The smallest of the pair sums of 1 .. 15: an unsigned minimum as
        // a - (a - b), saturating.
        __m128i least = _mm_adds_epu16(x[1], x[2]);
        for (size_t k = 2; k <= 14; ++k) {
            const __m128i pair = _mm_adds_epu16(x[k], x[k + 1]);
            least = _mm_subs_epu16(least, _mm_subs_epu16(least, pair));
        }
        const __m128i guard_fits = lanes::at_most16(
            x[0], _mm_srli_epi16(_mm_mulhi_epu16(total, _mm_set1_epi16(static_cast<int16_t>(kThirteenth))), 2));
        const __m128i least_too_small = lanes::at_most16(
            least, _mm_srli_epi16(_mm_mulhi_epu16(total, _mm_set1_epi16(static_cast<int16_t>(kThreeFiftySeconds))), 4));
        const __m128i limited_may =
            _mm_or_si128(_mm_cmpeq_epi16(total, full), _mm_andnot_si128(least_too_small, guard_fits));
        const __m128i may = _mm_or_si128(limited_may, _mm_or_si128(finder_may_fit(1), finder_may_fit(9)));
        bits |= lanes::bits16(may) << i;
    }
    return bits;
}

}  // namespace

StartFilter start_filter_for(const SymbologySettings &) { return starts_at; }
#else
StartFilter start_filter_for(const SymbologySettings &) { return nullptr; }
#endif

namespace {

constexpr int32_t kOmniBits = kStartOmniForward | kStartOmniReversed;
constexpr int32_t kExpandedBits = kStartExpandedForward | kStartExpandedReversed | kStartExpandedAtFinder;

// The Omnidirectional and Expanded reads (whichever the hint asks), or -1
// with the values as they came. Both look for the first pair's finder at
// start + 10 first: it is read once for both. Apart from the Limited read,
// which most positions of other symbols reach alone.
__attribute__((noinline)) Decoded decode_pairs(const ElementView &e, uint32_t *values, int32_t start, int32_t newest,
                                               int32_t hint, uint32_t struc) {
    const Finder at10 = finder_of(e, start + 10);
    if (hint & kOmniBits) {
        const int end = read_rows(e, values, start, newest, struc, at10);
        if (end >= 0) {
            if (!(hint & kStartOmniReversed)) return {end, 1};
            normalise(values);
            return {end, 2};
        }
        zero_bytes<MERVO_RAWSIZE * sizeof(uint32_t)>(values);
    }
    if (hint & kExpandedBits) {
        const int end = read_expanded(e, values, start, newest, struc, &at10);
        if (end >= 0) {
            // Only a read against the symbol's order starts with a finder:
            // the finder of a last pair without its right character. The
            // start test can take a character after it for a finder and
            // answer "forwards".
            const bool at_finder = values[0] >= 2 && is_finder(values[2]);
            if (!(hint & (kStartExpandedReversed | kStartExpandedAtFinder)) && !at_finder) return {end, 1};
            normalise(values);
            return {end, 2};
        }
        zero_bytes<MERVO_RAWSIZE * sizeof(uint32_t)>(values);
    }
    return {start, 1};
}

// The Limited read, then the Omnidirectional and Expanded reads if it fails
// and the hint asks for them. Out of line so that `decode` keeps no frame.
__attribute__((noinline)) Decoded decode_limited_first(const ElementView &e, uint32_t *values, int32_t start,
                                                       int32_t newest, int32_t hint, uint32_t struc) {
    int32_t direction = 1;
    const int end = read_limited(e, values, start, newest, struc, direction);
    if (end >= 0) return {end, direction};
    // The values are as they came, zeroed by the search for every decode.
    if (hint & (kOmniBits | kExpandedBits)) return decode_pairs(e, values, start, newest, hint, struc);
    return {start, 1};
}

}  // namespace

Decoded decode(const DecoderContext &ctx, uint32_t *values, int32_t start, int32_t newest, int32_t hint,
               uint32_t struc) {
    const ElementView &e = ctx.elements;
    // A Limited read needs its 42 elements, the closing guard and the element
    // after it before the newest; with fewer it fails on its first test and
    // writes nothing, so it is not entered.
    if ((hint & kStartLimited) && limited_fits(start, newest))
        return decode_limited_first(e, values, start, newest, hint, struc);
    if (hint & (kOmniBits | kExpandedBits)) return decode_pairs(e, values, start, newest, hint, struc);
    return {start, 1};
}

}  // namespace tarnix::databar
