// ISO/ANSI parameters of hand-made element lists: edge contrast, modulation,
// defects, decodability and the two reference-decode procedures.
#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "decoders/symbology.h"
#include "ean_symbols.h"
#include "measure/measure.h"
#include "mervo.h"
#include "symbology_ops.h"
#include "testkit/testkit.h"

namespace {

using tarnix::SymbolTallies;

// Element records from (peak, ern) pairs.
std::vector<BARINFO_T> peaks(std::initializer_list<std::pair<uint16_t, uint16_t>> list) {
    std::vector<BARINFO_T> v;
    for (auto [peak, ern] : list) {
        BARINFO_T e{};
        e.PEAK = peak;
        e.ERN = ern;
        v.push_back(e);
    }
    return v;
}

// Element records from widths; element 0 is the leading quiet zone.
std::vector<BARINFO_T> widths(std::initializer_list<float> list) {
    std::vector<BARINFO_T> v;
    for (float w : list) {
        BARINFO_T e{};
        e.WIDTH = w;
        v.push_back(e);
    }
    return v;
}

TEST(Parameters, EdgeContrastModulationDefects) {
    struct Case {
        const char *what;
        std::vector<BARINFO_T> elements;
        uint16_t sc;
        uint16_t ec;
        float modulation, defects;
    };
    const Case cases[] = {
        {"clean symbol", peaks({{60000, 0}, {4000, 0}, {58000, 0}, {5000, 0}, {60000, 0}}), 56000, 53000,
         53000.0f / 56000.0f, 0.0f},
        // The smallest step is between the leading quiet zone and the first bar,
        // and the worst non-uniformity is in the trailing quiet zone.
        {"quiet zones count", peaks({{30000, 0}, {4000, 1000}, {58000, 0}, {5000, 0}, {60000, 7000}}), 56000, 26000,
         26000.0f / 56000.0f, 7000.0f / 56000.0f},
        {"flat profile", peaks({{30000, 500}, {30000, 0}, {30000, 0}}), 0, 0, 0.0f, 1.0f},
    };
    for (const Case &c : cases) {
        std::vector<BARINFO_T> e = c.elements;
        ANSISCAN_T scan{};
        scan.BIP = e.data();
        scan.BC = static_cast<uint16_t>(e.size() - 1);
        ANSIINFO_T info{};
        info.SC = c.sc;
        tarnix::edge_contrast_and_defects(info, scan);
        EXPECT_EQ(info.EC, c.ec) << c.what;
        EXPECT_FLOAT_EQ(info.MODULATION, c.modulation) << c.what;
        EXPECT_FLOAT_EQ(info.DEF, c.defects) << c.what;
    }
}

TEST(Parameters, DecodabilityOfScanIsTheWorstCharacter) {
    CHARINFO_T chars[3]{};
    chars[0].V = 0.8f;
    chars[1].V = 0.45f;
    chars[2].V = 0.6f;
    EXPECT_FLOAT_EQ(tarnix::decodability_of_scan(chars, 3), 0.45f);
    EXPECT_FLOAT_EQ(tarnix::decodability_of_scan(chars, 1), 0.8f);
    EXPECT_EQ(tarnix::decodability_of_scan(chars, 0), 0.0f) << "no characters";
    chars[2].V = -0.3f;
    EXPECT_EQ(tarnix::decodability_of_scan(chars, 3), 0.0f) << "negative clamps to 0";
}

// What the value callback of the edge-to-similar-edge decode was given.
struct NkSeen {
    uint16_t counts[4];
    float bar_modules;
    int calls;
};
NkSeen g_nk;
uint32_t nk_record(const uint16_t *counts, float bar_modules) {
    g_nk.counts[0] = counts[0];
    g_nk.counts[1] = counts[1];
    g_nk.bar_modules = bar_modules;
    ++g_nk.calls;
    return counts[0] * 10u + counts[1];
}

TEST(Parameters, EdgeToSimilarEdgeCounts) {
    // EAN/UPC-like characters of 7 modules, 10 width units a module: the
    // thresholds lie at 15, 25, 35, 45, 55.
    struct Case {
        const char *what;
        std::vector<BARINFO_T> elements;  // a quiet zone, then the character
        bool second;
        uint16_t t1, t2;
        float wb;
    };
    const Case cases[] = {
        // Right-half "0": bar 3, space 2, bar 1, space 1.
        {"right half", widths({90, 30, 20, 10, 10}), false, 5, 3, 40},
        // Left-half "0": space 3, bar 2, space 1, bar 1, counted from the bar
        // and stored in the opposite order.
        {"left half", widths({90, 30, 20, 10, 10}), true, 2, 3, 30},
        // Sums exactly on a threshold above the first are one module.
        {"on RT(1) and RT(2)", widths({90, 15, 10, 25, 20}), false, 1, 1, 40},
        {"on RT(0) and at RT(4)", widths({90, 5, 10, 45, 10}), false, 1, 5, 50},
        {"at and above the last", widths({90, 5, 50, 10, 5}), false, 5, 5, 15},
    };
    for (const Case &c : cases) {
        float rt[5], tn[2];
        uint16_t ti[2];
        CHARINFO_T ch{};
        ch.RT = rt;
        ch.TN = tn;
        ch.TI = ti;
        g_nk = {};
        tarnix::nk_reference(ch, c.elements.data(), 1, 2, 5, 7, c.second, nk_record);
        EXPECT_FLOAT_EQ(ch.S, 70.0f) << c.what;
        EXPECT_FLOAT_EQ(rt[0], 15.0f) << c.what;
        EXPECT_FLOAT_EQ(rt[4], 55.0f) << c.what;
        EXPECT_EQ(ti[0], c.t1) << c.what;
        EXPECT_EQ(ti[1], c.t2) << c.what;
        EXPECT_FLOAT_EQ(ch.WB, c.wb) << c.what;
        EXPECT_EQ(g_nk.calls, 1) << c.what;
        EXPECT_FLOAT_EQ(g_nk.bar_modules, 7.0f * c.wb / 70.0f) << c.what;
        EXPECT_EQ(ch.C, c.t1 * 10u + c.t2) << c.what;
    }
}

// The record's own arrays hold exactly the figures the decode returns, in
// their first `thresholds` / `sums` entries and nowhere else, for every size
// of character; store_figures copies the counts it is given, clamped.
// A record's reference arrays, one entry longer than the figures they can
// hold and filled with guard values, to show what a write reaches.
constexpr float kGuard = -123.25f;
constexpr uint16_t kGuardCount = 0xBEEF;

struct GuardedArrays {
    float rt[tarnix::kReferenceThresholds + 1], tn[tarnix::kReferenceSums + 1];
    uint16_t ti[tarnix::kReferenceSums + 1];
    GuardedArrays() {
        std::fill(std::begin(rt), std::end(rt), kGuard);
        std::fill(std::begin(tn), std::end(tn), kGuard);
        std::fill(std::begin(ti), std::end(ti), kGuardCount);
    }
    CHARINFO_T record() {
        CHARINFO_T ch{};
        ch.RT = rt;
        ch.TN = tn;
        ch.TI = ti;
        return ch;
    }
};

TEST(Parameters, ReferenceFiguresReachTheRecordsArraysAndNoFurther) {
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int pairs = 1; pairs <= tarnix::kReferenceSums; ++pairs)
        for (int thresholds = 1; thresholds <= tarnix::kReferenceThresholds; ++thresholds)
            for (bool second : {false, true})
                for (int round = 0; round < 20; ++round) {
                    std::vector<BARINFO_T> e(12);
                    for (BARINFO_T &x : e) x.WIDTH = static_cast<float>(next() % 4000) / 37.0f;
                    GuardedArrays a;
                    CHARINFO_T ch = a.record();
                    const tarnix::NkFigures f =
                        tarnix::nk_reference(ch, e.data(), 1, pairs, thresholds, 3 + round % 9, second, nk_record);
                    for (int j = 0; j <= tarnix::kReferenceThresholds; ++j)
                        ASSERT_EQ(std::bit_cast<uint32_t>(a.rt[j]),
                                  std::bit_cast<uint32_t>(j < thresholds ? f.rt[j] : kGuard))
                            << pairs << " pairs, " << thresholds << " thresholds, entry " << j;
                    for (int i = 0; i <= tarnix::kReferenceSums; ++i) {
                        ASSERT_EQ(std::bit_cast<uint32_t>(a.tn[i]),
                                  std::bit_cast<uint32_t>(i < pairs ? f.tn[i] : kGuard))
                            << pairs << " pairs, entry " << i;
                        ASSERT_EQ(a.ti[i], i < pairs ? f.ti[i] : kGuardCount) << pairs << " pairs, entry " << i;
                    }
                    // Without arrays the record is measured all the same.
                    CHARINFO_T bare{};
                    const tarnix::NkFigures g =
                        tarnix::nk_reference(bare, e.data(), 1, pairs, thresholds, 3 + round % 9, second, nk_record);
                    ASSERT_EQ(bare.C, ch.C);
                    ASSERT_EQ(std::bit_cast<uint32_t>(bare.S), std::bit_cast<uint32_t>(ch.S));
                    ASSERT_EQ(std::bit_cast<uint32_t>(bare.WB), std::bit_cast<uint32_t>(ch.WB));
                    ASSERT_TRUE(std::equal(std::begin(g.ti), std::end(g.ti), std::begin(f.ti)));
                }
    tarnix::NkFigures f;
    for (int j = 0; j < tarnix::kReferenceThresholds; ++j) f.rt[j] = static_cast<float>(j) + 0.5f;
    for (int i = 0; i < tarnix::kReferenceSums; ++i) {
        f.tn[i] = static_cast<float>(i) * 3.0f + 0.25f;
        f.ti[i] = static_cast<uint16_t>(i + 2);
    }
    for (int t = -1; t <= tarnix::kReferenceThresholds + 2; ++t)
        for (int p = -1; p <= tarnix::kReferenceSums + 2; ++p) {
            f.thresholds = t;
            f.sums = p;
            GuardedArrays a;
            CHARINFO_T ch = a.record();
            tarnix::store_figures(ch, f);
            for (int j = 0; j <= tarnix::kReferenceThresholds; ++j)
                ASSERT_EQ(a.rt[j], j < std::clamp(t, 0, tarnix::kReferenceThresholds) ? f.rt[j] : kGuard)
                    << t << " " << j;
            for (int i = 0; i <= tarnix::kReferenceSums; ++i) {
                const bool kept = i < std::clamp(p, 0, tarnix::kReferenceSums);
                ASSERT_EQ(a.tn[i], kept ? f.tn[i] : kGuard) << p << " " << i;
                ASSERT_EQ(a.ti[i], kept ? f.ti[i] : kGuardCount) << p << " " << i;
            }
            CHARINFO_T bare{};
            tarnix::store_figures(bare, f);  // no arrays: nothing to write
        }
}

