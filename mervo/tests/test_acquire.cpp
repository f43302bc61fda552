// Sample acquisition and edge detection on hand-made sample streams.
#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/numeric.h"
#include "frame/acquire.h"
#include "frame/engine.h"
#include "mervo.h"
#include "testkit/testkit.h"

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

// The widening of 8-bit blocks against the plain product, with the wider
// vectors where the processor has them and without: every byte value, every
// length up to past three rounds of thirty-two, at several offsets; nothing
// written past the block.
TEST(Acquire8Bit, WideningMatchesTimes256) {
    std::vector<uint8_t> in(140);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 37 + 11);
    in[5] = 0;
    in[6] = 255;
    int wrong = 0;
    for (bool wide : {true, false})
        for (int from = 0; from < 4; ++from)
            for (int n = 0; n + from + 1 < static_cast<int>(in.size()); ++n) {
                std::vector<uint16_t> out(static_cast<size_t>(n) + 1, 7);
                tarnix::widen_samples(in.data() + from, n, out.data(), wide);
                for (int i = 0; i < n; ++i)
                    wrong += out[static_cast<size_t>(i)] != in[static_cast<size_t>(from + i)] * 256;
                wrong += out[static_cast<size_t>(n)] != 7;
            }
    std::vector<uint8_t> every(256);
    for (int v = 0; v < 256; ++v) every[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
    std::vector<uint16_t> out(256);
    tarnix::widen_samples(every.data(), 256, out.data());
    for (int v = 0; v < 256; ++v) wrong += out[static_cast<size_t>(v)] != v * 256;
    EXPECT_EQ(wrong, 0);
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

// A stored block lands in the ring in order from the write position on,
// round the ring's end where it reaches past it (by nothing, one sample, or
// more), 8- and 16-bit, and leaves the rest of the ring alone.
TEST_F(Acquire, BlocksLandInOrderRoundTheRingsEnd) {
    struct Case {
        int room;   // samples from the write position to the ring's end
        int count;  // samples in the block
    };
    const Case cases[] = {{5, 5},   {5, 6},   {5, 7},     {1, 1},   {1, 2},          {40, 39},
                          {40, 41}, {40, 73}, {256, 256}, {1, 256}, {ABUFSIZE, 100}, {33, 64}};
    tarnix::Engine &e = engine();
    for (bool wide : {false, true})
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << "wide " << wide << ", room " << c.room << ", count " << c.count);
            std::fill_n(e.sample_ring, ABUFSIZE, uint16_t{7});
            e.acq.write = (ABUFSIZE - c.room) & (ABUFSIZE - 1);
            e.acq.read = e.acq.write;
            e.acq.sweep_length = 0;
            const int start = e.acq.write;
            std::vector<uint16_t> samples;
            std::vector<uint8_t> narrow;
            for (int i = 0; i < c.count; ++i) {
                narrow.push_back(static_cast<uint8_t>(i * 37 + 11));
                samples.push_back(wide ? static_cast<uint16_t>(i * 7919 + 3)
                                       : static_cast<uint16_t>(narrow.back() << 8));
            }
            ASSERT_EQ(wide ? mervo_inwd(samples.data(), c.count, 2, 1) : mervo_inch(narrow.data(), c.count, 2, 1), 0);
            for (int i = 0; i < ABUFSIZE; ++i) {
                const int offset = (i - start) & (ABUFSIZE - 1);
                const uint16_t expected = offset < c.count ? samples[static_cast<size_t>(offset)] : uint16_t{7};
                ASSERT_EQ(e.sample_ring[i], expected) << "slot " << i;
            }
            EXPECT_EQ(e.acq.write, (start + c.count) & (ABUFSIZE - 1));
            mervo_thaw();
        }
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

// ---- The derivative detector's fast path against its plain rule -------------
//
// The fast path looks only at candidate samples and counts the periods
// between them at once; whatever it skips must come out exactly as the
// plain rule, which looks at every sample, makes it: the same elements
// (widths, kinds, positions), the same results and the same detector state
// after every block.

// One way of feeding samples to the engine.
struct Feed {
    std::vector<uint16_t> samples;
    bool wide = true;         // 16-bit samples, else their top 8 bits
    bool live = true;         // live detection, else one stored sweep per block
    std::vector<int> blocks;  // block (or sweep) lengths, used in turn
    int32_t flags = 0;        // detection flags (live adds bit 0)
    int32_t threshold = 36;
    uint16_t timerdiv = 32;
    uint16_t timeout = 8192;
    bool decoding = false;  // symbologies on: decodes may stop a stored sweep
};

using Elements = std::vector<std::tuple<uint16_t, uint8_t, int32_t>>;  // width, kind, position

// All that the engine made of a feed.
struct Trace {
    Elements elements;
    std::vector<std::vector<int32_t>> after;  // result and detector state after each call
    int slot = 0;                             // next element slot to collect
};

// Live detection follows a changed threshold: every decode lowers it to 0
// or restores it.
int threshold_changes = 0;
TNEWREADERINFO *toggle_threshold(BARCODE_T *) {
    int32_t &t = engine().settings.general.threshold;
    t = t == 36 ? 0 : 36;
    ++threshold_changes;
    return nullptr;
}

