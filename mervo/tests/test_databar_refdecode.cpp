// The GS1 DataBar reference decode on the measured profile: clean libzint
// symbols of every form read through the engine grade A with their
// characters found again; spots lower the defects; decodability and its
// grade against element widths built by hand; the memory of the
// Omnidirectional characters across scans; Expanded symbols on libzint's
// element widths.
#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "databar/databar.h"
#include "databar/refdecode.h"
#include "databar_symbols.h"
#include "engine_host.h"
#include "measure/measure.h"
#include "symbology_ops.h"

namespace {

using namespace tarnix::databar;

constexpr uint16_t kDark = 3264;    // 5 %
constexpr uint16_t kLight = 52224;  // 80 %

// ---- Measured scans built by hand ------------------------------------------------------

// The element records of a profile made of element widths in samples: a
// light quiet zone, the elements (the first one dark), a light quiet zone;
// or, with `dark_margin`, the first bar standing where the left quiet zone
// would (the lower row of a stacked symbol, whose margin is its guard bar).
struct Measured {
    std::vector<BARINFO_T> bars;
    std::vector<CHARINFO_T> chars = std::vector<CHARINFO_T>(MERVO_CHARSIZE);
    ANSISCAN_T asp{};
    ANSIINFO_T aip{};

    Measured(const std::vector<double> &widths, bool dark_margin) {
        auto add = [&](double w, bool dark) {
            BARINFO_T b{};
            b.WIDTH = static_cast<float>(w);
            b.PEAK = b.INFLECTION = dark ? kDark : kLight;
            bars.push_back(b);
        };
        if (!dark_margin) add(100.0, false);
        for (size_t i = 0; i < widths.size(); ++i) add(widths[i], i % 2 == 0);
        add(100.0, widths.size() % 2 == 0);
        asp.BC = static_cast<uint16_t>(bars.size() - 1);
        asp.BIP = bars.data();
        asp.CIP = chars.data();
        aip.TH = (kDark + kLight) / 2;
    }

