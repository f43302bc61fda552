// GS1 DataBar Expanded and Expanded Stacked through the engine: libzint
// symbols of random element strings in every encodation method, one row or
// stacked 1 to 11 pairs wide, read row by row live and as stored sweeps in
// both directions, and the set joined into libzint's element string. Then
// the finder sequences, the cooked texts, the checksum and the joining on
// hand-made decodes, and stacked sets saved and loaded.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zint.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/settings.h"
#include "databar/databar.h"
#include "databar/expanded_tables.h"
#include "databar_symbols.h"
#include "engine_host.h"
#include "frame/engine.h"
#include "gs1_element_strings.h"

namespace {

using namespace tarnix::databar;

// ---- Element strings of every encodation method ----------------------------------------

using Rng = std::mt19937;

std::string digits(Rng &rng, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
    return s;
}

// n characters drawn from `set`.
std::string drawn(Rng &rng, const std::string &set, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += set[rng() % set.size()];
    return s;
}

// A GTIN-14 (with its check digit) whose first digit is `first`.
std::string gtin(Rng &rng, char first = 0) {
    std::string s = digits(rng, 13);
    if (first != 0) s[0] = first;
    int sum = 0;
    for (int i = 0; i < 13; ++i) sum += (s[static_cast<size_t>(i)] - '0') * (i % 2 == 0 ? 3 : 1);
    return s + static_cast<char>('0' + (10 - sum % 10) % 10);
}

std::string padded(uint32_t v, int width) {
    std::string s = std::to_string(v);
    return std::string(static_cast<size_t>(std::max(0, width - static_cast<int>(s.size()))), '0') + s;
}

// A date YYMMDD with a day that every month has.
std::string date(Rng &rng) { return padded(rng() % 100, 2) + padded(1 + rng() % 12, 2) + padded(rng() % 29, 2); }

const std::string kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const std::string kAlnumPunct = "*,-./";
const std::string kLower = "abcdefghijklmnopqrstuvwxyz";
const std::string kIsoPunct = "!\"%&'()+:;<=>?_";

// ---- Sweeping rows ------------------------------------------------------------------------

struct Feed {
    const char *name;
    host::Feed feed;
    int32_t flags;
    double noise;
};

const Feed kFeeds[] = {
    {"live derivative 8-bit", host::Feed::Live8, 1, 0.002},
    {"stored default methods", host::Feed::Stored16, 0, 0.002},
};

// One row as a reader sweeps it: the sweep runs on past the row into an
// element timeout.
testkit::Profile render_row(const testkit::Symbol &s, size_t row, double samples_per_module, double spread,
                            bool backwards, uint32_t seed, double noise) {
    testkit::RenderParams r;
    r.samples_per_module = samples_per_module;
    r.ink_spread = spread;
    r.blur_sigma = 0.25;
    r.noise = noise;
    r.seed = seed;
    r.backwards = backwards;
    r.quiet_left = r.quiet_right = std::ceil(300.0 / samples_per_module);
    return testkit::render(s.row_pattern(row), r);
}

int sweep(const testkit::Profile &p, const Feed &f) {
    host::feed(p, f.feed, f.flags);
    return mervo_data()->NUMSCANS;
}

std::string text_of(const char *cooked) { return host::text(cooked); }
std::vector<uint32_t> raw_of(const uint32_t *raw) { return {raw, raw + 1 + std::min<uint32_t>(raw[0], 99)}; }

// The encodation method of a complete decode: bits 10 to 4 of the first data
// character, as few of them as name the method.
int method_of(const uint32_t *raw) {
    const uint32_t h = (raw[4] >> 4) & 0x7F;
    if (h < 32) return 0;
    if (h >= 64) return 1;
    if (h < 40) return 4;        // 0100
    if (h < 48) return 5;        // 0101
    if (h < 52) return 12;       // 01100
    if (h < 56) return 13;       // 01101
    return static_cast<int>(h);  // 0111xxx
}

// A symbol encoded by libzint: one row, or stacked `columns` pairs wide.
testkit::Symbol encode(const std::string &data, int columns) {
    testkit::EncodeOptions o;
    o.input_mode = GS1_MODE;
    if (columns > 0) o.option_2 = columns;
    return testkit::encode(columns > 0 ? BARCODE_DBAR_EXPSTK : BARCODE_DBAR_EXP, data, o);
}

// ---- Every encodation method, row by row, both ways ------------------------------------

TEST(DataBarExpanded, ElementStringsOfEveryMethodReadRowByRow) {
    struct Case {
        const char *title;
        std::function<std::string(Rng &)> data;
        std::vector<int> columns;  // 0: one row; else stacked this many pairs wide
    };
    const Case cases[] = {
        {"(01) and a serial number",
         [](Rng &r) { return "[01]" + gtin(r) + "[21]" + digits(r, 3 + r() % 8); },
         {0, 1, 5}},
        {"(01) with (3103)", [](Rng &r) { return "[01]" + gtin(r, '9') + "[3103]" + padded(r() % 32768, 6); }, {0, 2}},
        {"(01) with (3202)", [](Rng &r) { return "[01]" + gtin(r, '9') + "[3202]" + padded(r() % 10000, 6); }, {0, 3}},
        {"(01) with (3203)", [](Rng &r) { return "[01]" + gtin(r, '9') + "[3203]" + padded(r() % 22768, 6); }, {0, 4}},
        {"(01) with a price (392x)",
         [](Rng &r) {
             return "[01]" + gtin(r, '9') + "[392" + std::to_string(r() % 4) + "]" + digits(r, 1 + r() % 10);
         },
         {0, 2}},
        {"(01) with a price and currency (393x)",
         [](Rng &r) {
             return "[01]" + gtin(r, '9') + "[393" + std::to_string(r() % 4) + "]978" + digits(r, 1 + r() % 8);
         },
         {0, 3}},
        {"(01), (310x) and a date",
         [](Rng &r) {
             static const char *kDates[] = {"11", "13", "15", "17"};
             return "[01]" + gtin(r, '9') + "[310" + std::to_string(r() % 6) + "]" + padded(r() % 100000, 6) + "[" +
                    kDates[r() % 4] + "]" + date(r);
         },
         {0, 1, 2, 6}},
        {"(01), (320x) and a date",
         [](Rng &r) {
             static const char *kDates[] = {"11", "13", "15", "17"};
             return "[01]" + gtin(r, '9') + "[320" + std::to_string(r() % 6) + "]" + padded(r() % 100000, 6) + "[" +
                    kDates[r() % 4] + "]" + date(r);
         },
         {0, 3, 7}},
        {"(01) and (310x), no date",
         [](Rng &r) { return "[01]" + gtin(r, '9') + "[3102]" + padded(r() % 100000, 6); },
         {0, 1}},
        {"numeric general field",
         [](Rng &r) { return "[10]" + digits(r, 4 + r() % 16) + "[8008]" + digits(r, 12); },
         {0, 2, 8}},
        {"alphanumeric general field",
         [](Rng &r) { return "[10]" + drawn(r, kUpper + kAlnumPunct + "0123456789", 6 + r() % 14); },
         {0, 4, 9}},
        {"ISO 646: lowercase and punctuation",
         [](Rng &r) { return "[21]" + drawn(r, kLower + kIsoPunct + kUpper, 6 + r() % 14) + "[10]" + digits(r, 3); },
         {0, 5, 10}},
        {"long: every mode, 22 symbol characters at most",
         [](Rng &r) { return "[01]" + gtin(r) + "[10]" + drawn(r, kUpper, 5) + "[21]" + drawn(r, kLower, 6); },
         {0, 11, 3}},
    };

    host::start();
    Rng rng(2413);
    std::set<int> methods, columns, parities;
    uint32_t seed = 0;
    for (const Case &c : cases) {
        for (int cols : c.columns) {
            const std::string data = c.data(rng);
            const testkit::Symbol one_row = encode(data, 0);
            ASSERT_TRUE(one_row.ok()) << c.title << " " << data << ": " << one_row.error;
            const std::string expected = gs1text::element_string_of(one_row.text);
            const testkit::Symbol s = encode(data, cols);
            ASSERT_TRUE(s.ok()) << c.title << " " << data << ": " << s.error;
            const size_t rows = s.bar_rows();
            for (const Feed &feed : kFeeds) {
                std::vector<std::vector<uint32_t>> forwards_raw(rows);
                std::vector<bool> forwards_reversed(rows);
                for (bool backwards : {false, true}) {
                    SCOPED_TRACE(std::string(c.title) + " " + data + ", " + std::to_string(cols) + " columns, " +
                                 std::to_string(rows) + " rows, " + feed.name + (backwards ? ", backwards" : ""));
                    mervo_clear();
                    mervo_scanupto(static_cast<int32_t>(rows));
                    const double spm = 4 + (seed % 4);
                    for (size_t row = 0; row < rows; ++row) {
                        // Rows swept as a reader zig-zags down the symbol.
                        const bool back = backwards != (row % 2 == 1);
                        ++seed;
                        const testkit::Profile p =
                            render_row(s, row, spm, 0.05 * static_cast<double>(seed % 3), back, seed, feed.noise);
                        ASSERT_TRUE(p.ok()) << p.error;
                        ASSERT_EQ(sweep(p, feed), static_cast<int>(row + 1)) << "row " << row << " not read";
                        const BARCODE_T &b = *mervo_data()->SIP[row].BCP;
                        ASSERT_EQ(b.SYMB, RSS) << text_of(b.COOKED) << " row " << row << (back ? " backwards" : "");
                        EXPECT_EQ(b.LLVERR, 0) << "row " << row;
                        if (rows == 1) {
                            EXPECT_EQ(text_of(b.COOKED), expected);
                            EXPECT_EQ(b.FORMERR, 0);
                        } else {
                            EXPECT_EQ(text_of(b.COOKED).back(), '|') << text_of(b.COOKED);
                        }
                        // Read either way, a row gives the same entries; one of
                        // the two reads is against the symbol's order (rows of
                        // a stacked symbol are printed either way round).
                        const bool reversed = (b.FLAGS & BARCODE_REVERSED) != 0;
                        if (!backwards) {
                            forwards_raw[row] = raw_of(b.RAW);
                            forwards_reversed[row] = reversed;
                        } else {
                            EXPECT_EQ(raw_of(b.RAW), forwards_raw[row]) << "row " << row;
                            EXPECT_NE(reversed, forwards_reversed[row]) << "row " << row;
                        }
                        if (rows == 1) {
                            EXPECT_EQ(reversed, back);
                        }
                    }
                    const POLYSCAN_T &set = *mervo_data();
                    EXPECT_EQ(text_of(set.AVGE[0].COOKED), expected);
                    EXPECT_EQ(set.AVGE[0].CDP[0].CDR, set.AVGE[0].CDP[0].CDC);
                    EXPECT_NE(static_cast<uint16_t>(set.AVGE[0].CDP[0].CDC), CDNOCHK);
                    EXPECT_EQ(host::calls.last_mismatch, 0);
                    for (int i = 0; i < set.NUMSCANS; ++i)
                        EXPECT_EQ(set.SIP[i].BCP->ERRMASK & ERRMASK_MISMATCH, 0u) << i;
                    methods.insert(method_of(set.AVGE[0].RAW));
                    columns.insert(cols);
                    parities.insert(static_cast<int>(set.AVGE[0].RAW[0]) % 2);
                }
            }
        }
    }
    // The table reaches every encodation method (56 .. 63: the four dates and
    // both weights, with or without a date), stacked widths from 1 to 11
    // pairs, and symbols with and without a right character in their last
    // pair.
    for (int m : {0, 1, 4, 5, 12, 13}) EXPECT_TRUE(methods.count(m)) << "method " << m;
    int dated = 0;
    for (int m = 56; m <= 63; ++m) dated += static_cast<int>(methods.count(m));
    EXPECT_GE(dated, 6);
    for (int cols = 0; cols <= 11; ++cols) EXPECT_TRUE(columns.count(cols)) << cols << " columns";
    EXPECT_EQ(parities.size(), 2u);
}

// ---- Finder sequences and the texts of partial and invalid decodes ----------------------

constexpr uint32_t kG = kGuardValue;

// An Expanded finder entry: letter 0-5 (A-F), the mirrored "2" form or not.
constexpr uint32_t F(uint32_t letter, bool mirrored) {
    return kFinderFlag | kExpandedFlag | (mirrored ? kMirroredFlag : 0u) | letter;
}
constexpr uint32_t A1 = F(0, false), A2 = F(0, true), B1 = F(1, false), B2 = F(1, true), C1 = F(2, false),
                   C2 = F(2, true), D1 = F(3, false), D2 = F(3, true), E2 = F(4, true);
constexpr uint32_t kD = kExpandedFlag | 1000;  // a data character
// Check characters that count 4 and 7 symbol characters (211 per character
// above four, plus the checksum).
constexpr uint32_t kC4 = kExpandedFlag | 100, kC7 = kExpandedFlag | (3 * 211 + 100);

std::vector<uint32_t> raw_from(const std::vector<uint32_t> &entries) {
    std::vector<uint32_t> raw{static_cast<uint32_t>(entries.size())};
    raw.insert(raw.end(), entries.begin(), entries.end());
    raw.resize(MERVO_RAWSIZE);
    return raw;
}

TEST(DataBarExpanded, FinderSequencesAndTexts) {
    host::start();
    const tarnix::DecoderContext ctx = tarnix::decoder_context(RSS);
    struct Case {
        const char *title;
        std::vector<uint32_t> entries;
        int32_t validation;
        int32_t formerr;
        std::string text;  // empty: not compared
    } cases[] = {
        {"A1 and A2 with four symbol characters", {kG, kC4, A1, kD, kD, A2, kD, kG}, 0, 0, ""},
        {"A1 and A2 with four characters, the check character counting eight: the first row of a long symbol",
         {kG, kD, A1, kD, kD, A2, kD, kG},
         2,
         0,
         "GS1 Databar (Expanded): 2 triplets|"},
        {"A1 and A2 with three symbol characters: no symbol is that short",
         {kG, kC4, A1, kD, kD, A2, kG},
         2,
         0,
         "GS1 Databar (Expanded): 2 triplets|"},
        {"A1 C2 B1 D2, the check character counting fewer characters: complete, a damaged check character",
         {kG, kC4, A1, kD, kD, C2, kD, kD, B1, kD, kD, D2, kG},
         0,
         0,
         ""},
        {"the first row of a three-finder symbol",
         {kG, kD, A1, kD, kD, B2, kD, kG},
         2,
         0,
         "GS1 Databar (Expanded): 2 triplets|"},
        {"one finder", {kG, kD, A1, kD, kG}, 2, 0, "GS1 Databar (Expanded): 1 triplet|"},
        {"A1 and A2 without the check character: a read cut short",
         {kG, A1, kD, kD, A2, kD, kG},
         2,
         0,
         "GS1 Databar (Expanded): 2 triplets|"},
        {"the last row of a three-finder symbol", {kG, kD, B1, kD, kG}, 2, 0, "GS1 Databar (Expanded): 1 triplet|"},
        {"B2 and B1: the end of a three-finder sequence, more than half of it",
         {kG, kD, B2, kD, kD, B1, kD, kG},
         -9999,
         -9999,
         "Invalid GS1 Databar (Expanded)|"},
        {"C1 and C2: a row two pairs wide of an eight-finder symbol",
         {kG, kD, C1, kD, kD, C2, kD, kG},
         2,
         0,
         "GS1 Databar (Expanded): 2 triplets|"},
        {"B1, B2, C1: a run of eight finders that no row three pairs wide holds",
         {kG, kD, B1, kD, kD, B2, kD, kD, C1, kD, kG},
         -9999,
         -9999,
         ""},
        {"A1 C2 B1 D2, no character right of D2: complete",
         {kG, kC7, A1, kD, kD, C2, kD, kD, B1, kD, kD, D2, kG},
         0,
         0,
         ""},
        {"finders out of order", {kG, kD, A2, kD, kD, A1, kD, kG}, -9999, -9999, ""},
        {"no finder", {kG, kD, kD, kG}, -9999, -9999, ""},
        {"two finders and too many characters", {kG, kD, A1, kD, kD, kD, A2, kD, kG}, 2, 0, ""},
        {"a row that starts with its finder", {kG, D2, kD, kG}, 2, 0, "GS1 Databar (Expanded): 1 triplet|"},
        {"E2 B1 D2 C1 without A1: the end of a five-finder sequence",
         {kG, kD, E2, kD, kD, B1, kD, kD, D2, kD, kD, C1, kD, kG},
         -9999,
         -9999,
         ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        const std::vector<uint32_t> raw = raw_from(c.entries);
        EXPECT_EQ(validate_expanded(raw.data()), c.validation);
        char text[MERVO_TEXTSIZE] = {};
        const int32_t formerr = cook(ctx, text, raw.data());
        if (c.formerr != 0 || c.validation != 0) {
            EXPECT_EQ(formerr, c.formerr);
        }
        if (!c.text.empty()) {
            EXPECT_EQ(text_of(text), c.text);
        }
        // No checksum for anything but a complete symbol.
        if (c.validation != 0) {
            EXPECT_EQ(static_cast<uint16_t>(parity_compute(raw.data(), text)), CDNOCHK);
        }
    }
}

// ---- Rows joined, refused and stored ------------------------------------------------------

// Two symbols of the same shape: four rows of one pair each.
const char *const kWeighed = "[01]98712345678909[3103]001250[11]260315";
const char *const kOther = "[01]95012345678903[3103]004711[11]251201";

class DataBarExpandedRows : public ::testing::Test {
  protected:
    void SetUp() override {
        host::start();
        mervo_clear();
        mervo_scanupto(10);
        POLYSCAN_T &p = *mervo_data();
        for (int i = 0; i < p.MAXSCANS; ++i) *p.SIP[i].COP->AIP = ANSIINFO_T{};
    }

    // Sweeps row `row` of `s` into the set, directions alternating; its RAW.
    std::vector<uint32_t> read_row(const testkit::Symbol &s, size_t row) {
        const int before = mervo_data()->NUMSCANS;
        const testkit::Profile p =
            render_row(s, row, 6, 0.05, before % 2 == 1, static_cast<uint32_t>(before + 1), 0.002);
        EXPECT_EQ(sweep(p, kFeeds[0]), before + 1) << "row " << row << " not read";
        if (mervo_data()->NUMSCANS != before + 1) return {};
        return raw_of(mervo_data()->SIP[before].BCP->RAW);
    }
};

TEST_F(DataBarExpandedRows, JoiningResults) {
    const testkit::Symbol s = encode(kWeighed, 1), t = encode(kOther, 1);
    ASSERT_EQ(s.bar_rows(), 4u);
    ASSERT_EQ(t.bar_rows(), 4u);
    const std::string expected = gs1text::element_string_of(encode(kWeighed, 0).text);
    std::vector<uint32_t> r[4], o[4];
    for (size_t i = 0; i < 4; ++i) {
        r[i] = read_row(s, i);
        o[i] = read_row(t, i);
        ASSERT_FALSE(r[i].empty() || o[i].empty());
    }
    // Row 1 split in two: a row that starts with its finder (no left
    // character), and one that ends with it.
    ASSERT_EQ(r[1][0], 5u);
    const std::vector<uint32_t> right_half{4, r[1][1], r[1][3], r[1][4], r[1][5]};
    const std::vector<uint32_t> left_half{4, r[1][1], r[1][2], r[1][3], r[1][5]};
    // Row 0 with another character right of A1.
    std::vector<uint32_t> r0_changed = r[0];
    r0_changed[4] ^= 1;

    struct Case {
        const char *title;
        std::vector<std::vector<uint32_t>> scans;
        int32_t result;
        std::vector<bool> used;
        std::string text;  // "=": the element string
        bool checksum_agrees;
    } cases[] = {
        {"all rows in order", {r[0], r[1], r[2], r[3]}, 0, {true, true, true, true}, "=", true},
        {"all rows, last first", {r[3], r[2], r[1], r[0]}, 0, {true, true, true, true}, "=", true},
        {"a row twice", {r[1], r[0], r[1], r[2], r[3]}, 0, {true, true, false, true, true}, "=", true},
        {"one row", {r[2]}, 2, {true}, "GS1 Databar (Expanded): 1 triplet|", true},
        {"a pair from two scans, its right half first",
         {r[0], right_half, r[2], left_half, r[3]},
         0,
         {true, true, true, true, true},
         "=",
         true},
        {"a row missing: the finders found fit no sequence",
         {r[0], r[1], r[3]},
         2,
         {true, true, true},
         "GS-1 Databar (Expanded): 3 rows|",
         true},
        {"the first two rows: A1 and C2 stand in the sequence of two finders",
         {r[0], r[1]},
         2,
         {true, true},
         "GS-1 Databar (Expanded): 2 rows|",
         true},
        {"two readings of row 0 that disagree",
         {r[0], r[1], r0_changed},
         1,
         {true, false, false},
         "GS1 Databar (Expanded): 1 triplet|",
         true},
        {"row 0 of one symbol, rows 1 to 3 of another",
         {r[0], o[1], o[2], o[3]},
         0,
         {true, true, true, true},
         "",
         false},
        // One finder among all the rows: nothing to join, nothing compared.
        {"row 0 of two symbols", {r[0], o[0]}, 2, {true, true}, "GS-1 Databar (Expanded): 2 rows|", true},
        {"rows 0 and 1, then row 0 of another symbol",
         {r[0], r[1], o[0]},
         1,
         {true, false, false},
         "GS1 Databar (Expanded): 1 triplet|",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        // The rows are held as RAW records; the joining takes their entries.
        std::vector<std::vector<uint32_t>> entries;
        for (const auto &raw : c.scans) entries.emplace_back(raw.begin() + 1, raw.begin() + 1 + raw[0]);
        dbsym::Joined j;
        dbsym::join(entries, j);
        const dbsym::HeldDecode &average = j.average;
        EXPECT_EQ(j.result, c.result);
        for (size_t i = 0; i < c.used.size(); ++i) EXPECT_EQ(j.used[i], c.used[i]) << i;
        if (c.text == "=") {
            EXPECT_EQ(text_of(average.text), expected);
        } else if (!c.text.empty()) {
            EXPECT_EQ(text_of(average.text), c.text);
        }
        if (c.result == 0) {
            EXPECT_EQ(average.cd[0].CDR == average.cd[0].CDC, c.checksum_agrees);
            EXPECT_NE(static_cast<uint16_t>(average.cd[0].CDC), CDNOCHK);
        }
    }
}

// Through the averaging: rows of two symbols join, but the check character
// refuses the result and the set loses its decode grade; two first rows
// contradict each other.
TEST_F(DataBarExpandedRows, RowsOfDifferentSymbolsAreRefused) {
    const testkit::Symbol s = encode(kWeighed, 1), t = encode(kOther, 1);
    read_row(s, 0);
    for (size_t i = 1; i < 4; ++i) read_row(t, i);
    const POLYSCAN_T &set = *mervo_data();
    EXPECT_NE(set.AVGE[0].CDP[0].CDR, set.AVGE[0].CDP[0].CDC);
    EXPECT_EQ(set.AVGE[0].APP->DECODE, 0.0f);
    EXPECT_EQ(set.AVGE[0].APP->OVERALL, 0.0f);

    mervo_clear();
    read_row(s, 0);
    read_row(s, 1);
    read_row(t, 0);
    EXPECT_EQ(text_of(set.AVGE[0].COOKED), "GS1 Databar (Expanded): 1 triplet|");
    EXPECT_EQ(host::calls.last_mismatch & 2, 2);
    // Only the first scan stands for the symbol: the others lose their
    // decode grade.
    EXPECT_EQ(set.SIP[1].COP->APP->DECODE, 0.0f);
    EXPECT_EQ(set.SIP[2].COP->APP->DECODE, 0.0f);
}

TEST_F(DataBarExpandedRows, StackedSetSurvivesSaveAndLoad) {
    char name[] = "/tmp/tarnix-dbexp-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::filesystem::path dir = name;
    const testkit::Symbol s = encode(kWeighed, 2);
    ASSERT_EQ(s.bar_rows(), 2u);
    for (int i = 0; i < 3; ++i) read_row(s, 0);
    for (int i = 0; i < 3; ++i) read_row(s, 1);
    const std::string expected = gs1text::element_string_of(encode(kWeighed, 0).text);
    ASSERT_EQ(text_of(mervo_data()->AVGE[0].COOKED), expected);
    auto bytes = [](const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const int32_t recalc : {1, 0}) {
        SCOPED_TRACE("recalc " + std::to_string(recalc));
        tarnix::settings().general.recalc = recalc;
        const std::string first = (dir / "first.scn").string(), again = (dir / "again.scn").string();
        ASSERT_EQ(mervo_save(first.c_str(), 0, nullptr), 0);
        mervo_clear();
        ASSERT_EQ(mervo_load(first.c_str(), nullptr, nullptr), 0);
        ASSERT_EQ(mervo_data()->NUMSCANS, 6);
        if (recalc == 1) {
            EXPECT_EQ(text_of(mervo_data()->AVGE[0].COOKED), expected);
        }
        ASSERT_EQ(mervo_save(again.c_str(), 0, nullptr), 0);
        EXPECT_EQ(bytes(again), bytes(first));
    }
    tarnix::settings().general.recalc = 1;
    std::filesystem::remove_all(dir);
}

// ---- Symbols drawn from their data characters -------------------------------------------

// The entries and the module pattern of a whole Expanded symbol holding the
// data characters `data` (check character computed, finders of its
// sequence): what no encoder chose, but any may.
struct Drawn {
    std::vector<uint32_t> raw;
    testkit::Pattern pattern;
};

Drawn draw(const std::vector<uint32_t> &data) {
    const size_t finders = 1 + data.size() / 2;
    const FinderSequence &sequence = kFinderSequences[finders - 2];
    std::vector<uint32_t> e{kG, kExpandedFlag, A1};
    for (size_t c = 0; c < data.size(); ++c) {
        e.push_back(kExpandedFlag | data[c] | (c % 2 == 0 ? kMirroredFlag : 0u));
        if (c % 2 == 1) e.push_back(F(sequence[(c + 1) / 2].value, sequence[(c + 1) / 2].mirrored));
    }
    e.push_back(kG);
    Drawn d;
    d.raw = raw_from(e);
    d.raw[2] = kExpandedFlag | static_cast<uint32_t>(parity_compute(d.raw.data(), nullptr));
    d.pattern.widths = {1};
    for (size_t i = 2; i < e.size(); ++i) {
        const uint32_t x = d.raw[i];
        int w[8];
        int n = 8;
        if (is_finder(x)) {
            const FinderWidths &f = kExpandedFinders[entry_value(x)];
            std::copy(f.begin(), f.end(), w);
            n = 5;
        } else {
            EXPECT_TRUE(character_widths(Kind::kExpanded, entry_value(x), w));
        }
        if (has(x, kMirroredFlag)) std::reverse(w, w + n);
        d.pattern.widths.insert(d.pattern.widths.end(), w, w + n);
    }
    // The closing guard, a module of each colour; the light one may be the
    // quiet zone.
    if (d.pattern.widths.size() % 2 == 1) d.pattern.widths.push_back(1);
    d.pattern.widths.push_back(1);
    return d;
}

// A symbol read from its right-hand end whose last pair has no right
// character starts with that pair's finder. The elements after it can pass
// the start test's ratio for a finder read forwards, or give a finder whose
// left character fails: the decode still turns the row round.
TEST(DataBarExpanded, DrawnSymbolsReadBothWays) {
    host::start();
    const std::vector<uint32_t> cases[] = {
        {2655, 2656, 3551, 287},
        {1969, 796,  3489, 0,    127,  2655, 2655, 2655, 2655, 2655,
         2655, 2655, 2655, 2655, 2655, 2655, 2655, 2655, 2655, 3388},
        {0, 4191, 17, 2000, 3000},
    };
    for (const auto &data : cases) {
        const Drawn d = draw(data);
        for (bool backwards : {false, true}) {
            SCOPED_TRACE(std::to_string(data.size()) + " data characters" + (backwards ? ", backwards" : ""));
            const dbsym::Laid laid = dbsym::lay(d.pattern, 100, 50, backwards);
            const tarnix::DecoderContext ctx = tarnix::decoder_context(RSS);
            // As the search tries it: from the margin on, the first position
            // whose start test leads to a decode.
            std::vector<uint32_t> values(MERVO_RAWSIZE);
            tarnix::Decoded found{0, 0};
            for (int c = laid.start; c < laid.start + 3 && found.direction == 0; ++c) {
                const int32_t hint = tarnix::databar::starttest(ctx, c, 0);
                if (hint <= 0) continue;
                const tarnix::Decoded f = tarnix::databar::decode(ctx, values.data(), c, laid.end, hint, 9);
                if (f.end != c) found = f;
            }
            ASSERT_EQ(found.direction, backwards ? 2 : 1);
            ASSERT_EQ(values[0], d.raw[0]);
            for (uint32_t i = 1; i <= values[0]; ++i)
                EXPECT_EQ(values[i] & ~kDarkFirstFlag, d.raw[i] & ~kDarkFirstFlag) << "entry " << i;
            EXPECT_EQ(validate_expanded(values.data()), 0);
        }
    }
}

// A symbol that lost the left character of its second pair (its elements
// cut out): the finder after the gap is not taken for the start of a pair,
// so the decode is no complete symbol that no checksum could check.
TEST(DataBarExpanded, PairWithoutItsLeftCharacterInsideARow) {
    host::start();
    Drawn d = draw({2655, 2656, 3551, 287, 1000});
    // Guard, check character, A1, first data character: 1 + 8 + 5 + 8
    // elements; the second data character's 8 follow.
    d.pattern.widths.erase(d.pattern.widths.begin() + 22, d.pattern.widths.begin() + 30);
    const dbsym::Laid laid = dbsym::lay(d.pattern, 100, 50);
    const tarnix::DecoderContext ctx = tarnix::decoder_context(RSS);
    std::vector<uint32_t> values(MERVO_RAWSIZE);
    const int32_t hint = tarnix::databar::starttest(ctx, laid.start, 0);
    ASSERT_GT(hint, 0);
    const tarnix::Decoded found = tarnix::databar::decode(ctx, values.data(), laid.start, laid.end, hint, 9);
    if (found.end != laid.start) {
        EXPECT_NE(validate_expanded(values.data()), 0);
        EXPECT_LE(values[0], 5u);
    }
}

}  // namespace
