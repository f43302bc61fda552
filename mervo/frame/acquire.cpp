// Sample ring, edge detectors, element ring and the scan driver.
//
// Element widths are in timer ticks: `timerdiv` ticks make one sample
// period, and each detector places its edge inside the sample period by
// interpolation (the "fraction"). All detector arithmetic is integer; the peak
// detector's thresholds are computed in floating point, only at peaks.
#include "acquire.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TARNIX_AVX2 1  // built beside the baseline, taken where the processor has it
#endif

#include "base/numeric.h"
#include "decoders/symbology.h"
#include "engine.h"
#include "frame/search.h"

namespace tarnix {
namespace {

constexpr int kSampleMask = ABUFSIZE - 1;
static_assert((ABUFSIZE & kSampleMask) == 0, "the sample ring wraps by masking");
constexpr int32_t kFullScale = 65280;
constexpr int kMethods = 8;
constexpr int32_t kLiveDerivative = 2;  // method bit of live derivative detection

// Inlined into the detector loops, so that their state stays in registers.
#define TARNIX_INLINE __attribute__((always_inline))

// What the scan driver learns with each element.
struct Context {
    int passes_left;     // detection passes still to come over this stored sweep (0 live)
    int32_t flags;       // detection flags in force
    int32_t method_bit;  // the detection method that found the element
};

AcquisitionState &acq() { return engine().acq; }

uint16_t to_width(int32_t ticks) { return static_cast<uint16_t>(std::clamp(ticks, 0, 65535)); }

uint16_t sample_at(int pos) { return engine().sample_ring[pos & kSampleMask]; }

// ---- Element ring ---------------------------------------------------------

// Stores an element; returns its slot, or -1 when it was merged away.
int push_element(uint16_t width, int pos, uint8_t kind) {
    ElementRing &ring = engine().elements;
    AcquisitionState &a = acq();
    const int32_t smallbar = settings().general.smallbar;
    ring.kind[ring.write] = kind;
    if (kind == kSweepStart || kind == kSweepEnd) {
        a.merge_count = 0;
        a.pending_width = 0;
    } else if (smallbar > 0 && (kind == kBarEnded || kind == kSpaceEnded)) {
        if (width < smallbar) {
            // Too narrow to be real: fold it and the element before it into
            // the next element that is stored.
            ring.write = static_cast<uint16_t>(ring_pos(ring.write - 1));
            a.pending_width = to_width(a.pending_width + ring.width[ring.write] + width);
            ++a.merge_count;
            return -1;
        }
        if (a.merge_count > 0) {
            --a.merge_count;
            return -1;
        }
    }
    const int slot = ring.write;
    ring.width[static_cast<size_t>(slot)] = to_width(width + a.pending_width);
    ring.position[static_cast<size_t>(slot)] = pos & kSampleMask;
    a.pending_width = 0;
    ring.write = static_cast<uint16_t>(ring_pos(slot + 1));
    return slot;
}

// ---- Scan driver ----------------------------------------------------------

void append_scan(POLYSCAN_T &p, int k, const TNEWREADERINFO &reader) {
    Engine &e = engine();
    const bool not_first = 0 < k && k < p.SCANUPTO;
    analyse_scan(p, k, reader, not_first);

    p.VERSION[0] = '\0';
    if (e.on_analyse == nullptr || e.on_analyse(p.VERSION) != 0) return;
    p.VERSION[VERSIONLENGTH - 1] = '\0';  // whatever the host wrote, the text ends in the buffer

    if (p.NUMSCANS < p.SCANUPTO) {
        ++p.NUMSCANS;
    } else {
        // A full set starts over with the new scan. Keeping one scan, the
        // working slot is slot 0 itself; a set larger than that (as a stored
        // file may bring) starts over too, so that withdrawing the new scan
        // cannot drop another one.
        if (p.SCANUPTO > 1) copy_scan(&p.SIP[0], &p.SIP[k]);
        p.NUMSCANS = 1;
    }

    *p.READER = reader;
    const std::time_t now = std::time(nullptr);
    p.WHEN = (now < 0 || now > 0x7FFFFFFF) ? -1 : static_cast<int32_t>(now);

    const size_t room = VERSIONLENGTH - 1;
    size_t used = std::strlen(p.VERSION);
    for (const char *part : {"; ", engine_version()}) {
        const size_t n = std::min(std::strlen(part), room - used);
        std::memcpy(p.VERSION + used, part, n);
        used += n;
        p.VERSION[used] = '\0';
    }

    const int32_t mismatch = average_container(&p);
    if (e.on_average == nullptr || e.on_average(mismatch) != 0) {
        // Withdrawn: the scan's data stays in its slot.
        --p.NUMSCANS;
        if (p.NUMSCANS > 0) average_container(&p);
    }
}

// Copies the reference decode of scan 0 into a misscan's working slot.
void copy_reference_decode(POLYSCAN_T &p, int k) {
    if (k == 0) return;
    const BARCODE_T &first = *p.SIP[0].BCP;
    BARCODE_T &b = *p.SIP[k].BCP;
    b.SYMB = first.SYMB;
    std::memcpy(b.COOKED, first.COOKED, MERVO_TEXTSIZE);
}

// Driver results besides those of the search.
constexpr int32_t kNothingDecoded = -1;  // no container, gate closed or no working slot
constexpr int32_t kMerged = 5;           // the element was merged away (smallbar)

// Remembers the sweep markers, so that a stored sweep that ends undecoded can
// still become a scan of its whole length.
void note_marker(uint8_t kind, int slot) {
    AcquisitionState &a = acq();
    if (kind == kSweepStart) {
        a.start_marker = slot;
        a.end_marker = -1;
    } else if (kind == kSweepEnd) {
        a.end_marker = slot;
    }
}

// An undecoded stored sweep, from its start marker to its end marker, with
// the reference decode of scan 0.
void sweep_as_misscan(POLYSCAN_T &p, int k) {
    Engine &e = engine();
    const AcquisitionState &a = acq();
    BARCODE_T &b = *p.SIP[k].BCP;
    copy_reference_decode(p, k);
    b.RAW[0] = 0;
    for (CHKDIGIT_T &cd : b.CHKDIGIT) cd = {static_cast<int16_t>(CDNOCHK), static_cast<int16_t>(CDNOCHK)};
    const int first = ring_pos(a.start_marker + 1);
    b.BARCODE_START = &e.elements.width[static_cast<size_t>(first)];
    b.BARCODE_END = &e.elements.width[static_cast<size_t>(a.end_marker)];
    b.BC = static_cast<uint16_t>(ring_pos(a.end_marker - first));
}

// What a search result makes of the working slot: a decoded scan, an
// undecoded sweep to offer to the host, or nothing.
enum class Outcome {
    kNone,
    kDecoded,
    kMisscan
};
Outcome outcome_of(int32_t r, uint8_t kind, POLYSCAN_T &p, int k, const Context &ctx) {
    const AcquisitionState &a = acq();
    BARCODE_T &b = *p.SIP[k].BCP;
    if (r == kDecoded) return Outcome::kDecoded;
    if (r == kEndedUndecoded && (ctx.flags & kLiveDetection) && failed_candidate(&b) == 0) {
        copy_reference_decode(p, k);
        return Outcome::kMisscan;
    }
    if ((r == kNeedMore || r == kEndedUndecoded) && kind == kSweepEnd && ctx.passes_left == 0 && a.start_marker >= 0 &&
        a.end_marker >= 0) {
        sweep_as_misscan(p, k);
        return Outcome::kMisscan;
    }
    return Outcome::kNone;
}

// Marks the working slot as the scan of this detection pass; an undecoded
// sweep carries no values and ERRMASK_EDECFAIL.
void stamp(BARCODE_T &b, Outcome o, const Context &ctx) {
    AcquisitionState &a = acq();
    a.start_marker = a.end_marker = -1;
    if (o == Outcome::kDecoded) {
        b.ERRMASK = error_bit(b.FORMERR);
    } else {
        b.FLAGS = 0;
        b.ERRMASK = ERRMASK_EDECFAIL;
        b.RAW[0] = 0;
    }
    b.DMASK = ctx.flags;
    b.DTYPE = ctx.method_bit;
}

// Offers a decoded scan or an undecoded sweep (outcome `o` of search result
// `r`) to the host, and appends it when the host wants it kept.
int32_t offer_scan(int32_t r, Outcome o, POLYSCAN_T &p, int k, const Context &ctx) {
    Engine &e = engine();
    BARCODE_T &b = *p.SIP[k].BCP;
    if (o == Outcome::kDecoded) {
        e.gate_open = false;
    } else if (e.on_misscan == nullptr || e.on_misscan(&b) == 0) {
        e.gate_open = true;
        return kNothingDecoded;
    }
    stamp(b, o, ctx);

    const TNEWREADERINFO *reader = e.on_decode ? e.on_decode(&b) : nullptr;
    if (reader == nullptr) {
        e.gate_open = true;
    } else {
        const TNEWREADERINFO copy = *reader;  // the host's record may be reused by the callbacks
        append_scan(p, k, copy);
    }
    return r;
}

// Stores an element, offers it to the search and turns what the search
// found into a scan that the host may keep.
int32_t driver(uint16_t width, int pos, uint8_t kind, const Context &ctx) {
    Engine &e = engine();
    POLYSCAN_T *p = e.container;
    if (p == nullptr) return kNothingDecoded;
    const int slot = push_element(width, pos, kind);
    if (slot < 0) return kMerged;
    // While the gate is closed the element is kept but nothing is decoded.
    if (!e.gate_open) return kNothingDecoded;

    const int k = p->SCANUPTO == 1 ? 0 : p->NUMSCANS;
    if (k >= p->MAXSCANS) return kNothingDecoded;  // no working slot (a host set NUMSCANS past the set)
    BARCODE_T &b = *p->SIP[k].BCP;
    note_marker(kind, slot);

    const int32_t r = decode_step(&b, slot, ctx.passes_left);
    const Outcome o = outcome_of(r, kind, *p, k, ctx);
    if (o == Outcome::kNone) return r;
    const int32_t result = offer_scan(r, o, *p, k, ctx);
    // The host was called back and may have read a configuration or written
    // the settings meanwhile.
    settings_may_have_changed();
    return result;
}

// ---- Emitting elements -----------------------------------------------------

int32_t emit_edge(uint8_t kind, int32_t width, int pos, const Context &ctx) {
    return driver(to_width(width), pos, kind, ctx);
}

// Markers close the current element and start afresh.
int32_t emit_marker(uint8_t kind, int pos, const Context &ctx) {
    AcquisitionState &a = acq();
    const int32_t width = a.elapsed - a.fraction;
    a.elapsed = 0;
    a.fraction = 0;
    a.fresh = true;
    return driver(to_width(width), pos, kind, ctx);
}

// Counts one sample period; the period at which `timeout` ticks pass without
// an edge emits a timeout element. Returns true with the driver's result in
// `result` when it did.
bool timeout_check(int pos, const Context &ctx, int32_t &result) {
    AcquisitionState &a = acq();
    const GeneralSettings &g = settings().general;
    if (a.elapsed >= g.timeout) return false;
    a.elapsed = to_width(a.elapsed + g.timerdiv);
    if (a.elapsed < g.timeout) return false;
    result = driver(to_width(a.elapsed - a.fraction), pos, kTimeout, ctx);
    return true;
}

// ---- Detector loops ---------------------------------------------------------
//
// The peak and derivative detectors run once per sample, so their loops keep
// the detector's state in local variables (registers, not engine memory that
// the compiler must reload after every store). The state goes back to the
// engine before an element is handed to the driver, which, with the search
// and the host's callbacks, sees and may change it, and is taken up again
// afterwards.
//
// The samples come from one of two walks over the ring: a stored sweep, by
// sample index from its start, and live input, from the read position up to
// the write position, which the driver sees as the sample being looked at.

struct StoredWalk {
    static constexpr bool kLive = false;
    int pos;
    int end;
    void store(AcquisitionState &) const {}
    void load(const AcquisitionState &) {}
    bool more() const { return pos != end; }
    void next() { ++pos; }
    int remaining() const { return end - pos; }
    void advance(int n) { pos += n; }
};

struct LiveWalk {
    static constexpr bool kLive = true;
    int pos = 0;
    int end = 0;
    void store(AcquisitionState &a) const { a.read = pos; }
    void load(const AcquisitionState &a) {
        pos = a.read;
        end = a.write;
    }
    bool more() const { return pos != end; }
    // A host that fed samples from a callback had them looked at there, up
    // to the newest: the walk taken up again then stands at its end, and
    // stays there instead of going round the ring over old samples.
    void next() {
        if (pos != end) pos = (pos + 1) & kSampleMask;
    }
    int remaining() const { return (end - pos) & kSampleMask; }
    void advance(int n) { pos = (pos + n) & kSampleMask; }
};

// ---- Peak detector ----------------------------------------------------------

struct PeakParams {
    int32_t decay;
    double factor;
    double offset;
    double inverse;     // 1 / factor
    double rise_limit;  // levels from which the rising threshold is full scale
};

PeakParams peak_params(int32_t decay) {
    const GeneralSettings &g = settings().general;
    // A decay below 1 would divide by zero in the running averages; it
    // behaves as 1: the thresholds follow the last extremes, no averaging.
    PeakParams pp{std::max(decay, 1), g.factor / 100.0, g.offset * static_cast<double>(kFullScale) / 100.0, 0, 0};
    if (pp.factor > 0) {
        pp.inverse = 1.0 / pp.factor;
        pp.rise_limit = kFullScale / pp.factor - pp.offset;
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
    Level max_level, min_level, fall_lo_level, fall_hi_level, rise_level;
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
    auto follow_moves = [&](unsigned up, unsigned down) TARNIX_INLINE {
        if ((up | down) != 0) {
            armed |= (up != 0 && (down != 0 || last_direction != 1)) || (down != 0 && last_direction != -1);
            const int last = std::bit_width(up | down) - 1;
            last_direction = (up >> last) & 1 ? 1 : -1;
        }
    };
    // Takes the first `n` samples (1 to kPeakBlock) of the block from `slot`
    // on, in which no edge and no timeout can lie, as the plain rule below
    // would.
    auto take_quiet_lanes = [&](int slot, const BlockLanes &lanes, int n) TARNIX_INLINE {
        if (elapsed < timeout) elapsed = static_cast<uint16_t>(elapsed + n * timerdiv);
        const int32_t highest = lanes.highest_of(n), lowest = lanes.lowest_of(n);
        if (highest > max) {
            max = highest;
            fall_stale |= n_max == 0;
        }
        if (lowest < min) {
            min = lowest;
            rise_stale |= n_min == 0;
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
    auto take_up_to_edge = [&](int slot, const BlockLanes &lanes, unsigned edges) TARNIX_INLINE {
        const int quiet = std::countr_zero(edges);
        if (quiet > 0) take_quiet_lanes(slot, lanes, quiet);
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
        const bool new_max = lanes.any_above(max_level);
        const bool new_min = lanes.any_below(min_level);
        if (!new_max && !new_min) [[likely]] {
            // Both thresholds stay as they are.
            const unsigned edges = lanes.possible_edges(fall_lo_level, fall_hi_level, rise_level, rise_level);
            if (edges != 0) return take_up_to_edge(slot, lanes, edges);
        } else {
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
            if (edges != 0) return take_up_to_edge(slot, lanes, edges);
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
        follow_moves(lanes.rose_bits(), lanes.fell_bits());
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

// ---- Derivative detector ----------------------------------------------------

// Off only in tests, which compare the fast path with the plain rule, and
// its wider vectors with the baseline ones.
bool derivative_fast_path = true;
bool derivative_wide_vectors = true;

// Calls of accept_block so far. Only they change the acquisition state and
// the sample ring, so while the count stands still, a host callback run
// while a detector hands over an element has left both as they were.
uint32_t acceptances = 0;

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
// threshold is safe); the window holds samples, never negative.
TARNIX_INLINE inline DerivativeEdge derivative_edge(const int32_t (&w)[7], int32_t t) {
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

// The window whose newest sample is at[0].
TARNIX_INLINE inline void window_at(int32_t (&w)[7], const uint16_t *at) {
    for (int j = 0; j < 7; ++j) w[j] = at[j - 6];
}

// Counts `n` sample periods without an edge towards the timeout, as the
// detector does one period at a time: `elapsed` grows by `timerdiv` until the
// period at which it reaches `timeout`; there it is clamped to 65535, still
// at least `timeout` (a 16-bit setting), so later periods change nothing.
// Both settings being 16-bit, the sum never wraps short of the timeout.
// Returns the period (1..n) at which the timeout passed, else 0.
int quiet_periods(uint16_t &elapsed, int n, int32_t timerdiv, int32_t timeout) {
    if (elapsed >= timeout) return 0;
    const int32_t after = elapsed + n * timerdiv;  // n <= kBlock: no overflow
    if (after < timeout) {
        elapsed = static_cast<uint16_t>(after);
        return 0;
    }
    // timerdiv > 0 here: the timeout passes at period k.
    const int32_t k = (timeout - elapsed + timerdiv - 1) / timerdiv;
    elapsed = to_width(elapsed + k * timerdiv);
    return k;
}

// The fast path looks at the samples a block at a time.
constexpr int kBlock = 64;   // samples of a block: one bit each in a candidate mask
constexpr int kBefore = 24;  // readable samples before a block (a window reaches 6 back)
constexpr int kAfter = 16;   // readable samples after it (the vectors round the block up)
static_assert(ABUFSIZE >= kBefore + kBlock + kAfter, "a block fits in the ring");

// The block of `n` samples from ring slot `pos` on, with kBefore samples
// before and kAfter after it readable: in place, or copied around the
// ring's wrap into `copy`.
const uint16_t *block_samples(const uint16_t *ring, int pos, int n, uint16_t (&copy)[kBefore + kBlock + kAfter]) {
    const int first = pos & kSampleMask;
    if (first >= kBefore && first + n + kAfter <= ABUFSIZE) return ring + first;
    for (int i = 0; i < kBefore + n + kAfter; ++i) copy[i] = ring[(first - kBefore + i) & kSampleMask];
    return copy + kBefore;
}

// Candidates among the block's samples s[0..n-1]: bit k is set when sample
// k (the newest of its window) may be an edge. Every edge's window passes the
// necessary part of the rule tested here: the slope tests of d2 and d3
// against their limits and the signs of e2 and e1 (a rising edge has e2 < 0,
// that is d4 < d2, and e1 >= 0, that is d3 >= d1; a falling edge has e2 > 0,
// so d4 > d2, and e1 <= 0, that is d3 <= d1 + 1). The exact rule decides at
// each candidate.
#if defined(__SSE2__)
uint64_t candidates_baseline(const uint16_t *s, int n, int32_t t) {
    const uint64_t block = n < 64 ? (uint64_t{1} << n) - 1 : ~uint64_t{0};
    if (t < 0) return block;  // a negative threshold: every sample is looked at
    const int m = (n + 7) & ~7;
    // Per sample j: the halved difference (s[j] - s[j-2]) >> 1, and the slope
    // limit (s[j] >> 8) * t, clamped to 32767. A clamped limit exceeds every
    // difference (at most 32767) as the true one does, and its negation
    // admits at most the extra difference -32768: a superset.
    alignas(16) int16_t diff[8 + kBlock];
    alignas(16) int16_t limit[8 + kBlock];
    const __m128i ones = _mm_set1_epi16(-1);
    const __m128i bias = _mm_set1_epi16(INT16_MIN);
    const __m128i full = _mm_set1_epi16(INT16_MAX);
    const __m128i tv = _mm_set1_epi16(static_cast<int16_t>(std::min(t, 32767)));
    // Levels above `most` give limits above 32767.
    const __m128i most = _mm_set1_epi16(static_cast<int16_t>(t == 0 ? 255 : std::min(32767 / t, 255)));
    for (int j = -8; j < m; j += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + j - 2));
        // The rounded-up mean of a and 65535 - b is (a - b) >> 1 plus 32768.
        const __m128i half = _mm_xor_si128(_mm_avg_epu16(a, _mm_xor_si128(b, ones)), bias);
        const __m128i level = _mm_srli_epi16(a, 8);
        const __m128i product = _mm_mullo_epi16(_mm_min_epi16(level, most), tv);
        const __m128i over = _mm_and_si128(_mm_cmpgt_epi16(level, most), full);
        _mm_store_si128(reinterpret_cast<__m128i *>(diff + 8 + j), half);
        _mm_store_si128(reinterpret_cast<__m128i *>(limit + 8 + j), _mm_or_si128(product, over));
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi16(1);
    uint64_t bits = 0;
    for (int k = 0; k < m; k += 8) {
        auto at = [k](const int16_t *x, int back) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(x + 8 + k - back));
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
        bits |= static_cast<uint64_t>(eight & 0xFF) << k;
    }
    return bits & block;
}
#else
uint64_t candidates_baseline(const uint16_t *s, int n, int32_t t) {
    uint64_t bits = 0;
    for (int k = 0; k < n; ++k) {
        auto d = [&](int j) { return (s[j] - s[j - 2]) >> 1; };
        const int32_t d1 = d(k - 3), d2 = d(k - 2), d3 = d(k - 1), d4 = d(k);
        const bool rising = d2 > slope_limit(s[k - 5], t) && d3 > slope_limit(s[k - 4], t) && d2 > d4 && d3 >= d1;
        const bool falling = d2 < -slope_limit(s[k - 1], t) && d3 < -slope_limit(s[k], t) && d2 < d4 && d3 <= d1 + 1;
        if (rising || falling) bits |= uint64_t{1} << k;
    }
    return bits;
}
#endif

#if defined(TARNIX_AVX2)
// The same with sixteen samples to a vector. AVX2 packs within each half of
// a vector, so the mask of a run of sixteen comes in two bytes apart.
__attribute__((target("avx2"))) uint64_t candidates_avx2(const uint16_t *s, int n, int32_t t) {
    const uint64_t block = n < 64 ? (uint64_t{1} << n) - 1 : ~uint64_t{0};
    if (t < 0) return block;
    const int m = (n + 15) & ~15;
    alignas(32) int16_t diff[16 + kBlock];
    alignas(32) int16_t limit[16 + kBlock];
    const __m256i ones = _mm256_set1_epi16(-1);
    const __m256i bias = _mm256_set1_epi16(INT16_MIN);
    const __m256i full = _mm256_set1_epi16(INT16_MAX);
    const __m256i tv = _mm256_set1_epi16(static_cast<int16_t>(std::min(t, 32767)));
    const __m256i most = _mm256_set1_epi16(static_cast<int16_t>(t == 0 ? 255 : std::min(32767 / t, 255)));
    for (int j = -16; j < m; j += 16) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + j));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + j - 2));
        const __m256i half = _mm256_xor_si256(_mm256_avg_epu16(a, _mm256_xor_si256(b, ones)), bias);
        const __m256i level = _mm256_srli_epi16(a, 8);
        const __m256i product = _mm256_mullo_epi16(_mm256_min_epi16(level, most), tv);
        const __m256i over = _mm256_and_si256(_mm256_cmpgt_epi16(level, most), full);
        _mm256_store_si256(reinterpret_cast<__m256i *>(diff + 16 + j), half);
        _mm256_store_si256(reinterpret_cast<__m256i *>(limit + 16 + j), _mm256_or_si256(product, over));
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi16(1);
    uint64_t bits = 0;
    for (int k = 0; k < m; k += 16) {
        auto load = [](const int16_t *x) { return reinterpret_cast<const __m256i *>(x); };
        const int16_t *dk = diff + 16 + k;
        const int16_t *lk = limit + 16 + k;
        const __m256i d2 = _mm256_loadu_si256(load(dk - 2));
        const __m256i l1 = _mm256_loadu_si256(load(lk - 5)), l5 = _mm256_loadu_si256(load(lk - 1));
        const __m256i up = _mm256_cmpgt_epi16(d2, l1);
        const __m256i down = _mm256_cmpgt_epi16(_mm256_sub_epi16(zero, l5), d2);
        const __m256i either = _mm256_or_si256(up, down);
        if (_mm256_testz_si256(either, either)) continue;
        const __m256i d1 = _mm256_loadu_si256(load(dk - 3)), d3 = _mm256_loadu_si256(load(dk - 1));
        const __m256i d4 = _mm256_loadu_si256(load(dk));
        const __m256i l2 = _mm256_loadu_si256(load(lk - 4)), l6 = _mm256_loadu_si256(load(lk));
        const __m256i steep_up = _mm256_and_si256(up, _mm256_cmpgt_epi16(d3, l2));
        const __m256i steep_down = _mm256_and_si256(down, _mm256_cmpgt_epi16(_mm256_sub_epi16(zero, l6), d3));
        const __m256i rising =
            _mm256_andnot_si256(_mm256_cmpgt_epi16(d1, d3), _mm256_and_si256(steep_up, _mm256_cmpgt_epi16(d2, d4)));
        const __m256i falling = _mm256_andnot_si256(_mm256_cmpgt_epi16(d3, _mm256_adds_epi16(d1, one)),
                                                    _mm256_and_si256(steep_down, _mm256_cmpgt_epi16(d4, d2)));
        const auto mask =
            static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(_mm256_or_si256(rising, falling), zero)));
        bits |= static_cast<uint64_t>((mask & 0xFF) | ((mask >> 8) & 0xFF00)) << k;
    }
    return bits & block;
}
#endif

uint64_t derivative_candidates(const uint16_t *s, int n, int32_t t) {
#if defined(TARNIX_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && derivative_wide_vectors) return candidates_avx2(s, n, t);
#endif
    return candidates_baseline(s, n, t);
}

// A block of the fast path and its candidates, left to look at from sample
// i on. The candidates depend on the samples and the threshold only, so they
// stay valid across the elements emitted inside the block while the walk
// goes on where it stopped, the ring holds the same samples (no block
// accepted since) and the threshold is the same.
template <class Walk>
struct CandidateBlock {
    Walk next{};  // the walk at sample i
    const uint16_t *s = nullptr;
    int n = 0;
    int i = 0;
    uint64_t candidates = 0;  // those from sample i on
    int32_t t = 0;
    const uint16_t *ring = nullptr;
    uint32_t accepted = 0;
    uint16_t copy[kBefore + kBlock + kAfter];

