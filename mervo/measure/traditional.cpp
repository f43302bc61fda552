// Traditional print-quality figures of a scan: bar-width gain, wide-to-narrow
// ratio, module width and printing tolerance, the print contrast signal
// levels, and the nominal and measured quiet zones with their verdicts.
//
// The characters are laid out on the decoded element widths (BARS, in timer
// ticks, element 0 the leading quiet zone) by each symbology's charpattern
// operation; all widths and ratios are single-precision floats as the records
// hold them.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "decoders/symbology.h"
#include "frame/engine.h"
#include "measure.h"

namespace tarnix {
namespace {

// Truncation towards zero into the 16-bit tick fields, saturating instead of
// wrapping.
uint16_t ticks(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 65535.0f) return 65535;
    return static_cast<uint16_t>(v);
}

// The first module of the character's own elements is dark (PATT highest of
// the CMODS bits is 0).
bool first_module_dark(const CHARGAIN_T &c) {
    if (c.CMODS == 0 || c.CMODS > 32) return true;
    return ((c.PATT >> (c.CMODS - 1)) & 1u) == 0;
}

// Elements the character skips before its own elements (n-module symbologies
// lead with any gap).
int leading_gap(const CHARGAIN_T &c) { return std::max(0, static_cast<int>(c.COUNT) - static_cast<int>(c.SELEM)); }

struct Gain {
    float g = 0.0f;  // width added to each dark element, in modules
    float z = 0.0f;  // module width, ticks
};

// What one character adds to the gain rule's sums besides its measured
// widths: its dark and light element counts (an odd element count has one
// more element of its first colour) and its modules less its dark total.
// No default values: a scan's list of them is filled only as far as it has
// characters, not cleared for a hundred first.
struct GainTerms {
    int nd;
    int nl;
    float m;
};

GainTerms gain_terms(const CHARGAIN_T &x) {
    GainTerms t{};
    t.nd = t.nl = x.SELEM / 2;
    if (x.SELEM % 2 != 0) {
        if (first_module_dark(x))
            ++t.nd;
        else
            ++t.nl;
    }
    t.m = static_cast<float>(x.CMODS) - x.DKTOT;
    return t;
}

// The gain rule over characters [from, to): the dark/light width ratio of the
// characters against the ratio their module patterns ask for.
Gain gain_rule(const CHARGAIN_T *c, const GainTerms *terms, int from, int to) {
    int nd = 0, nl = 0;
    float d = 0.0f, l = 0.0f, k = 0.0f, m = 0.0f;
    for (int i = from; i < to; ++i) {
        nd += terms[i].nd;
        nl += terms[i].nl;
        d += c[i].ACTDT;
        l += c[i].ACTLT;
        k += c[i].DKTOT;
        m += terms[i].m;
    }
    Gain out;
    if (d > 0.0f && l > 0.0f) {
        const float r = d / l;
        out.g = (r * m - k) / (static_cast<float>(nl) * r + static_cast<float>(nd));
        const float den = static_cast<float>(nd) * out.g + k;
        out.z = den != 0.0f ? d / den : 0.0f;
    }
    return out;
}

// Fills the character records from the decoded values: one record per value
// that has a symbol character of its own, each with the index of its first
// element. Values without a character of their own still pass over the
// elements they occupy (an undecodable character keeps its place).
void lay_out_characters(TRADSCAN_T &t, const BARCODE_T &b, const Symbology *d, const DecoderContext &ctx) {
    t.CC = 0;
    if (t.CGP == nullptr || b.RAW == nullptr || d == nullptr || d->charpattern == nullptr) return;
    const uint32_t n = std::min<uint32_t>(b.RAW[0], MERVO_RAWSIZE - 1);
    int position = 1;  // element 0 is the leading quiet zone
    for (uint32_t i = 1; i <= n && t.CC < MERVO_CHARSIZE; ++i) {
        CHARGAIN_T &cg = t.CGP[t.CC];
        cg = CHARGAIN_T{};
        d->charpattern(ctx, &cg, b.RAW[i]);
        if (cg.SELEM != 0) {
            cg.C = b.RAW[i];
            cg.ACTSP = static_cast<uint16_t>(std::min(position, 65535));
            ++t.CC;
        }
        position += cg.COUNT;
    }
}

int64_t safe_abs(int32_t v) { return v < 0 ? -static_cast<int64_t>(v) : v; }

}  // namespace