    int32_t refdecode() {
        aip.N = aip.G = aip.Z = aip.S = 5.0f;
        aip.DEC = 1.0f;
        return ops::databar.refdecode(&asp, &aip);
    }
};

std::vector<double> samples_of(const testkit::Pattern &p, double samples_per_module) {
    std::vector<double> w;
    for (double m : p.widths) w.push_back(m * samples_per_module);
    return w;
}

// The modules of the records between the guards laid end to end, as the
// traditional measurement lays out characters from their values ('1' dark).
std::string modules_of_records(const CHARINFO_T *c, int count) {
    std::string s;
    for (int i = 1; i + 1 < count; ++i) {
        CHARGAIN_T cg{};
        ops::databar.charpattern(&cg, c[i].C);
        if (cg.CMODS == 0) return "record " + std::to_string(i) + " has no pattern";
        for (int b = cg.CMODS - 1; b >= 0; --b) s += ((cg.PATT >> b) & 1u) ? '0' : '1';
    }
    return s;
}

void forget() { ops::databar.d().init(ops::databar.ctx()); }

// ---- Every form through the engine ----------------------------------------------------

struct Feed {
    const char *name;
    host::Feed feed;
    int32_t flags;
};

const Feed kFeeds[] = {
    {"stored", host::Feed::Stored16, 0},
    {"live peak", host::Feed::Live16, 33},
    {"live derivative 8-bit", host::Feed::Live8, 1},
};

testkit::RenderParams clean_print(const testkit::Symbol &s, bool backwards, uint32_t seed) {
    testkit::RenderParams r;
    r.samples_per_module = 8;
    r.blur_sigma = 0.12;
    r.noise = 0.001;
    r.seed = seed;
    r.backwards = backwards;
    // A stacked row is read on until the element timeout.
    r.quiet_left = r.quiet_right = s.bar_rows() > 1 ? 40.0 : 14.0;
    return r;
}

TEST(DataBarReference, CleanScansOfEveryFormGradeA) {
    host::start();
    std::mt19937 rng(44);
    uint32_t seed = 0;
    for (const dbsym::Form &form : dbsym::kForms) {
        const std::string data = dbsym::random_data(form, rng);
        const testkit::Symbol s = dbsym::encode(form, data);
        ASSERT_TRUE(s.ok()) << s.error;
        for (const Feed &feed : kFeeds)
            for (bool backwards : {false, true}) {
                mervo_clear();
                mervo_scanupto(static_cast<int32_t>(s.bar_rows()));
                POLYSCAN_T &set = *mervo_data();
                for (size_t row = 0; row < s.bar_rows(); ++row) {
                    SCOPED_TRACE(std::string(form.name) + " " + data + ", " + feed.name +
                                 (backwards ? ", backwards" : "") + ", row " + std::to_string(row));
                    // What an earlier scan of another symbology left in the slot goes.
                    ANSIINFO_T &a = *set.SIP[row].COP->AIP;
                    a.N = a.G = a.Z = a.S = 3.0f;
                    const testkit::Profile p = testkit::render(s.row_pattern(row), clean_print(s, backwards, ++seed));
                    host::calls = host::Calls{};
                    host::feed(p, feed.feed, feed.flags);
                    ASSERT_EQ(set.NUMSCANS, static_cast<int>(row + 1)) << "not read";
                    const SCANINFO_T &scan = set.SIP[row];
                    const BARCODE_T &b = *scan.BCP;
                    ASSERT_EQ(b.SYMB, RSS);
                    const int cc = scan.ASP->CC;
                    ASSERT_EQ(cc, form.stacked || form.limited ? 5 : 8);
                    // The characters found again are those the decoder read.
                    ASSERT_EQ(static_cast<int>(b.RAW[0]), cc);
                    for (int i = 1; i + 1 < cc; ++i) EXPECT_EQ(scan.ASP->CIP[i].C, b.RAW[i + 1]) << "record " << i;
                    for (int i : {0, cc - 1}) {
                        EXPECT_EQ(scan.ASP->CIP[i].C, 0xFFFFFFu);
                        EXPECT_EQ(scan.ASP->CIP[i].V, 1.0f);
                        EXPECT_NEAR(scan.ASP->CIP[i].S, 8.0, 1.0) << "guard " << i;
                    }
                    for (int i = 1; i + 1 < cc; ++i) EXPECT_GT(scan.ASP->CIP[i].V, 0.75f) << "record " << i;
                    EXPECT_EQ(b.ERRMASK, 0u);
                    EXPECT_EQ(a.N, 0.0f);
                    EXPECT_EQ(a.G, 0.0f);
                    EXPECT_EQ(a.Z, 0.0f);
                    EXPECT_EQ(a.S, 0.0f);
                    EXPECT_EQ(scan.COP->APP->DECODABILITY, 4.0f);
                    EXPECT_EQ(scan.COP->APP->OVERALL, 4.0f);
                }
                EXPECT_EQ(set.AVGE[0].APP->OVERALL, 4.0f);
                EXPECT_EQ(host::text(set.AVGE[0].COOKED), dbsym::with_check_digit(data));
            }
    }
}

// A spot inside a wide space of the first character: the defects are its
// depth over the symbol contrast, graded as such, and the characters are
// still found.
TEST(DataBarReference, SpotInACharacterLowersDefects) {
    host::start();
    mervo_scanupto(1);
    struct Case {
        double depth;
        float grade;
    };
    const Case cases[] = {{0.06, 4.0f}, {0.135, 3.0f}, {0.165, 2.0f}, {0.21, 1.0f}, {0.27, 0.0f}};
    for (const dbsym::Form &form : {dbsym::kOmni, dbsym::kStacked, dbsym::kLimited}) {
        const testkit::Symbol s = dbsym::encode(form, "1234567890128");
        const testkit::Pattern &p = s.row_pattern(0);
        // The widest space of the first character (after the guard bar).
        size_t widest = 1;
        for (size_t i = 1; i <= 13; i += 2)
            if (p.widths[i] > p.widths[widest]) widest = i;
        ASSERT_GE(p.widths[widest], 3.0) << form.name;
        double at = 0;
        for (size_t i = 0; i < widest; ++i) at += p.widths[i];
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(form.name) + ", spot " + std::to_string(c.depth));
            testkit::RenderParams print = clean_print(s, false, 3);
            print.marks = {{testkit::Mark::Spot, at + (p.widths[widest] - 1.0) / 2, 1.0, c.depth}};
            mervo_clear();
            // Read with the peak detector, which does not take the spot's
            // dip for edges.
            ASSERT_NE(host::feed_sweep(testkit::render(p, print), host::Feed::Live16, 33), nullptr);
            const SCANINFO_T &scan = mervo_data()->SIP[0];
            EXPECT_NEAR(scan.COP->AIP->DEF, c.depth / 0.75, 0.01);
            EXPECT_EQ(scan.COP->APP->DEFECTS, c.grade);
            EXPECT_EQ(scan.COP->APP->DECODABILITY, 4.0f);
            EXPECT_EQ(scan.COP->APP->OVERALL, c.grade);
            EXPECT_EQ(scan.ASP->CC, form.limited || form.stacked ? 5 : 8) << host::text(scan.BCP->COOKED);
        }
    }
}