    bool holds(const Walk &walk, const uint16_t *r, int32_t th) const {
        return i < n && walk.pos == next.pos && walk.end == next.end && r == ring && th == t && accepted == acceptances;
    }
    void start(const Walk &walk, const uint16_t *r, int32_t th) {
        next = walk;
        n = std::min(walk.remaining(), kBlock);
        i = 0;
        s = block_samples(r, walk.pos, n, copy);
        candidates = derivative_candidates(s, n, th);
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
int32_t derivative_run(Walk walk, int32_t t, const Context &ctx) {
    Engine &e = engine();
    const GeneralSettings &g = e.settings.general;
    AcquisitionState &shared = e.acq;
    int32_t timerdiv, timeout;
    const uint16_t *ring;
    int32_t w[7];
    int32_t seen;
    uint16_t elapsed;
    // The window's last six samples are the ring's six before the walk's
    // position: `w` itself is not kept up to date then.
    bool in_ring;
    auto load = [&]() TARNIX_INLINE {
        timerdiv = g.timerdiv;
        timeout = g.timeout;
        ring = e.sample_ring;
        const AcquisitionState &a = shared;
        for (int j = 0; j < 7; ++j) w[j] = a.window[j];
        seen = a.seen;
        elapsed = a.elapsed;
        walk.load(a);
        in_ring = false;
    };
    auto store = [&]() TARNIX_INLINE {
        AcquisitionState &a = shared;
        for (int j = 0; j < 7; ++j) a.window[j] = w[j];
        a.seen = seen;
        a.elapsed = elapsed;
        walk.store(a);
    };
    auto emit = [&](uint8_t kind, int32_t width, int pos) TARNIX_INLINE {
        store();
        const uint32_t before = acceptances;
        const int32_t r = driver(to_width(width), pos, kind, ctx);
        if (acceptances == before) {
            // The detector's state is as stored, the window still the ring's.
            timerdiv = g.timerdiv;
            timeout = g.timeout;
        } else {
            load();
        }
        if (Walk::kLive) t = g.threshold;  // live detection follows the settings in force
        return r;
    };
    // The element of an edge at the walk's sample, placed inside its period.
    auto emit_edge_here = [&](const DerivativeEdge &edge) TARNIX_INLINE {
        const int32_t td = timerdiv;
        const int32_t f = td * edge.e1 / (edge.e1 - edge.e2);
        const int32_t r = emit(edge.kind, elapsed + f, walk.pos - 2);
        elapsed = to_width(td - f);
        return r;
    };
    auto window_in_ring = [&]() {
        for (int j = 1; j < 7; ++j)
            if (w[j] != ring[(walk.pos - 7 + j) & kSampleMask]) return false;
        return true;
    };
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
                result = emit(kTimeout, elapsed - shared.fraction, walk.pos - 2);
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
            window_at(w, block.s + block.i);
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
                int32_t cw[7];
                window_at(cw, block.s + c);
                edge = derivative_edge(cw, t);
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
                    result = emit(kTimeout, elapsed - shared.fraction, walk.pos - 2);
                    decoded = !Walk::kLive && result == kDecoded;
                    if (decoded || !in_ring || t != block.t) break;
                    continue;
                }
            }
            if (edge.found) {
                block.skip(c - i);
                to_block_sample();
                result = emit_edge_here(edge);
                // The block goes on unless the host fed samples or changed
                // the threshold.
                if (!in_ring || t != block.t) break;
                continue;
            }
            block.skip(quiet);
        }
        if (decoded) {
            in_ring = false;  // `w` is the window of the sample looked at last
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
    }
    store();
    return result;
}

