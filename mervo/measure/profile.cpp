// The profile of a scan measured the ISO/IEC 15416 way: the reflectance
// window, a global threshold halfway between its extremes, and the elements
// that threshold cuts the profile into.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "base/numeric.h"
#include "frame/engine.h"
#include "measure.h"

namespace tarnix {
namespace {

constexpr int kMaxElements = MERVO_BARSIZE;
constexpr int32_t kNoInflectionDark = 0;
constexpr int32_t kNoInflectionLight = 65535;

struct Profile {
    const uint16_t *s;
    int count;
    int first_bar;  // FIRST_BAR_OFFSET, within the profile
    int last_bar;   // LAST_BAR_OFFSET, within the profile
    float zl;       // nominal quiet zones in samples
    float zr;
    bool left_dark;
    bool right_dark;
};

struct Found {
    int last = 0;               // index of the last element
    bool left_bounded = false;  // the quiet zone ended at a dark area inside the profile
    bool right_bounded = false;
};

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
    while (k != limit && in_margin(k)) k += step;
    if (!in_margin(k)) {
        k = std::max(k - step, 0);
        bounded = true;
    }
    return k;
}

// Cuts the profile at threshold t into elements; first pass at the global
// threshold, then (unless useglobth) widths again at local thresholds.
Found find_elements(BARINFO_T *bip, const Profile &pr, int32_t t) {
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

    float acc = static_cast<float>(sl);
    bool dark = s[a] < t;
    int32_t peak = s[a];
    int peakpos = a + 1;
    int32_t inflection = dark ? kNoInflectionDark : kNoInflectionLight;
    int last_slope = dark ? -1 : 1;
    int e = 0;
    bool full = false;

    for (int k = a + 1; k < b; ++k) {
        const int32_t p = s[k - 1];
        const int32_t c = s[k];
        const int slope = (c > p) - (c < p);
        if (slope != 0) {
            if (slope != last_slope) {
                if (dark ? p > inflection : p < inflection) inflection = p;
            }
            last_slope = slope;
        }
        const bool continues = dark ? c < t : c > t;
        if (continues) {
            if (dark ? c < peak : c > peak) {
                peak = c;
                peakpos = k;
            }
            acc += 1.0f;
            continue;
        }
        acc += crossing(t, p, c);
        BARINFO_T &el = bip[e];
        el.WIDTH = acc;
        el.PEAK = static_cast<uint16_t>(peak);
        el.INFLECTION = static_cast<uint16_t>(inflection);
        el.ERN = static_cast<uint16_t>(std::abs(peak - inflection));
        el.PEAKPOS = peakpos;
        acc = 1.0f - crossing(t, p, c);
        dark = !dark;
        peak = c;
        peakpos = k;
        inflection = dark ? kNoInflectionDark : kNoInflectionLight;
        if (++e == kMaxElements) {
            full = true;
            break;
        }
        bip[e].START = k;
    }

    if (full) {
        found.last = kMaxElements - 1;
    } else {
        if (dark ? inflection < peak : inflection > peak) inflection = peak;
        BARINFO_T &el = bip[e];
        el.WIDTH = acc;
        el.PEAK = static_cast<uint16_t>(peak);
        el.INFLECTION = static_cast<uint16_t>(inflection);
        el.ERN = static_cast<uint16_t>(std::abs(peak - inflection));
        el.PEAKPOS = b;
        found.last = e;
    }

    if (settings().general.useglobth != 0 || found.last < 1) return found;

    // Second pass: each edge at the threshold halfway between the peaks of
    // the two elements it separates.
    acc = static_cast<float>(bip[0].PEAKPOS) + static_cast<float>(sl) - static_cast<float>(a + 1);
    int32_t prev = s[std::min(a + 1, last_sample)];
    for (int el = 0; el < found.last; ++el) {
        const int32_t here = bip[el].PEAK;
        const int32_t next = bip[el + 1].PEAK;
        const int32_t local = (here + next) / 2;
        const bool rising = next >= here;
        const int to = std::min(bip[el + 1].PEAKPOS, last_sample);
        for (int k = std::max(bip[el].PEAKPOS, 0); k <= to; ++k) {
            const int32_t c = s[k];
            const bool crossed = rising ? (prev < local && local <= c) : (prev > local && local >= c);
            if (crossed) {
                const float f = crossing(local, prev, c);
                acc += f;
                bip[el].WIDTH = acc;
                acc = -f;
            } else {
                acc += 1.0f;
            }
            prev = c;
        }
    }
    if (!full) bip[found.last].WIDTH = static_cast<float>(sr) + acc + 1.0f;
    return found;
}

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
    pr.zl = end_module(*scan.TSP, false) * static_cast<float>(scan.TSP->LMAR.NOM) / timerdiv;
    pr.zr = end_module(*scan.TSP, true) * static_cast<float>(scan.TSP->RMAR.NOM) / timerdiv;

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
    uint16_t lo = 65535;
    uint16_t hi = 0;
    for (int k = from; k < to; ++k) {
        lo = std::min(lo, pr.s[k]);
        hi = std::max(hi, pr.s[k]);
    }
    info.RMIN = lo;
    info.RMAX = hi;
    info.SC = static_cast<uint16_t>(hi - lo);  // an empty window wraps, and grades fail
    info.TH = saturate<uint16_t>(static_cast<float>(lo) + 0.5f * static_cast<float>(info.SC));

    Found found = find_elements(asp.BIP, pr, info.TH);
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
                found = find_elements(asp.BIP, pr, t);
                asp.BC = static_cast<uint16_t>(found.last);
                return found.last == barcode.BC;
            };
            if (!try_threshold(candidates[static_cast<size_t>(m)]) && n >= 2) {
                for (int c = 0; c < n; ++c)
                    if (c != m && try_threshold(candidates[static_cast<size_t>(c)])) break;
            }
        }
    }

    measured_margins(scan);
    margin_verdict(scan.TSP->LMAR, found.left_bounded);
    margin_verdict(scan.TSP->RMAR, found.right_bounded);
    edge_contrast_and_defects(info, asp);
    return result;
}

}  // namespace tarnix
