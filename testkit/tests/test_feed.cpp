// Feeding: block splitting, the closing call, and a real symbol reaching the
// engine through every helper.
#include "testkit/testkit.h"

#include <gtest/gtest.h>
#include <mervo.h>
#include <zint.h>

#include <string>

namespace {

TEST(Feed, SplitsIntoBlocksAndEndsTheSweep) {
    // Only the calls are checked here, not what the engine makes of them.
    const std::vector<std::uint16_t> wide(1000, 40000);
    const std::vector<std::uint8_t> narrow = testkit::to_8bit(wide);
    struct Case {
        std::size_t samples;
        std::size_t block;
        std::size_t calls;  // blocks + the closing call
    };
    const Case cases[] = {{1000, 256, 5}, {1000, 250, 5}, {1000, 0, 2}, {1000, 5000, 2}, {0, 256, 1}, {1, 1, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.samples << " in blocks of " << c.block);
        const std::span<const std::uint16_t> s16(wide.data(), c.samples);
        const std::span<const std::uint8_t> s8(narrow.data(), c.samples);
        for (const auto &results : {testkit::feed_live16(s16, c.block), testkit::feed_live8(s8, c.block),
                                    testkit::feed_stored16(s16, c.block), testkit::feed_stored8(s8, c.block)}) {
            EXPECT_EQ(results.size(), c.calls);
        }
    }
}

TEST(Feed, LiveAndStoredSweepsReachTheEngine) {
    ASSERT_EQ(mervo_init(SHIPPED_INI, nullptr, nullptr, nullptr, nullptr), 0);
    // Three bars: edges for the detectors, nothing any symbology decodes.
    testkit::RenderParams p;
    p.blur_sigma = 0.3;
    const testkit::Profile profile = testkit::render(testkit::Pattern{{2, 2, 2, 2, 2}}, p);
    ASSERT_TRUE(profile.ok()) << profile.error;
    const std::vector<std::int32_t> zeros_16((profile.samples.size() + 49) / 50 + 1, 0);
    const std::vector<std::int32_t> zeros_8((profile.samples.size() + 63) / 64 + 1, 0);

    // Live detection takes every block and the closing call with 0 ...
    EXPECT_EQ(testkit::feed_live16(profile.samples, 50), zeros_16);
    EXPECT_EQ(testkit::feed_live8(testkit::to_8bit(profile.samples), 64, 16), zeros_8);
    // ... and keeps bit 0 set whatever flags the caller passes; an idle
    // stored sweep refuses to end, an idle live one does not mind.
    EXPECT_EQ(testkit::feed_live16({}, 64, 32), std::vector<std::int32_t>{0});
    EXPECT_EQ(testkit::feed_stored16({}, 64, 1), std::vector<std::int32_t>{-1});

    // A stored sweep keeps its blocks (0 each) and is analysed by the closing call.
    const auto stored = testkit::feed_stored16(profile.samples, 50);
    ASSERT_EQ(stored.size(), zeros_16.size());
    EXPECT_EQ(std::vector<std::int32_t>(stored.begin(), stored.end() - 1),
              std::vector<std::int32_t>(zeros_16.size() - 1, 0));
    EXPECT_EQ(testkit::feed_stored8({}, 64), std::vector<std::int32_t>{-1});  // already ended
}

// Decodes the engine reports through its callback.
std::vector<std::string> g_decoded;
TNEWREADERINFO g_reader{};

TREADERINFOPTR on_decode(BARCODE_T *barcode) {
    const char *cooked = barcode->COOKED;
    g_decoded.emplace_back(cooked + 1, static_cast<unsigned char>(cooked[0]));
    return &g_reader;
}
int32_t keep_scan(char *) { return 0; }
int32_t keep_average(int32_t) { return 0; }
int32_t drop_misscan(BARCODE_T *) { return 0; }

// A Code 39 symbol, forwards and backwards, through each helper: one decode.
TEST(Feed, RealSymbolDecodesThroughEveryHelper) {
    ASSERT_EQ(mervo_init(SHIPPED_INI, on_decode, keep_scan, keep_average, drop_misscan), 0);
    const auto symbol = testkit::encode(BARCODE_CODE39, "ABC123");
    ASSERT_TRUE(symbol.ok()) << symbol.error;
    testkit::RenderParams p;
    p.quiet_left = p.quiet_right = 12;
    p.blur_sigma = 0.3;
    for (bool backwards : {false, true}) {
        p.backwards = backwards;
        const testkit::Profile profile = testkit::render(symbol.pattern(), p);
        ASSERT_TRUE(profile.ok()) << profile.error;
        const std::vector<std::uint8_t> bytes = testkit::to_8bit(profile.samples);
        struct Way {
            const char *name;
            std::vector<std::int32_t> (*feed)(const testkit::Profile &, const std::vector<std::uint8_t> &);
        };
        const Way ways[] = {
            {"live16", [](const testkit::Profile &pr,
                          const std::vector<std::uint8_t> &) { return testkit::feed_live16(pr.samples, 97); }},
            {"live8",
             [](const testkit::Profile &, const std::vector<std::uint8_t> &b) { return testkit::feed_live8(b, 1); }},
            {"stored16", [](const testkit::Profile &pr,
                            const std::vector<std::uint8_t> &) { return testkit::feed_stored16(pr.samples, 0); }},
            {"stored8", [](const testkit::Profile &,
                           const std::vector<std::uint8_t> &b) { return testkit::feed_stored8(b, 256); }},
        };
        for (const Way &way : ways) {
            SCOPED_TRACE(testing::Message() << way.name << (backwards ? " backwards" : " forwards"));
            g_decoded.clear();
            ASSERT_EQ(mervo_clear(), 0);
            mervo_thaw();
            const auto results = way.feed(profile, bytes);
            ASSERT_FALSE(results.empty());
            EXPECT_EQ(g_decoded, std::vector<std::string>{"ABC123"});
            EXPECT_EQ(mervo_data()->NUMSCANS, 1);
        }
    }
}

}  // namespace
