// The measuring aperture of a scan: the aperture its symbol requires, the
// filter taps and effective aperture a reader gets with it, the box filter,
// the set-wide aperture, and how much quiet zone the captured profile keeps.
#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "engine_host.h"
#include "frame/acquire.h"
#include "frame/engine.h"
#include "scan_fixture.h"
#include "testkit/testkit.h"

namespace {

using tarnix::settings;

TNEWREADERINFO reader_of(uint16_t resolution, int32_t size_of_sample) {
    TNEWREADERINFO r{};
    r.RESOLUTION = resolution;
    r.SIZEOFSAMPLE = size_of_sample;
    return r;
}

// ---- Filter taps and effective aperture ---------------------------------------

template <typename Case>
std::string case_name(const ::testing::TestParamInfo<Case> &info) {
    return info.param.name;
}

struct TapsCase {
    const char *name;
    uint16_t resolution;     // the reader's own aperture, micrometres
    int32_t size_of_sample;  // nanometres per sample
    float aperture;          // required aperture, micrometres
    int32_t nfilt;
    int taps;
    float effective;  // effective aperture with those taps
};
void PrintTo(const TapsCase &c, std::ostream *os) { *os << c.name; }

constexpr TapsCase kTapsCases[] = {
    {"row100_150", 100, 33000, 150, 0, 3, 150},
    {"row75_150", 75, 33000, 150, 0, 4, 150},
    {"row200_150_no_smoothing", 200, 33000, 150, 0, 1, 200},
    {"row200_250", 200, 33000, 250, 0, 2, 250},
    {"row125_between_entries", 125, 33000, 200, 0, 3, 250},
    {"row100_exact_first_entry", 100, 33000, 100, 0, 1, 100},
    {"row100_no_aperture", 100, 33000, 0, 0, 1, 100},
    {"row100_last_entry", 100, 33000, 500, 0, 15, 500},
    {"nfilt5_row200", 200, 33000, 150, 5, 5, 533},  // one step past the row: 500 + 33
    {"nfilt5_row100", 100, 33000, 500, 5, 5, 200},
    {"nfilt5_no_row", 50, 25000, 0, 5, 5, 136.18034f},
    // No row: ceil((a - resolution) / s) + 1 taps, (r - s) / sqrt(t) + t s.
    {"no_row_formula", 50, 25000, 150, 0, 5, 136.18034f},
    {"no_row_below_resolution", 300, 25000, 150, 0, 1, 300},
    {"no_row_fraction_rounds_up", 60, 40000, 150, 0, 4, 170},
    // Past a row's last entry: whole micrometres per sample (33.5 counts
    // as 33), then (t - n) samples beyond the last entry.
    {"row125_past_last", 125, 40000, 600, 0, 9, 660},
    {"row100_past_last_integer_step", 100, 33500, 600, 0, 20, 667.5f},
    {"row200_past_last", 200, 50000, 575, 0, 7, 650},
};

class Taps : public ::testing::TestWithParam<TapsCase> {
  protected:
    void TearDown() override { settings().general.nfilt = 0; }
};

TEST_P(Taps, FromReaderAndAperture) {
    const TapsCase c = GetParam();
    settings().general.nfilt = c.nfilt;
    const TNEWREADERINFO r = reader_of(c.resolution, c.size_of_sample);
    const int taps = tarnix::filter_taps(r, c.aperture);
    EXPECT_EQ(taps, c.taps);
    const float s = static_cast<float>(c.size_of_sample) * 0.001f;
    EXPECT_NEAR(tarnix::effective_aperture(c.resolution, s, taps), c.effective, 1e-3);
}

INSTANTIATE_TEST_SUITE_P(Cases, Taps, ::testing::ValuesIn(kTapsCases), case_name<TapsCase>);

TEST(Taps, NoMoreThanTheFilterHolds) {
    // 32 coefficients: a larger request is capped.
    settings().general.nfilt = 40;
    EXPECT_EQ(tarnix::filter_taps(reader_of(100, 33000), 150), 32);
    settings().general.nfilt = 0;
    EXPECT_EQ(tarnix::filter_taps(reader_of(100, 10000), 1000), 32);
    EXPECT_EQ(tarnix::filter_taps(reader_of(50, 1000), 500), 32);
    // Less than a micrometre per sample gives no step past the row: the most
    // the filter holds, never a division by zero.
    EXPECT_EQ(tarnix::filter_taps(reader_of(100, 500), 600), 32);
}

TEST(Taps, EffectiveApertureOfNoTaps) {
    // No taps count as one: the reader's own aperture.
    EXPECT_FLOAT_EQ(tarnix::effective_aperture(100, 33, 0), 100);
    EXPECT_FLOAT_EQ(tarnix::effective_aperture(200, 33, 0), 200);
    EXPECT_FLOAT_EQ(tarnix::effective_aperture(50, 25, 0), 50);
}

// ---- Required aperture by symbology ------------------------------------------------

struct RequiredCase {
    const char *name;
    SYMB_E symb;
    float x;  // module width, micrometres
    int32_t genspec;
    std::string text;  // decoded text
    uint16_t aperture;
};
void PrintTo(const RequiredCase &c, std::ostream *os) { *os << c.name; }

const std::string kLeadingFnc1 = std::string(1, '\x80') + "0112345678901231";

const std::vector<RequiredCase> &required_cases() {
    static const std::vector<RequiredCase> cases = {
        {"ean_small", EAN, 50, 1, "5012345678900", 150},
        {"ean_large", EAN, 800, 0, "5012345678900", 150},
        {"ean_unmeasured", EAN, 0, 1, "", 150},
        {"msi", MSI, 330, 1, "1234", 200},
        {"msi_small", MSI, 50, 0, "1234", 200},
        {"c39_unmeasured", C39, 0, 1, "ABC", 0},
        {"c39_below_100", C39, 99, 1, "ABC", 0},
        {"c39_100", C39, 100, 1, "ABC", 75},
        {"c39_179", C39, 179, 1, "ABC", 75},
        {"c39_181", C39, 181, 1, "ABC", 125},
        {"c39_329", C39, 329, 1, "ABC", 125},
        {"c39_331", C39, 331, 1, "ABC", 250},
        {"c39_634", C39, 634, 1, "ABC", 250},
        {"c39_635", C39, 635, 1, "ABC", 500},
        {"codabar_200", CBAR, 200, 1, "A123B", 125},
        {"c93_400", C93, 400, 0, "ABC", 250},
        {"c128_200_no_genspec", C128, 200, 0, kLeadingFnc1, 125},
        {"c128_200_genspec_fnc1", C128, 200, 1, kLeadingFnc1, 150},
        {"c128_200_genspec_plain_text", C128, 200, 1, "0112345678901231", 125},
        {"c128_genspec_fnc1_unmeasured", C128, 0, 1, kLeadingFnc1, 250},
        {"c128_genspec_fnc1_below_100", C128, 90, 1, kLeadingFnc1, 0},
        {"c128_genspec_fnc1_120", C128, 120, 1, kLeadingFnc1, 75},
        {"c128_genspec_fnc1_170", C128, 170, 1, kLeadingFnc1, 150},
        {"c128_genspec_fnc1_249_4", C128, 249.4f, 1, kLeadingFnc1, 150},
        {"c128_genspec_fnc1_249_6", C128, 249.6f, 1, kLeadingFnc1, 250},
        {"c128_genspec_fnc1_700", C128, 700, 1, kLeadingFnc1, 250},
        {"c128_genspec_empty_text", C128, 200, 1, "", 125},
        {"itf14_genspec_200", ITF, 200, 1, "15012345678907", 250},
        {"itf14_genspec_small", ITF, 50, 1, "15012345678907", 250},
        {"itf14_genspec_700", ITF, 700, 1, "15012345678907", 500},
        {"itf14_no_genspec", ITF, 200, 0, "15012345678907", 125},
        {"itf_12_digits_genspec", ITF, 200, 1, "501234567890", 125},
        {"rss_below_100", RSS, 99, 1, "0100012345678905", 0},
        {"rss_100", RSS, 100, 1, "0100012345678905", 75},
        {"rss_169", RSS, 169, 1, "0100012345678905", 75},
        {"rss_171", RSS, 171, 1, "0100012345678905", 150},
        {"rss_409", RSS, 409, 1, "0100012345678905", 150},
        {"rss_411", RSS, 411, 1, "0100012345678905", 250},
        {"rss_634", RSS, 634, 1, "0100012345678905", 250},
        {"rss_635", RSS, 635, 1, "0100012345678905", 500},
        {"nosymb", NOSYMB, 330, 1, "", 0},
        {"out_of_range", MAXSYMB, 330, 1, "", 0},
    };
    return cases;
}

class Required : public ::testing::TestWithParam<RequiredCase> {
  protected:
    void TearDown() override { settings().general.genspec = 1; }
};

TEST_P(Required, BySymbology) {
    const RequiredCase &c = GetParam();
    settings().general.genspec = c.genspec;
    testscan::Scan s;
    s.b.SYMB = c.symb;
    s.text[0] = static_cast<char>(c.text.size());
    c.text.copy(s.text.data() + 1, c.text.size());
    // X = Z (ticks) x UNITSIZE (nanometres per tick) / 1000.
    s.c.UNITSIZE = 1000.0f;
    s.trad.Z = c.x;
    EXPECT_EQ(tarnix::required_aperture(s.scan), c.aperture);
}

INSTANTIATE_TEST_SUITE_P(Cases, Required, ::testing::ValuesIn(required_cases()), case_name<RequiredCase>);

// ---- Box filter ------------------------------------------------------------------------

// The causal mean of the last t samples, the samples before the first one
// counting as the first one.
std::vector<uint16_t> moving_average(const std::vector<uint16_t> &in, int t) {
    std::vector<uint16_t> out(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        int64_t sum = 0;
        for (int k = 0; k < t; ++k) sum += in[i >= static_cast<size_t>(k) ? i - static_cast<size_t>(k) : 0];
        out[i] = static_cast<uint16_t>(sum / t);
    }
    return out;
}

std::vector<uint16_t> test_profile() {
    // A dark start, a step to full scale, a ramp and a single-sample spike.
    std::vector<uint16_t> v;
    for (int i = 0; i < 10; ++i) v.push_back(3000);
    for (int i = 0; i < 40; ++i) v.push_back(65280);
    for (int i = 0; i < 60; ++i) v.push_back(static_cast<uint16_t>(1000 * i + 7));
    v.push_back(0);
    for (int i = 0; i < 20; ++i) v.push_back(52224);
    v.push_back(65280);
    v.push_back(1);
    return v;
}

TEST(BoxFilter, CausalMovingAverage) {
    const std::vector<uint16_t> in = test_profile();
    for (int taps : {2, 3, 4, 7, 16, 31, 32}) {
        std::vector<uint16_t> mem = in;
        ANALOGUE_T a{};
        a.MEM = mem.data();
        a.SIZ = static_cast<uint32_t>(mem.size());
        a.ANALOGUE_COUNT = static_cast<int32_t>(mem.size());
        tarnix::box_filter(a, taps);
        EXPECT_EQ(mem, moving_average(in, taps)) << taps << " taps";
    }
}

TEST(BoxFilter, OneTapOrNoSamplesLeaveTheProfile) {
    const std::vector<uint16_t> in = test_profile();
    for (int taps : {-3, 0, 1}) {
        std::vector<uint16_t> mem = in;
        ANALOGUE_T a{};
        a.MEM = mem.data();
        a.SIZ = static_cast<uint32_t>(mem.size());
        a.ANALOGUE_COUNT = static_cast<int32_t>(mem.size());
        tarnix::box_filter(a, taps);
        EXPECT_EQ(mem, in) << taps << " taps";
    }
    std::vector<uint16_t> mem = in;
    ANALOGUE_T a{};
    a.MEM = mem.data();
    a.SIZ = static_cast<uint32_t>(mem.size());
    a.ANALOGUE_COUNT = 0;
    tarnix::box_filter(a, 5);
    EXPECT_EQ(mem, in);
}

TEST(BoxFilter, StaysInsideTheProfileBuffer) {
    // A count beyond the buffer (a damaged record) filters the buffer only;
    // more taps than coefficients filter with the 32 there are.
    const std::vector<uint16_t> in = test_profile();
    std::vector<uint16_t> mem = in;
    ANALOGUE_T a{};
    a.MEM = mem.data();
    a.SIZ = static_cast<uint32_t>(mem.size());
    a.ANALOGUE_COUNT = static_cast<int32_t>(mem.size()) + 500;
    tarnix::box_filter(a, 40);
    EXPECT_EQ(mem, moving_average(in, 32));
}

TEST(BoxFilter, QuotientByMultiplicationIsExactForEverySum) {
    for (uint32_t taps = 2; taps <= 32; ++taps) {
        const float inverse = 1.0f / static_cast<float>(taps);
        uint32_t wrong = 0;
        for (uint32_t sum = 0; sum <= 65535 * taps; ++sum)
            if (tarnix::box_quotient(sum, inverse) != sum / taps) ++wrong;
        EXPECT_EQ(wrong, 0u) << taps << " taps";
    }
}

TEST(BoxFilter, EightAtATimeMatchesTheMovingAverage) {
    // Lengths beside the eight- and sixteen-sample blocks (two a round) and
    // the 512-sample chunks the filter works in, samples at both ends of the
    // range and at random; with the wider vectors where the processor has
    // them and without.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int length :
         {1, 2, 7, 8, 9, 16, 17, 31, 32, 33, 34, 48, 63, 64, 65, 511, 512, 513, 520, 1023, 1024, 1025, 2047}) {
        std::vector<uint16_t> in(static_cast<size_t>(length));
        for (uint16_t &v : in) {
            const uint32_t r = next();
            v = r % 4 == 0 ? 65535 : r % 4 == 1 ? 0 : static_cast<uint16_t>(r >> 4);
        }
        for (int taps = 2; taps <= 32; ++taps) {
            std::vector<uint16_t> mem = in;
            ANALOGUE_T a{};
            a.MEM = mem.data();
            a.SIZ = static_cast<uint32_t>(mem.size());
            a.ANALOGUE_COUNT = length;
            tarnix::box_filter(a, taps);
            ASSERT_EQ(mem, moving_average(in, taps)) << length << " samples, " << taps << " taps";
            // And with the baseline vectors only.
            mem = in;
            tarnix::box_filter(a, taps, false);
            ASSERT_EQ(mem, moving_average(in, taps)) << length << " samples, " << taps << " taps, baseline";
        }
    }
}

