// The profile of a scan measured the ISO/IEC 15416 way: the reflectance
// window, a global threshold halfway between its extremes, and the elements
// that threshold cuts the profile into.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TARNIX_AVX2 1  // built beside the baseline, taken where the processor has it
#endif

#include "base/numeric.h"
#include "elements.h"
#include "frame/engine.h"
#include "measure.h"

namespace tarnix {
namespace {

// Off only in tests, which compare the wider vectors with the baseline ones.
bool element_wide_vectors = true;

constexpr int kMaxElements = MERVO_BARSIZE;
// A visit's turn code: the sample before it where the profile turns there,
// coded so that the signed order puts an element's inflection first. A
// bar's code is s[k - 1] ^ 0x7FFF at a turn (the larger sample, the smaller
// code) and 0x7FFF, the code of 0, elsewhere; a space's s[k - 1] ^ 0x8000
// at a turn and 0x7FFF, the code of 65535, elsewhere.
constexpr int16_t kNoTurn = 0x7FFF;
constexpr int32_t kDarkTurnFlip = 0x7FFF;
constexpr int32_t kLightTurnFlip = 0x8000;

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

#if defined(TARNIX_AVX2)
#define TARNIX_WIDE __attribute__((target("avx2")))

// Sixteen samples from s + at, biased by 0x8000 so that signed compares keep
// their order.
TARNIX_WIDE inline __m256i biased16(const uint16_t *s, int at) {
    return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + at)),
                            _mm256_set1_epi16(static_cast<int16_t>(0x8000)));
}

// The bits of two sixteen-lane compare results, in lane order. AVX2 packs
// within each half of a vector, so the quarters come in the order 0, 2, 1,
// 3 until the permutation puts them back.
TARNIX_WIDE inline uint64_t mask32(__m256i x, __m256i y) {
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(x, y), 0xD8);
    return static_cast<uint32_t>(_mm256_movemask_epi8(packed));
}

// The step bits of whole words of 64 visits from k (a multiple of 64) on
// while a word ends by `to`, thirty-two visits a round: the same comparisons
// as the baseline's with sixteen samples to a vector. Returns where it
// stopped.
TARNIX_WIDE int step_words_avx2(const uint16_t *s, int k, int to, int32_t t, uint64_t *up, uint64_t *down,
                                uint64_t *below, uint64_t *above) {
    const __m256i level =
        _mm256_xor_si256(_mm256_set1_epi16(static_cast<int16_t>(t)), _mm256_set1_epi16(static_cast<int16_t>(0x8000)));
    for (; k + 64 <= to; k += 64) {
        uint64_t u[2], d[2], b[2], a[2];
        for (int h = 0; h < 2; ++h) {
            const int at = k + 32 * h;
            const __m256i c0 = biased16(s, at);
            const __m256i c1 = biased16(s, at + 16);
            const __m256i p0 = biased16(s, at - 1);
            const __m256i p1 = biased16(s, at + 15);
            u[h] = mask32(_mm256_cmpgt_epi16(c0, p0), _mm256_cmpgt_epi16(c1, p1));
            d[h] = mask32(_mm256_cmpgt_epi16(p0, c0), _mm256_cmpgt_epi16(p1, c1));
            b[h] = mask32(_mm256_cmpgt_epi16(level, c0), _mm256_cmpgt_epi16(level, c1));
            a[h] = mask32(_mm256_cmpgt_epi16(c0, level), _mm256_cmpgt_epi16(c1, level));
        }
        const auto w = static_cast<size_t>(k >> 6);
        up[w] = u[0] | u[1] << 32;
        down[w] = d[0] | d[1] << 32;
        below[w] = b[0] | b[1] << 32;
        above[w] = a[0] | a[1] << 32;
    }
    return k;
}

// The turn codes (see build_turn_values) of the sixteen visits from `at`,
// their turn bits given in every lane.
TARNIX_WIDE inline void sixteen_turn_values(const uint16_t *s, int at, __m256i bits, int16_t *dark, int16_t *light) {
    const __m256i lanes = _mm256_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384,
                                            static_cast<int16_t>(0x8000));
    const __m256i flip = _mm256_set1_epi16(0x7FFF);
    const __m256i turns = _mm256_cmpeq_epi16(_mm256_and_si256(bits, lanes), lanes);
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + at - 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(dark + at), _mm256_xor_si256(_mm256_and_si256(p, turns), flip));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(light + at), _mm256_xor_si256(_mm256_andnot_si256(p, turns), flip));
}

TARNIX_WIDE inline void sixteen_turn_values(const uint16_t *s, int at, const uint64_t *turn, int16_t *dark,
                                            int16_t *light) {
    const auto bits = static_cast<int16_t>((turn[at >> 6] >> (at & 63)) & 0xFFFFu);
    sixteen_turn_values(s, at, _mm256_set1_epi16(bits), dark, light);
}

// The turn codes of the visits from k (a multiple of 16) on while sixteen
// fit before `to`, sixteen to a vector. Returns where it stopped.
TARNIX_WIDE int turn_values_avx2(const uint16_t *s, int k, int to, const uint64_t *turn, int16_t *dark,
                                 int16_t *light) {
    for (; k + 16 <= to && (k & 63) != 0; k += 16) sixteen_turn_values(s, k, turn, dark, light);
    // Whole words: the word in every quarter of a vector, and each
    // sixteen's bits picked from it into every lane by a byte shuffle.
    const __m256i pick[4] = {_mm256_set1_epi16(0x0100), _mm256_set1_epi16(0x0302), _mm256_set1_epi16(0x0504),
                             _mm256_set1_epi16(0x0706)};
    for (; k + 64 <= to; k += 64) {
        const __m256i word = _mm256_set1_epi64x(static_cast<int64_t>(turn[k >> 6]));
        for (int q = 0; q < 4; ++q) sixteen_turn_values(s, k + 16 * q, _mm256_shuffle_epi8(word, pick[q]), dark, light);
    }
    for (; k + 16 <= to; k += 16) sixteen_turn_values(s, k, turn, dark, light);
    return k;
}
#endif

