// The per-scan analysis: a preparation step that measures the symbol in time
// units, captures its calibrated profile with the quiet zones and smooths it
// to the measuring aperture, and a verdict step that measures the profile by
// ISO/ANSI rules, composes the error mask and grades the scan.
#include <algorithm>
#include <array>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TARNIX_AVX2 1  // built beside the baseline, taken where the processor has it
#endif

#include "acquire.h"
#include "base/numeric.h"
#include "decoders/symbology.h"
#include "engine.h"
#include "measure/errmask.h"
#include "measure/measure.h"

namespace tarnix {

int element_slot(const uint16_t *width_ptr) {
    const uint16_t *base = engine().elements.width.data();
    if (width_ptr < base || width_ptr >= base + kRingSize) return 0;
    return static_cast<int>(width_ptr - base);
}

namespace {

constexpr int kSampleMask = ABUFSIZE - 1;
constexpr uint32_t kFullScale = 65280;
constexpr int kMaxTaps = 32;          // coefficients of the box filter
constexpr int32_t kFixedOne = 16384;  // 1.0 in the filter's 14-bit fixed point

// Effective apertures (micrometres) of readers whose own aperture starts a
// row: entry i is the aperture obtained with i + 1 filter taps.
struct ApertureRow {
    int count;
    std::array<float, 15> entries;
};
constexpr std::array<ApertureRow, 4> kApertureRows{{
    {15, {100, 125, 150, 175, 200, 225, 250, 281.25f, 312.5f, 343.75f, 375, 406.25f, 437.5f, 468.75f, 500}},
    {15, {75, 100, 125, 150, 175, 200, 250, 281.25f, 312.5f, 343.75f, 375, 406.25f, 437.5f, 468.75f, 500}},
    {5, {125, 150, 250, 375, 500}},
    {4, {200, 250, 375, 500}},
}};

const ApertureRow *aperture_row(uint16_t resolution) {
    for (const ApertureRow &row : kApertureRows)
        if (row.entries[0] == static_cast<float>(resolution)) return &row;
    return nullptr;
}

// Copies the symbol's element widths out of the ring, in reading order;
// element 0 is the leading quiet zone.
void copy_bars(BARCODE_T &b) {
    const int count = b.BC;
    if (count <= 0) return;
    const int from = element_slot(b.BARCODE_START);
    const int step = (b.FLAGS & BARCODE_REVERSED) ? -1 : 1;
    const int n = std::min(count + 1, static_cast<int>(MERVO_BARSIZE));
    // The ring wraps at most once within them: stretches up to its end
    // (forwards) or its start (backwards), each without a masked index.
    const uint16_t *width = engine().elements.width.data();
    for (int i = 0; i < n;) {
        const int at = ring_pos(from + i * step);
        const int stretch = std::min(n - i, step > 0 ? kRingSize - at : at + 1);
        if (step > 0)
            std::copy_n(width + at, stretch, b.BARS + i);
        else
            for (int j = 0; j < stretch; ++j) b.BARS[i + j] = width[at - j];
        i += stretch;
    }
}

// Samples available from element slot `from` in direction `dir` (+1 later
// samples, -1 earlier), walking through the elements and stopping at `limit`,
// at a sweep marker or at the end of what the ring holds.
int samples_available(int from, int dir, int limit) {
    const ElementRing &ring = engine().elements;
    const int32_t origin = ring.position[static_cast<size_t>(ring_pos(from))];
    int distance = 0;
    for (int n = 1; n < kRingSize; ++n) {
        const int q = ring_pos(from + n * dir);
        // Going back, the slot being written next is the oldest; going on,
        // the newest element is the last one.
        if (dir < 0 ? q == ring.write : ring_pos(q) == ring.write) break;
        const int32_t pos = ring.position[static_cast<size_t>(q)];
        distance = (dir > 0 ? pos - origin : origin - pos) & kSampleMask;
        if (distance >= limit) return limit;
        const uint8_t kind = ring.kind[static_cast<size_t>(q)];
        if (kind == kSweepStart || kind == kSweepEnd) return distance;
    }
    return std::min(distance, limit);
}

#if defined(TARNIX_AVX2)
// The calibration with equal ranges (below) for the first n - n % 16 samples,
// sixteen to a vector; backwards, the lanes are reversed: the halves swapped,
// then the words within each half. Returns how many samples it calibrated.
__attribute__((target("avx2"))) int calibrate_equal_avx2(const uint16_t *in, int step, int n, uint16_t min,
                                                         uint16_t *out) {
    const __m256i lowest = _mm256_set1_epi16(static_cast<int16_t>(min));
    const __m256i above_full = _mm256_set1_epi16(static_cast<int16_t>(kFullScale));
    const __m256i reverse_words = _mm256_setr_epi8(14, 15, 12, 13, 10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1, 14, 15, 12, 13,
                                                   10, 11, 8, 9, 6, 7, 4, 5, 2, 3, 0, 1);
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        __m256i v;
        if (step > 0) {
            v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        } else {
            v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in - i - 15));
            v = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(v, 0x4E), reverse_words);
        }
        v = _mm256_subs_epu16(v, lowest);
        v = _mm256_sub_epi16(v, _mm256_subs_epu16(v, above_full));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), v);
    }
    return i;
}
#endif

