// The derivative detector: an edge where the second difference of the
// samples changes sign at the middle of a seven-sample window while the
// slope there is steep enough. All its arithmetic is integer.
#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TARNIX_AVX2 1  // built beside the baseline, taken where the processor has it
#endif

#include "frame/acquire.h"
#include "frame/detectors.h"
#include "frame/search.h"

namespace tarnix {
namespace detection {
namespace {

// Off only in tests, which compare the fast path with the plain rule, and
// its wider vectors with the baseline ones.
bool derivative_fast_path = true;
bool derivative_wide_vectors = true;

// An edge that the derivative detector found in a window.
struct DerivativeEdge {
    bool found = false;
    uint8_t kind = 0;        // kBarEnded (rising) or kSpaceEnded (falling)
    int32_t e1 = 0, e2 = 0;  // second differences either side of the edge
};

int64_t slope_limit(int32_t level, int32_t t) { return static_cast<int64_t>(level >> 8) * t; }

// The detector's rule at one window of seven samples, w[0] the oldest: an
// edge where the second difference changes sign at the window's middle
// while the slope there is steep enough. The slope must exceed the threshold
// times the local level in 8-bit units (64-bit, so that any configured
// threshold is safe); the window holds samples, never negative. The window
// is the detector's own or one read in place (SampleWindow).
template <class Window>
TARNIX_INLINE inline DerivativeEdge derivative_edge(const Window &w, int32_t t) {
    // First differences across the window, halved.
    const int32_t d0 = (w[2] - w[0]) >> 1, d1 = (w[3] - w[1]) >> 1, d2 = (w[4] - w[2]) >> 1;
    const int32_t d3 = (w[5] - w[3]) >> 1, d4 = (w[6] - w[4]) >> 1;
    // Most windows are ruled out by the slope at the middle alone, before
    // the turn of the slope (the second differences) is looked at.
    const int64_t rise_limit = slope_limit(w[1], t);
    const int64_t fall_limit = -slope_limit(w[5], t);
    DerivativeEdge edge;
    if (d2 <= rise_limit && d2 >= fall_limit) [[likely]]
        return edge;
    const int32_t e0 = (d2 - d0) >> 1;
    edge.e1 = (d3 - d1) >> 1;
    edge.e2 = (d4 - d2) >> 1;
    const int32_t e1 = edge.e1, e2 = edge.e2;
    const bool rising = d2 > rise_limit && d3 > slope_limit(w[2], t) && e2 < 0 && (e1 > 0 || (e1 == 0 && e0 > 0));
    const bool falling =
        !rising && d2 < fall_limit && d3 < -slope_limit(w[6], t) && e2 > 0 && (e1 < 0 || (e1 == 0 && e0 < 0));
    edge.found = rising || falling;
    edge.kind = rising ? kBarEnded : kSpaceEnded;
    return edge;
}

// The rule at a sample that the candidates let through (see
// derivative_candidates), for 0 <= t. There the slopes passed their limits
// and e2 and e1 have their edge's signs in the candidates' form, which is the
// rule's own except at three points, left to test here: e1 = 0 needs e0's
// sign, a falling edge's e2 > 0 needs d4 - d2 >= 2 (d4 > d2 only gives
// e2 >= 0), and a falling slope of -32768 may have passed a limit clamped to
// 32767, so the full rule decides there. A rising candidate's slope d2 lies
// above a limit of at least 0, a falling one's below one of at most 0; a
// candidate's limit that a rising slope exceeds is never a clamped one.
// The halved differences come as the candidates found them: d[0] is the
// window's d4, d[-4] its d0.
template <class Window>
TARNIX_INLINE inline DerivativeEdge candidate_edge(const int16_t *d, const Window &w, int32_t t) {
    const int32_t d0 = d[-4], d1 = d[-3], d2 = d[-2], d3 = d[-1], d4 = d[0];
    DerivativeEdge edge;
    edge.e1 = (d3 - d1) >> 1;
    edge.e2 = (d4 - d2) >> 1;
    const int32_t e0 = (d2 - d0) >> 1;
    if (d2 > 0) {
        edge.found = edge.e1 > 0 || (edge.e1 == 0 && e0 > 0);
        edge.kind = kBarEnded;
        return edge;
    }
    if (d2 == INT16_MIN || d3 == INT16_MIN) [[unlikely]]
        return derivative_edge(w, t);
    edge.found = edge.e2 > 0 && (edge.e1 < 0 || (edge.e1 == 0 && e0 < 0));
    edge.kind = kSpaceEnded;
    return edge;
}

// The window whose newest sample is at[0], read where the samples lie.
struct SampleWindow {
    const uint16_t *at;
    int32_t operator[](int j) const { return at[j - 6]; }
};

// Copies the window whose newest sample is at[0] into `w`; at[-7] must be
// readable.
void store_window(int32_t (&w)[7], const uint16_t *at) {
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at - 7));  // at[-7..0]
    // at[-6..-3] to w[0..3], then at[-3..0] to w[3..6].
    _mm_storeu_si128(reinterpret_cast<__m128i *>(w), _mm_unpacklo_epi16(_mm_srli_si128(v, 2), zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(w + 3), _mm_unpackhi_epi16(v, zero));
#else
    for (int j = 0; j < 7; ++j) w[j] = at[j - 6];
#endif
}

// Counts `n` sample periods without an edge towards the timeout, as the
// detector does one period at a time: `elapsed` grows by `timerdiv` until the
// period at which it reaches `timeout`; there it is clamped to 65535, still
// at least `timeout` (a 16-bit setting), so later periods change nothing.
// Both settings being 16-bit, the sum never wraps short of the timeout.
// Returns the period (1..n) at which the timeout passed, else 0.
int quiet_periods(uint16_t &elapsed, int n, int32_t timerdiv, int32_t timeout) {
    if (elapsed >= timeout) return 0;
    const int32_t after = elapsed + n * timerdiv;  // n <= kPart: no overflow
    if (after < timeout) {
        elapsed = static_cast<uint16_t>(after);
        return 0;
    }
    // timerdiv > 0 here: the timeout passes at period k.
    const int32_t k = (timeout - elapsed + timerdiv - 1) / timerdiv;
    elapsed = to_width(elapsed + k * timerdiv);
    return k;
}

// The fast path finds the candidates of a block of samples at once, and
// walks it one part at a time, a part's candidates being one 64-bit mask.
constexpr int kPart = 64;               // samples of a part: one bit each in a candidate mask
constexpr int kParts = 4;               // parts of a block
constexpr int kBlock = kParts * kPart;  // samples of a block
constexpr int kBefore = 24;             // readable samples before a block (a window reaches 6 back)
constexpr int kAfter = 16;              // readable samples after it (the vectors round the block up)
static_assert(ABUFSIZE >= kBefore + kBlock + kAfter, "a block fits in the ring");
// The candidates leave each sample's halved difference (s[j] - s[j-2]) >> 1
// at diff[kDiffBefore + j], from j = -4 on at least (the rule's first
// difference at sample 0 is that of sample -4).
constexpr int kDiffBefore = 16;
using BlockDifferences = int16_t[kDiffBefore + kBlock];

// A block's candidates: bit k of part[h] for its sample h * kPart + k.
struct CandidateMask {
    uint64_t part[kParts];
};

// The mask of a block's first n samples.
CandidateMask block_mask(int n) {
    CandidateMask mask{};
    for (int h = 0; h < kParts; ++h) {
        const int k = n - h * kPart;
        mask.part[h] = k <= 0 ? uint64_t{0} : k < kPart ? (uint64_t{1} << k) - 1 : ~uint64_t{0};
    }
    return mask;
}

// The candidates among a block's first n samples.
CandidateMask within(CandidateMask bits, int n) {
    const CandidateMask block = block_mask(n);
    for (int h = 0; h < kParts; ++h) bits.part[h] &= block.part[h];
    return bits;
}

// The block of `n` samples from ring slot `pos` on, with kBefore samples
// before and kAfter after it readable: in place, or copied around the
// ring's wrap into `copy`.
const uint16_t *block_samples(const uint16_t *ring, int pos, int n, uint16_t (&copy)[kBefore + kBlock + kAfter]) {
    const int first = pos & kSampleMask;
    if (first >= kBefore && first + n + kAfter <= ABUFSIZE) return ring + first;
    // Up to the ring's end, then on from its start.
    const int from = (first - kBefore) & kSampleMask;
    const int total = kBefore + n + kAfter;
    const int part = std::min(total, ABUFSIZE - from);
    std::memcpy(copy, ring + from, sizeof(uint16_t) * static_cast<size_t>(part));
    std::memcpy(copy + part, ring, sizeof(uint16_t) * static_cast<size_t>(total - part));
    return copy + kBefore;
}

// The highest 8-bit level whose slope limit (level * t) stays within 32767,
// for 0 <= t: every level where t is at most 128 (32767 / 128 is above
// 255), without a division there.
[[maybe_unused]] int32_t unclamped_levels(int32_t t) { return t <= 128 ? 255 : std::min(32767 / t, 255); }

// Candidates among the block's samples s[0..n-1]: bit k is set when sample
// k (the newest of its window) may be an edge. Every edge's window passes the
// necessary part of the rule tested here: the slope tests of d2 and d3
// against their limits and the signs of e2 and e1 (a rising edge has e2 < 0,
// that is d4 < d2, and e1 >= 0, that is d3 >= d1; a falling edge has e2 > 0,
// so d4 > d2, and e1 <= 0, that is d3 <= d1 + 1). The rest of the rule is
// left to candidate_edge, which counts on these tests being made in just
// this form.
#if defined(__SSE2__)
CandidateMask candidates_baseline(const uint16_t *s, int n, int32_t t, BlockDifferences &diff) {
    if (t < 0) return block_mask(n);  // a negative threshold: every sample is looked at
    const int m = (n + 7) & ~7;
    // Per sample j: the halved difference (s[j] - s[j-2]) >> 1, and the slope
    // limit (s[j] >> 8) * t, clamped to 32767. A clamped limit exceeds every
    // difference (at most 32767) as the true one does, and its negation
    // admits at most the extra difference -32768: a superset.
    alignas(16) int16_t limit[kDiffBefore + kBlock];
    const __m128i ones = _mm_set1_epi16(-1);
    const __m128i bias = _mm_set1_epi16(INT16_MIN);
    const __m128i full = _mm_set1_epi16(INT16_MAX);
    const __m128i tv = _mm_set1_epi16(static_cast<int16_t>(std::min(t, 32767)));
    // Levels above `most` give limits above 32767.
    const __m128i most = _mm_set1_epi16(static_cast<int16_t>(unclamped_levels(t)));
    for (int j = -8; j < m; j += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + j - 2));
        // The rounded-up mean of a and 65535 - b is (a - b) >> 1 plus 32768.
        const __m128i half = _mm_xor_si128(_mm_avg_epu16(a, _mm_xor_si128(b, ones)), bias);
        const __m128i level = _mm_srli_epi16(a, 8);
        const __m128i product = _mm_mullo_epi16(_mm_min_epi16(level, most), tv);
        const __m128i over = _mm_and_si128(_mm_cmpgt_epi16(level, most), full);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(diff + kDiffBefore + j), half);
        _mm_store_si128(reinterpret_cast<__m128i *>(limit + kDiffBefore + j), _mm_or_si128(product, over));
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    CandidateMask bits{};
    for (int k = 0; k < m; k += 8) {
        auto at = [k](const int16_t *x, int back) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + kDiffBefore + k - back));
        };
        // The slope at the window's middle against the limits at its samples
        // 1 (rising) and 5 (falling) rules out most runs of eight samples.
        const __m128i d2 = at(diff, 2);
        const __m128i up = _mm_cmpgt_epi16(d2, at(limit, 5));
        const __m128i down = _mm_cmplt_epi16(d2, _mm_sub_epi16(zero, at(limit, 1)));
        if (_mm_movemask_epi8(_mm_or_si128(up, down)) == 0) continue;
        // The next slope against the limits at samples 2 and 6, and the turns.
        const __m128i d1 = at(diff, 3), d3 = at(diff, 1), d4 = at(diff, 0);
        const __m128i steep_up = _mm_and_si128(up, _mm_cmpgt_epi16(d3, at(limit, 4)));
        const __m128i steep_down = _mm_and_si128(down, _mm_cmplt_epi16(d3, _mm_sub_epi16(zero, at(limit, 0))));
        const __m128i rising =
            _mm_andnot_si128(_mm_cmpgt_epi16(d1, d3), _mm_and_si128(steep_up, _mm_cmpgt_epi16(d2, d4)));
        const __m128i falling = _mm_andnot_si128(_mm_cmpgt_epi16(d3, _mm_adds_epi16(d1, one)),
                                                 _mm_and_si128(steep_down, _mm_cmplt_epi16(d2, d4)));
        const int eight = _mm_movemask_epi8(_mm_packs_epi16(_mm_or_si128(rising, falling), zero));
        bits.part[k / kPart] |= static_cast<uint64_t>(eight & 0xFF) << (k % kPart);
    }
    return within(bits, n);
}
#else
CandidateMask candidates_baseline(const uint16_t *s, int n, int32_t t, BlockDifferences &diff) {
    for (int j = -4; j < n; ++j) diff[kDiffBefore + j] = static_cast<int16_t>((s[j] - s[j - 2]) >> 1);
    CandidateMask bits{};
    for (int k = 0; k < n; ++k) {
        auto d = [&](int j) { return (s[j] - s[j - 2]) >> 1; };
        const int32_t d1 = d(k - 3), d2 = d(k - 2), d3 = d(k - 1), d4 = d(k);
        const bool rising = d2 > slope_limit(s[k - 5], t) && d3 > slope_limit(s[k - 4], t) && d2 > d4 && d3 >= d1;
        const bool falling = d2 < -slope_limit(s[k - 1], t) && d3 < -slope_limit(s[k], t) && d2 < d4 && d3 <= d1 + 1;
        if (rising || falling) bits.part[k / kPart] |= uint64_t{1} << (k % kPart);
    }
    return bits;
}
#endif