TEST(Parameters, EdgeToSimilarEdgeWithoutWidth) {
    std::vector<BARINFO_T> e = widths({90, 0, 0, 0, 0});
    CHARINFO_T ch{};
    g_nk = {};
    tarnix::nk_reference(ch, e.data(), 1, 2, 5, 7, false, nk_record);
    EXPECT_EQ(ch.C, BADCHAR);
    EXPECT_EQ(g_nk.calls, 0);
}

TEST(Parameters, NkMarginIsTheClosestSumToAnyThreshold) {
    const float sums[] = {31.0f, 48.5f};
    const float thresholds[] = {15, 25, 35, 45, 55};
    EXPECT_FLOAT_EQ(tarnix::nk_margin(sums, thresholds, 2, 5), 3.5f);
    EXPECT_FLOAT_EQ(tarnix::nk_margin(sums, thresholds, 1, 5), 4.0f);
    EXPECT_EQ(tarnix::nk_margin(sums, thresholds, 0, 5), 0.0f) << "nothing compared";
}

// Against the plain double loop: every count of sums and thresholds up to
// the records' room and beyond, values that tie, NaNs, infinities, -0 and
// the largest float among them.
TEST(Parameters, NkMarginMatchesThePlainLoop) {
    auto plain = [](const float *sums, const float *thresholds, int pairs, int count) {
        float k = FLT_MAX;
        for (int i = 0; i < pairs; ++i)
            for (int j = 0; j < count; ++j) k = std::min(k, std::fabs(sums[i] - thresholds[j]));
        return k == FLT_MAX ? 0.0f : k;
    };
    const float special[] = {0.0f,
                             -0.0f,
                             FLT_MAX,
                             -FLT_MAX,
                             std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             1e-40f,
                             3.0f,
                             3.0f,
                             7.5f};
    uint32_t seed = 5;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int wrong = 0;
    for (int round = 0; round < 3000; ++round) {
        float sums[6], thresholds[12];
        for (float &v : sums) v = next() % 5 == 0 ? special[next() % 10] : static_cast<float>(next() % 4000) * 0.03125f;
        for (float &v : thresholds)
            v = next() % 7 == 0 ? special[next() % 10] : static_cast<float>(next() % 4000) * 0.03125f;
        for (int pairs = 0; pairs <= 6; ++pairs)
            for (int count = 0; count <= 12; ++count) {
                const float a = tarnix::nk_margin(sums, thresholds, pairs, count);
                const float b = plain(sums, thresholds, pairs, count);
                wrong += std::bit_cast<uint32_t>(a) != std::bit_cast<uint32_t>(b);
            }
    }
    EXPECT_EQ(wrong, 0);
}

