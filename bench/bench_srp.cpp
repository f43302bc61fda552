// The shipped profile plot script srp.pas as prosil runs it from its cache
// of compiled scripts: the SVG figure of a scan whose profile has 2,000
// values, alone and as one of ten scans of a file.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "psscript.h"
#include "pstypes.h"

namespace {

std::string read_script() {
    std::ifstream in(SRP_SCRIPT, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// 2,000 reflectance values between 5 and 90 percent, bars and spaces of a
// few samples each with their edges, like a swept symbol.
std::string profile_values(int count, int seed) {
    std::string s;
    for (int k = 0; k < count; ++k) {
        const int v = ((k + seed) / 7) % 2 ? 8 + (k * 13) % 5 : 85 + (k * 7) % 5;
        if (k) s += ' ';
        s += std::to_string(v);
    }
    return s;
}

// The tags srp.pas reads, for `scans` scans.
prosil::TagTable tags_of(int scans) {
    prosil::TagTable t;
    t.add("NumScans", std::to_string(scans));
    t.add("SizeOfSample", "33000");
    for (int i = 0; i < scans; ++i) {
        t.add_scan(i, "Grade", "3.5");
        t.add_scan(i, "GradeANSI", "A");
        t.add_scan(i, "RMinPercent", "5");
        t.add_scan(i, "RMaxPercent", "90");
        t.add_scan(i, "Threshold", "47");
        t.add_scan(i, "ProfileValCount", "2000");
        t.add_scan(i, "ProfileVals", profile_values(2000, i));
    }
    return t;
}

void plot(benchmark::State &state, int scans) {
    const std::string script = read_script();
    prosil::TagTable table = tags_of(scans);
    prosil::init_script(&table);
    std::string out = prosil::exec_script(script);  // compiled once, then cached
    if (out.find("</figure>") == std::string::npos) {
        state.SkipWithError("srp.pas did not run");
        return;
    }
    for (auto _ : state) {
        out = prosil::exec_script(script);
        benchmark::DoNotOptimize(out.data());
    }
    if (prosil::script_cache_stats().compilations != 1) state.SkipWithError("srp.pas was compiled again");
    state.counters["bytes"] = static_cast<double>(out.size());
    state.counters["per_scan"] = benchmark::Counter(static_cast<double>(state.iterations()) * scans,
                                                    benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    prosil::init_script(nullptr);
}

void BM_SrpOneScan(benchmark::State &state) { plot(state, 1); }
BENCHMARK(BM_SrpOneScan)->Unit(benchmark::kMicrosecond);

void BM_SrpTenScans(benchmark::State &state) { plot(state, 10); }
BENCHMARK(BM_SrpTenScans)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
