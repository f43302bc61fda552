// The profile of a scan measured the ISO/IEC 15416 way: the reflectance
// window, a global threshold halfway between its extremes, and the elements
// that threshold cuts the profile into.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/numeric.h"
#include "elements.h"
#include "frame/engine.h"
#include "measure.h"

namespace tarnix {
namespace {

constexpr int kMaxElements = MERVO_BARSIZE;
constexpr int32_t kNoInflectionDark = 0;
constexpr int32_t kNoInflectionLight = 65535;

// Truncating float-to-int conversion, as every conversion here is; module
// widths read from a stored file may make a quiet zone too wide for an int.
int trunc_int(float v) { return saturate<int>(v); }

float crossing(int32_t level, int32_t from, int32_t to) {
    return to == from ? 0.0f : static_cast<float>(level - from) / static_cast<float>(to - from);
}

// Where the quiet zone beside a bar ends: from sample `from` (in the first or
// last bar) walk in `step` direction through the rest of the bar and then
// through the margin (light, or dark when `dark_margin`), at most to `limit`.
// When the margin ends inside the profile (`bounded`), the result is its last
// sample; otherwise it is `limit`.
int margin_boundary(const uint16_t *s, int from, int step, int limit, bool dark_margin, int32_t t, bool &bounded) {
    auto in_margin = [&](int k) { return dark_margin ? s[k] < t : s[k] > t; };
    int k = from;
    while (k != limit && !in_margin(k)) k += step;
#if defined(__SSE2__)
    // Through the margin eight samples at a time while all eight lie short
    // of `limit`, compared as signed 16-bit numbers after the bias 0x8000.
    const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i level = _mm_xor_si128(_mm_set1_epi16(static_cast<int16_t>(t)), bias);
    auto outside = [&](int at) {  // bit i: s[at + i] lies outside the margin
        const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at)), bias);
        const __m128i in = dark_margin ? _mm_cmpgt_epi16(level, v) : _mm_cmpgt_epi16(v, level);
        return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(in, in))) & 0xFFu;
    };
    if (step > 0) {
        for (; k + 8 <= limit; k += 8)
            if (const unsigned m = outside(k); m != 0) {
                k += std::countr_zero(m);
                break;
            }
    } else {
        for (; k - 8 >= limit; k -= 8)
            if (const unsigned m = outside(k - 7); m != 0) {
                k -= 7 - (31 - std::countl_zero(m));  // the highest: the first met going back
                break;
            }
    }
#endif
    while (k != limit && in_margin(k)) k += step;
    if (!in_margin(k)) {
        k = std::max(k - step, 0);
        bounded = true;
    }
    return k;
}

// ---- First pass: the elements at the global threshold ----------------------
//
// The profile is walked once from sample a + 1 to b - 1; each sample either
// continues the element of the sample before it (it lies beyond t on the
// element's side: below t in a bar, above in a space) or starts the next one.
// An element keeps its peak (the deepest sample, first where it is reached)
// and its inflection: the shallowest sample at which the profile turns, that
// is, where a step between samples goes the other way than the last step
// that was not flat.

// What the first pass keeps of the element being walked.
struct Walk {
    int32_t peak;
    int peakpos;
    int32_t inflection;
    int last_slope;  // -1 or +1: the direction of the last step that was not flat
};