#if defined(TARNIX_AVX2)
// The candidates among the sixteen samples from k on, a lane of ones each;
// diff and limit as candidates_avx2 makes them.
__attribute__((target("avx2"), always_inline)) inline __m256i sixteen_candidates(const int16_t *diff,
                                                                                 const int16_t *limit, int k) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi16(1);
    auto load = [](const int16_t *x) { return reinterpret_cast<const __m256i *>(x); };
    const int16_t *dk = diff + kDiffBefore + k;
    const int16_t *lk = limit + 16 + k;
    const __m256i d2 = _mm256_loadu_si256(load(dk - 2));
    const __m256i l1 = _mm256_loadu_si256(load(lk - 5)), l5 = _mm256_loadu_si256(load(lk - 1));
    const __m256i up = _mm256_cmpgt_epi16(d2, l1);
    const __m256i down = _mm256_cmpgt_epi16(_mm256_sub_epi16(zero, l5), d2);
    const __m256i either = _mm256_or_si256(up, down);
    if (_mm256_testz_si256(either, either)) return zero;
    const __m256i d1 = _mm256_loadu_si256(load(dk - 3)), d3 = _mm256_loadu_si256(load(dk - 1));
    const __m256i d4 = _mm256_loadu_si256(load(dk));
    const __m256i l2 = _mm256_loadu_si256(load(lk - 4)), l6 = _mm256_loadu_si256(load(lk));
    const __m256i steep_up = _mm256_and_si256(up, _mm256_cmpgt_epi16(d3, l2));
    const __m256i steep_down = _mm256_and_si256(down, _mm256_cmpgt_epi16(_mm256_sub_epi16(zero, l6), d3));
    const __m256i rising =
        _mm256_andnot_si256(_mm256_cmpgt_epi16(d1, d3), _mm256_and_si256(steep_up, _mm256_cmpgt_epi16(d2, d4)));
    const __m256i falling = _mm256_andnot_si256(_mm256_cmpgt_epi16(d3, _mm256_adds_epi16(d1, one)),
                                                _mm256_and_si256(steep_down, _mm256_cmpgt_epi16(d4, d2)));
    return _mm256_or_si256(rising, falling);
}

