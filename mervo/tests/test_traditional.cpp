// Traditional measurement of hand-made scans: gain and module width,
// tolerance, print contrast signal levels and quiet zones.
#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "decoders/symbology.h"
#include "ean_symbols.h"
#include "engine_host.h"
#include "frame/engine.h"
#include "measure/errmask.h"
#include "measure/measure.h"
#include "mervo.h"
#include "scan_fixture.h"
#include "symbology_ops.h"
#include "testkit/testkit.h"

namespace {

using testscan::Scan;

// Restores the engine settings a test changes.
class Traditional : public ::testing::Test {
  protected:
    // Copied when the fixture is built, before any test body runs, so it holds the settings as
    // they were on entry. TearDown writes the copy back, so a test that changes pcsbars, marginz
    // or average cannot leak that value into later tests.
    tarnix::GeneralSettings saved = tarnix::settings().general;
    void TearDown() override { tarnix::settings().general = saved; }
};

// The expected tolerances show how each symbology's result is built. Code 39 uses (12N - 8) / 81,
// so N 2.5 gives 22/81. N 3.4 is treated as 3, giving 28/81. ITF at N 2.5 gives (45 - 21) / 80 =
// 0.3. EAN depends only on the module width: 330 um gives 0.305, 229 um gives 0, and 232 um gives
// 1 - 900/910. Code 93 switches at 190 um, where 190 gives (85.5 - 25) / 190 and 189 gives a flat
// 0.3.
TEST_F(Traditional, Tolerance) {
    struct Case {
        const char *what;
        int symbology;
        float wnr, nbw, tol;
    };
    // Each case gives the wide-to-narrow ratio, the module width in micrometres and the expected
    // tolerance. The MSI rows step at 200/201 and 500/501, which puts each width on both sides of
    // a boundary.
    const Case cases[] = {
        {"EAN 330 um (100 %)", EAN, 0, 330, 0.305f},
        {"EAN 250 um (76 %)", EAN, 0, 250, 1.0f - 900.0f / 988.0f},
        {"EAN 229 um (69 %)", EAN, 0, 229, 0.0f},
        {"EAN 232 um (70 %)", EAN, 0, 232, 1.0f - 900.0f / 910.0f},
        {"EAN 660 um (200 %)", EAN, 0, 660, 0.47f - 216.0f / 2600.0f},
        {"EAN without module", EAN, 0, 0, 0.0f},
        {"Code 39 N 2.5", C39, 2.5f, 250, (12 * 2.5f - 8) / 81},
        {"Code 39 N capped at 3", C39, 3.4f, 250, 28.0f / 81},
        {"ITF N 2.5", ITF, 2.5f, 250, (18 * 2.5f - 21) / 80},
        {"Codabar N 2.5", CBAR, 2.5f, 250, (5 * 2.5f - 8) / 20},
        {"Code 128", C128, 0, 250, 0.33f},
        {"DataBar", RSS, 0, 250, 0.33f},
        {"MSI 200", MSI, 0, 200, 0.1875f},
        {"MSI 201", MSI, 0, 201, 0.25f},
        {"MSI 400", MSI, 0, 400, 0.25f},
        {"MSI 500", MSI, 0, 500, 0.3f},
        {"MSI 501", MSI, 0, 501, 0.33333334f},
        {"Code 93 190", C93, 0, 190, (0.45f * 190 - 25) / 190},
        {"Code 93 189", C93, 0, 189, 0.3f},
        {"no symbology", NOSYMB, 2.5f, 250, 0.0f},
    };
    for (const Case &c : cases) {
        // Zero-initialised, so WNR is the only field tolerance can read as non-zero. The module
        // width is passed as its own argument, not through the struct.
        TRADINFO_T t{};
        t.WNR = c.wnr;
        EXPECT_FLOAT_EQ(tarnix::tolerance(t, c.symbology, c.nbw), c.tol) << c.what;
    }
}

// The verdict comes from ACT, MODU and NOM together with whether the margin ended at a bar. 6.7 of
// 7 modules is dodgy, while 6.5 and 6.4 are bad, so the dodgy band starts above 6.5. A wide margin
// that runs out of the profile is a timeout. A narrow one that also runs out cannot be checked. A
// margin with no measurement at all is unknown.
TEST_F(Traditional, MarginVerdict) {
    struct Case {
        const char *what;
        uint16_t nom;
        float modu;
        uint16_t act;
        bool bounded;
        MVAL_E chk;
    };
    const Case cases[] = {
        {"wide enough, ends at a bar", 7, 9.0f, 900, true, MARGIN_OK},
        {"exactly nominal", 7, 7.0f, 700, true, MARGIN_OK},
        {"wide enough, runs out of the profile", 7, 9.0f, 900, false, MARGIN_TIMEOUT},
        {"wide enough, reader timeout", 7, 90.0f, 8192, true, MARGIN_TIMEOUT},
        {"6.7 of 7", 7, 6.7f, 670, true, MARGIN_DODGY},
        {"6.4 of 7", 7, 6.4f, 640, true, MARGIN_BAD},
        {"6.5 of 7", 7, 6.5f, 650, true, MARGIN_BAD},
        {"narrow after a timeout", 7, 3.0f, 8192, false, MARGIN_NOCHK},
        {"not measured", 7, 0.0f, 0, true, MARGIN_UNKNOWN},
    };
    for (const Case &c : cases) {
        // CHK starts as MARGIN_OK, so every other expected verdict must be written by
        // margin_verdict itself. An OK expectation only shows that it either wrote OK or left the
        // field alone.
        MARGINFO_T m{c.nom, c.modu, c.act, MARGIN_OK};
        tarnix::margin_verdict(m, c.bounded);
        EXPECT_EQ(m.CHK, c.chk) << c.what;
    }
}

// Trace of "two of each": elements 1 to 6 are 3000, 50000, 4000, 52000, 2000 and 30000. At
// threshold 30000 the light peaks are 50000, 52000 and 30000, and the best two average to 51000.
// The dark peaks are 3000, 4000 and 2000, and the lowest two average to 2500. In "one dark peak"
// the second dark slot stays 65535, which gives (3000 + 65535) / 2 = 34267.5.
TEST_F(Traditional, PcsLevels) {
    struct Case {
        const char *what;
        int pcsbars;
        std::vector<uint16_t> peaks;  // elements 0 .. BC
        float light, dark;
    };
    const Case cases[] = {
        // Quiet zones (first and last) are not counted; a peak on the threshold is light.
        {"two of each", 2, {64000, 3000, 50000, 4000, 52000, 2000, 30000, 63000}, 51000.0f, 2500.0f},
        // Too few dark peaks: the unfilled entry keeps its starting value.
        {"one dark peak", 2, {64000, 3000, 50000, 40000, 52000, 45000, 51000, 63000}, 51500.0f, 34267.5f},
        {"too few elements", 2, {64000, 3000, 50000, 4000, 52000, 63000}, 0.0f, 0.0f},
        {"pcsbars 8, 17 transitions", 8, std::vector<uint16_t>(18, 50000), 0.0f, 0.0f},
        {"pcsbars 0", 0, {64000, 3000, 50000, 4000, 52000, 2000, 30000, 63000}, 0.0f, 0.0f},
    };
    for (const Case &c : cases) {
        tarnix::settings().general.pcsbars = c.pcsbars;
        // BARINFO_T entries are indexed 0 to BC. Index 0 and index BC are the quiet zones that
        // pcs_levels skips.
        std::vector<BARINFO_T> e(c.peaks.size());
        for (size_t i = 0; i < e.size(); ++i) e[i].PEAK = c.peaks[i];
        ANSISCAN_T scan{};
        scan.BIP = e.data();
        // BC is the index of the last element, not the element count.
        scan.BC = static_cast<uint16_t>(e.size() - 1);
        // Both outputs start at -1. The cases that expect 0 therefore prove that pcs_levels writes
        // zeros when it rejects the input; it does not leave the outputs untouched. Examples are
        // four inner elements with pcsbars 2, sixteen with pcsbars 8, and pcsbars 0.
        float light = -1, dark = -1;
        tarnix::pcs_levels(light, dark, scan, 30000);
        EXPECT_FLOAT_EQ(light, c.light) << c.what;
        EXPECT_FLOAT_EQ(dark, c.dark) << c.what;
    }
}

TEST_F(Traditional, PcsLevelsAreTheMeansOfTheBestPeaks) {
    // The means of the pcsbars highest light and lowest dark peaks, the
    // lists filled up with 0 and 65535, against a plain sort; eight peaks
    // (the shipped setting) has a path of its own. Peaks from a small set
    // of values (ties, peaks on the threshold) and at random, few or many
    // of one kind.
    uint32_t seed = 99;
    // Linear congruential step. Dropping the low 8 bits returns the higher, better-mixed 24 bits.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const uint16_t threshold = 30000;
    int compared = 0;
    for (int round = 0; round < 400; ++round) {
        // One round in five draws pcsbars from 1 to 12. The rest use 8, which the header comment
        // says takes a separate path in pcs_levels.
        const int pcsbars = round % 5 == 0 ? static_cast<int>(1 + next() % 12) : 8;
        // The inner element count (count - 1) is at least 2 * pcsbars + 1. That keeps every round
        // above the sizes that the PcsLevels cases show coming back as zeros.
        const int count = 2 * pcsbars + 2 + static_cast<int>(next() % 120);
        // Shares near 0 or 100 leave one kind with fewer than pcsbars peaks. That forces the 0 and
        // 65535 fill values into the means.
        const uint32_t light_share = next() % 101;  // percent of peaks at or above the threshold
        std::vector<BARINFO_T> e(static_cast<size_t>(count) + 1);
        for (BARINFO_T &x : e) {
            const bool light = next() % 100 < light_share;
            const uint32_t r = next();
            // Multiples of 5000 from 0 to 30000 produce many ties. A dark draw of 30000 lands
            // exactly on the threshold, and the reference below counts it as light, just as
            // pcs_levels must.
            const uint16_t coarse = static_cast<uint16_t>(r % 7 * 5000);
            // Light values reach at most 30000 + 35535 = 65535, so the uint16 cast never wraps.
            // Dark values stay below 30000.
            x.PEAK = r % 3 == 0 ? (light ? static_cast<uint16_t>(threshold + coarse) : coarse)
                     : light    ? static_cast<uint16_t>(threshold + r % (65536 - threshold))
                                : static_cast<uint16_t>(r % threshold);
        }
        std::vector<uint16_t> lights, darks;
        // The reference walks elements 1 to count - 1 and skips both quiet zones, as pcs_levels
        // does. A peak equal to the threshold goes to the light list.
        for (int i = 1; i <= count - 1; ++i) (e[i].PEAK >= threshold ? lights : darks).push_back(e[i].PEAK);
        std::sort(lights.begin(), lights.end(), std::greater<>());
        std::sort(darks.begin(), darks.end());
        // Short lists are padded to pcsbars with the starting values pcs_levels uses for unfilled
        // slots: 0 for light and 65535 for dark.
        lights.resize(std::max(lights.size(), static_cast<size_t>(pcsbars)), 0);
        darks.resize(std::max(darks.size(), static_cast<size_t>(pcsbars)), 65535);
        // 64-bit sums cannot overflow: at most 12 peaks of 65535 each.
        uint64_t hs = 0, ls = 0;
        for (int i = 0; i < pcsbars; ++i) {
            hs += lights[static_cast<size_t>(i)];
            ls += darks[static_cast<size_t>(i)];
        }
        tarnix::settings().general.pcsbars = pcsbars;
        ANSISCAN_T scan{};
        scan.BIP = e.data();
        // BC equals count because e holds count + 1 elements, the quiet zones included.
        scan.BC = static_cast<uint16_t>(count);
        float light = -1, dark = -1;
        tarnix::pcs_levels(light, dark, scan, threshold);
        // ASSERT_EQ is exact, not FLOAT_EQ. The function's mean must round to the same float as
        // the integer sum divided by pcsbars.
        ASSERT_EQ(light, static_cast<float>(hs) / static_cast<float>(pcsbars)) << "round " << round;
        ASSERT_EQ(dark, static_cast<float>(ls) / static_cast<float>(pcsbars)) << "round " << round;
        ++compared;
    }
    EXPECT_EQ(compared, 400);
}

// MSI always gets 0.5, and Code 39 and no symbology get 0.75, whatever the levels are. EAN uses d
// = log10(ADMAX / light) and b = 2.6 d + 0.3. At half scale, d ≈ 0.301 and b ≈ 1.083, so the dark
// level may reach 65280 × 10^-1.083 ≈ 5396. That gives (32640 - 5396) / 32640 ≈ 0.835. A light
// level of zero or an A/D range of zero returns 1.0.
TEST_F(Traditional, PcsMinimum) {
    EXPECT_FLOAT_EQ(tarnix::pcs_minimum(MSI, 50000, 65280), 0.5f);
    EXPECT_FLOAT_EQ(tarnix::pcs_minimum(C39, 50000, 65280), 0.75f);
    EXPECT_FLOAT_EQ(tarnix::pcs_minimum(NOSYMB, 50000, 65280), 0.75f);
    EXPECT_FLOAT_EQ(tarnix::pcs_minimum(EAN, 0, 65280), 1.0f) << "no light level";
    EXPECT_FLOAT_EQ(tarnix::pcs_minimum(EAN, 50000, 0), 1.0f) << "no A/D range";
    // Full-scale light: d = 0, b = 0.3, the dark level may reach 10^-0.3 of it.
    EXPECT_NEAR(tarnix::pcs_minimum(EAN, 65280, 65280), 1.0 - std::pow(10.0, -0.3), 1e-6);
    // Light at 50 %: d = log10 2, b = 2.6 d + 0.3.
    const double b = 2.6 * std::log10(2.0) + 0.3;
    // The expected value is the PCS with the dark level set to its allowed limit, (light - dark) /
    // light.
    EXPECT_NEAR(tarnix::pcs_minimum(EAN, 32640, 65280), (32640 - 65280 * std::pow(10.0, -b)) / 32640, 1e-6);
}

// Builds the character values the test writes into CHARGAIN_T.C. Odd-parity left digits are offset
// by 16, even-parity ones are the digit itself, and right digits are offset by 48.
constexpr uint32_t A(uint32_t d) { return 16 + d; }  // left digit, odd parity
constexpr uint32_t B(uint32_t d) { return d; }       // left digit, even parity
constexpr uint32_t C(uint32_t d) { return 48 + d; }  // right digit

// The UPC-A and EAN-13 lists differ only in their left parities, yet their left margins differ (9
// against 11). So nominal_margins reads the parity sequence, not just the character count.
// Whenever add-on characters follow, the right margin drops to 5.
TEST_F(Traditional, NominalMargins) {
    struct Case {
        const char *what;
        int symbology;
        std::vector<uint32_t> chars;
        uint16_t left, right;
    };
    const std::vector<uint32_t> upca{42,   A(0), A(3), A(6), A(0), A(0), A(0), 43,
                                     C(0), C(0), C(1), C(2), C(3), C(4), 44};
    const std::vector<uint32_t> ean13_5{42,   A(0), B(1), B(2), A(3), A(4), B(5), 43,
                                        C(0), C(0), C(1), C(2), C(3), C(4), 44};
    const std::vector<uint32_t> ean8{42, A(1), A(2), A(3), A(4), 43, C(5), C(6), C(7), C(0), 44};
    // Takes the list by value and returns the extended copy, so the shared base lists stay
    // unchanged between cases.
    auto with = [](std::vector<uint32_t> v, std::initializer_list<uint32_t> more) {
        v.insert(v.end(), more);
        return v;
    };
    const Case cases[] = {
        {"UPC-A", EAN, upca, 9, 9},
        {"EAN-13 first digit 5", EAN, ean13_5, 11, 7},
        {"EAN-8", EAN, ean8, 7, 7},
        {"EAN-13 with two-digit add-on", EAN, with(ean13_5, {46, A(1), 47, B(2)}), 11, 5},
        {"UPC-A with five-digit add-on", EAN, with(upca, {46, A(1), 47, B(2), 47, A(3), 47, B(4), 47, A(5)}), 9, 5},
        {"EAN-8 with two-digit add-on", EAN, with(ean8, {46, A(1), 47, B(2)}), 7, 5},
        {"UPC-E number system 0", EAN, {42, B(1), B(2), B(3), A(4), A(5), A(6), 45}, 9, 7},
        {"UPC-E number system 1", EAN, {42, A(1), A(2), B(3), A(4), B(5), B(6), 45}, 9, 7},
        {"UPC-E with two-digit add-on", EAN, {42, B(1), B(2), B(3), A(4), A(5), A(6), 45, 46, A(1), 47, B(2)}, 9, 5},
        {"EAN without characters", EAN, {}, 9, 9},
        {"Code 39", C39, {'*', 'A', '*'}, 10, 10},
        {"DataBar", RSS, {}, 1, 1},
        {"no symbology", NOSYMB, {}, 10, 10},
    };
    for (const Case &c : cases) {
        Scan s;
        s.b.SYMB = static_cast<SYMB_E>(c.symbology);
        // CC doubles as the write index, so after the loop it equals the number of characters
        // given.
        for (uint32_t v : c.chars) s.cgp[s.t.CC++].C = v;
        tarnix::nominal_margins(s.scan);
        EXPECT_EQ(s.t.LMAR.NOM, c.left) << c.what;
        EXPECT_EQ(s.t.RMAR.NOM, c.right) << c.what;
    }
}

// marginz is the number of characters at each end whose Z is averaged into the end module. 0, or
// more than there are, means every character. With Z values 80, 80, 40 and 40 and marginz 2, the
// left end averages to 80 and the right to 40. With no characters the module is 0 and MODU stays
// 0, not a division by zero.
TEST_F(Traditional, MeasuredMarginsAndEndModules) {
    struct Case {
        const char *what;
        int32_t marginz;
        std::vector<float> z;
        float left_module, right_module;
    };
    const Case cases[] = {
        {"all characters", 0, {80, 80, 40, 40}, 60, 60},
        {"two at each end", 2, {80, 80, 40, 40}, 80, 40},
        {"more than there are", 5, {80, 80, 40, 40}, 60, 60},
        {"no characters", 1, {}, 0, 0},
    };
    for (const Case &c : cases) {
        tarnix::settings().general.marginz = c.marginz;
        Scan s;
        for (float z : c.z) s.cgp[s.t.CC++].Z = z;
        s.s.BC = 40;
        // WIDTH is in samples of 32 ticks, and ACT is that width times 32. Here 22.5 × 32 = 720.
        s.bip[0].WIDTH = 22.5f;   // 720 ticks
        // 10.3 × 32 = 329.6, and ACT is expected to be 329, so the conversion truncates rather
        // than rounds.
        s.bip[40].WIDTH = 10.3f;  // 329.6 ticks
        EXPECT_FLOAT_EQ(tarnix::end_module(s.t, false), c.left_module) << c.what;
        EXPECT_FLOAT_EQ(tarnix::end_module(s.t, true), c.right_module) << c.what;
        tarnix::measured_margins(s.scan);
        EXPECT_EQ(s.t.LMAR.ACT, 720) << c.what;
        EXPECT_EQ(s.t.RMAR.ACT, 329) << c.what;
        // MODU is the margin in modules, ACT divided by the end module. For example, 720 / 60 =
        // 12.
        EXPECT_FLOAT_EQ(s.t.LMAR.MODU, c.left_module > 0 ? 720.0f / c.left_module : 0.0f) << c.what;
        EXPECT_FLOAT_EQ(s.t.RMAR.MODU, c.right_module > 0 ? 329.0f / c.right_module : 0.0f) << c.what;
    }
}

// 3000 samples × 32 = 96000 ticks, which does not fit in uint16. ACT is expected to hold at 65535
// instead of wrapping to 96000 - 65536.
TEST_F(Traditional, MeasuredMarginSaturatesInsteadOfWrapping) {
    Scan s;
    s.s.BC = 10;
    s.bip[0].WIDTH = 3000.0f;  // 96000 ticks
    s.bip[10].WIDTH = 5.0f;
    tarnix::measured_margins(s.scan);
    EXPECT_EQ(s.t.LMAR.ACT, 65535);
    EXPECT_EQ(s.t.RMAR.ACT, 160);
}

// Lays out characters given as module strings (1 = dark) on BARS: each
// module is 10 ticks, every dark element grows by `growth` ticks and every
// light one shrinks by as much. `gap` light modules precede a character.
struct Printed {
    // One character per string, read from left to right. '1' marks a dark module and '0' a light
    // one.
    std::string modules;
    // Light modules laid down as one element ahead of the character. The element is counted in
    // COUNT but not in SELEM.
    int gap = 0;
    // Ticks added to each dark element and taken from each light one. 2 ticks on a 10-tick module
    // is a gain of 0.2.
    float growth = 2.0f;
};

// Fills cgp as a decoder would and BARS as a reader would. ACTSP points at the character's first
// element, which is the gap when there is one. Trace of "101" with growth 2: elements 12, 8, 12,
// so SELEM 3, DKTOT 2 and PATT 0b010.
void print(Scan &s, const std::vector<Printed> &chars) {
    std::vector<uint16_t> bars{100};  // leading quiet zone
    auto element = [&](int modules, bool dark, float growth) {
        bars.push_back(static_cast<uint16_t>(10.0f * modules + (dark ? growth : -growth)));
    };
    for (const Printed &p : chars) {
        CHARGAIN_T &cg = s.cgp[s.t.CC++];
        cg = {};
        // bars.size() is taken before pushing, so ACTSP is the index the next element will get.
        cg.ACTSP = static_cast<uint16_t>(bars.size());
        if (p.gap) element(p.gap, false, p.growth);
        cg.CMODS = static_cast<uint16_t>(p.modules.size());
        for (char m : p.modules) {
            // PATT gets a 1 for each light module, first module in the highest bit. A pattern's
            // top bit therefore tells the colour of its first element.
            cg.PATT = (cg.PATT << 1) | (m == '0' ? 1u : 0u);
            if (m == '1') cg.DKTOT += 1.0f;
        }
        // Consecutive equal modules merge into one element. "0001101" yields 28, 22, 8 and 12 at
        // growth 2.
        for (size_t i = 0; i < p.modules.size();) {
            size_t j = i;
            while (j < p.modules.size() && p.modules[j] == p.modules[i]) ++j;
            element(static_cast<int>(j - i), p.modules[i] == '1', p.growth);
            ++cg.SELEM;
            i = j;
        }
        // COUNT covers the gap plus the character's own elements. The gap is always a single light
        // element.
        cg.COUNT = static_cast<uint16_t>(cg.SELEM + (p.gap ? 1 : 0));
    }
    bars.push_back(100);
    for (size_t i = 0; i < bars.size(); ++i) s.bars[i] = bars[i];
    // BC is the last index, the trailing quiet zone.
    s.b.BC = static_cast<uint16_t>(bars.size() - 1);
}

// Start guard, a left and a right "0", centre and end guards, then the add-on
// guard after its gap.
const std::vector<Printed> kEanPieces{
    {"101"}, {"0001101"}, {"01010"}, {"1110010"}, {"101"}, {"1011", 9},
};

// A uniform print is expected to give the same character and symbol figures under every averaging
// setting: gain 2/10 = 0.2 and module 10 ticks. N and WNR stay 0 because n-module gain measures no
// wide-to-narrow ratio.
TEST_F(Traditional, NModuleGainRecoversThePrintedGrowth) {
    for (int32_t average : {3, 1, -1, 0}) {
        tarnix::settings().general.average = average;
        Scan s;
        print(s, kEanPieces);
        tarnix::nmodule_gain(s.t, s.trad, s.bars.data(), s.b.BC);
        for (int i = 0; i < s.t.CC; ++i) {
            EXPECT_NEAR(s.cgp[i].G, 0.2f, 1e-5) << "average " << average << " character " << i;
            EXPECT_NEAR(s.cgp[i].Z, 10.0f, 1e-4) << "average " << average << " character " << i;
            EXPECT_EQ(s.cgp[i].N, 0.0f);
        }
        EXPECT_NEAR(s.trad.GAIN, 0.2f, 1e-5) << average;
        EXPECT_NEAR(s.trad.Z, 10.0f, 1e-4) << average;
        EXPECT_EQ(s.trad.WNR, 0.0f);
    }
    // The add-on guard's own elements follow its gap: bar, space, wide bar.
    Scan s;
    // With kEanPieces, characters 0 to 4 take elements 1 to 19. The add-on's gap is element 20, so
    // ACTSP is 20. Its own elements are 12, 8 and 22 at 21 to 23, giving a dark total of 34 and a
    // light total of 8. The 88-tick gap is left out of both totals.
    print(s, kEanPieces);
    tarnix::nmodule_gain(s.t, s.trad, s.bars.data(), s.b.BC);
    EXPECT_EQ(s.cgp[5].ACTSP, 20);
    EXPECT_FLOAT_EQ(s.cgp[5].ACTDT, 12 + 22);
    EXPECT_FLOAT_EQ(s.cgp[5].ACTLT, 8);
}

// The dark and light totals of each character against a plain walk that
// alternates the colour element by element: random layouts whose elements
// run past the last element or start beyond it, odd and even element counts,
// both first colours, leading gaps, patterns wider than 32 modules.
TEST_F(Traditional, NModuleTotalsMatchTheAlternatingWalk) {
    // Random bars are either full random values cut to 16 bits or 0 to 39. last ranges from 0 to
    // 119, while ACTSP reaches 129 before the gap, so some characters lie partly or wholly past
    // the last element.
    uint32_t seed = 3;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int wrong = 0;
    for (int round = 0; round < 400; ++round) {
        Scan s;
        for (auto &b : s.bars) b = static_cast<uint16_t>(next() % 3 == 0 ? next() : next() % 40);
        const int last = static_cast<int>(next() % 120);
        s.t.CC = static_cast<uint16_t>(1 + next() % 12);
        for (int i = 0; i < s.t.CC; ++i) {
            CHARGAIN_T &c = s.cgp[static_cast<size_t>(i)];
            c.SELEM = static_cast<uint16_t>(next() % 12);
            c.COUNT = static_cast<uint16_t>(c.SELEM + next() % 3);
            c.CMODS = static_cast<uint16_t>(next() % 40);
            // << binds tighter than ^, so this is next() ^ (next() << 8). Random bits then fill
            // all 32 bits of PATT.
            c.PATT = next() ^ next() << 8;
            c.ACTSP = static_cast<uint16_t>(next() % 130);
        }
        tarnix::nmodule_gain(s.t, s.trad, s.bars.data(), last);
        for (int i = 0; i < s.t.CC; ++i) {
            const CHARGAIN_T &c = s.cgp[static_cast<size_t>(i)];
            // The reference's first colour is dark when the pattern is empty or wider than 32
            // bits. Otherwise it is dark when the top bit of the pattern is 0, because print sets
            // PATT bits for light modules.
            bool dark = c.CMODS == 0 || c.CMODS > 32 || ((c.PATT >> (c.CMODS - 1)) & 1u) == 0;
            // The walk starts after any leading gap elements, COUNT - SELEM of them, just as the
            // add-on case skips its gap.
            const int own = c.ACTSP + std::max(0, c.COUNT - c.SELEM);
            float dt = 0.0f, lt = 0.0f;
            for (int j = 0; j < c.SELEM; ++j, dark = !dark) {
                const int e = own + j;
                // Elements past last are skipped but still flip the colour, so later in-range
                // elements keep their true colour.
                if (e < 0 || e > last) continue;
                (dark ? dt : lt) += static_cast<float>(s.bars[static_cast<size_t>(e)]);
            }
            // Comparing the bits demands the same summation order as nmodule_gain, not just a
            // close total.
            wrong += std::bit_cast<uint32_t>(dt) != std::bit_cast<uint32_t>(c.ACTDT) ||
                     std::bit_cast<uint32_t>(lt) != std::bit_cast<uint32_t>(c.ACTLT);
        }
    }
    EXPECT_EQ(wrong, 0);
}

// With a negative average, the symbol gain weights each character's gain by its element count. The
// 3-element character at 0.2 and the 4-element one at 0.1 give (0.6 + 0.4) / 7 ≈ 0.143.
TEST_F(Traditional, NegativeAverageWeighsCharacterGainsByElements) {
    tarnix::settings().general.average = -1;
    Scan s;
    print(s, {{"101", 0, 2.0f}, {"0001101", 0, 1.0f}});
    tarnix::nmodule_gain(s.t, s.trad, s.bars.data(), s.b.BC);
    EXPECT_NEAR(s.cgp[0].G, 0.2f, 1e-5);
    EXPECT_NEAR(s.cgp[1].G, 0.1f, 1e-5);
    EXPECT_NEAR(s.trad.GAIN, (3 * 0.2f + 4 * 0.1f) / 7, 1e-5);
    EXPECT_NEAR(s.trad.Z, 10.0f, 1e-4);

    // A window of three characters pools them instead.
    tarnix::settings().general.average = 3;
    Scan p;
    print(p, {{"101", 0, 2.0f}, {"0001101", 0, 1.0f}});
    tarnix::nmodule_gain(p.t, p.trad, p.bars.data(), p.b.BC);
    EXPECT_FLOAT_EQ(p.cgp[0].G, p.trad.GAIN);
    EXPECT_GT(p.trad.GAIN, 0.1f);
    EXPECT_LT(p.trad.GAIN, 0.2f);
}

// Trace of the first character: PATT 0b100001001 marks elements 0, 5 and 8 wide, which are bars of
// 27 and a space of 23. The narrow bars are 12 and the narrow spaces 8, so Z = (12 + 8) / 2 = 10
// and the gain is (12 - 8) / 2 / 10 = 0.2. The wide mean is 25, so N = 2.5. The third character is
// nine 50-tick elements with PATT 0. It gets its own Z of 50 but is kept out of the symbol's Z,
// WNR and GAIN.
TEST_F(Traditional, TwoWidthGain) {
    Scan s;
    // Code 39-like "A" and "B" with their gaps, and a character without a
    // pattern whose widths must not reach the symbol figures.
    s.set_bars({300, 27, 8,  12, 8,  12, 23, 12, 8,  27, 8,  //
                12,  8,  27, 8,  12, 23, 12, 8,  27, 8,      //
                50,  50, 50, 50, 50, 50, 50, 50, 50, 300});
    const uint32_t patt[] = {0b100001001, 0b001001001, 0};
    for (int i = 0; i < 3; ++i) {
        CHARGAIN_T &cg = s.cgp[s.t.CC++];
        // The first two characters carry a trailing 8-tick gap in COUNT. The last has none, and
        // the 300-tick quiet zone follows its elements.
        cg.COUNT = i < 2 ? 10 : 9;
        cg.SELEM = 9;
        cg.CMODS = 9;
        cg.PATT = patt[i];
        cg.ACTSP = static_cast<uint16_t>(1 + 10 * i);
        cg.DKTOT = 5.0f;
    }
    tarnix::twowidth_gain(s.t, s.trad, s.bars.data(), s.b.BC);
    EXPECT_FLOAT_EQ(s.trad.WNR, 2.5f);
    EXPECT_FLOAT_EQ(s.trad.Z, 10.0f);
    EXPECT_FLOAT_EQ(s.trad.GAIN, 0.2f);
    EXPECT_FLOAT_EQ(s.cgp[0].Z, 10.0f);
    EXPECT_FLOAT_EQ(s.cgp[0].N, (27.0f + 23.0f) / 20.0f);
    EXPECT_FLOAT_EQ(s.cgp[0].G, 0.2f);
    // DKTOT went in as 5 and is expected back at 0 after twowidth_gain.
    EXPECT_EQ(s.cgp[0].DKTOT, 0.0f);
    EXPECT_FLOAT_EQ(s.cgp[2].Z, 50.0f);
}

// Each character's tallies against the plain walk that tests every element's
// place, kind and width class: random layouts that run past the last element
// or start beyond it, odd and even element counts, patterns of any bits,
// characters without a pattern.
TEST_F(Traditional, TwoWidthTalliesMatchThePlainWalk) {
    uint32_t seed = 17;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    auto same = [](float x, float y) { return std::bit_cast<uint32_t>(x) == std::bit_cast<uint32_t>(y); };
    int wrong = 0;
    for (int round = 0; round < 400; ++round) {
        Scan s;
        for (auto &b : s.bars) b = static_cast<uint16_t>(next() % 3 == 0 ? next() : next() % 40);
        // last can be negative. In that case every element is skipped and each tally stays at
        // zero.
        const int last = static_cast<int>(next() % 120) - 2;
        s.t.CC = static_cast<uint16_t>(1 + next() % 12);
        for (int i = 0; i < s.t.CC; ++i) {
            CHARGAIN_T &c = s.cgp[static_cast<size_t>(i)];
            // One character in six gets 30 to 35 elements, so the 32-element cap in the reference
            // is reached.
            c.SELEM = static_cast<uint16_t>(next() % 6 == 0 ? 30 + next() % 6 : next() % 12);
            c.COUNT = static_cast<uint16_t>(c.SELEM + next() % 3);
            c.CMODS = static_cast<uint16_t>(next() % 40);
            // One pattern in five is 0, which keeps that character out of the symbol tallies while
            // it still gets its own figures.
            c.PATT = next() % 5 == 0 ? 0 : next() ^ next() << 8;
            c.ACTSP = static_cast<uint16_t>(next() % 130);
        }
        tarnix::twowidth_gain(s.t, s.trad, s.bars.data(), last);
        ELEMS_T symbol{};
        for (int i = 0; i < s.t.CC; ++i) {
            const CHARGAIN_T &c = s.cgp[static_cast<size_t>(i)];
            ELEMS_T own{};
            // The reference reads at most 32 elements. Bit selem - 1 - j of PATT marks element j
            // wide, and even j is a bar.
            const int selem = std::min<int>(c.SELEM, 32);
            for (int j = 0; j < selem; ++j) {
                const int e = c.ACTSP + j;
                // Elements past last, or past the end of BARS, are skipped.
                if (e > std::min(last, MERVO_BARSIZE - 1)) continue;
                const bool wide = ((c.PATT >> (selem - 1 - j)) & 1u) != 0;
                TALLY_T &t = wide ? (j % 2 == 0 ? own.WB : own.WS) : (j % 2 == 0 ? own.NB : own.NS);
                t.A += static_cast<float>(s.bars[static_cast<size_t>(e)]);
                t.C = static_cast<uint16_t>(t.C + 1);
            }
            // Only characters with a non-zero pattern add to the symbol tallies, as in
            // TwoWidthGain.
            if (c.PATT != 0)
                for (auto [to, from] : {std::pair{&symbol.NB, &own.NB}, std::pair{&symbol.NS, &own.NS},
                                        std::pair{&symbol.WB, &own.WB}, std::pair{&symbol.WS, &own.WS}}) {
                    to->A += from->A;
                    to->C = static_cast<uint16_t>(to->C + from->C);
                }
            // Reuses the library's averaging and formula helpers, so the comparison isolates the
            // tallying and pooling in twowidth_gain.
            const ELEMS_T avg = tarnix::average_tallies(own);
            const float z = tarnix::narrow_mean(avg);
            wrong += !same(c.Z, z) || !same(c.N, tarnix::symbol_ratio(avg)) || !same(c.G, tarnix::symbol_gain(avg, z));
        }
        const ELEMS_T avg = tarnix::average_tallies(symbol);
        const float z = tarnix::narrow_mean(avg);
        wrong += !same(s.trad.Z, z) || !same(s.trad.WNR, tarnix::symbol_ratio(avg)) ||
                 !same(s.trad.GAIN, tarnix::symbol_gain(avg, z));
    }
    EXPECT_EQ(wrong, 0);
}

// Every figure is set to 9 first, so the expected zeros prove that traditional overwrites them
// when nothing is measured.
TEST_F(Traditional, NoSymbology) {
    Scan s;
    s.set_raw({1, 2, 3});
    s.set_bars({100, 10, 10, 10, 100});
    s.trad.GAIN = s.trad.WNR = s.trad.Z = s.trad.TOL = 9.0f;
    tarnix::traditional(s.scan, 0.0f, 330);
    EXPECT_EQ(s.t.CC, 0);
    EXPECT_EQ(s.trad.GAIN, 0.0f);
    EXPECT_EQ(s.trad.WNR, 0.0f);
    EXPECT_EQ(s.trad.Z, 0.0f);
    EXPECT_EQ(s.trad.TOL, 0.0f);
    EXPECT_FLOAT_EQ(s.trad.NBW, 330.0f) << "the reader's module width without a sample size";
    // Given a non-zero sample size, NBW is measured rather than taken from the reader. With no
    // characters measured it comes out 0.
    tarnix::traditional(s.scan, 1000.0f, 330);
    EXPECT_EQ(s.trad.NBW, 0.0f);
}

}  // namespace

