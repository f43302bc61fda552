// Feeding: block splitting and the closing call. The engine is not
// initialised here, so every call reports -1; the calls themselves are what
// is checked.
#include "testkit/testkit.h"

#include <gtest/gtest.h>

namespace {

TEST(Feed, SplitsIntoBlocksAndEndsTheSweep) {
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
            for (auto r : results) {
                EXPECT_EQ(r, -1);  // no engine container
            }
        }
    }
}

}  // namespace