// The steps of the profile as bits, one for each visited sample k: the step
// from s[k - 1] goes up or down, s[k] lies below or above t. A run of the
// walk then ends at the next bit set in a word or two.
class StepBits {
  public:
    // Bits for k in [from, to), 1 <= from, to <= the profile's length.
    void build(const uint16_t *s, int from, int to, int32_t t) {
        const auto words = static_cast<size_t>(to >> 6) + 1;
        if (bits_.size() < 4 * words) bits_.resize(4 * words);
        up_ = bits_.data();
        down_ = up_ + words;
        below_ = down_ + words;
        above_ = below_ + words;
        for (uint64_t *b : {up_, down_, below_, above_})
            std::fill(b + (from >> 6), b + ((to - 1) >> 6) + 1, uint64_t{0});
        auto one = [&](int k) {
            const int32_t p = s[k - 1];
            const int32_t c = s[k];
            const uint64_t bit = uint64_t{1} << (k & 63);
            const auto w = static_cast<size_t>(k >> 6);
            if (c > p) up_[w] |= bit;
            if (c < p) down_[w] |= bit;
            if (c < t) below_[w] |= bit;
            if (c > t) above_[w] |= bit;
        };
        int k = from;
#if defined(__SSE2__)
        for (; k < to && (k & 15) != 0; ++k) one(k);
        // Sixteen at a time, compared as signed 16-bit numbers after the
        // bias 0x8000, which keeps their order.
        const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
        const __m128i level = _mm_xor_si128(_mm_set1_epi16(static_cast<int16_t>(t)), bias);
        auto load = [&](int at) {
            return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at)), bias);
        };
        auto mask = [](__m128i x, __m128i y) {
            return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(x, y))));
        };
        for (; k + 16 <= to; k += 16) {
            const __m128i c0 = load(k);
            const __m128i c1 = load(k + 8);
            const __m128i p0 = load(k - 1);
            const __m128i p1 = load(k + 7);
            const int shift = k & 63;
            const auto w = static_cast<size_t>(k >> 6);
            up_[w] |= mask(_mm_cmpgt_epi16(c0, p0), _mm_cmpgt_epi16(c1, p1)) << shift;
            down_[w] |= mask(_mm_cmpgt_epi16(p0, c0), _mm_cmpgt_epi16(p1, c1)) << shift;
            below_[w] |= mask(_mm_cmpgt_epi16(level, c0), _mm_cmpgt_epi16(level, c1)) << shift;
            above_[w] |= mask(_mm_cmpgt_epi16(c0, level), _mm_cmpgt_epi16(c1, level)) << shift;
        }
#endif
        for (; k < to; ++k) one(k);
    }

    // The first j in [k, end) (k < end) where a run towards the peak stops:
    // the step from s[j - 1] to s[j] goes away from the peak (up in a bar).
    template <bool Dark>
    int toward(int k, int end) const {
        return next(Dark ? up_ : down_, nullptr, k, end);
    }

    // The first j in [k, end) (k < end) where a run away from the peak
    // stops: the step goes towards the peak, or s[j] is not beyond t.
    template <bool Dark>
    int away(int k, int end) const {
        return next(Dark ? down_ : up_, Dark ? below_ : above_, k, end);
    }

  private:
    // The first bit set in `stop` or clear in `inside` (when given) from k on.
    static int next(const uint64_t *stop, const uint64_t *inside, int k, int end) {
        auto word = [&](size_t i) { return stop[i] | (inside != nullptr ? ~inside[i] : 0); };
        auto i = static_cast<size_t>(k >> 6);
        uint64_t w = word(i) & (~uint64_t{0} << (k & 63));
        const auto last = static_cast<size_t>((end - 1) >> 6);
        while (w == 0) {
            if (++i > last) return end;
            w = word(i);
        }
        return std::min(static_cast<int>(i * 64) + std::countr_zero(w), end);
    }

    std::vector<uint64_t> bits_;
    uint64_t *up_ = nullptr;
    uint64_t *down_ = nullptr;
    uint64_t *below_ = nullptr;
    uint64_t *above_ = nullptr;
};