// ---- Symbols laid out by their decoders' character patterns --------------------

namespace {

// BARS of a libzint symbol at `ticks` timer ticks a module with bars grown by
// `spread` modules, between quiet zones of 400 ticks; the values as decoded.
void lay_out(Scan &s, int symbology, const testkit::Pattern &pattern, double spread, double ticks) {
    // Widths are in modules, with a bar first after the quiet zone. Even indices are bars and grow
    // by spread, and spaces shrink by the same amount. For example, at 40 ticks, a one-module bar
    // with spread 0.15 becomes 46 and a one-module space becomes 34.
    std::vector<uint16_t> bars{400};
    for (size_t i = 0; i < pattern.widths.size(); ++i)
        bars.push_back(
            static_cast<uint16_t>(std::lround((pattern.widths[i] + (i % 2 == 0 ? spread : -spread)) * ticks)));
    bars.push_back(400);
    for (size_t i = 0; i < bars.size(); ++i) s.bars[i] = bars[i];
    s.b.BC = static_cast<uint16_t>(bars.size() - 1);
    s.b.SYMB = static_cast<SYMB_E>(symbology);
}

}  // namespace

TEST_F(Traditional, Code39Symbol) {
    for (double ratio : {2.0, 2.5, 3.0}) {
        for (double spread : {-0.2, 0.0, 0.15}) {
            testkit::EncodeOptions options;
            options.ratio = ratio;
            const testkit::Symbol sym = testkit::encode(BARCODE_CODE39, "CODE39", options);
            ASSERT_TRUE(sym.ok()) << sym.error;
            Scan s;
            lay_out(s, C39, sym.pattern(), spread, 40.0);
            s.set_raw({'*', 'C', 'O', 'D', 'E', '3', '9', '*'});
            // NBW is Z times the first argument divided by 1000. Here 40 ticks × 10000 / 1000 =
            // 400.
            tarnix::traditional(s.scan, 10000.0f, 0);  // 10 um a tick: 400 um modules
            ASSERT_EQ(s.t.CC, 8);
            for (int i = 0; i < 8; ++i) {
                // Each Code 39 character has nine elements plus the gap that follows it, so
                // character i starts at 1 + 10i.
                EXPECT_EQ(s.cgp[i].ACTSP, 1 + 10 * i);
                EXPECT_EQ(s.cgp[i].SELEM, 9);
                EXPECT_EQ(s.cgp[i].COUNT, i < 7 ? 10 : 9) << "no gap after the stop character";
                EXPECT_NEAR(s.cgp[i].G, spread, 0.01);
            }
            EXPECT_EQ(s.cgp[0].C, '*');
            EXPECT_EQ(s.cgp[1].PATT, 0b101001000u) << "C";
            EXPECT_NEAR(s.trad.GAIN, spread, 0.01) << ratio << " " << spread;
            EXPECT_NEAR(s.trad.WNR, ratio, 0.01);
            EXPECT_NEAR(s.trad.Z, 40.0, 0.1);
            EXPECT_NEAR(s.trad.NBW, 400.0, 1.0);
            EXPECT_FLOAT_EQ(s.trad.TOL, tarnix::tolerance(s.trad, C39, s.trad.NBW));
            EXPECT_EQ(s.b.ERRMASK, 0u);
        }
    }
}