int character_count(const TRADSCAN_T &t) { return t.CGP != nullptr ? std::min<int>(t.CC, MERVO_CHARSIZE) : 0; }

float mean_module(const CHARGAIN_T *c, int from, int to) {
    if (to <= from) return 0.0f;
    float sum = 0.0f;
    for (int i = from; i < to; ++i) sum += c[i].Z;
    return sum / static_cast<float>(to - from);
}

// ---- Gain, ratio and module width ------------------------------------------------

void nmodule_gain(TRADSCAN_T &trad, TRADINFO_T &info, const uint16_t *bars, int last_element) {
    const int cc = character_count(trad);
    CHARGAIN_T *c = trad.CGP;
    const int last = std::min(last_element, MERVO_BARSIZE - 1);
    std::array<GainTerms, MERVO_CHARSIZE> terms;  // [0, cc) is filled and read
    for (int i = 0; i < cc; ++i) {
        CHARGAIN_T &x = c[i];
        terms[static_cast<size_t>(i)] = gain_terms(x);
        // The elements alternate between the colours from the first one on:
        // the even ones are summed apart from the odd ones, each in order.
        // Elements past the last one are left out (own is never negative).
        const int own = x.ACTSP + leading_gap(x);
        const int count = bars == nullptr ? 0 : std::min<int>(x.SELEM, last - own + 1);
        float even = 0.0f, odd = 0.0f;
        int j = 0;
        for (; j + 1 < count; j += 2) {
            even += static_cast<float>(bars[own + j]);
            odd += static_cast<float>(bars[own + j + 1]);
        }
        if (j < count) even += static_cast<float>(bars[own + j]);
        const bool dark = first_module_dark(x);
        x.ACTDT = dark ? even : odd;
        x.ACTLT = dark ? odd : even;
        x.N = 0.0f;
    }

    // Each character's figures come from a window of its neighbours.
    const int32_t average = settings().general.average;
    const int64_t span = safe_abs(average);
    const int64_t half = span / 2;
    const int64_t length = std::max<int64_t>(span, 1);
    for (int i = 0; i < cc; ++i) {
        const int from = static_cast<int>(std::max<int64_t>(0, i - half));
        const int to = static_cast<int>(std::min<int64_t>(from + length, cc));
        const Gain g = gain_rule(c, terms.data(), from, to);
        c[i].G = g.g;
        c[i].Z = g.z;
    }

    if (average < 0) {
        // Element-weighted mean of the characters' gains, module-weighted mean
        // of their module widths.
        float gs = 0.0f, zs = 0.0f, elems = 0.0f, mods = 0.0f;
        for (int i = 0; i < cc; ++i) {
            gs += static_cast<float>(c[i].SELEM) * c[i].G;
            elems += static_cast<float>(c[i].SELEM);
            zs += static_cast<float>(c[i].CMODS) * c[i].Z;
            mods += static_cast<float>(c[i].CMODS);
        }
        info.GAIN = elems != 0.0f ? gs / elems : 0.0f;
        info.Z = mods != 0.0f ? zs / mods : 0.0f;
    } else {
        const Gain g = gain_rule(c, terms.data(), 0, cc);
        info.GAIN = g.g;
        info.Z = g.z;
    }
    info.WNR = 0.0f;
}