// Walks the element that sample k - 1 belongs to (a bar when Dark) from
// sample k until a sample lies on the other side of t (its index returned)
// or until `end` (returned), its runs found by `steps`.
//
// The walk alternates between runs towards the peak and runs away from it,
// each ending where the profile turns. Once the sample before lies beyond
// t, a run towards the peak never leaves the element, and its last sample is
// its deepest; a run away from it never finds a deeper peak. Step by step
// this is the plain rule: each step's slope, turn, side of t and peak, in
// that order.
template <bool Dark>
int walk_element(const uint16_t *s, int k, int end, int32_t t, const StepBits &steps, Walk &w) {
    auto deeper = [](int32_t x, int32_t y) { return Dark ? x < y : x > y; };
    constexpr int kToward = Dark ? -1 : 1;  // slope towards the peak

    int32_t peak = w.peak;
    int peakpos = w.peakpos;
    int32_t inflection = w.inflection;
    int last_slope = w.last_slope;
    int result = end;

    // An element starting with a sample exactly at t (and the profile's
    // first sample) takes its first step by the plain rule.
    if (k < end && !deeper(s[k - 1], t)) {
        const int32_t p = s[k - 1];
        const int32_t c = s[k];
        const int slope = (c > p) - (c < p);
        if (slope != 0) {
            if (slope != last_slope && deeper(inflection, p)) inflection = p;
            last_slope = slope;
        }
        if (!deeper(c, t)) {
            result = k;
            k = end;
        } else {
            if (deeper(c, peak)) {
                peak = c;
                peakpos = k;
            }
            ++k;
        }
    }

    while (k < end) {
        if (last_slope == kToward) {
            const int from = k;
            k = steps.toward<Dark>(k, end);
            if (k > from) {
                // The run's deepest sample is its last; the peak moves to the
                // first sample of the run at that level.
                const int32_t deepest = s[k - 1];
                if (deeper(deepest, peak)) {
                    int first = k - 1;
                    while (first > from && s[first - 1] == deepest) --first;
                    peak = deepest;
                    peakpos = first;
                }
            }
            if (k == end) break;
            // The profile turns away from the peak at s[k - 1].
            const int32_t p = s[k - 1];
            if (deeper(inflection, p)) inflection = p;
            last_slope = -kToward;
            if (!deeper(s[k], t)) {
                result = k;
                break;
            }
            ++k;
        }
        k = steps.away<Dark>(k, end);
        if (k == end) break;
        const int32_t p = s[k - 1];
        const int32_t c = s[k];
        if (!deeper(c, p)) {  // c lies on the other side of t
            result = k;
            break;
        }
        // The profile turns towards the peak at p; c lies deeper than p.
        if (deeper(inflection, p)) inflection = p;
        last_slope = kToward;
        if (deeper(c, peak)) {
            peak = c;
            peakpos = k;
        }
        ++k;
    }
    w = {peak, peakpos, inflection, last_slope};
    return result;
}

struct Cut {
    int last = 0;       // index of the last element
    bool full = false;  // the records ran out: the last element ends at a crossing
    int last_end = 0;   // that crossing
};

// The first pass without the widths: every element's START (from element
// 1), PEAK, INFLECTION, ERN and PEAKPOS.
Cut cut_elements(BARINFO_T *bip, const uint16_t *s, int a, int b, int32_t t) {
    // Kept from call to call: grown to the longest profile once, not per scan.
    thread_local StepBits steps;
    if (a + 1 < b) steps.build(s, a + 1, b, t);
    bool dark = s[a] < t;
    Walk w{s[a], a + 1, dark ? kNoInflectionDark : kNoInflectionLight, dark ? -1 : 1};
    auto close = [&](BARINFO_T &el) {
        el.PEAK = static_cast<uint16_t>(w.peak);
        el.INFLECTION = static_cast<uint16_t>(w.inflection);
        el.ERN = static_cast<uint16_t>(std::abs(w.peak - w.inflection));
    };
    int e = 0;
    for (int k = a + 1; k < b;) {
        const int at = dark ? walk_element<true>(s, k, b, t, steps, w) : walk_element<false>(s, k, b, t, steps, w);
        if (at == b) break;
        close(bip[e]);
        bip[e].PEAKPOS = w.peakpos;
        if (++e == kMaxElements) return {kMaxElements - 1, true, at};
        bip[e].START = at;
        dark = !dark;
        w.peak = s[at];
        w.peakpos = at;
        w.inflection = dark ? kNoInflectionDark : kNoInflectionLight;
        k = at + 1;
    }
    if (dark ? w.inflection < w.peak : w.inflection > w.peak) w.inflection = w.peak;
    close(bip[e]);
    bip[e].PEAKPOS = b;
    return {e, false, b};
}

// The width the first pass gives element e: from the crossing that starts it
// (element 0: from the `sl` samples of quiet zone left out of the search)
// one for each sample that continues it, and the part of a sample up to the
// crossing that ends it.
float first_pass_width(const BARINFO_T *bip, const uint16_t *s, int32_t t, int e, const Cut &cut, int a, int b,
                       int sl) {
    const int from = e == 0 ? a : bip[e].START;
    const float start = e == 0 ? static_cast<float>(sl) : 1.0f - crossing(t, s[from - 1], s[from]);
    const bool ends = e < cut.last || cut.full;
    const int to = e < cut.last ? bip[e + 1].START : cut.full ? cut.last_end : b;
    const float counted = add_ones(start, std::max(0, to - from - 1));
    return ends ? counted + crossing(t, s[to - 1], s[to]) : counted;
}

// ---- Second pass: each edge at its local threshold ----------------------------

