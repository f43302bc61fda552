/*
 * Stands in for the engine's host in tests. start resets the canned answers and the call counts,
 * then registers the four callbacks with mervo_init. Each callback counts its call and returns
 * what answers holds.
 */
#include "testkit/host.h"

#include <cstdio>

namespace testkit::host {

TNEWREADERINFO default_reader() {
    TNEWREADERINFO r{};
    r.RESOLUTION = 200;
    r.WAVELENGTH = 660;
    r.SIZEOFSAMPLE = 33000;
    r.CALMIN = 0;
    r.CALMAX = 65280;
    r.ADMIN = 0;
    r.ADMAX = 65280;
    return r;
}

TREADERINFOPTR on_decode(BARCODE_T *) {
    ++calls.decode;
    return answers.give_reader ? &reader : nullptr;
}

int32_t on_analyse(char *version) {
    ++calls.analyse;
    std::snprintf(version, VERSIONLENGTH, "%s", answers.version.c_str());
    return answers.analyse;
}

int32_t on_average(int32_t mismatch) {
    ++calls.average;
    calls.last_mismatch = mismatch;
    return answers.average;
}

int32_t on_misscan(BARCODE_T *) {
    ++calls.misscan;
    return answers.misscan;
}

int32_t start(const char *ini) {
    answers = Answers{};
    calls = Calls{};
    return mervo_init(ini, on_decode, on_analyse, on_average, on_misscan);
}

// The first byte is the length, read unsigned, so 0 to 255 characters follow it.
std::string text(const char *cooked) { return std::string(cooked + 1, static_cast<unsigned char>(cooked[0])); }

}  // namespace testkit::host
