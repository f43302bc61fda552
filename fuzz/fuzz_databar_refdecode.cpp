// Fuzzes the GS1 DataBar reference decode on measured element records. Byte 0
// chooses whether the first element (the left margin) is dark and how wide a
// unit of the widths is; then every two bytes are one element width
// (little-endian, in 1/16 or 1/4 of a sample); colours alternate. The same
// profile goes through the reference decode twice, so that what the first
// pass remembers meets the second.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "databar/refdecode.h"
#include "frame/engine.h"

namespace {

using namespace tarnix;

void require_at(bool ok, const char *what, int line) {
    if (ok) return;
    std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, line, what);
    __builtin_trap();
}
#define require(x) require_at((x), #x, __LINE__)

constexpr uint16_t kDark = 3264;
constexpr uint16_t kLight = 52224;

BARINFO_T bars[MERVO_BARSIZE];
CHARINFO_T chars[MERVO_CHARSIZE];
databar::ReferenceMemory memory;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const bool first_dark = (data[0] & 1) != 0;
    const float unit = (data[0] & 2) ? 0.25f : 0.0625f;
    const size_t count = std::min<size_t>((size - 1) / 2, MERVO_BARSIZE);
    if (count < 1) return 0;
    for (size_t i = 0; i < count; ++i) {
        BARINFO_T &b = bars[i];
        b = BARINFO_T{};
        b.WIDTH = static_cast<float>(data[1 + 2 * i] | (data[2 + 2 * i] << 8)) * unit;
        const bool dark = (i % 2 == 0) == first_dark;
        b.PEAK = b.INFLECTION = dark ? kDark : kLight;
    }
    // A byte that says so makes a width a stored file could hold.
    if (data[0] & 4) bars[count / 2].WIDTH = -bars[count / 2].WIDTH;
    if (data[0] & 8) bars[count / 3].WIDTH = NAN;

    DecoderContext ctx = decoder_context(RSS);
    ctx.state = &memory;
    if (data[0] & 16) databar::init(ctx);
    for (int pass = 0; pass < 2; ++pass) {
        ANSISCAN_T asp{};
        asp.BC = static_cast<uint16_t>(count - 1);
        asp.BIP = bars;
        asp.CIP = chars;
        ANSIINFO_T aip{};
        aip.TH = (kDark + kLight) / 2;
        const int32_t cc = databar::refdecode(ctx, &asp, &aip);
        require(cc == 0 || (cc >= 4 && cc <= MERVO_CHARSIZE));
        if (cc == 0) require(aip.DEC == 0.0f);
        require(aip.N == 0.0f && aip.G == 0.0f && aip.Z == 0.0f && aip.S == 0.0f);
        for (int i = 1; i + 1 < cc; ++i) {
            require(chars[i].V >= 0.0f && chars[i].V <= 1.0f);
            require(std::isfinite(chars[i].S) && std::isfinite(chars[i].WB));
        }
        if (cc > 0) require(chars[0].C == 0xFFFFFFu && chars[cc - 1].C == 0xFFFFFFu);
    }
    return 0;
}