// Calls on_cross(k), in order, for every k in [from, to] (from >= 1) where the
// profile crosses `level` from s[k - 1] to s[k]: s[k - 1] < level <= s[k]
// when rising, s[k - 1] > level >= s[k] when falling. The profile's samples
// go up to s[last_sample].
template <class OnCross>
void for_each_crossing(const uint16_t *s, int from, int to, int last_sample, int32_t level, bool rising,
                       OnCross &&on_cross) {
    int k = from;
#if defined(__SSE2__)
    // Eight steps at a time, as signed 16-bit numbers: the bias 0x8000 keeps
    // the samples' order, and a falling crossing is a rising one of the
    // samples' complements (65535 - s). The last eight may reach past `to`
    // while they stay within the profile; their bits past `to` are dropped.
    const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(rising ? 0x8000 : 0x7FFF));
    const __m128i lv = _mm_xor_si128(_mm_set1_epi16(static_cast<int16_t>(level)), flip);
    for (; k <= to && k + 7 <= last_sample; k += 8) {
        const __m128i before = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k - 1)), flip);
        const __m128i here = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k)), flip);
        const __m128i hit = _mm_andnot_si128(_mm_cmpgt_epi16(lv, here), _mm_cmpgt_epi16(lv, before));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(hit, hit))) & 0xFFu;
        if (to - k < 7) mask &= (2u << (to - k)) - 1;
        for (; mask != 0; mask &= mask - 1) on_cross(k + std::countr_zero(mask));
    }
#endif
    for (; k <= to; ++k) {
        const int32_t before = s[k - 1];
        const int32_t here = s[k];
        if (rising ? before < level && level <= here : before > level && level >= here) on_cross(k);
    }
}

// The second pass: walks from each element's peak to the next one's and
// measures the edge between them where the profile crosses the level halfway
// between the two peaks. Every visit of a sample adds 1.0 to a running width
// (the sample at each peak is visited twice), a crossing adds the part of
// the step up to the level, closes the element's width and starts the
// next one at minus that part; the last crossing of a walk sets the width.
// An edge the walk does not cross keeps the first pass's width.
void local_threshold_widths(BARINFO_T *bip, const uint16_t *s, int last_sample, const Cut &cut, int a, int b, int sl,
                            int sr, int32_t t) {
    // The running width as its start and the ones added to it since.
    float start = static_cast<float>(bip[0].PEAKPOS) + static_cast<float>(sl) - static_cast<float>(a + 1);
    int64_t ones = 0;
    int32_t prev = s[std::min(a + 1, last_sample)];
    for (int el = 0; el < cut.last; ++el) {
        const int32_t here = bip[el].PEAK;
        const int32_t next = bip[el + 1].PEAK;
        const int32_t local = (here + next) / 2;
        const bool rising = next >= here;
        const int from = std::max(bip[el].PEAKPOS, 0);
        const int to = std::min(bip[el + 1].PEAKPOS, last_sample);
        bool crossed = false;
        if (from <= to) {
            int uncounted = from;  // the first visit not yet in `ones`
            auto cross = [&](int k, int32_t before) {
                const float f = crossing(local, before, s[k]);
                bip[el].WIDTH = add_ones(start, ones + (k - uncounted)) + f;
                start = -f;
                ones = 0;
                uncounted = k + 1;
                crossed = true;
            };
            // The first visit steps from the sample the last walk ended on.
            const int32_t first = s[from];
            if (rising ? prev < local && local <= first : prev > local && local >= first) cross(from, prev);
            for_each_crossing(s, from + 1, to, last_sample, local, rising, [&](int k) { cross(k, s[k - 1]); });
            ones += to + 1 - uncounted;
            prev = s[to];
        }
        if (!crossed) bip[el].WIDTH = first_pass_width(bip, s, t, el, cut, a, b, sl);
    }
    if (!cut.full) bip[cut.last].WIDTH = static_cast<float>(sr) + add_ones(start, ones) + 1.0f;
}

}  // namespace

float add_ones_by_steps(float x, int64_t n) {
    for (; n > 0; --n) x += 1.0f;
    return x;
}