// The unknown character gets no entry in cgp, so CC is 3 rather than 4. Its ten elements still
// count toward ACTSP: 'B' starts at 1 + 2 × 10 = 21.
TEST_F(Traditional, Code39UnknownCharacterKeepsItsPlace) {
    const testkit::Symbol sym = testkit::encode(BARCODE_CODE39, "AB");
    ASSERT_TRUE(sym.ok()) << sym.error;
    Scan s;
    lay_out(s, C39, sym.pattern(), 0.1, 30.0);
    s.set_raw({'*', BADCHAR, 'B', '*'});
    tarnix::traditional(s.scan, 0.0f, 250);
    ASSERT_EQ(s.t.CC, 3);
    EXPECT_EQ(s.cgp[1].C, 'B');
    EXPECT_EQ(s.cgp[1].ACTSP, 21) << "after the unknown character's elements";
    EXPECT_NEAR(s.trad.GAIN, 0.1, 0.01);
    EXPECT_NEAR(s.trad.WNR, 2.0, 0.01);
    EXPECT_FLOAT_EQ(s.trad.NBW, 250.0f);
}

// ---- EAN/UPC symbols --------------------------------------------------------------

namespace {

// A scan of an EAN/UPC symbol laid out at `ticks` a module: BARS in ticks,
// the measured elements in samples of 32 ticks, the decoded values and text.
void ean_scan(Scan &s, const eansym::Symbol &sym, double ticks, double spread, double gap_modules = 0,
              double addon_scale = 1.0) {
    // Works on a copy, so a gap override does not change the shared symbol's pattern.
    testkit::Pattern p = sym.pattern;
    const size_t gap = eansym::addon_gap_index(sym);
    // A positive gap_modules replaces the add-on gap's width in modules. 0 keeps the gap as eansym
    // laid it out.
    if (gap_modules > 0) p.widths[gap] = gap_modules;
    const std::vector<double> w = eansym::widths(p, ticks, spread, 10, gap + 1, addon_scale);
    for (size_t i = 0; i < w.size(); ++i) {
        s.bars[i] = static_cast<uint16_t>(std::lround(w[i]));
        // BARS holds rounded ticks, while WIDTH holds the unrounded width in 32-tick samples for
        // the margin measurement.
        s.bip[i].WIDTH = static_cast<float>(w[i] / 32.0);
    }
    s.b.BC = s.s.BC = static_cast<uint16_t>(w.size() - 1);
    s.b.SYMB = EAN;
    // raw[0] holds the count, and values follow from index 1.
    s.raw[0] = 0;
    for (uint32_t v : sym.raw) s.raw[++s.raw[0]] = v;
    std::string text;
    // text is length-prefixed in text[0], with the '+' before an add-on replaced by a space.
    for (char c : sym.text) text += c == '+' ? ' ' : c;
    s.text[0] = static_cast<char>(text.size());
    for (size_t i = 0; i < text.size(); ++i) s.text[i + 1] = text[i];
}

// Only the wavelength and the A/D range are set. 65280 is the same range PcsMinimum uses as full
// scale.
TNEWREADERINFO reader() {
    TNEWREADERINFO r{};
    r.WAVELENGTH = 660;
    r.ADMAX = 65280;
    return r;
}

}  // namespace

