// lectra run as a program against the simulated reader: every failure it
// reports, the runs it keeps, and what the saved file holds when the engine
// loads it back.
#include <zint.h>

#include <cmath>
#include <cstring>
#include <map>

#include "lectra_run.h"
#include "testkit/images.h"
#include "testkit/testkit.h"

namespace lectra_test {
namespace {

// ---- Placeholders in expected texts --------------------------------------------

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// ---- The failure table ------------------------------------------------------------

struct Failure {
    const char *name;
    const char *verifier;  // [Application] keys; nullptr: the working ones; "-": no verifier.ini
    const char *reader;    // reader.ini
    bool calibration_file = true;
    const char *tmpdir = nullptr;  // TMPDIR, below the test's folder
    int opener = 0;                // exit status of xdg-open, -1: none on PATH
    int exit_code = 0;
    const char *out = "";
    const char *err = "";  // {root} and {config} stand for the test's folders
};

const Failure kFailures[] = {
    {"NoCalibrationConfigured", "DecodeConfig=" SHIPPED_INI "\n", "", true, nullptr, 0, 1, "",
     "Could not retrieve calibration file!\n"},
    {"NoSettingsFile", "-", "", true, nullptr, 0, 1, "", "Could not retrieve calibration file!\n"},
    {"NoReader", nullptr, "[Failures]\nno_reader=1\n", true, nullptr, 0, 1, "", "Reader not found!\n"},
    {"NotAVerifier", nullptr, "[Reader]\nkind=2\n", true, nullptr, 0, 1, "", "Reader not found!\n"},
    {"ReaderAbsent", nullptr, "[Reader]\npresent=0\n", true, nullptr, 0, 1, "", "Reader not found!\n"},
    {"ActivationRefused", nullptr, "[Failures]\nrefuse_activation=1\n", true, nullptr, 0, 1, "",
     "reader: activation refused ([Failures] refuse_activation)\nCould not activate reader!\n"},
    {"ReaderSettingsUnusable", nullptr, "[Synthetic]\nsymbology=NOSUCH\n", true, nullptr, 0, 1, "",
     "reader: {config}/reader.ini: [Synthetic] symbology: \"NOSUCH\" is no libzint symbology\n"
     "Could not activate reader!\n"},
    {"EngineConfigurationMissing", "CalibFile={root}/calibration.ini\nDecodeConfig={root}/missing.ini\n", "", true,
     nullptr, 0, 1, "", "Could not initialise core code!\n"},
    {"Uncalibrated", nullptr, "[Failures]\nuncalibrated=1\n", true, nullptr, 0, 1, "",
     "Reader has not been calibrated!\n"},
    {"CalibrationFileMissing", nullptr, "", false, nullptr, 0, 1, "",
     "reader: no calibration file \"{root}/calibration.ini\": the reader has not been calibrated\n"
     "Reader has not been calibrated!\n"},
    {"NoTemporaryFolder", nullptr, "", true, "missing", 0, 2, "Ready to scan...\n", ""},
    {"ScanFailure", nullptr, "[Failures]\nfail_after=3\nfail_code=-7\n", true, nullptr, 0, 4, "Ready to scan...\n",
     "reader: the reader failed after 3 sweeps ([Failures] fail_after)\n"},
    {"ReaderStopped", nullptr, "[Sweeps]\nlimit=5\n", true, nullptr, 0, 4, "Ready to scan...\n",
     "reader: the sweep source is exhausted after 5 sweeps ([Sweeps] limit)\n"},
    {"OpenerFails", nullptr, "", true, nullptr, 1, 3, "Ready to scan...\nLaunching Verifier: {root}/tmp/lectra.scn\n",
     ""},
    {"NoOpener", nullptr, "", true, nullptr, -1, 3, "Ready to scan...\nLaunching Verifier: {root}/tmp/lectra.scn\n",
     ""},
};

class Failures : public LectraRun, public ::testing::WithParamInterface<Failure> {};

TEST_P(Failures, ExitCodeAndMessages) {
    const Failure &f = GetParam();
    auto fill = [&](const char *text) {
        return replace_all(replace_all(text, "{root}", root_.string()), "{config}", config_dir().string());
    };
    if (f.verifier != nullptr && std::strcmp(f.verifier, "-") == 0) {
        fs::remove(config_dir() / "verifier.ini");
    } else if (f.verifier != nullptr) {
        verifier_ini(fill(f.verifier));
    }
    reader_ini(f.reader);
    if (!f.calibration_file) fs::remove(root_ / "calibration.ini");
    opener(f.opener);
    start(LECTRA_BIN_DIR "/lectra", f.tmpdir != nullptr ? (root_ / f.tmpdir).string() : "");
    const Outcome o = finish();
    EXPECT_EQ(o.exit_code, f.exit_code);
    EXPECT_EQ(o.out, fill(f.out));
    EXPECT_EQ(o.err, fill(f.err));
    // A file is saved only when the run got that far, and opened only by a
    // working opener.
    EXPECT_EQ(fs::exists(saved()), f.exit_code == 3);
    EXPECT_EQ(read_text(opened_record()), f.exit_code == 3 && f.opener >= 0 ? saved().string() + "\n" : "");
}

void PrintTo(const Failure &f, std::ostream *os) { *os << f.name; }

INSTANTIATE_TEST_SUITE_P(Lectra, Failures, ::testing::ValuesIn(kFailures),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- Loading what lectra saved ------------------------------------------------------

// Loads a saved file into the engine as it was stored (no recalculation), so
// the averages read are the ones lectra saved.
const POLYSCAN_T *load_as_stored(const fs::path &file, const fs::path &scratch) {
    if (mervo_init(SHIPPED_INI, nullptr, nullptr, nullptr, nullptr) != 0) return nullptr;
    write_text(scratch, "[Version]\nfileformat=4\n[General]\nrecalc=0\n");
    if (mervo_readini(scratch.c_str()) != 0) return nullptr;
    int32_t extra = 0;
    if (mervo_load(file.c_str(), &extra, nullptr) != 0) return nullptr;
    return mervo_data();
}

std::string text_of(const char *cooked) { return std::string(cooked + 1, static_cast<unsigned char>(cooked[0])); }

bool decoded(const SCANINFO_T &s) { return s.BCP->SYMB != NOSYMB && s.BCP->LLVERR != EDECFAIL; }

// The averages stored with a set are those the engine computes for it.
void expect_stored_averages(POLYSCAN_T *p) {
    const ANSIPARM_T stored_grades = *p->AVGE[0].APP;
    const TRADINFO_T stored_trad = *p->AVGE[0].TIP;
    mervo_average(p);
    const ANSIPARM_T &g = *p->AVGE[0].APP;
    const float stored[] = {stored_grades.RMIN,       stored_grades.SYMBOLCONTRAST, stored_grades.EDGECONTRAST,
                            stored_grades.MODULATION, stored_grades.DECODABILITY,   stored_grades.DEFECTS,
                            stored_grades.DECODE,     stored_grades.OVERALL,        stored_trad.GAIN};
    const float again[] = {g.RMIN,    g.SYMBOLCONTRAST, g.EDGECONTRAST, g.MODULATION,        g.DECODABILITY,
                           g.DEFECTS, g.DECODE,         g.OVERALL,      p->AVGE[0].TIP->GAIN};
    for (size_t i = 0; i < std::size(stored); ++i) EXPECT_NEAR(stored[i], again[i], 1e-4) << "average " << i;
}

// ---- Runs and what they keep --------------------------------------------------------

// The symbols the script's letters stand for.
const std::map<char, std::string> kData = {
    {'A', "501234567890"}, {'B', "400638133393"}, {'C', "978014300723"}, {'D', "590123412345"}, {'E', "871125300120"},
};

std::string reader_symbols() {
    std::string s = "[Synthetic]\nsymbology=EANX\n";
    for (const auto &[letter, data] : kData)
        s += (letter == 'A' ? std::string("data") : "data_" + std::string(1, letter)) + "=" + data + "\n";
    return s;
}

// "21A,6M" -> "AAA...MMMMMM"
std::string expand(const std::string &script) {
    std::string out;
    size_t at = 0;
    while (at < script.size()) {
        const size_t comma = script.find(',', at);
        const std::string item = script.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        out.append(static_cast<size_t>(item.size() > 1 ? std::stoi(item) : 1), item.back());
        at = comma == std::string::npos ? script.size() : comma + 1;
    }
    return out;
}

// "2-10,13-22" -> the sweep numbers 2 .. 10 and 13 .. 22 (from 0)
std::vector<int> sweeps(const std::string &ranges) {
    std::vector<int> out;
    size_t at = 0;
    while (at < ranges.size()) {
        const size_t comma = ranges.find(',', at);
        const std::string item = ranges.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        const size_t dash = item.find('-');
        for (int i = std::stoi(item.substr(0, dash)); i <= std::stoi(item.substr(dash + 1)); ++i) out.push_back(i);
        at = comma == std::string::npos ? ranges.size() : comma + 1;
    }
    return out;
}

struct RunCase {
    const char *name;
    const char *script;     // what each sweep shows (A .. E a symbol, M a miss)
    const char *kept;       // the sweeps (numbered from 0) the saved file holds, in order
    const char *more = "";  // further reader settings
};

const RunCase kRuns[] = {
    // 20 sweeps continue the run, five misses are counted in, the sixth miss
    // ends it with 25 - 7 sweeps; the run's first sweep (0 restarts, 1 is
    // not kept) and the lead sweep before the misses are left out.
    {"SixthMissEndsRunOf25", "21A,6M", "2-19"},
    // The same, with sweeps coming slowly enough that lectra is told "no
    // sweep yet" over and over between them.
    {"SlowSweepsArePolledFor", "21A,6M", "2-19", "[Sweeps]\nrate=40\n"},
    // A run that counts 50 ends at the next sweep: 48 sweeps when it
    // continues the run ...
    {"FullRunContinued", "60A", "2-49"},
    // ... 50 - 2 - 3 when it is the third miss in a row; the misses, already
    // copied, are dropped again.
    {"FullRunEndedByMisses", "49A,3M", "2-46"},
    // The first decode never continues a run and the first sweep of a run is
    // not kept, even when both read differently from the rest.
    {"FirstSweepsNotKept", "1B,1C,20A,6M", "2-20"},
    // Undecoded sweeps within the miss limit stay inside the run.
    {"UndecodedSweepsInsideRun", "10A,2M,20A,6M", "2-30"},
    // A run that drifted from one symbol to another is split: the sweeps up
    // to the last A and from the first B, each without its lead sweep.
    {"RunSplitBeforeAveraging", "12A,12B,6M", "2-10,13-22"},
    // A split that would keep nothing (both ends read like no other sweep)
    // saves nothing: the run starts over and the next good run is kept.
    {"EmptySplitStartsOver", "2A,1B,10C,1D,1E,6M,25A,6M", "23-44"},
    // Two decodes that interleave are kept in order, each sweep once.
    {"InterleavedDecodesKeptOnce", "3A,1B,37A,1B,1A,6M", "2-41"},
};

class Runs : public LectraRun, public ::testing::WithParamInterface<RunCase> {};

TEST_P(Runs, SavedFileHoldsTheKeptSweeps) {
    const RunCase &c = GetParam();
    reader_ini(reader_symbols() + "[Sweeps]\nscript=" + c.script + "\n" + c.more);
    const Outcome o = run();
    ASSERT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out, success_output());
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(read_text(opened_record()), saved().string() + "\n");

    POLYSCAN_T *p = const_cast<POLYSCAN_T *>(load_as_stored(saved(), root_ / "recalc0.ini"));
    ASSERT_NE(p, nullptr);
    const std::string shown = expand(c.script);
    const std::vector<int> kept = sweeps(c.kept);
    ASSERT_EQ(p->NUMSCANS, kept.size());
    EXPECT_EQ(p->SCANUPTO, kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
        const SCANINFO_T &s = p->SIP[i];
        const char letter = shown[static_cast<size_t>(kept[i]) % shown.size()];
        SCOPED_TRACE("scan " + std::to_string(i) + ", sweep " + std::to_string(kept[i]) + " (" + letter + ")");
        if (letter == 'M') {
            EXPECT_FALSE(decoded(s));
            continue;
        }
        ASSERT_TRUE(decoded(s));
        EXPECT_EQ(text_of(s.COP->COOKED), testkit::encode(BARCODE_EANX, kData.at(letter)).text);
        // The reader sweeps back and forth: odd sweeps read the symbol backwards.
        EXPECT_EQ((s.BCP->FLAGS & BARCODE_REVERSED) != 0, kept[i] % 2 == 1);
    }
    EXPECT_EQ(std::string(p->VERSION).rfind("lectra; ", 0), 0u) << p->VERSION;
    EXPECT_TRUE(p->READER->ADMIN < p->READER->CALMIN && p->READER->CALMAX < p->READER->ADMAX);
    expect_stored_averages(p);
}

void PrintTo(const RunCase &c, std::ostream *os) { *os << c.script; }

INSTANTIATE_TEST_SUITE_P(Lectra, Runs, ::testing::ValuesIn(kRuns),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LectraRun, WaitsAsLongAsNoSweepComes) {
    // One sweep, then none for a long while: lectra keeps asking.
    reader_ini("[Sweeps]\nrate=0.1\n");
    start();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(still_running());
    const Outcome o = finish(std::chrono::seconds(0));
    EXPECT_EQ(o.exit_code, -1);
    EXPECT_EQ(o.out, "Ready to scan...\n");
    EXPECT_FALSE(fs::exists(saved()));
}

// ---- Print quality through the whole chain -------------------------------------------

class Gain : public LectraRun, public ::testing::WithParamInterface<double> {};

TEST_P(Gain, AverageShowsThePrintedInkSpread) {
    char text[64];
    std::snprintf(text, sizeof text, "[Synthetic]\nink_spread=%g\n", GetParam());
    reader_ini(text);
    const Outcome o = run();
    ASSERT_EQ(o.exit_code, 0) << o.err;
    const POLYSCAN_T *p = load_as_stored(saved(), root_ / "recalc0.ini");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->NUMSCANS, 48);
    EXPECT_NEAR(p->AVGE[0].TIP->GAIN, GetParam(), 0.03);
}

INSTANTIATE_TEST_SUITE_P(Lectra, Gain, ::testing::Values(0.2, 0.0, -0.15));

// The symbol the synthetic source draws by default as an image: 330
// micrometre modules, 6 pixels a module, the print without noise.
testkit::Image symbol_image() {
    testkit::RenderParams print;
    print.samples_per_module = 6;
    print.quiet_left = print.quiet_right = 15;
    print.blur_sigma = 0.15;
    const testkit::Profile profile = testkit::render(testkit::encode(BARCODE_EANX, "501234567890").pattern(), print);
    return testkit::image_of(profile, 40, 55000.0);
}

struct Summary {
    int32_t status = -1;
    int scans = 0;
    std::string text;
    ANSIPARM_T grades{};
};

class Sources : public LectraRun {
  protected:
    // Runs lectra with the reader settings and loads what it saved.
    Summary run_with(const std::string &reader) {
        reader_ini(reader);
        const Outcome o = run();
        EXPECT_EQ(o.exit_code, 0) << o.err;
        Summary s;
        const POLYSCAN_T *p = load_as_stored(saved(), root_ / "recalc0.ini");
        if (p == nullptr) return s;
        s.status = 0;
        s.scans = p->NUMSCANS;
        s.text = p->NUMSCANS > 0 ? text_of(p->SIP[0].COP->COOKED) : "";
        s.grades = *p->AVGE[0].APP;
        return s;
    }

