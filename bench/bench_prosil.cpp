// prosil over a folder of 1,000 stored scan files of ten scans each, with a
// template that uses every tag the files give: reports per second on one
// core, the engine's load of every file included.
//
// The files are EAN-13 symbols read by the shared engine from rendered
// sweeps (ten sweeps of 1,142 samples per file, two plug-in results); ten
// different symbols are written and copied a hundred times each.
#include <benchmark/benchmark.h>
#include <zint.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mervo.h"
#include "pstypes.h"
#include "run.h"
#include "tags.h"
#include "testkit/host.h"
#include "testkit/testkit.h"

namespace {

namespace fs = std::filesystem;

// With ten symbols and a thousand files, each symbol's file is copied until it makes one hundred;
// reports/s multiplies the iterations by kFiles.
constexpr int kFiles = 1000;
constexpr int kSymbols = 10;
constexpr int kScans = 10;
// Saved into every scan file by mervo_save, with its length taken from the string and not counting
// the terminating null.
constexpr const char *kBlock = "Check,Print check,Layout\nHead,PRINT=passed,LAYOUT=3 mm\nLAYOUT=-1";

// A folder of scan files and a template, removed at the end.
class Workload {
  public:
    Workload() {
        const char *tmp = std::getenv("TMPDIR");
        // mkdtemp overwrites the six X's in place, so the name lives in a writable std::string; an
        // unset or empty TMPDIR falls back to /tmp.
        std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/bench_prosil_XXXXXX";
        // On failure root_ stays empty and ok_ stays false, so the benchmark skips and the
        // destructor removes nothing.
        if (mkdtemp(pattern.data()) == nullptr) return;
        root_ = pattern;
        fs::create_directory(root_ / "scans");
        // write_template loads symbol-0-0.scn, so it must run after write_files; the && skips it
        // once the files have failed.
        ok_ = write_files() && write_template();
    }
    ~Workload() {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing if the folder cannot be
        // removed.
        if (!root_.empty()) fs::remove_all(root_, ec);
    }
    bool ok() const { return ok_; }
    std::string path(const char *name) const { return (root_ / name).string(); }

  private:
    bool write_files() {
        testkit::host::start(SHIPPED_INI);
        testkit::host::answers.version = "bench_prosil";
        testkit::host::reader.SIZEOFSAMPLE = 33000;
        for (int s = 0; s < kSymbols; ++s) {
            const std::string data = "59012341230" + std::to_string(s);
            const testkit::Symbol symbol = testkit::encode(BARCODE_EANX, data);
            if (!symbol.ok()) return false;
            // The container is cleared for each symbol, so the NUMSCANS check after the loop
            // counts only this symbol's ten sweeps.
            mervo_clear();
            mervo_scanupto(kScans);
            for (int i = 0; i < kScans; ++i) {
                testkit::RenderParams r;
                r.samples_per_module = 10;
                r.quiet_left = r.quiet_right = 12;
                r.blur_sigma = 0.25;
                r.noise = 0.003;
                // Ink spread cycles through 0, 0.03, 0.06 and 0.09, and odd sweeps run backwards;
                // the seed is unique per sweep, e.g. s 2 and i 3 give 24, and the +1 keeps it
                // above zero.
                r.ink_spread = 0.03 * (i % 4);
                r.seed = static_cast<uint32_t>(s * kScans + i + 1);
                r.backwards = i % 2 == 1;
                testkit::feed_live16(testkit::render(symbol.pattern(), r).samples, 256, 33);
                mervo_thaw();
            }
            // Any sweep the engine did not take as a scan fails the whole workload.
            if (mervo_data()->NUMSCANS != kScans) return false;
            const std::string first = (root_ / "scans" / ("symbol-" + std::to_string(s) + "-0.scn")).string();
            if (mervo_save(first.c_str(), static_cast<int32_t>(std::string(kBlock).size()), kBlock) != 0) return false;
            // Copies 1 to 99 join the saved copy 0, so there are 100 files per symbol; the folder
            // is new, so no target exists yet.
            for (int copy = 1; copy < kFiles / kSymbols; ++copy)
                fs::copy_file(first,
                              root_ / "scans" / ("symbol-" + std::to_string(s) + "-" + std::to_string(copy) + ".scn"));
        }
        return true;
    }