TEST_F(Traditional, EanSymbolsGainAndModule) {
    // Digits without the 1/13-module bar adjustment of 1, 2, 7 and 8, which
    // libzint does not print: the gain comes back as printed.
    const std::pair<int, const char *> symbols[] = {
        {BARCODE_EANX, "3456093450005"},    {BARCODE_EANX, "9035465"},       {BARCODE_UPCE, "0654390"},
        {BARCODE_EANX, "3456093450005+36"}, {BARCODE_EANX, "9035465+59053"}, {BARCODE_UPCE, "0654390+90"},
    };
    for (const auto &[symbology, data] : symbols) {
        const eansym::Symbol sym = eansym::make(symbology, data);
        for (double spread : {-0.2, 0.0, 0.1, 0.25}) {
            Scan s;
            ean_scan(s, sym, 40.0, spread);
            // 40 ticks × 8250 / 1000 = 330, so NBW is expected to be about 330 um.
            tarnix::traditional(s.scan, 8250.0f, 0);  // 8.25 um a tick: 330 um modules
            // The expected character count leaves out raw values equal to 58.
            const size_t expected = std::count_if(sym.raw.begin(), sym.raw.end(), [](uint32_t v) { return v != 58; });
            ASSERT_EQ(s.t.CC, expected) << data;
            EXPECT_NEAR(s.trad.GAIN, spread, 0.005) << data << " spread " << spread;
            EXPECT_NEAR(s.trad.Z, 40.0, 0.2) << data;
            EXPECT_NEAR(s.trad.NBW, 330.0, 2.0) << data;
            EXPECT_FLOAT_EQ(s.trad.TOL, tarnix::tolerance(s.trad, EAN, s.trad.NBW));
            EXPECT_EQ(s.b.ERRMASK & ERRMASK_EUADDON, 0u) << data;
            for (int i = 0; i < s.t.CC; ++i) EXPECT_NEAR(s.cgp[i].G, spread, 0.01) << data << " character " << i;
        }
    }
}