// ---- First pass: the elements at the global threshold ----------------------
//
// The profile is visited from sample a + 1 to b - 1; each sample either
// continues the element of the sample before it (it lies beyond t on the
// element's side: below t in a bar, above in a space) or starts the next one.
// An element keeps its peak (the deepest sample, first where it is reached)
// and its inflection: the shallowest sample at which the profile turns, that
// is, where a step between samples goes the other way than the last step
// that was not flat. The turns of a visit count for the element it ends or
// continues.
//
// Visit by visit that is one walk; here each of those figures is found for
// a whole element at once. The turns alternate between crests (a step down
// after one up) and troughs, and a trough lies no higher than the crests
// beside it: a bar's inflection is its highest crest, or its only trough
// when it has no crest, and a space's the other way round. That is the
// bar's highest turn of either kind: a trough in the element has a crest of
// the element on one side or none at all (two troughs have a crest between
// them), and it lies strictly below the crests beside it. A space's is its
// lowest turn. Those extremes are taken sixteen or eight visits at a time
// over the turn codes, made once per profile.

// The steps of the profile as bits, one for each visited sample k: the step
// from s[k - 1] goes up or down, s[k] lies below or above t, the profile
// turns at a crest or a trough.
class StepBits {
  public:
    // Bits for k in [from, to), 1 <= from < to <= the profile's length;
    // `rising` is the direction of the last step before `from`.
    __attribute__((always_inline)) void build(const uint16_t *s, int from, int to, int32_t t, bool rising) {
        const auto words = static_cast<size_t>(to >> 6) + 1;
        if (bits_.size() < 6 * words) bits_.resize(6 * words);
        up_ = bits_.data();
        down_ = up_ + words;
        below_ = down_ + words;
        above_ = below_ + words;
        turn_ = above_ + words;
        if (turn_capacity_ < 2 * 64 * words) {
            // Every code is written before it is read: no zeroing.
            turn_capacity_ = 2 * 64 * words;
            turn_values_ = std::make_unique_for_overwrite<int16_t[]>(turn_capacity_);
        }
        dark_turns_ = turn_values_.get();
        light_turns_ = dark_turns_ + 64 * words;
        const auto first = static_cast<size_t>(from >> 6);
        const auto last = static_cast<size_t>((to - 1) >> 6);
        for (uint64_t *b : {up_, down_, below_, above_}) std::fill(b + first, b + last + 1, uint64_t{0});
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
        struct Sixteen {
            uint64_t up, down, below, above;
        };
        auto sixteen = [&](int at) {
            const __m128i c0 = load(at);
            const __m128i c1 = load(at + 8);
            const __m128i p0 = load(at - 1);
            const __m128i p1 = load(at + 7);
            return Sixteen{mask(_mm_cmpgt_epi16(c0, p0), _mm_cmpgt_epi16(c1, p1)),
                           mask(_mm_cmpgt_epi16(p0, c0), _mm_cmpgt_epi16(p1, c1)),
                           mask(_mm_cmpgt_epi16(level, c0), _mm_cmpgt_epi16(level, c1)),
                           mask(_mm_cmpgt_epi16(c0, level), _mm_cmpgt_epi16(c1, level))};
        };
        auto add_sixteen = [&](int at) {
            const Sixteen b = sixteen(at);
            const int shift = at & 63;
            const auto w = static_cast<size_t>(at >> 6);
            up_[w] |= b.up << shift;
            down_[w] |= b.down << shift;
            below_[w] |= b.below << shift;
            above_[w] |= b.above << shift;
        };
        for (; k + 16 <= to && (k & 63) != 0; k += 16) add_sixteen(k);
#if defined(TARNIX_AVX2)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2 && element_wide_vectors) k = step_words_avx2(s, k, to, t, up_, down_, below_, above_);
#endif
        // Whole words: four sixteens gathered in registers, stored once.
        for (; k + 64 <= to; k += 64) {
            const Sixteen b0 = sixteen(k);
            const Sixteen b1 = sixteen(k + 16);
            const Sixteen b2 = sixteen(k + 32);
            const Sixteen b3 = sixteen(k + 48);
            const auto w = static_cast<size_t>(k >> 6);
            up_[w] = b0.up | b1.up << 16 | b2.up << 32 | b3.up << 48;
            down_[w] = b0.down | b1.down << 16 | b2.down << 32 | b3.down << 48;
            below_[w] = b0.below | b1.below << 16 | b2.below << 32 | b3.below << 48;
            above_[w] = b0.above | b1.above << 16 | b2.above << 32 | b3.above << 48;
        }
        for (; k + 16 <= to; k += 16) add_sixteen(k);
#endif
        for (; k < to; ++k) one(k);

        // The turns, a word at a time. `lifted` marks the samples whose last
        // step that was not flat went up: each step up, and the flat steps
        // after it, filled by an addition whose carry runs through them.
        // Before `from` every step counts as flat, so the direction before
        // the walk enters as a carry into bit 0 of the first word.
        uint64_t carry = rising ? 1 : 0;
        for (size_t i = first; i <= last; ++i) {
            const uint64_t flat = ~(up_[i] | down_[i]);
            const uint64_t seeds = ((up_[i] << 1) | carry) & flat;
            const uint64_t lifted = up_[i] | (((flat + seeds) ^ flat) & flat);
            const uint64_t before = (lifted << 1) | carry;        // the same for the sample before
            turn_[i] = (down_[i] & before) | (up_[i] & ~before);  // a crest or a trough
            carry = lifted >> 63;
        }
        build_turn_values(s, from, to);
    }

