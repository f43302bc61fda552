// EAN/UPC with add-ons: EAN-13 (and UPC-A), EAN-8 and UPC-E, each with an
// optional two- or five-digit add-on, read in either direction from the
// element ring; the structure check and the text of the values. The values
// are encoded as ean.h describes; the measurement rules are in ean_rules.cpp.
#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <initializer_list>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/zero.h"
#include "descriptors.h"
#include "ean.h"
#include "measure/measure.h"

namespace tarnix::ean {
namespace {

// Settings word fields.
struct StartWord {
    int quiet;   // quiet-zone level of the start test
    int guard;   // 0 none, 1 position only, 2.. guard checked
    int digits;  // leading digits pre-decoded
};
StartWord start_fields(uint32_t word) {
    return {static_cast<int>(word & 3), static_cast<int>((word >> 2) & 3), static_cast<int>((word >> 4) & 7)};
}
constexpr uint32_t kStrucNoBad = 1;     // any undecodable value fails the structure
constexpr uint32_t kStrucSets = 2;      // left digits sets A/B only, right digits set C only
constexpr uint32_t kStrucEndGuard = 4;  // end guard checked when choosing structures
int struc_quiet(uint32_t struc) { return static_cast<int>((struc >> 4) & 3); }

int distance(int from, int to) { return ring_pos(to - from); }

// A pair of elements that should be two modules wide.
bool pair_good(int32_t s, int32_t m) { return 3 * s >= 4 * m && 3 * s <= 8 * m; }

// Two modules belong to the same row when neither is below 2/3 of the other.
bool modules_agree(int32_t m, int32_t previous) { return 3 * m >= 2 * previous && 3 * previous >= 2 * m; }

uint32_t flip_bits(uint32_t v, uint32_t bits) { return v == kBad ? kBad : v ^ bits; }

// Add-on start guard (bar 1, space 1, bar 2 modules) after a margin wider
// than the guard.
bool addon_guard_test(int32_t m, int32_t u, int32_t v, int32_t margin) {
    return m < u && u < 3 * m && 2 * m < v && v < 4 * m && margin > u + v;
}

// ---- Start test --------------------------------------------------------------

// Hint bits handed from the start test to the decoder.
constexpr int32_t kHintEan8 = 1;
constexpr int32_t kHintEan13 = 2;
constexpr int32_t kHintEan13Mixed = 4;
constexpr int32_t kHintUpce = 8;
constexpr int32_t kHintAddon2Upce = 16;
constexpr int32_t kHintAddon2Ean = 32;
constexpr int32_t kHintAddon5 = 64;
constexpr int32_t kHintUpceReversed = 128;

// ---- Decoders ----------------------------------------------------------------
// Each returns the margin position after what it read, or -1. `end` bounds
// how far the ring holds the sweep: nothing is read as a margin beyond it.

struct Read {
    uint32_t *v;
    int start;
    int end;
    uint32_t struc;
    int32_t direction = 1;  // the direction the last structure read was read in
    bool fits(int margin) const { return distance(start, margin) <= distance(start, end); }
    bool any_bad(int from, int to) const {
        for (int i = from; i <= to; ++i)
            if (v[i] == kBad) return true;
        return false;
    }
};

// Check digit a UPC-E carries in the parity of its six digits (words 2-7),
// or -1 when the pattern is not one of the ten.
int upce_check_digit(const uint32_t *v) {
    const int ns = (v[2] & kOdd) ? 1 : 0;
    int pattern = 0;
    for (int i = 3; i <= 7; ++i) pattern = (pattern << 1) | ((v[i] & kOdd) ? 1 : 0);
    return parity_index(ns ? pattern ^ 31 : pattern);
}

bool upce_sets_ok(const uint32_t *v) {
    for (int i = 2; i <= 7; ++i)
        if (v[i] & kRight) return false;
    return upce_check_digit(v) >= 0;
}

// The ten structures, in the order they are tried.
enum class Form {
    Ean8,
    Ean13,
    Add2Upce,
    Add5Upce,
    Add2Ean8,
    Add5Ean8,
    Add2Ean13,
    Add5Ean13,
    Upce,
    UpceReversed
};

struct Structure {
    Form form;
    int32_t hints;    // start-test bits that admit it
    int least;        // fewest elements from start to end
    int centre;       // centre guard offset, 0 = none
    int end_guard;    // offset of the guard that closes it
    bool upce_guard;  // that guard is a UPC-E end guard read forwards
};

constexpr Structure kStructures[] = {
    {Form::Ean8, kHintEan8 | kHintEan13, 43, 20, 41, false},
    {Form::Ean13, kHintEan8 | kHintEan13 | kHintEan13Mixed, 59, 28, 57, false},
    {Form::Add2Upce, kHintAddon2Upce, 47, 0, 45, false},
    {Form::Add5Upce, kHintAddon5, 65, 0, 63, false},
    {Form::Add2Ean8, kHintAddon2Ean, 57, 34, 55, false},
    {Form::Add5Ean8, kHintAddon5, 75, 52, 73, false},
    {Form::Add2Ean13, kHintAddon2Ean, 73, 42, 71, false},
    {Form::Add5Ean13, kHintAddon5, 91, 60, 89, false},
    {Form::Upce, kHintUpce, 33, 0, 28, true},
    {Form::UpceReversed, kHintUpceReversed, 33, 0, 31, false},
};

// The structures a start-test hint admits, as bits of their indices in
// kStructures: those that share a hint bit with it. Hints are below 256 (the
// start test's bits), and no structure is admitted by a bit above them.
constexpr int kStructureCount = static_cast<int>(std::size(kStructures));
constexpr std::array<uint16_t, 256> kAdmitted = [] {
    std::array<uint16_t, 256> admitted{};
    for (int hint = 0; hint < 256; ++hint)
        for (int i = 0; i < kStructureCount; ++i)
            if (kStructures[i].hints & hint) admitted[static_cast<size_t>(hint)] |= static_cast<uint16_t>(1u << i);
    return admitted;
}();
static_assert(kStructureCount <= 16);
static_assert([] {
    for (const Structure &s : kStructures)
        if (s.hints <= 0 || s.hints > 255) return false;
    return true;
}());

uint16_t admitted(int32_t hint) { return kAdmitted[static_cast<size_t>(hint & 255)]; }

// The words a structure's read can write: the main symbol's up to word 15,
// fillers, then an add-on of at most five digits, four delineators and its
// guard from word 16 on. The words after them stay as they were before the
// read.
constexpr int kAddonWords = 11;
constexpr int kReadWords = kAddonWord + kAddonWords;
static_assert(kReadWords <= kWords);

// A decode kept back while later structures are tried: only the words a read
// can write (those after them are zero whenever a read has run).
struct Held {
    bool any = false;
    int score = 0;
    bool addon_upce = false;
    uint32_t values[kReadWords];
    int position = 0;
    int32_t direction = 0;
    void keep(const uint32_t *v, int p, int32_t dir, int s, bool upce_behind_addon) {
        any = true;
        score = s;
        addon_upce = upce_behind_addon;
        std::copy(v, v + kReadWords, values);
        position = p;
        direction = dir;
    }
};

// A read whose text is well formed (an add-on after an EAN-8 aside) and whose
// check digit and add-on parity agree with its digits.
bool consistent(const uint32_t *values) {
    char text[MERVO_TEXTSIZE] = {};
    const int32_t f = cook_values(text, values);
    return (f == 0 || f == EUADDON) && cd_ean_compute(values, text) == cd_ean_read(values, text) &&
           cd_addon_compute(values, text) == cd_addon_read(values, text);
}

bool behind_reversed_addon(Form f) { return f >= Form::Add2Upce && f <= Form::Add5Ean13; }

// The elements a start test reads, as one run from the margin on (the
// ring's own, or a copy where the run would wrap): the test runs at
// position 0 of the run, so that every read is at a fixed offset, known
// when the test is compiled. Its reads lie within 41 elements
// of the margin for every start word (the farthest, the last digit of a
// seven-digit reversed add-on, ends at offset 40); offsets are taken modulo
// the run's length all the same, so that no read can leave it.
class StartWindow {
  public:
    static constexpr int kLength = 64;
    using Copy = std::array<uint16_t, kLength>;

