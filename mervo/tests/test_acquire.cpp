// Sample acquisition and edge detection on hand-made sample streams.
#include <gtest/gtest.h>

#include <vector>

#include "frame/acquire.h"
#include "frame/engine.h"
#include "mervo.h"

namespace {

using tarnix::engine;

class Acquire : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(mervo_init(SHIPPED_INI, nullptr, nullptr, nullptr, nullptr), 0); }

    // Elements stored so far, oldest first.
    struct Element {
        uint16_t width;
        uint8_t kind;
    };
    std::vector<Element> elements() const {
        const tarnix::ElementRing &r = engine().elements;
        std::vector<Element> out;
        for (int i = 0; i < r.write; ++i)
            out.push_back({r.width[static_cast<size_t>(i)], r.kind[static_cast<size_t>(i)]});
        return out;
    }
};

TEST_F(Acquire, EightBitSamplesScaleBy256) {
    std::vector<uint8_t> ramp(256);
    for (int i = 0; i < 256; ++i) ramp[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    ASSERT_EQ(mervo_inch(ramp.data(), 256, 2, 1), 0);  // stored sweep: kept, not yet detected
    for (int i = 0; i < 256; ++i) EXPECT_EQ(engine().sample_ring[i], i * 256);
    EXPECT_EQ(engine().sample_ring[255], 65280);
}

TEST_F(Acquire, PeakDetectorWorkedExample) {
    // Factor 1.5 and offset 5 %: after a minimum of 10000 the rising
    // threshold is (10000 + 3264) * 1.5 = 19896, and a rise from 19000 to
    // 21000 crosses it 17 ticks before the end of the sample period.
    const uint16_t samples[] = {60000, 60000, 10000, 10000, 19000, 21000};
    ASSERT_EQ(mervo_inwd(samples, 6, 1 | 16, 1), 0);
    EXPECT_EQ(engine().acq.rise_threshold, 19896);
    const auto e = elements();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].kind, tarnix::kSpaceEnded);
    EXPECT_EQ(e[1].kind, tarnix::kBarEnded);
    EXPECT_EQ(engine().acq.fraction, 17);
    // The bar lasted from the falling edge (17 ticks into its period) to the
    // rising edge (17 ticks before the end of its period): 3 periods exactly.
    EXPECT_EQ(e[1].width, 3 * 32 + 17 - 17);
}

TEST_F(Acquire, PeakWithoutAveragingNeverDividesByZero) {
    // Bit 16 without bit 32 asks for a decay of 0: the thresholds then
    // follow the last extremes instead of a running average.
    std::vector<uint16_t> square;
    for (int i = 0; i < 400; ++i) square.push_back((i / 10) % 2 ? 6000 : 60000);
    ASSERT_EQ(mervo_inwd(square.data(), static_cast<int32_t>(square.size()), 1 | 16, 1), 0);
    const auto e = elements();
    ASSERT_GE(e.size(), 38u);
    for (size_t i = 2; i + 1 < e.size(); ++i) EXPECT_NEAR(e[i].width, 320, 32) << i;
}

TEST_F(Acquire, LiveEndOfSweepEmitsOneEndMarker) {
    const uint8_t flat[50] = {};
    ASSERT_EQ(mervo_inch(flat, 50, 1, 1), 0);
    const size_t before = elements().size();
    EXPECT_EQ(mervo_inch(nullptr, 0, 1, 1), 0);
    ASSERT_EQ(elements().size(), before + 1);
    EXPECT_EQ(elements().back().kind, tarnix::kSweepEnd);
    EXPECT_EQ(mervo_inch(nullptr, 0, 1, 1), 0);
    EXPECT_EQ(elements().size(), before + 1);
}

TEST_F(Acquire, TimeoutAfterTimeoutTicksWithoutEdge) {
    // 8192 ticks at 32 per sample: the 256th sample period without an edge.
    std::vector<uint8_t> flat(300, 200);
    ASSERT_EQ(mervo_inch(flat.data(), 300, 1, 1), 0);
    const auto e = elements();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].kind, tarnix::kTimeout);
    EXPECT_EQ(e[0].width, 8192);
}