// Stores the halved differences (s[j] - s[j-2]) >> 1 of the sixteen samples
// `a` from s[j] on: the rounded-up mean of a and 65535 - s[j-2] is that
// difference plus 32768.
__attribute__((target("avx2"), always_inline)) inline void store_half_difference(BlockDifferences &diff,
                                                                                 const uint16_t *s, int j, __m256i a) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + j - 2));
    const __m256i half =
        _mm256_xor_si256(_mm256_avg_epu16(a, _mm256_xor_si256(b, _mm256_set1_epi16(-1))), _mm256_set1_epi16(INT16_MIN));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(diff + kDiffBefore + j), half);
}

// The same with sixteen samples to a vector.
__attribute__((target("avx2"))) CandidateMask candidates_avx2(const uint16_t *s, int n, int32_t t,
                                                              BlockDifferences &diff) {
    if (t < 0) return block_mask(n);
    const int m = (n + 15) & ~15;
    alignas(32) int16_t limit[16 + kBlock];
    const __m256i tv = _mm256_set1_epi16(static_cast<int16_t>(std::min(t, 32767)));
    if (t <= 128) {
        // No 8-bit level takes the limit past 32767: it is the plain product.
        for (int j = -16; j < m; j += 16) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + j));
            store_half_difference(diff, s, j, a);
            _mm256_store_si256(reinterpret_cast<__m256i *>(limit + 16 + j),
                               _mm256_mullo_epi16(_mm256_srli_epi16(a, 8), tv));
        }
    } else {
        const __m256i most = _mm256_set1_epi16(static_cast<int16_t>(unclamped_levels(t)));
        const __m256i full = _mm256_set1_epi16(INT16_MAX);
        for (int j = -16; j < m; j += 16) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + j));
            store_half_difference(diff, s, j, a);
            const __m256i level = _mm256_srli_epi16(a, 8);
            const __m256i product = _mm256_mullo_epi16(_mm256_min_epi16(level, most), tv);
            const __m256i over = _mm256_and_si256(_mm256_cmpgt_epi16(level, most), full);
            _mm256_store_si256(reinterpret_cast<__m256i *>(limit + 16 + j), _mm256_or_si256(product, over));
        }
    }
    const __m256i zero = _mm256_setzero_si256();
    // Thirty-two samples to a mask: packing two runs of sixteen interleaves
    // their halves, which the 64-bit shuffle puts back in order.
    CandidateMask bits{};
    for (int k = 0; k < m; k += 32) {
        const __m256i low = sixteen_candidates(diff, limit, k);
        const __m256i high = k + 16 < m ? sixteen_candidates(diff, limit, k + 16) : zero;
        const __m256i both = _mm256_or_si256(low, high);
        if (_mm256_testz_si256(both, both)) continue;
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(low, high), 0xD8);
        bits.part[k / kPart] |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(packed)))
                                << (k % kPart);
    }
    return within(bits, n);
}
#endif

