// What the engine measures on symbols printed with known faults: rendered
// from libzint encodings by testkit with chosen reflectances, spots, voids,
// ink spread and quiet zones, read live, and compared with what was printed.
#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "base/numeric.h"
#include "engine_host.h"
#include "measure/elements.h"
#include "testkit/testkit.h"

namespace {

constexpr double kPercent = 652.8;  // one percent of full scale

testkit::Pattern encode(int symbology, const char *data, double ratio = 0) {
    testkit::EncodeOptions options;
    if (ratio > 0) options.ratio = ratio;
    const testkit::Symbol s = testkit::encode(symbology, data, options);
    EXPECT_TRUE(s.ok()) << data << ": " << s.error;
    return s.pattern();
}

testkit::RenderParams clean_print() {
    testkit::RenderParams r;
    r.samples_per_module = 8;
    r.quiet_left = r.quiet_right = 14;
    r.blur_sigma = 0.12;
    r.noise = 0.001;
    return r;
}

// Reads the symbol `scans` times, alternating directions, and keeps the set.
const POLYSCAN_T &read(const testkit::Pattern &pattern, testkit::RenderParams print, int scans = 1,
                       int32_t flags = 33) {
    mervo_clear();
    mervo_scanupto(scans);
    for (int i = 0; i < scans; ++i) {
        print.seed = static_cast<uint32_t>(i + 1);
        print.backwards = i % 2 == 1;
        const testkit::Profile profile = testkit::render(pattern, print);
        EXPECT_TRUE(profile.ok()) << profile.error;
        testkit::feed_live16(profile.samples, 256, flags);
        mervo_thaw();
    }
    const POLYSCAN_T &p = *mervo_data();
    EXPECT_EQ(p.NUMSCANS, scans);
    return p;
}

class Measurement : public ::testing::Test {
  protected:
    void SetUp() override { host::start(); }
};

// Where element `index` of a pattern starts and how wide it is, in modules
// from the leading edge of the first bar.
struct Place {
    double start;
    double width;
};
Place element(const testkit::Pattern &p, size_t index) {
    double at = 0;
    for (size_t i = 0; i < index; ++i) at += p.widths[i];
    return {at, p.widths[index]};
}

// The first element of the symbol after `from` that is a space (odd index)
// or a bar (even index) of the given width.
size_t find_element(const testkit::Pattern &p, bool space, double width, size_t from = 10) {
    for (size_t i = from; i < p.size(); ++i)
        if ((i % 2 == 1) == space && std::abs(p.widths[i] - width) < 1e-9) return i;
    ADD_FAILURE() << "no such element";
    return 0;
}

TEST_F(Measurement, SymbolContrastIsWhatWasPrinted) {
    struct Case {
        int symbology;
        const char *data;
        double bar, space;
    };
    const Case cases[] = {
        {BARCODE_CODE39, "CONTRAST", 0.05, 0.80},   {BARCODE_CODE39, "CONTRAST", 0.10, 0.70},
        {BARCODE_CODE39, "CONTRAST", 0.20, 0.55},   {BARCODE_EANX, "501234567890", 0.05, 0.80},
        {BARCODE_EANX, "501234567890", 0.15, 0.62}, {BARCODE_UPCA, "03600029145", 0.30, 0.85},
    };
    for (const Case &c : cases) {
        testkit::RenderParams print = clean_print();
        print.bar_reflectance = c.bar;
        print.space_reflectance = c.space;
        const POLYSCAN_T &p = read(encode(c.symbology, c.data, 3.0 * (c.symbology == BARCODE_CODE39)), print);
        const ANSIINFO_T &a = *p.SIP[0].COP->AIP;
        EXPECT_NEAR(a.SC / kPercent, 100 * (c.space - c.bar), 1.0) << c.data << " " << c.bar << "/" << c.space;
        EXPECT_NEAR(a.RMIN / kPercent, 100 * c.bar, 1.0) << c.data;
        EXPECT_NEAR(a.RMAX / kPercent, 100 * c.space, 1.0) << c.data;
    }
}

TEST_F(Measurement, RminFailsWhenBarsReflectMoreThanHalfTheSpaces) {
    for (double bar : {0.38, 0.42}) {
        testkit::RenderParams print = clean_print();
        print.bar_reflectance = bar;
        print.space_reflectance = 0.80;
        const POLYSCAN_T &p = read(encode(BARCODE_EANX, "501234567890"), print);
        EXPECT_EQ(p.SIP[0].COP->APP->RMIN, bar > 0.40 ? 0.0f : 4.0f) << bar;
    }
}

TEST_F(Measurement, DefectsAreDepthOverSymbolContrast) {
    const testkit::Pattern pattern = encode(BARCODE_CODE39, "DEFECT", 3.0);
    const Place wide_space = element(pattern, find_element(pattern, true, 3.0));
    const Place wide_bar = element(pattern, find_element(pattern, false, 3.0));
    struct Case {
        testkit::Mark::Kind kind;
        double depth;
    };
    const Case cases[] = {{testkit::Mark::Spot, 0.10},
                          {testkit::Mark::Spot, 0.20},
                          {testkit::Mark::Spot, 0.30},
                          {testkit::Mark::Void, 0.12},
                          {testkit::Mark::Void, 0.25}};
    for (const Case &c : cases) {
        testkit::RenderParams print = clean_print();
        const Place &in = c.kind == testkit::Mark::Spot ? wide_space : wide_bar;
        print.marks = {{c.kind, in.start + 1.0, 1.0, c.depth}};
        const POLYSCAN_T &p = read(pattern, print);
        const ANSIINFO_T &a = *p.SIP[0].COP->AIP;
        const double sc = print.space_reflectance - print.bar_reflectance;
        EXPECT_NEAR(a.DEF, c.depth / sc, 0.01) << (c.kind == testkit::Mark::Spot ? "spot " : "void ") << c.depth;
    }
}

TEST_F(Measurement, GreyNarrowSpaceLowersEdgeContrastAndModulation) {
    // A spot over a whole narrow space prints that space grey: its
    // reflectance is the space's less the depth, and the edge contrast is
    // that against the bars beside it. The symbol is read with the peak
    // detector that follows each extreme (flags 17), which still finds the
    // edges of a space printed grey down to 20 % reflectance.
    const testkit::Pattern pattern = encode(BARCODE_CODE39, "EDGE", 3.0);
    const Place narrow = element(pattern, find_element(pattern, true, 1.0));
    struct Case {
        double depth;
        float ec_grade;
        float modulation_grade;
    };
    // Modulation cannot fall to 0.5 without the grey space falling below
    // the global threshold (halfway between Rmin and Rmax): then the global
    // threshold loses an element and alternative thresholds are needed.
    const Case cases[] = {{0.0, 4, 4}, {0.15, 4, 4}, {0.27, 4, 3}, {0.34, 4, 2}};
    for (const double depth : {0.42, 0.50}) {
        testkit::RenderParams print = clean_print();
        print.marks = {{testkit::Mark::Spot, narrow.start - 0.3, narrow.width + 0.6, depth}};
        const POLYSCAN_T &p = read(pattern, print, 1, 17);
        ASSERT_EQ(p.NUMSCANS, 1) << depth;
        EXPECT_TRUE(p.SIP[0].BCP->ERRMASK & ERRMASK_GLOBTHRESH) << depth;
    }
    for (const Case &c : cases) {
        testkit::RenderParams print = clean_print();
        print.marks = {{testkit::Mark::Spot, narrow.start - 0.3, narrow.width + 0.6, c.depth}};
        const POLYSCAN_T &p = read(pattern, print, 1, 17);
        ASSERT_EQ(p.NUMSCANS, 1) << c.depth;
        EXPECT_FALSE(p.SIP[0].BCP->ERRMASK & ERRMASK_GLOBTHRESH) << c.depth;
        const ANSIINFO_T &a = *p.SIP[0].COP->AIP;
        const ANSIPARM_T &g = *p.SIP[0].COP->APP;
        const double sc = print.space_reflectance - print.bar_reflectance;
        const double ec = sc - c.depth;
        EXPECT_NEAR(a.EC / kPercent, 100 * ec, 1.0) << c.depth;
        EXPECT_NEAR(a.MODULATION, ec / sc, 0.015) << c.depth;
        EXPECT_EQ(g.EDGECONTRAST, c.ec_grade) << c.depth;
        EXPECT_EQ(g.MODULATION, c.modulation_grade) << c.depth;
    }
}

TEST_F(Measurement, InkSpreadIsMeasuredAsGain) {
    // EAN/UPC digits 1, 2, 7 and 8 are printed with bars 1/13 module wider or
    // narrower than their module pattern (the standard's correction for
    // those characters), and the engine's dark-module totals expect that;
    // libzint draws the plain patterns. The EAN/UPC numbers here avoid those
    // digits so that the printed gain is the rendered spread alone.
    struct Symbol {
        int symbology;
        const char *data;
        double ratio;
    };
    const Symbol symbols[] = {{BARCODE_CODE39, "GAIN-39", 3.0},  {BARCODE_CODE39, "RATIO2.5", 2.5},
                              {BARCODE_EANX, "503456900003", 0}, {BARCODE_UPCA, "03600045945", 0},
                              {BARCODE_EANX, "5034569", 0},      {BARCODE_UPCE, "345660", 0}};
    for (const Symbol &s : symbols) {
        const testkit::Pattern pattern = encode(s.symbology, s.data, s.ratio);
        if (s.symbology != BARCODE_CODE39) {
            testkit::EncodeOptions none;
            const std::string text = testkit::encode(s.symbology, s.data, none).text;
            ASSERT_EQ(text.find_first_of("1278"), std::string::npos) << text;
        }
        for (double g : {-0.2, -0.1, 0.0, 0.1, 0.2, 0.3}) {
            testkit::RenderParams print = clean_print();
            print.ink_spread = g;
            const POLYSCAN_T &p = read(pattern, print, 2);
            for (int i = 0; i < 2; ++i)
                EXPECT_NEAR(p.SIP[i].COP->TIP->GAIN, g, 0.03) << s.data << " spread " << g << " scan " << i;
        }
    }
}

TEST_F(Measurement, CleanSymbolsGradeAOverTenScans) {
    struct Symbol {
        int symbology;
        const char *data;
        double ratio;
    };
    const Symbol symbols[] = {
        {BARCODE_CODE39, "CLEAN39", 3.0},       {BARCODE_CODE39, "RATIO 2-1", 2.0},
        {BARCODE_EANX, "501234567890", 0},      {BARCODE_UPCA, "03600029145", 0},
        {BARCODE_EANX, "9638507", 0},           {BARCODE_UPCE, "0123456", 0},
        {BARCODE_EANX, "501234567890+12", 0},   {BARCODE_EANX, "400638133393+51234", 0},
        {BARCODE_UPCA, "03600029145+12345", 0}, {BARCODE_UPCE, "0123456+98", 0},
    };
    for (const Symbol &s : symbols) {
        const POLYSCAN_T &p = read(encode(s.symbology, s.data, s.ratio), clean_print(), 10);
        const ANSIPARM_T &g = *p.AVGE[0].APP;
        EXPECT_EQ(p.NOUNIQUE, 1) << s.data;
        EXPECT_EQ(g.OVERALL, 4.0f) << s.data;
        EXPECT_EQ(g.DECODABILITY, 4.0f) << s.data;
        EXPECT_EQ(g.DECODE, 4.0f) << s.data;
        for (int i = 0; i < p.NUMSCANS; ++i) EXPECT_EQ(p.SIP[i].BCP->ERRMASK, 0u) << s.data << " scan " << i;
    }
}

TEST_F(Measurement, NominalQuietZones) {
    struct Case {
        int symbology;
        const char *data;
        uint16_t left, right;
    };
    const Case cases[] = {
        {BARCODE_EANX, "501234567890", 11, 7},     {BARCODE_UPCA, "03600029145", 9, 9},
        {BARCODE_EANX, "9638507", 7, 7},           {BARCODE_EANX, "501234567890+12", 11, 5},
        {BARCODE_UPCA, "03600029145+12345", 9, 5}, {BARCODE_CODE39, "QZ", 10, 10},
    };
    for (const Case &c : cases) {
        const POLYSCAN_T &p = read(encode(c.symbology, c.data), clean_print());
        EXPECT_EQ(p.SIP[0].TSP->LMAR.NOM, c.left) << c.data;
        EXPECT_EQ(p.SIP[0].TSP->RMAR.NOM, c.right) << c.data;
    }
}

TEST_F(Measurement, NarrowQuietZoneBoundedByADarkArea) {
    // EAN-8 wants 7 modules on the left. The dark area makes the margin end
    // inside the profile, so the measured width is judged.
    struct Case {
        double margin;
        MVAL_E verdict;
        float decode;
    };
    const Case cases[] = {{6.7, MARGIN_DODGY, 4}, {6.4, MARGIN_BAD, 0}, {8.0, MARGIN_TIMEOUT, 4}};
    for (const Case &c : cases) {
        testkit::RenderParams print = clean_print();
        print.quiet_left = c.margin;
        print.dark_left = c.margin;
        const POLYSCAN_T &p = read(encode(BARCODE_EANX, "9638507"), print, 2);
        for (int i = 0; i < 2; ++i) {
            const SCANINFO_T &s = p.SIP[i];
            // The profile keeps the nominal quiet zone and half a module
            // more: a wider margin is measured that far and reported open.
            if (c.margin < 7) {
                EXPECT_NEAR(s.TSP->LMAR.MODU, c.margin, 0.1) << c.margin;
            }
            EXPECT_EQ(s.TSP->LMAR.CHK, c.verdict) << c.margin << " scan " << i;
            EXPECT_EQ(s.COP->APP->DECODE, c.decode) << c.margin;
            EXPECT_EQ((s.BCP->ERRMASK & ERRMASK_MARGIN) != 0, c.verdict == MARGIN_BAD) << c.margin;
        }
    }
}

TEST_F(Measurement, StoredFilesRemeasureAtEveryRecalcLevel) {
    // Every seed of the scan-file fuzzer, remeasured at each recalc level:
    // values from a file (module widths of 1e38 among them) must not make
    // the measurement overflow an integer.
    for (const char *name : {"huge_module_width.scn", "three_scans.scn", "one_scan_block.scn", "crlf.scn"}) {
        const std::string path = std::string(LOAD_CORPUS) + "/" + name;
        for (int32_t recalc : {0, 1, 2, 3}) {
            tarnix::settings().general.recalc = recalc;
            char block[256];
            int32_t length = sizeof block;
            const int32_t r = mervo_load(path.c_str(), &length, block);
            EXPECT_LE(r, 0) << name;
            EXPECT_LE(mervo_data()->NUMSCANS, mervo_data()->MAXSCANS - 1) << name;
        }
    }
}

// ---- Profile elements: the element search against its plain rule ----------------

// The element search as one walk of the profile, sample by sample: the rule
// the engine's search must follow exactly.
using tarnix::Found;
using tarnix::Profile;

constexpr int kMaxElements = MERVO_BARSIZE;
constexpr int32_t kNoInflectionDark = 0;
constexpr int32_t kNoInflectionLight = 65535;

int trunc_int(float v) { return tarnix::saturate<int>(v); }

float crossing(int32_t level, int32_t from, int32_t to) {
    return to == from ? 0.0f : static_cast<float>(level - from) / static_cast<float>(to - from);
}

// Where the quiet zone beside a bar ends: from sample `from` (in the first or
// last bar) walk in `step` direction through the rest of the bar and then
// through the margin (light, or dark when `dark_margin`), at most to `limit`.
// When the margin ends inside the profile (`bounded`), the result is its last
// sample; otherwise it is `limit`.
int margin_boundary(const uint16_t *s, int from, int step, int limit, bool dark_margin, int32_t t, bool &bounded) {
    auto in_margin = [&](int k) { return dark_margin ? s[k] < t : s[k] > t; };
    int k = from;
    while (k != limit && !in_margin(k)) k += step;
    while (k != limit && in_margin(k)) k += step;
    if (!in_margin(k)) {
        k = std::max(k - step, 0);
        bounded = true;
    }
    return k;
}

Found plain_find_elements(BARINFO_T *bip, const Profile &pr, int32_t t, bool local_thresholds) {
    const uint16_t *s = pr.s;
    const int last_sample = pr.count - 1;
    Found found;

    int i = margin_boundary(s, pr.first_bar, -1, 0, pr.left_dark, t, found.left_bounded);
    int j = margin_boundary(s, pr.last_bar, +1, last_sample, pr.right_dark, t, found.right_bounded);
    bip[0].START = i;

    // Quiet zones beyond nominal are left out of the search but still count
    // in the first element's width.
    const int sl = std::max(0, trunc_int(static_cast<float>(pr.first_bar - i) - pr.zl));
    const int sr = std::max(0, trunc_int(static_cast<float>(j - pr.last_bar) - pr.zr));
    const int a = static_cast<int>(std::min<int64_t>(int64_t{i} + sl, last_sample));
    const int b = static_cast<int>(std::max<int64_t>(int64_t{j} - sr, a));

    float acc = static_cast<float>(sl);
    bool dark = s[a] < t;
    int32_t peak = s[a];
    int peakpos = a + 1;
    int32_t inflection = dark ? kNoInflectionDark : kNoInflectionLight;
    int last_slope = dark ? -1 : 1;
    int e = 0;
    bool full = false;

    for (int k = a + 1; k < b; ++k) {
        const int32_t p = s[k - 1];
        const int32_t c = s[k];
        const int slope = (c > p) - (c < p);
        if (slope != 0) {
            if (slope != last_slope) {
                if (dark ? p > inflection : p < inflection) inflection = p;
            }
            last_slope = slope;
        }
        const bool continues = dark ? c < t : c > t;
        if (continues) {
            if (dark ? c < peak : c > peak) {
                peak = c;
                peakpos = k;
            }
            acc += 1.0f;
            continue;
        }
        acc += crossing(t, p, c);
        BARINFO_T &el = bip[e];
        el.WIDTH = acc;
        el.PEAK = static_cast<uint16_t>(peak);
        el.INFLECTION = static_cast<uint16_t>(inflection);
        el.ERN = static_cast<uint16_t>(std::abs(peak - inflection));
        el.PEAKPOS = peakpos;
        acc = 1.0f - crossing(t, p, c);
        dark = !dark;
        peak = c;
        peakpos = k;
        inflection = dark ? kNoInflectionDark : kNoInflectionLight;
        if (++e == kMaxElements) {
            full = true;
            break;
        }
        bip[e].START = k;
    }

    if (full) {
        found.last = kMaxElements - 1;
    } else {
        if (dark ? inflection < peak : inflection > peak) inflection = peak;
        BARINFO_T &el = bip[e];
        el.WIDTH = acc;
        el.PEAK = static_cast<uint16_t>(peak);
        el.INFLECTION = static_cast<uint16_t>(inflection);
        el.ERN = static_cast<uint16_t>(std::abs(peak - inflection));
        el.PEAKPOS = b;
        found.last = e;
    }

    if (!local_thresholds || found.last < 1) return found;

    // Second pass: each edge at the threshold halfway between the peaks of
    // the two elements it separates.
    acc = static_cast<float>(bip[0].PEAKPOS) + static_cast<float>(sl) - static_cast<float>(a + 1);
    int32_t prev = s[std::min(a + 1, last_sample)];
    for (int el = 0; el < found.last; ++el) {
        const int32_t here = bip[el].PEAK;
        const int32_t next = bip[el + 1].PEAK;
        const int32_t local = (here + next) / 2;
        const bool rising = next >= here;
        const int to = std::min(bip[el + 1].PEAKPOS, last_sample);
        for (int k = std::max(bip[el].PEAKPOS, 0); k <= to; ++k) {
            const int32_t c = s[k];
            const bool crossed = rising ? (prev < local && local <= c) : (prev > local && local >= c);
            if (crossed) {
                const float f = crossing(local, prev, c);
                acc += f;
                bip[el].WIDTH = acc;
                acc = -f;
            } else {
                acc += 1.0f;
            }
            prev = c;
        }
    }
    if (!full) bip[found.last].WIDTH = static_cast<float>(sr) + acc + 1.0f;
    return found;
}

uint32_t float_bits(float v) { return std::bit_cast<uint32_t>(v); }

TEST(ElementCounting, AddingOnesInStepsOrAtOnce) {
    // Starts below 1.0 (the search starts at minus the part of a step),
    // fractions with every low bit set or clear, whole numbers; counts that
    // cross binades one step after or before a power of two.
    std::vector<float> starts = {0.0f, -0.0f, -1.0f, 1.0f, 0.5f, -0.5f, 1.5f, 3.0f, 2047.0f};
    for (float x = -1.0f; x < 0.0f; x = std::nextafter(x, 1.0f) + 0.0009765625f * 3.1f) starts.push_back(x);
    for (int d = 1; d <= 700; ++d) starts.push_back(-static_cast<float>(d % 97) / static_cast<float>(d));
    for (float x : {1.0f, 2.0f, 4.0f, 1024.0f})
        for (int k = 1; k <= 40; ++k) {
            starts.push_back(std::nextafter(x, 0.0f) - static_cast<float>(k % 3));
            starts.push_back(x + static_cast<float>(k) * std::numeric_limits<float>::epsilon() * x);
        }
    uint32_t seed = 99;
    for (int r = 0; r < 3000; ++r) {
        seed = seed * 1664525u + 1013904223u;
        starts.push_back(static_cast<float>(seed >> 8) * 0x1p-24f * (r % 2 ? -1.0f : 5000.0f));
    }
    // Tiny parts, whose first addition already rounds to 1.0, and the
    // ends of the second pass's range of starts.
    for (float x : {-0x1p-25f, -0x1p-24f, -0x1.8p-25f, -0x1p-30f, -0x1p-149f, std::nextafter(-1.0f, 0.0f),
                    std::nextafter(0.0f, -1.0f), std::nextafter(-1.0f, -2.0f)})
        starts.push_back(x);
    for (auto add : {tarnix::add_ones, tarnix::add_ones_past_part}) {
        for (size_t i = 0; i < starts.size(); ++i) {
            const float x = starts[i];
            for (int64_t n = 0; n <= 300; ++n)
                ASSERT_EQ(float_bits(add(x, n)), float_bits(tarnix::add_ones_by_steps(x, n))) << x << " + " << n;
            for (int64_t n : {511, 512, 1023, 1024, 1025, 4095, 4097, 65535, 65536})
                if (n < 4000 || i % 16 == 0) {
                    ASSERT_EQ(float_bits(add(x, n)), float_bits(tarnix::add_ones_by_steps(x, n))) << x << " + " << n;
                }
        }
        // Near the end of the integer path and beyond, where the plain
        // additions take over.
        for (float x : {4194300.5f, 4194303.0f, 4194304.0f, 16777215.0f, 16777216.0f})
            for (int64_t n : {0, 1, 2, 3, 5})
                EXPECT_EQ(float_bits(add(x, n)), float_bits(tarnix::add_ones_by_steps(x, n))) << x;
        EXPECT_EQ(float_bits(add(1.0f, 4194302)), float_bits(4194303.0f));
        for (float x : {-0.5f, -0x1p-30f, -0.3f})
            for (int64_t n : {2097150, 2097151, 2097152, 4194302})
                EXPECT_EQ(float_bits(add(x, n)), float_bits(tarnix::add_ones_by_steps(x, n))) << x << " + " << n;
    }
}

// Profiles the search meets and profiles that test its corners: rendered
// symbols with noise (16-bit and rounded to 8 bits), flat stretches, samples
// exactly at the threshold, the first sample at the threshold, steps of one
// level, and more elements than the records hold.
std::vector<std::vector<uint16_t>> element_profiles() {
    std::vector<std::vector<uint16_t>> all;
    const struct {
        int symbology;
        const char *data;
    } symbols[] = {{BARCODE_EANX, "501234567890"}, {BARCODE_CODE39, "ZANMOR39"}, {BARCODE_CODE128, "Tarnix-128"}};
    for (const auto &sym : symbols)
        for (double spm : {3.0, 5.5, 11.0, 17.0})
            for (double noise : {0.0, 0.004, 0.02}) {
                testkit::RenderParams r = clean_print();
                r.samples_per_module = spm;
                r.noise = noise;
                r.seed = static_cast<uint32_t>(spm * 10 + noise * 1000);
                const testkit::Profile p = testkit::render(encode(sym.symbology, sym.data), r);
                all.push_back(p.samples);
                std::vector<uint16_t> coarse = p.samples;
                for (uint16_t &v : coarse) v = static_cast<uint16_t>((v / 256) * 256);
                all.push_back(coarse);
            }
    uint32_t seed = 7;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int r = 0; r < 60; ++r) {
        // A random walk of small steps with flat stretches, on a coarse grid
        // so that samples land on the threshold.
        std::vector<uint16_t> v(static_cast<size_t>(50 + next() % 900));
        int32_t level = static_cast<int32_t>(next() % 256);
        for (uint16_t &s : v) {
            const uint32_t step = next() % 8;
            level += step < 3 ? 0 : step < 5 ? -1 : step < 7 ? 1 : static_cast<int32_t>(next() % 61) - 30;
            level = std::clamp(level, 0, 255);
            s = static_cast<uint16_t>(r % 3 == 0 ? level : level * 256 + (r % 3 == 1 ? 0 : 255));
        }
        all.push_back(v);
    }
    for (int r = 0; r < 30; ++r) {
        // Bars and spaces of uneven depth whose edges ring: the level halfway
        // between two peaks lies above or below the global threshold and is
        // crossed more than once on either side of the first crossing.
        std::vector<uint16_t> v;
        bool bar = r % 2 == 0;
        int32_t from = bar ? 50000 : 15000;
        for (int e = 0; e < 40; ++e, bar = !bar) {
            const int32_t to =
                bar ? static_cast<int32_t>(next() % 30000) : 35000 + static_cast<int32_t>(next() % 30000);
            const int width = 2 + static_cast<int>(next() % 18);
            const int32_t ring = static_cast<int32_t>(next() % 12000);
            for (int k = 0; k < width; ++k) {
                const int32_t ripple = k < 6 ? (k % 2 ? ring : -ring) / (k + 1) : 0;
                const int32_t base = k == 0 ? (from + to) / 2 : to;
                v.push_back(static_cast<uint16_t>(std::clamp(base + ripple, 0, 65535)));
            }
            from = to;
        }
        all.push_back(v);
    }
    std::vector<uint16_t> wide(20000);  // longer than the sample ring, slow waves with noise
    for (size_t i = 0; i < wide.size(); ++i)
        wide[i] = static_cast<uint16_t>(32768 + 30000 * std::sin(static_cast<double>(i) / 97.0) +
                                        static_cast<double>(next() % 2001) - 1000.0);
    all.push_back(wide);
    std::vector<uint16_t> many;  // elements of one or two samples, beyond the records
    for (int i = 0; i < 3000; ++i) many.push_back(static_cast<uint16_t>((i / (1 + i % 2)) % 2 ? 60000 : 1000));
    all.push_back(many);
    all.push_back(std::vector<uint16_t>(40, 32768));                      // flat
    all.push_back({40000});                                               // one sample
    all.push_back({100, 60000});                                          // one step
    all.push_back({32768, 32768, 100, 100, 32768, 60000, 32768, 32768});  // at t throughout
    return all;
}