void twowidth_gain(TRADSCAN_T &trad, TRADINFO_T &info, const uint16_t *bars, int last_element) {
    const int cc = character_count(trad);
    CHARGAIN_T *c = trad.CGP;
    const int last = std::min(last_element, MERVO_BARSIZE - 1);
    ELEMS_T symbol{};
    for (int i = 0; i < cc; ++i) {
        CHARGAIN_T &x = c[i];
        const int selem = std::min<int>(x.SELEM, 32);
        // The character's elements up to the last one, bars (even places) and
        // spaces in turn, each tally summed in order in registers.
        float sums[2][2] = {};  // [wide][bar]
        int counts[2][2] = {};
        auto one = [&]<bool Bar>(int j) __attribute__((always_inline)) {
            const float w = static_cast<float>(bars[x.ACTSP + j]);
            if (((x.PATT >> (selem - 1 - j)) & 1u) != 0) {
                sums[1][Bar] += w;
                ++counts[1][Bar];
            } else {
                sums[0][Bar] += w;
                ++counts[0][Bar];
            }
        };
        if (bars != nullptr) {
            const int end = std::min(selem, last - x.ACTSP + 1);
            int j = 0;
            for (; j + 1 < end; j += 2) {
                one.template operator()<true>(j);
                one.template operator()<false>(j + 1);
            }
            if (j < end) one.template operator()<true>(j);
        }
        auto tally = [&](int wide, int bar) {
            return TALLY_T{sums[wide][bar], static_cast<uint16_t>(counts[wide][bar])};
        };
        const ELEMS_T own{tally(0, 1), tally(0, 0), tally(1, 1), tally(1, 0)};
        // A character without a pattern (all narrow or unknown) says nothing
        // about the symbol's wide elements.
        if (x.PATT != 0) {
            for (auto [to, from] : {std::pair{&symbol.NB, &own.NB}, std::pair{&symbol.NS, &own.NS},
                                    std::pair{&symbol.WB, &own.WB}, std::pair{&symbol.WS, &own.WS}}) {
                to->A += from->A;
                to->C = static_cast<uint16_t>(to->C + from->C);
            }
        }
        const ELEMS_T avg = average_tallies(own);
        x.Z = narrow_mean(avg);
        x.N = symbol_ratio(avg);
        x.G = symbol_gain(avg, x.Z);
        x.ACTDT = 0.0f;
        x.ACTLT = 0.0f;
        x.DKTOT = 0.0f;
    }
    const ELEMS_T avg = average_tallies(symbol);
    info.WNR = symbol_ratio(avg);
    info.Z = narrow_mean(avg);
    info.GAIN = symbol_gain(avg, info.Z);
}

void traditional(SCANINFO_T &scan, float unit_size, uint16_t given_z) {
    if (scan.BCP == nullptr || scan.TSP == nullptr || scan.COP == nullptr || scan.COP->TIP == nullptr) return;
    BARCODE_T &b = *scan.BCP;
    TRADSCAN_T &t = *scan.TSP;
    TRADINFO_T &info = *scan.COP->TIP;
    const int symb = b.SYMB;
    const Symbology *d = known_symbology(symb) ? &symbology(symb) : nullptr;
    const DecoderContext ctx = d ? decoder_context(symb) : DecoderContext{ElementView(engine().elements)};

    lay_out_characters(t, b, d, ctx);
    if (d && d->gain) {
        d->gain(t, info, b.BARS, b.BC);
    } else {
        info.GAIN = 0.0f;
        info.WNR = 0.0f;
        info.Z = 0.0f;
        info.TOL = 0.0f;
    }

    // Module width in micrometres.
    if (unit_size <= 0.0f)
        info.NBW = static_cast<float>(given_z);
    else if (d && d->module_width)
        d->module_width(ctx, scan, unit_size);
    else
        info.NBW = info.Z * unit_size * 0.001f;
    info.TOL = tolerance(info, symb, info.NBW);
}

float tolerance(const TRADINFO_T &trad, int symbology_index, float nbw) {
    if (!known_symbology(symbology_index)) return 0.0f;
    const Symbology &d = symbology(symbology_index);
    return d.tolerance ? d.tolerance(trad, nbw) : 0.0f;
}

float tolerance_ratio(const TRADINFO_T &trad) { return std::min(trad.WNR, 3.0f); }

float generic_aperture(float x) {
    if (x <= 0 || x < 100) return 0;
    if (x < 180) return 75;
    if (x < 330) return 125;
    if (x < 635) return 250;
    return 500;
}

// ---- Print contrast signal ---------------------------------------------------------