TARNIX_INLINE inline CandidateMask derivative_candidates(const uint16_t *s, int n, int32_t t, BlockDifferences &diff) {
#if defined(TARNIX_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && derivative_wide_vectors) return candidates_avx2(s, n, t, diff);
#endif
    return candidates_baseline(s, n, t, diff);
}

// A block of the fast path and its candidates, walked a part at a time: the
// part being walked has `n` samples from `s` on, left to look at from sample
// i on. The candidates depend on the samples and the threshold only, so they
// stay valid across the elements emitted inside the block while the walk
// goes on where it stopped, the ring holds the same samples (no block
// accepted since) and the threshold is the same.
template <class Walk>
struct CandidateBlock {
    Walk next{};  // the walk at sample i
    const uint16_t *s = nullptr;
    const int16_t *d = nullptr;  // the part's halved differences: d[j] that of s[j]
    int n = 0;
    int i = 0;
    uint64_t candidates = 0;  // those of the part from sample i on
    int part = 0;             // the part being walked
    int left = 0;             // the block's samples after it
    CandidateMask mask;       // the block's candidates
    int32_t t = 0;
    const uint16_t *ring = nullptr;
    uint32_t accepted = 0;
    uint16_t copy[kBefore + kBlock + kAfter];
    alignas(32) BlockDifferences diff;  // the samples' halved differences, for 0 <= t

