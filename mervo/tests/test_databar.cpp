// GS1 DataBar through the engine: libzint symbols of every form rendered
// with print faults and read live and as stored sweeps in both directions;
// the rows of stacked symbols joined (and refused) by the averaging; the
// traditional figures of the scans; and sets of joined rows saved and loaded.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zint.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "databar/databar.h"
#include "databar_symbols.h"
#include "engine_host.h"

namespace {

using tarnix::databar::kDarkFirstFlag;

// How a sweep is printed.
struct Print {
    double samples_per_module;
    double ink_spread;
};

const Print kPrints[] = {{4, 0.0}, {6, 0.1}, {8, -0.1}, {10, 0.05}};

// How it is read, and the noise each way of finding the edges is read at:
// the derivative detector's slope threshold is relative to the local
// reflectance, so its methods take 0.2 % of noise, the peak detector with
// running averages more.
struct Feed {
    const char *name;
    host::Feed feed;
    int32_t flags;
    double noise;
};

const Feed kFeeds[] = {
    {"live derivative 8-bit", host::Feed::Live8, 1, 0.002},
    {"live peak averaged", host::Feed::Live16, 33, 0.006},
    {"stored default methods", host::Feed::Stored16, 0, 0.002},
    {"stored method 5 8-bit", host::Feed::Stored8, 1 << 5, 0.006},
};

// One row of a symbol as a reader sweeps it. A row of a stacked symbol is
// only 23 elements between its margins; the sweep runs on past it until the
// element timeout, as a reader's sweep does, which the search needs to reach
// its least element count.
testkit::Profile render_row(const testkit::Symbol &s, size_t row, const Print &print, double noise, bool backwards,
                            uint32_t seed) {
    testkit::RenderParams r;
    r.samples_per_module = print.samples_per_module;
    r.ink_spread = print.ink_spread;
    r.blur_sigma = 0.25;
    r.noise = noise;
    r.seed = seed;
    r.backwards = backwards;
    r.quiet_left = r.quiet_right = s.bar_rows() > 1 ? std::ceil(300.0 / print.samples_per_module) : 12.0;
    return testkit::render(s.row_pattern(row), r);
}

// One sweep into the engine's set; the number of scans afterwards.
int sweep(const testkit::Profile &p, const Feed &f) {
    host::feed(p, f.feed, f.flags);
    return mervo_data()->NUMSCANS;
}

std::string text_of(const CODEINFO_T &c) { return host::text(c.COOKED); }
std::string text_of(const BARCODE_T &b) { return host::text(b.COOKED); }

std::vector<uint32_t> raw_of(const BARCODE_T &b) { return {b.RAW, b.RAW + 1 + b.RAW[0]}; }

// ---- Every form, every feed, both directions --------------------------------------

TEST(DataBarReads, EveryFormReadsToItsGtin) {
    host::start();
    std::mt19937 rng(14);
    int sweeps = 0;
    for (const dbsym::Form &form : dbsym::kForms) {
        for (int n = 0; n < 2; ++n) {
            const std::string data = dbsym::random_data(form, rng);
            const testkit::Symbol s = dbsym::encode(form, data);
            ASSERT_TRUE(s.ok()) << form.name << " " << data << ": " << s.error;
            // libzint prints the GTIN under linear symbols only.
            const std::string gtin = dbsym::with_check_digit(data);
            if (!form.stacked) {
                ASSERT_EQ(dbsym::gtin_of(s), gtin);
            }
            for (const Print &print : kPrints)
                for (const Feed &feed : kFeeds) {
                    std::vector<uint32_t> forwards_raw[2];
                    for (bool backwards : {false, true}) {
                        const std::string where = std::string(form.name) + " " + data + ", " +
                                                  std::to_string(print.samples_per_module) +
                                                  " samples/module, spread " + std::to_string(print.ink_spread) + ", " +
                                                  feed.name + (backwards ? ", backwards" : "");
                        SCOPED_TRACE(where);
                        mervo_clear();
                        mervo_scanupto(static_cast<int32_t>(s.bar_rows()));
                        // A stacked symbol: its upper row, then its lower row read
                        // the other way.
                        for (size_t row = 0; row < s.bar_rows(); ++row) {
                            const bool back = row == 0 ? backwards : !backwards;
                            const testkit::Profile p =
                                render_row(s, row, print, feed.noise, back, static_cast<uint32_t>(++sweeps));
                            ASSERT_TRUE(p.ok()) << p.error;
                            ASSERT_EQ(sweep(p, feed), static_cast<int>(row + 1)) << "row " << row << " not read";
                            const BARCODE_T &b = *mervo_data()->SIP[row].BCP;
                            ASSERT_EQ(b.SYMB, RSS) << text_of(b);
                            EXPECT_EQ((b.FLAGS & BARCODE_REVERSED) != 0, back);
                            EXPECT_EQ(b.LLVERR, 0);
                            if (form.stacked) {
                                const std::string t = text_of(b);
                                EXPECT_EQ(t.rfind(row == 0 ? "GS1 Databar upper, " : "GS1 Databar lower, ", 0), 0u)
                                    << t;
                                EXPECT_EQ(t.back(), '|');
                            } else {
                                EXPECT_EQ(text_of(b), gtin);
                                EXPECT_EQ(b.CHKDIGIT[0].CDR, b.CHKDIGIT[0].CDC);
                                EXPECT_EQ(b.CHKDIGIT[1].CDR, b.CHKDIGIT[1].CDC);
                            }
                            // Read either way, a row gives the same entries.
                            if (!backwards)
                                forwards_raw[row] = raw_of(b);
                            else
                                EXPECT_EQ(raw_of(b), forwards_raw[row]);
                        }
                        const POLYSCAN_T &set = *mervo_data();
                        EXPECT_EQ(text_of(set.AVGE[0]), gtin);
                        EXPECT_EQ(set.AVGE[0].CDP[0].CDR, set.AVGE[0].CDP[0].CDC);
                        EXPECT_EQ(set.AVGE[0].CDP[1].CDR, set.AVGE[0].CDP[1].CDC);
                        EXPECT_EQ(host::calls.last_mismatch & 2, 0);
                    }
                }
        }
    }
}

// ---- Rows joined and refused ---------------------------------------------------------

class DataBarRows : public ::testing::Test {
  protected:
    void SetUp() override {
        host::start();
        mervo_clear();
        mervo_scanupto(10);
        // What earlier tests of this process left in the slots goes, so that
        // a stored file holds only what these scans gave.
        POLYSCAN_T &p = *mervo_data();
        for (int i = 0; i < p.MAXSCANS; ++i) *p.SIP[i].COP->AIP = ANSIINFO_T{};
    }