// The reader's calibration: a sample at CALMIN reads 0, one at CALMAX the
// reader's A/D range (full scale when a range is missing).
struct Calibration {
    uint32_t min;
    uint32_t ad;
    uint32_t cal;
    Divider by_cal;

    explicit Calibration(const TNEWREADERINFO &r)
        : min(r.CALMIN),
          ad(r.ADMAX > r.ADMIN ? static_cast<uint32_t>(r.ADMAX - r.ADMIN) : kFullScale),
          cal(r.CALMAX > r.CALMIN ? static_cast<uint32_t>(r.CALMAX - r.CALMIN) : kFullScale),
          by_cal(cal) {}

    uint16_t operator()(uint16_t sample) const {
        if (sample <= min) return 0;
        const uint32_t v = by_cal((sample - min) * ad);  // below 2^32: both factors are 16-bit
        return static_cast<uint16_t>(std::min(v, kFullScale));
    }

    // Calibrates n samples, in[0], in[step], in[2 * step], ... (step +1 or
    // -1), with the wider vectors where the processor has them and
    // `wide_vectors` allows.
    void apply(const uint16_t *in, int step, int n, uint16_t *out, bool wide_vectors = true) const {
        int i = 0;
        // With equal ranges the scaling is the identity: (sample - min) * ad
        // / ad. What is left is a subtraction floored at 0 and the cap at
        // full scale, both saturating 16-bit steps.
        if (ad == cal) {
#if defined(TARNIX_AVX2)
            static const bool avx2 = __builtin_cpu_supports("avx2");
            if (avx2 && wide_vectors) i = calibrate_equal_avx2(in, step, n, static_cast<uint16_t>(min), out);
#endif
#if defined(__SSE2__)
            const __m128i lowest = _mm_set1_epi16(static_cast<int16_t>(min));
            const __m128i above_full = _mm_set1_epi16(static_cast<int16_t>(kFullScale));
            for (; i + 8 <= n; i += 8) {
                __m128i v;
                if (step > 0) {
                    v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
                } else {
                    // in[-i - 7] .. in[-i], lanes reversed.
                    v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in - i - 7));
                    v = _mm_shuffle_epi32(_mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0x1B), 0x1B), 0x4E);
                }
                v = _mm_subs_epu16(v, lowest);
                v = _mm_sub_epi16(v, _mm_subs_epu16(v, above_full));  // min(v, full scale)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), v);
            }
#endif
            for (; i < n; ++i) {
                const uint32_t sample = in[i * step];
                out[i] = static_cast<uint16_t>(sample <= min ? 0 : std::min(sample - min, kFullScale));
            }
            return;
        }
        for (; i < n; ++i) out[i] = (*this)(in[i * step]);
    }
};

