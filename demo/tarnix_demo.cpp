// The main job: prints symbols with known print faults (rendered from
// libzint encodings), reads each of them ten times through the engine as a
// reader would, and reports what the engine made of each set of scans.
#include <dlfcn.h>
#include <unistd.h>
#include <zint.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "mervo.h"
#include "tagvet.h"
#include "testkit/host.h"
#include "testkit/testkit.h"

namespace {

// The folder of this program, where mervo.ini is installed.
std::string program_folder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string s(path, static_cast<size_t>(n));
    const size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

// The engine's version as its library file carries it (libtarnix.so.X.Y.Z.W).
std::string engine_file_version() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&mervo_init), &info) == 0 || info.dli_fname == nullptr) return "Unknown";
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr) return "Unknown";
    const std::string file(resolved);
    const std::string stem = "libtarnix.so.";
    const size_t at = file.rfind(stem);
    return at == std::string::npos ? "Unknown" : file.substr(at + stem.size());
}

// ---- The simulated reader and the host's answers -------------------------------

// 6 samples per module at 330 micrometres a module: 55 micrometres a sample.
constexpr double kSamplesPerModule = 6.0;
constexpr int32_t kSampleNanometres = 55000;

// The reader the demo stands in for, handed to the engine for every sweep.
void set_up_reader() {
    TNEWREADERINFO &r = testkit::host::reader;
    r = testkit::host::default_reader();
    r.SERIALNUMBER = 1001;
    r.SIZEOFSAMPLE = kSampleNanometres;
    r.READERTYPE = RTLASER;
    r.MOTIVEPOWER = MPMOTOR;
}

// ---- The symbols ------------------------------------------------------------

struct Job {
    const char *title;
    int symbology;
    const char *data;
    double ratio;  // wide-to-narrow ratio for two-width symbols; 0 = as encoded
    testkit::RenderParams print;
    // A stacked symbol: the sweeps cross its rows in turn from the top, an
    // equal share each (the first half the upper row of a two-row symbol),
    // and the set joins the rows into the symbol's decode.
    bool by_rows = false;
    // GS1 element strings: the decode is also handed to libtagvet, as a
    // verifier application does, and its findings are printed.
    bool gs1_check = false;
    int columns = 0;  // GS1 DataBar Expanded Stacked: pairs of characters per row
};

std::vector<Job> jobs() {
    testkit::RenderParams clean;
    clean.samples_per_module = kSamplesPerModule;
    clean.quiet_left = clean.quiet_right = 15;
    clean.blur_sigma = 0.15;
    clean.noise = 0.002;

    testkit::RenderParams spread = clean;
    spread.ink_spread = 0.25;

    testkit::RenderParams grey = clean;
    grey.bar_reflectance = 0.30;
    grey.space_reflectance = 0.75;

    // The spot's place is found in the symbol's pattern (see main): a dark
    // mark 35 % deep in the middle of the first wide space.
    testkit::RenderParams spotted = clean;
    spotted.marks = {{testkit::Mark::Spot, -1.0, 1.0, 0.35}};

    testkit::RenderParams cramped = clean;
    cramped.quiet_left = 6.4;
    cramped.dark_left = 6.4;

    testkit::RenderParams thin = clean;
    thin.ink_spread = -0.25;

    testkit::RenderParams codabar_spread = clean;
    codabar_spread.ink_spread = 0.1;

    // A row of a stacked symbol is short: the reader sweeps on past it.
    testkit::RenderParams sweeping = clean;
    sweeping.quiet_left = sweeping.quiet_right = 50;

    return {
        {"EAN-13, clean print", BARCODE_EANX, "501234567890", 0, clean},
        {"Code 39, bars 0.25 module too wide", BARCODE_CODE39, "ZANMOR-39", 3.0, spread},
        {"UPC-A, grey bars on a dull substrate", BARCODE_UPCA, "03600029145", 0, grey},
        {"Code 39, ink spot in a space", BARCODE_CODE39, "SPOT 1", 3.0, spotted},
        {"EAN-13 with add-on, left quiet zone 6.4 modules", BARCODE_EANX, "400638133393+12", 0, cramped},
        {"GS1-128, bars 0.25 module too thin", BARCODE_GS1_128, "[01]09501101530003[17]260630[10]A1B2", 0, thin, false,
         true},
        {"Code 93 with lower case, clean print", BARCODE_CODE93, "Zanmor-93", 0, clean},
        {"ITF-14, wide-to-narrow ratio 2.2", BARCODE_ITF14, "1540014128876", 2.2, clean},
        {"Codabar, bars 0.1 module too wide", BARCODE_CODABAR, "A40156D", 2.5, codabar_spread},
        {"GS1 DataBar Stacked, five sweeps of each row", BARCODE_DBAR_STK, "0950110153001", 0, sweeping, true},
        {"GS1 DataBar Expanded Stacked, weight and production date, five sweeps of each row", BARCODE_DBAR_EXPSTK,
         "[01]98712345678909[3103]001250[11]260315", 0, sweeping, true, true, 2},
    };
}