TEST_F(Traditional, EanDigitsWithBarAdjustment) {
    // All ten digits, as libzint prints them: the adjustment the patterns of
    // 1, 2, 7 and 8 expect shows as a small error, within 0.03 of a module.
    const eansym::Symbol sym = eansym::make(BARCODE_EANX, "1234567890128+12345");
    for (double spread : {-0.1, 0.0, 0.15}) {
        Scan s;
        ean_scan(s, sym, 40.0, spread);
        tarnix::traditional(s.scan, 330.0f, 0);
        EXPECT_NEAR(s.trad.GAIN, spread, 0.03) << spread;
    }
}

TEST_F(Traditional, EanAddonPrintedSmaller) {
    const eansym::Symbol sym = eansym::make(BARCODE_EANX, "3456093450005+36");
    // The add-on is expected to be flagged only when its scale is outside 0.9 to 1.1. So 0.95 and
    // 1.0 pass, while 0.85 and 1.15 are flagged.
    for (double scale : {1.0, 0.95, 0.85, 1.15}) {
        Scan s;
        ean_scan(s, sym, 40.0, 0.1, 0, scale);
        tarnix::traditional(s.scan, 330.0f, 0);
        const bool flagged = (s.b.ERRMASK & ERRMASK_EUADDON) != 0;
        EXPECT_EQ(flagged, scale < 0.9 || scale > 1.1) << scale;
        // 40 × 330 / 1000 = 13.2, which comes from the main symbol's module only. An add-on scaled
        // by 1.15 does not move it.
        EXPECT_NEAR(s.trad.NBW, 40.0 * 330.0 * 0.001, 0.1) << "the main symbol's module";
    }
}