    static void expect_alike(const Summary &a, const Summary &b) {
        ASSERT_EQ(a.status, 0);
        ASSERT_EQ(b.status, 0);
        EXPECT_EQ(a.text, b.text);
        const float ga[] = {a.grades.RMIN,         a.grades.SYMBOLCONTRAST, a.grades.EDGECONTRAST, a.grades.MODULATION,
                            a.grades.DECODABILITY, a.grades.DEFECTS,        a.grades.DECODE,       a.grades.OVERALL};
        const float gb[] = {b.grades.RMIN,         b.grades.SYMBOLCONTRAST, b.grades.EDGECONTRAST, b.grades.MODULATION,
                            b.grades.DECODABILITY, b.grades.DEFECTS,        b.grades.DECODE,       b.grades.OVERALL};
        for (size_t i = 0; i < std::size(ga); ++i) EXPECT_NEAR(ga[i], gb[i], 0.5) << "grade " << i;
    }
};

TEST_F(Sources, ImagesOfTheSymbolReadLikeTheSymbol) {
    const Summary synthetic = run_with("");
    ASSERT_EQ(synthetic.text, "5012345678900");
    testkit::Image image = symbol_image();
    ASSERT_TRUE(testkit::write_png((root_ / "symbol.png").string(), image));
    image.per_inch = false;
    ASSERT_TRUE(testkit::write_tiff((root_ / "symbol.tif").string(), image));
    for (const char *file : {"symbol.png", "symbol.tif"}) {
        SCOPED_TRACE(file);
        fs::remove(saved());
        const Summary read = run_with("[Reader]\nsource=image\n[Image]\nfile=" + (root_ / file).string() + "\n");
        EXPECT_EQ(read.scans, 48);
        expect_alike(synthetic, read);
    }
}

TEST_F(Sources, ReplayedScanFileReadsLikeTheRecording) {
    const Summary recorded = run_with("[Synthetic]\nink_spread=0.1\nnoise=0.01\n");
    fs::rename(saved(), root_ / "recorded.scn");
    const Summary replayed =
        run_with("[Reader]\nsource=replay\n[Replay]\nfile=" + (root_ / "recorded.scn").string() + "\n");
    EXPECT_EQ(replayed.scans, 48);
    expect_alike(recorded, replayed);
}

// ---- Settings and messages --------------------------------------------------------------

TEST_F(LectraRun, EngineConfigurationBesideTheProgramComesFirst) {
    // A copy of the program with its libraries and an engine configuration
    // of its own, while verifier.ini names one that does not exist.
    const fs::path bin = root_ / "installed";
    fs::create_directories(bin);
    for (const fs::directory_entry &e : fs::directory_iterator(LECTRA_BIN_DIR)) {
        const std::string name = e.path().filename().string();
        if (name == "lectra" || name.rfind("libtarnix.so", 0) == 0 || name == "libreader.so")
            fs::copy(e.path(), bin / name, fs::copy_options::copy_symlinks);
    }
    fs::copy_file(SHIPPED_INI, bin / "online_mervo.ini");
    verifier_ini("CalibFile=" + (root_ / "calibration.ini").string() +
                 "\nDecodeConfig=" + (root_ / "missing.ini").string() + "\n");
    reader_ini("");
    start((bin / "lectra").string());
    const Outcome o = finish();
    EXPECT_EQ(o.exit_code, 0) << o.err;
    EXPECT_EQ(o.out, success_output());
}

TEST_F(LectraRun, ReaderMessagesReachStandardError) {
    reader_ini("[Synthetic]\ninkspread=0.2\n[Sweep]\nrate=1\n");
    const Outcome o = run();
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.out, success_output());
    const std::string ini = (config_dir() / "reader.ini").string();
    EXPECT_EQ(o.err, "reader: " + ini + ": [Synthetic] inkspread: unknown setting, ignored\nreader: " + ini +
                         ": [Sweep]: unknown section, ignored\n");
}

}  // namespace
}  // namespace lectra_test
