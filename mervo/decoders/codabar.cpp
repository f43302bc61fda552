// Codabar: the measurement rules of its scans. The decoder is not written
// yet: without a start test the search never tries Codabar, but scans of it
// loaded from stored files are measured by these rules.
#include "descriptors.h"
#include "measure/measure.h"

namespace tarnix {
namespace {

// No inter-character gap follows the stop character, then the two-width rule.
void codabar_gain(TRADSCAN_T &t, TRADINFO_T &info, const uint16_t *bars, int last_element) {
    if (const int cc = character_count(t); cc > 0 && t.CGP[cc - 1].COUNT > 0) --t.CGP[cc - 1].COUNT;
    twowidth_gain(t, info, bars, last_element);
}

float codabar_tolerance(const TRADINFO_T &t, float) { return (5.0f * tolerance_ratio(t) - 8.0f) / 20.0f; }

float codabar_aperture(const DecoderContext &, const BARCODE_T &, float x) { return generic_aperture(x); }

}  // namespace

constinit const Symbology kCodabar{
    .name = "Codabar",
    .display_name = "Codabar",
    .default_start = pack_start(0, 3, 2),
    .method = {kCodabarMod16, kCodabarNone},
    .gain = codabar_gain,
    .tolerance = codabar_tolerance,
    .aperture = codabar_aperture,
};

}  // namespace tarnix