// Modules from the first bar to the middle of the pattern's first space that
// is wider than its narrowest element.
double middle_of_first_wide_space(const testkit::Pattern &p) {
    double narrow = p.widths.empty() ? 0 : p.widths[0];
    for (double w : p.widths) narrow = std::min(narrow, w);
    double at = 0;
    for (size_t i = 0; i < p.widths.size(); ++i) {
        if (i % 2 == 1 && p.widths[i] > narrow * 1.5) return at + p.widths[i] / 2;
        at += p.widths[i];
    }
    return at / 2;
}

// One live sweep of 8-bit samples in blocks of 256, as the reader sends them.
void feed(const std::vector<uint16_t> &samples) {
    testkit::feed_live8(testkit::to_8bit(samples), 256, 33, 1);
    mervo_thaw();
}

const char *letter(float grade) {
    static const char *letters[] = {"F", "D", "C", "B", "A"};
    const int g = static_cast<int>(grade + 0.5f);
    return letters[g < 0 ? 0 : g > 4 ? 4 : g];
}

const char *margin_name(int chk) {
    static const char *names[] = {"ok", "not checked", "too narrow", "open", "borderline", "unknown"};
    return chk >= 0 && chk <= 5 ? names[chk] : "?";
}

// A decoded text for the terminal: function characters (FNC1 to FNC4, as
// Code 128 texts carry them) by name, other bytes that are not printable in
// hexadecimal.
std::string shown(const char *cooked) {
    static const char *const kFunctions[] = {"<FNC1>", "<FNC2>", "<FNC3>", "<FNC4>"};
    std::string out;
    const auto *text = reinterpret_cast<const unsigned char *>(cooked);
    for (int i = 1; i <= text[0]; ++i) {
        const unsigned char c = text[i];
        if (c >= 0x80 && c <= 0x83) {
            out += kFunctions[c - 0x80];
        } else if (c < 0x20 || c >= 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// ---- The GS1 check -------------------------------------------------------------

// libtagvet's English message texts, installed beside it (and this program).
using Messages = std::map<int, std::string>;

Messages load_messages(const std::string &file) {
    Messages texts;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t tab = line.find('\t');
        if (line.empty() || line[0] == '#' || tab == std::string::npos) continue;
        char *end = nullptr;
        const long id = std::strtol(line.c_str(), &end, 10);
        if (end == line.c_str() + tab) texts[static_cast<int>(id)] = line.substr(tab + 1);
    }
    return texts;
}

std::string message(const Messages &texts, int id) {
    const auto it = texts.find(id);
    return it != texts.end() ? it->second : "[message " + std::to_string(id) + "]";
}

// Hands the decoded element string to libtagvet and prints what it finds in
// each element: its AI and title, its data, and every remark with its
// severity. A FNC1 in front of the first AI (as a GS1-128 text carries it)
// only marks the symbol as GS1 and is not part of the element string.
void gs1_findings(const char *cooked, const Messages &texts) {
    std::string data(cooked + 1, static_cast<uint8_t>(cooked[0]));
    if (!data.empty() && static_cast<unsigned char>(data[0]) == 0x80) data.erase(0, 1);
    std::vector<AIRESULT_T> results(data.size() + 1);
    std::vector<AIFIELDS_T> fields(data.size() + 1);
    unsigned char out[256] = {};
    const int count = AI_AnalyseStart(data.c_str(), results.data(), fields.data(), out, 0);
    std::printf("  GS1 check (libtagvet)  %s\n", std::string(reinterpret_cast<const char *>(out) + 1, out[0]).c_str());
    for (int i = 0; i < count; ++i) {
        const AIRESULT_T &r = results[static_cast<size_t>(i)];
        const size_t at = std::min(data.size(), static_cast<size_t>(std::max(0, r.START + r.AILEN)));
        const std::string element = data.substr(at, r.DATALEN);
        if (r.AIINDEX < 0) {
            std::printf("    %-46s \"%s\"\n", "unknown data", element.c_str());
        } else {
            char ai[16];
            std::snprintf(ai, sizeof ai, "(%s)", fields[static_cast<size_t>(i)].AI);
            std::printf("    %-7s %-38s %s\n", ai, message(texts, AI_GetAITitleID(r.AIINDEX)).c_str(), element.c_str());
        }
        if (r.FLAGS == 0) std::printf("      ok: %s\n", message(texts, AI_GetErrMsgID(0)).c_str());
        for (int bit = 0; bit < 32; ++bit) {
            const uint32_t flag = 1u << bit;
            if (!(r.FLAGS & flag)) continue;
            std::printf("      %s: %s\n", AI_GetErr(flag) == 2 ? "error" : "warning",
                        message(texts, AI_GetErrMsgID(flag)).c_str());
        }
    }
    for (AIFIELDS_T &f : fields) std::free(f.FIELDS);
}

void report(const Job &job, const POLYSCAN_T &p) {
    const CODEINFO_T &avg = p.AVGE[0];
    const ANSIPARM_T &g = *avg.APP;
    const ANSIINFO_T &a = *avg.AIP;
    const TRADINFO_T &t = *avg.TIP;
    std::printf("\n%s\n", job.title);
    std::printf("  scans %u, decodes %u, text \"%s\"\n", p.NUMSCANS, p.NOUNIQUE, shown(avg.COOKED).c_str());
    std::printf(
        "  grades  Rmin %.1f  SC %.1f  ECmin %.1f  MOD %.1f  Decodability %.1f  Defects %.1f  Decode %.1f"
        "  Overall %.1f (%s)\n",
        g.RMIN, g.SYMBOLCONTRAST, g.EDGECONTRAST, g.MODULATION, g.DECODABILITY, g.DEFECTS, g.DECODE, g.OVERALL,
        letter(g.OVERALL));
    std::printf("  values  Rmin %.1f%%  Rmax %.1f%%  SC %.1f%%  ECmin %.1f%%  MOD %.2f  DEF %.2f  DEC %.2f\n",
                a.RMIN / 652.8, a.RMAX / 652.8, a.SC / 652.8, a.EC / 652.8, a.MODULATION, a.DEF, a.DEC);
    std::printf("  traditional  gain %+.3f module  ratio %.2f  module %.1f um  tolerance %.3f  PCS %.2f (min %.2f)\n",
                t.GAIN, t.WNR, t.NBW, t.TOL, t.PCS, t.PCSMIN);
    if (p.NUMSCANS > 0) {
        const TRADSCAN_T &q = *p.SIP[p.NUMSCANS - 1].TSP;
        std::printf("  quiet zones (last scan)  left %.1f of %u modules: %s;  right %.1f of %u modules: %s\n",
                    q.LMAR.MODU, q.LMAR.NOM, margin_name(q.LMAR.CHK), q.RMAR.MODU, q.RMAR.NOM, margin_name(q.RMAR.CHK));
    }
}

}  // namespace

int main(int argc, char **argv) {
    const std::string ini = argc > 1 ? argv[1] : program_folder() + "/mervo.ini";
    const int rc = testkit::host::start(ini.c_str());
    set_up_reader();
    testkit::host::answers.version = "tarnix-demo";
    testkit::host::answers.misscan = 1;  // sweeps that fail to decode count against the symbol
    if (rc != 0) {
        std::fprintf(stderr, "tarnix-demo: cannot start the engine with '%s' (%d)\n", ini.c_str(), rc);
        return 1;
    }
    std::printf("engine version %s\n", engine_file_version().c_str());
    const POLYSCAN_T *p = mervo_data();
    std::printf("container: %u slots\n", p->MAXSCANS);

    const Messages gs1_texts = load_messages(program_folder() + "/tagvet-messages.txt");
    constexpr int kScans = 10;
    int failures = 0;
    int stored = 0;
    for (const Job &job : jobs()) {
        testkit::EncodeOptions options;
        if (job.ratio > 0) options.ratio = job.ratio;
        if (job.columns > 0) options.option_2 = job.columns;
        const testkit::Symbol symbol = testkit::encode(job.symbology, job.data, options);
        if (!symbol.ok()) {
            std::fprintf(stderr, "tarnix-demo: cannot encode \"%s\": %s\n", job.data, symbol.error.c_str());
            return 1;
        }
        testkit::RenderParams print_base = job.print;
        for (testkit::Mark &mark : print_base.marks)
            if (mark.position < 0) mark.position = middle_of_first_wide_space(symbol.pattern()) - mark.width / 2;
        mervo_clear();
        mervo_scanupto(kScans);
        for (int sweep = 0; sweep < kScans; ++sweep) {
            testkit::RenderParams print = print_base;
            print.seed = static_cast<uint32_t>(sweep + 1);
            print.backwards = sweep % 2 == 1;
            const size_t row = job.by_rows ? static_cast<size_t>(sweep) * symbol.bar_rows() / kScans : 0;
            const testkit::Profile profile = testkit::render(symbol.row_pattern(row), print);
            if (!profile.ok()) {
                std::fprintf(stderr, "tarnix-demo: cannot render \"%s\": %s\n", job.data, profile.error.c_str());
                return 1;
            }
            feed(profile.samples);
        }
        report(job, *mervo_data());
        if (job.gs1_check) gs1_findings(mervo_data()->AVGE[0].COOKED, gs1_texts);
        if (mervo_data()->NUMSCANS != kScans) ++failures;

        // Store the set and read it back.
        const std::string file = "demo-" + std::to_string(++stored) + ".scn";
        const std::string overall = std::to_string(mervo_data()->AVGE[0].APP->OVERALL);
        if (mervo_save(file.c_str(), 0, nullptr) != 0) {
            std::fprintf(stderr, "tarnix-demo: cannot write %s\n", file.c_str());
            return 1;
        }
        mervo_clear();
        int32_t extra = 0;
        const int32_t loaded = mervo_load(file.c_str(), &extra, nullptr);
        const bool same = loaded == 0 && mervo_data()->NUMSCANS == kScans &&
                          std::to_string(mervo_data()->AVGE[0].APP->OVERALL) == overall;
        std::printf("  stored in %s and loaded back: %s\n", file.c_str(), same ? "same scans and grades" : "DIFFERENT");
        if (!same) ++failures;
    }
    if (failures > 0) {
        std::fprintf(stderr, "tarnix-demo: %d symbol(s) did not give %d scans or did not load back\n", failures,
                     kScans);
        return 1;
    }
    return 0;
}