    explicit StartWindow(const uint16_t *run) : widths_(run) {}
    uint16_t width(int offset) const { return widths_[static_cast<size_t>(offset & (kLength - 1))]; }
    // The n widths from offset on, or nullptr where they would leave the run.
    const uint16_t *run(int offset, int n) const {
        return offset >= 0 && offset + n <= kLength ? widths_ + offset : nullptr;
    }

  private:
    const uint16_t *widths_;
};

#if defined(__SSE2__)
// The four digits whose sixteen elements start at w, each judged as the start
// test judges a digit read forwards (Reader::digit_parity): -1 when one of
// them is undecodable, otherwise bit i set where digit i has odd parity. The
// four are worked out at once in single precision. That gives the integer
// quotients exactly: a dividend here is below 2^19 and a divisor below 2^16,
// so the exact quotient of a division that does not come out even lies at
// least 1/divisor below the next integer, more than the half unit in the last
// place by which the float quotient may be rounded up; truncating the float
// quotient therefore gives the integer one.
int four_digit_parities(const uint16_t *w) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w));      // a0 b0 c0 d0 a1 b1 c1 d1
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + 8));  // a2 b2 c2 d2 a3 b3 c3 d3
    const __m128i t0 = _mm_unpacklo_epi16(lo, hi);                                 // a0 a2 b0 b2 c0 c2 d0 d2
    const __m128i t1 = _mm_unpackhi_epi16(lo, hi);                                 // a1 a3 b1 b3 c1 c3 d1 d3
    const __m128i ab = _mm_unpacklo_epi16(t0, t1);                                 // a0 a1 a2 a3 b0 b1 b2 b3
    const __m128i cd = _mm_unpackhi_epi16(t0, t1);                                 // c0 c1 c2 c3 d0 d1 d2 d3
    const __m128i a = _mm_unpacklo_epi16(ab, zero), b = _mm_unpackhi_epi16(ab, zero);
    const __m128i c = _mm_unpacklo_epi16(cd, zero), d = _mm_unpackhi_epi16(cd, zero);
    const __m128i sum = _mm_add_epi32(_mm_add_epi32(a, b), _mm_add_epi32(c, d));
    const __m128i m = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(sum), _mm_set1_ps(7.0f)));
    const __m128 mf = _mm_cvtepi32_ps(m);
    // Modules of an edge-to-similar-edge sum x: (2x / m + 1) / 2. Where m is
    // 0 the quotient is meaningless, and the digit is undecodable anyway.
    auto modules = [&](__m128i x) {
        const __m128i q = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(_mm_add_epi32(x, x)), mf));
        return _mm_srai_epi32(_mm_add_epi32(q, _mm_set1_epi32(1)), 1);
    };
    const __m128i n1 = modules(_mm_add_epi32(c, d));
    const __m128i n2 = modules(_mm_add_epi32(b, c));
    auto outside = [](__m128i t) {
        return _mm_or_si128(_mm_cmplt_epi32(t, _mm_set1_epi32(2)), _mm_cmpgt_epi32(t, _mm_set1_epi32(5)));
    };
    const __m128i bad = _mm_or_si128(_mm_cmpeq_epi32(m, zero), _mm_or_si128(outside(n1), outside(n2)));
    if (_mm_movemask_epi8(bad) != 0) return -1;
    return _mm_movemask_ps(_mm_castsi128_ps(_mm_slli_epi32(_mm_xor_si128(n1, n2), 31)));
}
#endif

// Reads EAN/UPC symbols from the elements (the ring, or a start test's copy
// of it): the start test and the decoders of every structure.
template <class Widths>
class Reader {
  public:
    Reader(const Widths &elements, uint16_t timeout) : e_(elements), timeout_(timeout) {}

    // ---- Element measures ----------------------------------------------------

    int32_t w(int p) const { return e_.width(p); }

    // Module of the digit whose four elements start at p.
    int32_t module_at(int p) const { return (w(p) + w(p + 1) + w(p + 2) + w(p + 3)) / 7; }