    // The first j in [k, end) (k < end) where s[j] is not beyond t on a
    // bar's (Dark) or a space's side, or end.
    template <bool Dark>
    __attribute__((always_inline)) int element_end(int k, int end) const {
        const uint64_t *inside = Dark ? below_ : above_;
        auto i = static_cast<size_t>(k >> 6);
        uint64_t w = ~inside[i] & (~uint64_t{0} << (k & 63));
        const auto last = static_cast<size_t>((end - 1) >> 6);
        while (w == 0) {
            if (++i > last) return end;
            w = ~inside[i];
        }
        return std::min(static_cast<int>(i * 64) + std::countr_zero(w), end);
    }

    // The turn codes of a bar's visits (Dark) or a space's, indexed by visit,
    // for the visits in [from, to) of the last build.
    template <bool Dark>
    __attribute__((always_inline)) const int16_t *turns() const {
        return Dark ? dark_turns_ : light_turns_;
    }

  private:
    // The turn codes of the visits in [from, to) from the turn bits.
    __attribute__((always_inline)) void build_turn_values(const uint16_t *s, int from, int to) {
        auto one = [&](int k) {
            const bool turn = ((turn_[k >> 6] >> (k & 63)) & 1) != 0;
            const int32_t p = s[k - 1];
            dark_turns_[k] = static_cast<int16_t>((turn ? p : 0) ^ kDarkTurnFlip);
            light_turns_[k] = static_cast<int16_t>((turn ? p : 65535) ^ kLightTurnFlip);
        };
        int k = from;
#if defined(__SSE2__)
        for (; k < to && (k & 15) != 0; ++k) one(k);
#if defined(TARNIX_AVX2)
        static const bool avx2 = __builtin_cpu_supports("avx2");
        if (avx2 && element_wide_vectors) k = turn_values_avx2(s, k, to, turn_, dark_turns_, light_turns_);
#endif
        // Eight visits at a time: their turn bits as lane masks, s[k - 1]
        // kept where a lane turns; a bar's code is (p & turn) ^ 0x7FFF, a
        // space's (~p & turn) ^ 0x7FFF, which is p ^ 0x8000 at a turn.
        const __m128i lanes = _mm_setr_epi16(1, 2, 4, 8, 16, 32, 64, 128);
        const __m128i flip = _mm_set1_epi16(kDarkTurnFlip);
        for (; k + 8 <= to; k += 8) {
            const auto bits = static_cast<int16_t>((turn_[k >> 6] >> (k & 63)) & 0xFFu);
            const __m128i turn = _mm_cmpeq_epi16(_mm_and_si128(_mm_set1_epi16(bits), lanes), lanes);
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k - 1));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dark_turns_ + k), _mm_xor_si128(_mm_and_si128(p, turn), flip));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(light_turns_ + k),
                             _mm_xor_si128(_mm_andnot_si128(p, turn), flip));
        }
#endif
        for (; k < to; ++k) one(k);
    }

    std::vector<uint64_t> bits_;
    uint64_t *up_ = nullptr;
    uint64_t *down_ = nullptr;
    uint64_t *below_ = nullptr;
    uint64_t *above_ = nullptr;
    uint64_t *turn_ = nullptr;
    std::unique_ptr<int16_t[]> turn_values_;
    size_t turn_capacity_ = 0;
    int16_t *dark_turns_ = nullptr;
    int16_t *light_turns_ = nullptr;
};

struct Deepest {
    int32_t value;
    int at;              // where it is first reached
    int32_t inflection;  // over the turn codes, where they were given
};

// The least of the turn codes turns[lo .. hi] as the inflection it stands
// for: 0 for a bar and 65535 for a space when the range is empty (nothing
// is read then, so the codes need not have been made).
template <bool Dark>
__attribute__((always_inline)) inline int32_t turn_extreme(const int16_t *turns, int lo, int hi) {
    int32_t least = kNoTurn;
    for (int k = lo; k <= hi; ++k) least = std::min<int32_t>(least, turns[k]);
    return (least ^ (Dark ? kDarkTurnFlip : kLightTurnFlip)) & 0xFFFF;
}

#if defined(TARNIX_AVX2)
// deepest (below) for sixteen samples or more with the turn codes, sixteen
// at a time. Not forced inline: the element search's AVX2 build takes it
// in, the baseline never calls it.
// s[at .. at + 15] as unsigned numbers in which the deeper is the smaller:
// a bar's as they are, a space's complemented.
template <bool Dark>
TARNIX_WIDE inline __m256i depths16(const uint16_t *s, int at) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + at));
    return Dark ? v : _mm256_xor_si256(v, _mm256_set1_epi16(-1));
}

template <bool Dark>
TARNIX_WIDE inline Deepest deepest_avx2(const uint16_t *s, int from, int to, const int16_t *turns) {
    // The last sixteen may overlap the ones before, which changes neither
    // the least nor its first place.
    __m256i least = depths16<Dark>(s, to - 16);
    __m256i shallow = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(turns + to - 15));
    for (int j = from; j < to - 16; j += 16) {
        least = _mm256_min_epu16(least, depths16<Dark>(s, j));
        shallow = _mm256_min_epi16(shallow, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(turns + j + 1)));
    }
    // Lane 0 of minpos holds the least of eight unsigned numbers; the turn
    // codes' signed least is the unsigned one with the sign bits flipped.
    const __m128i deepest8 =
        _mm_minpos_epu16(_mm_min_epu16(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1)));
    const __m128i sign = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    const __m128i shallow8 = _mm_minpos_epu16(
        _mm_xor_si128(_mm_min_epi16(_mm256_castsi256_si128(shallow), _mm256_extracti128_si256(shallow, 1)), sign));
    const int32_t inflection = static_cast<int32_t>(
        (static_cast<uint32_t>(_mm_cvtsi128_si32(shallow8)) ^ 0x8000u ^ (Dark ? kDarkTurnFlip : kLightTurnFlip)) &
        0xFFFF);
    const __m256i deepest_value = _mm256_broadcastw_epi16(deepest8);
    for (int j = from;; j += 16) {
        const int at = std::min(j, to - 16);
        const auto hit =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(depths16<Dark>(s, at), deepest_value)));
        if (hit != 0) {
            const int k = at + std::countr_zero(hit) / 2;
            return {s[k], k, inflection};
        }
    }
}

