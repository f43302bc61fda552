// Averaging a container of scans: decode groups, the symbol's decode, scans
// that disagree with it, the overall grades and their penalties, and the
// comparison of two scans' decodes.
#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "ean_symbols.h"
#include "frame/engine.h"
#include "mervo.h"

namespace {

// Grades of a good scan and of a scan whose decode failed.
constexpr ANSIPARM_T kGood{4, 4, 4, 3, 3, 4, 4, 3};
constexpr ANSIPARM_T kFailed{4, 4, 4, 3, 3, 4, 0, 0};
// Decode status a scan carries in before averaging.
constexpr uint16_t kStaleStatus = DECODEUNKNOWN;

struct ScanPlan {
    SYMB_E symb = C39;
    std::vector<uint32_t> raw;  // values, without the count
    std::string text;
    uint32_t errmask = 0;
    ANSIPARM_T grades = kGood;
    float unit_size = 1031.25f;
    TRADINFO_T trad{};
    ANSIINFO_T info{};
    CHKDIGIT_T check[MAX_CDFUNC] = {{static_cast<int16_t>(CDNOCHK), static_cast<int16_t>(CDNOCHK)},
                                    {static_cast<int16_t>(CDNOCHK), static_cast<int16_t>(CDNOCHK)}};
};

// Code 39 decodes: A and B are good and differ; F failed (check character);
// W differs and carries warnings only; U is undecoded with A's text.
ScanPlan code39(char kind) {
    ScanPlan s;
    switch (kind) {
        case 'A':
            s.raw = {10, 11, 12};
            s.text = "ABC";
            break;
        case 'B':
            s.raw = {10, 11, 13};
            s.text = "ABD";
            break;
        case 'F':
            s.raw = {10, 20, 12};
            s.text = "AKC";
            s.errmask = ERRMASK_CD;
            s.grades = kFailed;
            break;
        case 'W':
            s.raw = {10, 11, 14};
            s.text = "ABE";
            s.errmask = ERRMASK_MARGIN | ERRMASK_WAVELENGTH;
            break;
        case 'U':
            s.text = "ABC";
            s.errmask = ERRMASK_EDECFAIL;
            s.grades = kFailed;
            break;
        default: ADD_FAILURE() << kind;
    }
    return s;
}

void put(SCANINFO_T &scan, const ScanPlan &s) {
    BARCODE_T &b = *scan.BCP;
    b.SYMB = s.symb;
    b.RAW[0] = static_cast<uint32_t>(s.raw.size());
    std::copy(s.raw.begin(), s.raw.end(), b.RAW + 1);
    b.COOKED[0] = static_cast<char>(s.text.size());
    s.text.copy(b.COOKED + 1, s.text.size());
    std::copy(s.check, s.check + MAX_CDFUNC, b.CHKDIGIT);
    b.ERRMASK = s.errmask;
    *scan.COP->APP = s.grades;
    *scan.COP->TIP = s.trad;
    *scan.COP->AIP = s.info;
    scan.COP->UNITSIZE = s.unit_size;
    scan.ASP->STRU = kStaleStatus;
    scan.ROW = 0;  // anything: averaging assigns the groups
}

void fill(POLYSCAN_T &p, const std::vector<ScanPlan> &scans) {
    ASSERT_LE(scans.size(), p.MAXSCANS);
    for (size_t i = 0; i < scans.size(); ++i) put(p.SIP[i], scans[i]);
    p.NUMSCANS = static_cast<uint16_t>(scans.size());
}

std::vector<ScanPlan> code39_set(const std::string &kinds) {
    std::vector<ScanPlan> v;
    for (char k : kinds) v.push_back(code39(k));
    return v;
}

std::string text_of(const char *cooked) { return std::string(cooked + 1, static_cast<unsigned char>(cooked[0])); }

std::vector<uint32_t> raw_of(const uint32_t *raw) { return std::vector<uint32_t>(raw + 1, raw + 1 + raw[0]); }

// Everything averaging writes, to compare two runs.
struct Outcome {
    std::vector<ANSIPARM_T> grades;  // AVGE[0 .. NOUNIQUE], then each scan's
    std::vector<uint32_t> marks;     // each scan's ERRMASK, STRU and ROW
    std::vector<float> figures;      // traditional figures of the averages
    bool operator==(const Outcome &o) const {
        return marks == o.marks && figures == o.figures && grades.size() == o.grades.size() &&
               std::memcmp(grades.data(), o.grades.data(), grades.size() * sizeof(ANSIPARM_T)) == 0;
    }
};

Outcome outcome(const POLYSCAN_T &p) {
    Outcome o;
    for (int g = 0; g <= p.NOUNIQUE; ++g) {
        o.grades.push_back(*p.AVGE[g].APP);
        const TRADINFO_T &t = *p.AVGE[g].TIP;
        o.figures.insert(o.figures.end(), {t.GAIN, t.PCS, t.PCSMIN, t.TOL});
    }
    for (int i = 0; i < p.NUMSCANS; ++i) {
        o.grades.push_back(*p.SIP[i].COP->APP);
        o.marks.insert(o.marks.end(), {p.SIP[i].BCP->ERRMASK, p.SIP[i].ASP->STRU, p.SIP[i].ROW});
    }
    return o;
}

// Averaging again without a change gives the same result: loading a stored
// set recomputes its averages, and must find those it was stored with.
void expect_repeatable(POLYSCAN_T &p, int32_t mismatch) {
    const Outcome first = outcome(p);
    EXPECT_EQ(mervo_average(&p), mismatch);
    EXPECT_TRUE(outcome(p) == first) << "a second run changed the averages";
}

// A container the test owns.
class Averaged : public ::testing::Test {
  protected:
    POLYSCAN_T *p = mervo_newpolyscan(11);
    ~Averaged() override { mervo_freepolyscan(p); }
    const ANSIPARM_T &overall() const { return *p->AVGE[0].APP; }
};

// ---- Decode groups and penalties ----------------------------------------------------

TEST_F(Averaged, OneScan) {
    ScanPlan s = code39('A');
    s.errmask = ERRMASK_MISMATCH;  // left over from an earlier set
    fill(*p, {s});
    p->SIP[0].ASP->STRU = DECODEMISMATCH;
    EXPECT_EQ(mervo_average(p), 0);
    EXPECT_EQ(p->NOUNIQUE, 1);
    EXPECT_EQ(p->SIP[0].ROW, 0);
    EXPECT_EQ(p->SIP[0].BCP->ERRMASK, 0u);
    EXPECT_EQ(p->SIP[0].ASP->STRU, DECODEOK);
    for (const CODEINFO_T *c : {&p->AVGE[0], &p->AVGE[1]}) {
        EXPECT_EQ(std::memcmp(c->APP, &kGood, sizeof kGood), 0);
        EXPECT_EQ(*c->SYMP, C39);
        EXPECT_EQ(raw_of(c->RAW), (std::vector<uint32_t>{10, 11, 12}));
        EXPECT_EQ(text_of(c->COOKED), "ABC");
    }
}

struct SetCase {
    const char *name;
    const char *kinds;  // scans in reading order, see code39()
    int32_t mismatch;   // result of averaging
    int groups;
    const char *marked;  // per scan: 'm' ERRMASK_MISMATCH and STRU 6, '.' agrees, 'f' failed outside
    float ratio;         // scans carrying the symbol's decode / scans
    bool decode_lost;    // a good scan disagrees: DECODE and OVERALL 0
};
void PrintTo(const SetCase &c, std::ostream *os) { *os << c.kinds; }

constexpr SetCase kSetCases[] = {
    {"all_agree", "AAA", 0, 1, "...", 1.0f, false},
    {"different_good_read_last", "AAB", 1, 2, "..m", 2.0f / 3, true},
    {"different_good_in_the_middle", "ABA", 0, 2, ".m.", 2.0f / 3, true},
    {"first_scan_decides", "BAA", 1, 2, ".mm", 1.0f / 3, true},
    {"failed_read_last", "AAF", 0, 2, "..f", 2.0f / 3, false},
    {"failed_first_of_two_more", "AFA", 0, 2, ".f.", 2.0f / 3, false},
    {"warnings_do_not_fail", "AAW", 1, 2, "..m", 2.0f / 3, true},
    {"failed_and_different", "AFB", 1, 3, ".fm", 1.0f / 3, true},
    {"undecoded_never_equals_decoded", "AAU", 0, 2, "..f", 2.0f / 3, false},
    {"two_failed_alike", "AFF", 0, 2, ".ff", 1.0f / 3, false},
};

class Sets : public Averaged, public ::testing::WithParamInterface<SetCase> {};

TEST_P(Sets, GroupsMarksAndPenalties) {
    const SetCase c = GetParam();
    const std::vector<ScanPlan> scans = code39_set(c.kinds);
    fill(*p, scans);
    EXPECT_EQ(mervo_average(p), c.mismatch);
    EXPECT_EQ(p->NOUNIQUE, c.groups);
    for (size_t i = 0; i < scans.size(); ++i) {
        SCOPED_TRACE("scan " + std::to_string(i));
        const SCANINFO_T &s = p->SIP[i];
        const bool mismatched = c.marked[i] == 'm';
        EXPECT_EQ((s.BCP->ERRMASK & ERRMASK_MISMATCH) != 0, mismatched);
        if (mismatched) {
            EXPECT_EQ(s.ASP->STRU, DECODEMISMATCH);
        }
        if (c.marked[i] == '.') {
            EXPECT_EQ(s.ASP->STRU, scans[i].errmask & ERRMASK_MARGIN ? DECODEMARGIN : DECODEOK);
            EXPECT_EQ(s.COP->APP->DECODE, scans[i].grades.DECODE);
            EXPECT_EQ(s.COP->APP->OVERALL, scans[i].grades.OVERALL);
        } else {
            // Outside the symbol's decode: no decode grade of its own.
            EXPECT_EQ(s.COP->APP->DECODE, 0.0f);
            EXPECT_EQ(s.COP->APP->OVERALL, 0.0f);
        }
        if (c.marked[i] == 'f') {
            EXPECT_EQ(s.ASP->STRU, kStaleStatus);  // a failed scan keeps its status
        }
    }
    // The symbol's decode is scan 0's.
    EXPECT_EQ(raw_of(p->AVGE[0].RAW), scans[0].raw);
    EXPECT_FLOAT_EQ(overall().DECODABILITY, kGood.DECODABILITY * c.ratio);
    EXPECT_FLOAT_EQ(overall().DECODE, c.decode_lost ? 0.0f : kGood.DECODE * c.ratio);
    EXPECT_FLOAT_EQ(overall().OVERALL, c.decode_lost ? 0.0f : kGood.OVERALL * c.ratio);
    // The other grades are the chosen group's.
    EXPECT_EQ(overall().RMIN, kGood.RMIN);
    EXPECT_EQ(overall().MODULATION, kGood.MODULATION);
    EXPECT_EQ(overall().DEFECTS, kGood.DEFECTS);
    expect_repeatable(*p, c.mismatch);
}

INSTANTIATE_TEST_SUITE_P(Cases, Sets, ::testing::ValuesIn(kSetCases),
                         [](const ::testing::TestParamInfo<SetCase> &info) { return std::string(info.param.name); });

TEST_F(Averaged, GroupsInOrderOfFirstAppearance) {
    fill(*p, code39_set("BAWAB"));
    mervo_average(p);
    ASSERT_EQ(p->NOUNIQUE, 3);
    const uint16_t rows[] = {0, 1, 2, 1, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(p->SIP[i].ROW, rows[i]) << i;
    EXPECT_EQ(text_of(p->AVGE[1].COOKED), "ABD");
    EXPECT_EQ(text_of(p->AVGE[2].COOKED), "ABC");
    EXPECT_EQ(text_of(p->AVGE[3].COOKED), "ABE");
    // Slots past the scans are left alone.
    EXPECT_EQ(p->SIP[5].ROW, 65535);
}

TEST_F(Averaged, UndecodedScansWithTheSameTextFormOneGroup) {
    std::vector<ScanPlan> scans = code39_set("UUU");
    scans[1].raw = {99};  // whatever an undecoded scan holds in RAW
    scans[2].text = "ABD";
    fill(*p, scans);
    mervo_average(p);
    EXPECT_EQ(p->NOUNIQUE, 2);
    EXPECT_EQ(p->SIP[1].ROW, 0);
    EXPECT_EQ(p->SIP[2].ROW, 1);
}

TEST_F(Averaged, UnitSizeOtherThanTheFirstScansIsDropped) {
    std::vector<ScanPlan> scans = code39_set("AAA");
    scans[0].unit_size = 1031.25f;
    scans[1].unit_size = 1031.25f;
    scans[2].unit_size = 1000.0f;
    fill(*p, scans);
    mervo_average(p);
    EXPECT_EQ(p->AVGE[0].UNITSIZE, 1031.25f);
    EXPECT_EQ(p->SIP[0].COP->UNITSIZE, 1031.25f);
    EXPECT_EQ(p->SIP[1].COP->UNITSIZE, 1031.25f);
    EXPECT_EQ(p->SIP[2].COP->UNITSIZE, 0.0f);
}

TEST_F(Averaged, NothingToAverage) {
    fill(*p, code39_set("AB"));
    mervo_average(p);
    const ANSIPARM_T before = overall();
    p->NUMSCANS = 0;
    EXPECT_EQ(mervo_average(p), 0);
    EXPECT_EQ(std::memcmp(&overall(), &before, sizeof before), 0);
    EXPECT_EQ(mervo_average(nullptr), 0);
}

// ---- Comparing two scans ------------------------------------------------------------------

struct CompareCase {
    const char *name;
    ScanPlan a;
    ScanPlan b;
    bool equal;
};
void PrintTo(const CompareCase &c, std::ostream *os) { *os << c.name; }

ScanPlan with(ScanPlan s, std::vector<uint32_t> raw, std::string text) {
    s.raw = std::move(raw);
    s.text = std::move(text);
    return s;
}
ScanPlan of_symbology(ScanPlan s, SYMB_E symb) {
    s.symb = symb;
    return s;
}

std::vector<CompareCase> compare_cases() {
    const ScanPlan a = code39('A');
    const ScanPlan u = code39('U');
    return {
        {"same_decode", a, a, true},
        {"decoded_texts_are_not_compared", a, with(a, a.raw, "XYZ"), true},
        {"last_value_differs", a, with(a, {10, 11, 13}, "ABC"), false},
        {"one_value_more", a, with(a, {10, 11, 12, 13}, "ABC"), false},
        {"one_value_less", a, with(a, {10, 11}, "ABC"), false},
        {"other_symbology", a, of_symbology(a, C93), false},
        {"undecoded_same_text", u, with(u, {7, 8}, "ABC"), true},
        {"undecoded_other_text", u, with(u, {}, "ABD"), false},
        {"undecoded_longer_text", u, with(u, {}, "ABCD"), false},
        {"undecoded_and_decoded", u, a, false},
        {"decoded_and_undecoded", a, u, false},
        {"undecoded_empty_texts", with(u, {}, ""), with(u, {}, ""), true},
    };
}

class Compare : public Averaged, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(Compare, Decodes) {
    const CompareCase &c = GetParam();
    put(p->SIP[0], c.a);
    put(p->SIP[1], c.b);
    const int32_t ab = mervo_comparescaninfo(&p->SIP[0], &p->SIP[1]);
    const int32_t ba = mervo_comparescaninfo(&p->SIP[1], &p->SIP[0]);
    EXPECT_EQ(ab == 0, c.equal) << ab;
    EXPECT_EQ(ba == 0, c.equal) << ba;
    // Averaging groups exactly the scans that compare equal.
    fill(*p, {c.a, c.b});
    mervo_average(p);
    EXPECT_EQ(p->NOUNIQUE, c.equal ? 1 : 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, Compare, ::testing::ValuesIn(compare_cases()),
                         [](const ::testing::TestParamInfo<CompareCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(Averaged, CompareWithoutScans) {
    EXPECT_NE(mervo_comparescaninfo(nullptr, &p->SIP[0]), 0);
    EXPECT_NE(mervo_comparescaninfo(&p->SIP[0], nullptr), 0);
    EXPECT_EQ(mervo_comparescaninfo(nullptr, nullptr), 0);
}

// ---- Group averages of the traditional figures --------------------------------------------

ScanPlan ean_scan(const std::string &data) {
    const eansym::Symbol sym = eansym::make(BARCODE_EANX, data);
    ScanPlan s;
    s.symb = EAN;
    s.raw = sym.raw;
    s.text = sym.text;
    s.check[0] = {0, 0};
    return s;
}

TEST_F(Averaged, TraditionalFiguresOfAGroup) {
    std::vector<ScanPlan> scans(3, ean_scan("501234567890"));
    const float nbw[] = {330, 250, 290};
    const float pcsmin[] = {0.8f, 0.65f, 0.7f};
    for (size_t i = 0; i < 3; ++i) {
        scans[i].trad = {
            0.1f * static_cast<float>(i), 1.0f, 32.0f + static_cast<float>(i), 0.9f, 0.0f, nbw[i], pcsmin[i]};
        scans[i].info = {static_cast<uint16_t>(1000 + i), 50000, 49000, 30000, 26000, 0.7f, 0.1f, 0.6f, 0, 0, 0, 0};
    }
    fill(*p, scans);
    mervo_average(p);
    for (const CODEINFO_T *c : {&p->AVGE[1], &p->AVGE[0]}) {
        const TRADINFO_T &t = *c->TIP;
        EXPECT_FLOAT_EQ(t.GAIN, 0.1f);
        EXPECT_FLOAT_EQ(t.Z, 33.0f);
        EXPECT_FLOAT_EQ(t.PCS, 0.9f);
        EXPECT_FLOAT_EQ(t.NBW, 290.0f);
        // The least minimum PCS of the group.
        EXPECT_FLOAT_EQ(t.PCSMIN, 0.65f);
        // The tolerance of the mean module width (290 micrometres: 88 %),
        // not the mean of the scans' tolerances.
        EXPECT_NEAR(t.TOL, 1.0f - 900.0f / (13.0f * 88.0f), 1e-6);
        // Reflectances: integer means, truncated.
        EXPECT_EQ(c->AIP->RMIN, 1001);
        EXPECT_FLOAT_EQ(c->AIP->MODULATION, 0.7f);
    }
}

TEST_F(Averaged, MinimumPcsStartsFromOne) {
    std::vector<ScanPlan> scans(2, ean_scan("501234567890"));
    scans[0].trad.PCSMIN = 1.2f;
    scans[1].trad.PCSMIN = 1.5f;
    fill(*p, scans);
    mervo_average(p);
    EXPECT_FLOAT_EQ(p->AVGE[1].TIP->PCSMIN, 1.0f);
    EXPECT_FLOAT_EQ(p->AVGE[0].TIP->PCSMIN, 1.0f);
}

// ---- EAN/UPC with and without add-on ------------------------------------------------------

struct EanCase {
    const char *name;
    std::vector<const char *> data;  // scans in reading order, "+" an add-on
    int32_t flags;                   // [EAN/UPC] flags
    int decode_from;                 // scan whose decode is the symbol's
    const char *marked;              // per scan: '.' chosen, 'm' disagrees, 'z' chosen, grades zeroed
    int32_t mismatch;
    float decode;  // the symbol's DECODE grade
};
void PrintTo(const EanCase &c, std::ostream *os) { *os << c.name; }

const std::vector<EanCase> &ean_cases() {
    static const std::vector<EanCase> cases = {
        {"short_then_long", {"501234567890", "501234567890+12"}, 0, 1, "..", 0, 4},
        {"long_then_short", {"501234567890+12", "501234567890"}, 0, 0, "..", 0, 4},
        {"short_then_five_digit_addon", {"501234567890", "501234567890+54495"}, 0, 1, "..", 0, 4},
        {"flag_zeroes_the_short_scan", {"501234567890", "501234567890+12"}, 2, 1, "z.", 0, 0},
        {"flag_zeroes_the_first_short_scan_only",
         {"501234567890+12", "501234567890", "501234567890"},
         2,
         0,
         ".z.",
         0,
         2},
        {"other_flag_bits_do_not", {"501234567890", "501234567890+12"}, 1 | 4, 1, "..", 0, 4},
        {"flag_without_a_long_scan", {"501234567890", "501234567890"}, 2, 0, "..", 0, 4},
        {"long_that_disagrees", {"501234567890", "400638133393+12"}, 0, 0, ".m", 1, 0},
        {"two_add_ons_the_first_decides", {"501234567890+12", "501234567890+34", "501234567890"}, 0, 0, ".m.", 0, 0},
        {"short_that_disagrees", {"501234567890+12", "400638133393"}, 0, 0, ".m", 1, 0},
    };
    return cases;
}

class EanAddOn : public Averaged, public ::testing::WithParamInterface<EanCase> {
  protected:
    void TearDown() override { tarnix::settings().symb[EAN].flags = 0; }
};

TEST_P(EanAddOn, LongAndShortDecodes) {
    const EanCase &c = GetParam();
    tarnix::settings().symb[EAN].flags = c.flags;
    std::vector<ScanPlan> scans;
    for (const char *d : c.data) scans.push_back(ean_scan(d));
    fill(*p, scans);
    EXPECT_EQ(mervo_average(p), c.mismatch);
    EXPECT_EQ(*p->AVGE[0].SYMP, EAN);
    EXPECT_EQ(raw_of(p->AVGE[0].RAW), scans[static_cast<size_t>(c.decode_from)].raw);
    EXPECT_EQ(text_of(p->AVGE[0].COOKED), scans[static_cast<size_t>(c.decode_from)].text);
    for (size_t i = 0; i < scans.size(); ++i) {
        SCOPED_TRACE("scan " + std::to_string(i));
        const SCANINFO_T &s = p->SIP[i];
        EXPECT_EQ((s.BCP->ERRMASK & ERRMASK_MISMATCH) != 0, c.marked[i] == 'm');
        const bool kept = c.marked[i] == '.';
        EXPECT_EQ(s.COP->APP->DECODE, kept ? kGood.DECODE : 0.0f);
        EXPECT_EQ(s.COP->APP->OVERALL, kept ? kGood.OVERALL : 0.0f);
    }
    // Scans with and without the add-on both carry the symbol's decode; the
    // overall grade is the worst of their groups' means.
    EXPECT_FLOAT_EQ(overall().DECODE, c.decode);
    expect_repeatable(*p, c.mismatch);
}

INSTANTIATE_TEST_SUITE_P(Cases, EanAddOn, ::testing::ValuesIn(ean_cases()),
                         [](const ::testing::TestParamInfo<EanCase> &info) { return std::string(info.param.name); });

TEST_F(Averaged, EanSetWithAnUndecodedScan) {
    // An undecoded scan has no values to agree with: it is not the scan
    // without add-on, the scan that really agrees is.
    std::vector<ScanPlan> scans = {ean_scan("501234567890+12"), ean_scan("501234567890"), ean_scan("501234567890")};
    scans[1].raw.clear();
    scans[1].errmask = ERRMASK_EDECFAIL;
    scans[1].grades = kFailed;
    fill(*p, scans);
    EXPECT_EQ(mervo_average(p), 0);
    EXPECT_EQ(p->SIP[1].BCP->ERRMASK & ERRMASK_MISMATCH, 0u);
    EXPECT_EQ(p->SIP[2].BCP->ERRMASK & ERRMASK_MISMATCH, 0u);
    EXPECT_EQ(p->SIP[2].COP->APP->DECODE, kGood.DECODE);
    EXPECT_EQ(raw_of(p->AVGE[0].RAW), scans[0].raw);
    // Two scans of three carry the decode; the third failed.
    EXPECT_FLOAT_EQ(overall().DECODABILITY, kGood.DECODABILITY * 2 / 3);
    EXPECT_FLOAT_EQ(overall().DECODE, kGood.DECODE * 2 / 3);
}

TEST_F(Averaged, EanSetStartingWithAnUndecodedScan) {
    std::vector<ScanPlan> scans = {ean_scan("501234567890"), ean_scan("501234567890+12"), ean_scan("501234567890")};
    scans[0].raw.clear();
    scans[0].errmask = ERRMASK_EDECFAIL;
    scans[0].grades = kFailed;
    fill(*p, scans);
    mervo_average(p);
    // The first scan's decode, as for any symbology, and no agreement with it.
    EXPECT_EQ(p->AVGE[0].RAW[0], 0u);
    EXPECT_NE(p->SIP[1].BCP->ERRMASK & ERRMASK_MISMATCH, 0u);
    EXPECT_NE(p->SIP[2].BCP->ERRMASK & ERRMASK_MISMATCH, 0u);
}

TEST_F(Averaged, EanCheckDigitsOfTwoChosenGroups) {
    std::vector<ScanPlan> scans = {ean_scan("501234567890"), ean_scan("501234567890+12")};
    scans[1].check[1] = {2, 3};  // add-on parity read 2, computed 3
    fill(*p, scans);
    mervo_average(p);
    EXPECT_EQ(overall().DECODE, 0.0f);
    EXPECT_EQ(overall().OVERALL, 0.0f);
    EXPECT_EQ(overall().DECODABILITY, kGood.DECODABILITY);

    scans[1].check[1] = {2, 2};
    fill(*p, scans);
    mervo_average(p);
    EXPECT_EQ(overall().DECODE, kGood.DECODE);
}

TEST_F(Averaged, EanWorstOfTwoChosenGroups) {
    std::vector<ScanPlan> scans = {ean_scan("501234567890"), ean_scan("501234567890+12")};
    scans[0].grades.MODULATION = 2;
    scans[1].grades.DEFECTS = 1;
    scans[0].info = {2000, 50000, 48000, 30000, 26000, 0.6f, 0.10f, 0.5f, 2.5f, 0.1f, 33, 0};
    scans[1].info = {1000, 52000, 51000, 31000, 27000, 0.7f, 0.20f, 0.4f, 2.7f, 0.2f, 34, 0};
    fill(*p, scans);
    mervo_average(p);
    EXPECT_EQ(overall().MODULATION, 2);
    EXPECT_EQ(overall().DEFECTS, 1);
    const ANSIINFO_T &w = *p->AVGE[0].AIP;
    EXPECT_EQ(w.RMIN, 2000);
    EXPECT_EQ(w.RMAX, 50000);
    EXPECT_EQ(w.SC, 48000);
    EXPECT_FLOAT_EQ(w.MODULATION, 0.6f);
    EXPECT_FLOAT_EQ(w.DEF, 0.2f);
    EXPECT_FLOAT_EQ(w.DEC, 0.4f);
    // Threshold and ratio stay the first chosen group's.
    EXPECT_EQ(w.TH, 26000);
    EXPECT_FLOAT_EQ(w.N, 2.5f);
}

// ---- Deleting scans from the engine's container --------------------------------------------

class AveragedEngine : public ::testing::Test {
  protected:
    POLYSCAN_T *p = nullptr;
    void SetUp() override {
        ASSERT_EQ(mervo_init(SHIPPED_INI, nullptr, nullptr, nullptr, nullptr), 0);
        ASSERT_EQ(mervo_scanupto(10), 10);
        p = mervo_data();
    }
    const ANSIPARM_T &overall() const { return *p->AVGE[0].APP; }
};

TEST_F(AveragedEngine, DeletingRecomputesTheAverages) {
    fill(*p, code39_set("AAB"));
    ASSERT_EQ(mervo_average(p), 1);
    ASSERT_EQ(overall().DECODE, 0.0f);

    // Without the disagreeing scan the set is whole again.
    EXPECT_EQ(mervo_delscan(2), 2);
    EXPECT_EQ(p->NOUNIQUE, 1);
    EXPECT_FLOAT_EQ(overall().DECODABILITY, kGood.DECODABILITY);
    EXPECT_FLOAT_EQ(overall().DECODE, kGood.DECODE);
    EXPECT_FLOAT_EQ(overall().OVERALL, kGood.OVERALL);

    // A failed scan appended and deleted again.
    put(p->SIP[2], code39('F'));
    p->NUMSCANS = 3;
    mervo_average(p);
    EXPECT_FLOAT_EQ(overall().DECODE, kGood.DECODE * 2 / 3);
    EXPECT_EQ(mervo_delscan(2), 2);
    EXPECT_FLOAT_EQ(overall().DECODE, kGood.DECODE);
}

TEST_F(AveragedEngine, DeletingFromTheMiddleRegroups) {
    fill(*p, code39_set("ABAB"));
    mervo_average(p);
    ASSERT_EQ(p->NOUNIQUE, 2);
    EXPECT_EQ(mervo_delscan(1), 3);
    // A B A B -> A A B: scan 2 is now the B read last.
    EXPECT_EQ(p->SIP[1].ROW, 0);
    EXPECT_EQ(p->SIP[2].ROW, 1);
    EXPECT_FLOAT_EQ(overall().DECODABILITY, kGood.DECODABILITY * 2 / 3);
}

TEST_F(AveragedEngine, DeletingTheLastScanKeepsTheAverages) {
    fill(*p, code39_set("AB"));
    mervo_average(p);
    EXPECT_EQ(mervo_delscan(1), 1);
    const ANSIPARM_T one_scan = overall();
    EXPECT_FLOAT_EQ(one_scan.DECODE, kGood.DECODE);
    // No scan left: the averages stay those of the last set.
    EXPECT_EQ(mervo_delscan(0), 0);
    EXPECT_EQ(p->NUMSCANS, 0);
    EXPECT_EQ(p->NOUNIQUE, 1);
    EXPECT_EQ(std::memcmp(&overall(), &one_scan, sizeof one_scan), 0);
    EXPECT_EQ(text_of(p->AVGE[0].COOKED), "ABC");
    EXPECT_EQ(mervo_delscan(0), -1);
    EXPECT_EQ(mervo_delscan(-1), -1);
}

}  // namespace