TEST_F(Acquire, StoredSweepEndsOnceAndRefusesSecondEnd) {
    std::vector<uint8_t> flat(100, 200);
    ASSERT_EQ(mervo_inch(flat.data(), 100, 0, 1), 0);
    EXPECT_TRUE(elements().empty());              // nothing is detected before the sweep ends
    EXPECT_EQ(mervo_inch(nullptr, 0, 0, 1), -1);  // no decoder took it
    EXPECT_FALSE(elements().empty());
    EXPECT_EQ(mervo_inch(nullptr, 0, 0, 1), -1);  // idle: nothing to run
}

TEST_F(Acquire, StoredMethodsRunInOrderWithMarkers) {
    // Flags 0 select methods 1, 4, 5 and 6: four start and four end markers.
    std::vector<uint8_t> flat(100, 200);
    ASSERT_EQ(mervo_inch(flat.data(), 100, 0, 1), 0);
    mervo_inch(nullptr, 0, 0, 1);
    int starts = 0;
    int ends = 0;
    for (const auto &e : elements()) {
        starts += e.kind == tarnix::kSweepStart;
        ends += e.kind == tarnix::kSweepEnd;
    }
    EXPECT_EQ(starts, 4);
    EXPECT_EQ(ends, 4);
}

TEST_F(Acquire, FixedThresholdNeedsMoreThan700Samples) {
    std::vector<uint8_t> bars;
    for (int i = 0; i < 700; ++i) bars.push_back((i / 7) % 2 ? 20 : 220);
    ASSERT_EQ(mervo_inch(bars.data(), 700, 1 << 8, 1), 0);
    mervo_inch(nullptr, 0, 1 << 8, 1);
    for (const auto &e : elements()) EXPECT_GE(e.kind, tarnix::kTimeout);
}

TEST_F(Acquire, AnyBlockIsSafe) {
    std::vector<uint8_t> big(3 * ABUFSIZE + 5, 128);
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>((i * 37) % 251);
    std::vector<uint16_t> wide(2 * ABUFSIZE + 1);
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<uint16_t>((i * 7919) % 65536);
    for (int32_t flags : {0, 1, 17, 33, 2, 4, 8, 16, 32, 64, 128, 256, 0x1FE, -1}) {
        EXPECT_GE(mervo_inch(big.data(), static_cast<int32_t>(big.size()), flags, 1), -1);
        EXPECT_GE(mervo_inwd(wide.data(), static_cast<int32_t>(wide.size()), flags, 0), -1);
        EXPECT_GE(mervo_inch(big.data(), -5, flags, 1), -1);
        EXPECT_EQ(mervo_inch(nullptr, 10, flags, 1), -1);
        mervo_thaw();
    }
}

TEST_F(Acquire, ClosedGateDropsBlocks) {
    engine().gate_open = false;
    const uint8_t s[3] = {1, 2, 3};
    EXPECT_EQ(mervo_inch(s, 3, 1, 1), -1);
    EXPECT_EQ(engine().acq.write, 0);
}

TEST_F(Acquire, SmallbarMergesNarrowElements) {
    engine().settings.general.smallbar = 64;
    // A wide bar, a one-sample spike of light inside it, then a wide space.
    std::vector<uint16_t> s(20, 60000);
    for (int i = 0; i < 20; ++i) s.push_back(5000);
    s.push_back(60000);
    for (int i = 0; i < 20; ++i) s.push_back(5000);
    for (int i = 0; i < 40; ++i) s.push_back(60000);
    ASSERT_EQ(mervo_inwd(s.data(), static_cast<int32_t>(s.size()), 1 | 16, 1), 0);
    const auto e = elements();
    ASSERT_GE(e.size(), 1u);
    // No stored element is narrower than smallbar.
    for (const auto &el : e) EXPECT_GE(el.width, 64);
}

}  // namespace