// deepest (below) for eight to fifteen samples: the first eight and the last
// eight (overlapping) as unsigned numbers in which the deeper is the smaller
// (a space's samples complemented), each eight's least and its first place
// from one instruction. The first place overall is the first eight's when
// its least is the least of all, else the last eight's, whose lanes before
// the first eight's end then hold nothing as deep.
template <bool Dark>
TARNIX_WIDE inline Deepest deepest8_avx2(const uint16_t *s, int from, int to, const int16_t *turns) {
    constexpr uint32_t flip = Dark ? 0 : 0xFFFF;
    const __m128i flip8 = _mm_set1_epi16(static_cast<int16_t>(flip));
    // Bits 0-15 the least, 16-18 its lane.
    const auto head = static_cast<uint32_t>(_mm_cvtsi128_si32(
        _mm_minpos_epu16(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + from)), flip8))));
    const auto tail = static_cast<uint32_t>(_mm_cvtsi128_si32(
        _mm_minpos_epu16(_mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + to - 8)), flip8))));
    const bool in_head = (head & 0xFFFF) <= (tail & 0xFFFF);
    const uint32_t deepest = in_head ? head : tail;
    const int k = (in_head ? from : to - 8) + static_cast<int>(deepest >> 16);
    // The turn codes of the visits from + 1 .. to: their signed least, as
    // the unsigned least of the codes with the sign bit flipped.
    const __m128i sign = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    __m128i codes = _mm_set1_epi16(kNoTurn);
    if (turns != nullptr)
        codes = _mm_min_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(turns + from + 1)),
                              _mm_loadu_si128(reinterpret_cast<const __m128i *>(turns + to - 7)));
    const auto shallow = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(codes, sign))));
    const int32_t inflection =
        static_cast<int32_t>((shallow ^ 0x8000u ^ (Dark ? kDarkTurnFlip : kLightTurnFlip)) & 0xFFFF);
    return {static_cast<int32_t>((deepest ^ flip) & 0xFFFF), k, inflection};
}
#endif

// The deepest sample of s[from .. to - 1] (from < to) for a bar (Dark: the
// lowest) or a space, and where it is first reached; with `turns`, the
// inflection over the turn codes of the visits from + 1 .. to as well.
template <bool Dark, bool Wide>
__attribute__((always_inline)) inline Deepest deepest(const uint16_t *s, int from, int to, const int16_t *turns) {
#if defined(TARNIX_AVX2)
    if constexpr (Wide) {
        if (to - from >= 16 && turns != nullptr) return deepest_avx2<Dark>(s, from, to, turns);
        if (to - from >= 8 && to - from < 16) return deepest8_avx2<Dark>(s, from, to, turns);
    }
#endif
#if defined(__SSE2__)
    if (to - from >= 8) {
        constexpr int32_t turn_flip = Dark ? kDarkTurnFlip : kLightTurnFlip;
        // Eight at a time, as signed 16-bit numbers in which the deeper is
        // the smaller (the bias 0x8000 for a bar, the complement 65535 - s
        // with that bias for a space); the last eight may overlap the ones
        // before, which changes neither the least nor its first place. The
        // turn codes of the visits one place on go along in a second least.
        const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(Dark ? 0x8000 : 0x7FFF));
        auto load = [&](int at) {
            return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at)), flip);
        };
        auto turn_codes = [&](int at) {
            return turns != nullptr ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(turns + at + 1))
                                    : _mm_set1_epi16(kNoTurn);
        };
        __m128i least = load(to - 8);
        __m128i shallow = turn_codes(to - 8);
        for (int j = from; j < to - 8; j += 8) {
            least = _mm_min_epi16(least, load(j));
            if (turns != nullptr) shallow = _mm_min_epi16(shallow, turn_codes(j));
        }
        // Both leasts at once: lanes 0-3 of the halves' minimum come from
        // the samples, lanes 4-7 from the turn codes; lane 0 and lane 4 end
        // with the least of each.
        __m128i both = _mm_min_epi16(_mm_unpacklo_epi64(least, shallow), _mm_unpackhi_epi64(least, shallow));
        both = _mm_min_epi16(both, _mm_shuffle_epi32(both, 0xB1));
        both = _mm_min_epi16(both, _mm_srli_epi32(both, 16));
        const int32_t inflection = (_mm_extract_epi16(both, 4) ^ turn_flip) & 0xFFFF;
        least = _mm_shuffle_epi32(_mm_shufflelo_epi16(both, 0), 0);
        for (int j = from;; j += 8) {
            const int at = std::min(j, to - 8);
            const auto hit = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi16(load(at), least)));
            if (hit != 0) {
                const int k = at + std::countr_zero(hit) / 2;
                return {s[k], k, inflection};
            }
        }
    }
#endif
    Deepest d{s[from], from, turns != nullptr ? turn_extreme<Dark>(turns, from + 1, to) : 0};
    for (int k = from + 1; k < to; ++k)
        if (Dark ? s[k] < d.value : s[k] > d.value) d = {s[k], k, d.inflection};
    return d;
}

struct Cut {
    int last = 0;             // index of the last element
    bool full = false;        // the records ran out: the last element ends at a crossing
    int last_end = 0;         // that crossing
    bool first_dark = false;  // element 0 is a bar
};

