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
    int32_t decay;
    double factor;
    double offset;
    double inverse;      // 1 / factor
    double rise_limit;   // levels from which the rising threshold is full scale
    bool span_in_range;  // (v - offset) / factor lies well inside int32 for every sample v
};

PeakParams peak_params(int32_t decay) {
    const GeneralSettings &g = settings().general;
    // A decay below 1 would divide by zero in the running averages; it
    // behaves as 1: the thresholds follow the last extremes, no averaging.
    PeakParams pp{
        std::max(decay, 1), g.factor / 100.0, g.offset * static_cast<double>(kFullScale) / 100.0, 0, 0, false};
    if (pp.factor > 0) {
        pp.inverse = 1.0 / pp.factor;
        pp.rise_limit = kFullScale / pp.factor - pp.offset;
        // The product grows with v; at the top of the scale it decides. Not
        // true for a NaN or an infinity.
        pp.span_in_range = (65535 - pp.offset) * pp.inverse < 0x1p30;
    }
    return pp;
}

// Thresholds of the peak detector, computed whenever a new extreme starts the
// hysteresis afresh: below a maximum by the offset and the factor, above a
// minimum likewise.
int32_t falling_threshold(int32_t v, const PeakParams &pp) {
    if (v <= pp.offset || pp.factor <= 0) return 0;
    return whole_quotient(v - pp.offset, pp.factor, pp.inverse);
}

int32_t rising_threshold(int32_t v, const PeakParams &pp) {
    if (pp.factor <= 0 || v >= pp.rise_limit) return kFullScale;
    return static_cast<int32_t>((v + pp.offset) * pp.factor);
}

