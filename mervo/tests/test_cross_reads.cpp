// No symbol is reported as a scan of another symbology: every rendered symbol
// of every symbology the engine reads, fed with the shipped configuration in
// each way a reader feeds it and in both directions, decodes as its own
// symbology (or not at all).
#include <gtest/gtest.h>
#include <zint.h>

#include <string>

#include "decoders/symbology.h"
#include "engine_host.h"
#include "testkit/testkit.h"

namespace {

struct Symbol {
    const char *title;
    int zint;  // libzint symbology
    const char *data;
    double ratio;  // wide-to-narrow ratio of a two-width symbology; 0 as encoded
    SYMB_E expected;
};

// One row per form; each symbology's rows sit together.
const Symbol kSymbols[] = {
    {"EAN-13", BARCODE_EANX, "501234567890", 0, EAN},
    {"EAN-13 with five-digit add-on", BARCODE_EANX, "400638133393+51234", 0, EAN},
    {"UPC-A", BARCODE_UPCA, "03600029145", 0, EAN},
    {"EAN-8", BARCODE_EANX, "9638507", 0, EAN},
    {"UPC-E with two-digit add-on", BARCODE_UPCE, "0123456+12", 0, EAN},
    {"Code 39 at 3:1", BARCODE_CODE39, "CROSS-READ 39", 3.0, C39},
    {"Code 39 at 2:1", BARCODE_CODE39, "A1B2", 2.0, C39},
    {"Code 128 in set A", BARCODE_CODE128,
     "\x02"
     "CROSS-READ\x03",
     0, C128},
    {"Code 128 in set B", BARCODE_CODE128, "Cross-read 128", 0, C128},
    {"Code 128 in set C", BARCODE_CODE128, "12345678901234", 0, C128},
    {"GS1-128", BARCODE_GS1_128, "[01]09501101530003[10]AB-12", 0, C128},
    {"Code 93", BARCODE_CODE93, "CROSS-READ 93", 0, C93},
    {"Code 93 full ASCII", BARCODE_CODE93, "Cross-read 93!", 0, C93},
};

struct Feed {
    const char *name;
    host::Feed feed;
    int32_t flags;
};

const Feed kFeeds[] = {
    {"live derivative", host::Feed::Live16, 1},
    {"live peak", host::Feed::Live16, 17},
    {"live peak averaged", host::Feed::Live16, 33},
    {"stored, default methods", host::Feed::Stored16, 0},
};

TEST(CrossReads, EverySymbolReadsAsItsOwnSymbology) {
    host::start();
    mervo_scanupto(1);
    for (const Symbol &s : kSymbols) {
        testkit::EncodeOptions options;
        if (s.ratio > 0) options.ratio = s.ratio;
        const testkit::Symbol symbol = testkit::encode(s.zint, s.data, options);
        ASSERT_TRUE(symbol.ok()) << s.title << ": " << symbol.error;
        for (bool backwards : {false, true}) {
            testkit::RenderParams r;
            r.samples_per_module = 6;
            r.quiet_left = r.quiet_right = 12;
            r.blur_sigma = 0.2;
            r.noise = 0.001;
            r.backwards = backwards;
            const testkit::Profile profile = testkit::render(symbol.pattern(), r);
            ASSERT_TRUE(profile.ok()) << s.title << ": " << profile.error;
            for (const Feed &f : kFeeds) {
                mervo_clear();
                const BARCODE_T *b = host::feed_sweep(profile, f.feed, f.flags);
                const std::string where = std::string(s.title) + ", " + f.name + (backwards ? ", backwards" : "");
                ASSERT_NE(b, nullptr) << where << ": not read";
                EXPECT_EQ(b->SYMB, s.expected) << where << ": read as " << tarnix::symbology_display_name(b->SYMB)
                                               << " \"" << host::text(b->COOKED) << "\"";
            }
        }
    }
}

}  // namespace