    // Quiet-zone test of margin q: level 0 passes, so does a timeout-wide margin;
    // level 1 wants the margin at least as wide as the two elements beside it
    // (the two before it for a trailing margin), level 2 half and level 3 all of
    // `nominal` modules of the digit whose elements start at `digit_at` (only
    // measured there).
    bool quiet_zone(int q, int level, int32_t nominal, int digit_at, bool trailing) const {
        const int32_t margin = w(q);
        if (level == 0 || margin >= timeout_) return true;
        switch (level) {
            case 1: return margin >= (trailing ? w(q - 1) + w(q - 2) : w(q + 1) + w(q + 2));
            case 2: return margin >= module_at(digit_at) * nominal / 2;
            default: return margin >= module_at(digit_at) * nominal;
        }
    }

    // ---- Characters ------------------------------------------------------------

    // One digit from the four elements at p. The elements are taken in ring
    // order, or in the opposite order when `flip` is set, so that a, b, c, d
    // start with a space and b, d are the bars. `e` corrects the bar sum for ink
    // spread (sixteenths of a module). Returns d or 16 + d, or kBad.
    uint32_t digit(int p, bool flip, int32_t e) const {
        int32_t a = w(p), b = w(p + 1), c = w(p + 2), d = w(p + 3);
        if (flip) {
            std::swap(a, d);
            std::swap(b, c);
        }
        const int32_t m = (a + b + c + d) / 7;
        if (m == 0) return kBad;
        auto modules = [m](int32_t x) { return ((2 * x / m) + 1) / 2; };
        const int32_t t1 = modules(c + d);
        const int32_t t2 = modules(b + c);
        if (t1 < 2 || t1 > 5 || t2 < 2 || t2 > 5) return kBad;
        const int32_t bars = (16 * d) / m + (16 * b) / m + e;
        uint32_t v;
        if (t1 == 2 || t1 == 5) {
            static constexpr uint32_t kOuter[4] = {6, 0, 4, 3};
            v = kOuter[t2 - 2];
        } else {
            // The edge-to-similar-edge sums do not tell 1 from 7 and 2 from 8;
            // the bar widths do.
            const bool three = t1 == 3;
            switch (t2) {
                case 2: v = 9; break;
                case 3: v = (three ? bars > 48 : bars < 65) ? 2 : 8; break;
                case 4: v = (three ? bars >= 65 : bars <= 48) ? 7 : 1; break;
                default: v = 5; break;
            }
        }
        if ((t1 ^ t2) & 1) v |= kOdd;
        return v;
    }

    // What the start test asks of a digit: kBad where digit(p, flip, e) is
    // kBad, otherwise its parity bit (kOdd or 0). Both follow from the module
    // and the two edge-to-similar-edge sums alone; the bar widths only tell
    // which digit of a parity it is, so they are not measured here.
    uint32_t digit_parity(int p, bool flip) const {
        const int32_t a = w(p), b = w(p + 1), c = w(p + 2), d = w(p + 3);
        const int32_t m = (a + b + c + d) / 7;
        if (m == 0) return kBad;
        auto modules = [m](int32_t x) { return ((2 * x / m) + 1) / 2; };
        const int32_t t1 = modules(flip ? a + b : c + d);
        const int32_t t2 = modules(b + c);
        if (t1 < 2 || t1 > 5 || t2 < 2 || t2 > 5) return kBad;
        return ((t1 ^ t2) & 1) ? kOdd : 0;
    }

    // Ink-spread correction of a digit row from two element pairs around it:
    // 32 * ((w1 - w2) + (w3 - w4)) / (w1 + w2 + w3 + w4).
    int32_t ink_correction(int p1, int p2, int p3, int p4) const {
        const int32_t sum = w(p1) + w(p2) + w(p3) + w(p4);
        if (sum == 0) return 0;
        return 32 * ((w(p1) - w(p2)) + (w(p3) - w(p4))) / sum;
    }

    // A row of k digits at p, p + 4, ...; out[i] is the digit read i-th. Each
    // value is XORed with `bits`; `correction()` gives the ink-spread
    // correction of the row. A digit whose module jumps against the one
    // before it (the row starts from the two elements before it, and the two
    // elements after the row are checked against the last digit) is
    // undecodable. Returns whether every digit decoded. A strict read fails on
    // the first digit that does not, whatever the others are: it returns
    // there, leaving the rest of out unwritten, and as a jumping module alone
    // makes a digit undecodable, it first follows the modules along the row
    // and measures nothing else where they jump.
    template <class Correction>
    bool digit_row(int p, int k, bool flip, uint32_t bits, Correction correction, uint32_t *out, bool strict) const {
        if (!strict) return loose_row(p, k, flip, bits, correction(), out);
        if (!modules_agree_along(p, k)) return false;
        const int32_t e = correction();
        for (int i = 0; i < k; ++i) {
            const uint32_t v = flip_bits(digit(p + 4 * i, flip, e), bits);
            out[i] = v;
            if (v == kBad) return false;
        }
        return true;
    }

    // Whether every module of the row of k digits at p agrees with the one
    // before it, from the two elements before the row to the two after it.
    bool modules_agree_along(int p, int k) const {
        int32_t previous = (w(p - 2) + w(p - 1)) / 2;
        for (int i = 0; i < k; ++i) {
            const int32_t m = module_at(p + 4 * i);
            if (!modules_agree(m, previous)) return false;
            previous = m;
        }
        const int after = p + 4 * k;
        return modules_agree((w(after) + w(after + 1)) / 2, previous);
    }

    // The row as a read that is not strict takes it: every digit, a digit
    // whose module jumps undecodable whatever its elements read as (they are
    // only read where the module agrees).
    bool loose_row(int p, int k, bool flip, uint32_t bits, int32_t e, uint32_t *out) const {
        int32_t previous = (w(p - 2) + w(p - 1)) / 2;
        bool all = true;
        for (int i = 0; i < k; ++i) {
            const int q = p + 4 * i;
            const int32_t m = module_at(q);
            const uint32_t v = modules_agree(m, previous) ? flip_bits(digit(q, flip, e), bits) : kBad;
            previous = m;
            out[i] = v;
            all = all && v != kBad;
        }
        const int after = p + 4 * k;
        if (!modules_agree((w(after) + w(after + 1)) / 2, previous)) {
            out[k - 1] = kBad;
            all = false;
        }
        return all;
    }

