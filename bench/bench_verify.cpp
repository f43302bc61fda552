// Full verification of one stored sweep of about 2,000 samples, as a reader
// hands it over: from the first mervo_inch block to the host's AVERAGE_T
// callback (detection with the default stored methods, search and decode,
// per-scan analysis, averaging into a set of up to ten scans). Beside it, an
// open decoder (zxing-cpp, used here only) reads the same sweeps as one-row
// images, decode only; the ratio of the two medians is printed at the end.
#include <ZXing/ReadBarcode.h>
#include <ZXing/TextUtfEncoding.h>
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zint.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "mervo.h"
#include "testkit/host.h"
#include "testkit/testkit.h"

namespace {

struct Sweep {
    const char *name;
    std::vector<uint8_t> samples;
    std::string text;  // what both readers must find
    ZXing::BarcodeFormat format;
};

// A symbol rendered at about 2,000 samples with a little blur, ink spread and noise.
Sweep make_sweep(const char *name, int symbology, const char *data, double ratio, double samples_per_module,
                 ZXing::BarcodeFormat format) {
    testkit::EncodeOptions options;
    if (ratio > 0) options.ratio = ratio;
    const testkit::Symbol symbol = testkit::encode(symbology, data, options);
    testkit::RenderParams r;
    r.samples_per_module = samples_per_module;
    r.quiet_left = r.quiet_right = 12;
    r.blur_sigma = 0.3;
    r.ink_spread = 0.1;
    r.noise = 0.005;
    const testkit::Profile p = testkit::render(symbol.pattern(), r);
    if (!symbol.ok() || !p.ok()) return {name, {}, {}, format};
    return {name, testkit::to_8bit(p.samples), {}, format};
}

const std::vector<Sweep> &sweeps() {
    static const std::vector<Sweep> all = [] {
        std::vector<Sweep> v;
        // (95 + 24) modules x 17 = 2,023 samples.
        v.push_back(make_sweep("EAN-13", BARCODE_EANX, "501234567890", 0, 17, ZXing::BarcodeFormat::EAN13));
        v.back().text = "5012345678900";
        // 10 characters of 16 modules at 3:1, less the last gap, plus 24 quiet modules: 183 x 11 = 2,013 samples.
        v.push_back(make_sweep("Code 39", BARCODE_CODE39, "ZANMOR39", 3.0, 11, ZXing::BarcodeFormat::Code39));
        v.back().text = "ZANMOR39";
        return v;
    }();
    return all;
}

void BM_Verify(benchmark::State &state) {
    const Sweep &s = sweeps()[static_cast<size_t>(state.range(0))];
    state.SetLabel(s.name);
    if (testkit::host::start(SHIPPED_INI) != 0 || s.samples.empty()) {
        state.SkipWithError("engine did not start or the symbol did not render");
        return;
    }
    mervo_clear();
    mervo_scanupto(10);
    constexpr int kBlock = 256;
    const int n = static_cast<int>(s.samples.size());
    for (auto _ : state) {
        for (int i = 0; i < n; i += kBlock) mervo_inch(s.samples.data() + i, std::min(kBlock, n - i), 0, 1);
        mervo_inch(nullptr, 0, 0, 1);
        mervo_thaw();
    }
    const POLYSCAN_T *p = mervo_data();
    const std::string text(p->AVGE[0].COOKED + 1, static_cast<unsigned char>(p->AVGE[0].COOKED[0]));
    if (text != s.text || testkit::host::calls.average != state.iterations())
        state.SkipWithError(("not every sweep was verified: " + text).c_str());
    state.counters["samples"] = n;
}

void BM_ZXingDecode(benchmark::State &state) {
    const Sweep &s = sweeps()[static_cast<size_t>(state.range(0))];
    state.SetLabel(s.name);
    ZXing::DecodeHints hints;
    hints.setFormats(s.format);
    hints.setTryHarder(false);
    hints.setTryRotate(false);
    hints.setMinLineCount(1);  // the image is one row
    const ZXing::ImageView image(s.samples.data(), static_cast<int>(s.samples.size()), 1, ZXing::ImageFormat::Lum);
    std::string text;
    for (auto _ : state) {
        const ZXing::Result r = ZXing::ReadBarcode(image, hints);
        benchmark::DoNotOptimize(r.isValid());
        if (r.isValid()) text = ZXing::TextUtfEncoding::ToUtf8(r.text());
    }
    if (text != s.text) state.SkipWithError(("the open decoder did not read the sweep: " + text).c_str());
}

BENCHMARK(BM_Verify)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ZXingDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The console report, with the median CPU time of each benchmark kept for
// the ratios printed at the end.
class MedianReporter : public benchmark::ConsoleReporter {
  public:
    MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median" && !run.error_occurred)
                medians_[run.run_name.function_name + "/" + run.run_name.args] = {run.GetAdjustedCPUTime(),
                                                                                  run.report_label};
        ConsoleReporter::ReportRuns(runs);
    }

    // Engine against open decoder for each sweep: both median CPU times and
    // their ratio (below 1: the engine verifies faster than the other decodes).
    void print_ratios() const {
        std::printf("\n%-10s %16s %16s %8s\n", "sweep", "engine (us)", "zxing-cpp (us)", "ratio");
        for (const auto &[name, engine] : medians_) {
            if (name.rfind("BM_Verify/", 0) != 0) continue;
            const auto other = medians_.find("BM_ZXingDecode/" + name.substr(std::strlen("BM_Verify/")));
            if (other == medians_.end() || other->second.time <= 0) continue;
            std::printf("%-10s %16.2f %16.2f %8.2f\n", engine.label.c_str(), engine.time, other->second.time,
                        engine.time / other->second.time);
        }
    }

  private:
    struct Median {
        double time;  // in the benchmark's unit (microseconds)
        std::string label;
    };
    std::map<std::string, Median> medians_;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