#if defined(__SSE2__)
namespace {

__m128i max_u16(__m128i x, __m128i y) { return _mm_add_epi16(_mm_subs_epu16(x, y), y); }
__m128i min_u16(__m128i x, __m128i y) { return _mm_sub_epi16(x, _mm_subs_epu16(x, y)); }

// pcs_levels with eight peaks of each kind (the shipped setting), each list
// in the eight lanes of a vector, best first. A peak that beats the last
// entry goes in by a merge step: entry i becomes the better of entry i and
// the worse of entry i - 1 and the peak, which is the list with the peak
// inserted and the last entry dropped.
void eight_pcs_levels(float &light, float &dark, const BARINFO_T *bip, int bc, uint16_t threshold) {
    const __m128i first_lane = _mm_set_epi16(0, 0, 0, 0, 0, 0, 0, -1);
    __m128i hi = _mm_setzero_si128();  // highest light peaks, from 0
    __m128i lo = _mm_set1_epi16(-1);   // lowest dark peaks, from 65535
    uint16_t hi_last = 0;
    uint16_t lo_last = 65535;
    for (int e = 1; e <= bc - 1; ++e) {
        const uint16_t p = bip[e].PEAK;
        if (p >= threshold) {
            if (p <= hi_last) continue;
            const __m128i v = _mm_set1_epi16(static_cast<int16_t>(p));
            const __m128i before = _mm_or_si128(_mm_slli_si128(hi, 2), first_lane);  // entry i - 1; above all for i = 0
            hi = max_u16(hi, min_u16(before, v));
            hi_last = static_cast<uint16_t>(_mm_extract_epi16(hi, 7));
        } else {
            if (p >= lo_last) continue;
            const __m128i v = _mm_set1_epi16(static_cast<int16_t>(p));
            const __m128i before = _mm_slli_si128(lo, 2);  // entry i - 1; below all for i = 0
            lo = min_u16(lo, max_u16(before, v));
            lo_last = static_cast<uint16_t>(_mm_extract_epi16(lo, 7));
        }
    }
    alignas(16) uint16_t lanes[2][8];
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes[0]), hi);
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes[1]), lo);
    uint64_t hs = 0, ls = 0;
    for (int i = 0; i < 8; ++i) {
        hs += lanes[0][i];
        ls += lanes[1][i];
    }
    light = static_cast<float>(hs) / 8.0f;
    dark = static_cast<float>(ls) / 8.0f;
}

}  // namespace
#endif

void pcs_levels(float &light, float &dark, const ANSISCAN_T &scan, uint16_t threshold) {
    light = 0.0f;
    dark = 0.0f;
    const int32_t k = settings().general.pcsbars;
    if (k <= 0 || scan.BIP == nullptr) return;
    const int bc = std::min<int>(scan.BC, MERVO_BARSIZE - 1);
    if (bc < 2 * static_cast<int64_t>(k) + 2) return;

    // The k highest light peaks and the k lowest dark peaks, best first; the
    // starting entries count in the means when fewer peaks were found. With
    // at most MERVO_BARSIZE - 1 elements, k is below MERVO_BARSIZE / 2.
    constexpr size_t kMostPeaks = MERVO_BARSIZE / 2;
    const auto n = static_cast<size_t>(k);
#if defined(__SSE2__)
    if (n == 8) {
        eight_pcs_levels(light, dark, scan.BIP, bc, threshold);
        return;
    }
#endif
    std::array<uint16_t, kMostPeaks> hi_list;
    std::array<uint16_t, kMostPeaks> lo_list;
    const std::span<uint16_t> hi(hi_list.data(), n);
    const std::span<uint16_t> lo(lo_list.data(), n);
    std::fill(hi.begin(), hi.end(), uint16_t{0});
    std::fill(lo.begin(), lo.end(), uint16_t{65535});
    // A peak that does not beat the list's last entry beats none of them.
    auto keep = [](std::span<uint16_t> list, uint16_t v, auto beats) {
        if (!beats(v, list.back())) return;
        size_t i = list.size() - 1;
        for (; i > 0 && beats(v, list[i - 1]); --i) list[i] = list[i - 1];
        list[i] = v;
    };
    for (int e = 1; e <= bc - 1; ++e) {
        const uint16_t p = scan.BIP[e].PEAK;
        if (p >= threshold)
            keep(hi, p, [](uint16_t a, uint16_t b) { return a > b; });
        else
            keep(lo, p, [](uint16_t a, uint16_t b) { return a < b; });
    }
    uint64_t hs = 0, ls = 0;
    for (uint16_t v : hi) hs += v;
    for (uint16_t v : lo) ls += v;
    light = static_cast<float>(hs) / static_cast<float>(k);
    dark = static_cast<float>(ls) / static_cast<float>(k);
}

