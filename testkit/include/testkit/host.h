// A host of the engine for tests, benchmarks and the demo: the four callbacks
// with answers the caller chooses, a count of their calls, and the reader
// information handed to the engine for every decoded sweep.
//
// It calls nothing but the engine's exported functions, so it serves a
// program linked with the shared library as well as one linked with the
// engine's static core.
#ifndef TESTKIT_HOST_H
#define TESTKIT_HOST_H

#include <cstdint>
#include <string>

#include "mervo.h"

namespace testkit::host {

struct Answers {
    bool give_reader = true;              // DECODE_T returns the reader information (else null)
    int32_t analyse = 0;                  // ANALYSE_T result: 0 appends the scan
    int32_t average = 0;                  // AVERAGE_T result: 0 keeps it
    int32_t misscan = 0;                  // MISSCAN_T result: nonzero keeps an undecoded sweep
    std::string version = "engine host";  // written into the container's VERSION text
};

struct Calls {
    int decode = 0;
    int analyse = 0;
    int average = 0;
    int misscan = 0;
    int32_t last_mismatch = -1;  // the latest AVERAGE_T argument
};

// A calibrated reader: 200 micrometre aperture, 660 nm, 33 micrometres of
// symbol per sample, full-scale calibration and A/D range.
TNEWREADERINFO default_reader();

inline Answers answers;
inline Calls calls;
inline TNEWREADERINFO reader = default_reader();

TREADERINFOPTR on_decode(BARCODE_T *barcode);
int32_t on_analyse(char *version);
int32_t on_average(int32_t mismatch);
int32_t on_misscan(BARCODE_T *barcode);

// Resets the answers and the call counts and starts the engine with the
// configuration file `ini` and these callbacks; mervo_init's result.
int32_t start(const char *ini);

// The text of a COOKED buffer (length byte, then the characters).
std::string text(const char *cooked);

}  // namespace testkit::host

#endif