// ---- Stored-sweep methods ---------------------------------------------------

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

int32_t run_peak(int start, int length, int32_t decay, const Context &ctx) {
    return peak_run(StoredWalk{start, start + std::max(length, 0)}, peak_params(decay), ctx);
}

// Slope search: from each base sample look up to `search_w` samples ahead
// for a monotonic run that climbs or falls more than `h` 8-bit levels; the
// edge is the middle of the run's steepest step.
int32_t run_slope_search(int start, int length, int32_t h, const Context &ctx) {
    if (h == 0) return -1;
    AcquisitionState &a = acq();
    const GeneralSettings &g = settings().general;
    const int32_t timerdiv = g.timerdiv;
    auto level_step = [&](int i) { return (sample_at(start + i + 1) - sample_at(start + i)) >> 8; };
    int b = 0;
    while (b < length) {
        if (a.fresh) {
            a.fresh = false;
            a.elapsed = 0;
            a.fraction = 0;
        }
        int32_t result = -1;
        if (timeout_check(start + b, ctx, result) && result == kDecoded) return kDecoded;
        if (b + 1 >= length) break;

        const int32_t base = sample_at(start + b);
        const bool up = level_step(b) >= 1;
        auto keeps = [&](int i) { return up ? level_step(i) >= 1 : level_step(i) <= -1; };
        bool edge = false;
        for (int k = 1; k <= g.search_w && b + k < length; ++k) {
            if (!keeps(b + k - 1)) break;
            const int32_t diff = (sample_at(start + b + k) - base) >> 8;
            if ((up && diff > h) || (!up && -diff > h)) {
                edge = true;
                break;
            }
        }
        if (!edge) {
            ++b;
            continue;
        }
        // Follow the run for at most 11 steps and find its steepest step.
        int steepest = b;
        int32_t steepest_size = 0;
        int i = b;
        for (int steps = 0; steps < 11 && i + 1 < length && keeps(i); ++steps, ++i) {
            const int32_t size = up ? level_step(i) : -level_step(i);
            if (size > steepest_size) {
                steepest_size = size;
                steepest = i;
            }
        }
        a.elapsed = to_width(a.elapsed + timerdiv * (steepest + 1 - b));
        a.fraction = static_cast<uint16_t>(timerdiv / 2);
        const int32_t r = emit_edge(up ? kBarEnded : kSpaceEnded, a.elapsed - a.fraction, start + steepest + 1, ctx);
        a.elapsed = a.fraction;
        if (r == kDecoded) return kDecoded;
        // Skip the rest of the run, flat steps included.
        int next = steepest + 1;
        while (next + 1 < length && (keeps(next) || level_step(next) == 0)) {
            a.elapsed = to_width(a.elapsed + timerdiv);
            ++next;
        }
        b = next;
    }
    return -1;
}