    // ---- Guards ----------------------------------------------------------------
    // Forward guards sit at the position of their first element (the start guard
    // at its margin); reversed guards are their mirror images.

    bool start_guard(int p) const { return pair_good(w(p + 1) + w(p + 2), module_at(p + 4)); }
    bool end_guard(int p) const { return pair_good(w(p) + w(p + 1), module_at(p - 4)); }
    bool start_guard_reversed(int p) const { return end_guard(p); }
    bool end_guard_reversed(int p) const { return start_guard(p); }

    bool centre_guard(int p) const {
        const int32_t m = (module_at(p - 4) + module_at(p + 5)) / 2;
        for (int i = 0; i < 4; ++i)
            if (!pair_good(w(p + i) + w(p + i + 1), m)) return false;
        return true;
    }

    bool upce_end_guard(int p) const {
        const int32_t m = module_at(p - 4);
        for (int i = 0; i < 5; ++i)
            if (!pair_good(w(p + i) + w(p + i + 1), m)) return false;
        return true;
    }

    __attribute__((always_inline)) bool upce_end_guard_reversed(int p) const {
        const int32_t m = module_at(p + 7);
        for (int i = 1; i <= 5; ++i)
            if (!pair_good(w(p + i) + w(p + i + 1), m)) return false;
        return true;
    }
    bool addon_guard(int p) const {
        const int32_t u = w(p + 1) + w(p + 2);
        return addon_guard_test(module_at(p + 4), u, w(p + 2) + w(p + 3), w(p));
    }
    bool addon_guard_reversed(int p) const {
        const int32_t u = w(p + 1) + w(p + 2);
        return addon_guard_test(module_at(p - 4), u, w(p) + w(p + 1), w(p + 3));
    }

    // Add-on delineator (space 1, bar 1) between the digits at p - 4 and p + 2.
    // Inline, as is the reversed add-on's start below: the start test asks
    // them at every candidate of a sweep.
    __attribute__((always_inline)) bool delineator(int p) const {
        const int32_t d = 2 * (w(p) + w(p + 1));
        const int32_t m1 = module_at(p + 2);
        const int32_t m2 = module_at(p - 4);
        return 3 * m1 < d && d < 5 * m1 && 3 * m2 < d && d < 5 * m2;
    }

    // A symbol read forwards: the parity of the leading digits tells EAN-8 and
    // EAN-13 (all odd, or all even when read backwards) from a mixed EAN-13 or a
    // UPC-E.
    int32_t forward_start(int p, const StartWord &sw) const {
        if (!quiet_zone(p, sw.quiet, 7, p + 4, false)) return 0;
        if (sw.guard >= 2 && !start_guard(p)) return 0;
        if (sw.digits == 0) return 15;
        const int s = sw.guard != 0 ? p + 4 : p;
#if defined(__SSE2__)
        if constexpr (std::is_same_v<Widths, StartWindow>) {
            // Four digits, the usual count, all at once.
            const uint16_t *run = sw.digits == 4 ? e_.run(s, 16) : nullptr;
            if (run != nullptr) {
                const int odd = four_digit_parities(run);
                if (odd < 0) return 0;
                const bool first = (odd & 1) != 0, all = (odd & 14) == 14, any = (odd & 14) != 0;
                if (first && !all) return kHintEan13Mixed | kHintUpce;
                if (!first && any) return kHintUpce;
                return kHintEan8 | kHintEan13;
            }
        }
#endif
        bool first = false, all = true, any = false;
        for (int i = 0; i < sw.digits; ++i) {
            const uint32_t v = digit_parity(s + 4 * i, false);
            if (v == kBad) return 0;
            const bool odd = (v & kOdd) != 0;
            if (i == 0) {
                first = odd;
            } else {
                all = all && odd;
                any = any || odd;
            }
        }
        if (first && !all) return kHintEan13Mixed | kHintUpce;
        if (!first && any) return kHintUpce;
        // All odd (EAN-8, UPC-A) or all even (EAN read backwards).
        return sw.digits >= 4 ? kHintEan8 | kHintEan13 : 15;
    }

    // A UPC-E read backwards: its end guard comes first. Inline, with that
    // guard: the start test asks both at every candidate.
    __attribute__((always_inline)) int32_t reversed_upce_start(int p, const StartWord &sw) const {
        if (!quiet_zone(p, std::max(sw.quiet, 1), 7, p + 7, false)) return 0;
        if (sw.guard >= 2 && !upce_end_guard_reversed(p)) return 0;
        const int s = sw.guard != 0 ? p + 7 : p;
        for (int i = 0; i < sw.digits; ++i)
            if (digit_parity(s + 4 * i, false) == kBad) return 0;
        return kHintUpceReversed;
    }

    // An add-on read backwards, before its main symbol. Digits and delineators
    // alternate at 6-element steps; the guard after two digits and what follows
    // it tell a two-digit add-on before an EAN from one before a UPC-E.
    __attribute__((always_inline)) int32_t reversed_addon_start(int p, const StartWord &sw) const {
        if (!quiet_zone(p, sw.quiet, 5, p + 1, false)) return 0;
        int32_t set = kHintAddon2Upce | kHintAddon2Ean | kHintAddon5;
        // The first digit and the delineator after it must both be there: the
        // delineator, the cheaper and the rarer in other symbols, is asked
        // first.
        if (sw.digits > 0 && !delineator(p + 5)) return 0;
        if (sw.digits == 4) return reversed_addon_four(p);
        for (int k = 0; k < sw.digits; ++k) {
            const int s = p + 1 + 6 * k;
            if (set & kHintAddon5) {
                if (digit_parity(s, true) == kBad) {
                    if (k < 2) return 0;
                    set &= ~kHintAddon5;
                } else if (k > 0 && k < 3 && !delineator(s + 4)) {
                    // The first digit's delineator (p + 5) was asked above.
                    set &= ~kHintAddon5;
                }
            }
            // A test that can only clear a bit already cleared is skipped, and
            // once no bit is left none can come back.
            if (set == 0) return 0;
            constexpr int32_t kAddon2 = kHintAddon2Upce | kHintAddon2Ean;
            if (k == 2 && (set & kAddon2)) {
                if (addon_guard_reversed(s - 2)) {
                    if ((set & kHintAddon2Upce) && !upce_end_guard_reversed(s + 1)) set &= ~kHintAddon2Upce;
                    if ((set & kHintAddon2Ean) && !end_guard_reversed(s + 1)) set &= ~kHintAddon2Ean;
                } else {
                    set &= ~(kHintAddon2Upce | kHintAddon2Ean);
                }
            } else if (k == 3) {
                // The first digit of the main symbol: 7 elements after its margin
                // (s - 5) for a UPC-E, 4 for an EAN.
                if ((set & kHintAddon2Upce) && digit_parity(s + 2, false) == kBad) set &= ~kHintAddon2Upce;
                if ((set & kHintAddon2Ean) && digit_parity(s - 1, false) == kBad) set &= ~kHintAddon2Ean;
            }
        }
        return set;
    }

