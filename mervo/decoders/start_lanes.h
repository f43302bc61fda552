// Helpers of the start filters: a start test's first judgement made for
// eight neighbouring positions at once, in two sets of four 32-bit lanes.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>

namespace tarnix::lanes {

// Eight neighbouring widths, w[0] .. w[7], as 32-bit lanes: low the first four.
struct Eight {
    __m128i low, high;
};

inline Eight widths(const uint16_t *w) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w));
    const __m128i zero = _mm_setzero_si128();
    return {_mm_unpacklo_epi16(v, zero), _mm_unpackhi_epi16(v, zero)};
}

// A filter's round of eight positions p = 0, 8, ... below `count`: the N
// widths w[p + i + k] of position p + i in lane i of x[k] (the first four
// positions, then the last four), and `judge(x)`'s four bits laid at p and
// p + 4.
template <int N, class Judge>
inline uint64_t judged_in_eights(const uint16_t *w, int count, Judge judge) {
    uint64_t bits = 0;
    for (int p = 0; p < count; p += 8) {
        __m128i low[N], high[N];
        for (int k = 0; k < N; ++k) {
            const Eight v = widths(w + p + k);
            low[k] = v.low;
            high[k] = v.high;
        }
        bits |= (judge(low) | judge(high) << 4) << p;
    }
    return bits;
}

// n / d truncated, for 0 <= n < 2^20 and a whole d from 2 to 18: the rounded
// single-precision quotient is below 2^19 and so within 2^-6 of n / d, which
// is a whole number or at least 1/18 from one; it truncates to the whole
// number `/` gives.
inline __m128i quotient(__m128i n, float d) { return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n), _mm_set1_ps(d))); }

// Lanes where truncated_quotient_is(n, d, 1): d <= n < 2d.
inline __m128i quotient_is_one(__m128i n, __m128i d) {
    return _mm_andnot_si128(_mm_cmpgt_epi32(d, n), _mm_cmpgt_epi32(_mm_add_epi32(d, d), n));
}

// Lanes where truncated_quotient_is(n, d, 0): -d < n < d.
inline __m128i quotient_is_zero(__m128i n, __m128i d) {
    return _mm_and_si128(_mm_cmpgt_epi32(n, _mm_sub_epi32(_mm_setzero_si128(), d)), _mm_cmpgt_epi32(d, n));
}

// Four lanes' answers (all ones or zero) as four bits, the first lane lowest.
inline uint64_t bits(__m128i lanes) { return static_cast<uint64_t>(_mm_movemask_ps(_mm_castsi128_ps(lanes))); }

// Eight neighbouring widths w[0] .. w[7] in 16-bit lanes.
inline __m128i widths16(const uint16_t *w) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(w)); }

// 16-bit lanes where x <= y (unsigned): x - y, saturating at 0, is 0.
inline __m128i at_most16(__m128i x, __m128i y) { return _mm_cmpeq_epi16(_mm_subs_epu16(x, y), _mm_setzero_si128()); }

// Eight 16-bit lanes' answers (all ones or zero) as eight bits, the first
// lane lowest.
inline uint64_t bits16(__m128i lanes) {
    return static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(lanes, lanes)) & 0xFF);
}

}  // namespace tarnix::lanes

#endif
