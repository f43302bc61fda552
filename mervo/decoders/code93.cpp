// Code 93: the measurement rules of its scans. The decoder is not written
// yet: without a start test the search never tries Code 93, but scans of it
// loaded from stored files are measured by these rules.
#include "descriptors.h"
#include "measure/measure.h"

namespace tarnix {
namespace {

float c93_tolerance(const TRADINFO_T &, float x) { return x >= 190.0f ? (0.45f * x - 25.0f) / x : 0.3f; }

float c93_aperture(const DecoderContext &, const BARCODE_T &, float x) { return generic_aperture(x); }

}  // namespace

constinit const Symbology kCode93{
    .name = "Code 93",
    .display_name = "Code 93",
    .default_start = pack_start(0, 3, 2),
    .method = {kCode93C, kCode93K},
    .gain = nmodule_gain,
    .tolerance = c93_tolerance,
    .aperture = c93_aperture,
};

}  // namespace tarnix
