// Code 39 symbols encoded by libzint, rendered as a reader would see them and
// fed to the engine live and as stored sweeps: the engine must read back
// exactly what libzint encoded, in either reading direction.
#include <gtest/gtest.h>
#include <zint.h>

#include <random>
#include <string>
#include <vector>

#include "decoders/symbology.h"
#include "engine_host.h"
#include "symbology_ops.h"
#include "testkit/testkit.h"

namespace {

constexpr const char *kCode39Set = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";

std::vector<std::string> random_data(int count, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> length(1, 12);
    std::uniform_int_distribution<int> pick(0, 42);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        std::string s;
        const int n = length(rng);
        for (int k = 0; k < n; ++k) s += kCode39Set[pick(rng)];
        // libzint drops leading and trailing blanks from what it shows; keep
        // them out of the ends so the expected text is unambiguous.
        if (s.front() == ' ') s.front() = 'A';
        if (s.back() == ' ') s.back() = 'Z';
        out.push_back(s);
    }
    return out;
}

struct Symbol {
    std::string data;
    std::string expected;  // the decoded text: data, check character included
    testkit::Pattern pattern;
};

Symbol encode39(const std::string &data, bool check, double ratio) {
    testkit::EncodeOptions options;
    if (check) options.option_2 = 1;
    options.ratio = ratio;
    const testkit::Symbol s = testkit::encode(BARCODE_CODE39, data, options);
    EXPECT_TRUE(s.ok()) << data << ": " << s.error;
    Symbol out{data, s.text, s.pattern()};
    // libzint shows the symbol as "*DATA*" (with the check character inside).
    if (out.expected.size() >= 2 && out.expected.front() == '*' && out.expected.back() == '*')
        out.expected = out.expected.substr(1, out.expected.size() - 2);
    return out;
}

// Replaces the "*" start and stop characters of a pattern by "$".
testkit::Pattern dollar_framed(const testkit::Pattern &p, double ratio) {
    testkit::EncodeOptions options;
    options.ratio = ratio;
    const testkit::Pattern dollar = testkit::encode(BARCODE_CODE39, "$", options).pattern();
    testkit::Pattern out = p;
    for (int i = 0; i < 9; ++i) {
        out.widths[static_cast<size_t>(i)] = dollar.widths[static_cast<size_t>(10 + i)];
        out.widths[out.widths.size() - 9 + static_cast<size_t>(i)] = dollar.widths[static_cast<size_t>(10 + i)];
    }
    return out;
}

testkit::RenderParams print(int index, bool backwards, double noise = 0.01) {
    static constexpr double kSpread[] = {-0.15, 0.0, 0.15, 0.08, -0.08};
    testkit::RenderParams r;
    r.samples_per_module = 3 + index % 10;  // 3 .. 12 samples per narrow element
    r.ink_spread = kSpread[index % 5];
    r.blur_sigma = 0.25;
    r.noise = noise;
    r.seed = static_cast<uint32_t>(index + 1);
    r.quiet_left = r.quiet_right = 12;
    r.backwards = backwards;
    return r;
}

using host::Feed;

struct Read {
    bool decoded = false;
    std::string text;
    uint16_t flags = 0;
    int32_t dtype = 0;
};

// One sweep through the engine; what slot 0 holds afterwards.
Read sweep(const testkit::Profile &profile, Feed feed, int32_t flags) {
    Read r;
    if (const BARCODE_T *b = host::feed_sweep(profile, feed, flags)) {
        r.decoded = b->SYMB == C39;
        r.text = host::text(b->COOKED);
        r.flags = b->FLAGS;
        r.dtype = b->DTYPE;
    }
    return r;
}

class LiveCode39 : public ::testing::Test {
  protected:
    void SetUp() override {
        host::start();
        mervo_scanupto(1);
    }
};

