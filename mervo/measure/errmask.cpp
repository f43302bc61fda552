/*
 * Builds a scan's final error mask. It starts from the bits for the verify and cook error codes.
 * For a known symbology it adds the reference-decode comparison, any disagreeing mandatory check
 * digits and an optional per-symbology adjustment. Bits that do not depend on the symbology are
 * added last. Unless the symbology supplies its own rule, the reference check compares the
 * character count first and then each RAW value with the reference character's C.
 */
#include "errmask.h"

#include "decoders/symbology.h"
#include "frame/engine.h"

namespace tarnix {
namespace {

constexpr uint16_t kNoWavelength = 0;
constexpr uint16_t kTransmittedLight = 65535;

// Error bits of the decode against its reference decode, by the rule of the
// scan's symbology.
uint32_t reference_bits(const Symbology &d, const DecoderContext &ctx, const SCANINFO_T &scan) {
    return d.reference_check ? d.reference_check(ctx, scan) : reference_check_by_value(scan);
}

// ERRMASK_CD for each mandatory check-digit method that disagrees.
uint32_t check_digit_bits(const Symbology &d, const BARCODE_T &b) {
    uint32_t m = 0;
    for (int k = 0; k < MAX_CDFUNC; ++k)
        if ((d.method[k].flags & kMethodMandatory) && b.CHKDIGIT[k].CDR != b.CHKDIGIT[k].CDC) m |= ERRMASK_CD;
    return m;
}

// Bits that do not depend on the symbology: undecodable characters in the
// text, quiet zones, the reader's light and the symbol's polarity.
uint32_t scan_bits(const SCANINFO_T &scan, const TNEWREADERINFO &reader) {
    const BARCODE_T &b = *scan.BCP;
    uint32_t m = 0;
    const auto *text = reinterpret_cast<const unsigned char *>(b.COOKED);
    // Byte 0 holds the text length; the index also stops at 99, so a length byte above 99 never
    // reads past the buffer. A 255 byte sets ERRMASK_BADCHAR.
    for (int i = 1; i <= text[0] && i < MERVO_TEXTSIZE; ++i)
        if (text[i] == 255) {
            m |= ERRMASK_BADCHAR;
            break;
        }
    const TRADSCAN_T &t = *scan.TSP;
    if (t.LMAR.CHK == MARGIN_BAD || t.RMAR.CHK == MARGIN_BAD) m |= ERRMASK_MARGIN;
    if (reader.WAVELENGTH == kNoWavelength) m |= ERRMASK_WAVELENGTH;
    if (b.FLAGS & BARCODE_NEGATIVE) m |= ERRMASK_NEGATIVE;
    if (reader.WAVELENGTH == kTransmittedLight) m |= ERRMASK_TLM;
    return m;
}

}  // namespace

// RAW holds a count plus 99 values, so a count of 150 is read as 99.
uint32_t decoded_count(const BARCODE_T &b) { return b.RAW[0] < MERVO_RAWSIZE - 1 ? b.RAW[0] : MERVO_RAWSIZE - 1; }

uint32_t reference_count(const ANSISCAN_T &asp) { return asp.CC < MERVO_CHARSIZE ? asp.CC : uint32_t{MERVO_CHARSIZE}; }

uint32_t reference_check_by_value(const SCANINFO_T &scan) {
    const BARCODE_T &b = *scan.BCP;
    const ANSISCAN_T &asp = *scan.ASP;
    const uint32_t n = decoded_count(b);
    // A count mismatch fails at once, without comparing values. The comparison uses the unclamped
    // CC.
    if (n != asp.CC) return ERRMASK_REFFAIL;
    return compare_reference_values(scan);
}

uint32_t compare_reference_values(const SCANINFO_T &scan) {
    const BARCODE_T &b = *scan.BCP;
    const ANSISCAN_T &asp = *scan.ASP;
    const uint32_t n = decoded_count(b);
    const uint32_t cc = reference_count(asp);
    // Only the shorter of the two counts is compared, so a matching prefix returns 0 when the
    // counts differ.
    for (uint32_t i = 1; i <= n && i <= cc; ++i)
        if (b.RAW[i] != asp.CIP[i - 1].C) return ERRMASK_REFFAIL;
    return 0;
}

uint32_t final_errmask(const SCANINFO_T &scan, const TNEWREADERINFO &reader) {
    const BARCODE_T &b = *scan.BCP;
    uint32_t m = error_bit(b.LLVERR) | error_bit(b.FORMERR);
    if (!known_symbology(b.SYMB)) {
        m |= ERRMASK_NODECODE;
    } else {
        const Symbology &d = symbology(b.SYMB);
        const DecoderContext ctx = decoder_context(b.SYMB);
        m |= reference_bits(d, ctx, scan);
        m |= check_digit_bits(d, b);
        // The adjustment sees the mask without scan_bits. Those are OR'd in afterwards, so it
        // cannot clear them.
        if (d.adjust_errmask) m = d.adjust_errmask(ctx, b, m);
    }
    return m | scan_bits(scan, reader);
}

}  // namespace tarnix