float add_ones(float x, int64_t n) {
    // Below 1.0 an addition may round away any bit of x: those few (two for
    // x >= -1) are made one at a time.
    for (; n > 0 && !(x >= 1.0f); --n) x += 1.0f;
    if (n == 0) return x;
    // Sums that reach 2^22, far beyond any profile, by the plain additions.
    if (static_cast<double>(x) + static_cast<double>(n) >= 0x1p22) return add_ones_by_steps(x, n);
    // From 1.0 on, x is a whole number of units of 2^-23, and adding 1.0
    // leaves the bits of its fraction alone, except that the addition that
    // enters the binade [2^e, 2^(e+1)) must round bit e-1 away: an exact tie,
    // rounded to even, so bit e-1 is carried upwards when bit e is set. Bit
    // by bit, from bit 0 up to the binade of the sum, a carry goes on when
    // two of bit e-1, bit e and the carry from below are set: the carry of
    // adding the fraction to itself shifted down by one bit.
    const auto units = static_cast<int64_t>(x * 0x1p23f);
    const int64_t sum = units + (n << 23);
    const int e = static_cast<int>(std::bit_width(static_cast<uint64_t>(sum))) - 24;
    const int64_t below = (int64_t{1} << e) - 1;
    const int64_t carry = ((sum & below) + ((sum >> 1) & below)) >> e;
    return static_cast<float>(((sum >> e) + carry) << e) * 0x1p-23f;
}

Found find_elements(BARINFO_T *bip, const Profile &pr, int32_t t, bool local_thresholds) {
    const uint16_t *s = pr.s;
    const int last_sample = pr.count - 1;
    Found found;

    int i = margin_boundary(s, pr.first_bar, -1, 0, pr.left_dark, t, found.left_bounded);
    int j = margin_boundary(s, pr.last_bar, +1, last_sample, pr.right_dark, t, found.right_bounded);
    bip[0].START = i;

    // Quiet zones beyond nominal are left out of the search but still count
    // in the first element's width.
    const int sl = std::max(0, trunc_int(static_cast<float>(pr.first_bar - i) - pr.zl));
    const int sr = std::max(0, trunc_int(static_cast<float>(j - pr.last_bar) - pr.zr));
    const int a = static_cast<int>(std::min<int64_t>(int64_t{i} + sl, last_sample));
    const int b = static_cast<int>(std::max<int64_t>(int64_t{j} - sr, a));

    const Cut cut = cut_elements(bip, s, a, b, t);
    found.last = cut.last;
    if (!local_thresholds || cut.last < 1) {
        for (int e = 0; e <= cut.last; ++e) bip[e].WIDTH = first_pass_width(bip, s, t, e, cut, a, b, sl);
    } else {
        local_threshold_widths(bip, s, last_sample, cut, a, b, sl, sr, t);
        if (cut.full) bip[cut.last].WIDTH = first_pass_width(bip, s, t, cut.last, cut, a, b, sl);
    }
    return found;
}

namespace {

enum NoteKind {
    kMaximum,
    kMinimum,
    kMarginBottom,
    kMarginTop
};

struct Note {
    int32_t value;
    NoteKind kind;
};

// Thresholds between the profile's turning levels at which at least
// `wanted` crossings would occur, highest first.
std::vector<uint16_t> alternative_thresholds(const Profile &pr, int wanted) {
    const uint16_t *s = pr.s;
    const int last_sample = pr.count - 1;
    std::vector<Note> notes;

    int l = pr.first_bar;
    if (!pr.left_dark) {
        while (l > 0 && s[l] <= s[l - 1]) --l;
        if (l > 0) notes.push_back({s[l], kMarginTop});
    } else {
        while (l > 0 && s[l] >= s[l - 1]) --l;
        if (l > 0) notes.push_back({s[l], kMarginBottom});
    }
    int r = pr.last_bar;
    if (pr.right_dark) {
        while (r < last_sample && s[r] >= s[r + 1]) ++r;
        if (r < last_sample) notes.push_back({s[r], kMarginBottom});
    } else {
        while (r < last_sample && s[r] <= s[r + 1]) ++r;
        if (r < last_sample) notes.push_back({s[r], kMarginTop});
    }

    int direction = 0;
    for (int k = l + 1; k <= r - 1; ++k) {
        if (s[k] > s[k - 1]) {
            if (direction < 0) notes.push_back({s[k - 1], kMinimum});
            direction = 1;
        } else if (s[k] < s[k - 1]) {
            if (direction > 0) notes.push_back({s[k - 1], kMaximum});
            direction = -1;
        }
    }

    // Highest first; among equal values the later note comes first.
    std::reverse(notes.begin(), notes.end());
    std::stable_sort(notes.begin(), notes.end(), [](const Note &x, const Note &y) { return x.value > y.value; });

    std::vector<uint16_t> candidates;
    int counter = 0;
    for (size_t n = 0; n < notes.size(); ++n) {
        switch (notes[n].kind) {
            case kMaximum: counter += 2; break;
            case kMinimum: counter -= 2; break;
            case kMarginBottom: counter -= 1; break;
            case kMarginTop: counter += 1; break;
        }
        if (n + 1 < notes.size() && counter >= wanted)
            candidates.push_back(static_cast<uint16_t>((notes[n].value + notes[n + 1].value) / 2));
    }
    return candidates;
}

}  // namespace