// The first pass without the widths: every element's START (from element
// 1), PEAK, INFLECTION, ERN and PEAKPOS.
template <bool Wide>
__attribute__((always_inline)) inline Cut cut_elements(BARINFO_T *bip, const uint16_t *s, int a, int b, int32_t t) {
    // Kept from call to call: grown to the longest profile once, not per scan.
    thread_local StepBits steps;
    const bool first_dark = s[a] < t;
    if (a + 1 < b) steps.build(s, a + 1, b, t, !first_dark);
    int e = 0;
    int from = a;  // the element's first sample (for element 0 the search's first)
    Cut cut;
    // Element e, a bar (Dark) or a space; true when it was the last.
    auto element = [&]<bool Dark, bool First>() __attribute__((always_inline)) {
        int end = b;  // the crossing that ends it, or b
        if (from + 1 < b) end = steps.element_end<Dark>(from + 1, b);
        const bool closed = end < b;
        // Its samples, the first at least; the visits that end or continue it.
        // A closed element's visits from + 1 .. end are those of its samples
        // one place on; the last element's end at b - 1.
        const int upto = std::max(end, from + 1);
        Deepest peak = deepest<Dark, Wide>(s, from, upto, closed ? steps.turns<Dark>() : nullptr);
        // The search starts with the first sample's level but the next one's
        // place, and moves only to a deeper sample. Only element 0 has a
        // sample at a: every later one starts past it.
        if (First && peak.at == a) peak.at = a + 1;
        int32_t inflection = peak.inflection;
        if (!closed) {
            inflection = turn_extreme<Dark>(steps.turns<Dark>(), from + 1, b - 1);
            if (Dark ? inflection < peak.value : inflection > peak.value) inflection = peak.value;
        }
        BARINFO_T &el = bip[e];
        el.PEAK = static_cast<uint16_t>(peak.value);
        el.INFLECTION = static_cast<uint16_t>(inflection);
        el.ERN = static_cast<uint16_t>(std::abs(peak.value - inflection));
        if (!closed) {
            el.PEAKPOS = b;
            cut = {e, false, b, first_dark};
            return true;
        }
        el.PEAKPOS = peak.at;
        if (++e == kMaxElements) {
            cut = {kMaxElements - 1, true, end, first_dark};
            return true;
        }
        bip[e].START = end;
        from = end;
        return false;
    };
    // Bars and spaces in turn, from the kind of element 0.
    bool done = first_dark ? element.template operator()<true, true>()
                           : element.template operator()<false, true>() || element.template operator()<true, false>();
    while (!done && !element.template operator()<false, false>() && !element.template operator()<true, false>()) {}
    return cut;
}

// add_ones' arithmetic, inlined into the element search so that its AVX2
// build does not call code built for the baseline: with the upper halves of
// the wide registers still in use, every instruction of such a callee waits
// on them, and add_ones runs at each element.
//
// n ones added to x >= 1.0 with x + n < 2^22.
__attribute__((always_inline)) inline float ones_added_from_one(float x, int64_t n) {
    // From 1.0 on, x is a whole number of units of 2^-23, and adding 1.0
    // leaves the bits of its fraction alone, except that the addition that
    // enters the binade [2^e, 2^(e+1)) must round bit e-1 away: an exact tie,
    // rounded to even, so bit e-1 is carried upwards when bit e is set. Bit
    // by bit, from bit 0 up to the binade of the sum, a carry goes on when
    // two of bit e-1, bit e and the carry from below are set: the carry of
    // adding the fraction to itself shifted down by one bit, which reaches
    // bit e of the sum when the bits below e of the two add up to 2^e or more.
    const auto units = static_cast<int64_t>(x * 0x1p23f);
    const int64_t sum = units + (n << 23);  // at least 2^23
    const int e = 63 - __builtin_clzll(static_cast<uint64_t>(sum)) - 23;
    const int64_t half_below = (sum >> 1) & ((int64_t{1} << e) - 1);
    return static_cast<float>(((sum + half_below) >> e) << e) * 0x1p-23f;
}

__attribute__((always_inline)) inline float ones_added(float x, int64_t n) {
    // Below 1.0 an addition may round away any bit of x: those few (two for
    // x >= -1) are made one at a time.
    for (; n > 0 && !(x >= 1.0f); --n) x += 1.0f;
    if (n == 0) return x;
    // Sums that reach 2^22, far beyond any profile, by the plain additions.
    if (static_cast<double>(x) + static_cast<double>(n) >= 0x1p22) return add_ones_by_steps(x, n);
    return ones_added_from_one(x, n);
}

// ones_added for the second pass's running width, which starts each edge at
// minus a part of a step, in [-1, 0): the first two additions are made at
// once, without a test between them, and leave it in [1, 2], where the
// integer steps take over (they give what the additions one at a time give
// from any x >= 1, so it does not matter that one addition may already have
// reached 1.0).
__attribute__((always_inline)) inline float ones_added_past_part(float x, int64_t n) {
    // x in [-1, 0): the sign bit and a magnitude from the least above zero
    // up to 1.0 (which leaves out -0 and NaNs).
    if (std::bit_cast<uint32_t>(x) - 0x80000001u <= 0x3F7FFFFFu && n >= 2 && n < (int64_t{1} << 21))
        return ones_added_from_one((x + 1.0f) + 1.0f, n - 2);
    return ones_added(x, n);
}

// The width the first pass gives element e: from the crossing that starts it
// (element 0: from the `sl` samples of quiet zone left out of the search)
// one for each sample that continues it, and the part of a sample up to the
// crossing that ends it.
__attribute__((always_inline)) inline float first_pass_width(const BARINFO_T *bip, const uint16_t *s, int32_t t, int e,
                                                             const Cut &cut, int a, int b, int sl) {
    const int from = e == 0 ? a : bip[e].START;
    const float start = e == 0 ? static_cast<float>(sl) : 1.0f - crossing(t, s[from - 1], s[from]);
    const bool ends = e < cut.last || cut.full;
    const int to = e < cut.last ? bip[e + 1].START : cut.full ? cut.last_end : b;
    const float counted = ones_added(start, std::max(0, to - from - 1));
    return ends ? counted + crossing(t, s[to - 1], s[to]) : counted;
}