TEST(Parameters, TwoWidthClassify) {
    // Quiet zone, then bar 10, space 25, bar 10, space 10, bar 30.
    std::vector<BARINFO_T> e = widths({200, 10, 25, 10, 10, 30});
    {
        ELEMS_T t{};
        float nw = 0, wn = 0;
        EXPECT_EQ(tarnix::twowidth_classify(1, 1, 6, 15.0f, nw, wn, t, e.data()), 0b01001u);
        EXPECT_EQ(t.NB.C, 2);
        EXPECT_FLOAT_EQ(t.NB.A, 20.0f);
        EXPECT_EQ(t.NS.C, 1);
        EXPECT_EQ(t.WS.C, 1);
        EXPECT_FLOAT_EQ(t.WS.A, 25.0f);
        EXPECT_EQ(t.WB.C, 1);
        EXPECT_FLOAT_EQ(t.WB.A, 30.0f);
        EXPECT_FLOAT_EQ(nw, 25.0f);
        EXPECT_FLOAT_EQ(wn, 10.0f);
    }
    {
        // Every second element from element 2: spaces only, still tallied as spaces.
        ELEMS_T t{};
        float nw = 0, wn = 0;
        EXPECT_EQ(tarnix::twowidth_classify(2, 2, 6, 15.0f, nw, wn, t, e.data()), 0b10u);
        EXPECT_EQ(t.NB.C + t.WB.C, 0);
        EXPECT_EQ(t.WS.C, 1);
        EXPECT_EQ(t.NS.C, 1);
    }
    {
        // Nothing wide: the narrowest wide element stays at its start value.
        ELEMS_T t{};
        float nw = 0, wn = 0;
        EXPECT_EQ(tarnix::twowidth_classify(1, 1, 6, 100.0f, nw, wn, t, e.data()), 0u);
        EXPECT_EQ(nw, FLT_MAX);
        EXPECT_FLOAT_EQ(wn, 30.0f);
    }
}

