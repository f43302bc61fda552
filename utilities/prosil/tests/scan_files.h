// Scan files for prosil's tests: symbols encoded by libzint, rendered as a
// reader sees them, read by the shared engine and saved by it, and
// containers filled by hand for exact values.
#ifndef PROSIL_TESTS_SCAN_FILES_H
#define PROSIL_TESTS_SCAN_FILES_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "mervo.h"

namespace prosiltest {

namespace fs = std::filesystem;

// A symbol the engine reads, with what a report must say about it.
struct SymbolCase {
    const char *title;
    int zint_symbology;  // BARCODE_* of zint.h
    const char *data;    // as libzint takes it
    double ratio;        // wide-to-narrow ratio for two-width symbologies; 0 = as encoded
    SYMB_E symb;         // what the engine reads it as
    const char *code;    // the "Code" tag
    const char *name;    // the "Symbology" tag
    const char *cd;      // the "CDRead" / "CDCalc" tags
};

// The symbols the engine reads today; a row per symbology as more arrive.
extern const SymbolCase kSymbols[];
extern const size_t kSymbolCount;

// Scan time and reader calibration time of every file written here.
inline constexpr int32_t kScanTime = 1720186496;  // 2024-07-05 13:34:56 UTC
inline constexpr int32_t kCalTime = 1704067200;   // 2024-01-01 00:00:00 UTC
inline constexpr uint16_t kSerial = 0x2A5;
inline constexpr int32_t kSampleNanometres = 33000;
inline constexpr const char *kHostName = "prosil tests";

// Starts the shared engine with the shipped configuration and a reader.
void start_engine();

// Reads `scans` sweeps of the symbol (each printed a little differently) and
// saves them with the host block `block`. Empty on success, else why not.
std::string write_scan_file(const fs::path &path, const SymbolCase &symbol, int scans, const std::string &block = {});

// A container of the engine's making, released with it.
struct PolyscanDeleter {
    void operator()(POLYSCAN_T *p) const { mervo_freepolyscan(p); }
};
using Polyscan = std::unique_ptr<POLYSCAN_T, PolyscanDeleter>;

// An empty container of `slots` slots with calibrated reader information.
Polyscan new_container(int slots = MAXSCANS + 1);

// The text of a file; the bytes of a text into a file.
std::string read_file(const fs::path &path);
void write_file(const fs::path &path, const std::string &text);

// A fresh folder under $TMPDIR (or /tmp), removed with the object.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;
    const fs::path &path() const { return path_; }
    std::string operator/(const std::string &name) const { return (path_ / name).string(); }

  private:
    fs::path path_;
};

}  // namespace prosiltest

#endif  // PROSIL_TESTS_SCAN_FILES_H