// Fixed threshold between the sweep's extremes, away from its ends.
int32_t run_fixed_threshold(int start, int length, const Context &ctx) {
    constexpr int kMinSamples = 701;
    constexpr int kMaxSamples = 2048;
    AcquisitionState &a = acq();
    const GeneralSettings &g = settings().general;
    int32_t threshold = 0;
    if (length >= kMinSamples && length <= kMaxSamples) {
        int32_t lo = INT32_MAX;
        int32_t hi = INT32_MIN;
        for (int i = 700; i <= length - 704; ++i) {
            const int32_t mean = (sample_at(start + i) + sample_at(start + i + 1) + sample_at(start + i + 2)) / 3;
            lo = std::min(lo, mean);
            hi = std::max(hi, mean);
        }
        if (lo <= hi) threshold = saturate<int32_t>(lo + (hi - lo) * g.stupidthresh * 0.01);
    }
    if (threshold == 0) return -1;  // no threshold, no edge
    const int32_t timerdiv = g.timerdiv;
    int32_t p = sample_at(start);
    a.elapsed = 0;
    for (int i = 0; i < length; ++i) {
        const int32_t s = sample_at(start + i);
        int32_t r = -1;
        if (p <= threshold && threshold < s) {
            const int32_t f = (s - threshold) * timerdiv / (s - p);
            r = emit_edge(kBarEnded, a.elapsed + timerdiv - f, start + i, ctx);
            a.elapsed = to_width(f);
        } else if (p >= threshold && threshold > s) {
            const int32_t f = (threshold - s) * timerdiv / (p - s);
            r = emit_edge(kSpaceEnded, a.elapsed + timerdiv - f, start + i, ctx);
            a.elapsed = to_width(f);
        } else {
            timeout_check(start + i, ctx, r);
        }
        if (r == kDecoded) return kDecoded;
        p = s;
    }
    return -1;
}