    // What the loop above answers for four digits, the usual count, once the
    // first delineator is there. Worked out from the loop: the first two
    // digits must decode; a five-digit add-on also needs the next two and the
    // delineators after the second and third; a two-digit add-on needs its
    // guard after the second digit and, behind it, the end guard and first
    // digit of its main symbol (UPC-E or EAN). Every test only reads, so the
    // guards and delineators, cheaper than a digit and rarer outside an
    // add-on, are asked before any digit.
    __attribute__((always_inline)) int32_t reversed_addon_four(int p) const {
        // The guard after the second digit, as addon_guard_reversed(p + 11)
        // asks it, written out so that it shares the module at p + 7 with the
        // delineator asked before.
        const bool two = addon_guard_test(module_at(p + 7), w(p + 12) + w(p + 13), w(p + 11) + w(p + 12), w(p + 14));
        const bool five = delineator(p + 11) && delineator(p + 17);
        if (!two && !five) return 0;
        return reversed_addon_digits(p, two, five);
    }

    // The rest of reversed_addon_four, once a guard or the delineators fit:
    // seldom reached outside an add-on, so out of line.
    __attribute__((noinline)) int32_t reversed_addon_digits(int p, bool two, bool five) const {
        if (digit_parity(p + 1, true) == kBad || digit_parity(p + 7, true) == kBad) return 0;
        int32_t set = 0;
        if (five && digit_parity(p + 13, true) != kBad && digit_parity(p + 19, true) != kBad) set |= kHintAddon5;
        if (two) {
            if (upce_end_guard_reversed(p + 14) && digit_parity(p + 21, false) != kBad) set |= kHintAddon2Upce;
            if (end_guard_reversed(p + 14) && digit_parity(p + 18, false) != kBad) set |= kHintAddon2Ean;
        }
        return set;
    }

    __attribute__((always_inline)) int32_t starttest(int32_t position, uint32_t start_word) const {
        const StartWord sw = start_fields(start_word);
        const int p = ring_pos(position);
        return forward_start(p, sw) | reversed_upce_start(p, sw) | reversed_addon_start(p, sw);
    }

    // Trailing quiet zone after a main symbol or add-on at level Q (or at least
    // `min_level`), with the module of the digit whose elements start at `digit_at`.
    bool trailing_quiet(Read &r, int margin, int min_level, int32_t nominal, int digit_at) const {
        return quiet_zone(margin, std::max(struc_quiet(r.struc), min_level), nominal, digit_at, true);
    }

    // Add-on after a main symbol read forwards, its start guard's margin at g.
    // On success the add-on's values follow the main symbol's and the count
    // becomes the last word used; on failure the values are left as they were.
    int addon_forward(Read &r, int g) const {
        if (distance(g, r.end) < 8 || !addon_guard(g)) return -1;
        uint32_t *v = r.v;
        const uint32_t main_count = v[0];
        const int32_t e = ink_correction(g + 2, g + 1, g + 8, g + 9);
        const bool strict = (r.struc & kStrucNoBad) != 0;
        uint32_t add[kAddonWords];  // words 16 .. 26
        add[0] = kAddonGuard;
        add[1] = digit(g + 4, false, e);
        if (add[1] == kBad && strict) return -1;
        int used = 2, digits = 1;
        int pos = g + 8;
        for (int i = 0; i < 4 && distance(pos, r.end) >= 6; ++i) {
            const bool good_delineator = delineator(pos);
            const uint32_t d = digit(pos + 2, false, e);
            if (!good_delineator || d == kBad) {
                if (strict && digits < 2) return -1;
                // Past two digits a missing delineator means the add-on has ended.
                if (digits >= 2 && (strict || !good_delineator)) break;
            }
            add[used++] = good_delineator ? kDelineator : kBad;
            add[used++] = d;
            ++digits;
            pos += 6;
        }
        if (!trailing_quiet(r, pos, 0, 5, pos - 4)) return -1;
        for (int i = static_cast<int>(main_count) + 1; i < kAddonWord; ++i) v[i] = kFiller;
        std::copy(add, add + used, v + kAddonWord);
        v[0] = static_cast<uint32_t>(kAddonWord + used - 1);
        return pos;
    }

    // Add-on of k digits read backwards from the margin at `start`; returns the
    // position of the main symbol's margin (the add-on gap).
    int addon_reversed(Read &r, int k) const {
        uint32_t *v = r.v;
        const int first = r.start + 1;
        // The digits read backwards are taken in the opposite ring order, so that
        // their bars sit where a forward read has them and the correction, taken
        // from space-bar pairs next to the row, applies with its forward sign.
        const int32_t e = k == 2 ? ink_correction(first + 5, first + 4, first + 11, first + 12)
                                 : ink_correction(first + 5, first + 4, first + 11, first + 10);
        const int top = kAddonWord + 2 * k - 1;  // word of the last digit: 19 or 25
        const bool strict = (r.struc & kStrucNoBad) != 0;
        for (int i = 0; i < k; ++i) {
            v[top - 2 * i] = digit(first + 6 * i, true, e);
            if (i + 1 < k) v[top - 2 * i - 1] = delineator(first + 6 * i + 4) ? kDelineator : kBad;
        }
        if (strict && r.any_bad(kAddonWord + 1, top)) return -1;
        const int guard = first + 6 * k - 2;
        if (!addon_guard_reversed(guard)) return -1;
        v[kAddonWord] = kAddonGuard;
        return guard + 3;
    }