#if defined(TARNIX_AVX2)
// The crossings of `level` by the steps into s[at .. at + 15] as bits (see
// for_each_crossing), sixteen steps to a vector. Not forced inline: the
// element search's AVX2 build takes it in, the baseline never calls it.
__attribute__((target("avx2,bmi,bmi2"))) inline unsigned crossings16_avx2(const uint16_t *s, int at, int32_t level,
                                                                          bool rising) {
    const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(rising ? 0x8000 : 0x7FFF));
    const __m256i lv = _mm256_xor_si256(_mm256_set1_epi16(static_cast<int16_t>(level)), flip);
    const __m256i before = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + at - 1)), flip);
    const __m256i here = _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + at)), flip);
    const __m256i hit = _mm256_andnot_si256(_mm256_cmpgt_epi16(lv, here), _mm256_cmpgt_epi16(lv, before));
    // Two bits a lane; every other one is the lane's.
    return _pext_u32(static_cast<uint32_t>(_mm256_movemask_epi8(hit)), 0x55555555u);
}
#endif

// ---- Second pass: each edge at its local threshold ----------------------------

// Calls on_cross(k), in order, for every k in [from, to] (from >= 1) where the
// profile crosses `level` from s[k - 1] to s[k]: s[k - 1] < level <= s[k]
// when rising, s[k - 1] > level >= s[k] when falling. The profile's samples
// go up to s[last_sample].
template <bool Wide, class OnCross>
__attribute__((always_inline)) inline void for_each_crossing(const uint16_t *s, int from, int to, int last_sample,
                                                             int32_t level, bool rising, OnCross &&on_cross) {
    int k = from;
#if defined(__SSE2__)
    // Sixteen or eight steps at a time, as signed 16-bit numbers: the bias
    // 0x8000 keeps the samples' order, and a falling crossing is a rising
    // one of the samples' complements (65535 - s). The last block may reach
    // past `to` while it stays within the profile; its bits past `to` are
    // dropped.
    const __m128i flip = _mm_set1_epi16(static_cast<int16_t>(rising ? 0x8000 : 0x7FFF));
    const __m128i lv = _mm_xor_si128(_mm_set1_epi16(static_cast<int16_t>(level)), flip);
    auto hits = [&](int at) {  // lane i: the step into s[at + i] crosses
        const __m128i before = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at - 1)), flip);
        const __m128i here = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at)), flip);
        return _mm_andnot_si128(_mm_cmpgt_epi16(lv, here), _mm_cmpgt_epi16(lv, before));
    };
    auto block16 = [&](int at) {
#if defined(TARNIX_AVX2)
        if constexpr (Wide) return crossings16_avx2(s, at, level, rising);
#endif
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(hits(at), hits(at + 8))));
    };
    auto block = [&](int at) {
        const __m128i hit = hits(at);
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(hit, hit))) & 0xFFu;
    };
    // Away from the profile's end every block is read whole, the last one
    // with its bits past `to` dropped: one loop for all of them.
    if (to + 15 <= last_sample) {
        for (; k <= to; k += 16)
            for (unsigned mask = block16(k) & ((2u << std::min(to - k, 15)) - 1); mask != 0; mask &= mask - 1)
                on_cross(k + std::countr_zero(mask));
        return;
    }
    for (; k + 15 <= to; k += 16)
        for (unsigned mask = block16(k); mask != 0; mask &= mask - 1) on_cross(k + std::countr_zero(mask));
    if (k <= to && k + 15 <= last_sample) {
        for (unsigned mask = block16(k) & ((2u << (to - k)) - 1); mask != 0; mask &= mask - 1)
            on_cross(k + std::countr_zero(mask));
        return;
    }
    for (; k + 7 <= to; k += 8)
        for (unsigned mask = block(k); mask != 0; mask &= mask - 1) on_cross(k + std::countr_zero(mask));
    if (k <= to && k + 7 <= last_sample) {
        for (unsigned mask = block(k) & ((2u << (to - k)) - 1); mask != 0; mask &= mask - 1)
            on_cross(k + std::countr_zero(mask));
        return;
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
//
// Only one side of the first pass's crossing E = START of the next element
// needs a search. Past the element's first sample every sample lies strictly
// beyond t on its side (below t in a bar), the next element's first sample E
// on t or beyond on the other side, and so on up to the next peak. A bar's
// walk goes up (its peak is at most t, the space's at least t); a crossing
// after E steps from a sample at or above t, so the level lies above t, and
// one before E steps onto a sample below t, so the level lies below t. A
// space's walk goes down the same way, or up between two peaks on t, which
// leaves no place but E. So a walk whose level lies on its element's side of
// t, or on t, crosses only in (from, E]; any other only in [E, to].
template <bool Wide>
__attribute__((always_inline)) inline EdgeExtremes local_threshold_widths(BARINFO_T *bip, const uint16_t *s,
                                                                          int last_sample, const Cut &cut, int a, int b,
                                                                          int sl, int sr, int32_t t) {
    // The running width as its start and the ones added to it since.
    float start = static_cast<float>(bip[0].PEAKPOS) + static_cast<float>(sl) - static_cast<float>(a + 1);
    int64_t ones = 0;
    // The sample the first walk's first visit steps from.
    const int32_t prev = s[std::min(a + 1, last_sample)];
    // The elements whose walk crossed nowhere keep the first pass's width,
    // which depends on the records' STARTs alone: made after the walks.
    static_assert(kMaxElements % 64 == 0);
    uint64_t uncrossed[kMaxElements / 64];
    std::fill(uncrossed, uncrossed + (cut.last >> 6) + 1, uint64_t{0});
    // The edge contrast and defect figures of the records (the least step
    // between neighbouring peaks, the largest ERN), taken on the way: each
    // walk reads both its peaks.
    int32_t least_step = 65535;
    int32_t largest_ern = 0;
    int el = 0;
    // Element el's walk, from a bar (Dark) or a space; First for element 0.
    auto walk = [&]<bool Dark, bool First>() __attribute__((always_inline)) {
        const int32_t here = bip[el].PEAK;
        const int32_t next = bip[el + 1].PEAK;
        least_step = std::min(least_step, std::abs(next - here));
        largest_ern = std::max<int32_t>(largest_ern, bip[el].ERN);
        const int32_t local = (here + next) / 2;
        const bool rising = next >= here;
        const int from = std::max(bip[el].PEAKPOS, 0);
        const int to = std::min(bip[el + 1].PEAKPOS, last_sample);
        const int edge = bip[el + 1].START;
        const bool before_edge = Dark ? local <= t : local >= t;
        bool crossed = false;
        if (from <= to) {
            // Each crossing would set the width anew and start the next one
            // at minus its part of the step, so only the walk's last crossing
            // and the one before it (where that width starts, when it lies in
            // this walk) count: the walk notes the two, the figures are made
            // once, from the same samples.
            int last = -1;
            int before_last = -1;
            auto note = [&](int k) {
                before_last = last;
                last = k;
            };
            // The first visit steps from the sample the last walk ended on.
            // Past the first walk that is the same sample (the peaks' places
            // lie in the profile and do not decrease, so each walk starts
            // where the last one ended): no crossing there, and only the
            // first walk needs to know it.
            if constexpr (First) {
                const int32_t first = s[from];
                if (rising ? prev < local && local <= first : prev > local && local >= first) note(from);
            }
            const int lo = before_edge ? from + 1 : std::max(from + 1, edge);
            const int hi = before_edge ? std::min(to, edge) : to;
            for_each_crossing<Wide>(s, lo, hi, last_sample, local, rising, note);
            int uncounted = from;  // the first visit not yet in `ones`
            if (last >= 0) {
                // A crossing steps between two different samples.
                auto part = [&](int k) {
                    const int32_t before = First && k == from ? prev : s[k - 1];
                    return static_cast<float>(local - before) / static_cast<float>(s[k] - before);
                };
                if (before_last >= 0) {
                    start = -part(before_last);
                    ones = 0;
                    uncounted = before_last + 1;
                }
                const float f = part(last);
                bip[el].WIDTH = ones_added_past_part(start, ones + (last - uncounted)) + f;
                start = -f;
                ones = 0;
                uncounted = last + 1;
                crossed = true;
            }
            ones += to + 1 - uncounted;
        }
        if (!crossed) uncrossed[el >> 6] |= uint64_t{1} << (el & 63);
        return ++el == cut.last;
    };
    // Bars and spaces in turn, from the kind of element 0.
    bool done = cut.first_dark ? walk.template operator()<true, true>()
                               : walk.template operator()<false, true>() || walk.template operator()<true, false>();
    while (!done && !walk.template operator()<false, false>() && !walk.template operator()<true, false>()) {}
    if (!cut.full) bip[cut.last].WIDTH = static_cast<float>(sr) + ones_added(start, ones) + 1.0f;
    for (int w = 0; w <= (cut.last - 1) >> 6; ++w)
        for (uint64_t bits = uncrossed[w]; bits != 0; bits &= bits - 1) {
            const int e = w * 64 + std::countr_zero(bits);
            bip[e].WIDTH = first_pass_width(bip, s, t, e, cut, a, b, sl);
        }
    largest_ern = std::max<int32_t>(largest_ern, bip[cut.last].ERN);
    return {static_cast<uint16_t>(least_step), static_cast<uint16_t>(largest_ern)};
}

}  // namespace