int32_t run_method(int m, int start, int length, const Context &ctx) {
    const GeneralSettings &g = settings().general;
    switch (m) {
        case 1: return run_derivative(start, length, g.threshold, ctx);
        case 2: return run_derivative(start, length, g.threshold / 2, ctx);
        case 3: return run_derivative(start, length, saturate<int32_t>(2.0 * g.threshold), ctx);
        case 4: return run_peak(start, length, 1, ctx);
        case 5: return run_peak(start, length, g.avgedecay, ctx);
        case 6: return run_slope_search(start, length, g.hithresh, ctx);
        case 7: return run_slope_search(start, length, g.lothresh, ctx);
        case 8: return run_fixed_threshold(start, length, ctx);
        default: return -1;
    }
}

// Runs the enabled detection methods over a stored sweep in `dorder` order
// until one of them decodes.
int32_t run_stored_methods(int start, int length, int32_t flags) {
    const int32_t mask = (flags & 0x1FE) ? (flags & 0x1FE) : kDefaultMethods;
    int remaining = 0;
    for (int m = 1; m <= kMethods; ++m)
        if (mask & (1 << m)) ++remaining;
    const int end = start + length;
    int32_t last = -1;
    for (int32_t m : settings().dorder) {
        if (m < 1 || m > kMethods || !(mask & (1 << m))) continue;
        --remaining;
        Context ctx{remaining, flags, 1 << m};
        emit_marker(kSweepStart, start, ctx);
        last = run_method(m, start, length, ctx);
        if (last == kDecoded) {
            ctx.passes_left = 0;
            emit_marker(kSweepEnd, end, ctx);
            return kDecoded;
        }
        last = emit_marker(kSweepEnd, end, ctx);
        if (last == kDecoded && remaining > 0) {
            // The end marker decoded with passes left: one more end marker
            // releases the search for the next sweep.
            ctx.passes_left = 0;
            emit_marker(kSweepEnd, end, ctx);
            return kDecoded;
        }
        if (remaining == 0) break;
    }
    return last;
}

