// The peak detector: an edge where the signal crosses a threshold that
// follows the last extremes (or their running averages), once per change of
// direction. Its arithmetic is integer; the thresholds are computed in
// floating point, only where a new extreme makes them change.
#include <algorithm>
#include <bit>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/numeric.h"
#include "frame/acquire.h"
#include "frame/detectors.h"
#include "frame/search.h"

namespace tarnix {
namespace detection {
namespace {

constexpr int32_t kFullScale = 65280;

struct PeakParams {
    int32_t decay = 1;
    double factor = 0;
    double offset = 0;
    double inverse = 0;          // 1 / factor
    double rise_limit = 0;       // levels from which the rising threshold is full scale
    bool span_in_range = false;  // (v - offset) / factor lies well inside int32 for every sample v
    // Samples up to span_floor lie at or below the offset (all of them
    // without a positive factor), those from rise_from on at or above the
    // rising threshold's limit.
    int32_t span_floor = INT32_MAX;
    int32_t rise_from = INT32_MIN;
    // The falling threshold's span in fixed point (see falling_threshold_span):
    // where span_fixed, (v * span_a + span_b) / 2^32 stands within 2^-15 of
    // (v - offset) / factor.
    bool span_fixed = false;
    int64_t span_a = 0, span_b = 0;
};

PeakParams peak_params(int32_t decay) {
    const GeneralSettings &g = settings().general;
    // A decay below 1 would divide by zero in the running averages; it
    // behaves as 1: the thresholds follow the last extremes, no averaging.
    PeakParams pp;
    pp.decay = std::max(decay, 1);
    pp.factor = g.factor / 100.0;
    pp.offset = g.offset * static_cast<double>(kFullScale) / 100.0;
    if (pp.factor > 0) {
        pp.inverse = 1.0 / pp.factor;
        pp.rise_limit = kFullScale / pp.factor - pp.offset;
        // The product grows with v; at the top of the scale it decides. Not
        // true for a NaN or an infinity.
        pp.span_in_range = (65535 - pp.offset) * pp.inverse < 0x1p30;
        // A sample v lies at or below the offset exactly when it lies at or
        // below its whole part.
        pp.span_floor = static_cast<int32_t>(std::clamp(std::floor(pp.offset), -1.0, 65535.0));
        // Likewise a sample reaches the limit exactly when it reaches its
        // whole part rounded up.
        pp.rise_from = static_cast<int32_t>(std::clamp(std::ceil(pp.rise_limit), 0.0, 65536.0));
        // With the quotient below 2^30 over the scale and 1 / factor below
        // 2^14, |v * span_a| and |span_b| stay below 2^62, and the rounding
        // of both (at most 2^15 + 2^9 units of 2^-32) keeps the sum within
        // 2^-15 of the quotient the plain conversion truncates.
        if (pp.span_in_range && pp.inverse < 0x1p14) {
            pp.span_fixed = true;
            pp.span_a = std::llround(pp.inverse * 0x1p32);
            pp.span_b = std::llround(-pp.offset * pp.inverse * 0x1p32);
        }
    }
    return pp;
}

// peak_params, worked out again only when the values it comes from change:
// live input runs the detector once for every block of samples the host
// brings. A copy, so that a run keeps the values it started with whatever
// a run started from a host's callback meanwhile leaves here.
PeakParams cached_peak_params(int32_t decay) {
    struct Cache {
        bool valid = false;
        int32_t factor = 0, offset = 0, decay = 0;
        PeakParams pp;
    };
    static Cache cache;
    const GeneralSettings &g = settings().general;
    if (!cache.valid || g.factor != cache.factor || g.offset != cache.offset || decay != cache.decay) {
        cache.pp = peak_params(decay);
        cache.factor = g.factor;
        cache.offset = g.offset;
        cache.decay = decay;
        cache.valid = true;
    }
    return cache.pp;
}

// Thresholds of the peak detector, computed whenever a new extreme starts the
// hysteresis afresh: below a maximum by the offset and the factor, above a
// minimum likewise. The extremes are samples, 0..65535, so that the tests
// against the offset and the rising threshold's limit are integer ones (see
// peak_params).
TARNIX_INLINE inline int32_t falling_threshold(int32_t v, const PeakParams &pp) {
    if (v <= pp.span_floor) return 0;
    if (pp.span_fixed) [[likely]] {
        // The quotient in fixed point (see peak_params) stands within 2^-16
        // of (v - offset) / factor taken exactly, and both the product and
        // the quotient in floating point below stand within 2^-21 of it:
        // where its fraction lies 2^-15 or more from a whole number, all
        // three have the same whole part (the quotient is positive here).
        constexpr uint32_t kMargin = 1u << 17;
        const int64_t fixed = v * pp.span_a + pp.span_b;
        if (static_cast<uint32_t>(fixed) - kMargin <= UINT32_MAX - 2 * kMargin) [[likely]]
            return static_cast<int32_t>(fixed >> 32);
    }
    if (pp.span_in_range) [[likely]] {
        // whole_quotient, with the whole part of a positive quotient below
        // 2^30 by truncation.
        const double x = v - pp.offset;
        const double q = x * pp.inverse;
        const double below = static_cast<double>(static_cast<int32_t>(q));
        const double margin = q * 0x1p-48;
        if (q - below > margin && below + 1.0 - q > margin) return static_cast<int32_t>(below);
        return static_cast<int32_t>(x / pp.factor);
    }
    return whole_quotient(v - pp.offset, pp.factor, pp.inverse);
}

int32_t rising_threshold(int32_t v, const PeakParams &pp) {
    if (v >= pp.rise_from) return kFullScale;
    return static_cast<int32_t>((v + pp.offset) * pp.factor);
}

// Bounds of falling_threshold(v) from the multiplication alone: the product
// lies within a hair of the quotient, so its whole part is the threshold or
// one beside it.
struct ThresholdSpan {
    int32_t lo, hi;
};
[[gnu::noinline]] ThresholdSpan falling_threshold_span_by_product(int32_t v, const PeakParams &pp) {
    if (v <= pp.offset || pp.factor <= 0) return {0, 0};
    // Above the offset the product is positive; where it stays well inside
    // int32 the plain conversion is the saturated one.
    if (pp.span_in_range) [[likely]] {
        const auto t = static_cast<int32_t>((v - pp.offset) * pp.inverse);
        return {std::max(t, 1) - 1, t + 1};
    }
    // Saturated, so that a configured offset far outside the scale gives a
    // wide span instead of an integer overflow.
    const auto t = saturate<int32_t>((v - pp.offset) * pp.inverse);
    return {std::max(t, 1) - 1, std::min(t, INT32_MAX - 1) + 1};
}
// The same bounds, one wider on each side, from the quotient in fixed point
// where the settings allow it: its whole part lies within one of the
// product's.
inline ThresholdSpan falling_threshold_span(int32_t v, const PeakParams &pp) {
    if (v <= pp.span_floor) return {0, 0};
    if (pp.span_fixed) [[likely]] {
        const auto t = static_cast<int32_t>((v * pp.span_a + pp.span_b) >> 32);
        return {std::max(t, 2) - 2, t + 2};
    }
    return falling_threshold_span_by_product(v, pp);
}

int32_t updated_average(int32_t avg, int32_t n, int32_t x, int32_t decay) {
    if (n == 0) return x;  // x * decay / decay, without the division
    return static_cast<int32_t>((static_cast<int64_t>(x) * (decay - n) + static_cast<int64_t>(avg) * n) / decay);
}

// ---- Peak detector: quiet blocks ----------------------------------------------
//
// Most samples of a sweep lie on a bar or a space, far from both thresholds,
// and the detector emits nothing there. The peak loop therefore looks at
// kPeakBlock samples at a time first: where no edge can lie in the block, it
// takes the block in one step (the new extremes, thresholds, direction and
// elapsed ticks that the plain rule would leave after it), and runs the plain
// rule sample by sample everywhere else.
//
// Why no edge can lie in a block: until an element is emitted, the falling
// threshold is either fixed (n_max > 0) or follows each new maximum m as
// falling_threshold(m), which never decreases as m grows; so within the
// block it stays at or below the larger of its value before the block and
// that of the block's highest sample, and at or above its value before the
// block unless a new maximum comes. Likewise the rising threshold stays at or
// above the smaller of its value and that of the block's lowest sample, and
// at or below its value unless a new minimum comes. A falling edge needs a
// sample below the falling threshold after one at or above it, a rising edge
// a sample above the rising threshold after one at or below it; where no
// pair of neighbours passes these bounds, there is none, armed or not.

constexpr int kPeakBlock = 8;
// The rises of a block's moves: one bit a sample, below the falls' bits.
constexpr unsigned kRiseBits = (1u << kPeakBlock) - 1;

// A block of samples beside their predecessors, compared lane by lane with
// levels: 16-bit lanes biased to signed order under SSE2, else one sample at
// a time. A level is a threshold or an extreme clamped to the sample range
// 0..65535.
//
// possible_edges gives the lanes where a falling edge may lie, given bounds
// of the falling threshold over the block (it may lie where the signal falls
// from at or above the lower bound to below the upper one), or a rising
// edge, likewise. Clamping a bound to the sample range keeps this true: a
// fall needs the sample before to lie higher, so below an upper bound past
// 65535 means below 65535, and a lower bound under 0 passes every sample, as
// the clamped 0 does; a lower bound past 65535 only flags samples of 65535
// too. The rising side is the mirror image.
struct BlockLanes {
#if defined(__SSE2__)
    using Level = __m128i;  // biased to signed order, in every lane
    __m128i now;            // the samples, likewise biased
    __m128i before;         // each sample's predecessor