TEST_F(LiveCode39, RandomSymbolsEveryFeed) {
    struct Mode {
        Feed feed;
        int32_t flags;
        const char *name;
        double noise;         // noise the method is read at
        double least_spread;  // thinnest bars (ink spread) it is read at
        double most_spm;      // most samples per module it is read at
    };
    // Live: derivative detector (1), peak detector without (17) and with
    // running averages (33); stored sweeps: the default methods (0) and each
    // method on its own. Where a method cannot find the edges of a rendering
    // it is not read there, for these reasons:
    // - The derivative detector's slope threshold is relative to the local
    //   reflectance: in a bar of 5 % it is under 1 % of full scale, so noise
    //   of 1 % makes it find edges inside the bars and lose real ones, and it
    //   may then read another symbol. Its methods (live 1, stored 1 to 3 and
    //   the default set, which tries method 1 first) are read at 0.2 % noise,
    //   method 2 (half the threshold) at 0.1 %.
    // - Method 3 (twice the threshold) demands a slope that edges blurred over
    //   more than its seven-sample window do not reach: at most 10 samples
    //   per module.
    // - The peak detector without running averages cuts rising edges at
    //   1.5 x (minimum + 5 %) and falling edges at (maximum - 5 %) / 1.5, so
    //   bars come out about a third of a module too thin; with bars printed
    //   0.15 module thin as well a 2:1 symbol's narrow bars become unreadable.
    //   Live 17 and stored method 4 are read down to -0.08 module of spread.
    const Mode modes[] = {
        {Feed::Live8, 1, "live8 derivative", 0.002, -0.15, 12},
        {Feed::Live16, 17, "live16 peak", 0.01, -0.08, 12},
        {Feed::Live8, 33, "live8 peak averaged", 0.01, -0.15, 12},
        {Feed::Stored16, 0, "stored default", 0.002, -0.15, 12},
        {Feed::Stored8, 1 << 1, "stored method 1", 0.002, -0.15, 12},
        {Feed::Stored16, 1 << 2, "stored method 2", 0.001, -0.15, 12},
        {Feed::Stored8, 1 << 3, "stored method 3", 0.002, -0.15, 10},
        {Feed::Stored16, 1 << 4, "stored method 4", 0.01, -0.08, 12},
        {Feed::Stored16, 1 << 5, "stored method 5", 0.01, -0.15, 12},
        {Feed::Stored16, 1 << 6, "stored method 6", 0.01, -0.15, 12},
        {Feed::Stored8, 1 << 7, "stored method 7", 0.01, -0.15, 12},
    };
    const std::vector<std::string> data = random_data(32, 39);
    static constexpr double kRatios[] = {2.0, 2.5, 3.0};
    int index = 0;
    for (const std::string &d : data) {
        const Symbol sym = encode39(d, index % 2 == 1, kRatios[index % 3]);
        for (bool backwards : {false, true}) {
            for (const Mode &m : modes) {
                const testkit::RenderParams params = print(index, backwards, m.noise);
                if (params.ink_spread < m.least_spread || params.samples_per_module > m.most_spm) continue;
                const testkit::Profile profile = testkit::render(sym.pattern, params);
                ASSERT_TRUE(profile.ok()) << profile.error;
                const Read r = sweep(profile, m.feed, m.flags);
                EXPECT_TRUE(r.decoded) << m.name << " \"" << d << "\" spm " << params.samples_per_module << " spread "
                                       << params.ink_spread << (backwards ? " backwards" : "");
                if (!r.decoded) continue;
                EXPECT_EQ(r.text, sym.expected) << m.name;
                EXPECT_EQ((r.flags & BARCODE_REVERSED) != 0, backwards) << m.name << " \"" << d << "\"";
            }
        }
        ++index;
    }
}

TEST_F(LiveCode39, DollarStartAndStop) {
    // The search takes "$" as a start character whatever the settings; only
    // verification, with the flag clear, reports the missing "*".
    const Symbol sym = encode39("AB12", false, 3.0);
    const testkit::Profile profile = testkit::render(dollar_framed(sym.pattern, 3.0), print(4, false));
    for (bool allowed : {false, true}) {
        if (allowed) tarnix::settings().symb[C39].flags |= 1;
        const Read r = sweep(profile, Feed::Live16, 33);
        ASSERT_TRUE(r.decoded) << allowed;
        EXPECT_EQ(r.text, "$AB12$");  // the dollar signs stay in the text
        const BARCODE_T &b = *mervo_data()->SIP[0].BCP;
        EXPECT_EQ(ops::code39.verify(b.RAW), allowed ? 0 : ESTART);
    }
}

TEST_F(LiveCode39, FixedThresholdNeedsItsWindow) {
    // The fixed threshold is taken between the extremes of the samples 700
    // to n - 704 of a sweep of at most 2048 samples: the symbol has to lie
    // there, so the quiet zones are long and the symbol short.
    const Symbol sym = encode39("T1", false, 3.0);
    testkit::RenderParams params = print(2, false);
    params.samples_per_module = 4;
    params.quiet_left = params.quiet_right = 760.0 / 4;
    const testkit::Profile profile = testkit::render(sym.pattern, params);
    ASSERT_LE(profile.samples.size(), 2048u);
    const Read r = sweep(profile, Feed::Stored16, 1 << 8);
    ASSERT_TRUE(r.decoded);
    EXPECT_EQ(r.text, "T1");
    EXPECT_EQ(r.dtype, 1 << 8);
}

}  // namespace