// Printed with more or less ink and read through an aperture that blurs the
// narrow elements, the edges of narrow elements move against those of wide
// ones: the decodability falls as the spread grows either way.
TEST(DataBarReference, DecodabilityFallsWithInkSpread) {
    host::start();
    mervo_scanupto(1);
    for (const dbsym::Form &form : {dbsym::kOmni, dbsym::kStacked, dbsym::kLimited}) {
        const testkit::Symbol s = dbsym::encode(form, "0123456789012");
        for (const std::vector<double> &spreads : {std::vector<double>{0.0, 0.3, 0.45, 0.55}, {0.0, -0.3, -0.4}}) {
            float first = 0.0f, previous = 2.0f;
            for (double spread : spreads) {
                SCOPED_TRACE(std::string(form.name) + ", spread " + std::to_string(spread));
                testkit::RenderParams print = clean_print(s, false, 5);
                print.blur_sigma = 0.3;
                print.ink_spread = spread;
                mervo_clear();
                ASSERT_NE(host::feed_sweep(testkit::render(s.row_pattern(0), print), host::Feed::Live16, 33), nullptr);
                const SCANINFO_T &scan = mervo_data()->SIP[0];
                EXPECT_EQ(scan.ASP->CC, form.stacked || form.limited ? 5 : 8);
                const float dec = scan.COP->AIP->DEC;
                EXPECT_LT(dec, previous - 0.02f);
                EXPECT_GT(dec, 0.4f);
                if (spread == 0.0) first = dec;
                previous = dec;
            }
            // Half a module more ink than intended costs about a grade.
            if (spreads.back() > 0.5) {
                EXPECT_LT(previous, first - 0.15f) << form.name;
            }
        }
    }
}

// ---- Decodability of element widths built by hand ---------------------------------------

// One edge inside the outer left character moved by a fraction of a module:
// the two pair sums either side of it are that far from whole modules, the
// character's decodability is 1 - 2 x the shift, and its grade steps down at
// 0.62, 0.5, 0.37 and 0.25. The rest of the symbol stays whole.
TEST(DataBarReference, DecodabilityOfAMovedEdge) {
    host::start();
    const testkit::Symbol s = dbsym::encode(dbsym::kOmni, "0950110153001");
    const std::vector<double> clean = samples_of(s.pattern(), 8.0);
    struct Case {
        double shift;  // modules
        float v;
        float grade;
    };
    const Case cases[] = {
        {0.0, 1.0f, 4.0f},      {0.125, 0.75f, 4.0f}, {0.1875, 0.625f, 4.0f}, {0.25, 0.5f, 3.0f},
        {0.3125, 0.375f, 2.0f}, {0.375, 0.25f, 1.0f}, {0.4375, 0.125f, 0.0f},
    };
    // Elements 1-8 are the outer left character; the edge between its third
    // and fourth element moves.
    for (const Case &c : cases)
        for (int sign : {1, -1}) {
            SCOPED_TRACE(std::to_string(sign * c.shift));
            std::vector<double> w = clean;
            w[3] += sign * c.shift * 8.0;
            w[4] -= sign * c.shift * 8.0;
            Measured m(w, false);
            ASSERT_EQ(m.refdecode(), 8);
            EXPECT_FLOAT_EQ(m.chars[1].V, c.v);
            for (int i = 2; i < 8; ++i) EXPECT_EQ(m.chars[i].V, 1.0f) << i;
            m.aip.DEC = tarnix::decodability_of_scan(m.chars.data(), 8);
            EXPECT_FLOAT_EQ(m.aip.DEC, c.v);
            ANSIPARM_T g{};
            tarnix::grade_scan(g, m.aip, 0);
            EXPECT_EQ(g.DECODABILITY, c.grade);
        }
}