// Captures the calibrated profile of the symbol with its quiet zones.
void capture_profile(SCANINFO_T &scan, const TNEWREADERINFO &r) {
    const BARCODE_T &b = *scan.BCP;
    ANALOGUE_T &an = *scan.ANP;
    const ElementRing &ring = engine().elements;
    const GeneralSettings &g = settings().general;
    const float timerdiv = g.timerdiv ? static_cast<float>(g.timerdiv) : 1.0f;
    const float extra = static_cast<float>(g.marmodex) * 0.01f;

    const bool reversed = (b.FLAGS & BARCODE_REVERSED) != 0;
    const int dir = reversed ? -1 : 1;
    const int start_slot = element_slot(b.BARCODE_START);
    const int end_slot = element_slot(b.BARCODE_END);
    const int a = reversed ? ring_pos(start_slot - 1) : start_slot;
    const int bslot = reversed ? end_slot : ring_pos(end_slot - 1);
    auto position = [&](int slot) { return ring.position[static_cast<size_t>(ring_pos(slot))]; };

    const float zl = end_module(*scan.TSP, false);
    int nl = 0;
    int32_t begin;
    if (zl <= 0) {
        begin = position(a - dir);
    } else {
        const int limit = saturate<int>((static_cast<float>(scan.TSP->LMAR.NOM) + extra) * zl / timerdiv + 1);
        nl = samples_available(a, -dir, std::max(limit, 0));
        begin = position(a) - dir * nl;
    }
    const float zr = end_module(*scan.TSP, true);
    int nr = 0;
    int32_t end;
    if (zr <= 0) {
        end = position(bslot + dir);
    } else {
        const int limit = saturate<int>((static_cast<float>(scan.TSP->RMAR.NOM) + extra) * zr / timerdiv);
        nr = samples_available(bslot, dir, std::max(limit, 0));
        end = position(bslot) + dir * nr;
    }

    const uint16_t *ring_samples = engine().sample_ring;
    const int span = (dir > 0 ? end - begin : begin - end) & kSampleMask;
    const Calibration calibrate(r);
    const int limit = static_cast<int>(std::min<int64_t>(span, an.SIZ));
    int stored = 0;
    if (ring_samples != nullptr) {
        // The ring wraps at most once within a profile: stretches up to its
        // end (forwards) or its start (backwards).
        while (stored < limit) {
            const int at = (begin + dir * stored) & kSampleMask;
            const int stretch = std::min(limit - stored, dir > 0 ? ABUFSIZE - at : at + 1);
            calibrate.apply(ring_samples + at, dir, stretch, an.MEM + stored);
            stored += stretch;
        }
    }
    an.ANALOGUE_START = 0;
    an.ANALOGUE_COUNT = stored;
    an.FIRST_BAR_OFFSET = std::clamp(nl, 0, stored);
    an.LAST_BAR_OFFSET = std::max({std::min(stored - nr, stored), an.FIRST_BAR_OFFSET, 0});
}

}  // namespace

uint16_t required_aperture(const SCANINFO_T &scan) {
    const BARCODE_T &b = *scan.BCP;
    if (!known_symbology(b.SYMB)) return 0;
    const Symbology &d = symbology(b.SYMB);
    if (d.aperture == nullptr) return 0;
    const float x = scan.COP->TIP->Z * scan.COP->UNITSIZE * 0.001f;
    return static_cast<uint16_t>(d.aperture(decoder_context(b.SYMB), b, x));
}

