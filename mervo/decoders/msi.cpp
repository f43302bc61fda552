// MSI Plessey: the measurement rules of its scans. The decoder is not
// written yet: without a start test the search never tries MSI, but scans of
// it loaded from stored files are measured by these rules.
#include "descriptors.h"
#include "measure/measure.h"

namespace tarnix {
namespace {

// The tolerance steps with the module width (micrometres).
float msi_tolerance(const TRADINFO_T &, float x) {
    if (x <= 200.0f) return 0.1875f;
    if (x <= 400.0f) return 0.25f;
    if (x <= 500.0f) return 0.3f;
    return 0.33333334f;
}

float msi_pcs_minimum(float, uint16_t) { return 0.5f; }

float msi_aperture(const DecoderContext &, const BARCODE_T &, float) { return 200; }

}  // namespace

constinit const Symbology kMsi{
    .name = "MSI",
    .display_name = "MSI Plessey",
    .default_start = pack_start(0, 3, 2),
    .method = {kMsiMod10, kMsiMod11},
    .dark_margin = DarkMargin::kMarginOnly,
    .gain = twowidth_gain,
    .tolerance = msi_tolerance,
    .pcs_minimum = msi_pcs_minimum,
    .aperture = msi_aperture,
};

}  // namespace tarnix