uint32_t pattern_value(uint32_t pattern, const ELEMS_T &t) { return (t.WB.C + t.WS.C) == 3 ? pattern : BADCHAR; }

TEST(Parameters, TwoWidthReferenceBuildsSymbolTallies) {
    // Two Code 39-like characters of 9 elements with a gap between them:
    // narrow bar 12, narrow space 8, wide bar 27, wide space 23.
    // "A" = 100001001, "B" = 001001001.
    std::vector<BARINFO_T> e = widths({300, 27, 8,  12, 8,  12, 23, 12, 8,  27, 8,  // A + gap
                                       12,  8,  27, 8,  12, 23, 12, 8,  27, 300});  // B + quiet zone
    SymbolTallies symbol{};
    CHARINFO_T a{}, b{};
    tarnix::twowidth_reference(a, symbol, e.data(), 1, 9, 8.0f, pattern_value);
    tarnix::twowidth_reference(b, symbol, e.data(), 11, 9, 8.0f, pattern_value);
    EXPECT_EQ(a.C, 0b100001001u);
    EXPECT_EQ(b.C, 0b001001001u);
    EXPECT_FLOAT_EQ(a.S, 137.0f);
    EXPECT_FLOAT_EQ(a.RTB, 137.0f / 8.0f);
    EXPECT_FLOAT_EQ(a.WB, 27 + 12 + 12 + 12 + 27);
    EXPECT_FLOAT_EQ(a.E[0][1], 12.0f) << "widest narrow";
    EXPECT_FLOAT_EQ(a.E[1][1], 23.0f) << "narrowest wide";
    EXPECT_FLOAT_EQ(a.A.NB.A, 12.0f);
    EXPECT_EQ(a.A.NB.C, 3);
    EXPECT_FLOAT_EQ(a.A.WB.A, 27.0f);
    EXPECT_EQ(a.A.WB.C, 2);

    const ELEMS_T avg = tarnix::average_tallies(symbol.sum);
    EXPECT_EQ(avg.NB.C, 6);
    EXPECT_EQ(avg.NS.C, 6);
    EXPECT_EQ(avg.WB.C, 4);
    EXPECT_EQ(avg.WS.C, 2);
    const float z = tarnix::narrow_mean(avg);
    EXPECT_FLOAT_EQ(z, 10.0f);
    EXPECT_FLOAT_EQ(tarnix::symbol_ratio(avg), 2.5f);
    EXPECT_FLOAT_EQ(tarnix::symbol_gain(avg, z), 0.2f);

    // Decodability: min((RTB - 12) / (RTB - Z), (RTB - 23) / (RTB - N Z)).
    tarnix::twowidth_decodability(a, z, 2.5f);
    const float rtb = 137.0f / 8.0f;
    EXPECT_FLOAT_EQ(a.V, std::min((rtb - 12.0f) / (rtb - 10.0f), (rtb - 23.0f) / (rtb - 25.0f)));
}