int filter_taps(const TNEWREADERINFO &r, float aperture) {
    int taps;
    if (settings().general.nfilt > 0) {
        taps = settings().general.nfilt;
    } else if (const ApertureRow *row = aperture_row(r.RESOLUTION)) {
        const float last = row->entries[static_cast<size_t>(row->count - 1)];
        if (aperture > last) {
            const int32_t step = r.SIZEOFSAMPLE / 1000;
            taps = step > 0
                       ? std::min(saturate<int>(std::ceil((aperture - last) / static_cast<float>(step))), kMaxTaps) +
                             row->count + 1
                       : kMaxTaps;
        } else {
            int index = 0;
            while (row->entries[static_cast<size_t>(index)] < aperture) ++index;
            taps = 1 + index;
        }
    } else {
        const float s = static_cast<float>(r.SIZEOFSAMPLE) * 0.001f;
        taps = s > 0 ? saturate<int>(std::ceil((aperture - static_cast<float>(r.RESOLUTION)) / s) + 1) : 1;
    }
    // The box filter holds 32 coefficients; more taps than that are capped.
    return std::clamp(taps, 1, kMaxTaps);
}

float effective_aperture(uint16_t resolution, float s, int taps) {
    if (taps == 0) taps = 1;
    if (const ApertureRow *row = aperture_row(resolution)) {
        if (taps > row->count)
            return static_cast<float>(taps - row->count) * s + row->entries[static_cast<size_t>(row->count - 1)];
        return row->entries[static_cast<size_t>(std::max(taps, 1) - 1)];
    }
    if (taps < 1) return resolution;
    return (static_cast<float>(resolution) - s) / std::sqrt(static_cast<float>(taps)) + static_cast<float>(taps) * s;
}

namespace {

#if defined(TARNIX_AVX2)
// filter_pairs (below) from the end back to s[i - 1] while a round of two
// sixteen-mean blocks stays above s[0], sixteen means to a vector. Returns
// where it stopped.
__attribute__((target("avx2"))) int filter_pairs_avx2(uint16_t *s, int i) {
    const __m256i one = _mm256_set1_epi16(1);
    auto at = [s](int k) { return reinterpret_cast<__m256i *>(s + k); };
    for (; i - 32 >= 1; i -= 32) {
        const __m256i a1 = _mm256_loadu_si256(at(i - 16)), b1 = _mm256_loadu_si256(at(i - 17));
        const __m256i a0 = _mm256_loadu_si256(at(i - 32)), b0 = _mm256_loadu_si256(at(i - 33));
        const __m256i high =
            _mm256_sub_epi16(_mm256_avg_epu16(a1, b1), _mm256_and_si256(_mm256_xor_si256(a1, b1), one));
        const __m256i low = _mm256_sub_epi16(_mm256_avg_epu16(a0, b0), _mm256_and_si256(_mm256_xor_si256(a0, b0), one));
        _mm256_storeu_si256(at(i - 16), high);
        _mm256_storeu_si256(at(i - 32), low);
    }
    return i;
}
#endif

// Two taps over the whole profile, in place: out[i] = (s[i - 1] + s[i]) / 2
// truncated, the first sample kept (the sample before it counts as itself).
// Going from the end backwards, each mean is written after the two samples
// it is made of were read. With SSE2 eight means at a time, two blocks a
// round: (a + b) / 2 truncated is the rounded-up average of a and b, less
// one where a and b differ in their lowest bit.
void filter_pairs(uint16_t *s, int count, bool wide_vectors) {
    int i = count;
#if defined(TARNIX_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2 && wide_vectors) i = filter_pairs_avx2(s, i);
#endif
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi16(1);
    auto eight = [&](int at) {  // the means at at .. at + 7, from s[at - 1 .. at + 7]
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + at - 1));
        return _mm_sub_epi16(_mm_avg_epu16(a, b), _mm_and_si128(_mm_xor_si128(a, b), one));
    };
    for (; i - 16 >= 1; i -= 16) {
        const __m128i high = eight(i - 8);
        const __m128i low = eight(i - 16);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(s + i - 8), high);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(s + i - 16), low);
    }
    for (; i - 8 >= 1; i -= 8) _mm_storeu_si128(reinterpret_cast<__m128i *>(s + i - 8), eight(i - 8));
#endif
    for (--i; i >= 1; --i) s[i] = static_cast<uint16_t>((uint32_t{s[i - 1]} + s[i]) / 2);
}