TEST(Calibration, EverySampleInBothDirections) {
    // Readers with equal ranges (the scaling is the identity), a missing
    // range, and ranges that scale; each sample value once, read forwards
    // and backwards, in stretches of every length up to past two blocks of
    // sixteen; with the wider vectors where the processor has them and with
    // the baseline ones.
    struct Case {
        uint16_t calmin, calmax, admin, admax;
    };
    const Case cases[] = {{0, 65280, 0, 65280}, {1000, 61000, 5000, 65000}, {0, 0, 0, 0},
                          {65535, 65535, 0, 0}, {1000, 60000, 100, 65000},  {300, 40000, 0, 65535}};
    std::vector<uint16_t> all(65536);
    for (size_t v = 0; v < all.size(); ++v) all[v] = static_cast<uint16_t>(v);
    for (bool wide : {true, false})
        for (const Case &c : cases) {
            TNEWREADERINFO r{};
            r.CALMIN = c.calmin;
            r.CALMAX = c.calmax;
            r.ADMIN = c.admin;
            r.ADMAX = c.admax;
            const uint64_t ad = c.admax > c.admin ? c.admax - c.admin : 65280;
            const uint64_t cal = c.calmax > c.calmin ? c.calmax - c.calmin : 65280;
            auto expected = [&](uint16_t v) {
                return static_cast<uint16_t>(v <= c.calmin ? 0 : std::min<uint64_t>((v - c.calmin) * ad / cal, 65280));
            };
            std::vector<uint16_t> out(all.size());
            tarnix::calibrate_samples(r, all.data(), 1, static_cast<int>(all.size()), out.data(), wide);
            for (size_t v = 0; v < all.size(); ++v)
                ASSERT_EQ(out[v], expected(static_cast<uint16_t>(v))) << "sample " << v << ", CALMIN " << c.calmin;
            tarnix::calibrate_samples(r, all.data() + all.size() - 1, -1, static_cast<int>(all.size()), out.data(),
                                      wide);
            for (size_t v = 0; v < all.size(); ++v)
                ASSERT_EQ(out[v], expected(static_cast<uint16_t>(65535 - v))) << "backwards, CALMIN " << c.calmin;
            for (int n = 0; n <= 41; ++n) {
                std::vector<uint16_t> part(44, 7);
                tarnix::calibrate_samples(r, all.data() + 60000, -1, n, part.data(), wide);
                for (int i = 0; i < 44; ++i)
                    ASSERT_EQ(part[static_cast<size_t>(i)], i < n ? expected(static_cast<uint16_t>(60000 - i)) : 7)
                        << n << " samples backwards" << (wide ? "" : ", baseline vectors");
                std::fill(part.begin(), part.end(), 7);
                tarnix::calibrate_samples(r, all.data() + 65535 - n, 1, n, part.data(), wide);
                for (int i = 0; i < 44; ++i)
                    ASSERT_EQ(part[static_cast<size_t>(i)], i < n ? expected(static_cast<uint16_t>(65535 - n + i)) : 7)
                        << n << " samples forwards" << (wide ? "" : ", baseline vectors");
            }
        }
}