    // EAN-13 (half = 6) or EAN-8 (half = 4) from the margin at `at`, read in
    // either direction; values in words 1 .. 2 * half + 3. `reversed` tells which.
    int ean_main(Read &r, int at, int half, bool &reversed) const {
        uint32_t *v = r.v;
        const int left = at + 4;
        const int centre = left + 4 * half;
        const int right = centre + 5;
        const int end_guard_at = right + 4 * half;
        const int margin = end_guard_at + 3;
        if (!r.fits(margin)) return -1;
        const int centre_word = half + 2;
        const int last = 2 * half + 3;

        // A strict read fails on any undecodable word: it stops at the first
        // (what a failed read left in the words is never used).
        const bool strict = (r.struc & kStrucNoBad) != 0;
        v[1] = start_guard(at) ? kStartGuard : kBad;
        if (strict && v[1] == kBad) return -1;
        if (!digit_row(
                left, half, false, 0, [&] { return ink_correction(left - 2, left - 1, centre, centre + 1); }, v + 2,
                strict) &&
            strict)
            return -1;
        v[centre_word] = centre_guard(centre) ? kCentreGuard : kBad;
        if (strict && v[centre_word] == kBad) return -1;
        if (!digit_row(
                right, half, true, kOdd | kRight,
                [&] { return -ink_correction(right - 2, right - 1, end_guard_at, end_guard_at + 1); },
                v + centre_word + 1, strict) &&
            strict)
            return -1;
        v[last] = end_guard(end_guard_at) ? kEndGuard : kBad;
        if (strict && v[last] == kBad) return -1;

        // The first left digit of an EAN is always odd; an even one is the last
        // right digit read backwards. Put the digits in symbol order.
        reversed = v[2] != kBad && !(v[2] & kOdd);
        if (reversed) {
            std::reverse(v + 2, v + last);
            for (int i = 2; i < last; ++i)
                if (i != centre_word) v[i] = flip_bits(v[i], kOdd | kRight);
        }
        if (r.struc & kStrucSets) {
            for (int i = 2; i < centre_word; ++i)
                if (v[i] & kRight) return -1;
            for (int i = centre_word + 1; i < last; ++i)
                if ((v[i] & (kOdd | kRight)) != (kOdd | kRight)) return -1;
        }
        v[0] = static_cast<uint32_t>(last);
        return margin;
    }

    // UPC-E read forwards from the margin at `at`: start guard, six digits, UPC-E
    // end guard; an add-on may follow.
    int upce_forward(Read &r, int at) const {
        uint32_t *v = r.v;
        const int first = at + 4;
        const int guard = at + 28;
        const int margin = at + 34;
        if (!r.fits(margin)) return -1;
        // A strict read fails on any undecodable word: it stops at the first
        // (what a failed read left in the words is never used). It asks the
        // end guard first: where the start test passed but no UPC-E stands,
        // the guard fails far more often than the start guard or the digits'
        // modules, and its test costs less than following them.
        const bool strict = (r.struc & kStrucNoBad) != 0;
        if (strict && !upce_end_guard(guard)) return -1;
        v[1] = start_guard(at) ? kStartGuard : kBad;
        if (strict && v[1] == kBad) return -1;
        if (!digit_row(
                first, 6, false, 0, [&] { return ink_correction(first - 2, first - 1, guard, guard + 1); }, v + 2,
                strict) &&
            strict)
            return -1;
        v[8] = strict || upce_end_guard(guard) ? kUpceEnd : kBad;
        if ((r.struc & kStrucSets) && !upce_sets_ok(v)) return -1;
        v[0] = 8;
        r.direction = 1;
        const int after = addon_forward(r, margin);
        if (after >= 0) return after;
        return trailing_quiet(r, margin, 1, 7, margin - 10) ? margin : -1;
    }

    // UPC-E read backwards from the margin at `at`: UPC-E end guard, six digits,
    // start guard.
    int upce_reversed(Read &r, int at) const {
        uint32_t *v = r.v;
        const int first = at + 7;
        const int guard = at + 31;
        const int margin = at + 34;
        if (!r.fits(margin)) return -1;
        const bool strict = (r.struc & kStrucNoBad) != 0;  // stops at the first undecodable word
        v[8] = upce_end_guard_reversed(at) ? kUpceEnd : kBad;
        if (strict && v[8] == kBad) return -1;
        uint32_t row[6];
        // Ring order: each digit starts with a bar, so its parity comes out
        // inverted and the correction from bar-space pairs applies unchanged.
        if (!digit_row(
                first, 6, false, kOdd, [&] { return ink_correction(first - 2, first - 1, guard, guard + 1); }, row,
                strict) &&
            strict)
            return -1;
        for (int i = 0; i < 6; ++i) v[7 - i] = row[i];
        v[1] = start_guard_reversed(guard) ? kStartGuard : kBad;
        if (strict && v[1] == kBad) return -1;
        if ((r.struc & kStrucSets) && !upce_sets_ok(v)) return -1;
        v[0] = 8;
        r.direction = 2;
        return trailing_quiet(r, margin, 1, 9, margin - 7) ? margin : -1;
    }

    // EAN-13 or EAN-8 from the start position, with an add-on after it when read
    // forwards.
    int ean_structure(Read &r, int half) const {
        bool reversed = false;
        const int margin = ean_main(r, r.start, half, reversed);
        if (margin < 0) return -1;
        r.direction = reversed ? 2 : 1;
        if (!reversed) {
            const int after = addon_forward(r, margin);
            if (after >= 0) return after;
        }
        const int32_t nominal = (reversed && half == 6) ? 11 : 7;
        return trailing_quiet(r, margin, 0, nominal, margin - 7) ? margin : -1;
    }

    // An add-on of k digits read backwards, then its main symbol (EAN-13, EAN-8
    // or UPC-E) read backwards.
    int addon_then_main(Read &r, int k, int half) const {
        const int at = addon_reversed(r, k);
        if (at < 0) return -1;
        int margin;
        if (half == 0) {
            margin = upce_reversed(r, at);
        } else {
            bool reversed = false;
            margin = ean_main(r, at, half, reversed);
            if (margin < 0 || !reversed) return -1;
            const int32_t nominal = half == 6 ? 11 : 7;
            if (!trailing_quiet(r, margin, 0, nominal, margin - 7)) return -1;
        }
        if (margin < 0) return -1;
        uint32_t *v = r.v;
        for (int i = static_cast<int>(v[0]) + 1; i < kAddonWord; ++i) v[i] = kFiller;
        v[0] = static_cast<uint32_t>(kAddonWord + 2 * k - 1);
        r.direction = 2;
        return margin;
    }

