/*
 * Builds scan files for prosil's tests. start_engine starts the engine with a reader whose fields
 * are fixed. write_scan_file encodes a symbol with libzint, renders several slightly different
 * sweeps, feeds them to the engine and saves the result. start_engine must run before
 * write_scan_file and new_container, because both rely on the engine and on the host's default
 * reader. Failures come back as message text rather than exceptions, so callers compare the result
 * with "". The file and folder helpers read and write whole files and give each test a folder that
 * removes itself.
 */
#include "scan_files.h"

#include <unistd.h>
#include <zint.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "testkit/host.h"
#include "testkit/testkit.h"

namespace prosiltest {

const SymbolCase kSymbols[] = {
    {"EAN-13", BARCODE_EANX, "590123412303", 0, EAN, "5901234123037", "EAN-13", "7"},
    {"UPC-A", BARCODE_UPCA, "03600029145", 0, EAN, "0036000291452", "UPC-A", "2"},
    {"EAN-8", BARCODE_EANX, "9031101", 0, EAN, "90311017", "EAN-8", "7"},
    {"EAN-13 with add-on", BARCODE_EANX, "501234567890+12", 0, EAN, "5012345678900 12", "EAN-13+2", "0"},
    {"Code 39", BARCODE_CODE39, "ZANMOR-39", 3.0, C39, "ZANMOR-39", "Code 39", "Not checked"},
};
// Gives the row count to code that sees only the extern declaration of kSymbols.
const size_t kSymbolCount = std::size(kSymbols);

void start_engine() {
    testkit::host::start(SHIPPED_INI);
    testkit::host::answers.version = kHostName;
    TNEWREADERINFO &r = testkit::host::reader;
    // Fields are set after the default reader is copied in, so every file written records the same
    // serial, sample size, calibration time, reader type and motive power.
    r = testkit::host::default_reader();
    r.SERIALNUMBER = kSerial;
    r.SIZEOFSAMPLE = kSampleNanometres;
    r.LASTCAL = kCalTime;
    r.READERTYPE = RTLASER;
    r.MOTIVEPOWER = MPMOTOR;
}

std::string write_scan_file(const fs::path &path, const SymbolCase &symbol, int scans, const std::string &block) {
    testkit::EncodeOptions options;
    // A ratio of 0 leaves libzint's own wide-to-narrow ratio.
    if (symbol.ratio > 0) options.ratio = symbol.ratio;
    const testkit::Symbol encoded = testkit::encode(symbol.zint_symbology, symbol.data, options);
    if (!encoded.ok()) return "libzint: " + encoded.error;
    // Earlier scans are cleared before the engine is told how many sweeps to expect.
    mervo_clear();
    mervo_scanupto(scans);
    for (int i = 0; i < scans; ++i) {
        // 10 samples of 33 micrometres to a module of 330: magnification 100 %.
        testkit::RenderParams r;
        r.samples_per_module = 10;
        r.quiet_left = r.quiet_right = 12;
        r.blur_sigma = 0.2;
        r.noise = 0.002;
        // The spread cycles through 0, 0.02 and 0.04, and odd sweeps run backwards; for example, i
        // = 3 gives spread 0, a backwards sweep and seed 4.
        r.ink_spread = 0.02 * (i % 3);
        r.seed = static_cast<uint32_t>(i + 1);
        r.backwards = i % 2 == 1;
        const testkit::Profile profile = testkit::render(encoded.pattern(), r);
        if (!profile.ok()) return "render: " + profile.error;
        testkit::feed_live16(profile.samples, 256, 33);
        mervo_thaw();
    }
    POLYSCAN_T *p = mervo_data();
    // A sweep the engine did not keep shows up here as a lower count.
    if (p->NUMSCANS != scans) return "the engine kept " + std::to_string(p->NUMSCANS) + " scans";
    // Every saved file carries kScanTime, whenever the test happens to run.
    p->WHEN = kScanTime;
    // An empty block is passed as a null pointer with size 0.
    if (mervo_save(path.c_str(), static_cast<int32_t>(block.size()), block.empty() ? nullptr : block.data()) != 0)
        return "cannot save " + path.string();
    return {};
}

Polyscan new_container(int slots) {
    Polyscan p(mervo_newpolyscan(slots));
    *p->READER = testkit::host::default_reader();
    return p;
}

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

TempFolder::TempFolder() {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/prosil-test-XXXXXX";
    // The folder as the system names it, so that paths a program builds
    // from its current folder compare equal.
    if (mkdtemp(pattern.data()) != nullptr) path_ = fs::canonical(pattern);
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    if (!path_.empty()) fs::remove_all(path_, ec);
}

}  // namespace prosiltest