float add_ones_by_steps(float x, int64_t n) {
    for (; n > 0; --n) x += 1.0f;
    return x;
}

float add_ones(float x, int64_t n) { return ones_added(x, n); }

float add_ones_past_part(float x, int64_t n) { return ones_added_past_part(x, n); }

namespace {

// The second pass on its own, so that its walk gets the registers to itself.
__attribute__((noinline)) EdgeExtremes threshold_widths(BARINFO_T *bip, const uint16_t *s, int last_sample,
                                                        const Cut &cut, int a, int b, int sl, int sr, int32_t t) {
    return local_threshold_widths<false>(bip, s, last_sample, cut, a, b, sl, sr, t);
}

#if defined(TARNIX_AVX2)
__attribute__((noinline, target("avx2,bmi,bmi2"))) EdgeExtremes threshold_widths_avx2(BARINFO_T *bip, const uint16_t *s,
                                                                                      int last_sample, const Cut &cut,
                                                                                      int a, int b, int sl, int sr,
                                                                                      int32_t t) {
    return local_threshold_widths<true>(bip, s, last_sample, cut, a, b, sl, sr, t);
}
#endif

template <bool Wide>
__attribute__((always_inline)) inline Found find_elements_body(BARINFO_T *bip, const Profile &pr, int32_t t,
                                                               bool local_thresholds) {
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

    const Cut cut = cut_elements<Wide>(bip, s, a, b, t);
    found.last = cut.last;
    if (!local_thresholds || cut.last < 1) {
        for (int e = 0; e <= cut.last; ++e) bip[e].WIDTH = first_pass_width(bip, s, t, e, cut, a, b, sl);
    } else {
#if defined(TARNIX_AVX2)
        if constexpr (Wide)
            found.edges = threshold_widths_avx2(bip, s, last_sample, cut, a, b, sl, sr, t);
        else
#endif
            found.edges = threshold_widths(bip, s, last_sample, cut, a, b, sl, sr, t);
        if (cut.full) bip[cut.last].WIDTH = first_pass_width(bip, s, t, cut.last, cut, a, b, sl);
    }
    return found;
}

#if defined(TARNIX_AVX2)
// The same search compiled for processors with AVX2, BMI1 and BMI2: every
// helper above is inline, so the whole element loop takes the three-operand
// vector forms and the single-instruction bit scans and shifts. No fused
// multiply-add is allowed in it, so every float figure is the baseline's.
__attribute__((target("avx2,bmi,bmi2"))) Found find_elements_avx2(BARINFO_T *bip, const Profile &pr, int32_t t,
                                                                  bool local_thresholds) {
    return find_elements_body<true>(bip, pr, t, local_thresholds);
}
#endif

}  // namespace