// A host that feeds a few samples of its own when live detection offers an
// undecoded candidate (the first four times): the detector takes them up in
// the middle of its walk, and must go on from wherever that leaves it.
int misscans = 0;  // in the current run
int32_t feed_on_misscan(BARCODE_T *) {
    static const uint8_t light[9] = {200, 201, 203, 200, 198, 200, 202, 200, 199};
    if (++misscans <= 4) mervo_inch(light, misscans * 2, 1, 1);
    return 0;
}

// Code 39 symbols one after another, each with a void in a bar at the given
// module: the search finds each but fails to decode it, and offers the
// candidate to the host.
std::vector<uint16_t> voided_code39(std::initializer_list<double> voids) {
    testkit::RenderParams r;
    r.samples_per_module = 5;
    r.blur_sigma = 0.2;
    r.quiet_left = r.quiet_right = 50;
    const testkit::Symbol symbol = testkit::encode(BARCODE_CODE39, "VERIFY01");
    std::vector<uint16_t> samples;
    if (!symbol.ok()) return samples;
    for (double at : voids) {
        r.marks = {{testkit::Mark::Void, at, 1.0, 0.9}};
        const testkit::Profile p = testkit::render(symbol.pattern(), r);
        if (!p.ok()) return {};
        samples.insert(samples.end(), p.samples.begin(), p.samples.end());
    }
    return samples;
}

// A host may feed samples while live detection hands it an element (the
// misscan callback runs with the gate open). The detector inside the call
// takes them up to the newest; the walk it interrupted then has nothing left
// to look at, and must not go on round the ring over samples that are old.
int32_t feed_once_on_misscan(BARCODE_T *) {
    static const uint8_t light[20] = {200, 201, 203, 200, 198, 200, 202, 200, 199, 200,
                                      201, 200, 199, 200, 202, 201, 200, 199, 200, 200};
    if (++misscans == 1) mervo_inch(light, 20, 1, 1);
    return 0;
}

TEST(LiveWalk, SamplesFedFromACallbackEndTheInterruptedWalk) {
    const std::vector<uint16_t> samples = voided_code39({14.0, 40.0});
    ASSERT_FALSE(samples.empty());
    const int n = static_cast<int>(samples.size());
    for (int32_t flags : {1, 1 | 16, 1 | 32}) {
        SCOPED_TRACE(flags);
        ASSERT_EQ(mervo_init(SHIPPED_INI, nullptr, nullptr, nullptr, feed_once_on_misscan), 0);
        tarnix::Engine &e = engine();
        e.acq = {};
        e.elements = {};
        e.search = {};
        std::fill_n(e.sample_ring, ABUFSIZE, 0);
        e.settings.general.timeout = 3000;
        e.gate_open = true;
        misscans = 0;
        const int first_element = e.elements.write;
        ASSERT_EQ(mervo_inwd(samples.data(), n, flags, 1), 0);
        ASSERT_GE(misscans, 1);
        EXPECT_EQ(e.acq.read, e.acq.write);
        EXPECT_EQ(e.acq.write, (n + 20) & (ABUFSIZE - 1));
        // Every element lies among the samples fed; none comes from the rest
        // of the ring.
        for (int i = first_element; i != e.elements.write; i = tarnix::ring_pos(i + 1))
            EXPECT_LT(e.elements.position[static_cast<size_t>(i)], n + 20) << i;
    }
}

