// GS1 DataBar: the symbology's descriptor. Omnidirectional (and Truncated),
// each row of Stacked and Stacked Omnidirectional, and Limited are read from
// the live element stream (read.cpp); the rows of a stacked symbol read in
// separate scans are joined when the set is averaged (join.cpp); the
// reference decode on the measured profile is refdecode.cpp.
#include "databar.h"
#include "decoders/descriptors.h"
#include "measure/measure.h"
#include "refdecode.h"

namespace tarnix {
namespace {

// The finders (or the Limited check character) carry a checksum of the data
// characters.
constexpr CheckMethod kDataBarParity{databar::parity_compute, databar::parity_read, kMethodMandatory,
                                     "GS-1 Databar Parity"};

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
    // The start word is not read: the start test looks for a finder and for
    // the first character of a Limited symbol.
    .default_start = pack_start(0, 3, 1),
    .init = databar::init,
    .starttest = databar::starttest,
    .start_filter_for = databar::start_filter_for,
    .decode = databar::decode,
    .verify = databar::verify,
    .cook = databar::cook,
    .refdecode = databar::refdecode,
    .charpattern = databar::charpattern,
    .method = {kDataBarParity, kGs1CheckDigit},
    .state_size = state_size<databar::ReferenceMemory>(),
    .dark_margin = DarkMargin::kMarginOnly,
    .named_when_failed = false,
    .failure_leaves_values_zero = true,
    .gain = nmodule_gain,
    .tolerance = databar_tolerance,
    .quiet_zone = 1,
    .aperture = databar_aperture,
    .reference_check = databar_reference_check,
    .choose_decode = databar::choose_decode,
};

}  // namespace tarnix