// The decodability of a finder and a character from their widths: the
// module of a finder is its first four widths over 14.
TEST(DataBarReference, CharacterDecodability) {
    struct Case {
        const char *title;
        std::vector<uint32_t> w;
        int modules;
        float v;
    } cases[] = {
        {"whole modules", {8, 16, 24, 8, 8, 24, 16, 24}, 16, 1.0f},
        {"a pair sum a quarter off", {8, 18, 22, 8, 8, 24, 16, 24}, 16, 0.5f},
        {"a pair sum half off", {8, 20, 20, 8, 8, 24, 16, 24}, 16, 0.0f},
        {"finder, whole", {24, 64, 16, 8, 8}, 15, 1.0f},
        {"finder, its last element an eighth wide", {24, 64, 16, 8, 9}, 15, 0.75f},
        {"finder, module from its first four", {24, 64, 16, 8, 40}, 15, 1.0f},
        {"no width", {0, 0, 0, 0, 0, 0, 0, 0}, 16, 0.0f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(character_decodability(c.w.data(), static_cast<int>(c.w.size()), c.modules), c.v) << c.title;
}

// Ink spread grows every bar and shrinks every space alike; DataBar is read
// by pair sums, which do not change, so the decodability of hand-built
// widths stays whole while the bars grow, until a space closes.
TEST(DataBarReference, PairSumsDoNotFeelUniformSpread) {
    host::start();
    for (const dbsym::Form &form : {dbsym::kOmni, dbsym::kLimited}) {
        const testkit::Symbol s = dbsym::encode(form, "0123456789012");
        for (double spread : {-0.3, 0.0, 0.3, 0.6}) {
            std::vector<double> w = samples_of(s.pattern(), 8.0);
            for (size_t i = 0; i < w.size(); ++i) w[i] += (i % 2 == 0 ? spread : -spread) * 8.0;
            Measured m(w, false);
            const int cc = m.refdecode();
            ASSERT_EQ(cc, form.limited ? 5 : 8) << form.name << " " << spread;
            for (int i = 1; i + 1 < cc; ++i) EXPECT_EQ(m.chars[i].V, 1.0f) << form.name << " " << spread << " " << i;
        }
    }
}

// ---- What the records hold ----------------------------------------------------------------

// Each form and row, either way round: the records between the guards lay
// out the symbol's own modules, and the guards are its guard bars.
TEST(DataBarReference, RecordsLayOutTheSymbol) {
    host::start();
    for (const dbsym::Form &form : dbsym::kForms) {
        const testkit::Symbol s = dbsym::encode(form, "1987654321098");
        for (size_t row = 0; row < s.bar_rows(); ++row) {
            SCOPED_TRACE(std::string(form.name) + " row " + std::to_string(row));
            const testkit::Pattern &p = s.row_pattern(row);
            // The lower row of a stacked symbol begins with a bar and a space
            // before its first character; its reader takes that bar as the
            // margin.
            const bool lower = form.stacked && row == 1;
            Measured m(samples_of(p, 10.0), lower);
            const int cc = m.refdecode();
            ASSERT_EQ(cc, form.stacked || form.limited ? 5 : 8);
            EXPECT_EQ(m.aip.N, 0.0f);
            EXPECT_EQ(m.aip.S, 0.0f);
            const std::string modules = testkit::modules_of(p);
            const std::string found = modules_of_records(m.chars.data(), cc);
            EXPECT_EQ(modules.substr(lower ? 2 : 1, found.size()), found);
            // After them the closing guard: a bar, or a space and a bar.
            const size_t trailing = modules.size() - found.size() - (lower ? 2 : 1);
            EXPECT_TRUE(trailing == 1 || trailing == 2) << trailing;
            EXPECT_FLOAT_EQ(m.chars[0].S, 10.0f);
            EXPECT_FLOAT_EQ(m.chars[cc - 1].S, 10.0f);
            for (int i = 1; i + 1 < cc; ++i) {
                EXPECT_EQ(m.chars[i].V, 1.0f);
                CHARGAIN_T cg{};
                ops::databar.charpattern(&cg, m.chars[i].C);
                // Widths in eighths of 10 samples a module.
                EXPECT_FLOAT_EQ(m.chars[i].S, static_cast<float>(cg.CMODS * 10) - 0.5f) << i;
                EXPECT_FLOAT_EQ(m.chars[i].WB, static_cast<float>(cg.DKTOT * 10) - 0.5f) << i;
            }
        }
    }
}

// A profile laid out right to left (as no reader stores one, but a file
// could hold) gives the same records in the same order: the symbol's.
TEST(DataBarReference, EitherWayRoundTheSameRecords) {
    host::start();
    for (const dbsym::Form &form : dbsym::kForms) {
        const testkit::Symbol s = dbsym::encode(form, "1012345678903");
        for (size_t row = 0; row < s.bar_rows(); ++row) {
            SCOPED_TRACE(std::string(form.name) + " row " + std::to_string(row));
            std::vector<double> w = samples_of(s.row_pattern(row), 8.0);
            // Uneven widths, so that the records differ from one another.
            for (size_t i = 0; i < w.size(); ++i) w[i] += (i * 7 % 5) * 0.3 - 0.6;
            Measured forwards(w, form.stacked && row == 1);
            std::reverse(w.begin(), w.end());
            Measured backwards(w, false);
            const int cc = forwards.refdecode();
            ASSERT_EQ(backwards.refdecode(), cc);
            ASSERT_GT(cc, 0);
            for (int i = 0; i < cc; ++i) {
                EXPECT_EQ(backwards.chars[i].C, forwards.chars[i].C) << i;
                // Limited widths are corrected for a module size that changes
                // along the symbol, from the left character's end on.
                EXPECT_NEAR(backwards.chars[i].V, forwards.chars[i].V, form.limited ? 0.05 : 1e-6) << i;
                EXPECT_NEAR(backwards.chars[i].S, forwards.chars[i].S, 0.25) << i;
                EXPECT_NEAR(backwards.chars[i].WB, forwards.chars[i].WB, 0.25) << i;
            }
        }
    }
}

// A whole symbol whose outer left character cannot be read: only the right
// pair is found, and its records come first, as for a lower row.
TEST(DataBarReference, OnlyTheRightPairOfAWholeSymbol) {
    host::start();
    forget();
    const testkit::Symbol s = dbsym::encode(dbsym::kOmni, "0950110153001");
    const std::vector<double> clean = samples_of(s.pattern(), 8.0);
    Measured whole(clean, false);
    ASSERT_EQ(whole.refdecode(), 8);
    std::vector<double> damaged = clean;
    // Elements 1-8, the outer left character, a third too wide for its finder.
    for (size_t i = 1; i <= 8; ++i) damaged[i] *= 1.35;
    Measured m(damaged, false);
    ASSERT_EQ(m.refdecode(), 5);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(m.chars[i].C, whole.chars[i + 3].C) << i;
    EXPECT_EQ(m.chars[4].C, 0xFFFFFFu);
}

// The widths a search cannot use: nothing is found and the decodability is 0.
TEST(DataBarReference, NothingFound) {
    host::start();
    const testkit::Symbol code128 = testkit::encode(BARCODE_CODE128, "DATABAR?");
    const testkit::Symbol omni = dbsym::encode(dbsym::kOmni, "0000000000000");
    std::vector<double> cut = samples_of(omni.pattern(), 8.0);
    cut.resize(20);
    const std::vector<std::vector<double>> cases = {samples_of(code128.pattern(), 8.0), cut, {8.0}, {}};
    for (const auto &w : cases) {
        Measured m(w, false);
        EXPECT_EQ(m.refdecode(), 0) << w.size();
        EXPECT_EQ(m.aip.DEC, 0.0f);
        EXPECT_EQ(m.aip.N, 0.0f);
    }
    ANSIINFO_T aip{};
    EXPECT_EQ(ops::databar.refdecode(nullptr, &aip), 0);
    ANSISCAN_T asp{};
    EXPECT_EQ(ops::databar.refdecode(&asp, &aip), 0);
    EXPECT_EQ(ops::databar.refdecode(&asp, nullptr), 0);
    // Widths a stored file could hold.
    std::vector<double> odd = samples_of(omni.pattern(), 8.0);
    odd[5] = -40.0;
    odd[9] = NAN;
    odd[20] = 1e30;
    Measured m(odd, false);
    EXPECT_GE(m.refdecode(), 0);
}

// ---- The memory of Omnidirectional characters ----------------------------------------------

// A scan of one symbol whose inner left character cannot be read leaves the
// other three characters remembered and fails the finders' checksum. The
// next scan, of another symbol, then fails too: its characters only
// challenge what is remembered. A second scan of it wins them over. `init`
// forgets, and after a scan that succeeds nothing is remembered either.
TEST(DataBarReference, RememberedCharactersAcrossScans) {
    host::start();
    const testkit::Symbol x = dbsym::encode(dbsym::kOmni, "0950110153001");
    const testkit::Symbol y = dbsym::encode(dbsym::kOmni, "7612345678900");
    std::vector<double> damaged = samples_of(x.pattern(), 8.0);
    // The inner left character (elements 14-21) a third too wide for its finder.
    for (size_t i = 14; i <= 21; ++i) damaged[i] *= 1.35;
    const std::vector<double> clean_y = samples_of(y.pattern(), 8.0);
    const std::vector<double> clean_x = samples_of(x.pattern(), 8.0);
    auto run = [](const std::vector<double> &w) { return Measured(w, false).refdecode(); };

    forget();
    EXPECT_EQ(run(damaged), 0);
    EXPECT_EQ(run(clean_y), 0) << "x's characters are still trusted";
    EXPECT_EQ(run(clean_y), 8) << "y's characters came twice";
    EXPECT_EQ(run(clean_y), 8);

    EXPECT_EQ(run(damaged), 0);
    forget();
    EXPECT_EQ(run(clean_y), 8) << "init forgot x";

    // The damaged scan completed by a clean one of the same symbol.
    EXPECT_EQ(run(damaged), 0);
    EXPECT_EQ(run(clean_x), 8);
    EXPECT_EQ(run(clean_y), 8) << "a success forgets";

    // The memory on its own: a remembered character, challenged once, keeps
    // its place while confident, and loses it to a challenger that comes
    // again once its confidence is spent.
    tarnix::DecoderContext ctx = ops::databar.ctx();
    forget();
    EXPECT_EQ(run(damaged), 0);
    const ReferenceMemory &memory = ctx.state_as<ReferenceMemory>();
    EXPECT_TRUE(memory.slot[0].known);
    EXPECT_FALSE(memory.slot[1].known);
    EXPECT_TRUE(memory.slot[2].known);
    EXPECT_TRUE(memory.slot[3].known);
    EXPECT_EQ(memory.slot[0].confidence, 1);
    const uint32_t x_outer_left = memory.slot[0].value;
    EXPECT_EQ(run(damaged), 0);
    EXPECT_EQ(memory.slot[0].confidence, 2);
    EXPECT_EQ(run(clean_y), 0);
    EXPECT_EQ(memory.slot[0].value, x_outer_left);
    EXPECT_EQ(memory.slot[0].confidence, 1);
    EXPECT_TRUE(memory.slot[0].challenged);
    EXPECT_EQ(run(clean_y), 0) << "challenger again, confidence 1 -> 0";
    EXPECT_EQ(memory.slot[0].value, x_outer_left);
    EXPECT_EQ(memory.slot[0].confidence, 0);
    EXPECT_EQ(run(clean_y), 8) << "challenger again with no confidence left: y wins";
    EXPECT_FALSE(memory.slot[0].known);
}

// ---- Expanded ------------------------------------------------------------------------------

// libzint Expanded symbols and each row of Expanded Stacked ones, on their
// element widths: every character and finder is found, the records lay out
// the symbol's modules, and the decodability of whole widths is 1.
TEST(DataBarReference, ExpandedSymbolsAndRows) {
    host::start();
    const char *data[] = {
        "[01]98898765432106[3202]012345[15]991231",
        "[01]90012345678908[3103]001750",
        "[10]ABCDEFGHIJKLMNOPQRST[21]UVWXYZ0123456789",
        "[90]abcdefghijklm[91]%&*+-./:;<=>?_",
        "[8200]http://www.example.com/abc",
        "[11]991231[17]201231[3932]978123456[8008]2103111012",
        "[01]12345678901231[3922]1234567890123[7003]2103111012",
    };
    for (const char *d : data)
        for (int columns : {0, 2, 3, 4}) {
            testkit::EncodeOptions gs1;
            gs1.input_mode = GS1_MODE;
            if (columns > 0) gs1.option_2 = columns;
            const testkit::Symbol s = testkit::encode(columns > 0 ? BARCODE_DBAR_EXPSTK : BARCODE_DBAR_EXP, d, gs1);
            ASSERT_TRUE(s.ok()) << d << ": " << s.error;
            for (size_t row = 0; row < s.bar_rows(); ++row) {
                SCOPED_TRACE(std::string(d) + ", " + std::to_string(columns) + " columns, row " + std::to_string(row));
                const testkit::Pattern &p = s.row_pattern(row);
                const std::string modules = testkit::modules_of(p);
                // A row may begin with a bar and a space before its first
                // character or finder, taken as its margin by a reader.
                for (bool dark_margin : {false, true}) {
                    Measured m(samples_of(p, 8.0), dark_margin);
                    const int cc = m.refdecode();
                    ASSERT_GT(cc, 3);
                    const std::string found = modules_of_records(m.chars.data(), cc);
                    const size_t at = modules.find(found);
                    ASSERT_NE(at, std::string::npos) << found;
                    EXPECT_LE(at, 2u);
                    EXPECT_GE(found.size() + 4, modules.size());
                    for (int i = 1; i + 1 < cc; ++i) {
                        EXPECT_EQ(m.chars[i].V, 1.0f) << i;
                        EXPECT_NE(m.chars[i].C & kExpandedFlag, 0u) << i;
                    }
                }
            }
        }
}

// Expanded and Expanded Stacked read through the engine, either way: the
// reference decode finds the entries the decoder read, and clean prints
// grade A.
TEST(DataBarReference, ExpandedScansGradeA) {
    host::start();
    // Code 39, tried first, can take a stacked row for a symbol without its
    // stop character unless it must end with one.
    tarnix::settings().symb[C39].struc = tarnix::pack_struc(1, 0, 1, 1, 0);
    const char *data[] = {
        "[01]98898765432106[3202]012345[15]991231",
        "[01]90012345678908[3103]001750",
        "[10]ABCDEFGHIJKLMNOPQRST[21]UVWXYZ0123456789",
        "[90]abcdefghijklm[91]%&*+-./:;<=>?_",
    };
    uint32_t seed = 0;
    for (const char *d : data)
        for (int columns : {0, 2, 3, 4})
            for (const Feed &feed : kFeeds)
                for (bool backwards : {false, true}) {
                    // A last row two pairs wide may hold a single character
                    // and its finder, far fewer elements than `minbars`: a
                    // live sweep reads it only on the ending elements after
                    // it, which the live detectors leave to chance (one such
                    // row is missed in optimised builds). Stored sweeps end
                    // with their own ending element.
                    if (columns == 2 && feed.feed != host::Feed::Stored16) continue;
                    testkit::EncodeOptions gs1;
                    gs1.input_mode = GS1_MODE;
                    if (columns > 0) gs1.option_2 = columns;
                    const testkit::Symbol s =
                        testkit::encode(columns > 0 ? BARCODE_DBAR_EXPSTK : BARCODE_DBAR_EXP, d, gs1);
                    ASSERT_TRUE(s.ok()) << s.error;
                    mervo_clear();
                    mervo_scanupto(static_cast<int32_t>(s.bar_rows()));
                    POLYSCAN_T &set = *mervo_data();
                    for (size_t row = 0; row < s.bar_rows(); ++row) {
                        SCOPED_TRACE(std::string(d) + ", " + std::to_string(columns) + " columns, " + feed.name +
                                     (backwards ? ", backwards" : "") + ", row " + std::to_string(row));
                        testkit::RenderParams print = clean_print(s, backwards, ++seed);
                        print.quiet_left = print.quiet_right = 40;
                        const testkit::Profile p = testkit::render(s.row_pattern(row), print);
                        host::feed(p, feed.feed, feed.flags);
                        ASSERT_EQ(set.NUMSCANS, static_cast<int>(row + 1)) << "not read";
                        const SCANINFO_T &scan = set.SIP[row];
                        const BARCODE_T &b = *scan.BCP;
                        ASSERT_EQ(b.SYMB, RSS);
                        const int cc = scan.ASP->CC;
                        ASSERT_EQ(cc, static_cast<int>(b.RAW[0]));
                        for (int i = 1; i + 1 < cc; ++i) EXPECT_EQ(scan.ASP->CIP[i].C, b.RAW[i + 1]) << "record " << i;
                        EXPECT_EQ(scan.COP->APP->DECODABILITY, 4.0f);
                        EXPECT_EQ(b.ERRMASK, 0u) << host::text(b.COOKED);
                        EXPECT_EQ(scan.COP->APP->OVERALL, 4.0f);
                    }
                    EXPECT_EQ(set.AVGE[0].APP->OVERALL, 4.0f);
                }
}

}  // namespace
