// Module patterns taken from libzint, checked against the published
// symbology tables.
#include "testkit/testkit.h"

#include <gtest/gtest.h>
#include <zint.h>

#include <numeric>

namespace {

using testkit::encode;
using testkit::EncodeOptions;
using testkit::Pattern;

// Code 39 characters as nine elements, bar first, 'w' wide and 'n' narrow
// (ISO/IEC 16388 table).
Pattern code39(std::initializer_list<const char *> chars, double wide) {
    Pattern p;
    bool first = true;
    for (const char *c : chars) {
        if (!first) {
            p.widths.push_back(1.0);  // intercharacter gap, one narrow space
        }
        first = false;
        for (const char *e = c; *e != '\0'; ++e) {
            p.widths.push_back(*e == 'w' ? wide : 1.0);
        }
    }
    return p;
}

TEST(Encode, Code39MatchesPublishedPatterns) {
    const char *star = "nwnnwnwnn";
    const char *a = "wnnnnwnnw";
    const auto s = encode(BARCODE_CODE39, "A");
    ASSERT_TRUE(s.ok()) << s.error;
    EXPECT_EQ(s.text, "*A*");
    EXPECT_EQ(s.rows.size(), 1u);
    // libzint 2.11 draws Code 39 at a wide-to-narrow ratio of 2.
    EXPECT_EQ(s.pattern().widths, code39({star, a, star}, 2.0).widths);

    std::string error;
    const Pattern r3 = testkit::with_ratio(s.pattern(), 3.0, &error);
    EXPECT_TRUE(error.empty()) << error;
    EXPECT_EQ(r3.widths, code39({star, a, star}, 3.0).widths);
    const Pattern r25 = testkit::with_ratio(s.pattern(), 2.5);
    EXPECT_DOUBLE_EQ(r25.modules(), 3 * (6 + 3 * 2.5) + 2);

    EncodeOptions at3;
    at3.ratio = 3.0;
    EXPECT_EQ(encode(BARCODE_CODE39, "A", at3).pattern().widths, r3.widths);
    // EAN has four widths: a ratio makes no sense there.
    const auto ean = encode(BARCODE_EANX, "1234567", at3);
    EXPECT_FALSE(ean.ok());
    EXPECT_FALSE(ean.error.empty());
}

TEST(Encode, EanUpcModuleCounts) {
    struct Case {
        int symbology;
        const char *data;
        std::optional<int> option_2;
        double modules;
        std::size_t elements;
        double addon_gap;  // 0: no add-on
    };
    const Case cases[] = {
        {BARCODE_EANX, "123456789012", {}, 95, 59, 0},
        {BARCODE_EANX_CHK, "1234567890128", {}, 95, 59, 0},
        {BARCODE_EANX, "1234567", {}, 67, 43, 0},
        {BARCODE_UPCA, "12345678901", {}, 95, 59, 0},
        {BARCODE_UPCE, "123456", {}, 51, 33, 0},
        {BARCODE_ISBNX, "9780306406157", {}, 95, 59, 0},
        // Add-ons: the gap is one space element; 2 digits take 20 modules, 5 take 47.
        {BARCODE_EANX, "123456789012+12", {}, 95 + 7 + 20, 59 + 1 + 13, 7},
        {BARCODE_EANX, "123456789012+12", 9, 95 + 9 + 20, 59 + 1 + 13, 9},
        {BARCODE_UPCA, "12345678901+12345", {}, 95 + 9 + 47, 59 + 1 + 31, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        EncodeOptions o;
        o.option_2 = c.option_2;
        const auto s = encode(c.symbology, c.data, o);
        ASSERT_TRUE(s.ok()) << s.error;
        EXPECT_DOUBLE_EQ(s.pattern().modules(), c.modules);
        EXPECT_EQ(s.pattern().size(), c.elements);
        if (c.addon_gap > 0) {
            const std::size_t main = c.symbology == BARCODE_UPCE ? 33 : 59;
            EXPECT_DOUBLE_EQ(s.pattern().widths[main], c.addon_gap);
        }
    }
}

TEST(Encode, OtherSymbologiesGiveBarFirstPatterns) {
    struct Case {
        int symbology;
        const char *data;
    };
    const Case cases[] = {
        {BARCODE_EXCODE39, "ab"},
        {BARCODE_CODE128, "Hello 128"},
        {BARCODE_C25INTER, "123456"},
        {BARCODE_CODABAR, "A1234B"},
        {BARCODE_MSI_PLESSEY, "1234"},
        {BARCODE_CODE93, "CODE93"},
        {BARCODE_DBAR_OMN, "1234567890123"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.symbology);
        const auto s = encode(c.symbology, c.data);
        ASSERT_TRUE(s.ok()) << s.error;
        const Pattern &p = s.pattern();
        EXPECT_EQ(p.size() % 2, 1u);
        EXPECT_DOUBLE_EQ(p.modules() + s.rows[0].leading_space + s.rows[0].trailing_space, s.width);
        EXPECT_EQ(testkit::modules_of(testkit::pattern_from_modules(testkit::modules_of(p))), testkit::modules_of(p));
    }
    // GS1 DataBar begins with a one-module light guard element.
    EXPECT_EQ(encode(BARCODE_DBAR_OMN, "1234567890123").rows[0].leading_space, 1);
    // ITF is drawn at 3:1 and can be re-drawn at any ratio.
    const auto itf = encode(BARCODE_C25INTER, "1234");
    ASSERT_TRUE(itf.ok());
    EXPECT_DOUBLE_EQ(*std::max_element(itf.pattern().widths.begin(), itf.pattern().widths.end()), 3.0);
    const Pattern itf2 = testkit::with_ratio(itf.pattern(), 2.0);
    EXPECT_DOUBLE_EQ(*std::max_element(itf2.widths.begin(), itf2.widths.end()), 2.0);
}

TEST(Encode, StackedSymbolsKeepEveryRow) {
    const auto s = encode(BARCODE_DBAR_STK, "1234567890123");
    ASSERT_TRUE(s.ok()) << s.error;
    ASSERT_EQ(s.rows.size(), 3u);  // top row, separator, bottom row
    for (const auto &row : s.rows) {
        EXPECT_FALSE(row.pattern.empty());
    }
}

TEST(Encode, RefusalsCarryAMessage) {
    struct Case {
        int symbology;
        const char *data;
    };
    const Case cases[] = {
        {BARCODE_CODE39, "!"},                // not in the character set
        {BARCODE_EANX, "12345678901234567"},  // too long
        {BARCODE_EANX_CHK, "1234567890123"},  // wrong check digit
        {BARCODE_CODE128, ""},                // nothing to encode
        {99999, "1"},                         // no such symbology
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        const auto s = encode(c.symbology, c.data);
        EXPECT_FALSE(s.ok());
        EXPECT_FALSE(s.error.empty());
        EXPECT_TRUE(s.pattern().empty());
    }
}

// Stacked GS1 DataBar: the rows of the symbol proper, without the
// separator rows libzint draws between them, each with its own pattern.
TEST(Encode, RowsOfStackedSymbols) {
    struct Case {
        int symbology;
        const char *data;
        std::size_t rows;      // libzint's rows, separators included
        std::size_t bar_rows;  // rows of the symbol proper
    };
    const Case cases[] = {
        {BARCODE_DBAR_OMN, "1234567890123", 1, 1},
        {BARCODE_DBAR_STK, "1234567890123", 3, 2},
        {BARCODE_DBAR_OMNSTK, "1234567890123", 5, 2},
        {BARCODE_EANX, "123456789012", 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.symbology);
        const auto s = encode(c.symbology, c.data);
        ASSERT_TRUE(s.ok()) << s.error;
        EXPECT_EQ(s.rows.size(), c.rows);
        EXPECT_EQ(s.bar_rows(), c.bar_rows);
        EXPECT_EQ(s.row_pattern(0).widths, s.pattern().widths);
        EXPECT_TRUE(s.row_pattern(c.bar_rows).empty());
    }
    // Both stacked forms have the same two rows: the left half of the
    // symbol (guard bar first, 23 elements) and the right half (a bar, the
    // guard space, ..., 25 elements), 50 modules wide with their light modules.
    const auto stacked = encode(BARCODE_DBAR_STK, "1234567890123");
    const auto omni = encode(BARCODE_DBAR_OMNSTK, "1234567890123");
    for (std::size_t row : {0u, 1u}) EXPECT_EQ(stacked.row_pattern(row).widths, omni.row_pattern(row).widths);
    EXPECT_EQ(stacked.row_pattern(0).size(), 23u);
    EXPECT_EQ(stacked.row_pattern(1).size(), 25u);
    EXPECT_TRUE(stacked.rows[1].separator);
    EXPECT_FALSE(stacked.rows[2].separator);
    EXPECT_EQ(stacked.row_pattern(1).modules() + stacked.rows[2].leading_space + stacked.rows[2].trailing_space, 50);

    // DataBar Truncated is Omnidirectional drawn lower: the same modules.
    EncodeOptions truncated;
    truncated.height = 13;
    const auto low = encode(BARCODE_DBAR_OMN, "1234567890123", truncated);
    ASSERT_TRUE(low.ok()) << low.error;
    EXPECT_EQ(low.pattern().widths, encode(BARCODE_DBAR_OMN, "1234567890123").pattern().widths);
}

TEST(Pattern, ModuleStringsAndRatios) {
    std::string error;
    const Pattern p = testkit::pattern_from_modules("0011010001110", &error);
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(p.widths, (std::vector<double>{2, 1, 1, 3, 3}));
    EXPECT_EQ(testkit::modules_of(p), "1101000111");

    EXPECT_TRUE(testkit::pattern_from_modules("000", &error).empty());
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(testkit::pattern_from_modules("10x1", &error).empty());
    EXPECT_FALSE(error.empty());

    // EAN has four widths: no ratio to change.
    EXPECT_TRUE(testkit::with_ratio(encode(BARCODE_EANX, "1234567").pattern(), 3.0, &error).empty());
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(testkit::with_ratio(p, 0.5, &error).empty());
    EXPECT_TRUE(testkit::with_ratio(Pattern{}, 2.0, &error).empty());
    EXPECT_TRUE(testkit::modules_of(Pattern{{1.0, 2.5, 1.0}}).empty());
}

}  // namespace
