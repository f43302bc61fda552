// What the engine measures on symbols printed with known faults: rendered
// from libzint encodings by testkit with chosen reflectances, spots, voids,
// ink spread and quiet zones, read live, and compared with what was printed.
#include <gtest/gtest.h>
#include <zint.h>

#include <cmath>
#include <string>

#include "engine_host.h"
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

}  // namespace