int measure_profile(SCANINFO_T &scan) {
    const BARCODE_T &barcode = *scan.BCP;
    const ANALOGUE_T &an = *scan.ANP;
    ANSISCAN_T &asp = *scan.ASP;
    ANSIINFO_T &info = *scan.COP->AIP;
    const GeneralSettings &g = settings().general;

    Profile pr{};
    pr.s = an.MEM;
    pr.count = static_cast<int>(std::min<int64_t>(std::max(an.ANALOGUE_COUNT, 0), an.SIZ));
    pr.left_dark = (barcode.FLAGS & BARCODE_LMDARK) != 0;
    pr.right_dark = ((barcode.BC & 1) != 0) != pr.left_dark;
    const float timerdiv = g.timerdiv ? static_cast<float>(g.timerdiv) : 1.0f;
    pr.zl = end_module(*scan.TSP, false) * static_cast<float>(scan.TSP->LMAR.NOM) / timerdiv;
    pr.zr = end_module(*scan.TSP, true) * static_cast<float>(scan.TSP->RMAR.NOM) / timerdiv;

    if (pr.count <= 0) {
        // Nothing to measure: an empty window and no elements.
        info.RMIN = 65535;
        info.RMAX = 0;
        info.SC = static_cast<uint16_t>(info.RMAX - info.RMIN);
        info.TH = 0;
        asp.BC = 0;
        asp.BIP[0] = BARINFO_T{};
        edge_contrast_and_defects(info, asp);
        return -1;
    }
    pr.first_bar = std::clamp(an.FIRST_BAR_OFFSET, 0, pr.count - 1);
    pr.last_bar = std::clamp(an.LAST_BAR_OFFSET, 0, pr.count - 1);

    // Reflectance window: the symbol and its nominal quiet zones.
    const int from = static_cast<int>(std::max<int64_t>(0, int64_t{pr.first_bar} - trunc_int(pr.zl)));
    const int to = static_cast<int>(std::min<int64_t>(pr.count, int64_t{pr.last_bar} + trunc_int(pr.zr)));
    uint16_t lo = 65535;
    uint16_t hi = 0;
    for (int k = from; k < to; ++k) {
        lo = std::min(lo, pr.s[k]);
        hi = std::max(hi, pr.s[k]);
    }
    info.RMIN = lo;
    info.RMAX = hi;
    info.SC = static_cast<uint16_t>(hi - lo);  // an empty window wraps, and grades fail
    info.TH = saturate<uint16_t>(static_cast<float>(lo) + 0.5f * static_cast<float>(info.SC));

    const bool local_thresholds = g.useglobth == 0;
    Found found = find_elements(asp.BIP, pr, info.TH, local_thresholds);
    asp.BC = static_cast<uint16_t>(found.last);
    int result = 0;
    if (found.last < barcode.BC && found.last >= g.minbars) {
        result = -1;
        const std::vector<uint16_t> candidates = alternative_thresholds(pr, barcode.BC);
        const int n = static_cast<int>(candidates.size());
        if (n > 0) {
            const int m = (n + 1) / 2 - 1;
            auto try_threshold = [&](uint16_t t) {
                info.TH = t;
                found = find_elements(asp.BIP, pr, t, local_thresholds);
                asp.BC = static_cast<uint16_t>(found.last);
                return found.last == barcode.BC;
            };
            if (!try_threshold(candidates[static_cast<size_t>(m)]) && n >= 2) {
                for (int c = 0; c < n; ++c)
                    if (c != m && try_threshold(candidates[static_cast<size_t>(c)])) break;
            }
        }
    }

    measured_margins(scan);
    margin_verdict(scan.TSP->LMAR, found.left_bounded);
    margin_verdict(scan.TSP->RMAR, found.right_bounded);
    edge_contrast_and_defects(info, asp);
    return result;
}

}  // namespace tarnix
