// Rendering: exact levels and edges without blur or noise, and what blur,
// noise, marks, dark bounds and the direction do to them.
#include "testkit/testkit.h"

#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

using testkit::level;
using testkit::Pattern;
using testkit::Profile;
using testkit::RenderParams;

// Every plain() render uses these two reflectances, and mix and the level checks derive their
// expected samples from them, so changing one moves all expectations together.
constexpr double kBar = 0.10;
constexpr double kSpace = 0.80;

// Sets only the sampling density and the two reflectances; the exact-value checks below rely on
// the remaining defaults adding no blur or noise.
RenderParams plain(double spm) {
    RenderParams p;
    p.samples_per_module = spm;
    p.bar_reflectance = kBar;
    p.space_reflectance = kSpace;
    return p;
}

// Expected value of a sample whose span is bar for the fraction bar_share, area-weighted between
// the two reflectances; e.g. a share of 0.6 gives (0.06 + 0.32) = 0.38 of kFullScale.
double mix(double bar_share) { return (bar_share * kBar + (1.0 - bar_share) * kSpace) * testkit::kFullScale; }

// An empty vector divides by zero here, so callers pass at least one sample.
double mean(const std::vector<std::uint16_t> &v) {
    return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size());
}

// The first edge is 2.1 modules x 4 = 8.4 samples in, so sample 8 (span 8 to 9) is 0.6 bar, and
// the first bar ends at 8.4 + 8 = 16.4, leaving sample 16 with 0.4 bar.
TEST(Render, PlateausAndStraddlingSamplesAreExact) {
    // bar 2, space 1, bar 1 at 4 samples a module, first bar at sample 8.4
    const Pattern pattern{{2, 1, 1}};
    RenderParams p = plain(4.0);
    p.quiet_left = 2.1;
    p.quiet_right = 2.0;

    struct Case {
        double spread;
        std::vector<double> edges;
        std::vector<std::pair<int, double>> samples;  // index, bar share
    };
    // Each spread case moves every bar edge outwards by spread/2 modules: 0.5 gives 0.25 module,
    // one sample, so 8.4 becomes 7.4 and 16.4 becomes 17.4; at 1.5 the edges cross (19.4 before
    // 17.4).
    const Case cases[] = {
        {0.0,
         {8.4, 16.4, 20.4, 24.4},
         {{0, 0}, {7, 0}, {8, 0.6}, {9, 1}, {15, 1}, {16, 0.4}, {17, 0}, {19, 0}, {20, 0.6}, {24, 0.4}, {32, 0}}},
        // half a module of spread: one sample more bar on every edge
        {0.5, {7.4, 17.4, 19.4, 25.4}, {{7, 0.6}, {17, 0.4}, {18, 0}, {19, 0.6}, {25, 0.4}}},
        // negative spread thins the bars
        {-0.5, {9.4, 15.4, 21.4, 23.4}, {{8, 0}, {9, 0.6}, {15, 0.4}, {16, 0}, {21, 0.6}, {23, 0.4}}},
        // a spread of 1.5 modules closes the space completely
        {1.5, {5.4, 19.4, 17.4, 27.4}, {{5, 0.6}, {17, 1}, {18, 1}, {19, 1}, {27, 0.4}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.spread);
        p.ink_spread = c.spread;
        const Profile out = testkit::render(pattern, p);
        ASSERT_TRUE(out.ok()) << out.error;
        EXPECT_EQ(out.samples.size(), 33u);  // 8.1 modules = 32.4 samples, rounded up
        // The symbol bounds are those of the unspread pattern: they stay at 8.4 and 24.4 whatever
        // the spread.
        EXPECT_DOUBLE_EQ(out.symbol_start, 8.4);
        EXPECT_DOUBLE_EQ(out.symbol_end, 24.4);
        ASSERT_EQ(out.edges.size(), c.edges.size());
        for (std::size_t i = 0; i < c.edges.size(); ++i) {
            EXPECT_NEAR(out.edges[i], c.edges[i], 1e-9);
        }
        // A tolerance of 0.5 allows for each sample being rounded to a whole level.
        for (auto [index, share] : c.samples) {
            EXPECT_NEAR(out.samples[static_cast<std::size_t>(index)], mix(share), 0.5) << "sample " << index;
        }
    }
}

TEST(Render, BlurKeepsTheMeanAndLowersNarrowContrast) {
    const auto symbol = testkit::encode(BARCODE_EANX, "501234567890");
    ASSERT_TRUE(symbol.ok()) << symbol.error;
    RenderParams p = plain(5.0);
    const Profile sharp = testkit::render(symbol.pattern(), p);
    p.blur_sigma = 0.8;
    const Profile blurred = testkit::render(symbol.pattern(), p);
    ASSERT_TRUE(sharp.ok() && blurred.ok());
    ASSERT_EQ(sharp.samples.size(), blurred.samples.size());
    // Blurring redistributes reflectance without adding or removing any, so the mean may only move
    // by rounding.
    EXPECT_NEAR(mean(blurred.samples), mean(sharp.samples), 0.5);
    // the full range survives in the quiet zone, not in the narrow elements
    EXPECT_EQ(blurred.samples.front(), level(kSpace));
    // After blurring, no sample reaches the full bar level any more, while the sharp profile does.
    EXPECT_GT(*std::min_element(blurred.samples.begin(), blurred.samples.end()), level(kBar));
    EXPECT_EQ(*std::min_element(sharp.samples.begin(), sharp.samples.end()), level(kBar));
}

TEST(Render, BackwardsIsTheMirrorNoiseIncluded) {
    const auto symbol = testkit::encode(BARCODE_CODE128, "Mirror");
    ASSERT_TRUE(symbol.ok()) << symbol.error;
    // A fractional sample density and unequal quiet zones keep the mirror check from passing
    // through a symmetric layout.
    RenderParams p = plain(3.3);
    p.blur_sigma = 0.4;
    p.noise = 0.02;
    p.seed = 7;
    p.quiet_right = 12.5;
    const Profile fwd = testkit::render(symbol.pattern(), p);
    p.backwards = true;
    const Profile bwd = testkit::render(symbol.pattern(), p);
    ASSERT_TRUE(fwd.ok() && bwd.ok());
    EXPECT_TRUE(std::equal(fwd.samples.begin(), fwd.samples.end(), bwd.samples.rbegin(), bwd.samples.rend()));
    const double n = static_cast<double>(fwd.samples.size());
    // Positions mirror as n - x: with 120 samples, a forward end at 100 would become a backward
    // start at 20.
    EXPECT_DOUBLE_EQ(bwd.symbol_start, n - fwd.symbol_end);
    EXPECT_DOUBLE_EQ(bwd.symbol_end, n - fwd.symbol_start);
    ASSERT_EQ(bwd.edges.size(), fwd.edges.size());
    EXPECT_DOUBLE_EQ(bwd.edges.front(), n - fwd.edges.back());
    // The bounds are swapped as well as reflected, so start stays before end.
    EXPECT_LT(bwd.symbol_start, bwd.symbol_end);
}

TEST(Render, NoiseIsSeededAndOfTheRequestedSize) {
    const Pattern pattern{{1}};
    RenderParams p = plain(10.0);
    p.quiet_left = 1000;
    p.noise = 0.01;
    p.seed = 42;
    const Profile a = testkit::render(pattern, p);
    const Profile b = testkit::render(pattern, p);
    p.seed = 43;
    const Profile c = testkit::render(pattern, p);
    EXPECT_EQ(a.samples, b.samples);
    EXPECT_NE(a.samples, c.samples);
    // standard deviation over the left quiet zone
    const std::vector<std::uint16_t> quiet(a.samples.begin(), a.samples.begin() + 9000);
    const double m = mean(quiet);
    double var = 0;
    for (auto v : quiet) {
        var += (v - m) * (v - m);
    }
    // The measured deviation must lie within 5% of the requested 0.01 of full scale.
    EXPECT_NEAR(std::sqrt(var / quiet.size()), 0.01 * testkit::kFullScale, 0.05 * 0.01 * testkit::kFullScale);
    EXPECT_NEAR(m, level(kSpace), 25.0);
}

TEST(Render, SpotsVoidsAndDarkBounds) {
    // bar 4, space 4, bar 4 at 10 samples a module, quiet zones of 10
    const Pattern pattern{{4, 4, 4}};
    RenderParams p = plain(10.0);
    p.marks = {{testkit::Mark::Spot, 5.0, 1.0, 0.3}, {testkit::Mark::Void, 9.5, 1.0, 0.2}};
    p.dark_left = 3.0;
    p.dark_right = 6.0;
    p.dark_reflectance = 0.2;
    const Profile out = testkit::render(pattern, p);
    ASSERT_TRUE(out.ok()) << out.error;
    // Maps a module position (0 at the first bar edge, 10 quiet modules of 10 samples before it)
    // to its sample, e.g. at(5.5) reads sample 155.
    auto at = [&](double module) { return out.samples[static_cast<std::size_t>((module + 10.0) * 10.0)]; };
    // dark_left 3 keeps 3 light modules beside the symbol and darkens the quiet zone beyond, so
    // -9.5 is dark and -2.5 light; dark_right 6 darkens from module 18 on, past the bar ending at
    // 12.
    EXPECT_EQ(at(-9.5), level(0.2));          // dark bound on the left
    EXPECT_EQ(at(-2.5), level(kSpace));       // inside the quiet zone
    EXPECT_EQ(at(4.5), level(kSpace));        // space before the spot
    // The spot covers modules 5 to 6 of the space from 4 to 8 and lowers it by its depth of 0.3.
    EXPECT_EQ(at(5.5), level(kSpace - 0.3));  // the spot
    EXPECT_EQ(at(9.0), level(kBar));          // bar before the void
    // The void covers modules 9.5 to 10.5 of the bar from 8 to 12 and raises it by 0.2.
    EXPECT_EQ(at(10.0), level(kBar + 0.2));   // the void
    EXPECT_EQ(at(17.5), level(kSpace));
    EXPECT_EQ(at(18.5), level(0.2));  // dark bound on the right
}

TEST(Render, RefusesBadParameters) {
    const Pattern good{{1, 1, 1}};
    // Starts from default parameters and applies one change, so each case differs from the
    // defaults in a single field.
    auto with = [](auto change) {
        RenderParams p;
        change(p);
        return p;
    };
    struct Case {
        const char *what;
        Pattern pattern;
        RenderParams params;
    };
    // "dark bound outside" asks for 11 light modules in a default quiet zone that is 10 modules
    // wide.
    const Case cases[] = {
        {"empty pattern", Pattern{}, RenderParams{}},
        {"space last", Pattern{{1, 1}}, RenderParams{}},
        {"zero width", Pattern{{1, 0, 1}}, RenderParams{}},
        {"no samples per module", good, with([](RenderParams &p) { p.samples_per_module = 0; })},
        {"NaN blur", good, with([](RenderParams &p) { p.blur_sigma = std::nan(""); })},
        {"reflectance above 1", good, with([](RenderParams &p) { p.space_reflectance = 1.5; })},
        {"negative quiet zone", good, with([](RenderParams &p) { p.quiet_left = -1; })},
        {"dark bound outside", good, with([](RenderParams &p) { p.dark_right = 11; })},
        {"deep mark", good, with([](RenderParams &p) {
             // A depth of 2 exceeds the whole 0 to 1 reflectance range.
             p.marks = {{testkit::Mark::Spot, 0, 1, 2}};
         })},
        {"huge profile", good, with([](RenderParams &p) { p.samples_per_module = 1e12; })},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Every refusal also leaves samples empty, not partly filled.
        const Profile out = testkit::render(c.pattern, c.params);
        EXPECT_FALSE(out.ok());
        EXPECT_TRUE(out.samples.empty());
    }
}

TEST(Render, StreamHoldsEverySymbolInOrder) {
    const auto a = testkit::encode(BARCODE_CODE39, "A");
    const auto b = testkit::encode(BARCODE_EANX, "1234567");
    ASSERT_TRUE(a.ok() && b.ok());
    const Pattern patterns[] = {a.pattern(), b.pattern()};
    RenderParams p = plain(4.0);
    const Profile one = testkit::render(a.pattern(), p);
    const Profile two = testkit::render(b.pattern(), p);
    // A gap of 20 modules at 4 samples a module adds 80 samples, and each symbol keeps its own
    // quiet zones around it.
    const Profile stream = testkit::render_stream(patterns, p, 20.0);
    ASSERT_TRUE(stream.ok()) << stream.error;
    EXPECT_EQ(stream.samples.size(), one.samples.size() + 80 + two.samples.size());
    EXPECT_EQ(stream.edges.size(), one.edges.size() + two.edges.size());
    EXPECT_DOUBLE_EQ(stream.symbol_start, one.symbol_start);
    // symbol_start is that of the first symbol; symbol_end is that of the last, shifted by the
    // first profile and the gap.
    EXPECT_DOUBLE_EQ(stream.symbol_end, one.samples.size() + 80 + two.symbol_end);
    EXPECT_FALSE(testkit::render_stream({}, p).ok());
}

TEST(Render, EightBitConversionRoundsAndClamps) {
    // Values are divided by 256 and rounded: 128 (0.5) gives 1, 384 (1.5) gives 2, 65152 (254.5)
    // gives 255, and 65535 is clamped to 255.
    const std::vector<std::uint16_t> in{0, 127, 128, 384, 65152, 65280, 65535};
    EXPECT_EQ(testkit::to_8bit(in), (std::vector<std::uint8_t>{0, 0, 1, 2, 255, 255, 255}));
    // level clamps reflectance to the range 0 to 1 before scaling.
    EXPECT_EQ(level(1.0), testkit::kFullScale);
    EXPECT_EQ(level(-0.5), 0);
    EXPECT_EQ(level(2.0), testkit::kFullScale);
}

}  // namespace