// The reference read walks the character's elements with bars and spaces in
// turn; it must tally exactly as the classification by index does: the same
// pattern, extremes, per-kind sums in order and counts, for either kind of
// first element, every length, widths on the threshold, NaN and infinities,
// and symbol counts that wrap.
TEST(Parameters, TwoWidthReferenceTalliesAsTheClassification) {
    const float special[] = {0.0f,
                             -0.0f,
                             8.0f,
                             16.0f,
                             -3.5f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             FLT_MAX,
                             1e-40f};
    const float divisors[] = {8.0f, 2.0f, 2.6666667f, 64.0f / 7.0f, 1.0f, 0.0f, -4.0f, 3.0f};
    uint32_t seed = 99;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto same = [](float x, float y) { return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y); };
    auto same_tally = [&](const TALLY_T &x, const TALLY_T &y) { return same(x.A, y.A) && x.C == y.C; };
    auto same_elems = [&](const ELEMS_T &x, const ELEMS_T &y) {
        return same_tally(x.NB, y.NB) && same_tally(x.NS, y.NS) && same_tally(x.WB, y.WB) && same_tally(x.WS, y.WS);
    };
    int wrong = 0;
    int cases = 0;
    for (int round = 0; round < 400; ++round) {
        std::vector<BARINFO_T> e(MERVO_BARSIZE);
        const int kind = round % 3;
        for (BARINFO_T &x : e)
            x.WIDTH = kind == 0   ? static_cast<float>(4 * (1 + next() % 4))  // ties on the threshold
                      : kind == 1 ? static_cast<float>(next() % 4000) / 37.0f
                                  : (next() % 6 == 0 ? special[next() % 10] : static_cast<float>(next() % 40));
        SymbolTallies fast{};
        fast.sum = {{static_cast<float>(next() % 100), static_cast<uint16_t>(65530 + next() % 6)},
                    {1.5f, static_cast<uint16_t>(next())},
                    {0.0f, 0},
                    {-2.0f, 65535}};
        SymbolTallies plain = fast;
        for (int k = 1; k <= 32; ++k)
            for (int first : {0, 1, 2, 7, MERVO_BARSIZE - k}) {
                const float divisor = divisors[next() % 8];
                CHARINFO_T ch{};
                tarnix::twowidth_reference(
                    ch, fast, e.data(), first, k, divisor,
                    [](uint32_t pattern, const ELEMS_T &t) { return pattern ^ (t.NB.C * 1000u + t.WS.C); });

                float s = 0.0f;
                float wb = 0.0f;
                for (int i = 0; i < k; ++i) {
                    s += e[first + i].WIDTH;
                    if (i % 2 == 0) wb += e[first + i].WIDTH;
                }
                const float rtb = divisor != 0.0f ? s / divisor : 0.0f;
                ELEMS_T own{};
                float nw = 0.0f;
                float wn = 0.0f;
                const uint32_t pattern = tarnix::twowidth_classify(1, first, first + k, rtb, nw, wn, own, e.data());
                for (auto [to, from] : {std::pair{&plain.sum.NB, &own.NB}, std::pair{&plain.sum.NS, &own.NS},
                                        std::pair{&plain.sum.WB, &own.WB}, std::pair{&plain.sum.WS, &own.WS}}) {
                    to->A += from->A;
                    to->C = static_cast<uint16_t>(to->C + from->C);
                }
                const ELEMS_T averages = tarnix::average_tallies(own);
                const bool ok = same(ch.S, s) && same(ch.WB, wb) && same(ch.RTB, rtb) && same(ch.E[1][1], nw) &&
                                same(ch.E[0][1], wn) && same_elems(ch.A, averages) &&
                                ch.C == (pattern ^ (averages.NB.C * 1000u + averages.WS.C)) &&
                                same_elems(fast.sum, plain.sum);
                wrong += !ok;
                ++cases;
            }
    }
    EXPECT_EQ(wrong, 0) << "of " << cases;
}

