// Element strings of GS1 DataBar Expanded symbols: the data characters of
// three libzint symbols (read from their element widths) laid out as the
// Expanded decode stores them, decoded to text. Decodes per second on one
// core; the decode runs once for every complete Expanded symbol.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <initializer_list>

#include "databar/element_string.h"
#include "mervo.h"

namespace {

using Raw = std::array<uint32_t, MERVO_RAWSIZE>;

// Guard, check character, then a finder before every other data character,
// and the closing guard.
Raw expanded_raw(std::initializer_list<uint32_t> data) {
    Raw raw{};
    uint32_t n = 0;
    raw[++n] = 0x40FFFFFFu;
    raw[++n] = 0x10000000u;
    uint32_t c = 0;
    for (uint32_t v : data) {
        if (c % 2 == 0) raw[++n] = 0x90000000u | (c / 2 % 6);
        raw[++n] = 0x10000000u | v;
        ++c;
    }
    raw[++n] = 0x00FFFFFFu;
    raw[0] = n;
    return raw;
}

void decode(benchmark::State &state, const Raw &raw) {
    std::array<char, MERVO_TEXTSIZE> cooked{};
    for (auto _ : state) {
        const int32_t r = tarnix::databar::decode_element_string(raw.data(), cooked.data(), nullptr);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(cooked.data());
        if (r != 0) state.SkipWithError("not decoded");
    }
}

// (90) with 30 digits and (91) with 35: 22 symbol characters, numeric mode.
void BM_Numeric22(benchmark::State &state) {
    static const Raw raw = expanded_raw({235,  683,  1581, 3542, 1366, 3163, 2988, 2733, 2231, 1887, 3880,
                                         2140, 3357, 549,  185,  2618, 1098, 371,  1140, 2196, 740});
    decode(state, raw);
}
BENCHMARK(BM_Numeric22);

// (91) with every ISO/IEC 646 punctuation character a GS1 field allows.
void BM_Iso646Punctuation(benchmark::State &state) {
    static const Raw raw =
        expanded_raw({492, 39, 1140, 3927, 1526, 1903, 1911, 3975, 2297, 1951, 2682, 4023, 3068, 1999, 3453, 2312});
    decode(state, raw);
}
BENCHMARK(BM_Iso646Punctuation);

// (01) + (3931) with currency and price, then (10): compressed fields.
void BM_GtinPriceLot(benchmark::State &state) {
    static const Raw raw = expanded_raw({864, 78, 2701, 3962, 1864, 932, 3127, 3868});
    decode(state, raw);
}
BENCHMARK(BM_GtinPriceLot);

}  // namespace

BENCHMARK_MAIN();