// ---- Through the engine: the set's aperture and the captured profile --------------------

testkit::Profile ean13(double quiet = 12) {
    const testkit::Symbol sym = testkit::encode(BARCODE_EANX, "501234567890");
    EXPECT_TRUE(sym.ok()) << sym.error;
    testkit::RenderParams r;
    r.samples_per_module = 6;
    r.blur_sigma = 0.25;
    r.noise = 0.002;
    r.quiet_left = r.quiet_right = quiet;
    return testkit::render(sym.pattern(), r);
}

class SetAperture : public ::testing::Test {
  protected:
    void SetUp() override {
        host::start();
        host::reader.RESOLUTION = 100;
        host::reader.SIZEOFSAMPLE = 33000;
    }
    void TearDown() override { host::reader.RESOLUTION = 200; }

    // One live sweep; true when it became a scan.
    static bool read(const testkit::Profile &p) {
        const int before = host::calls.average;
        testkit::feed_live16(p.samples, 256, 33);
        mervo_thaw();
        return host::calls.average == before + 1;
    }
};

TEST_F(SetAperture, FirstScanChoosesItAndLaterScansReuseIt) {
    ASSERT_EQ(mervo_scanupto(2), 2);
    POLYSCAN_T *p = mervo_data();
    const testkit::Profile sweep = ean13();
    ASSERT_TRUE(sweep.ok()) << sweep.error;

    // EAN/UPC requires 150: three taps of a 100 micrometre reader.
    ASSERT_TRUE(read(sweep));
    ASSERT_EQ(p->SIP[0].BCP->SYMB, EAN);
    EXPECT_EQ(p->SIP[0].COP->APERTURE, 150);
    EXPECT_EQ(p->AVGE[0].APERTURE, 150);

    // The second scan of the set measures with the set's aperture, whatever
    // it requires itself.
    p->AVGE[0].APERTURE = 250;
    ASSERT_TRUE(read(sweep));
    ASSERT_EQ(p->NUMSCANS, 2);
    EXPECT_EQ(p->SIP[1].COP->APERTURE, 150);
    EXPECT_EQ(p->AVGE[0].APERTURE, 250);

    // A full set starts over: the new first scan chooses again.
    ASSERT_TRUE(read(sweep));
    ASSERT_EQ(p->NUMSCANS, 1);
    EXPECT_EQ(p->AVGE[0].APERTURE, 150);
}

