// The simulated reader's settings, read from its settings file (reader.ini).
#ifndef SIMREADER_SETTINGS_H
#define SIMREADER_SETTINGS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "inifile/inifile.h"
#include "mervo.h"
#include "testkit/testkit.h"

namespace simreader {

// The longest sweep: the host's analysis engine keeps one sweep in a ring of
// this many samples.
inline constexpr int kMaxSweepSamples = ABUFSIZE;

enum class SourceKind {
    Synthetic,
    Image,
    Replay
};

// One step of a sweep script: `count` sweeps of symbol `symbol` (0 = A,
// 1 = B, ...) or, with `miss`, sweeps that miss the symbol.
struct ScriptStep {
    int count = 1;
    int symbol = 0;
    bool miss = false;
};

struct Settings {
    // [Reader]
    int kind = 3;  // bits 8..15 of the identifier
    bool present = true;
    uint16_t serial = 0x5a17;
    uint16_t firmware = 0x0102;
    uint16_t aperture = 200;  // micrometres (RESOLUTION)
    uint16_t wavelength = 660;
    int block = 256;  // samples per block handed to the host
    SourceKind source = SourceKind::Synthetic;

    // [Synthetic]
    int symbology = 13;                             // libzint BARCODE_EANX
    std::vector<std::string> data{"501234567890"};  // symbol A, B, ... (data, data_B, ...)
    std::optional<double> ratio;                    // wide-to-narrow ratio of two-width symbols
    double module_um = 330.0;                       // X dimension
    testkit::RenderParams print = default_print();

    // [Image]
    std::string image;
    std::optional<double> dpi;  // when the image carries no resolution
    std::vector<double> heights{0.3, 0.4, 0.5, 0.6, 0.7};

    // [Replay]
    std::string replay;

    // [Sweeps]
    double rate = 10.0;  // sweeps per second, 0 = as fast as the host takes them
    double miss = 0.0;   // fraction of sweeps that miss the symbol
    uint32_t seed = 1;
    std::vector<ScriptStep> script;
    int64_t limit = 0;  // sweeps before the reader stops, 0 = none

    // [Failures]
    bool no_reader = false;
    bool refuse_activation = false;
    bool uncalibrated = false;
    std::optional<int64_t> fail_after;  // reader_getscan fails after this many sweeps
    int32_t fail_code = -1;

    static testkit::RenderParams default_print();
};

// Settings from a parsed settings file. Without a value when a setting is
// unusable; *error then names the section, the key and the problem. Keys and
// sections that mean nothing to the reader are listed in *warnings.
std::optional<Settings> parse_settings(const inifile::IniFile &ini, std::string *error,
                                       std::vector<std::string> *warnings = nullptr);

// libzint symbology number from its name in zint.h (with or without the
// "BARCODE_" prefix, any case) or from its number; 0 when unknown.
int symbology_from_name(const std::string &name);

}  // namespace simreader

#endif