    bool same(const Walk &walk, const uint16_t *r, int32_t th) const {
        return walk.pos == next.pos && walk.end == next.end && r == ring && th == t && accepted == acceptances;
    }
    // Whether the block goes on at the walk: in the part being walked, or
    // (then moving on to it) in the next one.
    bool holds(const Walk &walk, const uint16_t *r, int32_t th) {
        if (i < n) return same(walk, r, th);
        if (left == 0 || !same(walk, r, th)) return false;
        s += kPart;
        d += kPart;
        n = std::min(left, kPart);
        left -= n;
        i = 0;
        candidates = mask.part[++part];
        return true;
    }
    void start(const Walk &walk, const uint16_t *r, int32_t th) {
        next = walk;
        const int size = std::min(walk.remaining(), kBlock);
        i = 0;
        s = block_samples(r, walk.pos, size, copy);
        d = diff + kDiffBefore;
        mask = derivative_candidates(s, size, th, diff);
        n = std::min(size, kPart);
        left = size - n;
        part = 0;
        candidates = mask.part[0];
        t = th;
        ring = r;
        accepted = acceptances;
    }
    // Moves on by k samples.
    void skip(int k) {
        i += k;
        next.advance(k);
    }
};

// The derivative detector. The result of the last sample looked at (each
// sample's: -1, or the driver's result for an element it emitted); a stored
// sweep stops at a timeout element that completed a decode.
//
// A sample's edge depends on its window of seven samples and the threshold
// alone, and a sample without an edge only counts a period towards the
// timeout. So once the window is the ring's last seven samples, the fast path
// finds a block's candidates at once, applies the rule only at them and
// counts the periods between them in one step (quiet_periods), stopping at
// the sample whose period passes the timeout. Until then (at the start, and
// after an element that let the host feed samples or change the window),
// the plain rule takes one sample at a time.
template <class Walk>
class DerivativeRun {
  public:
    DerivativeRun(Walk w, int32_t th, const Context &c) : walk(w), t(th), ctx(c) {}
    int32_t run();