TEST(ElementSearch, MatchesThePlainWalkSampleBySample) {
    int compared = 0;
    // With the wider vectors where the processor has them, and without.
    for (bool wide : {true, false})
        for (const std::vector<uint16_t> &samples : element_profiles()) {
            tarnix::set_element_wide_vectors(wide);
            const int count = static_cast<int>(samples.size());
            const auto [lo, hi] = std::minmax_element(samples.begin(), samples.end());
            const int32_t mid = (*lo + *hi) / 2;
            const int32_t thresholds[] = {mid, *lo, *hi, mid + 1, 32768, samples[0], samples[samples.size() / 3]};
            for (int32_t t : thresholds)
                for (int layout = 0; layout < 6; ++layout)
                    for (bool local : {true, false}) {
                        Profile pr;
                        pr.s = samples.data();
                        pr.count = count;
                        pr.first_bar = layout < 3 ? count / 10 : (layout * 7) % count;
                        pr.last_bar = layout < 3 ? count - 1 - count / 10 : count - 1 - (layout * 5) % count;
                        pr.zl = layout == 1 ? 0.0f : layout == 2 ? 1e9f : static_cast<float>(count) / 40.0f + 0.37f;
                        pr.zr = layout == 1 ? 0.0f : static_cast<float>(count) / 33.0f + 0.61f;
                        pr.left_dark = layout == 4;
                        pr.right_dark = layout >= 4;
                        std::vector<BARINFO_T> fast(MERVO_BARSIZE), plain(MERVO_BARSIZE);
                        for (size_t i = 0; i < fast.size(); ++i)
                            fast[i] = plain[i] = BARINFO_T{-7, -1.5f, 11, 12, 13, -9};
                        const Found f = tarnix::find_elements(fast.data(), pr, t, local);
                        const Found p = plain_find_elements(plain.data(), pr, t, local);
                        ASSERT_EQ(f.last, p.last);
                        ASSERT_EQ(f.left_bounded, p.left_bounded);
                        ASSERT_EQ(f.right_bounded, p.right_bounded);
                        for (size_t i = 0; i < fast.size(); ++i) {
                            const BARINFO_T &x = fast[i];
                            const BARINFO_T &y = plain[i];
                            ASSERT_TRUE(x.START == y.START && float_bits(x.WIDTH) == float_bits(y.WIDTH) &&
                                        x.PEAK == y.PEAK && x.INFLECTION == y.INFLECTION && x.ERN == y.ERN &&
                                        x.PEAKPOS == y.PEAKPOS)
                                << "element " << i << " of " << p.last << ": width " << x.WIDTH << " / " << y.WIDTH
                                << ", peak " << x.PEAK << " / " << y.PEAK << " at " << x.PEAKPOS << " / " << y.PEAKPOS
                                << ", inflection " << x.INFLECTION << " / " << y.INFLECTION << "; " << count
                                << " samples, t " << t << ", layout " << layout << (local ? ", local" : "")
                                << (wide ? "" : ", baseline vectors");
                        }
                        // The edge contrast and defect extremes the second
                        // pass takes on its way, against the records.
                        ASSERT_EQ(f.edges.has_value(), local && p.last >= 1);
                        if (f.edges) {
                            int least_step = 65535, largest_ern = 0;
                            for (int i = 0; i <= p.last; ++i) {
                                if (i > 0)
                                    least_step = std::min(least_step, std::abs(plain[i].PEAK - plain[i - 1].PEAK));
                                largest_ern = std::max<int>(largest_ern, plain[i].ERN);
                            }
                            ASSERT_EQ(f.edges->least_step, least_step);
                            ASSERT_EQ(f.edges->largest_ern, largest_ern);
                        }
                        ++compared;
                    }
        }
    tarnix::set_element_wide_vectors(true);
    EXPECT_GT(compared, 6000);
}