// ---- Live detection -----------------------------------------------------------

// The detector that live detection uses, named by its method bit.
int32_t live_method_bit(int32_t flags) {
    if (flags & kPeakAverage) return kPeakAverage;
    if (flags & kPeakNoAverage) return kPeakNoAverage;
    return kLiveDerivative;
}

void run_live(int32_t flags) {
    const GeneralSettings &g = settings().general;
    const int32_t method_bit = live_method_bit(flags);
    const Context ctx{0, flags, method_bit};
    if (method_bit == kLiveDerivative)
        derivative_run(LiveWalk{}, g.threshold, ctx);
    else
        peak_run(LiveWalk{}, peak_params(method_bit == kPeakAverage ? g.avgedecay : 0), ctx);
}

// Copies `count` samples (at most ABUFSIZE) into the ring from the write
// position on, in at most two stretches: up to the ring's end, then from its
// start.
void store_samples(const void *samples, int32_t count, bool wide) {
    AcquisitionState &a = acq();
    uint16_t *ring = engine().sample_ring;
    const int write = a.write;
    const int32_t first = std::min<int32_t>(count, ABUFSIZE - write);
    auto copy = [&](int32_t from, int32_t n, int to) {
        uint16_t *out = ring + to;
        if (wide) {
            std::memcpy(out, static_cast<const uint16_t *>(samples) + from, static_cast<size_t>(n) * sizeof *out);
        } else {
            const uint8_t *in = static_cast<const uint8_t *>(samples) + from;
            for (int32_t i = 0; i < n; ++i) out[i] = static_cast<uint16_t>(in[i] << 8);
        }
    };
    copy(0, first, write);
    copy(first, count - first, 0);
    a.write = (write + count) & kSampleMask;
}

}  // namespace