Found find_elements(BARINFO_T *bip, const Profile &pr, int32_t t, bool local_thresholds) {
#if defined(TARNIX_AVX2)
    static const bool wide =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    if (wide && element_wide_vectors) return find_elements_avx2(bip, pr, t, local_thresholds);
#endif
    return find_elements_body<false>(bip, pr, t, local_thresholds);
}

void set_element_wide_vectors(bool on) { element_wide_vectors = on; }

#if defined(TARNIX_AVX2)
namespace {

// The extremes of s[from .. to - 1] (at least sixteen samples), sixteen
// samples to a vector, compared as the unsigned numbers they are; the last
// sixteen may overlap the ones before.
TARNIX_WIDE std::pair<uint16_t, uint16_t> extremes_avx2(const uint16_t *s, int from, int to) {
    auto at = [s](int k) { return reinterpret_cast<const __m256i *>(s + k); };
    __m256i least = _mm256_loadu_si256(at(to - 16));
    __m256i most = least;
    __m256i least2 = least, most2 = most;
    int k = from;
    for (; k + 64 <= to - 16; k += 64) {
        const __m256i v0 = _mm256_loadu_si256(at(k)), v1 = _mm256_loadu_si256(at(k + 16));
        const __m256i v2 = _mm256_loadu_si256(at(k + 32)), v3 = _mm256_loadu_si256(at(k + 48));
        least = _mm256_min_epu16(least, _mm256_min_epu16(v0, v1));
        most = _mm256_max_epu16(most, _mm256_max_epu16(v0, v1));
        least2 = _mm256_min_epu16(least2, _mm256_min_epu16(v2, v3));
        most2 = _mm256_max_epu16(most2, _mm256_max_epu16(v2, v3));
    }
    for (; k < to - 16; k += 16) {
        const __m256i v = _mm256_loadu_si256(at(k));
        least = _mm256_min_epu16(least, v);
        most = _mm256_max_epu16(most, v);
    }
    least = _mm256_min_epu16(least, least2);
    most = _mm256_max_epu16(most, most2);
    const __m128i lo = _mm_min_epu16(_mm256_castsi256_si128(least), _mm256_extracti128_si256(least, 1));
    const __m128i hi = _mm_max_epu16(_mm256_castsi256_si128(most), _mm256_extracti128_si256(most, 1));
    // The least of eight in one step; the greatest as the least of the complements.
    const auto lowest = static_cast<uint16_t>(_mm_cvtsi128_si32(_mm_minpos_epu16(lo)));
    const auto highest =
        static_cast<uint16_t>(~_mm_cvtsi128_si32(_mm_minpos_epu16(_mm_xor_si128(hi, _mm_set1_epi16(-1)))));
    return {lowest, highest};
}

}  // namespace
#endif

std::pair<uint16_t, uint16_t> window_extremes(const uint16_t *s, int from, int to) {
#if defined(TARNIX_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && element_wide_vectors && to - from >= 16) return extremes_avx2(s, from, to);
#endif
    int k = from;
    uint16_t lo = 65535;
    uint16_t hi = 0;
#if defined(__SSE2__)
    if (to - from >= 8) {
        // Eight at a time as signed 16-bit numbers after the bias 0x8000,
        // which keeps their order; the last eight may overlap.
        const __m128i bias = _mm_set1_epi16(static_cast<int16_t>(0x8000));
        auto load = [&](int at) {
            return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at)), bias);
        };
        __m128i least = load(to - 8);
        __m128i most = least;
        // Thirty-two at a time in two pairs of running extremes, then eight.
        if (k + 32 <= to - 8) {
            __m128i least2 = least, most2 = most;
            for (; k + 32 <= to - 8; k += 32) {
                const __m128i v0 = load(k), v1 = load(k + 8), v2 = load(k + 16), v3 = load(k + 24);
                least = _mm_min_epi16(least, _mm_min_epi16(v0, v1));
                most = _mm_max_epi16(most, _mm_max_epi16(v0, v1));
                least2 = _mm_min_epi16(least2, _mm_min_epi16(v2, v3));
                most2 = _mm_max_epi16(most2, _mm_max_epi16(v2, v3));
            }
            least = _mm_min_epi16(least, least2);
            most = _mm_max_epi16(most, most2);
        }
        for (; k < to - 8; k += 8) {
            const __m128i v = load(k);
            least = _mm_min_epi16(least, v);
            most = _mm_max_epi16(most, v);
        }
        alignas(16) int16_t lanes[2][8];
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes[0]), _mm_xor_si128(least, bias));
        _mm_store_si128(reinterpret_cast<__m128i *>(lanes[1]), _mm_xor_si128(most, bias));
        for (int i = 0; i < 8; ++i) {
            lo = std::min(lo, static_cast<uint16_t>(lanes[0][i]));
            hi = std::max(hi, static_cast<uint16_t>(lanes[1][i]));
        }
        return {lo, hi};
    }
#endif
    for (; k < to; ++k) {
        lo = std::min(lo, s[k]);
        hi = std::max(hi, s[k]);
    }
    return {lo, hi};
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
    // The end characters' module widths, for the nominal and the measured
    // quiet zones: nothing between changes the characters.
    const float left_module = end_module(*scan.TSP, false);
    const float right_module = end_module(*scan.TSP, true);
    pr.zl = left_module * static_cast<float>(scan.TSP->LMAR.NOM) / timerdiv;
    pr.zr = right_module * static_cast<float>(scan.TSP->RMAR.NOM) / timerdiv;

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
    const auto [lo, hi] = window_extremes(pr.s, from, to);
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

    measured_margins(scan, left_module, right_module);
    margin_verdict(scan.TSP->LMAR, found.left_bounded);
    margin_verdict(scan.TSP->RMAR, found.right_bounded);
    // The records are those of the last search, which took the edge
    // figures when it ran its second pass.
    if (found.edges)
        edge_contrast_and_defects(info, found.edges->least_step, found.edges->largest_ern);
    else
        edge_contrast_and_defects(info, asp);
    return result;
}

}  // namespace tarnix