// Bounds of falling_threshold(v) from the multiplication alone: the product
// lies within a hair of the quotient, so its whole part is the threshold or
// one beside it.
struct ThresholdSpan {
    int32_t lo, hi;
};
ThresholdSpan falling_threshold_span(int32_t v, const PeakParams &pp) {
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
    static Level level(int32_t t) {
        // Biased, the clamping is the 32- to 16-bit pack's saturation.
        const __m128i v = _mm_packs_epi32(_mm_cvtsi32_si128(std::max(t, -32768) - 32768), _mm_setzero_si128());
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

// The peak detector: a falling edge where the signal crosses the falling
// threshold downwards, a rising edge where it crosses the rising threshold
// upwards, each once per change of direction. A stored sweep stops at a
// timeout element that completed a decode (kDecoded); else -1.
template <class Walk>
int32_t peak_run(Walk walk, const PeakParams &pp, const Context &ctx) {
    Engine &e = engine();
    const GeneralSettings &g = e.settings.general;
    AcquisitionState &shared = e.acq;
    int32_t timerdiv, timeout;
    // A block's ticks, and from what count on they reach the timeout.
    int32_t block_ticks, timeout_band;
    const uint16_t *ring;
    bool fresh, armed;
    uint16_t elapsed, fraction, previous;
    int32_t max, min, fall_threshold, rise_threshold, avg_max, avg_min, n_max, n_min, last_direction;
    // A threshold that follows its extreme (n_max or n_min 0) is computed
    // only when it is read: "stale" says that it is the threshold of the
    // current extreme, not yet computed. Every reader, and the hand-over to
    // the engine, brings it up to date first.
    bool fall_stale = false, rise_stale = false;
    auto fall_now = [&]() TARNIX_INLINE {
        if (fall_stale) {
            fall_threshold = falling_threshold(max, pp);
            fall_stale = false;
        }
        return fall_threshold;
    };
    auto rise_now = [&]() TARNIX_INLINE {
        if (rise_stale) {
            rise_threshold = rising_threshold(min, pp);
            rise_stale = false;
        }
        return rise_threshold;
    };
    auto load = [&]() TARNIX_INLINE {
        timerdiv = g.timerdiv;
        timeout = g.timeout;
        block_ticks = kPeakBlock * timerdiv;
        timeout_band = timeout - block_ticks;
        ring = e.sample_ring;
        const AcquisitionState &a = shared;
        fresh = a.fresh;
        armed = a.armed;
        elapsed = a.elapsed;
        fraction = a.fraction;
        previous = a.previous;
        max = a.max;
        min = a.min;
        fall_threshold = a.fall_threshold;
        rise_threshold = a.rise_threshold;
        fall_stale = rise_stale = false;
        avg_max = a.avg_max;
        avg_min = a.avg_min;
        n_max = a.n_max;
        n_min = a.n_min;
        last_direction = a.last_direction;
        walk.load(a);
    };
    auto store = [&]() TARNIX_INLINE {
        AcquisitionState &a = shared;
        a.fresh = fresh;
        a.armed = armed;
        a.elapsed = elapsed;
        a.fraction = fraction;
        a.previous = previous;
        a.max = max;
        a.min = min;
        a.fall_threshold = fall_now();
        a.rise_threshold = rise_now();
        a.avg_max = avg_max;
        a.avg_min = avg_min;
        a.n_max = n_max;
        a.n_min = n_min;
        a.last_direction = last_direction;
        walk.store(a);
    };
    auto emit = [&](uint8_t kind, int32_t width, int pos) TARNIX_INLINE {
        store();
        const int32_t r = driver(to_width(width), pos, kind, ctx);
        load();
        return r;
    };
    // The levels that blocks are compared with, kept while quiet blocks
    // follow one another; anything else (a sample by the plain rule, an
    // element) makes them stale.
    using Level = BlockLanes::Level;
    Level max_level{}, min_level{}, fall_lo_level{}, fall_hi_level{}, rise_level{};
    ThresholdSpan fall_span;  // the falling threshold lies within it
    bool levels_stale = true;
    auto set_fall_span = [&](ThresholdSpan span) TARNIX_INLINE {
        fall_span = span;
        fall_lo_level = BlockLanes::level(span.lo);
        fall_hi_level = BlockLanes::level(span.hi);
    };
    // What the levels were made from: mostly still the same.
    int32_t leveled_max = -1, leveled_min = -1, leveled_rise = -1;
    ThresholdSpan leveled_fall{-1, -1};
    auto update_levels = [&]() TARNIX_INLINE {
        if (max != leveled_max) max_level = BlockLanes::level(leveled_max = max);
        if (min != leveled_min) min_level = BlockLanes::level(leveled_min = min);
        // A falling threshold not yet computed is bounded cheaply.
        const ThresholdSpan fall =
            fall_stale ? falling_threshold_span(max, pp) : ThresholdSpan{fall_threshold, fall_threshold};
        if (fall.lo != leveled_fall.lo || fall.hi != leveled_fall.hi) set_fall_span(leveled_fall = fall);
        if (rise_now() != leveled_rise) rise_level = BlockLanes::level(leveled_rise = rise_threshold);
        levels_stale = false;
    };
    // The moves of a stretch of samples, one bit a sample, oldest lowest:
    // the last move sets the direction; a move against the one before it (or
    // against the direction before the stretch) arms the detector.
    // A lane rises or falls, not both, so the last move is a rise when the
    // rises' bits make the larger number. An armed detector stays armed.
    auto follow_moves = [&](unsigned up, unsigned down) TARNIX_INLINE {
        if ((up | down) != 0) {
            if (!armed) armed = (up != 0 && (down != 0 || last_direction != 1)) || (down != 0 && last_direction != -1);
            last_direction = up > down ? 1 : -1;
        }
    };
    // Takes the first `n` samples (1 to kPeakBlock) of the block from `slot`
    // on, in which no edge and no timeout can lie, as the plain rule below
    // would; `inside` says that no sample of the block passes the extremes.
    auto take_quiet_lanes = [&](int slot, const BlockLanes &lanes, int n, bool inside) TARNIX_INLINE {
        if (elapsed < timeout) elapsed = static_cast<uint16_t>(elapsed + n * timerdiv);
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
        const unsigned taken = (1u << n) - 1;
        follow_moves(lanes.rose_bits() & taken, lanes.fell_bits() & taken);
        previous = ring[slot + n - 1];
    };
    // A disarmed detector stays disarmed while the signal goes on the way it
    // went (the rest of a transition after its edge, or a plateau before the
    // first move back): only a move against the last direction arms it, so
    // no edge can lie in a block without one, whatever the thresholds. The
    // samples of such a block never step back, so its extremes are its ends.
    // Takes the block (all but the elapsed ticks) and returns true, or
    // returns false when some sample moves back.
    auto take_onward_block = [&](int slot, const BlockLanes &lanes) TARNIX_INLINE {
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
    auto take_up_to_edge = [&](int slot, const BlockLanes &lanes, unsigned edges, bool inside) TARNIX_INLINE {
        const int quiet = std::countr_zero(edges);
        if (quiet > 0) take_quiet_lanes(slot, lanes, quiet, inside);
        advance(walk, quiet);
        return static_cast<int>(std::bit_width(edges)) - quiet;
    };
    // Takes the block of samples from `slot` on in one step, as the plain
    // rule below would take it sample by sample, when no edge and no timeout
    // can lie in it, and returns 0; else takes the samples before the first
    // possible edge and returns how many to take next by the plain rule.
    auto take_quiet_block = [&](int slot) TARNIX_INLINE {
        // The timeout lies in the block when the count stands short of it by
        // at most a block's ticks.
        if (static_cast<uint32_t>(elapsed - timeout_band) < static_cast<uint32_t>(block_ticks)) return kPeakBlock;
        const int32_t later = elapsed + block_ticks;
        const BlockLanes lanes(ring + slot, previous);
        if (!armed && take_onward_block(slot, lanes)) {
            if (elapsed < timeout) elapsed = static_cast<uint16_t>(later);
            return 0;
        }
        if (levels_stale) update_levels();
        if (!lanes.any_outside(min_level, max_level)) [[likely]] {
            // Both thresholds stay as they are.
            const unsigned edges = lanes.possible_edges(fall_lo_level, fall_hi_level, rise_level, rise_level);
            if (edges != 0) return take_up_to_edge(slot, lanes, edges, true);
        } else {
            const bool new_max = lanes.any_above(max_level);
            const bool new_min = lanes.any_below(min_level);
            // A threshold that follows its extreme may move anywhere up to
            // (or down to) that of the block's new extreme.
            Level fall_lo = fall_lo_level, fall_hi = fall_hi_level, rise_lo = rise_level, rise_hi = rise_level;
            ThresholdSpan fall_after{};
            int32_t rise_after = 0;
            const int32_t highest = new_max ? lanes.highest() : max;
            const int32_t lowest = new_min ? lanes.lowest() : min;
            const bool fall_follows = new_max && n_max == 0;
            const bool rise_follows = new_min && n_min == 0;
            if (fall_follows) {
                fall_after = falling_threshold_span(highest, pp);
                fall_lo = BlockLanes::level(0);
                fall_hi = BlockLanes::level(std::max(fall_span.hi, fall_after.hi));
            }
            if (rise_follows) {
                rise_after = rising_threshold(lowest, pp);
                rise_lo = BlockLanes::level(std::min(rise_threshold, rise_after));
                rise_hi = BlockLanes::level(65535);
            }
            const unsigned edges = lanes.possible_edges(fall_lo, fall_hi, rise_lo, rise_hi);
            if (edges != 0) return take_up_to_edge(slot, lanes, edges, false);
            if (new_max) {
                max = highest;
                max_level = BlockLanes::level(leveled_max = max);
            }
            if (new_min) {
                min = lowest;
                min_level = BlockLanes::level(leveled_min = min);
            }
            if (fall_follows) {
                // The threshold of the new maximum, computed when read.
                fall_stale = true;
                set_fall_span(leveled_fall = fall_after);
            }
            if (rise_follows) {
                rise_threshold = rise_after;
                rise_level = BlockLanes::level(leveled_rise = rise_after);
            }
        }
        if (elapsed < timeout) elapsed = static_cast<uint16_t>(later);
        const unsigned moves = lanes.move_bits();
        follow_moves(moves & ((1u << kPeakBlock) - 1), moves >> kPeakBlock);
        previous = ring[slot + kPeakBlock - 1];
        return 0;
    };
    load();
    const bool skipping = peak_skipping;
    int plain_left = 0;   // samples to take by the plain rule before the next block
    int32_t result = -1;  // a timeout element's
    for (; walk.more(); walk.next()) {
        if (plain_left > 0) {
            --plain_left;
        } else if (skipping && !fresh) {
            for (int blocks = contiguous_ahead(walk) / kPeakBlock; blocks > 0; --blocks) {
                plain_left = take_quiet_block(walk.pos & kSampleMask);
                if (plain_left != 0) break;
                advance(walk, kPeakBlock);
            }
            if (!walk.more()) break;
            if (plain_left > 0) --plain_left;
            levels_stale = true;
        }
        const int pos = walk.pos;
        const int32_t s = ring[pos & kSampleMask];
        if (fresh) {
            fresh = false;
            last_direction = 0;
            n_max = n_min = 0;
            max = min = s;
            fall_stale = rise_stale = true;
            armed = true;
            previous = static_cast<uint16_t>(s);
            continue;
        }
        const int32_t td = timerdiv;  // the sample period's, whatever the host changes
        // A sample period counts towards the timeout; short of it (the
        // usual case) the sum needs no clamping.
        if (elapsed + td < timeout) {
            elapsed = static_cast<uint16_t>(elapsed + td);
        } else if (elapsed < timeout) {
            elapsed = to_width(elapsed + td);
            if (elapsed >= timeout) {
                // No edge for `timeout` ticks: a timeout element, and the
                // next sample starts afresh.
                result = emit(kTimeout, elapsed - fraction, pos);
                fresh = true;
                previous = static_cast<uint16_t>(s);
                if (!Walk::kLive && result == kDecoded) break;
                continue;
            }
        }
        const int32_t p = previous;
        if (s > max) {
            max = s;
            fall_stale |= n_max == 0;
        }
        if (s < min) {
            min = s;
            rise_stale |= n_min == 0;
        }
        // A change of direction arms the detector again.
        if (s != p) {
            const int32_t direction = s > p ? 1 : -1;
            armed |= direction != last_direction;
            last_direction = direction;
        }
        // An edge needs a step across its threshold while armed.
        if (s < p && armed && fall_now() <= p && s < fall_threshold) {
            fraction = static_cast<uint16_t>((fall_threshold - s) * td / (p - s));
            emit(kSpaceEnded, elapsed - fraction, pos);
            elapsed = fraction;
            avg_max = updated_average(avg_max, n_max, max, pp.decay);
            if (n_max < pp.decay - 1) ++n_max;
            if (n_min > 0) fall_threshold = rise_threshold = avg_max / 2 + avg_min / 2;
            armed = false;
            min = s;
        }
        if (s > p && armed && rise_now() >= p && s > rise_threshold) {
            fraction = static_cast<uint16_t>((s - rise_threshold) * td / (s - p));
            emit(kBarEnded, elapsed - fraction, pos);
            elapsed = fraction;
            avg_min = updated_average(avg_min, n_min, min, pp.decay);
            if (n_min < pp.decay - 1) ++n_min;
            if (n_max > 0) fall_threshold = rise_threshold = avg_max / 2 + avg_min / 2;
            armed = false;
            max = s;
        }
        previous = static_cast<uint16_t>(s);
    }
    store();
    return result == kDecoded ? kDecoded : -1;
}

}  // namespace

int32_t run_peak(int start, int length, int32_t decay, const Context &ctx) {
    return peak_run(StoredWalk{start, start + std::max(length, 0)}, peak_params(decay), ctx);
}

void run_live_peak(int32_t decay, const Context &ctx) { peak_run(LiveWalk{}, peak_params(decay), ctx); }

}  // namespace detection

void set_peak_block_skipping(bool on) { detection::peak_skipping = on; }

}  // namespace tarnix