TEST_F(SetAperture, OneScanSetsAlwaysChoose) {
    mervo_scanupto(1);
    POLYSCAN_T *p = mervo_data();
    ASSERT_TRUE(read(ean13()));
    p->AVGE[0].APERTURE = 250;
    ASSERT_TRUE(read(ean13()));
    EXPECT_EQ(p->AVGE[0].APERTURE, 150);
}

TEST_F(SetAperture, ReaderWithoutSampleLengthKeepsItsOwnAperture) {
    mervo_scanupto(1);
    host::reader.SIZEOFSAMPLE = 0;
    ASSERT_TRUE(read(ean13()));
    host::reader.SIZEOFSAMPLE = 33000;
    EXPECT_EQ(mervo_data()->AVGE[0].APERTURE, 100);
    EXPECT_EQ(mervo_data()->SIP[0].COP->APERTURE, 150);
}

TEST_F(SetAperture, PreparationSmoothsWithTheTapsOfTheChosenAperture) {
    mervo_scanupto(2);
    POLYSCAN_T *p = mervo_data();
    ASSERT_TRUE(read(ean13()));
    SCANINFO_T &scan = p->SIP[0];
    const TNEWREADERINFO r = host::reader;
    const auto profile = [&] { return std::vector<uint16_t>(scan.ANP->MEM, scan.ANP->MEM + scan.ANP->ANALOGUE_COUNT); };

    // One forced tap: the profile as captured.
    settings().general.nfilt = 1;
    tarnix::preparation_step(*p, scan, r, false);
    const std::vector<uint16_t> raw = profile();
    ASSERT_GT(raw.size(), 600u);
    settings().general.nfilt = 0;

    // First of the set: 150 gives three taps.
    tarnix::preparation_step(*p, scan, r, false);
    EXPECT_EQ(profile(), moving_average(raw, 3));
    EXPECT_EQ(p->AVGE[0].APERTURE, 150);

    // A later scan of a set whose aperture is 250 gets seven taps.
    p->AVGE[0].APERTURE = 250;
    tarnix::preparation_step(*p, scan, r, true);
    EXPECT_EQ(profile(), moving_average(raw, 7));
    EXPECT_EQ(p->AVGE[0].APERTURE, 250);
    EXPECT_EQ(scan.COP->APERTURE, 150);

    // Repeating the step captures the same profile again.
    tarnix::preparation_step(*p, scan, r, true);
    EXPECT_EQ(profile(), moving_average(raw, 7));
}