float pcs_minimum(int symbology_index, float light, uint16_t admax) {
    if (!known_symbology(symbology_index)) return kDefaultPcsMinimum;
    const Symbology &d = symbology(symbology_index);
    return d.pcs_minimum ? d.pcs_minimum(light, admax) : kDefaultPcsMinimum;
}

// ---- Quiet zones ---------------------------------------------------------------------

void nominal_margins(SCANINFO_T &scan) {
    if (scan.BCP == nullptr || scan.TSP == nullptr) return;
    TRADSCAN_T &t = *scan.TSP;
    const int symb = scan.BCP->SYMB;
    constexpr uint16_t kUnknownSymbolZone = 10;
    if (!known_symbology(symb)) {
        t.LMAR.NOM = t.RMAR.NOM = kUnknownSymbolZone;
        return;
    }
    const Symbology &d = symbology(symb);
    if (d.nominal_margins)
        d.nominal_margins(decoder_context(symb), t);
    else
        t.LMAR.NOM = t.RMAR.NOM = d.quiet_zone;
}

float end_module(const TRADSCAN_T &trad, bool last) {
    const int cc = character_count(trad);
    if (cc == 0) return 0.0f;
    const int32_t marginz = settings().general.marginz;
    const int k = (marginz > 0 && cc >= marginz) ? marginz : cc;
    return last ? mean_module(trad.CGP, cc - k, cc) : mean_module(trad.CGP, 0, k);
}

void measured_margins(SCANINFO_T &scan) {
    if (scan.TSP == nullptr) return;
    measured_margins(scan, end_module(*scan.TSP, false), end_module(*scan.TSP, true));
}

void measured_margins(SCANINFO_T &scan, float left_module, float right_module) {
    if (scan.TSP == nullptr || scan.ASP == nullptr || scan.ASP->BIP == nullptr) return;
    TRADSCAN_T &t = *scan.TSP;
    const ANSISCAN_T &a = *scan.ASP;
    const float timerdiv = static_cast<float>(settings().general.timerdiv);
    const int last = std::min<int>(a.BC, MERVO_BARSIZE - 1);
    t.LMAR.ACT = ticks(timerdiv * a.BIP[0].WIDTH);
    t.RMAR.ACT = ticks(timerdiv * a.BIP[last].WIDTH);
    t.LMAR.MODU = 0.0f;
    t.RMAR.MODU = 0.0f;
    if (character_count(t) > 0) {
        // A module width of 0 leaves the quiet zone unknown rather than infinite.
        if (left_module > 0.0f) t.LMAR.MODU = static_cast<float>(t.LMAR.ACT) / left_module;
        if (right_module > 0.0f) t.RMAR.MODU = static_cast<float>(t.RMAR.ACT) / right_module;
    }
}

void margin_verdict(MARGINFO_T &margin, bool bounded) {
    const uint16_t timeout = settings().general.timeout;
    const float nom = static_cast<float>(margin.NOM);
    if (margin.MODU == 0.0f)
        margin.CHK = MARGIN_UNKNOWN;
    else if (nom <= margin.MODU)
        // Wide enough; a zone that ran out of the profile was never seen to end.
        margin.CHK = (margin.ACT < timeout && bounded) ? MARGIN_OK : MARGIN_TIMEOUT;
    else if (margin.MODU < nom && nom < margin.MODU + 0.5f)
        margin.CHK = MARGIN_DODGY;
    else
        margin.CHK = margin.ACT >= timeout ? MARGIN_NOCHK : MARGIN_BAD;
}

}  // namespace tarnix