    // Whether structure s, which the hint admits, can be read from `start`.
    // A strict UPC-E read forwards fails without its end guard, whatever the
    // structure word says of end guards: asked here, where no words have
    // been cleared for the read yet (see upce_forward).
    bool qualifies(const Structure &s, int start, int n, uint32_t struc) const {
        if (n < s.least) return false;
        if (s.centre && !centre_guard(start + s.centre)) return false;
        if ((struc & kStrucEndGuard) || (s.form == Form::Upce && (struc & kStrucNoBad))) {
            const int g = start + s.end_guard;
            if (!(s.upce_guard ? upce_end_guard(g) : end_guard(g))) return false;
        }
        return true;
    }

    int run(Read &r, Form form) const {
        switch (form) {
            case Form::Ean8: return ean_structure(r, 4);
            case Form::Ean13: return ean_structure(r, 6);
            case Form::Add2Upce: return addon_then_main(r, 2, 0);
            case Form::Add5Upce: return addon_then_main(r, 5, 0);
            case Form::Add2Ean8: return addon_then_main(r, 2, 4);
            case Form::Add5Ean8: return addon_then_main(r, 5, 4);
            case Form::Add2Ean13: return addon_then_main(r, 2, 6);
            case Form::Add5Ean13: return addon_then_main(r, 5, 6);
            case Form::Upce: return upce_forward(r, r.start);
            case Form::UpceReversed: return upce_reversed(r, r.start);
        }
        return -1;
    }

    Decoded decode(uint32_t *values, int32_t start, int32_t end, int32_t hint, uint32_t struc) const {
        start = ring_pos(start);
        end = ring_pos(end);
        const int n = distance(start, end);
        if (n < 33) return {start, 1};
        Read r{values, start, end, struc};
        // The structures are tried in the order of the table, and a read that is
        // consistent (its check digit and add-on parity agree) wins at once. An
        // inconsistent read is held back: it is what a misprinted symbol gives,
        // but also what the elements of one form give when read as another (a
        // UPC-E inside an EAN-13 and its add-on, or a UPC-E read the wrong way
        // round), so a later structure that reads consistently replaces it. A
        // UPC-E behind a reversed add-on is held back even when consistent, as
        // its 34 elements are easily found inside the 60 of an EAN-13 behind the
        // same add-on; only the add-on structures after it may replace it.
        Held held;
        // Each read starts from zeroed words. The first clears them all; a
        // read writes none past kReadWords, so the later ones clear only
        // those.
        bool all_clear = false;
        auto clear = [&] {
            if (all_clear) {
                zero_bytes<kReadWords * sizeof *values>(values);
            } else {
                zero_bytes<kWords * sizeof *values>(values);
                all_clear = true;
            }
        };
        // Only the structures the hint admits are looked at.
        for (unsigned left = admitted(hint); left != 0; left &= left - 1) {
            const Structure &s = kStructures[std::countr_zero(left)];
            if (!qualifies(s, start, n, struc)) continue;
            clear();
            const int p = run(r, s.form);
            if (p < 0) continue;
            const bool addon_upce = s.form == Form::Add2Upce || s.form == Form::Add5Upce;
            const int score = (consistent(values) ? 2 : 0) + (addon_upce ? 0 : 1);
            if (held.any && held.addon_upce && !behind_reversed_addon(s.form)) continue;
            if (held.any && score <= held.score) continue;
            if (score == 3) return {ring_pos(p), r.direction};
            held.keep(values, p, r.direction, score, addon_upce);
        }
        if (held.any) {
            std::copy(held.values, held.values + kReadWords, values);
            return {ring_pos(held.position), held.direction};
        }
        clear();
        return {start, 1};
    }

  private:
    Widths e_;
    uint16_t timeout_;  // a margin this wide is a timeout and passes any quiet-zone test
};

__attribute__((always_inline)) inline int32_t ean_start(const DecoderContext &ctx, int32_t position,
                                                        uint32_t start_word) {
    StartWindow::Copy spare;
    const uint16_t *run = ctx.elements.run(position, spare);
    return Reader<StartWindow>(StartWindow(run), ctx.general->timeout).starttest(0, start_word);
}

int32_t ean_starttest(const DecoderContext &ctx, int32_t position, uint32_t start_word) {
    return ean_start(ctx, position, start_word);
}

Decoded ean_decode(const DecoderContext &ctx, uint32_t *values, int32_t start, int32_t end, int32_t hint,
                   uint32_t struc) {
    return Reader<ElementView>(ctx.elements, ctx.general->timeout).decode(values, start, end, hint, struc);
}

// ---- Verification and text -----------------------------------------------------

int32_t check_digit_value(uint32_t v, bool need_odd) {
    if (v == kBad) return EBADCHAR;
    if (need_odd && !(v & kOdd)) return EPARITY;
    if ((v & 15) > 9) return ENDIGIT;
    return 0;
}

int32_t ean_verify(const DecoderContext &, const uint32_t *raw) {
    const int n = static_cast<int>(std::min<uint32_t>(raw[0], kWords - 1));
    if (n == 0) return ENOCODE;
    if (raw[1] == kBad) return BADSTART;
    if (raw[1] != kStartGuard) return ESTART;
    const bool long_left = raw[8] == kCentreGuard || raw[8] == kUpceEnd;
    const int half = long_left ? 6 : 4;
    for (int i = 2; i < 2 + half; ++i)
        if (const int32_t c = check_digit_value(raw[i], !long_left)) return c;
    const int centre = 2 + half;
    if (raw[centre] != kUpceEnd) {
        if (raw[centre] != kCentreGuard) return EBADCENTRE;
        for (int i = centre + 1; i <= centre + half; ++i)
            if (const int32_t c = check_digit_value(raw[i], true)) return c;
        const uint32_t stop = raw[centre + half + 1];
        if (stop == kBad) return EBADSTOP;
        if (stop != kEndGuard) return ESTOP;
    }
    // A UPC-E ends at its own end guard; its add-on is checked like any other.
    if (n < kAddonWord) return 0;
    if (n != 19 && n != 25) return EADDLEN;
    if (raw[kAddonWord] == kBad) return BADSTART;
    if (raw[kAddonWord] != kAddonGuard) return EADDELIM;
    for (int i = kAddonWord + 1; i <= n; i += 2) {
        if (raw[i] & kRight) return EPARITY;
        if ((raw[i] & 15) > 9) return ENDIGIT;
        if (i + 1 <= n && raw[i + 1] != kDelineator) return EADDELIM;
    }
    return 0;
}

