// ISO/ANSI scan-reflectance-profile parameters of one scan: edge contrast,
// modulation, defects and decodability, and the two reference-decode
// procedures that the symbologies build their per-character decodes on.
//
// Widths, thresholds and ratios are single-precision floats throughout, as
// the records hold them; reflectances are 16-bit on the 0 .. 65280 scale.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "measure.h"

namespace tarnix {
namespace {

// Largest p and t the edge-to-similar-edge decode works with (Code 128 uses
// 4 and 7).

// Element index of the last element record that exists.
int last_element(const ANSISCAN_T &scan) { return std::min<int>(scan.BC, MERVO_BARSIZE - 1); }

// f(a, b, c) of the two-width decodability: how far b lies from the
// reference threshold a towards the expected width c.
float decodability_fraction(float a, float b, float c) {
    const float den = a - c;
    if (den == 0.0f) return 0.0f;
    const float r = (a - b) / den;
    return r >= 1.0f ? 1.0f : r;
}

}  // namespace

// ---- Edge contrast, modulation, defects ---------------------------------------

void edge_contrast_and_defects(ANSIINFO_T &info, const ANSISCAN_T &scan) {
    uint16_t ec = 65535;
    uint16_t largest_ern = 0;
    if (scan.BIP != nullptr) {
        const BARINFO_T *e = scan.BIP;
        for (int i = 0; i <= last_element(scan); ++i) {
            if (i > 0) {
                const int step = std::abs(static_cast<int>(e[i].PEAK) - static_cast<int>(e[i - 1].PEAK));
                ec = std::min(ec, static_cast<uint16_t>(step));
            }
            largest_ern = std::max(largest_ern, e[i].ERN);
        }
    }
    edge_contrast_and_defects(info, ec, largest_ern);
}

void edge_contrast_and_defects(ANSIINFO_T &info, uint16_t ec, uint16_t largest_ern) {
    if (info.SC != 0) {
        const float sc = static_cast<float>(info.SC);
        info.EC = ec;
        info.MODULATION = static_cast<float>(ec) / sc;
        info.DEF = static_cast<float>(largest_ern) / sc;
    } else {
        // A flat profile has neither edges nor contrast to compare defects with.
        info.EC = 0;
        info.MODULATION = 0.0f;
        info.DEF = 1.0f;
    }
}

float decodability_of_scan(const CHARINFO_T *chars, int count) {
    if (chars == nullptr || count <= 0) return 0.0f;
    count = std::min(count, static_cast<int>(MERVO_CHARSIZE));
    float worst = FLT_MAX;
    for (int i = 0; i < count; ++i) worst = std::min(worst, chars[i].V);
    return worst < 0.0f ? 0.0f : worst;
}

// ---- Edge-to-similar-edge reference decode ------------------------------------

namespace {

// to[0 .. n - 1] = from[0 .. n - 1] for n of at most N (none for n <= 0):
// a few figures, copied one by one in a loop of fixed length rather than by
// a call to the library's block copy.
template <class T, size_t N>
void copy_figures(T *to, const T (&from)[N], int n) {
    for (size_t i = 0; i < N; ++i)
        if (static_cast<int>(i) < n) to[i] = from[i];
}

}  // namespace

void store_figures(CHARINFO_T &ch, const NkFigures &figures) {
    if (ch.RT != nullptr) copy_figures(ch.RT, figures.rt, figures.thresholds);
    if (ch.TN != nullptr) copy_figures(ch.TN, figures.tn, figures.sums);
    if (ch.TI != nullptr) copy_figures(ch.TI, figures.ti, figures.sums);
}

// ---- Two-width reference decode -------------------------------------------------

uint32_t twowidth_classify(int step, int first, int end, float threshold, float &narrowest_wide, float &widest_narrow,
                           ELEMS_T &tallies, const BARINFO_T *elements) {
    narrowest_wide = FLT_MAX;
    widest_narrow = 0.0f;
    uint32_t pattern = 0;
    if (elements == nullptr || step < 1 || first < 0) return pattern;
    for (int e = first; e < end && e < MERVO_BARSIZE; e += step) {
        const float w = elements[e].WIDTH;
        const bool wide = w > threshold;
        // Element 0 is the leading quiet zone, so bars have odd indices.
        const bool bar = (e & 1) != 0;
        pattern = (pattern << 1) | (wide ? 1u : 0u);
        TALLY_T &t = wide ? (bar ? tallies.WB : tallies.WS) : (bar ? tallies.NB : tallies.NS);
        t.A += w;
        t.C = static_cast<uint16_t>(t.C + 1);
        if (wide)
            narrowest_wide = std::min(narrowest_wide, w);
        else
            widest_narrow = std::max(widest_narrow, w);
    }
    return pattern;
}

void twowidth_decodability(CHARINFO_T &ch, float z, float n) {
    if (ch.C == BADCHAR) {
        ch.V = 0.0f;
        return;
    }
    ch.V = std::min(decodability_fraction(ch.RTB, ch.E[0][1], z), decodability_fraction(ch.RTB, ch.E[1][1], n * z));
}

}  // namespace tarnix