class DerivativeFastPath : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mervo_init(SHIPPED_INI, nullptr, nullptr, nullptr, nullptr), 0);
        saved_ = engine().settings;
    }
    void TearDown() override {
        tarnix::set_derivative_fast_path(true, true);
        engine().settings = saved_;
    }

    Trace run(const Feed &f, bool fast, bool wide_vectors, DECODE_T decode, MISSCAN_T misscan) {
        tarnix::set_derivative_fast_path(fast, wide_vectors);
        misscans = 0;
        tarnix::Engine &e = engine();
        EXPECT_EQ(mervo_init(SHIPPED_INI, decode, nullptr, nullptr, misscan), 0);
        e.settings.symb = saved_.symb;
        if (!f.decoding)
            for (auto &s : e.settings.symb) s.enable = 0;
        e.acq = {};
        e.elements = {};
        e.search = {};
        e.gate_open = true;
        std::fill_n(e.sample_ring, ABUFSIZE, 0);
        e.settings.general.threshold = f.threshold;
        e.settings.general.timerdiv = f.timerdiv;
        e.settings.general.timeout = f.timeout;

        std::vector<uint8_t> narrow;
        for (uint16_t s : f.samples) narrow.push_back(static_cast<uint8_t>(s >> 8));
        const int32_t flags = f.live ? f.flags | 1 : f.flags;
        auto feed = [&](size_t at, int n) {
            return f.wide ? mervo_inwd(f.samples.data() + at, n, flags, 1)
                          : mervo_inch(narrow.data() + at, n, flags, 1);
        };
        Trace t;
        auto note = [&](int32_t result) {
            const tarnix::ElementRing &r = e.elements;
            for (; t.slot != r.write; t.slot = tarnix::ring_pos(t.slot + 1)) {
                const auto i = static_cast<size_t>(t.slot);
                t.elements.emplace_back(r.width[i], r.kind[i], r.position[i]);
            }
            const tarnix::AcquisitionState &a = e.acq;
            t.after.push_back({result, a.seen, a.elapsed, a.read, a.write, a.window[0], a.window[1], a.window[2],
                               a.window[3], a.window[4], a.window[5], a.window[6]});
        };
        size_t at = 0;
        for (size_t b = 0; at < f.samples.size(); ++b) {
            const int n = static_cast<int>(std::min<size_t>(f.blocks[b % f.blocks.size()], f.samples.size() - at));
            const int32_t stored = feed(at, n);
            note(f.live ? stored : mervo_inch(nullptr, 0, flags, 1));
            at += static_cast<size_t>(n);
        }
        if (f.live) note(mervo_inch(nullptr, 0, flags, 1));
        return t;
    }

    // Runs the feed the plain way and the fast way (with the widest vectors
    // the processor has, and with the baseline ones) and compares; returns
    // the elements.
    Elements compare(const Feed &f, const std::string &what, DECODE_T decode = nullptr, MISSCAN_T misscan = nullptr) {
        const Trace plain = run(f, false, true, decode, misscan);
        for (bool wide : {true, false}) {
            const Trace fast = run(f, true, wide, decode, misscan);
            const std::string how = what + (wide ? " (widest vectors)" : " (baseline vectors)");
            const auto mismatch =
                std::mismatch(plain.elements.begin(), plain.elements.end(), fast.elements.begin(), fast.elements.end());
            if (mismatch.first != plain.elements.end() || mismatch.second != fast.elements.end()) {
                ADD_FAILURE() << how << ": element " << (mismatch.first - plain.elements.begin()) << " of "
                              << plain.elements.size() << " (plain) / " << fast.elements.size() << " (fast) differs";
                break;
            }
            EXPECT_EQ(plain.after, fast.after) << how;
        }
        return plain.elements;
    }

    tarnix::Settings saved_;
};

// Samples that try the rule's corners: quiet stretches (timeouts inside
// them), steps and square waves with and without noise, random walks, noise
// over the whole range and full-scale swings (the largest differences).
std::vector<uint16_t> random_samples(std::mt19937 &rng, size_t count) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<uint16_t> s;
    int level = pick(0, 65535);
    auto push = [&](int v) { s.push_back(static_cast<uint16_t>(std::clamp(v, 0, 65535))); };
    while (s.size() < count) {
        const int n = pick(1, 400);
        const int noise = pick(0, 3) == 0 ? 0 : pick(1, 3000);
        auto jitter = [&] { return noise ? pick(-noise, noise) : 0; };
        switch (pick(0, 5)) {
            case 0:  // quiet
                for (int i = 0; i < n; ++i) push(level + jitter());
                break;
            case 1: {  // square wave
                const int period = pick(2, 40), low = pick(0, 30000), high = pick(30000, 65535);
                for (int i = 0; i < n; ++i) push((i / period) % 2 ? low + jitter() : high + jitter());
                break;
            }
            case 2:  // random walk
                for (int i = 0; i < n; ++i) push(level += pick(-4000, 4000));
                level = std::clamp(level, 0, 65535);
                break;
            case 3:  // noise over the whole range
                for (int i = 0; i < n; ++i) push(pick(0, 65535));
                break;
            case 4:  // full-scale swings
                for (int i = 0; i < n; ++i) push(pick(0, 1) ? 65535 : 0);
                break;
            default: {  // a smooth step
                const int to = pick(0, 65535), width = pick(1, 12);
                for (int i = 0; i < n; ++i) push(level + (to - level) * std::min(i, width) / width + jitter());
                level = to;
            }
        }
    }
    s.resize(count);
    return s;
}

TEST_F(DerivativeFastPath, RandomSamplesAndSettings) {
    std::mt19937 rng(20261214);
    auto pick = [&](const auto &list) { return list[std::uniform_int_distribution<size_t>(0, list.size() - 1)(rng)]; };
    // 128 is the highest threshold whose limits stay below 32768 at every level.
    const std::vector<int32_t> thresholds = {36,  18,    0,     1,      7,  255, 256,       128,      129,
                                             200, 32767, 32768, 100000, -1, -36, INT32_MAX, INT32_MIN};
    const std::vector<int> timerdivs = {32, 100, 1, 0, 7, 65535};
    const std::vector<int> timeouts = {8192, 3000, 100, 40, 1, 0, 65535};
    const std::vector<std::vector<int>> blocks = {{1}, {2, 3, 5}, {7, 64, 65, 63}, {61}, {300, 1, 129}, {1000, 17}};
    size_t timeouts_seen = 0, edges_seen = 0;
    for (int round = 0; round < 160; ++round) {
        Feed f;
        f.live = round % 2 == 0;
        f.wide = round % 3 != 0;
        f.threshold = pick(thresholds);
        f.timerdiv = static_cast<uint16_t>(pick(timerdivs));
        f.timeout = static_cast<uint16_t>(pick(timeouts));
        f.blocks = pick(blocks);
        // Stored sweeps: the three derivative methods (threshold, half, double).
        f.flags = f.live ? 0 : 2 | 4 | 8;
        // Past the ring's end now and then, so that windows and blocks wrap.
        f.samples = random_samples(rng, round % 8 == 0 ? 9000 : 2500);
        const Elements elements = compare(f, "round " + std::to_string(round));
        if (HasFailure()) return;
        for (const auto &[width, kind, pos] : elements) {
            timeouts_seen += kind == tarnix::kTimeout;
            edges_seen += kind == tarnix::kBarEnded || kind == tarnix::kSpaceEnded;
        }
    }
    EXPECT_GT(timeouts_seen, 100u);
    EXPECT_GT(edges_seen, 10000u);
}

