// Sample acquisition: the sample ring, the element ring, the scan driver that
// turns what the search found into scans, and the stored-sweep methods. The
// peak and derivative detectors have files of their own.
#include "acquire.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TARNIX_AVX2 1  // built beside the baseline, taken where the processor has it
#endif

#include "base/numeric.h"
#include "decoders/symbology.h"
#include "engine.h"
#include "frame/detectors.h"
#include "frame/search.h"

namespace tarnix {

using namespace detection;

uint32_t detection::acceptances = 0;

namespace {

constexpr int kMethods = 8;
constexpr int32_t kLiveDerivative = 2;  // method bit of live derivative detection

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
Outcome outcome_of(int32_t r, bool sweep_end, POLYSCAN_T &p, int k, const Context &ctx) {
    const AcquisitionState &a = acq();
    BARCODE_T &b = *p.SIP[k].BCP;
    if (r == kDecoded) return Outcome::kDecoded;
    if (r == kEndedUndecoded && (ctx.flags & kLiveDetection) && failed_candidate(&b) == 0) {
        copy_reference_decode(p, k);
        return Outcome::kMisscan;
    }
    if ((r == kNeedMore || r == kEndedUndecoded) && sweep_end && ctx.passes_left == 0 && a.start_marker >= 0 &&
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

// What a search result that may make a scan leads to; kept out of the path
// that each element takes. The search calls no host and leaves the
// container, its set and its working slot as they were, so they are looked
// up again here rather than kept across it.
[[gnu::noinline]] int32_t after_search(int32_t r, bool sweep_end, const Context &ctx) {
    POLYSCAN_T &p = *engine().container;
    const int k = p.SCANUPTO == 1 ? 0 : p.NUMSCANS;
    const Outcome o = outcome_of(r, sweep_end, p, k, ctx);
    if (o == Outcome::kNone) return r;
    const int32_t result = offer_scan(r, o, p, k, ctx);
    // The host was called back and may have read a configuration or written
    // the settings meanwhile.
    settings_may_have_changed();
    return result;
}

// The search at a sweep's end marker, which may make a scan whatever it
// found.
[[gnu::noinline]] int32_t search_at_sweep_end(BARCODE_T &b, int slot, const Context &ctx) {
    return after_search(decode_step(&b, slot, ctx.passes_left), true, ctx);
}

// Stores an element, offers it to the search and turns what the search found
// into a scan (see detection::driver).
TARNIX_INLINE inline int32_t take_element(uint16_t width, int pos, uint8_t kind, const Context &ctx) {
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

    if (kind == kSweepEnd) return search_at_sweep_end(b, slot, ctx);
    const int32_t r = decode_step(&b, slot, ctx.passes_left);
    // Elsewhere only a decode or a sweep that ended undecoded may make a scan
    // (see outcome_of).
    if (r != kDecoded && r != kEndedUndecoded) return r;
    return after_search(r, false, ctx);
}

// The sweep markers, twice a stored sweep, take their own copy, so that the
// copy that the detectors' elements take leaves the markers' tests out.
[[gnu::noinline]] int32_t take_marker(uint16_t width, int pos, uint8_t kind, const Context &ctx) {
    return take_element(width, pos, kind, ctx);
}

}  // namespace

int32_t detection::driver(uint16_t width, int pos, uint8_t kind, const Context &ctx) {
    if (kind == kSweepStart || kind == kSweepEnd) return take_marker(width, pos, kind, ctx);
    return take_element(width, pos, kind, ctx);
}

namespace {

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

// ---- Stored-sweep methods ---------------------------------------------------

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
        run_live_derivative(g.threshold, ctx);
    else
        run_live_peak(method_bit == kPeakAverage ? g.avgedecay : 0, ctx);
}

#if defined(TARNIX_AVX2)
// widen_samples for the first n - n % 32 samples, thirty-two a round; returns
// how many it widened.
__attribute__((target("avx2"))) int32_t widen_avx2(const uint8_t *in, int32_t n, uint16_t *out) {
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i lo = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i)));
        const __m256i hi = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i + 16)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_slli_epi16(lo, 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i + 16), _mm256_slli_epi16(hi, 8));
    }
    return i;
}
#endif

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
        if (wide)
            std::memcpy(out, static_cast<const uint16_t *>(samples) + from, static_cast<size_t>(n) * sizeof *out);
        else
            widen_samples(static_cast<const uint8_t *>(samples) + from, n, out);
    };
    copy(0, first, write);
    if (first < count) copy(first, count - first, 0);
    a.write = (write + count) & kSampleMask;
}

}  // namespace

void widen_samples(const uint8_t *in, int32_t n, uint16_t *out, bool wide_vectors) {
    int32_t i = 0;
#if defined(TARNIX_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && wide_vectors) i = widen_avx2(in, n, out);
#endif
    for (; i < n; ++i) out[i] = static_cast<uint16_t>(in[i] << 8);
}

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