    BlockLanes(const uint16_t *s, int32_t previous) {
        const __m128i bias = _mm_set1_epi16(INT16_MIN);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        now = _mm_xor_si128(v, bias);
        before = _mm_xor_si128(_mm_insert_epi16(_mm_slli_si128(v, 2), previous, 0), bias);
    }
    static Level level(int32_t t) { return level_not_below(std::max(t, -32768)); }
    // The levels of 0 and 65535, as constants.
    static Level bottom_level() { return _mm_set1_epi16(INT16_MIN); }
    static Level top_level() { return _mm_set1_epi16(INT16_MAX); }
    // The level of a value of -32768 or more (a sample or an extreme; a
    // threshold or its bounds may lie anywhere, e.g. with an offset that is
    // not a number): biased, the clamping is the 32- to 16-bit pack's
    // saturation.
    static Level level_not_below(int32_t t) {
        const __m128i v = _mm_packs_epi32(_mm_cvtsi32_si128(t - 32768), _mm_setzero_si128());
        return _mm_shuffle_epi32(_mm_shufflelo_epi16(v, 0), 0);
    }
    // One bit per lane, lowest lane first.
    static unsigned bits(__m128i m) {
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(m, _mm_setzero_si128())));
    }
    bool any_above(Level l) const { return _mm_movemask_epi8(_mm_cmpgt_epi16(now, l)) != 0; }
    bool any_below(Level l) const { return _mm_movemask_epi8(_mm_cmplt_epi16(now, l)) != 0; }
    unsigned possible_edges(Level fall_lo, Level fall_hi, Level rise_lo, Level rise_hi) const {
        const __m128i fell = _mm_cmpgt_epi16(before, now);
        const __m128i rose = _mm_cmpgt_epi16(now, before);
        const __m128i fall =
            _mm_andnot_si128(_mm_cmplt_epi16(before, fall_lo), _mm_and_si128(fell, _mm_cmplt_epi16(now, fall_hi)));
        const __m128i rise =
            _mm_andnot_si128(_mm_cmpgt_epi16(before, rise_hi), _mm_and_si128(rose, _mm_cmpgt_epi16(now, rise_lo)));
        return bits(_mm_or_si128(fall, rise));
    }
    int32_t highest() const { return reduced_max(now); }
    int32_t lowest() const { return reduced_min(now); }
    static int32_t reduced_max(__m128i v) {
        __m128i m = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0x4E));
        m = _mm_max_epi16(m, _mm_shuffle_epi32(m, 0xB1));
        m = _mm_max_epi16(m, _mm_shufflelo_epi16(m, 0xB1));
        return static_cast<int16_t>(_mm_cvtsi128_si32(m)) + 32768;
    }
    static int32_t reduced_min(__m128i v) {
        __m128i m = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0x4E));
        m = _mm_min_epi16(m, _mm_shuffle_epi32(m, 0xB1));
        m = _mm_min_epi16(m, _mm_shufflelo_epi16(m, 0xB1));
        return static_cast<int16_t>(_mm_cvtsi128_si32(m)) + 32768;
    }
    unsigned rose_bits() const { return bits(_mm_cmpgt_epi16(now, before)); }
    unsigned fell_bits() const { return bits(_mm_cmpgt_epi16(before, now)); }
    // The lanes that rose in the low byte, those that fell in the high one.
    unsigned move_bits() const {
        return static_cast<unsigned>(
            _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpgt_epi16(now, before), _mm_cmpgt_epi16(before, now))));
    }
    bool any_outside(Level lo, Level hi) const {
        return _mm_movemask_epi8(_mm_or_si128(_mm_cmpgt_epi16(now, hi), _mm_cmplt_epi16(now, lo))) != 0;
    }
    // The highest and lowest of the first n lanes (1 to kPeakBlock): the
    // others are put out of the way first.
    int32_t highest_of(int n) const {
        return reduced_max(
            _mm_or_si128(_mm_and_si128(first(n), now), _mm_andnot_si128(first(n), _mm_set1_epi16(INT16_MIN))));
    }
    int32_t lowest_of(int n) const {
        return reduced_min(
            _mm_or_si128(_mm_and_si128(first(n), now), _mm_andnot_si128(first(n), _mm_set1_epi16(INT16_MAX))));
    }
    static __m128i first(int n) {
        return _mm_cmpgt_epi16(_mm_set1_epi16(static_cast<int16_t>(n)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
    }
    bool any_rose() const { return _mm_movemask_epi8(_mm_cmpgt_epi16(now, before)) != 0; }
    bool any_fell() const { return _mm_movemask_epi8(_mm_cmpgt_epi16(before, now)) != 0; }
#else
    using Level = int32_t;
    int32_t now[kPeakBlock];
    int32_t before[kPeakBlock];

    BlockLanes(const uint16_t *s, int32_t previous) {
        for (int i = 0; i < kPeakBlock; ++i) {
            now[i] = s[i];
            before[i] = i == 0 ? previous : s[i - 1];
        }
    }
    static Level level(int32_t t) { return std::clamp(t, 0, 65535); }
    static Level level_not_below(int32_t t) { return level(t); }
    static Level bottom_level() { return 0; }
    static Level top_level() { return 65535; }
    template <class Test>
    static unsigned lanes(Test test) {
        unsigned m = 0;
        for (int i = 0; i < kPeakBlock; ++i) m |= static_cast<unsigned>(test(i)) << i;
        return m;
    }
    bool any_above(Level l) const {
        return lanes([&](int i) { return now[i] > l; }) != 0;
    }
    bool any_below(Level l) const {
        return lanes([&](int i) { return now[i] < l; }) != 0;
    }
    unsigned possible_edges(Level fall_lo, Level fall_hi, Level rise_lo, Level rise_hi) const {
        return lanes([&](int i) {
            const bool fall = now[i] < before[i] && now[i] < fall_hi && !(before[i] < fall_lo);
            const bool rise = now[i] > before[i] && now[i] > rise_lo && !(before[i] > rise_hi);
            return fall || rise;
        });
    }
    int32_t highest() const { return highest_of(kPeakBlock); }
    int32_t lowest() const { return lowest_of(kPeakBlock); }
    int32_t highest_of(int n) const { return *std::max_element(now, now + n); }
    int32_t lowest_of(int n) const { return *std::min_element(now, now + n); }
    unsigned rose_bits() const {
        return lanes([&](int i) { return now[i] > before[i]; });
    }
    unsigned fell_bits() const {
        return lanes([&](int i) { return now[i] < before[i]; });
    }
    unsigned move_bits() const { return rose_bits() | fell_bits() << kPeakBlock; }
    bool any_outside(Level lo, Level hi) const { return any_below(lo) || any_above(hi); }
    bool any_rose() const { return rose_bits() != 0; }
    bool any_fell() const { return fell_bits() != 0; }
#endif
};

// Samples that a walk can still give without passing the ring's end.
template <class Walk>
int contiguous_ahead(const Walk &walk) {
    const int slot = walk.pos & kSampleMask;
    const int left = Walk::kLive ? ((walk.end - walk.pos) & kSampleMask) : walk.end - walk.pos;
    return std::min(left, ABUFSIZE - slot);
}

template <class Walk>
void advance(Walk &walk, int n) {
    walk.pos = Walk::kLive ? (walk.pos + n) & kSampleMask : walk.pos + n;
}

bool peak_skipping = true;  // see set_peak_block_skipping

// Division by a block's ticks (kPeakBlock sample periods of 1 .. 65535
// ticks) by a multiplication, exact for every 32-bit numerator: each element
// works out where the timeout may come, and the period seldom changes. Kept
// from one run to the next, as live input runs the detector once for every
// block of samples the host brings.
struct BlockTicksDivider {
    int32_t period = 0;
    Divider by{1};
};
constinit BlockTicksDivider block_ticks = {};

const Divider &block_ticks_divider(int32_t period) {
    if (period != block_ticks.period) [[unlikely]] {
        block_ticks.by = Divider(static_cast<uint32_t>(kPeakBlock * period));
        block_ticks.period = period;
    }
    return block_ticks.by;
}

// The detector's state lives in the engine's acquisition state, which the
// driver and the host's callbacks see; a run keeps the walk and the settings
// in force beside it, and thresholds that follow their extremes (n_max or
// n_min 0) are computed only when read: "stale" says that one is the
// threshold of the current extreme, not yet computed. Every reader, and the
// hand-over of an element, brings it up to date first.
template <class Walk>
struct PeakState {
    Walk walk;
    const uint16_t *ring;
    int32_t timerdiv, timeout;
    bool fall_stale, rise_stale;
    int32_t result;  // the last timeout element's, -1 before one

    int32_t fall_now(AcquisitionState &a, const PeakParams &pp) {
        if (fall_stale) {
            a.fall_threshold = falling_threshold(a.max, pp);
            fall_stale = false;
        }
        return a.fall_threshold;
    }
    int32_t rise_now(AcquisitionState &a, const PeakParams &pp) {
        if (rise_stale) {
            a.rise_threshold = rising_threshold(a.min, pp);
            rise_stale = false;
        }
        return a.rise_threshold;
    }
    void load_settings() {
        const Engine &e = engine();
        timerdiv = e.settings.general.timerdiv;
        timeout = e.settings.general.timeout;
        ring = e.sample_ring;
    }
    void load() {
        load_settings();
        fall_stale = rise_stale = false;
        walk.load(acq());
    }
    void store(const PeakParams &pp) {
        AcquisitionState &a = acq();
        fall_now(a, pp);
        rise_now(a, pp);
        walk.store(a);
    }
    // Hands an element to the driver, which, with the search and the host's
    // callbacks, sees and may change the state and the settings. Only a host
    // that feeds samples meanwhile changes the state (and the walk).
    int32_t emit(uint8_t kind, int32_t width, int pos, const PeakParams &pp, const Context &ctx) {
        store(pp);
        const uint32_t before = acceptances;
        const int32_t r = driver(to_width(width), pos, kind, ctx);
        if (acceptances == before) {
            load_settings();
        } else {
            load();
        }
        return r;
    }
};

// The plain rule, for up to `n` samples: a falling edge where the signal
// crosses the falling threshold downwards, a rising edge where it crosses
// the rising threshold upwards, each once per change of direction. Returns
// false where a stored sweep stops: at a timeout element that completed a
// decode. Part of the block loop, which hands it the samples of nearly
// every element (a call there costs more than the registers it would
// spare); the detector's own loop, which takes only the samples where a run
// starts or ends, calls it out of line (take_plain).
//
// kEdgeLanes: the samples where an edge may lie in a block before the one
// that may hold the timeout (see take_quiet_blocks). The detector does not
// start afresh there (the blocks run only while it does not, and only a
// timeout element makes it), no timeout lies there, and the walk holds them
// all until an element, after which the rule stops: so those tests fall
// away.
template <bool kEdgeLanes, class Walk>
TARNIX_INLINE inline bool plain_rule(PeakState<Walk> &st, int n, const PeakParams &pp, const Context &ctx) {
    AcquisitionState &a = acq();
    bool go_on = true;
    for (; n > 0 && (kEdgeLanes || st.walk.more()); --n, st.walk.next()) {
        const int pos = st.walk.pos;
        const int32_t s = st.ring[pos & kSampleMask];
        if (!kEdgeLanes && a.fresh) {
            a.fresh = false;
            a.last_direction = 0;
            a.n_max = a.n_min = 0;
            a.max = a.min = s;
            st.fall_stale = st.rise_stale = true;
            a.armed = true;
            a.previous = static_cast<uint16_t>(s);
            continue;
        }
        const int32_t td = st.timerdiv;  // the sample period's, whatever the host changes
        // A sample period counts towards the timeout; short of it (the
        // usual case) the sum needs no clamping.
        if (a.elapsed + td < st.timeout) {
            a.elapsed = static_cast<uint16_t>(a.elapsed + td);
        } else if (!kEdgeLanes && a.elapsed < st.timeout) {
            a.elapsed = to_width(a.elapsed + td);
            if (a.elapsed >= st.timeout) {
                // No edge for `timeout` ticks: a timeout element, and the
                // next sample starts afresh.
                st.result = st.emit(kTimeout, a.elapsed - a.fraction, pos, pp, ctx);
                a.fresh = true;
                a.previous = static_cast<uint16_t>(s);
                if (!Walk::kLive && st.result == kDecoded) {
                    go_on = false;
                    break;
                }
                continue;
            }
        }
        const int32_t p = a.previous;
        if (s > a.max) {
            a.max = s;
            st.fall_stale |= a.n_max == 0;
        }
        if (s < a.min) {
            a.min = s;
            st.rise_stale |= a.n_min == 0;
        }
        // A change of direction arms the detector again.
        if (s != p) {
            const int32_t direction = s > p ? 1 : -1;
            a.armed |= direction != a.last_direction;
            a.last_direction = direction;
        }
        // An edge needs a step across its threshold while armed.
        if (s < p && a.armed && st.fall_now(a, pp) <= p && s < a.fall_threshold) {
            a.fraction = static_cast<uint16_t>((a.fall_threshold - s) * td / (p - s));
            st.emit(kSpaceEnded, a.elapsed - a.fraction, pos, pp, ctx);
            a.elapsed = a.fraction;
            a.avg_max = updated_average(a.avg_max, a.n_max, a.max, pp.decay);
            if (a.n_max < pp.decay - 1) ++a.n_max;
            if (a.n_min > 0) a.fall_threshold = a.rise_threshold = a.avg_max / 2 + a.avg_min / 2;
            a.armed = false;
            a.min = s;
            n = 1;  // disarmed: the blocks take the samples after it
        }
        if (s > p && a.armed && st.rise_now(a, pp) >= p && s > a.rise_threshold) {
            a.fraction = static_cast<uint16_t>((s - a.rise_threshold) * td / (s - p));
            st.emit(kBarEnded, a.elapsed - a.fraction, pos, pp, ctx);
            a.elapsed = a.fraction;
            a.avg_min = updated_average(a.avg_min, a.n_min, a.min, pp.decay);
            if (a.n_min < pp.decay - 1) ++a.n_min;
            if (a.n_max > 0) a.fall_threshold = a.rise_threshold = a.avg_max / 2 + a.avg_min / 2;
            a.armed = false;
            a.max = s;
            n = 1;  // disarmed: the blocks take the samples after it
        }
        a.previous = static_cast<uint16_t>(s);
    }
    return go_on;
}
template <class Walk>
[[gnu::noinline]] bool take_plain(PeakState<Walk> &st, int n, const PeakParams &pp, const Context &ctx) {
    return plain_rule<false>(st, n, pp, ctx);
}

// The levels that blocks are compared with, kept from one run of quiet
// blocks to the next, and what they were made from: mostly still the same.
struct BlockLevels {
    using Level = BlockLanes::Level;
    int32_t leveled_max = -1, leveled_min = -1, leveled_rise = -1;
    ThresholdSpan fall_span{-1, -1};  // the falling threshold lies within it
    // Each level is always that of the value it was made from (a threshold
    // may well be -1), so that a level can stand for its value.
    Level max = BlockLanes::level(-1), min = BlockLanes::level(-1);
    Level fall_lo = BlockLanes::level(-1), fall_hi = BlockLanes::level(-1);
    Level rise = BlockLanes::level(-1);

    void set_fall_span(ThresholdSpan span) {
        fall_span = span;
        fall_lo = BlockLanes::level(span.lo);
        fall_hi = BlockLanes::level(span.hi);
    }
};

// Takes the blocks ahead in which no edge can lie (see above), as the plain
// rule would take them sample by sample, and gives the samples of the others
// where an edge or the timeout may lie to the plain rule, up to the last
// whole block before the walk wraps or ends. Returns how many samples the
// plain rule takes next (the part of a block left there, which live input
// mostly ends with: in one call rather than one sample at a time), 0 when
// the caller is to look again (the run starts afresh, ends or no longer
// follows its extremes), -1 where the run stops. The state is kept in local
// values while the blocks go by. kFollow: both thresholds follow their
// extremes (n_max and n_min 0, as always with a decay of 1); the counts do
// not change while the blocks go by.
template <bool kFollow, class Walk>
TARNIX_INLINE inline int take_quiet_blocks(PeakState<Walk> &st, BlockLevels &lv, const PeakParams &pp,
                                           const Context &ctx) {
    using Level = BlockLanes::Level;
    AcquisitionState &a = acq();
    const uint16_t *ring;
    // The elapsed ticks, counted from the slot the blocks started at (see
    // take_up).
    int32_t period, elapsed_at_first;
    bool counting;
    int32_t n_max, n_min;
    // `stop` ends the whole blocks before the walk ends or wraps, `limit`
    // those before the one that may hold the timeout, if that comes first.
    int first_slot, slot, stop, limit;
    // Values read only where a threshold or a level changes stay in the
    // state; those of every block are kept apart.
    bool &fall_stale = st.fall_stale, &rise_stale = st.rise_stale;
    int32_t &rise_threshold = a.rise_threshold;
    const int32_t &fall_threshold = a.fall_threshold;
    bool armed;
    uint16_t previous;
    int32_t max, min, last_direction;
    // The moves of the last stretch that had any (see follow_moves), 0 when
    // none came since the blocks started: an armed detector only needs its
    // direction when the blocks hand over to the plain rule.
    unsigned last_moves;
    bool levels_stale;
    auto take_up = [&]() TARNIX_INLINE {
        ring = st.ring;
        n_max = kFollow ? 0 : a.n_max;
        n_min = kFollow ? 0 : a.n_min;
        first_slot = slot = st.walk.pos & kSampleMask;
        stop = first_slot + (contiguous_ahead(st.walk) & -kPeakBlock);
        // The plain rule would count a sample period at each sample while
        // the count stands short of the timeout by more than the period, and
        // nothing once it stands at or past the timeout. A block may hold the
        // timeout when the count before it stands short of the timeout by at
        // most a block's ticks; blocks before that one count a block's ticks
        // each: so the count at any slot up to it is that at the first slot
        // plus a period per sample, or stays (no ticks to a period, or past
        // the timeout).
        period = st.timerdiv;
        elapsed_at_first = a.elapsed;
        limit = stop;
        const int32_t block_ticks = kPeakBlock * period, timeout_band = st.timeout - block_ticks;
        counting = period > 0 && elapsed_at_first < timeout_band;
        if (counting) {
            // The first block whose count before it reaches the band; one
            // division where that may lie before `stop`. The numerator lies
            // in 1 .. 65535 + block_ticks - 1, below 2^20, so the unsigned
            // division is the signed one.
            const int32_t short_by = timeout_band - elapsed_at_first;
            if (short_by <= (stop - first_slot) * period) {
                const uint32_t ticks = static_cast<uint32_t>(short_by) + static_cast<uint32_t>(block_ticks) - 1;
                const uint32_t blocks = block_ticks_divider(period).above_one(ticks);
                limit = first_slot + kPeakBlock * static_cast<int>(blocks);
            }
        } else if (period > 0 && elapsed_at_first < st.timeout) {
            limit = first_slot;  // the first block may hold it
        }
        armed = a.armed;
        previous = a.previous;
        max = a.max;
        min = a.min;
        last_direction = a.last_direction;
        last_moves = 0;
        levels_stale = true;
    };
    // `to_edge`: the plain rule takes the samples where an edge may lie
    // next. The direction stays as taken up then: a detector that stayed
    // disarmed has not changed it (a move the other way would have armed
    // it), and the first of those samples moves, so that the rule sets it
    // there before anything reads it but to arm a detector, which an armed
    // one does not need.
    auto put_back = [&](bool to_edge) TARNIX_INLINE {
        advance(st.walk, slot - first_slot);
        a.armed = armed;
        a.elapsed =
            static_cast<uint16_t>(counting ? elapsed_at_first + (slot - first_slot) * period : elapsed_at_first);
        a.previous = previous;
        a.max = max;
        a.min = min;
        if (!to_edge) {
            a.last_direction = last_moves == 0                                         ? last_direction
                               : (last_moves & kRiseBits) > (last_moves >> kPeakBlock) ? 1
                                                                                       : -1;
        }
    };
    auto rise_now = [&]() TARNIX_INLINE {
        if (rise_stale) {
            rise_threshold = rising_threshold(min, pp);
            rise_stale = false;
        }
        return rise_threshold;
    };
    auto update_levels = [&]() TARNIX_INLINE {
        if (max != lv.leveled_max) lv.max = BlockLanes::level_not_below(lv.leveled_max = max);
        if (min != lv.leveled_min) lv.min = BlockLanes::level_not_below(lv.leveled_min = min);
        // A falling threshold not yet computed is bounded cheaply.
        const ThresholdSpan fall =
            fall_stale ? falling_threshold_span(max, pp) : ThresholdSpan{fall_threshold, fall_threshold};
        // A span that holds the threshold's still bounds it: the exact
        // threshold computed for an element mostly lies in the span of the
        // maximum it came from.
        if (fall.lo < lv.fall_span.lo || fall.hi > lv.fall_span.hi) lv.set_fall_span(fall);
        if (rise_now() != lv.leveled_rise) lv.rise = BlockLanes::level(lv.leveled_rise = rise_threshold);
        levels_stale = false;
    };
    // The moves of a stretch of samples, one bit a sample, oldest lowest,
    // the rises in the low byte and the falls in the high one: the last move
    // sets the direction; a move against the one before it (or against the
    // direction before the stretch) arms the detector. A lane rises or
    // falls, not both, so the last move is a rise when the rises' bits make
    // the larger number. An armed detector stays armed, and the blocks read
    // the direction only while it is not: then it is worked out at once,
    // else kept as the moves it comes from.
    auto follow_moves = [&](unsigned moves) TARNIX_INLINE {
        if (moves != 0) {
            if (!armed) {
                const unsigned up = moves & kRiseBits, down = moves >> kPeakBlock;
                armed = (up != 0 && (down != 0 || last_direction != 1)) || (down != 0 && last_direction != -1);
                last_direction = up > down ? 1 : -1;
            }
            last_moves = moves;
        }
    };
    // Takes the first `n` samples (1 to kPeakBlock) of the block from `slot`
    // on, in which no edge and no timeout can lie, as the plain rule would
    // (but for the elapsed ticks, which follow the slot); `inside` says that
    // no sample of the block passes the extremes.
    auto take_quiet_lanes = [&](const BlockLanes &lanes, int n, bool inside) TARNIX_INLINE {
        if (!inside) {
            const int32_t highest = lanes.highest_of(n), lowest = lanes.lowest_of(n);
            if (highest > max) {
                max = highest;
                fall_stale |= n_max == 0;
            }
            if (lowest < min) {
                min = lowest;
                rise_stale |= n_min == 0;
            }
        }
        const unsigned taken = (1u << n) - 1, moves = lanes.move_bits();
        follow_moves(moves & (taken | taken << kPeakBlock));
        previous = ring[slot + n - 1];
    };
    // A disarmed detector stays disarmed while the signal goes on the way it
    // went (the rest of a transition after its edge, or a plateau before the
    // first move back): only a move against the last direction arms it, so
    // no edge can lie in a block without one, whatever the thresholds. The
    // samples of such a block never step back, so its extremes are its ends.
    // Takes the block (all but the elapsed ticks) and returns true, or
    // returns false when some sample moves back.
    auto take_onward_block = [&](const BlockLanes &lanes) TARNIX_INLINE {
        const int32_t first = ring[slot], last = ring[slot + kPeakBlock - 1];
        int32_t lowest, highest;
        if (last_direction == 1 && !lanes.any_fell()) {
            lowest = first;
            highest = last;
        } else if (last_direction == -1 && !lanes.any_rose()) {
            lowest = last;
            highest = first;
        } else {
            return false;
        }
        if (highest > max) {
            max = highest;
            fall_stale |= n_max == 0;
            levels_stale = true;
        }
        if (lowest < min) {
            min = lowest;
            rise_stale |= n_min == 0;
            levels_stale = true;
        }
        previous = static_cast<uint16_t>(last);
        return true;
    };
    // Where an edge may lie in a block: the samples before the first such
    // lane are taken as quiet ones; returns how many samples the plain rule
    // takes next (up to the last such lane).
    auto take_up_to_edge = [&](const BlockLanes &lanes, unsigned edges, bool inside) TARNIX_INLINE {
        const int quiet = std::countr_zero(edges);
        if (quiet > 0) take_quiet_lanes(lanes, quiet, inside);
        slot += quiet;
        return static_cast<int>(std::bit_width(edges)) - quiet;
    };
    // Takes the block of samples from `slot` on (before `limit`, so that no
    // timeout lies in it) in one step, as the plain rule would take it sample
    // by sample, when no edge can lie in it, and returns 0; else takes the
    // samples before the first possible edge and returns how many to take
    // next by the plain rule. The elapsed ticks follow the slot.
    auto take_quiet_block = [&]() TARNIX_INLINE {
        const BlockLanes lanes(ring + slot, previous);
        if (!armed && take_onward_block(lanes)) return 0;
        if (levels_stale) update_levels();
        if (!lanes.any_outside(lv.min, lv.max)) [[likely]] {
            // Both thresholds stay as they are.
            const unsigned edges = lanes.possible_edges(lv.fall_lo, lv.fall_hi, lv.rise, lv.rise);
            if (edges != 0) return take_up_to_edge(lanes, edges, true);
        } else {
            const bool new_max = lanes.any_above(lv.max);
            const bool new_min = lanes.any_below(lv.min);
            // A threshold that follows its extreme may move anywhere up to
            // (or down to) that of the block's new extreme.
            Level fall_lo = lv.fall_lo, fall_hi = lv.fall_hi, rise_lo = lv.rise, rise_hi = lv.rise;
            ThresholdSpan fall_after{};
            Level fall_after_hi{};
            int32_t rise_after = 0;
            Level rise_after_level{};
            const int32_t highest = new_max ? lanes.highest() : max;
            const int32_t lowest = new_min ? lanes.lowest() : min;
            const bool fall_follows = new_max && n_max == 0;
            const bool rise_follows = new_min && n_min == 0;
            if (fall_follows) {
                fall_after = falling_threshold_span(highest, pp);
                fall_after_hi = BlockLanes::level(fall_after.hi);
                fall_lo = BlockLanes::bottom_level();
                // The level of the larger bound (lv.fall_hi is that of
                // lv.fall_span.hi).
                if (fall_after.hi > lv.fall_span.hi) fall_hi = fall_after_hi;
            }
            if (rise_follows) {
                rise_after = rising_threshold(lowest, pp);
                rise_after_level = BlockLanes::level(rise_after);
                // The level of the smaller threshold (lv.rise is that of
                // rise_threshold, see update_levels).
                if (rise_after < rise_threshold) rise_lo = rise_after_level;
                rise_hi = BlockLanes::top_level();
            }
            const unsigned edges = lanes.possible_edges(fall_lo, fall_hi, rise_lo, rise_hi);
            if (edges != 0) return take_up_to_edge(lanes, edges, false);
            if (new_max) {
                max = highest;
                lv.max = BlockLanes::level_not_below(lv.leveled_max = max);
            }
            if (new_min) {
                min = lowest;
                lv.min = BlockLanes::level_not_below(lv.leveled_min = min);
            }
            if (fall_follows) {
                // The threshold of the new maximum, computed when read.
                fall_stale = true;
                lv.fall_span = fall_after;
                lv.fall_lo = BlockLanes::level(fall_after.lo);
                lv.fall_hi = fall_after_hi;
            }
            if (rise_follows) {
                rise_threshold = rise_after;
                lv.leveled_rise = rise_after;
                lv.rise = rise_after_level;
            }
        }
        const unsigned moves = lanes.move_bits();
        follow_moves(moves);
        previous = ring[slot + kPeakBlock - 1];
        return 0;
    };
    take_up();
    for (;;) {
        int plain = 0;
        while (slot != limit) {
            plain = take_quiet_block();
            if (plain != 0) break;
            slot += kPeakBlock;
        }
        // Before the walk ends or wraps, a block that may hold the timeout
        // goes to the plain rule whole.
        const bool edges = plain != 0;
        if (!edges && slot != stop) plain = kPeakBlock;
        put_back(edges);
        if (plain == 0) return kPeakBlock - 1;
        // The samples where an edge may lie, by the plain rule (out of line
        // for the seldom block that may hold the timeout); the blocks go on
        // after them unless the run stops, starts afresh, ends or no longer
        // follows its extremes.
        if (!(edges ? plain_rule<true>(st, plain, pp, ctx) : take_plain(st, plain, pp, ctx))) return -1;
        if (!st.walk.more() || a.fresh || (kFollow && (a.n_max != 0 || a.n_min != 0))) return 0;
        take_up();
    }
}

// The peak detector over a walk: quiet blocks where no edge can lie, the
// plain rule everywhere else. A stored sweep stops at a timeout element that
// completed a decode (kDecoded); else -1.
template <class Walk>
int32_t peak_run(Walk walk, const PeakParams &pp, const Context &ctx) {
    PeakState<Walk> st;
    st.walk = walk;
    st.load();
    st.result = -1;
    BlockLevels levels;
    const bool skipping = peak_skipping;
    while (st.walk.more()) {
        int plain = 1;
        if (skipping && !acq().fresh) {
            plain = acq().n_max == 0 && acq().n_min == 0 ? take_quiet_blocks<true>(st, levels, pp, ctx)
                                                         : take_quiet_blocks<false>(st, levels, pp, ctx);
            if (plain < 0) break;
            if (plain == 0) continue;
            if (!st.walk.more()) break;
        }
        if (!take_plain(st, plain, pp, ctx)) break;
    }
    st.store(pp);
    return st.result == kDecoded ? kDecoded : -1;
}

}  // namespace

int32_t run_peak(int start, int length, int32_t decay, const Context &ctx) {
    return peak_run(StoredWalk{start, start + std::max(length, 0)}, cached_peak_params(decay), ctx);
}

void run_live_peak(int32_t decay, const Context &ctx) { peak_run(LiveWalk{}, cached_peak_params(decay), ctx); }

}  // namespace detection

void set_peak_block_skipping(bool on) { detection::peak_skipping = on; }

}  // namespace tarnix