TEST_F(DerivativeFastPath, TimeoutInsideQuietStretch) {
    // An edge, then 640 quiet samples: 8192 ticks pass some 256 periods
    // after the edge, far from any candidate.
    Feed f;
    for (int i = 0; i < 40; ++i) f.samples.push_back(5000);
    for (int i = 0; i < 640; ++i) f.samples.push_back(60000);
    for (const std::vector<int> &blocks : std::vector<std::vector<int>>{{680}, {1}, {64}, {13, 50}}) {
        f.blocks = blocks;
        const Elements elements = compare(f, "live");
        ASSERT_EQ(elements.size(), 3u);
        EXPECT_EQ(std::get<1>(elements[0]), tarnix::kBarEnded);
        EXPECT_EQ(std::get<1>(elements[1]), tarnix::kTimeout);
        // The edge's own period ends part of the way into the first quiet one.
        EXPECT_GE(std::get<0>(elements[1]), 8192);
        EXPECT_LT(std::get<0>(elements[1]), 8192 + 32);
        EXPECT_EQ(std::get<1>(elements[2]), tarnix::kSweepEnd);
    }
}

TEST_F(DerivativeFastPath, HostFeedsSamplesDuringElement) {
    Feed f;
    f.samples = voided_code39({14.0, 40.0, 61.0});
    ASSERT_FALSE(f.samples.empty());
    f.decoding = true;
    f.timeout = 3000;
    for (const std::vector<int> &blocks : std::vector<std::vector<int>>{{1}, {64}, {700, 3}}) {
        f.blocks = blocks;
        compare(f, "misscan feed", nullptr, feed_on_misscan);
        EXPECT_GT(misscans, 0);
    }
}

TEST_F(DerivativeFastPath, RenderedSymbols) {
    struct Form {
        int symbology;
        const char *data;
    };
    const Form forms[] = {{BARCODE_EANX, "501234567890"},
                          {BARCODE_CODE39, "VERIFY01"},
                          {BARCODE_CODE128, "Verifier 128"},
                          {BARCODE_C25INTER, "1050108035"}};
    std::mt19937 rng(7);
    int sweeps = 0;
    for (const Form &form : forms) {
        const testkit::Symbol symbol = testkit::encode(form.symbology, form.data);
        ASSERT_TRUE(symbol.ok()) << symbol.error;
        for (double spm : {3.0, 4.5, 6.0, 9.0, 17.0}) {
            for (double noise : {0.0, 0.004, 0.02}) {
                testkit::RenderParams r;
                r.samples_per_module = spm;
                r.noise = noise;
                r.blur_sigma = 0.3;
                r.quiet_left = r.quiet_right = 50;  // longer than the live feed's timeout
                r.seed = static_cast<uint32_t>(rng());
                r.backwards = rng() % 2 == 0;
                const testkit::Profile p = testkit::render(symbol.pattern(), r);
                ASSERT_TRUE(p.ok()) << p.error;
                const int n = static_cast<int>(p.samples.size());
                // Stored: the default methods, and the three derivative ones.
                for (int32_t flags : {0, 2 | 4 | 8}) {
                    Feed f{p.samples, rng() % 2 == 0, false, {n}, flags};
                    f.decoding = true;
                    compare(f, std::string(form.data) + " stored");
                    ++sweeps;
                }
                // Live, in odd blocks, the stream repeated past the ring's
                // end, with a threshold that every decode changes.
                Feed f;
                for (int k = 0; k < 6; ++k) f.samples.insert(f.samples.end(), p.samples.begin(), p.samples.end());
                f.blocks = {1, 7, 64, 129, 3, 500};
                // Decodes at the timeout in the quiet zone, or (no timeout)
                // at the next symbol's first edge.
                f.timeout = rng() % 2 ? 3000 : 65535;
                f.decoding = true;
                compare(f, std::string(form.data) + " live", toggle_threshold);
                ++sweeps;
                if (HasFailure()) return;
            }
        }
    }
    EXPECT_EQ(sweeps, 4 * 5 * 3 * 3);
    EXPECT_GT(threshold_changes, 100);
}

// ---- The peak detector's quiet blocks against the plain rule ---------------
//
// The peak detector takes blocks of samples in which no edge can lie in one
// step. The same samples, run once that way and once by the plain
// sample-by-sample rule, must leave exactly the same elements (width, kind,
// position), the same detector state and the same block results.

struct PeakCase {
    const char *name;
    int32_t factor, offset, avgedecay;
    uint16_t timeout, timerdiv;
    int32_t smallbar;
};