TEST(Parameters, TwoWidthDecodabilityLimits) {
    struct Case {
        const char *what;
        float rtb, widest_narrow, narrowest_wide, z, n;
        uint32_t value;
        float v;
    };
    const Case cases[] = {
        // Narrow elements narrower than Z and wide ones wider than N Z are perfect.
        {"better than nominal", 20, 8, 32, 10, 3, 1, 1.0f},
        {"threshold on Z", 10, 8, 32, 10, 3, 1, 0.0f},
        {"narrow half-way", 20, 15, 40, 10, 3, 1, 0.5f},
        {"wide element over the threshold", 20, 10, 18, 10, 3, 1, -0.2f},
        {"undecodable", 20, 8, 32, 10, 3, BADCHAR, 0.0f},
    };
    for (const Case &c : cases) {
        CHARINFO_T ch{};
        ch.RTB = c.rtb;
        ch.E[0][1] = c.widest_narrow;
        ch.E[1][1] = c.narrowest_wide;
        ch.C = c.value;
        tarnix::twowidth_decodability(ch, c.z, c.n);
        EXPECT_FLOAT_EQ(ch.V, c.v) << c.what;
    }
}

ELEMS_T tallies(float nb, uint16_t nbc, float ns, uint16_t nsc, float wb, uint16_t wbc, float ws, uint16_t wsc) {
    return {{nb, nbc}, {ns, nsc}, {wb, wbc}, {ws, wsc}};
}

TEST(Parameters, SymbolRatioAndGain) {
    struct Case {
        const char *what;
        ELEMS_T averaged;
        float z, n, g;
    };
    const Case cases[] = {
        {"all four kinds", tallies(12, 5, 8, 6, 27, 3, 23, 3), 10, 2.5f, 0.2f},
        // No wide spaces: the wide bars stand for both; the gain uses the narrow pair.
        {"no wide spaces", tallies(12, 4, 8, 4, 27, 2, 0, 0), 10, 2.7f, 0.2f},
        // Only narrow bars: the ratio halves the narrow sum, the gain uses the wide pair.
        {"no narrow spaces", tallies(12, 4, 0, 0, 27, 2, 23, 2), 6, 50.0f / 24.0f, 4.0f / 12.0f},
        {"nothing narrow", tallies(0, 0, 0, 0, 27, 2, 23, 2), 0, 0.0f, 0.0f},
        {"only narrow bars", tallies(12, 4, 0, 0, 0, 0, 0, 0), 6, 0.0f, 0.0f},
    };
    for (const Case &c : cases) {
        const float z = tarnix::narrow_mean(c.averaged);
        EXPECT_FLOAT_EQ(z, c.z) << c.what;
        EXPECT_FLOAT_EQ(tarnix::symbol_ratio(c.averaged), c.n) << c.what;
        EXPECT_FLOAT_EQ(tarnix::symbol_gain(c.averaged, z), c.g) << c.what;
    }
}

TEST(Parameters, AverageTalliesKeepsEmptyKindsAtZero) {
    const ELEMS_T avg = tarnix::average_tallies(tallies(36, 3, 0, 0, 54, 2, 0, 0));
    EXPECT_FLOAT_EQ(avg.NB.A, 12.0f);
    EXPECT_EQ(avg.NB.C, 3);
    EXPECT_EQ(avg.NS.A, 0.0f);
    EXPECT_FLOAT_EQ(avg.WB.A, 27.0f);
    EXPECT_EQ(avg.WS.C, 0);
}

}  // namespace

// ---- Code 39 reference decode on measured elements ------------------------------

namespace {

// Element records of a libzint Code 39 symbol at `spm` samples a module, bars
// grown by `spread` modules, between quiet zones of 40 samples.
std::vector<BARINFO_T> code39_elements(const char *data, double ratio, double spread, double spm) {
    testkit::EncodeOptions options;
    options.ratio = ratio;
    const testkit::Symbol s = testkit::encode(BARCODE_CODE39, data, options);
    EXPECT_TRUE(s.ok()) << s.error;
    std::vector<BARINFO_T> e(1);
    e[0].WIDTH = 40.0f;
    const std::vector<double> &w = s.pattern().widths;
    for (size_t i = 0; i < w.size(); ++i) {
        BARINFO_T b{};
        b.WIDTH = static_cast<float>((w[i] + (i % 2 == 0 ? spread : -spread)) * spm);
        e.push_back(b);
    }
    e.push_back(e[0]);
    return e;
}

struct Code39Read {
    int count;
    std::string text;
    ANSIINFO_T info;
    std::vector<CHARINFO_T> chars;
};

Code39Read code39_reference(std::vector<BARINFO_T> e) {
    std::vector<CHARINFO_T> chars(MERVO_CHARSIZE);
    ANSISCAN_T scan{};
    scan.BIP = e.data();
    scan.CIP = chars.data();
    scan.BC = static_cast<uint16_t>(e.size() - 1);
    ANSIINFO_T info{};
    info.S = info.N = 7.0f;  // left from an earlier scan
    const int n = ops::code39.refdecode(&scan, &info);
    Code39Read r{n, {}, info, {}};
    for (int i = 0; i < n; ++i) r.text += chars[i].C == BADCHAR ? '?' : static_cast<char>(chars[i].C);
    r.chars.assign(chars.begin(), chars.begin() + std::max(n, 0));
    return r;
}

}  // namespace