void set_derivative_fast_path(bool on, bool wide_vectors) {
    derivative_fast_path = on;
    derivative_wide_vectors = wide_vectors;
}
void set_peak_block_skipping(bool on) { peak_skipping = on; }

int32_t accept_block(const void *samples, int32_t count, bool wide, int32_t flags, int32_t genspec) {
    Engine &e = engine();
    ++acceptances;
    settings_may_have_changed();  // the host may have written them since its last block
    if (e.container == nullptr || e.sample_ring == nullptr || !e.gate_open) return -1;
    if (count > 0 && samples == nullptr) return -1;
    AcquisitionState &a = acq();
    flags |= e.settings.general.dflags;
    e.settings.general.genspec = genspec;

    if (flags & kLiveDetection) {
        if (count <= 0) {
            if (!a.idle) {
                a.idle = true;
                emit_marker(kSweepEnd, a.read, Context{0, flags, live_method_bit(flags)});
            }
            return 0;
        }
        // A block larger than the ring is taken a ring's worth at a time, so
        // that no sample is overwritten before it has been looked at.
        a.idle = false;
        const size_t unit = wide ? sizeof(uint16_t) : sizeof(uint8_t);
        for (int32_t done = 0; done < count;) {
            const int32_t n = std::min<int32_t>(ABUFSIZE - 1, count - done);
            store_samples(static_cast<const char *>(samples) + static_cast<size_t>(done) * unit, n, wide);
            run_live(flags);
            done += n;
        }
        return 0;
    }

    if (count > 0) {
        a.idle = false;
        const int32_t n = std::min<int32_t>(count, ABUFSIZE);
        const size_t unit = wide ? sizeof(uint16_t) : sizeof(uint8_t);
        // Of a block longer than the ring only its last ABUFSIZE samples can be kept.
        store_samples(static_cast<const char *>(samples) + static_cast<size_t>(count - n) * unit, n, wide);
        a.read = a.write;
        a.sweep_length = std::min(a.sweep_length + n, static_cast<int>(ABUFSIZE));
        return 0;
    }
    if (a.idle) return -1;
    const int start = (a.read - a.sweep_length) & kSampleMask;
    const int32_t r = run_stored_methods(start, a.sweep_length, flags);
    a.sweep_length = 0;
    a.idle = true;
    return r;
}

}  // namespace tarnix

extern "C" {

int32_t mervo_inch(const uint8_t *samples, int32_t count, int32_t dflags, int32_t genspec) {
    return tarnix::accept_block(samples, count, false, dflags, genspec);
}

int32_t mervo_inwd(const uint16_t *samples, int32_t count, int32_t dflags, int32_t genspec) {
    return tarnix::accept_block(samples, count, true, dflags, genspec);
}

}  // extern "C"
