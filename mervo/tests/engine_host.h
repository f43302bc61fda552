// A host for tests: starts the engine with callbacks whose answers the test
// chooses, counts the calls and reads back what the engine kept.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "frame/engine.h"
#include "mervo.h"
#include "testkit/testkit.h"

namespace host {

struct Answers {
    bool give_reader = true;  // DECODE_T returns reader information (else null)
    int32_t analyse = 0;      // ANALYSE_T result
    int32_t average = 0;      // AVERAGE_T result
    int32_t misscan = 0;      // MISSCAN_T result
};

struct Calls {
    int decode = 0;
    int analyse = 0;
    int average = 0;
    int misscan = 0;
    int32_t last_mismatch = -1;
};

inline Answers answers;
inline Calls calls;
inline TNEWREADERINFO reader = [] {
    TNEWREADERINFO r{};
    r.RESOLUTION = 200;  // reader aperture, micrometres
    r.WAVELENGTH = 660;
    r.SIZEOFSAMPLE = 33000;  // 33 micrometres of symbol per sample
    r.CALMIN = 0;
    r.CALMAX = 65280;
    r.ADMIN = 0;
    r.ADMAX = 65280;
    return r;
}();

inline TREADERINFOPTR on_decode(BARCODE_T *) {
    ++calls.decode;
    return answers.give_reader ? &reader : nullptr;
}
inline int32_t on_analyse(char *version) {
    ++calls.analyse;
    std::snprintf(version, VERSIONLENGTH, "%s", "engine tests");
    return answers.analyse;
}
inline int32_t on_average(int32_t mismatch) {
    ++calls.average;
    calls.last_mismatch = mismatch;
    return answers.average;
}
inline int32_t on_misscan(BARCODE_T *) {
    ++calls.misscan;
    return answers.misscan;
}

// Starts the engine with the shipped configuration and the test callbacks.
inline void start(const char *ini = SHIPPED_INI) {
    answers = Answers{};
    calls = Calls{};
    ASSERT_EQ(mervo_init(ini, on_decode, on_analyse, on_average, on_misscan), 0);
}

inline std::string text(const char *cooked) { return std::string(cooked + 1, static_cast<unsigned char>(cooked[0])); }

enum class Feed {
    Live8,
    Live16,
    Stored8,
    Stored16
};

// One sweep through the engine. Returns the scan's decode when the sweep was
// decoded and appended as the only scan of the set, else null; the gate is
// open again afterwards.
inline const BARCODE_T *feed_sweep(const testkit::Profile &profile, Feed feed, int32_t flags) {
    calls = Calls{};
    switch (feed) {
        case Feed::Live8: testkit::feed_live8(testkit::to_8bit(profile.samples), 200, flags); break;
        case Feed::Live16: testkit::feed_live16(profile.samples, 200, flags); break;
        case Feed::Stored8: testkit::feed_stored8(testkit::to_8bit(profile.samples), 512, flags); break;
        case Feed::Stored16: testkit::feed_stored16(profile.samples, 512, flags); break;
    }
    mervo_thaw();
    const POLYSCAN_T *p = mervo_data();
    return calls.decode > 0 && p->NUMSCANS == 1 ? p->SIP[0].BCP : nullptr;
}

}  // namespace host