TEST(Parameters, Code39ReferenceDecode) {
    struct Case {
        double ratio, spread;
    };
    for (const Case c : {Case{2.5, 0.1}, Case{3.0, -0.1}, Case{2.0, 0.0}}) {
        const double spm = 4.0;
        const Code39Read r = code39_reference(code39_elements("AB1", c.ratio, c.spread, spm));
        ASSERT_EQ(r.count, 5) << c.ratio;
        EXPECT_EQ(r.text, "*AB1*");
        EXPECT_NEAR(r.info.Z, spm, 1e-4) << "narrow mean in samples";
        EXPECT_NEAR(r.info.N, c.ratio, 1e-4);
        EXPECT_NEAR(r.info.G, c.spread, 1e-4) << "bar growth in narrow widths";
        EXPECT_EQ(r.info.S, 0.0f);
        for (const CHARINFO_T &ch : r.chars) {
            // Threshold an eighth of the character; the widest narrow element is
            // a narrow bar, the narrowest wide one a wide space (or bar).
            const double s = (3 * c.ratio + 6) * spm + c.spread * spm;
            EXPECT_NEAR(ch.S, s, 1e-3);
            const double rtb = s / 8;
            const double narrow = (1 + std::max(c.spread, -c.spread)) * spm;
            EXPECT_NEAR(ch.E[0][1], narrow, 1e-4);
            const double v1 = std::min(1.0, (rtb - ch.E[0][1]) / (rtb - spm));
            const double v2 = std::min(1.0, (rtb - ch.E[1][1]) / (rtb - c.ratio * spm));
            EXPECT_NEAR(ch.V, std::min(v1, v2), 1e-4);
            EXPECT_GT(ch.V, 0.3f);
        }
    }
}

TEST(Parameters, Code39ReferenceDecodeFailures) {
    {
        // A bar printed wide enough to make a fourth wide element.
        std::vector<BARINFO_T> e = code39_elements("AB", 2.5, 0.0, 4.0);
        e[13].WIDTH = 10.0f;
        const Code39Read r = code39_reference(e);
        ASSERT_EQ(r.count, 4);
        EXPECT_EQ(r.text, "*?B*");
        EXPECT_EQ(r.chars[1].V, 0.0f);
        EXPECT_EQ(tarnix::decodability_of_scan(r.chars.data(), r.count), 0.0f);
    }
    {
        // Fewer than 12 elements: no characters, and no figures from before.
        std::vector<BARINFO_T> e = code39_elements("A", 2.5, 0.0, 4.0);
        e.resize(12);
        const Code39Read r = code39_reference(e);
        EXPECT_EQ(r.count, 0);
        EXPECT_EQ(r.info.N, 0.0f);
        EXPECT_EQ(r.info.S, 0.0f);
    }
}

// ---- EAN/UPC reference decode on measured elements -------------------------------

namespace {

struct EanCase {
    int symbology;
    const char *data;
};
const EanCase kEanCases[] = {
    {BARCODE_EANX, "501234567890"},   {BARCODE_UPCA, "03600029145"},
    {BARCODE_EANX, "9638507"},        {BARCODE_UPCE, "0654321"},
    {BARCODE_UPCE, "1987650"},        {BARCODE_EANX, "501234567890+12"},
    {BARCODE_UPCA, "03600029145+53"}, {BARCODE_EANX, "501234567890+90000"},
    {BARCODE_EANX, "9638507+39"},     {BARCODE_EANX, "9638507+24680"},
    {BARCODE_UPCE, "0654321+07"},     {BARCODE_UPCE, "0654321+13579"},
};

std::vector<BARINFO_T> as_elements(const std::vector<double> &w) {
    std::vector<BARINFO_T> e(w.size());
    for (size_t i = 0; i < w.size(); ++i) e[i].WIDTH = static_cast<float>(w[i]);
    return e;
}

}  // namespace