  private:
    static const GeneralSettings &g() { return settings().general; }
    static AcquisitionState &shared() { return engine().acq; }

    Walk walk;
    int32_t t;
    const Context &ctx;
    int32_t timerdiv = 0, timeout = 0;
    const uint16_t *ring = nullptr;
    int32_t w[7] = {};
    int32_t seen = 0;
    uint16_t elapsed = 0;
    // The window's last six samples are the ring's six before the walk's
    // position: `w` itself is not kept up to date then.
    bool in_ring = false;
    // Where the fast path took the walk to a block's sample, its window lies
    // there, and not in `w`.
    const uint16_t *window_at = nullptr;

    TARNIX_INLINE void load() {
        timerdiv = g().timerdiv;
        timeout = g().timeout;
        ring = engine().sample_ring;
        const AcquisitionState &a = shared();
        for (int j = 0; j < 7; ++j) w[j] = a.window[j];
        window_at = nullptr;
        seen = a.seen;
        elapsed = a.elapsed;
        walk.load(a);
        in_ring = false;
    }
    TARNIX_INLINE void store() {
        AcquisitionState &a = shared();
        if (window_at != nullptr) {
            store_window(a.window, window_at);  // a block's samples: kBefore readable before it
        } else {
            for (int j = 0; j < 7; ++j) a.window[j] = w[j];
        }
        a.seen = seen;
        a.elapsed = elapsed;
        walk.store(a);
    }
    TARNIX_INLINE int32_t emit(uint8_t kind, int32_t width, int pos) {
        store();
        const uint32_t before = acceptances;
        const int32_t r = driver(to_width(width), pos, kind, ctx);
        if (acceptances == before) {
            // The detector's state is as stored, the window still the ring's.
            timerdiv = g().timerdiv;
            timeout = g().timeout;
        } else {
            load();
        }
        if (Walk::kLive) t = g().threshold;  // live detection follows the settings in force
        return r;
    }
    // The element of an edge at the walk's sample, placed inside its period.
    // An edge's second differences have opposite signs (e1 may be 0), so the
    // fraction f lies in 0..td-1 (|td * e1| stays below 2^31: td is 16-bit,
    // e1 at most 2^15 in size), and td - f in 1..td needs no clamping.
    TARNIX_INLINE int32_t emit_edge_here(const DerivativeEdge &edge) {
        const int32_t td = timerdiv;
        const int32_t f = td * edge.e1 / (edge.e1 - edge.e2);
        const int32_t r = emit(edge.kind, elapsed + f, walk.pos - 2);
        elapsed = static_cast<uint16_t>(td - f);
        return r;
    }
    // Whether the threshold is no longer the one the block's candidates were
    // found with: only live detection takes up a changed one (see emit).
    TARNIX_INLINE bool threshold_changed(const CandidateBlock<Walk> &block) const {
        return Walk::kLive && t != block.t;
    }
    TARNIX_INLINE bool window_in_ring() const {
        for (int j = 1; j < 7; ++j)
            if (w[j] != ring[(walk.pos - 7 + j) & kSampleMask]) return false;
        return true;
    }
};

