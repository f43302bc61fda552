/*
 * Fills the descriptor table indexed by symbology number and provides the lookups built on it.
 * These map a section name to an index, an index to a display name, an error code to its text or
 * mask bit, and an error mask to a decode status. It also applies one check-digit method to a
 * decode. Both error lookups walk one shared table in row order, and every failed lookup falls
 * back to "Unknown" or ERRMASK_UNKNOWN.
 */
#include "symbology.h"

#include <array>

#include "descriptors.h"

namespace tarnix {

// Entry i must be the descriptor of SYMB_E value i, since symbology() and the name lookups index
// this array directly.
const std::array<const Symbology *, MAXSYMB> kDescriptors{
    &kEanUpc, &kCode39, &kItf, &kCodabar, &kCode128, &kDataBar, &kMsi, &kCode93,
};

namespace {

struct ErrorEntry {
    int32_t code;
    uint32_t bit;
    const char *text;
};

// Searched in this order; the first matching code wins. The last row is the
// answer for every code without a row of its own.
constexpr ErrorEntry kErrors[] = {
    {0, ERRMASK_OK, "No error"},
    {EPARITY, ERRMASK_EPARITY, "Incorrect parity in EAN/UPC"},
    {ENDIGIT, ERRMASK_ENDIGIT, "Not an allowed character/digit"},
    {EUADDON, ERRMASK_EUADDON, "Unexpected EAN/UPC addon"},
    {EADDLEN, ERRMASK_EADDLEN, "EAN/UPC addon of incorrect length"},
    {ENOCHARS, ERRMASK_ENOCHARS, "No data characters in the code"},
    {EBADCHAR, ERRMASK_EBADCHAR, "Bad character in the code"},
    {ESTART, ERRMASK_ESTART, "No start character"},
    {ESTOP, ERRMASK_ESTOP, "No stop character"},
    {BADSTART, ERRMASK_BADSTART, "Bad or incorrect start character"},
    {EBADCENTRE, ERRMASK_EBADCENTRE, "Bad or incorrect centre guard character"},
    {EBADSTOP, ERRMASK_EBADSTOP, "Bad or incorrect stop  character"},
    {EADDELIM, ERRMASK_EADDELIM, "Addon error"},
    {EUSS, ERRMASK_EUSS, "Unexpected start or stop character"},
    {ESTRUCT, ERRMASK_ESTRUCT, "Invalidly structured barcode"},
    {ENOCODE, ERRMASK_ENOCODE, "Empty barcode"},
    {EDECFAIL, ERRMASK_EDECFAIL, "Decode failed"},
    {ETOOSHORT, ERRMASK_ETOOSHORT, "Code shorter than minimum allowed length"},
    {1, ERRMASK_UNKNOWN, "Unknown"},
};
constexpr const char *kUnknown = "Unknown";

}  // namespace

// Because the computed value is CDNOCHK, apply_check_method marks the slot as not computed and
// never reports a disagreement for it.
int32_t method_not_checked(const uint32_t *, const char *) { return CDNOCHK; }

int apply_check_method(CHKDIGIT_T &out, const CheckMethod &m, int32_t enforce, const uint32_t *values,
                       const char *text) {
    const bool mandatory = (m.flags & kMethodMandatory) != 0;
    // An optional method that is not enforced, or one missing either operation, is skipped and
    // both slots read CDNOCHK.
    if ((!mandatory && enforce == 0) || m.compute == nullptr || m.read == nullptr) {
        out = {static_cast<int16_t>(CDNOCHK), static_cast<int16_t>(CDNOCHK)};
        return 0;
    }
    int16_t cdc;
    int16_t cdr;
    if (m.flags & kMethodText) {
        // Characters: signed 8-bit results widened to 16 bits.
        cdc = static_cast<int8_t>(m.compute(values, text));
        cdr = static_cast<int8_t>(m.read(values, text));
    } else {
        // Value results keep only their low 16 bits, so a compute result of 0x10005 is stored as
        // 5.
        cdc = static_cast<int16_t>(static_cast<uint16_t>(m.compute(values, text)));
        cdr = static_cast<int16_t>(static_cast<uint16_t>(m.read(values, text)));
        // When nothing was computed, the read value is overwritten as well, so both slots agree on
        // CDNOCHK.
        if (static_cast<uint16_t>(cdc) == CDNOCHK) cdr = cdc;
    }
    const bool not_computed = !(m.flags & kMethodText) && static_cast<uint16_t>(cdc) == CDNOCHK;
    // The mismatch is an error only when the method is enforced, mandatory and actually computed;
    // `out` is then left unchanged.
    if (!not_computed && enforce != 0 && mandatory && cdc != cdr) return -1;
    // The read digit is stored first and the computed digit second.
    out = {cdr, cdc};
    return 0;
}

int symbology_by_name(std::string_view name) {
    for (int s = 0; s < MAXSYMB; ++s)
        if (name == kDescriptors[static_cast<size_t>(s)]->name) return s;
    return -1;
}

const char *symbology_display_name(int s) {
    return known_symbology(s) ? kDescriptors[static_cast<size_t>(s)]->display_name : kUnknown;
}

const char *error_text(int32_t code) {
    for (const ErrorEntry &e : kErrors)
        if (e.code == code) return e.text;
    return kUnknown;
}

uint32_t error_bit(int32_t code) {
    // ESUBOPTIMALPACK has no row in kErrors, so its bit is returned before the table is searched.
    if (code == ESUBOPTIMALPACK) return ERRMASK_ESUBOPTIMALPACK;
    for (const ErrorEntry &e : kErrors)
        if (e.code == code) return e.bit;
    return ERRMASK_UNKNOWN;
}

uint16_t decode_status(uint32_t errmask) {
    static constexpr uint32_t kOrder[] = {
        ERRMASK_CD,         ERRMASK_BADCHAR, ERRMASK_FORMAT,   ERRMASK_MARGIN,     ERRMASK_SYMB,
        ERRMASK_MISMATCH,   ERRMASK_REFFAIL, ERRMASK_NEGATIVE, ERRMASK_WAVELENGTH, ERRMASK_NODECODE,
        ERRMASK_GLOBTHRESH, ERRMASK_TLM,     ERRMASK_EADDELIM,
    };
    // Returns the 1-based rank of the first listed bit that is set. For example, a mask holding
    // ERRMASK_MARGIN and ERRMASK_SYMB gives 4.
    for (uint16_t i = 0; i < std::size(kOrder); ++i)
        if (errmask & kOrder[i]) return static_cast<uint16_t>(i + 1);
    // Any other bit outside kIgnoredErrors makes the status DECODEUNKNOWN; otherwise the status is
    // DECODEOK.
    return (errmask & ~kIgnoredErrors) ? DECODEUNKNOWN : DECODEOK;
}

}  // namespace tarnix
