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
    switch (f.feed) {
        case host::Feed::Live8: testkit::feed_live8(testkit::to_8bit(p.samples), 200, f.flags); break;
        case host::Feed::Live16: testkit::feed_live16(p.samples, 200, f.flags); break;
        case host::Feed::Stored8: testkit::feed_stored8(testkit::to_8bit(p.samples), 512, f.flags); break;
        case host::Feed::Stored16: testkit::feed_stored16(p.samples, 512, f.flags); break;
    }
    mervo_thaw();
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
    // Code 39 comes before GS1 DataBar in the shipped decode order, and its
    // decoder (characters by a threshold of an eighth of their width, no
    // check of the gaps between them) finds characters in some rows of
    // Expanded Stacked symbols; the rows here are read with it switched off.
    tarnix::settings().symb[C39].enable = 0;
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
    tarnix::settings().symb[C39].enable = 1;
}

}  // namespace
