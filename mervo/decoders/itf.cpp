// ITF (Interleaved 2 of 5): the measurement rules of its scans. The decoder
// is not written yet: without a start test the search never tries ITF, but
// scans of it loaded from stored files are measured by these rules.
#include "descriptors.h"
#include "measure/errmask.h"
#include "measure/measure.h"

namespace tarnix {
namespace {

constexpr uint32_t kItf14Length = 14;  // characters of an ITF-14 text
constexpr uint32_t kItf14Values = 9;   // values of an ITF-14 decode: start, seven pairs, stop

// Two-width gain; the last character carries the symbol's ratio.
void itf_gain(TRADSCAN_T &t, TRADINFO_T &info, const uint16_t *bars, int last_element) {
    twowidth_gain(t, info, bars, last_element);
    if (const int cc = character_count(t); cc > 0) t.CGP[cc - 1].N = info.WNR;
}

float itf_tolerance(const TRADINFO_T &t, float) { return (18.0f * tolerance_ratio(t) - 21.0f) / 80.0f; }

// An ITF-14 under the GS1 rules is measured with 250 or 500 micrometres.
float itf_aperture(const DecoderContext &ctx, const BARCODE_T &b, float x) {
    const auto length = static_cast<uint8_t>(b.COOKED[0]);
    if (ctx.general->genspec && length == kItf14Length) return x < 635 ? 250 : 500;
    return generic_aperture(x);
}

// Under the GS1 rules an ITF-14 whose check digit disagrees fails as such,
// whatever the check-digit setting; otherwise value by value.
uint32_t itf_reference_check(const DecoderContext &ctx, const SCANINFO_T &scan) {
    const BARCODE_T &b = *scan.BCP;
    uint32_t m = decoded_count(b) != scan.ASP->CC ? ERRMASK_REFFAIL : 0;
    const CHKDIGIT_T &cd = b.CHKDIGIT[0];
    if (ctx.general->genspec != 0 && decoded_count(b) == kItf14Values && cd.CDR != cd.CDC) m |= ERRMASK_CD;
    return m | compare_reference_values(scan);
}

}  // namespace

constinit const Symbology kItf{
    .name = "ITF",
    .display_name = "ITF",
    .default_start = pack_start(0, 3, 2),
    .method = {kItfCheckDigit, kNoMethod},
    .gain = itf_gain,
    .tolerance = itf_tolerance,
    .aperture = itf_aperture,
    .reference_check = itf_reference_check,
};

}  // namespace tarnix