TEST(Parameters, EanReferenceDecodeEveryForm) {
    for (const EanCase &c : kEanCases) {
        for (double spread : {-0.15, 0.0, 0.15}) {
            const eansym::Symbol sym = eansym::make(c.symbology, c.data);
            std::vector<BARINFO_T> e = as_elements(eansym::widths(sym.pattern, 5.0, spread));
            std::vector<CHARINFO_T> chars(MERVO_CHARSIZE);
            ANSISCAN_T scan{};
            scan.BIP = e.data();
            scan.CIP = chars.data();
            scan.BC = static_cast<uint16_t>(e.size() - 1);
            ANSIINFO_T info{};
            info.N = info.S = 3.0f;
            const int n = ops::ean.refdecode(&scan, &info);
            ASSERT_EQ(n, static_cast<int>(sym.chars.size())) << sym.text << " BC " << scan.BC;
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(chars[i].C, sym.chars[static_cast<size_t>(i)]) << sym.text << " character " << i;
                // Well printed: every character far from its thresholds.
                EXPECT_GT(chars[i].V, 0.5f) << sym.text << " character " << i << " spread " << spread;
                EXPECT_LE(chars[i].V, 1.0f);
            }
            EXPECT_EQ(info.N, 0.0f);
            EXPECT_EQ(info.S, 0.0f);
            EXPECT_GT(tarnix::decodability_of_scan(chars.data(), n), 0.5f);
        }
    }
}

TEST(Parameters, EanReferenceDigitFigures) {
    // The left "0" of set A printed perfectly at 10 units a module: sums of 3
    // and 2 modules, each half a module from its nearest thresholds.
    const eansym::Symbol sym = eansym::make(BARCODE_EANX, "1000000000009");
    std::vector<BARINFO_T> e = as_elements(eansym::widths(sym.pattern, 10.0, 0.0));
    // A scan record of a container keeps the arrays behind RT, TN and TI.
    POLYSCAN_T *container = mervo_newpolyscan(1);
    CHARINFO_T *chars = container->SIP[0].ASP->CIP;
    ANSISCAN_T scan{};
    scan.BIP = e.data();
    scan.CIP = chars;
    scan.BC = static_cast<uint16_t>(e.size() - 1);
    ANSIINFO_T info{};
    ASSERT_EQ(ops::ean.refdecode(&scan, &info), 15);
    const CHARINFO_T &d = chars[1];
    EXPECT_EQ(d.C, 16u);
    EXPECT_FLOAT_EQ(d.S, 70.0f);
    EXPECT_FLOAT_EQ(d.WB, 30.0f);
    ASSERT_NE(d.TN, nullptr);
    EXPECT_FLOAT_EQ(d.TN[0], 30.0f);
    EXPECT_FLOAT_EQ(d.TN[1], 20.0f);
    EXPECT_EQ(d.TI[0], 2);
    EXPECT_EQ(d.TI[1], 3);
    EXPECT_FLOAT_EQ(d.RT[0], 15.0f);
    EXPECT_FLOAT_EQ(d.V, 1.0f);
    EXPECT_FLOAT_EQ(chars[0].V, 1.0f) << "start guard pairs of two modules";
    EXPECT_FLOAT_EQ(chars[0].S, 30.0f);

    // A right "9" whose bars are pushed towards a "3": the margin shrinks.
    // Right "9" (set C): bar 3, space 1, bar 1, space 2.
    const int nine = 1 + 3 + 24 + 5 + 5 * 4;  // element of the last right digit
    ASSERT_EQ(chars[13].C, 57u);
    e[nine].WIDTH += 3.0f;
    e[nine + 1].WIDTH -= 3.0f;
    ASSERT_EQ(ops::ean.refdecode(&scan, &info), 15);
    EXPECT_EQ(chars[13].C, 57u);
    // Sums 40 and 17 against thresholds 15, 25, ..., 55: K = 2 (17 to 15).
    EXPECT_NEAR(chars[13].V, 14.0f * 2.0f / 70.0f, 1e-5);
    EXPECT_NEAR(tarnix::decodability_of_scan(chars, 15), 0.4f, 1e-5);
    mervo_freepolyscan(container);
}

TEST(Parameters, EanReferenceDecodeTooFewElements) {
    std::vector<BARINFO_T> e(34);
    std::vector<CHARINFO_T> chars(MERVO_CHARSIZE);
    ANSISCAN_T scan{};
    scan.BIP = e.data();
    scan.CIP = chars.data();
    scan.BC = 33;
    ANSIINFO_T info{};
    EXPECT_EQ(ops::ean.refdecode(&scan, &info), 0);
}
