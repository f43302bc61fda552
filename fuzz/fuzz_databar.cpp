// Fuzzes the GS1 DataBar decoder. The input is a sweep of elements: byte 0
// chooses the structure word and whether the first element is dark, then
// every two bytes are one element width in ticks (little-endian); colours
// alternate and the sweep ends with a sweep-end element. Every position is
// offered to the start test and, where it answers, to the decode; what comes
// out is checked, cooked and laid out as character patterns. The same bytes
// read as RAW words go through the structure check, the text, the check
// values, the character patterns and the row joining.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "databar/databar.h"
#include "frame/engine.h"

namespace {

using namespace tarnix;

void require_at(bool ok, const char *what, int line) {
    if (ok) return;
    std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, line, what);
    __builtin_trap();
}
#define require(x) require_at((x), #x, __LINE__)

// Everything a decode's entries lead to stays within its buffers.
void use_entries(const DecoderContext &ctx, const uint32_t *raw) {
    char text[MERVO_TEXTSIZE] = {};
    databar::cook(ctx, text, raw);
    require(static_cast<uint8_t>(text[0]) < MERVO_TEXTSIZE);
    databar::verify(ctx, raw);
    databar::parity_compute(raw, text);
    databar::parity_read(raw, text);
    const uint32_t n = raw[0] < MERVO_RAWSIZE ? raw[0] : MERVO_RAWSIZE - 1;
    for (uint32_t i = 1; i <= n; ++i) {
        CHARGAIN_T cg{};
        databar::charpattern(ctx, &cg, raw[i]);
        require(cg.COUNT == cg.SELEM && cg.SELEM <= 14 && cg.CMODS <= 26);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    ElementRing &ring = engine().elements;
    ring.width.fill(0);
    ring.kind.fill(kSpaceEnded);
    const DecoderContext ctx = decoder_context(RSS);
    const uint32_t struc = data[0] >> 1;
    const size_t elements = std::min<size_t>((size - 1) / 2, kRingSize - 2);
    for (size_t i = 0; i < elements; ++i) {
        ring.width[i] = static_cast<uint16_t>(data[1 + 2 * i] | (data[2 + 2 * i] << 8));
        ring.kind[i] = ((i + data[0]) % 2 == 0) ? kSpaceEnded : kBarEnded;
    }
    const int newest = static_cast<int>(elements);
    ring.width[static_cast<size_t>(newest)] = 8192;
    ring.kind[static_cast<size_t>(newest)] = kSweepEnd;

    for (int s = 0; s < newest; ++s) {
        const int32_t hint = databar::starttest(ctx, s, 0);
        if (hint <= 0) continue;
        uint32_t values[MERVO_RAWSIZE] = {};
        const Decoded found = databar::decode(ctx, values, s, newest, hint, struc);
        require(found.end >= 0 && found.end < kRingSize);
        if (found.end == s) continue;
        require(ring_distance(s, found.end) <= ring_distance(s, newest));
        require(values[0] >= 3 && values[0] < MERVO_RAWSIZE);
        require(found.direction == 1 || found.direction == 2);
        use_entries(ctx, values);
    }

    // The bytes as RAW words, one decode or several to join.
    uint32_t raw[4][MERVO_RAWSIZE] = {};
    const size_t words = (size - 1) / 4;
    for (size_t i = 0; i < words && i < 4 * (MERVO_RAWSIZE - 1); ++i) {
        uint32_t w;
        std::memcpy(&w, data + 1 + 4 * i, 4);
        const size_t k = i / (MERVO_RAWSIZE - 1);
        raw[k][1 + i % (MERVO_RAWSIZE - 1)] = w;
        raw[k][0] = static_cast<uint32_t>(i % (MERVO_RAWSIZE - 1) + 1);
    }
    // Short rows: the first byte sets the counts of the decodes.
    for (int k = 0; k < 4; ++k) {
        if (data[0] & (1u << (k + 4))) raw[k][0] = 5;
        use_entries(ctx, raw[k]);
    }
    SYMB_E symb[5] = {RSS, RSS, RSS, RSS, RSS};
    char texts[5][MERVO_TEXTSIZE] = {};
    CHKDIGIT_T cds[5][MAX_CDFUNC] = {};
    uint32_t joined[MERVO_RAWSIZE] = {};
    CODEINFO_T infos[5] = {};
    for (int k = 0; k < 5; ++k) {
        infos[k].SYMP = &symb[k];
        infos[k].RAW = k < 4 ? raw[k] : joined;
        infos[k].COOKED = texts[k];
        infos[k].CDP = cds[k];
        if (k < 4) databar::cook(ctx, texts[k], raw[k]);
    }
    const CODEINFO_T *scans[4] = {&infos[0], &infos[1], &infos[2], &infos[3]};
    bool used[4] = {};
    const int count = 1 + (data[0] & 3);
    const int32_t r = databar::join_rows(ctx, infos[4], used, scans, count);
    require(r == 0 || r == 1 || r == 2 || (r >= -12 && r <= -9) || r == -1);
    require(joined[0] < MERVO_RAWSIZE && static_cast<uint8_t>(texts[4][0]) < MERVO_TEXTSIZE);
    return 0;
}
