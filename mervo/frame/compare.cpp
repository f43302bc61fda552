// Whether two scans carry the same decode.
#include "engine.h"

namespace tarnix {

int32_t compare_scans(const SCANINFO_T &a, const SCANINFO_T &b) {
    const BARCODE_T &x = *a.BCP;
    const BARCODE_T &y = *b.BCP;
    if (x.SYMB != y.SYMB) return x.SYMB - y.SYMB;

    const bool x_undecoded = (x.ERRMASK & ERRMASK_EDECFAIL) != 0;
    const bool y_undecoded = (y.ERRMASK & ERRMASK_EDECFAIL) != 0;
    if (x_undecoded && y_undecoded) {
        // Undecoded scans carry the reference decode as text: compare it,
        // length byte included.
        const auto *p = reinterpret_cast<const unsigned char *>(x.COOKED);
        const auto *q = reinterpret_cast<const unsigned char *>(y.COOKED);
        const int n = p[0] < q[0] ? p[0] : q[0];
        for (int i = 0; i <= n && i < MERVO_TEXTSIZE; ++i)
            if (p[i] != q[i]) return p[i] - q[i];
        return 0;
    }
    if (x_undecoded != y_undecoded) return 1;

    // Decoded scans compare codewords from the count word up to a's count.
    const uint32_t n = x.RAW[0] < MERVO_RAWSIZE - 1 ? x.RAW[0] : MERVO_RAWSIZE - 1;
    for (uint32_t i = 0; i <= n; ++i)
        if (x.RAW[i] != y.RAW[i]) return x.RAW[i] > y.RAW[i] ? 1 : -1;
    return 0;
}

}  // namespace tarnix

extern "C" int32_t mervo_comparescaninfo(SCANINFO_T *a, SCANINFO_T *b) {
    if (a == nullptr || b == nullptr) return a == b ? 0 : 1;
    return tarnix::compare_scans(*a, *b);
}
