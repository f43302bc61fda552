// Cutting a scan's calibrated profile into elements at a threshold: the
// element records (start, width, peak, inflection, defect depth) that every
// ISO/ANSI figure is measured from.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "mervo.h"

namespace tarnix {

// x + 1.0f + 1.0f + ... with `n` additions, each rounded to a float as it is
// made: the widths of profile elements are counted this way, sample by
// sample. add_ones gives exactly what the additions give one at a time
// (add_ones_by_steps) in a handful of integer steps.
float add_ones_by_steps(float x, int64_t n);
float add_ones(float x, int64_t n);
// The same, as the second pass adds them to a start in [-1, 0).
float add_ones_past_part(float x, int64_t n);

// The profile of one scan as the element search sees it.
struct Profile {
    const uint16_t *s = nullptr;
    int count = 0;      // samples in s
    int first_bar = 0;  // FIRST_BAR_OFFSET, within the profile
    int last_bar = 0;   // LAST_BAR_OFFSET, within the profile
    float zl = 0;       // nominal quiet zones in samples
    float zr = 0;
    bool left_dark = false;
    bool right_dark = false;
};

// The least step between the peaks of neighbouring elements (65535 with
// one element) and the largest ERN, over the records found.
struct EdgeExtremes {
    uint16_t least_step = 65535;
    uint16_t largest_ern = 0;
};

struct Found {
    int last = 0;               // index of the last element
    bool left_bounded = false;  // the quiet zone ended at a dark area inside the profile
    bool right_bounded = false;
    std::optional<EdgeExtremes> edges;  // when the search took them on its way
};

// Cuts the profile (at least one sample) at threshold t into the element
// records bip[0 .. last] (room for MERVO_BARSIZE): a first pass at the global
// threshold, then, when `local_thresholds`, each edge again at the threshold
// halfway between the peaks of the two elements it separates.
Found find_elements(BARINFO_T *bip, const Profile &pr, int32_t t, bool local_thresholds);

// Whether the element search may take wider vectors where the processor has
// them (on by default; tests compare both ways).
void set_element_wide_vectors(bool on);

// The lowest and highest of s[from .. to - 1]: the reflectance window's
// extremes; 65535 and 0 when the window is empty.
std::pair<uint16_t, uint16_t> window_extremes(const uint16_t *s, int from, int to);

}  // namespace tarnix