    // Every tag of the last file: the file's own tags as they are, each
    // per-scan tag once with "_n" in a scans block, each plug-in tag once
    // with "_n" in a plugins block.
    bool write_template() {
        // The buffer's size is passed to mervo_load by pointer.
        int32_t size = 65536;
        std::vector<char> buffer(static_cast<size_t>(size));
        const std::string file = (root_ / "scans" / "symbol-0-0.scn").string();
        mervo_plugins_init(nullptr, 0);
        if (mervo_load(file.c_str(), &size, buffer.data()) != 0) return false;
        prosil::TagTable table;
        prosil::add_container_tags(table, *mervo_data(), true);
        std::vector<prosil::PluginData> plugins;
        for (int i = 0; i < mervo_plugin_result_count(); ++i) {
            const char *name = nullptr, *desc = nullptr, *output = nullptr;
            int32_t result = 0;
            mervo_plugin_result(i, &name, &desc, &output, &result);
            plugins.push_back({name, output, desc, result});
        }
        prosil::add_file_tags(table, file, "every.txt", plugins);

        // The template has three parts: the file-level tags, a scans block repeated per scan, and
        // a plugins block repeated per plug-in result.
        std::string overall, scans = "%beginscans%\nscan %scanindex%\n", each_plugin = "%beginplugins%\n";
        const std::string first_plugin = prosil::lower_name(plugins.at(0).name);
        for (const prosil::TagTable::Tag &t : table.tags()) {
            const std::string k(t.key);
            // A per-scan tag is found by its first scan, e.g. "ProfileVals_1": dropping the final
            // "1" and adding "n" gives the line "ProfileVals_n=%ProfileVals_n%".
            if (k.ends_with("_1") && !k.starts_with("plugin_")) {
                scans += k.substr(0, k.size() - 1) + "n=%" + k.substr(0, k.size() - 1) + "n%\n";
            } else if (k.starts_with("plugin_") && k.ends_with("_" + first_plugin)) {
                // The stem keeps the underscore before the plug-in's name, so "plugin_x_<name>"
                // becomes "plugin_x_n".
                const std::string stem = k.substr(0, k.size() - first_plugin.size());
                each_plugin += stem + "n=%" + stem + "n%\n";
            } else if (k == "scanindex" || k == "pluginindex") {
                continue;  // the template engine's own names
            } else if (!k.ends_with("_2") && !k.ends_with("_3") && !k.ends_with("_4") && !k.ends_with("_5") &&
                       !k.ends_with("_6") && !k.ends_with("_7") && !k.ends_with("_8") && !k.ends_with("_9") &&
                       !k.ends_with("_10") && !k.starts_with("plugin_")) {
                overall += k + "=%" + k + "%\n";
            }
        }
        // Written by hand because every key starting with "plugin_" was kept out of the overall
        // part above.
        overall += "plugin_name_1=%plugin_name_1%\n";
        scans += "%endscans%\n";
        each_plugin += "plugin %pluginindex%\n%endplugins%\n";
        // The temporary stream flushes and closes at the end of the statement, before prosil reads
        // the template.
        std::ofstream(root_ / "every.txt") << overall << scans << each_plugin;
        return true;
    }

    fs::path root_;
    bool ok_ = false;
};

void BM_ReportsOfAFolder(benchmark::State &state) {
    // The folder is built here, before the timed loop, so writing the files is not measured; it is
    // removed when the function returns.
    Workload work;
    if (!work.ok()) {
        state.SkipWithError("cannot write the scan files");
        return;
    }
    std::string tpl = work.path("every.txt"), out = work.path("reports.txt"), folder = work.path("scans");
    std::string ini = SHIPPED_INI;
    std::vector<std::string> words = {"prosil", "-c", ini, "-t", tpl, "-o", out, folder};
    for (auto _ : state) {
        std::vector<char *> argv;
        // The pointers point into words, which outlives each call; the list ends with a null
        // entry, as argv does.
        for (std::string &w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        if (prosil::prosil_main(static_cast<int>(words.size()), argv.data()) != 0) {
            state.SkipWithError("prosil failed");
            break;
        }
    }
    // kIsRate divides by the elapsed time, giving a rate of iterations times 1,000 files.
    state.counters["reports/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kFiles, benchmark::Counter::kIsRate);
    std::error_code ec;
    // The size of reports.txt after the last run, shared out over the thousand scan files.
    state.counters["report_bytes"] = static_cast<double>(fs::file_size(out, ec)) / kFiles;
}

}  // namespace

// Each iteration reads a thousand files, so the minimum time is raised to three seconds to get
// enough iterations.
BENCHMARK(BM_ReportsOfAFolder)->Unit(benchmark::kMillisecond)->MinTime(3.0);

BENCHMARK_MAIN();
