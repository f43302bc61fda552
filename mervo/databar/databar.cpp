// GS1 DataBar: the measurement rules of its scans. The decoder is not
// written yet: without a start test the search never tries DataBar, but
// scans of it loaded from stored files are measured by these rules.
#include "decoders/descriptors.h"
#include "measure/measure.h"

namespace tarnix {
namespace {

// The parity method checks the finder/character parity of a DataBar decode;
// until the DataBar decoder exists both of its operations answer CDNOCHK, so
// the method reports "not checked" and never rejects a decode.
constexpr CheckMethod kDataBarParity{method_not_checked, method_not_checked, kMethodMandatory, "GS-1 Databar Parity"};

float databar_tolerance(const TRADINFO_T &, float) { return 0.33f; }

float databar_aperture(const DecoderContext &, const BARCODE_T &, float x) {
    if (x <= 0 || x < 100) return 0;
    if (x < 170) return 75;
    if (x <= 410) return 150;
    if (x < 635) return 250;
    return 500;
}

// DataBar values are not compared one by one: the reference decode only has
// to find the symbol.
uint32_t databar_reference_check(const DecoderContext &, const SCANINFO_T &scan) {
    return scan.ASP->CC == 0 ? ERRMASK_REFFAIL : 0;
}

}  // namespace

constinit const Symbology kDataBar{
    .name = "RSS",
    .display_name = "GS1 Databar",
    .default_start = pack_start(0, 3, 1),
    .method = {kDataBarParity, kGs1CheckDigit},
    .dark_margin = DarkMargin::kMarginOnly,
    .named_when_failed = false,
    .gain = nmodule_gain,
    .tolerance = databar_tolerance,
    .quiet_zone = 1,
    .aperture = databar_aperture,
    .reference_check = databar_reference_check,
};

}  // namespace tarnix