#if defined(__SSE2__)
// Any number of taps, eight means at a time: the sums by a running total of
// the differences in[i] - in[i - taps] in 32-bit lanes, the quotients by
// box_quotient's multiplication. Returns how many samples were filtered.
int filter_by_running_sums(const uint16_t *in, int n, int taps, uint32_t &sum, uint16_t *out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 inverse = _mm_set1_ps(1.0f / static_cast<float>(taps));
    const __m128i bias32 = _mm_set1_epi32(32768);
    const __m128i bias16 = _mm_set1_epi16(static_cast<int16_t>(0x8000));
    __m128i total = _mm_set1_epi32(static_cast<int32_t>(sum));
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i added = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        const __m128i dropped = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i - taps));
        __m128i lo = _mm_sub_epi32(_mm_unpacklo_epi16(added, zero), _mm_unpacklo_epi16(dropped, zero));
        __m128i hi = _mm_sub_epi32(_mm_unpackhi_epi16(added, zero), _mm_unpackhi_epi16(dropped, zero));
        lo = _mm_add_epi32(lo, _mm_slli_si128(lo, 4));
        hi = _mm_add_epi32(hi, _mm_slli_si128(hi, 4));
        lo = _mm_add_epi32(lo, _mm_slli_si128(lo, 8));
        hi = _mm_add_epi32(hi, _mm_slli_si128(hi, 8));
        lo = _mm_add_epi32(lo, total);
        hi = _mm_add_epi32(hi, _mm_shuffle_epi32(lo, 0xFF));
        total = _mm_shuffle_epi32(hi, 0xFF);
        auto mean = [&](__m128i s) {
            const __m128 q = _mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(s), half), inverse);
            return _mm_sub_epi32(_mm_cvttps_epi32(q), bias32);
        };
        const __m128i means = _mm_xor_si128(_mm_packs_epi32(mean(lo), mean(hi)), bias16);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), means);
    }
    sum = static_cast<uint32_t>(_mm_cvtsi128_si32(total));
    return i;
}
#endif

// Filters n samples: out[i] is the mean of in[i - taps + 1] .. in[i],
// truncated; `sum` enters as the sum of in[-taps] .. in[-1] and leaves as
// that of the last taps samples.
void filter_stretch(const uint16_t *in, int n, int taps, uint32_t &sum, uint16_t *out) {
    int i = 0;
#if defined(__SSE2__)
    i = filter_by_running_sums(in, n, taps, sum, out);
#endif
    const Divider by_taps(static_cast<uint32_t>(taps));
    for (; i < n; ++i) {
        sum = sum + in[i] - in[i - taps];
        out[i] = static_cast<uint16_t>(by_taps(sum));
    }
}

}  // namespace

void calibrate_samples(const TNEWREADERINFO &reader, const uint16_t *in, int step, int n, uint16_t *out,
                       bool wide_vectors) {
    Calibration(reader).apply(in, step, n, out, wide_vectors);
}

uint32_t box_quotient(uint32_t sum, float inverse) {
    return static_cast<uint32_t>((static_cast<float>(sum) + 0.5f) * inverse);
}

void box_filter(ANALOGUE_T &an, int taps, bool wide_vectors) {
    if (taps <= 1 || an.ANALOGUE_COUNT <= 0) return;
    taps = std::min(taps, kMaxTaps);
    // Every coefficient of the filter is 1.0 in its 14-bit fixed point, and
    // (x * kFixedOne) >> 14 is x itself for any 16-bit x: each output is the
    // sum of the samples in the window, never negative, over the taps.
    // Samples before the first count as the first.
    static_assert(kFixedOne == 1 << 14 && int64_t{65535} * kFixedOne <= INT32_MAX);
    const int count = static_cast<int>(std::min<int64_t>(an.ANALOGUE_COUNT, an.SIZ));
    uint16_t *mem = an.MEM;
    if (taps == 2) {
        filter_pairs(mem, count, wide_vectors);
        return;
    }
    // The profile is filtered in place, a chunk at a time: the window keeps
    // the kMaxTaps samples before the chunk and the chunk as they were.
    constexpr int kChunk = 512;
    std::array<uint16_t, kMaxTaps + kChunk> window;
    std::fill_n(window.begin(), kMaxTaps, mem[0]);
    auto sum = static_cast<uint32_t>(taps) * mem[0];
    for (int from = 0; from < count; from += kChunk) {
        const int n = std::min(kChunk, count - from);
        std::copy_n(mem + from, n, window.begin() + kMaxTaps);
        filter_stretch(window.data() + kMaxTaps, n, taps, sum, mem + from);
        std::copy_n(window.begin() + n, kMaxTaps, window.begin());
    }
}