template <class Walk>
TARNIX_INLINE inline int32_t DerivativeRun<Walk>::run() {
    load();
    int32_t result = -1;
    CandidateBlock<Walk> block;
    while (walk.more()) {
        if (!in_ring) in_ring = derivative_fast_path && seen >= 7 && window_in_ring();
        if (!in_ring) {
            // The plain rule, one sample.
            for (int j = 0; j < 6; ++j) w[j] = w[j + 1];
            w[6] = ring[walk.pos & kSampleMask];
            if (seen < 7 && ++seen < 7) {
                result = -1;
                walk.next();
                continue;
            }
            const DerivativeEdge edge = derivative_edge(w, t);
            if (edge.found) {
                result = emit_edge_here(edge);
                walk.next();
                continue;
            }
            result = -1;
            if (quiet_periods(elapsed, 1, timerdiv, timeout) != 0) {
                result = emit(kTimeout, elapsed - shared().fraction, walk.pos - 2);
                if (!Walk::kLive && result == kDecoded) break;
            }
            walk.next();
            continue;
        }

        // The fast path: the block's candidates, from the walk's sample on.
        if (!block.holds(walk, ring, t)) block.start(walk, ring, t);
        // Takes the walk and the window to the block's sample i, where an
        // element is due, and the block past it.
        auto to_block_sample = [&]() TARNIX_INLINE {
            walk = block.next;
            window_at = block.s + block.i;
            // A block lies in the ring or in its copy, never at null, so
            // that store() can leave out its test for a window in `w`.
            if (window_at == nullptr) __builtin_unreachable();
            block.skip(1);
        };
        bool decoded = false;  // a stored sweep's timeout element completed a decode
        while (block.i < block.n) {
            const int i = block.i;
            const int n = block.n;
            const int c = block.candidates ? __builtin_ctzll(block.candidates) : n;
            block.candidates &= block.candidates - 1;
            DerivativeEdge edge;
            if (c < n) {
                const SampleWindow window{block.s + c};
                edge = t >= 0 ? candidate_edge(block.d + c, window, t) : derivative_edge(window, t);
            }
            // Samples i.. up to the edge, or through the candidate without one.
            const int quiet = (edge.found ? c : std::min(c + 1, n)) - i;
            if (quiet > 0) {
                result = -1;
                const int k = quiet_periods(elapsed, quiet, timerdiv, timeout);
                if (k != 0) {
                    // The timeout passes at sample i + k - 1; the candidates
                    // after it stay.
                    if (c < n && c >= i + k) block.candidates |= uint64_t{1} << c;
                    block.skip(k - 1);
                    to_block_sample();
                    result = emit(kTimeout, elapsed - shared().fraction, walk.pos - 2);
                    decoded = !Walk::kLive && result == kDecoded;
                    if (decoded || !in_ring || threshold_changed(block)) break;
                    continue;
                }
            }
            if (edge.found) {
                block.skip(c - i);
                to_block_sample();
                result = emit_edge_here(edge);
                // The block goes on unless the host fed samples or changed
                // the threshold.
                if (!in_ring || threshold_changed(block)) break;
                continue;
            }
            block.skip(quiet);
        }
        if (decoded) {
            in_ring = false;  // the window is that of the sample looked at last
            break;
        }
        if (in_ring)
            walk = block.next;
        else
            walk.next();  // past the element's sample, from where the host left the walk
    }
    if (in_ring) {
        // The window of the last sample looked at.
        for (int j = 0; j < 7; ++j) w[j] = ring[(walk.pos - 7 + j) & kSampleMask];
        window_at = nullptr;
    }
    store();
    return result;
}

template <class Walk>
int32_t derivative_run(Walk walk, int32_t t, const Context &ctx) {
    DerivativeRun<Walk> run(walk, t, ctx);
    return run.run();
}

}  // namespace

int32_t run_derivative(int start, int length, int32_t t, const Context &ctx) {
    AcquisitionState &a = acq();
    // The window starts full of the sweep's first sample.
    const int32_t first = sample_at(start);
    for (int i = 0; i < 5; ++i) {
        std::copy(a.window + 1, a.window + 7, a.window);
        a.window[6] = first;
        if (a.seen < 7) ++a.seen;
    }
    const int32_t r = derivative_run(StoredWalk{start, start + std::max(length, 0)}, t, ctx);
    return r == kDecoded ? kDecoded : -1;
}

void run_live_derivative(int32_t t, const Context &ctx) { derivative_run(LiveWalk{}, t, ctx); }

}  // namespace detection

void set_derivative_fast_path(bool on, bool wide_vectors) {
    detection::derivative_fast_path = on;
    detection::derivative_wide_vectors = wide_vectors;
}

}  // namespace tarnix