// ---- Quiet zone kept in the captured profile --------------------------------------------

struct QuietCase {
    const char *name;
    double quiet_left;  // printed quiet zones, modules (6 samples a module)
    double quiet_right;
    bool backwards;
    int32_t marmodex;  // extra quiet zone asked for, hundredths of a module
    int first_offset;  // expected FIRST_BAR_OFFSET; -1: the full limit
    int trailing;      // expected count - LAST_BAR_OFFSET; -1: the full limit
};
void PrintTo(const QuietCase &c, std::ostream *os) { *os << c.name; }

constexpr QuietCase kQuietCases[] = {
    {"three_samples_lead", 0.5, 15, false, 50, 3, -1},
    {"three_samples_lead_wide_extra", 0.5, 15, false, 2000, 3, -1},
    {"three_samples_lead_no_extra", 0.5, 15, false, 0, 3, -1},
    // Read right to left, the sweep starts at the symbol's printed end: the
    // profile, kept in printed order, is short at its trailing side.
    {"three_samples_before_backwards", 15, 0.5, true, 50, -1, 3},
    {"four_samples_trail", 15, 4.0 / 6.0, false, 50, -1, 4},
    {"wide_quiet_zones", 15, 15, false, 50, -1, -1},
};

class QuietCapture : public ::testing::TestWithParam<QuietCase> {
  protected:
    void SetUp() override { host::start(); }
};