constexpr PeakCase kPeakCases[] = {
    {"shipped", 150, 5, 8, 8192, 32, 0},
    {"factor below 1 (falling threshold above its maximum)", 50, 0, 8, 8192, 32, 0},
    {"wide hysteresis", 300, 20, 3, 8192, 32, 0},
    {"timeouts inside blocks", 150, 5, 8, 600, 32, 0},
    {"ticks clamped at 65535", 150, 5, 8, 65535, 9000, 0},
    {"no factor", 0, 5, 8, 8192, 32, 0},
    {"negative offset, decay 1", 120, -3, 1, 8192, 32, 0},
    {"smallbar merging", 150, 5, 2, 4000, 17, 64},
    {"timeout shorter than a sample period (past it nothing counts)", 150, 5, 8, 20, 32, 0},
    // The falling threshold's bounds come from a product past the int32
    // range here, so they take the saturating way.
    {"offset far below the scale, factor 0.01 (threshold bounds saturate)", 1, -40000, 8, 8192, 32, 0},
};

// Everything detection leaves behind that the driver and the host can see.
struct Detection {
    std::vector<int32_t> results;
    tarnix::ElementRing elements;
    tarnix::AcquisitionState acq;
};

void expect_same(const Detection &quick, const Detection &plain, const std::string &what) {
    EXPECT_EQ(quick.results, plain.results) << what;
    EXPECT_EQ(quick.elements.write, plain.elements.write) << what;
    EXPECT_TRUE(quick.elements.width == plain.elements.width) << what;
    EXPECT_TRUE(quick.elements.kind == plain.elements.kind) << what;
    EXPECT_TRUE(quick.elements.position == plain.elements.position) << what;
    const tarnix::AcquisitionState &a = quick.acq, &b = plain.acq;
    EXPECT_EQ(a.read, b.read) << what;
    EXPECT_EQ(a.fresh, b.fresh) << what;
    EXPECT_EQ(a.elapsed, b.elapsed) << what;
    EXPECT_EQ(a.fraction, b.fraction) << what;
    EXPECT_EQ(a.previous, b.previous) << what;
    EXPECT_EQ(a.max, b.max) << what;
    EXPECT_EQ(a.min, b.min) << what;
    EXPECT_EQ(a.fall_threshold, b.fall_threshold) << what;
    EXPECT_EQ(a.rise_threshold, b.rise_threshold) << what;
    EXPECT_EQ(a.avg_max, b.avg_max) << what;
    EXPECT_EQ(a.avg_min, b.avg_min) << what;
    EXPECT_EQ(a.n_max, b.n_max) << what;
    EXPECT_EQ(a.n_min, b.n_min) << what;
    EXPECT_EQ(a.last_direction, b.last_direction) << what;
    EXPECT_EQ(a.armed, b.armed) << what;
}

class PeakQuietBlocks : public ::testing::Test {
  protected:
    void TearDown() override { tarnix::set_peak_block_skipping(true); }

    // Feeds `lead` flat samples as a sweep of their own (so that the sweep
    // proper wraps round the sample ring's end), then the samples in blocks
    // of `block`, 8-bit or 16-bit, and ends a stored sweep.
    static Detection detect(const std::vector<uint16_t> &samples, bool eight_bit, int32_t flags, size_t block, int lead,
                            const PeakCase &c, bool skipping) {
        EXPECT_EQ(mervo_init(SHIPPED_INI, nullptr, nullptr, nullptr, nullptr), 0);
        // Both runs start from the same engine state.
        tarnix::Engine &e = engine();
        e.elements = {};
        e.acq = {};
        e.search = {};
        e.gate_open = true;
        std::fill(e.sample_ring, e.sample_ring + ABUFSIZE, uint16_t{0});
        mervo_clear();
        tarnix::GeneralSettings &g = e.settings.general;
        g.factor = c.factor;
        g.offset = c.offset;
        g.avgedecay = c.avgedecay;
        g.timeout = c.timeout;
        g.timerdiv = c.timerdiv;
        g.smallbar = c.smallbar;
        tarnix::set_peak_block_skipping(skipping);
        Detection d;
        auto feed = [&](const uint16_t *s, size_t n) {
            if (eight_bit) {
                std::vector<uint8_t> narrow(n);
                for (size_t i = 0; i < n; ++i) narrow[i] = static_cast<uint8_t>(s[i] >> 8);
                d.results.push_back(mervo_inch(narrow.data(), static_cast<int32_t>(n), flags, 1));
            } else {
                d.results.push_back(mervo_inwd(s, static_cast<int32_t>(n), flags, 1));
            }
        };
        const std::vector<uint16_t> flat(static_cast<size_t>(lead), samples.empty() ? 0 : samples[0]);
        if (lead > 0) {
            feed(flat.data(), flat.size());
            d.results.push_back(mervo_inwd(nullptr, 0, flags, 1));
        }
        for (size_t at = 0; at < samples.size(); at += block)
            feed(samples.data() + at, std::min(block, samples.size() - at));
        d.results.push_back(mervo_inwd(nullptr, 0, flags, 1));
        d.elements = engine().elements;
        d.acq = engine().acq;
        return d;
    }

