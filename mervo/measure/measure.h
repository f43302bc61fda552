// Measurement of an analysed scan: profile elements, ISO/ANSI parameters,
// grades and the traditional figures.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "mervo.h"

namespace tarnix {

// ---- Profile elements -------------------------------------------------------

// Finds the reflectance window, the global threshold and the elements of the
// scan's profile; finishes with the quiet zones and edge contrast/defects.
// 0 when the global threshold served, -1 when alternative thresholds were
// needed or none could be built (the caller sets ERRMASK_GLOBTHRESH).
int measure_profile(SCANINFO_T &scan);

// ---- ISO/ANSI parameters ------------------------------------------------------

// EC, MODULATION and DEF from the elements 0 .. BC.
void edge_contrast_and_defects(ANSIINFO_T &info, const ANSISCAN_T &scan);
// The same from the least step between neighbouring peaks and the largest
// ERN of those elements.
void edge_contrast_and_defects(ANSIINFO_T &info, uint16_t least_step, uint16_t largest_ern);

// Smallest character decodability, 0 without characters.
float decodability_of_scan(const CHARINFO_T *chars, int count);

// Maps the reference decode's result to a character value.
using NkCallback = uint32_t (*)(const uint16_t *counts, float bar_modules);
using TwoWidthCallback = uint32_t (*)(uint32_t pattern, const ELEMS_T &tallies);

// Symbol-wide tallies of a two-width symbol, built character by character.
struct SymbolTallies {
    ELEMS_T sum{};  // width sums (A) and counts (C)
};

// Room for the reference thresholds (RT) and the edge-to-similar-edge sums
// and module counts (TN, TI) of one character: every scan record keeps this
// much for each of its characters.
inline constexpr int kReferenceThresholds = 8;
inline constexpr int kReferenceSums = 4;

// The thresholds, sums and module counts of one character: `thresholds`
// entries of rt, `sums` entries of tn and ti.
struct NkFigures {
    float rt[kReferenceThresholds] = {};
    float tn[kReferenceSums] = {};
    uint16_t ti[kReferenceSums] = {};
    int thresholds = 0;
    int sums = 0;
};

// Copies the figures into the arrays behind the record's RT, TN and TI,
// where it has them.
void store_figures(CHARINFO_T &ch, const NkFigures &figures);

// Edge-to-similar-edge reference decode of one character whose p + 2 elements
// start at `first` (p at most kReferenceSums, t at most kReferenceThresholds);
// fills S, WB and C of `ch` and returns the figures, which are also copied
// to the arrays behind RT, TN and TI where the record has them.
// Defined here so that each symbology's call is compiled for its own
// constant counts.
inline NkFigures nk_reference(CHARINFO_T &ch, const BARINFO_T *elements, int first, int pairs, int thresholds,
                              int modules, bool second_element, NkCallback value) {
    NkFigures figures{};
    ch.C = BADCHAR;
    ch.S = 0.0f;
    ch.WB = 0.0f;
    if (elements == nullptr || first < 0 || pairs < 1 || pairs > kReferenceSums || thresholds < 1 ||
        thresholds > kReferenceThresholds || modules < 1 || first + pairs + 2 > MERVO_BARSIZE)
        return figures;

    float s = 0.0f;
    for (int i = 0; i < pairs + 2; ++i) s += elements[first + i].WIDTH;
    ch.S = s;

    // Each figure goes to the record's own array (where it has one) as it is
    // made: those arrays are the character block's, apart from the elements.
    float *const rt_out = ch.RT;
    float *const tn_out = ch.TN;
    uint16_t *const ti_out = ch.TI;
    figures.thresholds = thresholds;
    figures.sums = pairs;
    float *rt = figures.rt;
    for (int j = 0; j < thresholds; ++j) {
        rt[j] = (static_cast<float>(j) + 1.5f) * s / static_cast<float>(modules);
        if (rt_out != nullptr) rt_out[j] = rt[j];
    }

    // Left-half characters measure their sums from their second element; their
    // module counts are then kept in the opposite order.
    const int from = first + (second_element ? 1 : 0);
    float *tn = figures.tn;
    uint16_t *ti = figures.ti;
    for (int i = 0; i < pairs; ++i) {
        const float sum = elements[from + i].WIDTH + elements[from + i + 1].WIDTH;
        tn[i] = sum;
        if (tn_out != nullptr) tn_out[i] = sum;
        // Strictly between two thresholds; a sum exactly on a threshold above
        // the first counts as one module.
        uint16_t count = 1;
        if (sum >= rt[thresholds - 1]) {
            count = static_cast<uint16_t>(thresholds);
        } else {
            for (int j = 0; j + 1 < thresholds; ++j)
                if (rt[j] < sum && sum < rt[j + 1]) {
                    count = static_cast<uint16_t>(j + 2);
                    break;
                }
        }
        const int at = second_element ? pairs - 1 - i : i;
        ti[at] = count;
        if (ti_out != nullptr) ti_out[at] = count;
    }

    float wb = 0.0f;
    for (int i = 0; i < pairs + 2; i += 2) wb += elements[from + i].WIDTH;
    ch.WB = wb;

    if (s > 0.0f && value != nullptr) ch.C = value(ti, static_cast<float>(modules) * wb / s);
    return figures;
}

// Smallest distance between any edge sum and any reference threshold.
inline float nk_margin(const float *sums, const float *thresholds, int pairs, int count) {
    if (sums == nullptr || thresholds == nullptr) return 0.0f;
    float k = FLT_MAX;
#if defined(__SSE2__)
    // Four thresholds at a time, the last four overlapping the ones before
    // where the count is not a multiple of four: a threshold met twice
    // changes no least. The distances are never -0 and a NaN distance never
    // wins (min(d, k) keeps k unless d < k), so the least is the same in any
    // order.
    if (count >= 4 && pairs > 0) {
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        __m128 least = _mm_set1_ps(FLT_MAX);
        for (int at = 0;; at += 4) {
            const __m128 t = _mm_loadu_ps(thresholds + std::min(at, count - 4));
            for (int i = 0; i < pairs; ++i) {
                const __m128 d = _mm_and_ps(_mm_sub_ps(_mm_set1_ps(sums[i]), t), magnitude);
                least = _mm_min_ps(d, least);
            }
            if (at + 4 >= count) break;
        }
        least = _mm_min_ps(least, _mm_movehl_ps(least, least));
        least = _mm_min_ps(least, _mm_shuffle_ps(least, least, 1));
        k = _mm_cvtss_f32(least);
        return k == FLT_MAX ? 0.0f : k;
    }
#endif
    for (int i = 0; i < pairs; ++i)
        for (int j = 0; j < count; ++j) k = std::min(k, std::fabs(sums[i] - thresholds[j]));
    return k == FLT_MAX ? 0.0f : k;
}

// Two-width reference decode of one character of k elements from `first`
// (defined below).
inline void twowidth_reference(CHARINFO_T &ch, SymbolTallies &symbol, const BARINFO_T *elements, int first, int k,
                               float divisor, TwoWidthCallback value);

// Wide/narrow pattern of elements first, first+step, ... before `end` (first
// element in the highest bit, 1 = wide: width > threshold). Elements with an
// odd index are bars (element 0 is the leading quiet zone). The widths are
// added to `tallies`; the two extremes restart at FLT_MAX and 0.
uint32_t twowidth_classify(int step, int first, int end, float threshold, float &narrowest_wide, float &widest_narrow,
                           ELEMS_T &tallies, const BARINFO_T *elements);

// V of a two-width character once the symbol's Z and N are known.
void twowidth_decodability(CHARINFO_T &ch, float z, float n);

// Averages summed tallies (sum / count where the count is nonzero). This and
// the three figures below are taken once a character, so they are defined
// here where the callers can keep the tallies in registers.
inline ELEMS_T average_tallies(const ELEMS_T &sums) {
    auto averaged = [](const TALLY_T &t) { return TALLY_T{t.C != 0 ? t.A / static_cast<float>(t.C) : t.A, t.C}; };
    return {averaged(sums.NB), averaged(sums.NS), averaged(sums.WB), averaged(sums.WS)};
}

inline float narrow_mean(const ELEMS_T &a) { return (a.NB.A + a.NS.A) / 2.0f; }

inline float symbol_ratio(const ELEMS_T &a) {
    float wide = a.WB.A + a.WS.A;
    // Only one kind of wide element: its mean stands for both.
    if (a.WB.C == 0 || a.WS.C == 0) wide *= 2.0f;
    const float narrow = a.NB.A + a.NS.A;
    const float divisor = (a.NB.C != 0 && a.NS.C != 0) ? narrow : 2.0f * narrow;
    return divisor != 0.0f ? wide / divisor : 0.0f;
}

inline float symbol_gain(const ELEMS_T &a, float z) {
    if (z == 0.0f) return 0.0f;
    const bool narrow_pair = a.NB.C != 0 && a.NS.C != 0;
    const bool wide_pair = a.WB.C != 0 && a.WS.C != 0;
    if (narrow_pair && wide_pair) return ((a.NB.A - a.NS.A) + (a.WB.A - a.WS.A)) / (4.0f * z);
    if (narrow_pair) return (a.NB.A - a.NS.A) / (2.0f * z);
    if (wide_pair) return (a.WB.A - a.WS.A) / (2.0f * z);
    return 0.0f;
}

// Defined here so that each symbology's call is compiled for its own
// element count.
inline void twowidth_reference(CHARINFO_T &ch, SymbolTallies &symbol, const BARINFO_T *elements, int first, int k,
                               float divisor, TwoWidthCallback value) {
    ch.V = 0.0f;
    ch.C = BADCHAR;
    ch.S = 0.0f;
    ch.WB = 0.0f;
    ch.RTB = 0.0f;
    ch.RTS = 0.0f;
    ch.A = ELEMS_T{};
    ch.E[0][0] = ch.E[0][1] = ch.E[1][0] = ch.E[1][1] = 0.0f;
    if (elements == nullptr || first < 0 || k < 1 || k > 32 || first + k > MERVO_BARSIZE) return;

    float s = 0.0f;
    float wb = 0.0f;
    for (int i = 0; i < k; ++i) {
        s += elements[first + i].WIDTH;
        if (i % 2 == 0) wb += elements[first + i].WIDTH;
    }
    ch.S = s;
    ch.WB = wb;
    ch.RTB = divisor != 0.0f ? s / divisor : 0.0f;

    // Bars and spaces share the one threshold: the extremes are of all
    // elements. The same walk as twowidth_classify with a step of one, bars
    // (odd indices) and spaces in turn, so that each element's kind is known
    // without a test and the tallies stay in registers; each tally still sums
    // its own elements in order.
    const float threshold = ch.RTB;
    float narrowest_wide = FLT_MAX;
    float widest_narrow = 0.0f;
    uint32_t pattern = 0;
    float sums[2][2] = {};  // [wide][bar]
    int counts[2][2] = {};
    auto one = [&]<bool Bar>(float w) __attribute__((always_inline)) {
        const bool wide = w > threshold;
        pattern = (pattern << 1) | (wide ? 1u : 0u);
        if (wide) {
            sums[1][Bar] += w;
            ++counts[1][Bar];
            narrowest_wide = std::min(narrowest_wide, w);
        } else {
            sums[0][Bar] += w;
            ++counts[0][Bar];
            widest_narrow = std::max(widest_narrow, w);
        }
    };
    const int end = first + k;
    int e = first;
    if ((e & 1) == 0) one.template operator()<false>(elements[e++].WIDTH);
    for (; e + 1 < end; e += 2) {
        one.template operator()<true>(elements[e].WIDTH);
        one.template operator()<false>(elements[e + 1].WIDTH);
    }
    if (e < end) one.template operator()<true>(elements[e].WIDTH);
    ch.E[1][1] = narrowest_wide;
    ch.E[0][1] = widest_narrow;
    auto tally = [&](int wide, int bar) { return TALLY_T{sums[wide][bar], static_cast<uint16_t>(counts[wide][bar])}; };
    const ELEMS_T own{tally(0, 1), tally(0, 0), tally(1, 1), tally(1, 0)};
    auto add_tally = [](TALLY_T &to, const TALLY_T &from) {
        to.A += from.A;
        to.C = static_cast<uint16_t>(to.C + from.C);
    };
    add_tally(symbol.sum.NB, own.NB);
    add_tally(symbol.sum.NS, own.NS);
    add_tally(symbol.sum.WB, own.WB);
    add_tally(symbol.sum.WS, own.WS);
    ch.A = average_tallies(own);
    if (value != nullptr) ch.C = value(pattern, ch.A);
}

// ---- Grading ------------------------------------------------------------------

void grade_scan(ANSIPARM_T &grades, const ANSIINFO_T &info, uint32_t errmask);
void mean_grades(ANSIPARM_T &out, const ANSIPARM_T *const *grades, int n);
void worst_grades(ANSIPARM_T &out, const ANSIPARM_T *const *grades, int n);
void mean_parameters(ANSIINFO_T &out, const ANSIINFO_T *const *info, int n);
void worst_parameters(ANSIINFO_T &out, const ANSIINFO_T *const *info, int n);

// ---- Traditional measurement ------------------------------------------------------

// Gain, ratio, module width, tolerance and the per-character figures of a
// scan, by the rules of its symbology; may add error bits to the scan's mask.
void traditional(SCANINFO_T &scan, float unit_size, uint16_t given_z);

// Characters laid out in the scan's character records (at most MERVO_CHARSIZE).
int character_count(const TRADSCAN_T &trad);

// Per-character and symbol gain and module width of an n-module symbology
// (EAN/UPC, Code 128, GS1 DataBar, Code 93), and gain, ratio and narrow width
// of a two-width one, from the element widths `bars` (0 .. last_element,
// element 0 the leading quiet zone). Each character's ACTSP must hold the
// index of its first element, as traditional() lays the characters out.
void nmodule_gain(TRADSCAN_T &trad, TRADINFO_T &info, const uint16_t *bars, int last_element);
void twowidth_gain(TRADSCAN_T &trad, TRADINFO_T &info, const uint16_t *bars, int last_element);

// Mean module width (ticks) of the characters [from, to).
float mean_module(const CHARGAIN_T *chars, int from, int to);

// Printing tolerance of a symbology at module width nbw (micrometres).
float tolerance(const TRADINFO_T &trad, int symbology, float nbw);

// The wide-to-narrow ratio a two-width tolerance rule uses: at most 3.
float tolerance_ratio(const TRADINFO_T &trad);

// The measuring aperture (micrometres) most symbologies ask for at module
// width x (micrometres): 0 below 100, then 75, 125, 250 and 500.
float generic_aperture(float x);

// Means of the k highest light and k lowest dark element peaks (k = pcsbars).
void pcs_levels(float &light, float &dark, const ANSISCAN_T &scan, uint16_t threshold);

// Minimum PCS of a symbology.
float pcs_minimum(int symbology, float light, uint16_t admax);

// Nominal quiet zones (NOM) from the decode.
void nominal_margins(SCANINFO_T &scan);

// Measured quiet zones (ACT, MODU) from the profile elements.
void measured_margins(SCANINFO_T &scan);

// The same with the end characters' module widths (end_module) already at
// hand.
void measured_margins(SCANINFO_T &scan, float left_module, float right_module);

// Verdict of one quiet zone; `bounded`: it ended at a dark area in the profile.
void margin_verdict(MARGINFO_T &margin, bool bounded);

// Mean module width (ticks) of the first or last characters.
float end_module(const TRADSCAN_T &trad, bool last);

}  // namespace tarnix
