#include "errmask.h"

#include "frame/engine.h"
#include "symbology.h"

namespace tarnix {
namespace {

constexpr uint32_t kCode128Stop = 107;
constexpr uint32_t kCode128Fnc1StartC = 208;
constexpr int32_t kCode128ToleratesFnc1 = 4 | 8;  // [Code 128] flags: tolerate an FNC1-shifted check
constexpr uint16_t kNoWavelength = 0;
constexpr uint16_t kTransmittedLight = 65535;

bool check_disagrees(const CHKDIGIT_T &cd) { return cd.CDR != cd.CDC; }

// The measured gap before an EAN/UPC add-on, in modules of the main symbol's
// last digit, against the gap the symbol should have (9 modules after a
// UPC-A, 7 after the others); true when it is out of bounds. A gap the
// reference decode did not reach is not judged here: the value comparison
// already reports that decode as failed.
bool addon_gap_out_of_bounds(const SCANINFO_T &scan) {
    const BARCODE_T &b = *scan.BCP;
    const ANSISCAN_T &a = *scan.ASP;
    constexpr uint32_t kCentreGuard = 43, kUpceEnd = 45;
    const auto *text = reinterpret_cast<const unsigned char *>(b.COOKED);
    float expected = 0.0f;
    if (b.SYMB == EAN && text[0] >= 11)
        expected = (text[1] != '0' || b.RAW[6] == kCentreGuard || b.RAW[8] == kUpceEnd) ? 7.0f : 9.0f;

    // The gap element and the last digit before it: UPC-E (its end guard is
    // reference character 7), EAN-8 (centre guard at 5), EAN-13.
    int gap = 60, digit = 13;
    if (a.CC > 7 && a.CIP[7].C == kUpceEnd) {
        gap = 34;
        digit = 6;
    } else if (a.CC > 5 && a.CIP[5].C == kCentreGuard) {
        gap = 44;
        digit = 9;
    }
    if (digit >= a.CC || gap > a.BC || gap >= MERVO_BARSIZE || !(a.CIP[digit].S > 0.0f)) return false;
    const float measured = 7.0f * a.BIP[gap].WIDTH / a.CIP[digit].S;
    return expected - 0.5f > measured || measured > 12.5f;
}

}  // namespace

uint32_t final_errmask(const SCANINFO_T &scan, const TNEWREADERINFO &reader) {
    const BARCODE_T &b = *scan.BCP;
    const ANSISCAN_T &asp = *scan.ASP;
    const uint32_t n = b.RAW[0] < MERVO_RAWSIZE - 1 ? b.RAW[0] : MERVO_RAWSIZE - 1;
    const uint32_t cc = asp.CC < MERVO_CHARSIZE ? asp.CC : uint32_t{MERVO_CHARSIZE};
    uint32_t m = error_bit(b.LLVERR) | error_bit(b.FORMERR);

    if (b.SYMB < 0 || b.SYMB >= MAXSYMB) {
        m |= ERRMASK_NODECODE;
    } else {
        switch (b.SYMB) {
            case C128:
                if (asp.CC == 0 || n != asp.CC - 1u || asp.CIP[cc - 1].C != kCode128Stop) m |= ERRMASK_REFFAIL;
                break;
            case RSS:
                if (asp.CC == 0) m |= ERRMASK_REFFAIL;
                break;
            case EAN:
                if (n >= 16) {
                    if (addon_gap_out_of_bounds(scan)) m |= ERRMASK_EADDELIM;
                } else if (n != asp.CC) {
                    m |= ERRMASK_REFFAIL;
                }
                break;
            default:
                if (n != asp.CC) m |= ERRMASK_REFFAIL;
                break;
        }

        // Value by value against the reference characters.
        if (b.SYMB == EAN) {
            // EAN/UPC compares digits; the ":" separator has no reference character.
            uint32_t ref = 0;
            for (uint32_t i = 1; i <= n; ++i) {
                if (b.RAW[i] == ':') continue;
                if (ref >= cc || (b.RAW[i] & 0xF) != (asp.CIP[ref].C & 0xF)) {
                    m |= ERRMASK_REFFAIL;
                    break;
                }
                ++ref;
            }
        } else if (b.SYMB != RSS) {
            if (b.SYMB == ITF && settings().general.genspec != 0 && n == 9 && check_disagrees(b.CHKDIGIT[0]))
                m |= ERRMASK_CD;
            for (uint32_t i = 1; i <= n && i <= cc; ++i)
                if (b.RAW[i] != asp.CIP[i - 1].C) {
                    m |= ERRMASK_REFFAIL;
                    break;
                }
        }

        const Symbology &d = symbology(b.SYMB);
        for (int k = 0; k < MAX_CDFUNC; ++k)
            if ((d.method[k].flags & kMethodMandatory) && check_disagrees(b.CHKDIGIT[k])) m |= ERRMASK_CD;

        // GS1-128 readers that shift the check after FNC1 by one are tolerated.
        if (b.SYMB == C128 && (settings().symb[C128].flags & kCode128ToleratesFnc1) == kCode128ToleratesFnc1 &&
            n >= 1 && b.RAW[1] == kCode128Fnc1StartC) {
            const CHKDIGIT_T &cd = b.CHKDIGIT[0];
            if ((static_cast<uint16_t>(cd.CDC) + 1) % 103 == static_cast<uint16_t>(cd.CDR)) m &= ~ERRMASK_CD;
        }
    }

    const auto *text = reinterpret_cast<const unsigned char *>(b.COOKED);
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

}  // namespace tarnix
