// The report's numbers and judgements: fixed-point texts, deviations,
// dates, magnification, quiet zones over a set, element deviations, lists.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "prosilutils.h"
#include "scan_files.h"
#include "scanutils.h"

namespace {

using namespace prosiltest;
using prosilutils::fixed;

TEST(Numbers, FixedPointRoundsHalvesAwayFromZero) {
    struct Case {
        double value;
        int decimals;
        const char *text;
    };
    const Case cases[] = {
        {3.5f, 1, "3.5"},       {3.45f, 1, "3.5"},  // 3.4500000477
        {3.44f, 1, "3.4"},      {0.25, 1, "0.3"},   // exactly halfway
        {-0.25, 1, "-0.3"},     {0.35, 1, "0.3"},   // 0.34999999999999997
        {2.5, 0, "3"},          {-2.5, 0, "-3"},       {1.5, 0, "2"},         {0.125, 2, "0.13"},
        {0.03125, 4, "0.0313"}, {15.0999993, 0, "15"}, {15.5999993, 0, "16"}, {1000000, 1, "1000000.0"},
        {0.049, 1, "0.0"},      {-0.04, 1, "0.0"},  // no sign on a zero
        {-0.4, 0, "0"},         {-0.5, 0, "-1"},       {-0.0, 1, "0.0"},      {330.0 / 25400, 4, "0.0130"},
        {4.0f, 1, "4.0"},
    };
    for (const Case &c : cases) EXPECT_EQ(fixed(c.value, c.decimals), c.text) << c.value << " " << c.decimals;
}

TEST(Numbers, DeviationsAndRatios) {
    const std::pair<double, const char *> deviations[] = {
        {12.4, " +012"}, {-7, " -007"},   {0, "  000"},       {-0.4, "  000"},  {0.49, "  000"},
        {0.5, " +001"},  {-0.5, " -001"}, {1234.6, " +1235"}, {-99.5, " -100"},
    };
    for (const auto &[value, text] : deviations) {
        std::string s;
        prosilutils::append_signed_deviation(s, value);
        EXPECT_EQ(s, text) << value;
    }
    std::string s;
    prosilutils::append_bracketed(s, 2.05);  // 2.04999999999999982
    prosilutils::append_bracketed(s, 2.25);
    EXPECT_EQ(s, "[2.0][2.3]");
    EXPECT_EQ(prosilutils::round_half_even(2.5), 2);
    EXPECT_EQ(prosilutils::round_half_even(3.5), 4);
    EXPECT_EQ(prosilutils::round_half_even(5.96), 6);
}

TEST(Lists, JoinedWithQuotesWhereNeeded) {
    using prosilutils::join_items;
    EXPECT_EQ(join_items({"<||", "5a", "||>"}), "<|| 5a ||>");
    EXPECT_EQ(join_items({"1a", " +", "2b"}), "1a \" +\" 2b");
    EXPECT_EQ(join_items({"say \"hi\""}), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(join_items({"a\"b"}), "\"a\"\"b\"");
    EXPECT_EQ(join_items({std::string("\x01")}), "\"\x01\"");
    EXPECT_EQ(join_items({""}), "\"\"");
    EXPECT_EQ(join_items({}), "");
    EXPECT_EQ(join_items({"", "x"}), " x");
    EXPECT_EQ(join_items({"\xABK", "01"}), "\xABK 01");
}

TEST(Dates, FixedForms) {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 6;
    t.tm_mday = 5;
    t.tm_hour = 13;
    t.tm_min = 4;
    t.tm_sec = 6;
    using prosilutils::DateForm;
    using prosilutils::format_date;
    EXPECT_EQ(format_date(t, DateForm::UK), "5/7/24");
    EXPECT_EQ(format_date(t, DateForm::US), "7/5/24");
    EXPECT_EQ(format_date(t, DateForm::ISO), "2024-07-05");
    EXPECT_EQ(format_date(t, DateForm::Compact), "20240705-130406");
    t.tm_year = 2005 - 1900;
    EXPECT_EQ(format_date(t, DateForm::UK), "5/7/05");
}

TEST(Dates, ScanTimeFollowsTheZoneRulesOfItsOwnDate) {
    // British time: GMT in winter, BST (one hour on) in summer, whatever the
    // season of the day the report is made.
    const char *old = std::getenv("TZ");
    const std::string saved = old != nullptr ? old : "";
    setenv("TZ", "GMT0BST,M3.5.0/1,M10.5.0", 1);
    tzset();
    const std::tm summer = scanutils::scan_date_time(kScanTime);  // 13:34:56 UTC
    const std::tm winter = scanutils::scan_date_time(kCalTime);   // 00:00:00 UTC
    if (old != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_EQ(prosilutils::format_date(summer, prosilutils::DateForm::Compact), "20240705-143456");
    EXPECT_EQ(prosilutils::format_date(winter, prosilutils::DateForm::Compact), "20240101-000000");
}

// A summary with its own buffers, for the magnification rules.
struct Summary {
    SYMB_E symbology = NOSYMB;
    char cooked[MERVO_TEXTSIZE] = {};
    TRADINFO_T trad{};
    CODEINFO_T info{};

    Summary(SYMB_E s, const std::string &text, float nbw) : symbology(s) {
        cooked[0] = static_cast<char>(text.size());
        text.copy(cooked + 1, text.size());
        trad.NBW = nbw;
        info.SYMP = &symbology;
        info.COOKED = cooked;
        info.TIP = &trad;
    }
};

TEST(Magnification, NominalsAndLimitsBySymbology) {
    struct Case {
        SYMB_E symbology;
        std::string text;
        float nbw;
        bool genspec;
        double percent;
        bool ok;
    };
    const std::string itf14 = "00012345678905";
    const Case cases[] = {
        {EAN, "5012345678900", 330.0f, true, 100.0, true},
        {EAN, "5012345678900", 240.0f, true, 100.0 * 240 / 330, false},
        {EAN, "5012345678900", 245.85f, true, 100.0 * 245.85f / 330, true},
        {EAN, "5012345678900", 661.7f, true, 100.0 * 661.7f / 330, false},
        {ITF, itf14, 1016.0f, true, 100.0, true},
        {ITF, itf14, 490.0f, true, 100.0 * 490 / 1016, false},
        {ITF, itf14, 490.0f, false, 0.0, true},  // without the GS1 rules
        {ITF, "123456", 490.0f, true, 0.0, true},
        {C128,
         "\x80"
         "0109",
         500.0f, true, 100.0 * 500 / 1016, true},
        {C128,
         "\x80"
         "0109",
         249.0f, true, 100.0 * 249 / 1016, false},
        {C128, "0109", 249.0f, true, 0.0, true},
        {C39, "ABC", 100.0f, true, 0.0, true},
        {NOSYMB, "", 100.0f, true, 0.0, true},
    };
    for (const Case &c : cases) {
        Summary s(c.symbology, c.text, c.nbw);
        EXPECT_NEAR(prosilutils::magnification(s.info, c.genspec), c.percent, 1e-9) << c.symbology << " " << c.nbw;
        EXPECT_EQ(prosilutils::is_magnification_ok(s.info, c.genspec), c.ok) << c.symbology << " " << c.nbw;
    }
}

TEST(QuietZones, VerdictsOverEveryScan) {
    Polyscan p = new_container();
    EXPECT_TRUE(prosilutils::are_light_margins_ok(*p));
    EXPECT_EQ(prosilutils::worst_left_margin(*p), 999.0f);
    p->NUMSCANS = 3;
    const MVAL_E left[] = {MARGIN_OK, MARGIN_DODGY, MARGIN_NOCHK};
    const MVAL_E right[] = {MARGIN_TIMEOUT, MARGIN_BAD, MARGIN_UNKNOWN};
    const float modules[] = {9.5f, 7.25f, 11.0f};
    for (int i = 0; i < 3; ++i) {
        p->SIP[i].TSP->LMAR = {9, modules[i], 0, left[i]};
        p->SIP[i].TSP->RMAR = {9, modules[2 - i], 0, right[i]};
    }
    // A bad verdict in a slot beyond the scans counts for nothing.
    p->SIP[3].TSP->LMAR.CHK = MARGIN_BAD;
    p->SIP[3].TSP->LMAR.MODU = 1.0f;
    EXPECT_TRUE(prosilutils::is_left_margin_ok(*p));
    EXPECT_FALSE(prosilutils::is_right_margin_ok(*p));
    EXPECT_FALSE(prosilutils::are_light_margins_ok(*p));
    EXPECT_EQ(prosilutils::worst_left_margin(*p), 7.25f);
    EXPECT_EQ(prosilutils::worst_right_margin(*p), 7.25f);
}

// One character's elements in timer ticks; with a unit of 32 one tick is one
// length unit, so nominals are module counts times Z.
TEST(Deviations, ModuleAndTwoWidthCharacters) {
    struct Case {
        const char *title;
        SYMB_E symbology;
        CHARGAIN_T c;
        std::vector<uint16_t> widths;
        const char *text;
    };
    // Code 128 value 0 (2 1 2 2 2 2), one bit per module, the first module
    // in the highest bit.
    CHARGAIN_T c128{};
    c128.COUNT = 6;
    c128.SELEM = 6;
    c128.PATT = 0b11011001100;
    c128.CMODS = 11;
    c128.Z = 10.0f;
    CHARGAIN_T c128_lead = c128;
    c128_lead.COUNT = 7;
    // EAN/UPC digit 1 of set A (3 2 2 1 with a leading space): its bars are
    // printed a thirteenth of a module narrower, its spaces wider.
    CHARGAIN_T ean1{};
    ean1.COUNT = 4;
    ean1.SELEM = 4;
    ean1.PATT = 0b0011001;
    ean1.CMODS = 7;
    ean1.C = 0x01;
    ean1.Z = 13.0f;
    CHARGAIN_T ean5 = ean1;
    ean5.C = 0x05;  // no adjustment for the other digits
    // Code 39 with wide elements 1, 3 and 6 (ratio 3) and the gap after it.
    CHARGAIN_T c39{};
    c39.COUNT = 10;
    c39.SELEM = 9;
    c39.PATT = (1u << 7) | (1u << 5) | (1u << 2);
    c39.Z = 10.0f;
    c39.N = 3.0f;
    const Case cases[] = {
        {"Code 128", C128, c128, {21, 9, 20, 20, 18, 22}, " +001 -001  000  000 -002 +002"},
        {"Code 128 with a leading element",
         C128,
         c128_lead,
         {35, 21, 9, 20, 20, 18, 22},
         "[3.5] +001 -001  000  000 -002 +002"},
        {"EAN digit 1", EAN, ean1, {28, 24, 27, 13}, "      +001 -001  000 +001"},
        {"EAN digit 5", EAN, ean5, {28, 24, 27, 13}, "      +002 -002 +001  000"},
        {"Code 39",
         C39,
         c39,
         {12, 30, 10, 27, 10, 10, 31, 10, 10, 12},
         " +002  000  000 -003  000  000 +001  000  000 [1.2]"},
        {"not decoded", NOSYMB, c39, {12, 30}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(prosilutils::calculate_deviations(c.c, c.symbology, c.widths, 32.0f), c.text) << c.title;

    // Micrometres from a 33-micrometre sample: 32 ticks of 33 um, nominal 33.
    CHARGAIN_T one{};
    one.COUNT = 1;
    one.SELEM = 1;
    one.PATT = 1;
    one.CMODS = 1;
    one.Z = 32.0f;
    const std::vector<uint16_t> w = {40};
    EXPECT_EQ(prosilutils::calculate_deviations(one, C128, w, 33.0f), " +008");
    // Counts beyond the widths given, or a start beyond the count, stay within them.
    CHARGAIN_T odd = c128;
    odd.SELEM = 40;
    odd.CMODS = 60000;
    EXPECT_EQ(prosilutils::calculate_deviations(odd, C128, std::vector<uint16_t>{21, 9}, 32.0f).size(), 10u);
}

}  // namespace