// The window's extremes against a plain walk: every window length up to a
// few hundred samples at several offsets (the vector blocks, their overlap at
// the end and the short plain walk), the extremes planted at every place of
// some windows, over samples near the middle of the scale (where the sign
// bias of the vector compare matters) and over the whole scale.
TEST(ElementSearch, WindowExtremesAreTheLeastAndGreatestSample) {
    std::vector<uint16_t> s(400);
    uint32_t seed = 7;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto plain = [&](int from, int to) {
        uint16_t lo = 65535, hi = 0;
        for (int k = from; k < to; ++k) lo = std::min(lo, s[k]), hi = std::max(hi, s[k]);
        return std::pair{lo, hi};
    };
    int wrong = 0;
    for (int round = 0; round < 12; ++round) {
        tarnix::set_element_wide_vectors(round < 6);  // and the baseline vectors
        for (auto &v : s) v = static_cast<uint16_t>(round % 2 ? next() : 0x7F00u + next() % 0x200u);
        for (int from = 0; from < 4; ++from)
            for (int to = from; to <= from + 300; ++to) {
                wrong += tarnix::window_extremes(s.data(), from, to) != plain(from, to);
                if (round % 6 < 2 && (to - from) % 37 == 1)
                    for (int at = from; at < to; ++at)
                        for (uint16_t planted : {0, 65535, 0x7FFF, 0x8000}) {
                            const uint16_t kept = s[at];
                            s[at] = planted;
                            wrong += tarnix::window_extremes(s.data(), from, to) != plain(from, to);
                            s[at] = kept;
                        }
            }
    }
    tarnix::set_element_wide_vectors(true);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