void preparation_step(POLYSCAN_T &p, SCANINFO_T &scan, const TNEWREADERINFO &r, bool not_first) {
    copy_bars(*scan.BCP);
    const uint16_t timerdiv = settings().general.timerdiv;
    scan.COP->UNITSIZE = timerdiv ? static_cast<float>(r.SIZEOFSAMPLE) / static_cast<float>(timerdiv) : 0.0f;
    traditional(scan, scan.COP->UNITSIZE, r.GIVENZ);
    nominal_margins(scan);
    capture_profile(scan, r);
    scan.COP->APERTURE = required_aperture(scan);

    CODEINFO_T &overall = p.AVGE[0];
    if (r.SIZEOFSAMPLE > 0) {
        int taps;
        if (!not_first) {
            taps = filter_taps(r, scan.COP->APERTURE);
            const float s = static_cast<float>(r.SIZEOFSAMPLE) * 0.001f;
            overall.APERTURE = saturate<uint16_t>(effective_aperture(r.RESOLUTION, s, taps));
        } else {
            taps = filter_taps(r, overall.APERTURE);
        }
        box_filter(*scan.ANP, taps);
    } else {
        overall.APERTURE = r.RESOLUTION;
    }
}

void verdict_step(SCANINFO_T &scan, const TNEWREADERINFO &r) {
    BARCODE_T &b = *scan.BCP;
    const bool known = known_symbology(b.SYMB);
    const Symbology *d = known ? &symbology(b.SYMB) : nullptr;
    const DecoderContext ctx = known ? decoder_context(b.SYMB) : DecoderContext{ElementView(engine().elements)};
    if (known && !(b.ERRMASK & ERRMASK_EDECFAIL))
        b.LLVERR = d->verify ? d->verify(ctx, b.RAW) : 0;
    else
        b.LLVERR = EDECFAIL;

    if (measure_profile(scan) != 0) b.ERRMASK |= ERRMASK_GLOBTHRESH;

    ANSISCAN_T &asp = *scan.ASP;
    ANSIINFO_T &info = *scan.COP->AIP;
    asp.CC = static_cast<uint16_t>(
        known && d->refdecode ? std::clamp<int32_t>(d->refdecode(ctx, &asp, &info), 0, MERVO_CHARSIZE) : 0);
    info.DEC = decodability_of_scan(asp.CIP, asp.CC);
    b.ERRMASK |= final_errmask(scan, r);
    asp.STRU = decode_status(b.ERRMASK);
    grade_scan(*scan.COP->APP, info, b.ERRMASK);

    float light = 0;
    float dark = 0;
    pcs_levels(light, dark, asp, info.TH);
    TRADINFO_T &trad = *scan.COP->TIP;
    trad.PCS = light != 0 ? (light - dark) / light : 0.0f;
    trad.PCSMIN = pcs_minimum(b.SYMB, light, r.ADMAX);
}

void analyse_scan(POLYSCAN_T &p, int slot, const TNEWREADERINFO &reader, bool not_first) {
    SCANINFO_T &scan = p.SIP[slot];
    preparation_step(p, scan, reader, not_first);
    verdict_step(scan, reader);
}

}  // namespace tarnix