TEST_F(Traditional, EanQuietZonesFromTheDecode) {
    struct Case {
        int symbology;
        const char *data;
        uint16_t left, right;
    };
    const Case cases[] = {
        {BARCODE_UPCA, "03600029145", 9, 9},       {BARCODE_EANX, "5012345678900", 11, 7},
        {BARCODE_EANX, "9638507", 7, 7},           {BARCODE_UPCE, "0654321", 9, 7},
        {BARCODE_EANX, "5012345678900+12", 11, 5}, {BARCODE_EANX, "9638507+12", 7, 5},
        {BARCODE_UPCE, "0654321+12", 9, 5},
    };
    // The same margins as NominalMargins, but here cgp is filled by traditional from the decoded
    // values, not written by hand.
    for (const Case &c : cases) {
        const eansym::Symbol sym = eansym::make(c.symbology, c.data);
        Scan s;
        ean_scan(s, sym, 40.0, 0.0);
        tarnix::traditional(s.scan, 330.0f, 0);
        tarnix::nominal_margins(s.scan);
        EXPECT_EQ(s.t.LMAR.NOM, c.left) << c.data;
        EXPECT_EQ(s.t.RMAR.NOM, c.right) << c.data;
    }
}

TEST_F(Traditional, EanAddonGap) {
    struct Case {
        int symbology;
        const char *data;
        double gap;  // modules; 0 = as libzint prints it
        bool out_of_bounds;
    };
    // For EAN-13, gaps of 6.6 and 12.4 modules are in bounds, while 6.4 and 12.6 are flagged.
    // UPC-A passes at 8.6 and is flagged at 8.4. EAN-8 and UPC-E are flagged at 6.4, and UPC-E
    // also at 13.
    const Case cases[] = {
        {BARCODE_EANX, "5012345678900+12", 0, false},   {BARCODE_EANX, "5012345678900+12", 6.6, false},
        {BARCODE_EANX, "5012345678900+12", 6.4, true},  {BARCODE_EANX, "5012345678900+12", 12.4, false},
        {BARCODE_EANX, "5012345678900+12", 12.6, true}, {BARCODE_UPCA, "03600029145+53", 0, false},
        {BARCODE_UPCA, "03600029145+53", 8.6, false},   {BARCODE_UPCA, "03600029145+53", 8.4, true},
        {BARCODE_EANX, "9638507+24680", 0, false},      {BARCODE_EANX, "9638507+24680", 6.4, true},
        {BARCODE_UPCE, "0654321+13579", 0, false},      {BARCODE_UPCE, "0654321+13579", 6.4, true},
        {BARCODE_UPCE, "0654321+13579", 13.0, true},
    };
    for (const Case &c : cases) {
        const eansym::Symbol sym = eansym::make(c.symbology, c.data);
        Scan s;
        ean_scan(s, sym, 40.0, 0.0, c.gap);
        // The reference decode runs on the laid-out elements. The character count it returns must
        // match the symbol's before the error mask is judged.
        s.s.CC = static_cast<uint16_t>(ops::ean.refdecode(&s.s, &s.ansi));
        ASSERT_EQ(s.s.CC, sym.chars.size()) << c.data;
        const uint32_t mask = tarnix::final_errmask(s.scan, reader());
        EXPECT_EQ((mask & ERRMASK_EADDELIM) != 0, c.out_of_bounds) << c.data << " gap " << c.gap;
        // The reference decode must not fail at any gap, so only the add-on delimiter flag varies.
        EXPECT_EQ(mask & ERRMASK_REFFAIL, 0u) << c.data << " gap " << c.gap;
    }
}