    // Runs the samples through every peak detection flag set, each with
    // another detector setting, block size and ring position; returns the
    // elements seen.
    static int compare_all_flags(const std::vector<uint16_t> &samples, int index, const std::string &what) {
        static constexpr int32_t kFlags[] = {16, 32, 0, 1 | 16, 1 | 32};  // stored 4, 5, default; live
        static constexpr size_t kBlocks[] = {1, 7, 8, 9, 61, 4096};
        int elements = 0;
        for (int f = 0; f < 5; ++f) {
            const int k = index * 5 + f;
            const PeakCase &c = kPeakCases[static_cast<size_t>(k) % std::size(kPeakCases)];
            const size_t block = kBlocks[static_cast<size_t>(k) % std::size(kBlocks)];
            const int lead = (k * 2741) % ABUFSIZE;
            const bool eight_bit = k % 3 == 0;
            const std::string label = what + ", flags " + std::to_string(kFlags[f]) + ", " + c.name + ", block " +
                                      std::to_string(block) + ", lead " + std::to_string(lead) +
                                      (eight_bit ? ", 8-bit" : ", 16-bit");
            const Detection quick = detect(samples, eight_bit, kFlags[f], block, lead, c, true);
            const Detection plain = detect(samples, eight_bit, kFlags[f], block, lead, c, false);
            expect_same(quick, plain, label);
            elements += plain.elements.write;
            if (::testing::Test::HasFailure()) return elements;
        }
        return elements;
    }
};

TEST_F(PeakQuietBlocks, RenderedSweepsGiveThePlainRulesElements) {
    struct Source {
        int symbology;
        const char *data;
    };
    const Source sources[] = {
        {BARCODE_EANX, "501234567890"},
        {BARCODE_CODE39, "TARNIX-42"},
        {BARCODE_CODE128, "Quiet 0123"},
        {BARCODE_C25INTER, "12345678"},
    };
    constexpr double kSamplesPerModule[] = {3, 5, 8, 12, 17};
    constexpr double kNoise[] = {0.0, 0.01, 0.03};
    int index = 0;
    int elements = 0;
    for (const Source &src : sources) {
        const testkit::Symbol sym = testkit::encode(src.symbology, src.data);
        ASSERT_TRUE(sym.ok()) << src.data;
        for (double spm : kSamplesPerModule) {
            for (double noise : kNoise) {
                testkit::RenderParams r;
                r.samples_per_module = spm;
                r.noise = noise;
                r.blur_sigma = 0.3;
                r.ink_spread = index % 3 == 0 ? 0.1 : -0.05;
                r.seed = static_cast<uint32_t>(index + 1);
                r.backwards = index % 2 == 1;
                const testkit::Profile profile = testkit::render(sym.pattern(), r);
                ASSERT_TRUE(profile.ok()) << profile.error;
                elements += compare_all_flags(profile.samples, index,
                                              std::string(src.data) + " at " + std::to_string(spm) +
                                                  " samples a module, noise " + std::to_string(noise));
                if (HasFailure()) return;
                ++index;
            }
        }
    }
    EXPECT_GT(elements, 10000);  // the comparison saw real detection
}

TEST_F(PeakQuietBlocks, RandomSamplesGiveThePlainRulesElements) {
    std::mt19937 rng(20261214);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int elements = 0;
    for (int index = 0; index < 48; ++index) {
        const size_t n = static_cast<size_t>(uniform(1, 3000));
        std::vector<uint16_t> s(n);
        std::string kind;
        switch (index % 4) {
            case 0:  // white noise over the whole scale
                kind = "noise";
                for (auto &v : s) v = static_cast<uint16_t>(uniform(0, 65535));
                break;
            case 1: {  // a random walk with flat stretches
                kind = "walk";
                int v = uniform(0, 65535);
                for (auto &x : s) {
                    if (uniform(0, 3) != 0) v = std::clamp(v + uniform(-6000, 6000), 0, 65535);
                    x = static_cast<uint16_t>(v);
                }
                break;
            }
            case 2: {  // bars and spaces at the scale's ends, with noise
                kind = "square";
                int width = uniform(2, 40), left = width;
                bool high = true;
                for (auto &x : s) {
                    if (--left == 0) {
                        high = !high;
                        left = width = std::max(1, width + uniform(-3, 3));
                    }
                    x = static_cast<uint16_t>(std::clamp((high ? 65535 : 0) + uniform(-800, 800), 0, 65535));
                }
                break;
            }
            default: {  // slow swells between changing extremes, with small steps
                kind = "swell";
                double phase = 0;
                const double step = 0.02 + 0.3 * uniform(0, 100) / 100.0;
                const int low = uniform(0, 30000), high = uniform(35000, 65535);
                for (auto &x : s) {
                    phase += step;
                    x = static_cast<uint16_t>(std::clamp(
                        static_cast<int>(low + (high - low) * (0.5 + 0.5 * std::sin(phase))) + uniform(-300, 300), 0,
                        65535));
                }
                break;
            }
        }
        elements += compare_all_flags(s, index, kind + " #" + std::to_string(index));
        if (HasFailure()) return;
    }
    EXPECT_GT(elements, 1000);
}