// Builds the text, remembering the first error in text order.
struct TextOut {
    char *text;
    int length = 0;
    int32_t error = 0;
    void put(char c, int32_t code = 0) {
        if (length < MERVO_TEXTSIZE - 1) text[1 + length++] = c;
        if (code != 0 && error == 0) error = code;
    }
    void bad(int32_t code) { put(static_cast<char>(0xFF), code); }
    void put_digit(uint32_t v) {
        if (v == kBad) return bad(EBADCHAR);
        const uint32_t d = v & 15;
        put(static_cast<char>('0' + d), d > 9 ? ENDIGIT : 0);
    }
};

// UPC-E: "0", the number system, the ten digits of the UPC-A it stands for and
// the check digit from the parity pattern.
void cook_upce(TextOut &out, const uint32_t *raw) {
    bool any_bad = false;
    uint32_t d[7];
    for (int i = 1; i <= 6; ++i) {
        d[i] = raw[i + 1] & 15;
        any_bad = any_bad || raw[i + 1] == kBad;
    }
    out.put('0');
    if (raw[2] == kBad)
        out.bad(EBADCHAR);
    else
        out.put((raw[2] & kOdd) ? '1' : '0');

    // Expansion by the last digit; -1 marks a zero run, -2 the digit that an
    // invalid form leaves unknown.
    int slots[10];
    const uint32_t last = d[6];
    bool invalid = false;
    auto set = [&](std::initializer_list<int> s) { std::copy(s.begin(), s.end(), slots); };
    if (last <= 2) {
        set({1, 2, 6, -1, -1, -1, -1, 3, 4, 5});
    } else if (last == 3) {
        set({1, 2, 3, -1, -1, -1, -1, -1, 4, 5});
        invalid = d[3] <= 2;
        if (invalid) slots[8] = -2;
    } else if (last == 4) {
        set({1, 2, 3, 4, -1, -1, -1, -1, -1, 5});
        invalid = d[4] == 0;
        if (invalid) slots[9] = -2;
    } else {
        set({1, 2, 3, 4, 5, -1, -1, -1, -1, 6});
        invalid = d[5] == 0;
        if (invalid) slots[9] = -2;
    }
    for (int s : slots) {
        if (s == -1)
            out.put('0');
        else if (s == -2)
            out.put('?', ESTRUCT);
        else
            out.put_digit(raw[s + 1]);
    }
    const int check = any_bad ? -1 : upce_check_digit(raw);
    if (check < 0)
        out.bad(EPARITY);
    else
        out.put(static_cast<char>('0' + check));
}

void cook_ean13(TextOut &out, const uint32_t *raw) {
    int pattern = 0;
    for (int i = 2; i <= 7; ++i) pattern = (pattern << 1) | ((raw[i] & kOdd) ? 0 : 1);
    if (pattern == 0) {
        out.put('0');
    } else {
        const int first = pattern == kParityTable[0] ? -1 : parity_index(pattern);
        if (first < 0)
            out.bad(EPARITY);
        else
            out.put(static_cast<char>('0' + first));
    }
    for (int i = 2; i <= 14; ++i)
        if (i != 8) out.put_digit(raw[i]);
}

}  // namespace

int32_t cook_values(char *text, const uint32_t *raw) {
    TextOut out{text};
    text[0] = 0;
    const int n = static_cast<int>(std::min<uint32_t>(raw[0], kWords - 1));
    // Length of the main symbol: the filler before an add-on tells which.
    int main = n;
    if (n >= kAddonWord) main = raw[9] == kFiller ? 8 : raw[12] == kFiller ? 11 : 15;
    switch (main) {
        case 15: cook_ean13(out, raw); break;
        case 11:
            for (int i = 2; i <= 10; ++i)
                if (i != 6) out.put_digit(raw[i]);
            break;
        case 8: cook_upce(out, raw); break;
        case 0: return ENOCODE;
        default: return ESTRUCT;  // not a layout this decoder makes
    }
    if (n >= kAddonWord) {
        out.put(' ', main == 11 ? EUADDON : 0);
        for (int i = kAddonWord + 1; i <= n; i += 2) out.put_digit(raw[i]);
    }
    text[0] = static_cast<char>(out.length);
    return out.error;
}

namespace {

int32_t ean_cook(const DecoderContext &, char *text, const uint32_t *raw) { return cook_values(text, raw); }

}  // namespace
}  // namespace tarnix::ean

namespace tarnix {

constinit const Symbology kEanUpc{
    .name = "EAN/UPC",
    .display_name = "EAN/UPC",
    // No quiet-zone check; the start guard checked; four leading digits
    // decoded to tell the forms apart.
    .default_start = pack_start(0, 3, 4),
    .default_min_length = 0,
    .starttest = ean::ean_starttest,
    .starttest_for = compiled_start_test<ean::ean_start>,
    .decode = ean::ean_decode,
    .verify = ean::ean_verify,
    .cook = ean::ean_cook,
    .refdecode = ean::refdecode,
    .charpattern = ean::charpattern,
    .method = {kEanCheckDigit, kEanAddonParity},
    .failure_leaves_values_zero = true,
    .accept = ean::accept,
    .gain = nmodule_gain,
    .module_width = ean::module_width,
    .tolerance = ean::tolerance,
    .pcs_minimum = ean::pcs_minimum,
    .nominal_margins = ean::nominal_margins,
    .aperture = ean::aperture,
    .reference_check = ean::reference_check,
    .choose_decode = ean::choose_decode,
};

}  // namespace tarnix