    // Sweeps row `row` of `s` into the set (directions alternating).
    void read_row(const testkit::Symbol &s, size_t row) {
        const Print print{6, 0.05};
        const int before = mervo_data()->NUMSCANS;
        const testkit::Profile p = render_row(s, row, print, 0.002, before % 2 == 1, static_cast<uint32_t>(before + 1));
        ASSERT_EQ(sweep(p, kFeeds[0]), before + 1) << "row " << row << " not read";
    }
};

TEST_F(DataBarRows, FiveUpperAndFiveLowerSweepsJoinIntoTheGtin) {
    const testkit::Symbol s = dbsym::encode(dbsym::kStackedOmni, "0950110153001");
    ASSERT_EQ(s.bar_rows(), 2u);
    for (int i = 0; i < 5; ++i) read_row(s, 0);
    // Upper rows alone: the set is incomplete.
    EXPECT_EQ(text_of(mervo_data()->AVGE[0]).back(), '|');
    EXPECT_EQ(host::calls.last_mismatch, 2);
    for (int i = 0; i < 5; ++i) read_row(s, 1);
    const POLYSCAN_T &set = *mervo_data();
    EXPECT_EQ(set.NOUNIQUE, 2);
    EXPECT_EQ(text_of(set.AVGE[0]), "09501101530010");
    EXPECT_EQ(*set.AVGE[0].SYMP, RSS);
    ASSERT_EQ(set.AVGE[0].RAW[0], 8u);
    // Both check-digit methods on the joined decode: the finders' checksum
    // and the GS1 check digit agree with the characters.
    for (const CHKDIGIT_T &cd : {set.AVGE[0].CDP[0], set.AVGE[0].CDP[1]}) {
        EXPECT_EQ(cd.CDR, cd.CDC);
        EXPECT_NE(cd.CDR, static_cast<int16_t>(CDNOCHK));
    }
    EXPECT_EQ(host::calls.last_mismatch, 0);
    for (int i = 0; i < set.NUMSCANS; ++i) EXPECT_EQ(set.SIP[i].BCP->ERRMASK & ERRMASK_MISMATCH, 0u) << i;
    // The joined decode is what a whole symbol gives.
    const testkit::Symbol whole = dbsym::encode(dbsym::kOmni, "0950110153001");
    mervo_clear();
    mervo_scanupto(1);
    const testkit::Profile p = render_row(whole, 0, Print{6, 0.05}, 0.002, false, 7);
    ASSERT_EQ(sweep(p, kFeeds[0]), 1);
    const BARCODE_T &b = *mervo_data()->SIP[0].BCP;
    EXPECT_EQ(raw_of(b), std::vector<uint32_t>(set.AVGE[0].RAW, set.AVGE[0].RAW + 9));
}

TEST_F(DataBarRows, LowerRowFirstJoinsToo) {
    const testkit::Symbol s = dbsym::encode(dbsym::kStacked, "1234567890123");
    read_row(s, 1);
    read_row(s, 1);
    read_row(s, 0);
    EXPECT_EQ(text_of(mervo_data()->AVGE[0]), "12345678901231");
    EXPECT_EQ(host::calls.last_mismatch, 0);
}

// Rows that do not make a symbol: the upper and lower rows of two symbols
// join, but the finders' checksum refuses the result and the set loses its
// decode grade; rows of one kind only stay incomplete.
TEST_F(DataBarRows, RowsThatDoNotBelongTogether) {
    const testkit::Symbol a = dbsym::encode(dbsym::kStacked, "1234567890123");
    const testkit::Symbol b = dbsym::encode(dbsym::kStacked, "7612345678900");
    read_row(a, 0);
    read_row(b, 1);
    const POLYSCAN_T &set = *mervo_data();
    ASSERT_EQ(set.AVGE[0].RAW[0], 8u);
    EXPECT_NE(set.AVGE[0].CDP[0].CDR, set.AVGE[0].CDP[0].CDC);
    EXPECT_EQ(set.AVGE[0].APP->DECODE, 0.0f);

    mervo_clear();
    read_row(b, 1);
    read_row(b, 1);
    EXPECT_EQ(text_of(set.AVGE[0]).rfind("GS1 Databar lower, ", 0), 0u);
    EXPECT_EQ(text_of(set.AVGE[0]).back(), '|');
    EXPECT_EQ(host::calls.last_mismatch, 2);
    EXPECT_EQ(set.NOUNIQUE, 1);
}

// The joining itself, on chosen decodes: what it returns, which decodes it
// uses and what it leaves in the average.
TEST(DataBarJoin, ResultsAndUsedDecodes) {
    host::start();
    using namespace tarnix::databar;
    const uint32_t g1 = guard_entry(true), g0 = guard_entry(false);
    const std::vector<uint32_t> upper{g1, 170, 6 | kFinderFlag, 616 | kMirroredFlag | kDarkFirstFlag, g1};
    const std::vector<uint32_t> upper2{g1, 171, 6 | kFinderFlag, 616 | kMirroredFlag | kDarkFirstFlag, g1};
    const std::vector<uint32_t> lower{g0, 547 | kDarkFirstFlag, 8 | kFinderFlag | kMirroredFlag | kDarkFirstFlag,
                                      1262 | kMirroredFlag, g0};
    const std::vector<uint32_t> short_upper{g1, 170, 6 | kFinderFlag, 616 | kMirroredFlag | kDarkFirstFlag};
    const std::vector<uint32_t> no_finder{g1, 170, 6, 616, g1};
    const std::vector<uint32_t> bad_lower{g0, 547 | kDarkFirstFlag, 8 | kFinderFlag, 1262, 7};
    const std::vector<uint32_t> whole{g1,
                                      170,
                                      6 | kFinderFlag,
                                      616 | kMirroredFlag | kDarkFirstFlag,
                                      547 | kDarkFirstFlag,
                                      8 | kFinderFlag | kMirroredFlag | kDarkFirstFlag,
                                      1262 | kMirroredFlag,
                                      g0};
    const std::vector<uint32_t> limited{g1, 5 | kLimitedFlag, 3 | kFinderFlag | kLimitedFlag, 7 | kLimitedFlag, g0};

    struct Case {
        const char *title;
        std::vector<std::vector<uint32_t>> scans;
        int32_t result;
        std::vector<bool> used;
        std::string text;
    } cases[] = {
        {"one upper row", {upper}, 2, {true}, "GS1 Databar upper, 170:6:616|"},
        {"one whole symbol", {whole}, 0, {true}, "12345678901231"},
        {"upper and lower", {upper, lower}, 0, {true, true}, "12345678901231"},
        {"lower and upper", {lower, upper}, 0, {true, true}, "12345678901231"},
        {"two upper rows and a lower", {upper, upper2, lower}, 0, {true, false, true}, "12345678901231"},
        {"upper rows only", {upper, upper2}, -9, {true, false}, "GS1 Databar upper, 170:6:616|"},
        {"lower rows only", {lower, lower}, -9, {true, false}, "GS1 Databar lower, 547:8:1262|"},
        {"a short upper row", {short_upper, lower}, -10, {true, false}, "Invalid RSS-14|"},
        {"an upper row without a finder", {lower, no_finder}, -10, {true, false}, "GS1 Databar lower, 547:8:1262|"},
        {"a lower row without its closing guard",
         {upper, bad_lower},
         -11,
         {true, false},
         "GS1 Databar upper, 170:6:616|"},
        {"a whole symbol first", {whole, lower}, 0, {true, false}, "12345678901231"},
        {"a Limited symbol first", {limited, upper}, 0, {true, false}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        dbsym::Joined j;
        dbsym::join(c.scans, j);
        const dbsym::HeldDecode &average = j.average;
        EXPECT_EQ(j.result, c.result);
        for (size_t i = 0; i < c.used.size(); ++i) EXPECT_EQ(j.used[i], c.used[i]) << i;
        if (!c.text.empty()) {
            EXPECT_EQ(host::text(average.text), c.text);
        }
        EXPECT_EQ(average.symb, RSS);
        if (c.result == 0 && c.text.size() == 14) {
            EXPECT_EQ(average.raw[0], 8u);
            EXPECT_EQ(average.cd[1].CDR, average.cd[1].CDC);
        }
    }
}

// ---- Traditional figures -----------------------------------------------------------------

// The bar gain of clean scans follows the ink spread they were printed with.
TEST(DataBarTraditional, GainFollowsInkSpread) {
    host::start();
    mervo_scanupto(1);
    for (const dbsym::Form &form : {dbsym::kOmni, dbsym::kLimited}) {
        const testkit::Symbol s = dbsym::encode(form, "0123456789012");
        for (double spread : {-0.15, -0.05, 0.0, 0.1, 0.2}) {
            for (bool backwards : {false, true}) {
                testkit::RenderParams r;
                r.samples_per_module = 8;
                r.ink_spread = spread;
                r.blur_sigma = 0.15;
                r.quiet_left = r.quiet_right = 12;
                r.backwards = backwards;
                mervo_clear();
                const BARCODE_T *b = host::feed_sweep(testkit::render(s.pattern(), r), host::Feed::Stored16, 0);
                ASSERT_NE(b, nullptr) << form.name << " spread " << spread;
                const SCANINFO_T &scan = mervo_data()->SIP[0];
                EXPECT_NEAR(scan.COP->TIP->GAIN, spread, 0.03) << form.name << (backwards ? " backwards" : "");
                EXPECT_NEAR(scan.COP->TIP->Z, 8 * 32, 8) << form.name;
                EXPECT_EQ(scan.TSP->CC, form.limited ? 5 : 8);
            }
        }
    }
}

// ---- Stored files ----------------------------------------------------------------------------

namespace fs = std::filesystem;

std::string file_bytes(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(DataBarRows, JoinedRowsSurviveSaveAndLoad) {
    char name[] = "/tmp/tarnix-databar-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const fs::path dir = name;
    const testkit::Symbol s = dbsym::encode(dbsym::kStacked, "0950110153001");
    for (int i = 0; i < 3; ++i) read_row(s, 0);
    for (int i = 0; i < 3; ++i) read_row(s, 1);
    ASSERT_EQ(text_of(mervo_data()->AVGE[0]), "09501101530010");
    for (const int32_t recalc : {1, 0}) {
        SCOPED_TRACE("recalc " + std::to_string(recalc));
        tarnix::settings().general.recalc = recalc;
        const std::string first = (dir / "first.scn").string(), again = (dir / "again.scn").string();
        ASSERT_EQ(mervo_save(first.c_str(), 0, nullptr), 0);
        mervo_clear();
        ASSERT_EQ(mervo_load(first.c_str(), nullptr, nullptr), 0);
        ASSERT_EQ(mervo_data()->NUMSCANS, 6);
        if (recalc == 1) {
            EXPECT_EQ(text_of(mervo_data()->AVGE[0]), "09501101530010");
        }
        ASSERT_EQ(mervo_save(again.c_str(), 0, nullptr), 0);
        EXPECT_EQ(file_bytes(again), file_bytes(first));
    }
    fs::remove_all(dir);
}

}  // namespace
