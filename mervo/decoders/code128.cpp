// Code 128: the measurement rules of its scans. The decoder is not written
// yet: without a start test the search never tries Code 128, but scans of it
// loaded from stored files are measured by these rules.
#include "descriptors.h"
#include "measure/errmask.h"
#include "measure/measure.h"

namespace tarnix {
namespace {

constexpr uint32_t kStop = 107;            // value of the stop character
constexpr uint32_t kFnc1StartC = 208;      // pseudo value: FNC1 after a Start C
constexpr int32_t kToleratesFnc1 = 4 | 8;  // flags: tolerate a check shifted by one after FNC1
constexpr unsigned char kFnc1 = 0x80;      // FNC1 in the text: a GS1-128 symbol

float c128_tolerance(const TRADINFO_T &, float) { return 0.33f; }

// GS1-128 is measured with the aperture of the GS1 rules.
float c128_aperture(const DecoderContext &ctx, const BARCODE_T &b, float x) {
    const auto *text = reinterpret_cast<const unsigned char *>(b.COOKED);
    if (!(ctx.general->genspec && text[0] > 0 && text[1] == kFnc1)) return generic_aperture(x);
    if (x <= 0) return 250;
    if (x < 100) return 0;
    if (x < 166) return 75;
    if (x < 249.5f) return 150;
    return 250;
}

// The reference decode has one more character than the decode (the stop
// character, which the decode does not keep) and ends with it.
uint32_t c128_reference_check(const DecoderContext &, const SCANINFO_T &scan) {
    const ANSISCAN_T &asp = *scan.ASP;
    const uint32_t cc = reference_count(asp);
    if (asp.CC == 0 || decoded_count(*scan.BCP) != asp.CC - 1u || asp.CIP[cc - 1].C != kStop)
        return ERRMASK_REFFAIL | compare_reference_values(scan);
    return compare_reference_values(scan);
}

// Readers that shift the check character by one after a leading FNC1 are
// tolerated when the flags ask for it.
uint32_t c128_adjust_errmask(const DecoderContext &ctx, const BARCODE_T &b, uint32_t m) {
    if ((ctx.own->flags & kToleratesFnc1) != kToleratesFnc1 || decoded_count(b) < 1 || b.RAW[1] != kFnc1StartC)
        return m;
    const CHKDIGIT_T &cd = b.CHKDIGIT[0];
    if ((static_cast<uint16_t>(cd.CDC) + 1) % 103 == static_cast<uint16_t>(cd.CDR)) m &= ~ERRMASK_CD;
    return m;
}

}  // namespace

constinit const Symbology kCode128{
    .name = "Code 128",
    .display_name = "Code 128",
    .default_start = pack_start(0, 3, 1),
    .method = {kCode128Mod103, kNoMethod},
    .gain = nmodule_gain,
    .tolerance = c128_tolerance,
    .aperture = c128_aperture,
    .reference_check = c128_reference_check,
    .adjust_errmask = c128_adjust_errmask,
};

}  // namespace tarnix