// ---- Symbols read by the engine ---------------------------------------------------

namespace {

// Feeds a rendered symbol to the engine as a stored sweep; false when no scan
// was kept. The engine's own analysis makes the traditional figures.
bool read(const testkit::Pattern &pattern, double spread, double spm, bool backwards) {
    // Samples per module, ink spread, a small blur and noise, and a quiet zone on both ends.
    // backwards reverses the sweep.
    testkit::RenderParams r;
    r.samples_per_module = spm;
    r.ink_spread = spread;
    r.blur_sigma = 0.25;
    r.noise = 0.002;
    r.quiet_left = r.quiet_right = 12;
    r.backwards = backwards;
    const testkit::Profile profile = testkit::render(pattern, r);
    EXPECT_TRUE(profile.ok()) << profile.error;
    // Cleared so the decode count reflects only this sweep.
    host::calls = host::Calls{};
    testkit::feed_stored16(profile.samples, 512);
    const POLYSCAN_T *p = mervo_data();
    // A scan counts as kept only when a decode was called and exactly one scan is held.
    return host::calls.decode > 0 && p->NUMSCANS == 1;
}

}  // namespace

TEST_F(Traditional, RenderedSymbolsThroughTheEngine) {
    host::start();
    // read() expects exactly one kept scan after each sweep.
    mervo_scanupto(1);
    testkit::EncodeOptions c39;
    c39.ratio = 2.5;
    struct Case {
        const char *what;
        int symbology;
        testkit::Pattern pattern;
        double spm;
    };
    const Case cases[] = {
        {"Code 39", C39, testkit::encode(BARCODE_CODE39, "CODE39", c39).pattern(), 8},
        {"EAN-13", EAN, testkit::encode(BARCODE_EANX, "3456093450005").pattern(), 8},
        {"EAN-13 with add-on", EAN, testkit::encode(BARCODE_EANX, "3456093450005+36").pattern(), 8},
    };
    for (const Case &c : cases) {
        for (double spread : {-0.15, 0.0, 0.1, 0.2}) {
            for (bool backwards : {false, true}) {
                const bool kept = read(c.pattern, spread, c.spm, backwards);
                EXPECT_TRUE(kept) << c.what << " spread " << spread;
                if (kept) {
                    const SCANINFO_T &scan = mervo_data()->SIP[0];
                    EXPECT_EQ(scan.BCP->SYMB, c.symbology) << c.what;
                    const TRADINFO_T &t = *scan.COP->TIP;
                    EXPECT_NEAR(t.GAIN, spread, 0.03)
                        << c.what << " spread " << spread << (backwards ? " backwards" : "");
                    // Module width in ticks: samples per module times ticks per sample.
                    const double z = c.spm * static_cast<double>(TIMERDIV);
                    EXPECT_NEAR(t.Z, z, 0.03 * z) << c.what;
                    if (c.symbology == C39) {
                        EXPECT_NEAR(t.WNR, 2.5, 0.1) << c.what;
                    }
                    // The reference decode on the measured profile agrees, add-on gap included.
                    EXPECT_EQ(scan.BCP->ERRMASK & (ERRMASK_EUADDON | ERRMASK_REFFAIL | ERRMASK_EADDELIM), 0u)
                        << c.what << " spread " << spread << std::hex << " mask " << scan.BCP->ERRMASK;
                    EXPECT_GT(scan.COP->AIP->DEC, 0.5f) << c.what << " spread " << spread;
                }
                // Called after every sweep, kept or not, before the next read.
                mervo_thaw();
            }
        }
    }
}