// Transitions that run on over many samples: after an edge the detector is
// disarmed and blocks in which the signal keeps its way are taken from their
// ends. Ramps of random lengths and slopes, with flat stretches inside and
// between them, small steps back now and then, and extremes at the scale's
// ends.
TEST_F(PeakQuietBlocks, RampsGiveThePlainRulesElements) {
    std::mt19937 rng(20261215);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    int elements = 0;
    for (int index = 0; index < 32; ++index) {
        const size_t n = static_cast<size_t>(uniform(200, 3000));
        std::vector<uint16_t> s;
        int v = uniform(0, 65535);
        bool up = uniform(0, 1) == 1;
        const int back_odds = index % 4 == 0 ? 0 : uniform(5, 60);  // 1 in this many samples steps back
        while (s.size() < n) {
            const int length = uniform(1, 60);
            const int slope = uniform(0, 4000);
            const int target = up ? uniform(std::min(v + 1, 65535), 65535) : uniform(0, std::max(v - 1, 0));
            for (int i = 0; i < length && s.size() < n; ++i) {
                const bool flat = uniform(0, 5) == 0;
                const bool back = back_odds > 0 && uniform(0, back_odds) == 0;
                const int step = flat ? 0 : uniform(0, slope);
                v = back ? v - (up ? 1 : -1) * uniform(1, 500) : v + (up ? step : -step);
                v = up ? std::min(v, target) : std::max(v, target);
                v = std::clamp(v, 0, 65535);
                s.push_back(static_cast<uint16_t>(v));
            }
            const int plateau = uniform(0, 12);
            for (int i = 0; i < plateau && s.size() < n; ++i) s.push_back(static_cast<uint16_t>(v));
            up = !up;
        }
        elements += compare_all_flags(s, index, "ramps #" + std::to_string(index));
        if (HasFailure()) return;
    }
    EXPECT_GT(elements, 1000);
}

