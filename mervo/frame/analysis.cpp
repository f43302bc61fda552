// The per-scan analysis that runs before a scan is offered to the host.
#include "acquire.h"
#include "decoders/symbology.h"
#include "engine.h"

namespace tarnix {

int element_slot(const uint16_t *width_ptr) {
    const uint16_t *base = engine().elements.width.data();
    if (width_ptr < base || width_ptr >= base + kRingSize) return 0;
    return static_cast<int>(width_ptr - base);
}

// Copies the symbol's element widths out of the ring, in reading order.
static void copy_bars(BARCODE_T &b) {
    const int count = b.BC;
    if (count <= 0) return;
    const int from = element_slot(b.BARCODE_START);
    const int step = (b.FLAGS & BARCODE_REVERSED) ? -1 : 1;
    for (int i = 0; i <= count && i < MERVO_BARSIZE; ++i) b.BARS[i] = elem_width(from + i * step);
}

void analyse_scan(POLYSCAN_T &p, int slot, const TNEWREADERINFO &reader, bool /*not_first*/) {
    SCANINFO_T &scan = p.SIP[slot];
    copy_bars(*scan.BCP);
    const uint16_t timerdiv = settings().general.timerdiv;
    scan.COP->UNITSIZE = timerdiv ? static_cast<float>(reader.SIZEOFSAMPLE) / static_cast<float>(timerdiv) : 0.0f;
}

// The verdict step. For now it only verifies the decode; the profile
// measurement, reference decode, error mask, grades and print contrast
// signal join it as they are built.
void verdict_step(SCANINFO_T &scan, const TNEWREADERINFO & /*reader*/) {
    BARCODE_T &b = *scan.BCP;
    const int symb = b.SYMB;
    if (symb >= 0 && symb < MAXSYMB && !(b.ERRMASK & ERRMASK_EDECFAIL)) {
        if (const auto verify = symbology(symb).verify) b.LLVERR = verify(b.RAW);
    } else {
        b.LLVERR = EDECFAIL;
    }
}

}  // namespace tarnix
