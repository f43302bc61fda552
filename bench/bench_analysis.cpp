// The per-scan analysis of one decoded EAN-13 sweep of about 2,000 samples:
// the preparation step (profile capture from the sample and element rings,
// aperture, smoothing) and the verdict step (profile measurement, reference
// decode, error mask, grades, print contrast signal). The sweep is decoded
// live once; every iteration analyses the working slot again, which captures
// the same profile again from the rings.
#include <benchmark/benchmark.h>
#include <zint.h>

#include <cstdio>
#include <cstring>

#include "decoders/symbology.h"
#include "frame/acquire.h"
#include "frame/engine.h"
#include "mervo.h"
#include "testkit/host.h"
#include "testkit/testkit.h"

namespace {

// A 100 micrometre reader (EAN/UPC gets three taps), 20 micrometres a sample.
const TNEWREADERINFO &g_reader = testkit::host::reader;

// Starts the engine and reads one EAN-13 live; the scan lies in slot 0.
// Null when the sweep did not become a scan.
POLYSCAN_T *decoded_sweep(benchmark::State &state) {
    if (testkit::host::start(SHIPPED_INI) != 0) {
        state.SkipWithError("engine did not start");
        return nullptr;
    }
    testkit::host::reader.RESOLUTION = 100;
    testkit::host::reader.SIZEOFSAMPLE = 20000;
    mervo_scanupto(1);
    const testkit::Symbol sym = testkit::encode(BARCODE_EANX, "501234567890");
    testkit::RenderParams r;
    r.samples_per_module = 17;  // (95 + 2 x 12 modules) x 17 = 2,023 samples
    r.quiet_left = r.quiet_right = 12;
    r.blur_sigma = 0.3;
    r.ink_spread = 0.1;
    r.noise = 0.005;
    const testkit::Profile p = testkit::render(sym.pattern(), r);
    if (!sym.ok() || !p.ok()) {
        state.SkipWithError("symbol did not render");
        return nullptr;
    }
    testkit::feed_live16(p.samples, 256, 33);
    POLYSCAN_T *c = mervo_data();
    if (c->NUMSCANS != 1 || c->SIP[0].BCP->SYMB != EAN) {
        state.SkipWithError("the sweep was not decoded");
        return nullptr;
    }
    state.counters["samples"] = static_cast<double>(c->SIP[0].ANP->ANALOGUE_COUNT);
    state.counters["elements"] = static_cast<double>(c->SIP[0].ASP->BC);
    return c;
}

void BM_AnalyseEan13(benchmark::State &state) {
    POLYSCAN_T *p = decoded_sweep(state);
    if (p == nullptr) return;
    const ANSIPARM_T first = *p->SIP[0].COP->APP;
    for (auto _ : state) {
        tarnix::analyse_scan(*p, 0, g_reader, false);
        benchmark::DoNotOptimize(p->SIP[0].COP->APP->OVERALL);
    }
    // Each analysis finds what the live path found.
    if (std::memcmp(&first, p->SIP[0].COP->APP, sizeof first) != 0) state.SkipWithError("the grades changed");
    state.counters["overall"] = p->SIP[0].COP->APP->OVERALL;
}

void BM_PreparationEan13(benchmark::State &state) {
    POLYSCAN_T *p = decoded_sweep(state);
    if (p == nullptr) return;
    for (auto _ : state) {
        tarnix::preparation_step(*p, p->SIP[0], g_reader, false);
        benchmark::DoNotOptimize(p->SIP[0].ANP->MEM[0]);
    }
}

void BM_VerdictEan13(benchmark::State &state) {
    POLYSCAN_T *p = decoded_sweep(state);
    if (p == nullptr) return;
    for (auto _ : state) {
        tarnix::verdict_step(p->SIP[0], g_reader);
        benchmark::DoNotOptimize(p->SIP[0].COP->APP->OVERALL);
    }
}

// ---- GS1 DataBar -------------------------------------------------------------------

// One GS1 DataBar Omnidirectional sweep read live, a clean print; the scan
// lies in slot 0 with its 8 reference records.
POLYSCAN_T *decoded_databar(benchmark::State &state) {
    if (testkit::host::start(SHIPPED_INI) != 0) {
        state.SkipWithError("engine did not start");
        return nullptr;
    }
    testkit::host::reader.RESOLUTION = 100;
    testkit::host::reader.SIZEOFSAMPLE = 20000;
    mervo_scanupto(1);
    // An earlier benchmark's scan goes, and the gate opens.
    mervo_clear();
    mervo_thaw();
    const testkit::Symbol sym = testkit::encode(BARCODE_DBAR_OMN, "0950110153001");
    testkit::RenderParams r;
    r.samples_per_module = 17;  // (96 + 2 x 12 modules) x 17 = 2,040 samples
    r.quiet_left = r.quiet_right = 12;
    r.blur_sigma = 0.15;
    r.noise = 0.002;
    const testkit::Profile p = testkit::render(sym.pattern(), r);
    if (!sym.ok() || !p.ok()) {
        state.SkipWithError("symbol did not render");
        return nullptr;
    }
    testkit::feed_live16(p.samples, 256, 33);
    POLYSCAN_T *c = mervo_data();
    if (c->NUMSCANS != 1 || c->SIP[0].BCP->SYMB != RSS || c->SIP[0].ASP->CC != 8) {
        state.SkipWithError("the sweep was not decoded");
        return nullptr;
    }
    state.counters["elements"] = static_cast<double>(c->SIP[0].ASP->BC);
    return c;
}

void BM_VerdictDataBar(benchmark::State &state) {
    POLYSCAN_T *p = decoded_databar(state);
    if (p == nullptr) return;
    for (auto _ : state) {
        tarnix::verdict_step(p->SIP[0], g_reader);
        benchmark::DoNotOptimize(p->SIP[0].COP->APP->OVERALL);
    }
    state.counters["overall"] = p->SIP[0].COP->APP->OVERALL;
}

// The reference decode alone, on the scan's measured elements.
void BM_ReferenceDecodeDataBar(benchmark::State &state) {
    POLYSCAN_T *p = decoded_databar(state);
    if (p == nullptr) return;
    const tarnix::Symbology &d = tarnix::symbology(RSS);
    const tarnix::DecoderContext ctx = tarnix::decoder_context(RSS);
    SCANINFO_T &scan = p->SIP[0];
    int32_t records = 0;
    for (auto _ : state) {
        records = d.refdecode(ctx, scan.ASP, scan.COP->AIP);
        benchmark::DoNotOptimize(records);
    }
    if (records != 8) state.SkipWithError("the reference decode changed");
}

BENCHMARK(BM_AnalyseEan13)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreparationEan13)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerdictEan13)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VerdictDataBar)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceDecodeDataBar)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
