// The engine tests' host: testkit's host with the shipped configuration, and
// one sweep through the engine in any of the four ways a reader feeds it.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "frame/engine.h"
#include "mervo.h"
#include "testkit/host.h"
#include "testkit/testkit.h"

namespace host {

using testkit::host::Answers;
using testkit::host::answers;
using testkit::host::Calls;
using testkit::host::calls;
using testkit::host::reader;
using testkit::host::text;

// Starts the engine with the shipped configuration and the test callbacks.
inline void start(const char *ini = SHIPPED_INI) {
    ASSERT_EQ(testkit::host::start(ini), 0);
    answers.version = "engine tests";
}

enum class Feed {
    Live8,
    Live16,
    Stored8,
    Stored16
};

// One sweep through the engine (`genspec` as the reader's host passes it),
// live in blocks of 200 samples or stored in blocks of 512; the gate is open
// again afterwards.
inline void feed(const testkit::Profile &profile, Feed feed, int32_t flags, int32_t genspec = 0) {
    switch (feed) {
        case Feed::Live8: testkit::feed_live8(testkit::to_8bit(profile.samples), 200, flags, genspec); break;
        case Feed::Live16: testkit::feed_live16(profile.samples, 200, flags, genspec); break;
        case Feed::Stored8: testkit::feed_stored8(testkit::to_8bit(profile.samples), 512, flags, genspec); break;
        case Feed::Stored16: testkit::feed_stored16(profile.samples, 512, flags, genspec); break;
    }
    mervo_thaw();
}

// One sweep, as `feed` does. Returns the scan's decode when the sweep was
// decoded and appended as the only scan of the set, else null.
inline const BARCODE_T *feed_sweep(const testkit::Profile &profile, Feed feed, int32_t flags, int32_t genspec = 0) {
    calls = Calls{};
    host::feed(profile, feed, flags, genspec);
    const POLYSCAN_T *p = mervo_data();
    return calls.decode > 0 && p->NUMSCANS == 1 ? p->SIP[0].BCP : nullptr;
}

}  // namespace host
