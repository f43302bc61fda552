// The engine's tuning: the [General] block, the decode and detection orders
// and one packed record per symbology. Filled from the configuration file.
#pragma once

#include <array>
#include <cstdint>

#include "mervo.h"

namespace tarnix {

inline constexpr int kSymbologies = MAXSYMB;

// The single-valued [General] settings. mervo_init copies the built-in
// defaults back over this block before it reads the file; the orders below
// live outside it and only the file changes them.
struct GeneralSettings {
    uint16_t timeout = 8192;    // ticks without an edge before a timeout element
    uint16_t timerdiv = 32;     // timer ticks per sample
    uint16_t minbars = 25;      // elements needed past the candidate before a decode try
    int32_t average = 3;        // smoothing window in characters; negative = weighted mean
    int32_t pcsbars = 8;        // widest elements of each colour for the reflectance estimate
    int32_t marginz = 0;        // characters per end for the quiet-zone module; 0 = all
    int32_t nfilt = 0;          // aperture filter taps; 0 = derived
    int32_t skiptotmo = 1;      // where the search resumes after a decode
    int32_t smallbar = 0;       // narrower elements are merged; 0 = off
    int32_t avgedecay = 8;      // running-average length of the peak detector
    int32_t factor = 150;       // peak detector hysteresis, hundredths
    int32_t offset = 5;         // peak detector offset, percent of full scale
    int32_t lothresh = 20;      // low slope-search step, 8-bit levels
    int32_t hithresh = 100;     // high slope-search step, 8-bit levels
    int32_t search_w = 10;      // slope-search window, samples
    int32_t threshold = 36;     // derivative detector slope threshold
    int32_t stupidthresh = 50;  // fixed threshold between min and max, percent
    int32_t useglobth = 0;      // element measurement keeps the global threshold
    int32_t failnegs = 0;       // refuse symbols printed light on dark
    int32_t marmodex = 50;      // extra quiet zone kept in the profile, hundredths of a module
    int32_t recalc = 1;         // recomputation on loading a stored file
    int32_t dflags = 0;         // detection flags or-ed into every sample block
    int32_t genspec = 1;        // GS1 application rules on/off
    int32_t reserved = 0;       // part of the block, set by no key

    bool operator==(const GeneralSettings &) const = default;
};

// Per-symbology record as the decoders see it: start and struc are packed
// into one byte each, the rest are plain words.
struct SymbologySettings {
    uint8_t enable = 1;  // bit 0
    uint8_t fmterr = 0;  // bit 0
    uint8_t start = 0;   // bits 0-1 quiet-zone level, 2-3 and 4-6 symbology-specific
    uint8_t struc = 0;   // bits 0, 1, 2, 3 and 4-5
    std::array<int32_t, 2> cdmthd{0, 0};
    std::array<uint16_t, 2> length{3, 100};  // least and greatest value count
    int32_t flags = 0;
    int32_t startresult = 0;  // start-test result at the current candidate (not in the file)
};

struct Settings {
    GeneralSettings general;
    std::array<int32_t, 8> decorder{0, 1, 3, 4, 2, 5, 7, 6};
    std::array<int32_t, 8> dorder{1, 2, 3, 4, 5, 6, 7, 8};
    std::array<SymbologySettings, kSymbologies> symb = default_symbology_settings();

    static std::array<SymbologySettings, kSymbologies> default_symbology_settings();
};

// Packs the values of a `start` line (quiet-zone level, then two values of
// the symbology's own) and of a `struc` line (four flags of the symbology's
// own, then the trailing quiet-zone level) into the words the decoders get,
// in the order the configuration file lists them.
constexpr uint8_t pack_start(int32_t quiet, int32_t a, int32_t b) {
    return static_cast<uint8_t>((quiet & 3) | ((a & 3) << 2) | ((b & 7) << 4));
}
constexpr uint8_t pack_struc(int32_t f0, int32_t f1, int32_t f2, int32_t f3, int32_t quiet) {
    return static_cast<uint8_t>((f0 & 1) | ((f1 & 1) << 1) | ((f2 & 1) << 2) | ((f3 & 1) << 3) | ((quiet & 3) << 4));
}

// The built-in structure word of every symbology: flags 0 and 3 set, no
// trailing quiet-zone check.
inline constexpr uint8_t kBuiltInStruc = pack_struc(1, 0, 0, 1, 0);

}  // namespace tarnix