// The thresholds by their definition, over a grid of factors and offsets
// (zero, below and above 1; offsets far below the scale, negative, inside
// and above it): a plain transcription of the peak rule with a decay of 1,
// computing each threshold afresh at every new extreme, gives the same edges
// and timeouts as the detector, with the quiet blocks and without.
TEST_F(PeakQuietBlocks, ThresholdsFollowTheirDefinitionOverSettings) {
    struct Edge {
        uint8_t kind;
        uint16_t width;
        int position;
        bool operator==(const Edge &) const = default;
    };
    auto by_definition = [](const std::vector<uint16_t> &samples, const PeakCase &c) {
        const double factor = c.factor / 100.0, offset = c.offset * 65280.0 / 100.0;
        auto falling = [&](int v) {
            return v <= offset || factor <= 0 ? 0 : tarnix::whole_quotient(v - offset, factor, 1.0 / factor);
        };
        auto rising = [&](int v) {
            return factor <= 0 || v >= 65280 / factor - offset ? 65280 : static_cast<int32_t>((v + offset) * factor);
        };
        auto width = [](int ticks) { return static_cast<uint16_t>(std::clamp(ticks, 0, 65535)); };
        const int td = c.timerdiv, timeout = c.timeout;
        std::vector<Edge> out;
        bool fresh = true, armed = false;
        int elapsed = 0, fraction = 0, previous = 0, max = 0, min = 0, fall = 0, rise = 0, direction = 0;
        for (int i = 0; i < static_cast<int>(samples.size()); ++i) {
            const int s = samples[static_cast<size_t>(i)];
            if (fresh) {
                fresh = false;
                direction = 0;
                max = min = previous = s;
                fall = falling(s);
                rise = rising(s);
                armed = true;
                continue;
            }
            if (elapsed + td < timeout) {
                elapsed += td;
            } else if (elapsed < timeout) {
                elapsed = std::min(elapsed + td, 65535);
                if (elapsed >= timeout) {
                    out.push_back({tarnix::kTimeout, width(elapsed - fraction), i});
                    fresh = true;
                    previous = s;
                    continue;
                }
            }
            const int p = previous;
            if (s > max) fall = falling(max = s);
            if (s < min) rise = rising(min = s);
            if (s != p) {
                armed = armed || (s > p ? 1 : -1) != direction;
                direction = s > p ? 1 : -1;
            }
            if (s < p && armed && fall <= p && s < fall) {
                fraction = (fall - s) * td / (p - s);
                out.push_back({tarnix::kSpaceEnded, width(elapsed - fraction), i});
                elapsed = fraction;
                armed = false;
                min = s;
            }
            if (s > p && armed && rise >= p && s > rise) {
                fraction = (s - rise) * td / (s - p);
                out.push_back({tarnix::kBarEnded, width(elapsed - fraction), i});
                elapsed = fraction;
                armed = false;
                max = s;
            }
            previous = s;
        }
        return out;
    };
    auto detected = [](const Detection &d) {
        std::vector<Edge> out;
        for (int i = 0; i < d.elements.write; ++i) {
            const auto at = static_cast<size_t>(i);
            const uint8_t kind = d.elements.kind[at];
            if (kind == tarnix::kBarEnded || kind == tarnix::kSpaceEnded || kind == tarnix::kTimeout)
                out.push_back({kind, d.elements.width[at], d.elements.position[at]});
        }
        return out;
    };
    std::mt19937 rng(20261216);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    constexpr int32_t kFactors[] = {0, 1, 37, 99, 100, 101, 150, 250, 1000};
    constexpr int32_t kOffsets[] = {-40000, -100, -3, 0, 1, 5, 33, 99, 100, 150};
    size_t edges = 0, timeouts = 0;
    int index = 0;
    for (int32_t factor : kFactors) {
        for (int32_t offset : kOffsets) {
            // Samples at and beside the offset, the rising threshold's limit
            // and the top of the 8-bit scale, where an extreme decides
            // between two ways of the rule.
            std::vector<int> edges_of_rule{65279, 65280, 65281, 65534, 65535, 0, 1};
            if (factor > 0) {
                const double off = offset * 65280.0 / 100.0, limit = 65280 / (factor / 100.0) - off;
                for (int d = -1; d <= 1; ++d) {
                    edges_of_rule.push_back(static_cast<int>(std::clamp(std::floor(off) + d, 0.0, 65535.0)));
                    edges_of_rule.push_back(static_cast<int>(std::clamp(std::ceil(limit) + d, 0.0, 65535.0)));
                }
            }
            for (int kind = 0; kind < 5; ++kind) {
                std::vector<uint16_t> s(static_cast<size_t>(uniform(300, 1300)));  // the element ring holds them all
                int v = uniform(0, 65535);
                ++index;
                for (size_t i = 0; i < s.size(); ++i) {
                    if (kind == 0)  // a random walk
                        v = std::clamp(v + uniform(-9000, 9000), 0, 65535);
                    else if (kind == 1)  // bars and spaces of changing contrast, with noise
                        v = std::clamp((i / 9 % 2 ? uniform(0, 20000) : uniform(30000, 65535)) + uniform(-500, 500), 0,
                                       65535);
                    else if (kind == 2)  // noise over the whole scale
                        v = uniform(0, 65535);
                    else if (kind == 3)  // levels held for a while, often past the timeout
                        v = uniform(0, 59) == 0 ? uniform(0, 65535) : std::clamp(v + uniform(-50, 50), 0, 65535);
                    else  // swings between those samples and others
                        v = uniform(0, 2) != 0 ? edges_of_rule[static_cast<size_t>(
                                                     uniform(0, static_cast<int>(edges_of_rule.size()) - 1))]
                                               : uniform(0, 65535);
                    s[i] = static_cast<uint16_t>(v);
                }
                const PeakCase c{"grid", factor, offset, 1, static_cast<uint16_t>(index % 2 ? 65535 : 3000), 32, 0};
                const std::vector<Edge> expected = by_definition(s, c);
                const std::string what = "factor " + std::to_string(factor) + ", offset " + std::to_string(offset);
                for (bool skipping : {true, false}) {
                    std::vector<Edge> got = detected(detect(s, false, 16, 4096, 0, c, skipping));
                    // A timeout element that completes a decode ends the pass.
                    std::vector<Edge> want = expected;
                    if (!got.empty() && got.back().kind == tarnix::kTimeout && got.size() < want.size())
                        want.resize(got.size());
                    EXPECT_TRUE(got == want) << what << (skipping ? ", quiet blocks" : ", plain rule");
                }
                edges += expected.size();
                timeouts += static_cast<size_t>(std::count_if(
                    expected.begin(), expected.end(), [](const Edge &e) { return e.kind == tarnix::kTimeout; }));
                if (HasFailure()) return;
            }
        }
    }
    EXPECT_GT(edges, 15000u);
    EXPECT_GT(timeouts, 100u);
}

// A rising threshold of -1, the value the quiet blocks' kept levels start
// from: with a factor of 3 and an offset of -3 %, a first minimum of 1958
// gives it, and it stays while the maximum grows (no rising edge can pass
// it). After the falling edge the signal turns within a few samples, so a
// block with a new minimum whose rising threshold lies higher than -1 may
// hold the rising edge. The turn falls at every place of a block.
TEST_F(PeakQuietBlocks, RisingThresholdOfMinusOneAtTheStart) {
    const PeakCase c{"rising threshold -1", 300, -3, 1, 8192, 32, 0};
    int elements = 0;
    for (int shift = 0; shift < 16; ++shift) {
        std::vector<uint16_t> s(static_cast<size_t>(1 + shift), 1958);
        for (int v = 4000; v <= 30000; v += 2000) s.push_back(static_cast<uint16_t>(v));
        s.insert(s.end(), 10, 30000);
        for (int v : {20000, 12000, 9000, 7000, 5000, 9500, 12000, 20000, 30000, 30000, 20000, 9000, 5000, 5000})
            s.push_back(static_cast<uint16_t>(v));
        for (int32_t flags : {16, 32, 0, 1 | 16}) {
            const std::string what = "shift " + std::to_string(shift) + ", flags " + std::to_string(flags);
            const Detection quick = detect(s, false, flags, 4096, 0, c, true);
            const Detection plain = detect(s, false, flags, 4096, 0, c, false);
            expect_same(quick, plain, what);
            elements += plain.elements.write;
            if (HasFailure()) return;
        }
    }
    EXPECT_GT(elements, 100);
}

}  // namespace
