// Live detection and the real-time search over a long stream of samples
// holding symbols, as a reader delivers them: samples per second on one core.
#include <benchmark/benchmark.h>
#include <zint.h>

#include <cstdlib>
#include <vector>

#include "mervo.h"
#include "testkit/host.h"
#include "testkit/testkit.h"

namespace {

// The host takes no scan, so the stream runs on without per-scan analysis:
// what is measured is edge detection, the element ring and the search.

struct Stream {
    std::vector<uint8_t> samples;
    int symbols = 0;
};

// ---- Code 128, GS1-128 and Code 93 in the mixed stream -----------------------------

void add_code128_93(std::vector<testkit::Pattern> &patterns) {
    const char *code128[] = {"Verifier 128", "0123456789012", "\tLot 7"};
    const char *gs1[] = {"[01]09501101530003[17]260630[10]A1B2"};
    const char *code93[] = {"ZANMOR-93", "Code 93 mixed"};
    for (const char *d : code128) patterns.push_back(testkit::encode(BARCODE_CODE128, d).pattern());
    for (const char *d : gs1) patterns.push_back(testkit::encode(BARCODE_GS1_128, d).pattern());
    for (const char *d : code93) patterns.push_back(testkit::encode(BARCODE_CODE93, d).pattern());
}

// ---- ITF, Codabar and MSI Plessey in the mixed stream ------------------------------

// ITF (ITF-14 among them), Codabar and MSI Plessey symbols of one round.
void add_itf_codabar_msi(std::vector<testkit::Pattern> &patterns) {
    struct Form {
        int zint;
        const char *data;
        int option_2;
        double ratio;
    };
    static const Form forms[] = {
        {BARCODE_ITF14, "1540014128876", 0, 2.5}, {BARCODE_C25INTER, "1050108035", 0, 3.0},
        {BARCODE_CODABAR, "A40156D", 0, 2.5},     {BARCODE_CODABAR, "B-$:/.+C", 0, 3.0},
        {BARCODE_MSI_PLESSEY, "805234", 0, 2.0},  {BARCODE_MSI_PLESSEY, "2468013", 4, 2.5},
    };
    for (const Form &f : forms) {
        testkit::EncodeOptions o;
        o.option_2 = f.option_2;
        o.ratio = f.ratio;
        patterns.push_back(testkit::encode(f.zint, f.data, o).pattern());
    }
}

// GS1 DataBar in the mixed stream: Omnidirectional, Limited and the lower
// row of a Stacked symbol. The upper row stays out: its 23 elements and two
// margins are one element short of `minbars`, so the search reads it only at
// the next ending element after its timeout, which in one continuous stream
// belongs to the symbol after it.
void add_databar(std::vector<testkit::Pattern> &patterns) {
    patterns.push_back(testkit::encode(BARCODE_DBAR_OMN, "0950110153001").pattern());
    patterns.push_back(testkit::encode(BARCODE_DBAR_LTD, "1501234567890").pattern());
    patterns.push_back(testkit::encode(BARCODE_DBAR_STK, "7612345678900").row_pattern(1));
}

// GS1 DataBar Expanded: one row each, a weight and a date, and a text in
// the general-purpose field.
void add_databar_expanded(std::vector<testkit::Pattern> &patterns) {
    patterns.push_back(testkit::encode(BARCODE_DBAR_EXP, "[01]98712345678909[3103]001250[11]260315").pattern());
    patterns.push_back(testkit::encode(BARCODE_DBAR_EXP, "[10]abc-XYZ.123[21]Z9").pattern());
}

// Code 39 alone, or mixed with EAN-13, Code 128, GS1-128, Code 93, ITF,
// Codabar, MSI Plessey and GS1 DataBar (Expanded too).
Stream make_stream(bool mixed) {
    std::vector<testkit::Pattern> patterns;
    const char *code39[] = {"VERIFY01", "A1B2C3", "ZANMOR-39", "PQ/7", "12345678"};
    const char *ean13[] = {"501234567890", "400638133393", "871234567890"};
    testkit::EncodeOptions ratio3;
    ratio3.ratio = 3.0;
    for (int round = 0; round < 8; ++round) {
        for (const char *d : code39) patterns.push_back(testkit::encode(BARCODE_CODE39, d, ratio3).pattern());
        if (mixed) {
            for (const char *d : ean13) patterns.push_back(testkit::encode(BARCODE_EANX, d).pattern());
            add_code128_93(patterns);
            add_itf_codabar_msi(patterns);
            add_databar(patterns);
            add_databar_expanded(patterns);
        }
    }
    testkit::RenderParams r;
    r.samples_per_module = 6;
    r.blur_sigma = 0.2;
    r.noise = 0.002;
    r.quiet_left = r.quiet_right = 12;
    // 60 light modules between symbols: more than the timeout at 6 samples
    // per module, so every symbol ends its own sweep.
    const testkit::Profile p = testkit::render_stream(patterns, r, 60);
    if (!p.ok()) std::abort();
    return {testkit::to_8bit(p.samples), static_cast<int>(patterns.size())};
}

void run(benchmark::State &state, bool mixed, int32_t flags) {
    // Every decode is counted and declined: nothing is analysed.
    if (testkit::host::start(SHIPPED_INI) != 0) {
        state.SkipWithError("engine did not start");
        return;
    }
    const Stream stream = make_stream(mixed);
    constexpr int kBlock = 256;
    const int n = static_cast<int>(stream.samples.size());
    testkit::host::answers.give_reader = false;
    for (auto _ : state) {
        for (int i = 0; i < n; i += kBlock)
            benchmark::DoNotOptimize(mervo_inch(stream.samples.data() + i, std::min(kBlock, n - i), flags, 0));
        mervo_inch(nullptr, 0, flags, 0);
    }
    state.SetItemsProcessed(state.iterations() * n);
    // Symbols decoded per pass over the stream, against the symbols in it.
    state.counters["decoded"] =
        static_cast<double>(testkit::host::calls.decode) / static_cast<double>(state.iterations());
    state.counters["symbols"] = stream.symbols;
    state.counters["samples/s"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LiveDerivativeCode39(benchmark::State &state) { run(state, false, 1); }
void BM_LivePeakCode39(benchmark::State &state) { run(state, false, 33); }
void BM_LiveDerivativeMixed(benchmark::State &state) { run(state, true, 1); }
void BM_LivePeakMixed(benchmark::State &state) { run(state, true, 33); }

BENCHMARK(BM_LiveDerivativeCode39);
BENCHMARK(BM_LivePeakCode39);
BENCHMARK(BM_LiveDerivativeMixed);
BENCHMARK(BM_LivePeakMixed);

}  // namespace

BENCHMARK_MAIN();