TEST_P(QuietCapture, StoredSweepOfCode39) {
    const QuietCase c = GetParam();
    settings().general.marmodex = c.marmodex;
    testkit::EncodeOptions options;
    options.ratio = 3.0;
    const testkit::Symbol sym = testkit::encode(BARCODE_CODE39, "ZANMOR39", options);
    ASSERT_TRUE(sym.ok()) << sym.error;
    testkit::RenderParams r;
    r.samples_per_module = 6;
    r.quiet_left = c.quiet_left;
    r.quiet_right = c.quiet_right;
    r.backwards = c.backwards;
    const testkit::Profile prof = testkit::render(sym.pattern(), r);
    ASSERT_TRUE(prof.ok()) << prof.error;

    // An earlier sweep leaves its samples and elements in the rings: the
    // profile must not reach back into them.
    testkit::RenderParams wide;
    wide.samples_per_module = 6;
    wide.quiet_left = wide.quiet_right = 20;
    testkit::feed_stored16(testkit::render(testkit::encode(BARCODE_CODE39, "ABC", options).pattern(), wide).samples,
                           512);
    ASSERT_EQ(host::calls.analyse, 1);
    mervo_thaw();

    testkit::feed_stored16(prof.samples, 512);
    ASSERT_EQ(host::calls.analyse, 2);
    const POLYSCAN_T *p = mervo_data();
    ASSERT_EQ(p->NUMSCANS, 1);
    ASSERT_EQ(p->SIP[0].BCP->SYMB, C39);
    EXPECT_EQ(host::text(p->SIP[0].BCP->COOKED), "ZANMOR39");
    EXPECT_EQ((p->SIP[0].BCP->FLAGS & BARCODE_REVERSED) != 0, c.backwards);

    // The limit in samples: (NOM + marmodex / 100) module widths, +1 on the
    // leading side; Code 39 asks for 10 modules of quiet zone.
    const ANALOGUE_T &a = *p->SIP[0].ANP;
    const TRADSCAN_T &t = *p->SIP[0].TSP;
    ASSERT_EQ(t.LMAR.NOM, 10);
    ASSERT_EQ(t.RMAR.NOM, 10);
    const double module = 6.0;
    const double extra = c.marmodex * 0.01;
    const int lead_limit = static_cast<int>((10 + extra) * module) + 1;
    const int trail_limit = static_cast<int>((10 + extra) * module);
    const int lead_available = static_cast<int>(c.quiet_left * module + 0.5);
    const int trail_available = static_cast<int>(c.quiet_right * module + 0.5);
    if (c.first_offset >= 0) {
        EXPECT_EQ(a.FIRST_BAR_OFFSET, c.first_offset);
    } else {
        EXPECT_NEAR(a.FIRST_BAR_OFFSET, std::min(lead_limit, lead_available), 1);
    }
    const int trailing = a.ANALOGUE_COUNT - a.LAST_BAR_OFFSET;
    if (c.trailing >= 0) {
        EXPECT_EQ(trailing, c.trailing);
    } else {
        EXPECT_NEAR(trailing, std::min(trail_limit, trail_available), 1);
    }
    EXPECT_LE(a.FIRST_BAR_OFFSET, a.LAST_BAR_OFFSET);
    EXPECT_LE(a.LAST_BAR_OFFSET, a.ANALOGUE_COUNT);
    // The symbol's own samples lie between the two offsets.
    EXPECT_NEAR(a.LAST_BAR_OFFSET - a.FIRST_BAR_OFFSET, sym.pattern().modules() * module, 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, QuietCapture, ::testing::ValuesIn(kQuietCases), case_name<QuietCase>);

}  // namespace
