// Loading a stored scan file: ten scans of a Code 39 symbol, each with a
// reflectance profile of 2,000 samples rendered from the symbol, its 160
// elements and 16 characters measured. Files per second on one core, with
// nothing recomputed (recalc 0) and with the default averaging (recalc 1).
#include <benchmark/benchmark.h>
#include <zint.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/engine.h"
#include "mervo.h"
#include "testkit/testkit.h"

namespace {

// Every scan is rendered so that its profile is kSamples long.
constexpr int kScans = 10;
constexpr int kSamples = 2000;

// Fills the engine's container with ten scans as the analysis leaves them.
void fill_container(POLYSCAN_T &p) {
    // One symbol serves all ten scans; only the render seed differs between them.
    const testkit::Symbol symbol = testkit::encode(BARCODE_CODE39, "ZANMOR-39FILE");
    const testkit::Pattern pattern = symbol.pattern();
    std::snprintf(p.VERSION, VERSIONLENGTH, "bench host; 2.0.26.4");
    p.NUMSCANS = kScans;
    p.SCANUPTO = kScans;
    // A fixed time keeps the saved file the same from run to run.
    p.WHEN = 1700000000;
    p.READER->SIZEOFSAMPLE = 25400;
    p.READER->RESOLUTION = 100;
    for (int i = 0; i < kScans; ++i) {
        // Quiet zones and module size chosen so that the sweep is 2,000 samples.
        testkit::RenderParams r;
        r.quiet_left = r.quiet_right = 10;
        // The 20 is the two quiet zones of 10 modules each: a 180-module pattern gives 2000 / 200
        // = 10 samples per module.
        r.samples_per_module = kSamples / (pattern.modules() + 20.0);
        r.blur_sigma = 0.3;
        r.noise = 0.003;
        r.seed = static_cast<uint32_t>(i + 1);
        const testkit::Profile profile = testkit::render(pattern, r);
        if (!profile.ok()) std::abort();

        SCANINFO_T &s = p.SIP[i];
        BARCODE_T &b = *s.BCP;
        b.SYMB = C39;
        b.FLAGS = BARCODE_FORWARDS;
        // BC holds the index of the last element, which is why the loop over BIP runs up to and
        // including it.
        b.BC = static_cast<uint16_t>(pattern.size() - 1);
        for (size_t k = 0; k < pattern.size(); ++k)
            b.BARS[k] = static_cast<uint16_t>(pattern.widths[k] * r.samples_per_module * double{TIMERDIV});
        // Element 0 holds the count; characters 1 to 16 get raw values 11 to 26 and text 'B' to
        // 'Q'.
        b.RAW[0] = 16;
        b.COOKED[0] = 16;
        for (int k = 1; k <= 16; ++k) {
            b.RAW[k] = static_cast<uint32_t>(k + 10);
            b.COOKED[k] = static_cast<char>('A' + k);
        }
        ANALOGUE_T &a = *s.ANP;
        a.ANALOGUE_START = 0;
        // The count is capped at the buffer size SIZ, and the copy is held to that count.
        a.ANALOGUE_COUNT = static_cast<int32_t>(std::min<size_t>(profile.samples.size(), a.SIZ));
        std::copy(profile.samples.begin(), profile.samples.begin() + a.ANALOGUE_COUNT, a.MEM);
        TRADSCAN_T &t = *s.TSP;
        t.CC = 16;
        for (int k = 0; k < 16; ++k)
            t.CGP[k] = {10, static_cast<uint16_t>(k * 10), 0x123, 13, 2.5f, 0, 1.25f, 1.5f, 96, 0.05f, 2.5f, 12.5f};
        ANSISCAN_T &n = *s.ASP;
        n.CC = 16;
        n.BC = b.BC;
        for (int k = 0; k < 16; ++k)
            n.CIP[k] = {0.7f,
                        10,
                        nullptr,
                        nullptr,
                        nullptr,
                        100.5f,
                        12.0f,
                        0.5f,
                        1.5f,
                        {{1, 2}, {1.5f, 3}, {2, 4}, {2.5f, 1}},
                        {{0.1f, 0.2f}, {0.3f, 0.4f}}};
        for (int k = 0; k <= n.BC; ++k)
            n.BIP[k] = {k * 12, 12.3456f, static_cast<uint16_t>(k % 2 ? 3000 : 60000), 32640, 0, 0};
        s.COP->UNITSIZE = 793.75f;
        *s.COP->APP = {4, 4, 4, 4, 4, 3, 4, 3};
    }
}

void load(benchmark::State &state, int32_t recalc) {
    // The engine has to be running before mervo_data gives a container to fill and save.
    if (mervo_init(SHIPPED_INI, nullptr, nullptr, nullptr, nullptr) != 0) {
        state.SkipWithError("engine did not start");
        return;
    }
    fill_container(*mervo_data());
    char name[] = "/tmp/bench_scanfile_XXXXXX";
    // mkstemp creates the file under a unique name; mervo_save then writes it by that name.
    const int fd = mkstemp(name);
    if (fd < 0 || mervo_save(name, 0, nullptr) != 0) {
        state.SkipWithError("cannot write the scan file");
        return;
    }
    close(fd);
    // The recalc setting is changed after the save, so the two benchmarks load the same file and
    // differ only in this setting.
    tarnix::settings().general.recalc = recalc;
    for (auto _ : state) {
        if (mervo_load(name, nullptr, nullptr) != 0) {
            state.SkipWithError("the file did not load");
            break;
        }
        benchmark::DoNotOptimize(mervo_data()->NUMSCANS);
    }
    // On an open failure, bytes stays 0, and so do the size counters.
    FILE *f = std::fopen(name, "rb");
    long bytes = 0;
    if (f != nullptr) {
        std::fseek(f, 0, SEEK_END);
        bytes = std::ftell(f);
        std::fclose(f);
    }
    // The file is removed only after its size has been read.
    unlink(name);
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["file_bytes"] = static_cast<double>(bytes);
    // Bytes processed are iterations times the file size, so the throughput is reported next to
    // files/s.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void BM_LoadTenScans(benchmark::State &state) { load(state, 0); }
void BM_LoadTenScansAveraged(benchmark::State &state) { load(state, 1); }

}  // namespace

BENCHMARK(BM_LoadTenScans)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadTenScansAveraged)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
