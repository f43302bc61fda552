// Readable forms of scan records: decoded text, codewords by symbology,
// symbology names, letter grades, wavelengths, structure and polarity.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scan_files.h"
#include "scanutils.h"

namespace {

using namespace prosiltest;
using scanutils::display_raw_dim;

// A RAW buffer: the count, then the codewords.
std::vector<uint32_t> raw(std::initializer_list<uint32_t> words) {
    // The buffer always has MERVO_RAWSIZE words, all zero past the codewords: raw({'A', '1', 'B'})
    // gives {3, 'A', '1', 'B', 0, ...}.
    std::vector<uint32_t> r(MERVO_RAWSIZE, 0);
    r[0] = static_cast<uint32_t>(words.size());
    std::copy(words.begin(), words.end(), r.begin() + 1);
    return r;
}

using Items = std::vector<std::string>;

// Control codes become bracketed names, ampersands are doubled only when asked, a few high bytes
// map to other bytes, and every other byte is kept.
TEST(DisplayText, ControlCodesFunctionCharactersAndAmpersands) {
    struct Case {
        std::string text;
        bool ampersands;
        std::string shown;
    };
    const Case cases[] = {
        {"AB12", false, "AB12"},
        {"\x1d", false,
         "\xAB"
         "GS\xBB"},
        {std::string("\0\x1f", 2), false, "\xABNUL\xBB\xABUS\xBB"},
        {"A&B", false, "A&B"},
        {"A&B", true, "A&&B"},
        {"\x80"
         "01",
         false,
         "\xB9"
         "01"},
        {"\x81\x82\x83", false, "\xB2\xB3\x83"},
        {"\xff", false, "\x81"},
        {"\xe9\x7f", false, "\xe9\x7f"},  // every other byte as it is
    };
    for (const Case &c : cases) EXPECT_EQ(scanutils::display_c128_string(c.text, c.ampersands), c.shown) << c.text;
}

// Each case gives a symbology, a RAW buffer and the list of display items it must yield, one item
// per codeword.
TEST(DisplayRaw, EachSymbologyHasItsForm) {
    struct Case {
        const char *title;
        SYMB_E symbology;
        std::vector<uint32_t> words;
        Items items;
    };
    // The two EAN lines show 0x15 and 0x115 giving the same item; in Code 128 a Shift reads only
    // the next codeword in the other set (65 as "SOH") and 66 after it returns to set B ("b").
    const Case cases[] = {
        {"EAN digits with their sets",
         EAN,
         raw({0x15, 0x05, 0x29, 0x37, 0x45, 0x115}),
         {"5a", "5b", "9d", "7c", "5?", "5a"}},
        {"EAN guards, gap and delineator",
         EAN,
         raw({'*', '+', ',', '-', '.', '/', ':', ';'}),
         {"<||", "||", "||>", "|||>", " +", ".", "3B"}},
        {"Code 39", C39, raw({'*', 'A', BADCHAR, 0x141}), {"*", "A", "BadChar", "A"}},
        {"ITF", ITF, raw({10, 3, 0x7B, BADCHAR, 11}), {"Start", "03", "7B", "BadChar", "Stop"}},
        {"Codabar", CBAR, raw({'A', '1', 'B'}), {"A", "1", "B"}},
        {"Code 128 shift",
         C128,
         raw({104, 33, 34, 98, 65, 66, 106}),
         {"StartB", "A", "B", "Shift", "SOH", "b", "Stop"}},
        {"Code 128 set C", C128, raw({105, 12, 34}), {"StartC", "12", "34"}},
        {"Code 128 set A",
         C128,
         raw({103, 0, 33, 64, 95, 96, 97, 101, 102, 104, 107, BADCHAR, 108}),
         {"StartA", "SP", "A", "NUL", "US", "F3", "F2", "F4", "F1", "BadStart", "Stop", "BadChar", "A{108}"}},
        {"Code 128 switching sets",
         C128,
         raw({103, 100, 95, 100, 200, 99, 7, 209, 210, 101, 98, 95, 63}),
         {"StartA", "SubsetB", "DEL", "F4", "B{200}", "SubsetC", "07", "K\xBB", "C{210}", "SubsetA", "Shift", "DEL",
          "_"}},
        {"Code 128 proprietary start", C128, raw({208, 1}), {"\xABK", "01"}},
        {"Code 128 bad start", C128, raw({7, 33}), {"BadStart(7)", "A"}},
        {"GS1 DataBar",
         RSS,
         raw({0xB0000001, 0xF0000001, 0x90000001, 0x10000005, 0x30000005, 0x80000007, 0x88000007, 0xA0000007, 12,
              BADCHAR, 0x00FFFFFF, 0x40FFFFFF}),
         {"<B2", ".<B2", "B1>", "5>", "<5", "F7>", "FL7>", "<F7", "12>", "???", "|", ".|"}},
        {"MSI Plessey in hex", MSI, raw({255, 0, 0x1234}), {"FF", "0", "1234"}},
        {"Code 93 in hex", C93, raw({0xABCDEF01}), {"ABCDEF01"}},
        {"not decoded in hex", NOSYMB, raw({10}), {"A"}},
        {"no codewords", C128, raw({}), {}},
    };
    // A value outside its symbology's range shows with its number, as "A{108}" or "B{200}"; a bad
    // start shows as "BadStart(7)" and the words after it are still read.
    for (const Case &c : cases) EXPECT_EQ(display_raw_dim(c.symbology, c.words.data()), c.items) << c.title;

    // A count beyond the buffer shows what the buffer holds.
    std::vector<uint32_t> full(MERVO_RAWSIZE, '7');
    // A count of 5000 is beyond the buffer, so only its MERVO_RAWSIZE - 1 codewords become items;
    // a null buffer gives no items.
    full[0] = 5000;
    EXPECT_EQ(display_raw_dim(C39, full.data()).size(), MERVO_RAWSIZE - 1u);
    EXPECT_TRUE(display_raw_dim(EAN, nullptr).empty());
}

TEST(SymbologyName, FromTheScansDecode) {
    // One scan record is reused: every case overwrites the fields below, and since raw() always
    // returns full buffers, RAW is fully rewritten each time.
    Polyscan p = new_container();
    SCANINFO_T &s = p->SIP[0];
    struct Case {
        SYMB_E symbology;
        int elements;
        std::string text;
        std::vector<uint32_t> words;
        CHKDIGIT_T check;
        bool genspec;
        const char *name;
    };
    const std::vector<uint32_t> none = raw({});
    // EAN names come from the element count and the first digits: at 59 elements "0361" gives
    // UPC-A and "5012" EAN-13, while an unlisted count such as 60 shows as "EAN/UPC (60)".
    const Case cases[] = {
        {EAN, 33, "0123", none, {}, true, "UPC-E"},
        {EAN, 43, "1234", none, {}, true, "EAN-8"},
        {EAN, 47, "0123", none, {}, true, "UPC-E+2"},
        {EAN, 57, "1234", none, {}, true, "EAN-8+2"},
        {EAN, 59, "0361", none, {}, true, "UPC-A"},
        {EAN, 59, "5012", none, {}, true, "EAN-13"},
        {EAN, 65, "0123", none, {}, true, "UPC-E+5"},
        {EAN, 73, "0361", none, {}, true, "UPC-A+2"},
        {EAN, 73, "5012", none, {}, true, "EAN-13+2"},
        {EAN, 75, "1234", none, {}, true, "EAN-8+5"},
        {EAN, 91, "0361", none, {}, true, "UPC-A+5"},
        {EAN, 91, "9012", none, {}, true, "EAN-13+5"},
        {EAN, 60, "5012", none, {}, true, "EAN/UPC (60)"},
        {C39, 50, "$AB", raw({'$', 'A'}), {}, true, "Code 39 Trioptic"},
        {C39, 50, "AB", raw({'*', 'A'}), {}, true, "Code 39"},
        {ITF, 70, "00012345678905", none, {}, true, "ITF-14"},
        {ITF, 70, "00012345678905", none, {}, false, "ITF"},
        {ITF, 30, "123456", none, {}, true, "ITF"},
        {CBAR, 30, "A12B", none, {}, true, "Codabar"},
        {C128, 40, "AB", raw({208, 1}), {50, 50}, true, "Dorvan C128 (A)"},
        {C128, 40, "AB", raw({208, 1}), {51, 50}, true, "Dorvan C128 (B)"},
        {C128, 40, "AB", raw({208, 1}), {0, 102}, true, "Dorvan C128 (B)"},
        {C128, 40, "AB", raw({208, 1}), {7, 50}, true, "Dorvan C128"},
        {C128,
         40,
         "\x80"
         "0109",
         raw({105, 102}),
         {},
         true,
         "GS1-128"},
        {C128, 40, "AB", raw({104, 33}), {}, true, "Code 128"},
        {RSS, 46, "", raw({1, 2, 0x80000000}), {}, true, "GS1 Databar (RSS-14)"},
        {RSS, 46, "", raw({1, 2, 0x88000000}), {}, true, "GS1 Databar (RSS) Limited"},
        {RSS, 46, "", raw({1, 2, 0x90000000}), {}, true, "GS1 Databar (RSS) Expanded"},
        {RSS,
         46,
         "",
         raw({1, 2, 0x98000001}),
         {},
         true,
         "GS1 Databar (RSS): unknown finder type 98000001 (46 elements)"},
        {RSS, 46, "", raw({1, 0xAB}), {}, true, "GS1 Databar (RSS): no finder(2,000000AB)"},
        {MSI, 30, "123", none, {}, true, "MSI Plessey"},
        {C93, 30, "123", none, {}, true, "Code 93"},
        {NOSYMB, 0, "", none, {}, true, "Not decoded"},
        {static_cast<SYMB_E>(9), 0, "", none, {}, true, "Unknown symbology (9)"},
    };
    for (const Case &c : cases) {
        BARCODE_T &b = *s.BCP;
        b.SYMB = c.symbology;
        // The field holds one more than the element count in each case.
        b.BC = static_cast<uint16_t>(c.elements + 1);
        // COOKED starts with the text's length byte, then the text without a null.
        b.COOKED[0] = static_cast<char>(c.text.size());
        std::memcpy(b.COOKED + 1, c.text.data(), c.text.size());
        std::copy(c.words.begin(), c.words.end(), b.RAW);
        b.CHKDIGIT[0] = c.check;
        EXPECT_EQ(scanutils::sub_symbology_name(s, c.genspec), c.name) << c.name;
    }
}

TEST(Grades, AnsiLetters) {
    // Letters step at .45 below each whole grade: 3.45 is A and 3.44 is B, 2.45 is B, 1.45 is C;
    // anything from 0.45 down, negatives included, is F.
    const std::pair<float, const char *> cases[] = {
        {4.0f, "A"}, {3.5f, "A"},  {3.45f, "A"}, {3.44f, "B"}, {2.45f, "B"},
        {2.0f, "C"}, {1.45f, "C"}, {1.0f, "D"},  {0.45f, "F"},  // 0.45f lies below 0.45
        {0.4f, "F"}, {0.0f, "F"},  {-1.0f, "F"},
    };
    for (const auto &[grade, letter] : cases) EXPECT_STREQ(scanutils::ansi_letter(grade), letter) << grade;
}

TEST(Reader, WavelengthsAndReflectance) {
    EXPECT_EQ(scanutils::wavelength_desc(660), "660");
    // 0 and 65535 are named instead of shown as numbers.
    EXPECT_EQ(scanutils::wavelength_desc(0), "Unknown");
    EXPECT_EQ(scanutils::wavelength_desc(65535), "Transmitted light mode");

    TNEWREADERINFO r{};
    r.ADMIN = 1000;
    r.ADMAX = 61000;
    // (31000 - 1000) / (61000 - 1000) = 0.5; the percent form gives 0 and 100 at the two ends of
    // the range.
    EXPECT_DOUBLE_EQ(scanutils::ad_to_real(31000, r), 0.5);
    EXPECT_DOUBLE_EQ(scanutils::ad_to_percent(1000, r), 0.0);
    EXPECT_DOUBLE_EQ(scanutils::ad_to_percent(61000, r), 100.0);
    // A contrast is a difference of two values: the offset is not removed.
    EXPECT_DOUBLE_EQ(scanutils::ad_span_to_percent(30000, r), 50.0);
}

TEST(Verdicts, StructureAndPolarity) {
    EXPECT_TRUE(scanutils::is_structure_ok(0, 0, 0));
    EXPECT_FALSE(scanutils::is_structure_ok(EBADCHAR, 0, 0));
    EXPECT_FALSE(scanutils::is_structure_ok(0, ENOCHARS, 0));
    // Each of the 32 single bits is tried in turn, and only the bits in the fixed mask make the
    // structure fail.
    for (uint32_t bit = 1; bit != 0; bit <<= 1)
        EXPECT_EQ(scanutils::is_structure_ok(0, 0, bit), (bit & 0x3FB04000u) == 0) << std::hex << bit;
    EXPECT_TRUE(scanutils::is_structure_ok(0, 0, ERRMASK_CD | ERRMASK_MARGIN));
    // Only the NEGATIVE bit decides polarity; other bits such as ERRMASK_CD are ignored.
    EXPECT_STREQ(scanutils::image_polarity(ERRMASK_NEGATIVE | ERRMASK_CD), "Negative");
    EXPECT_STREQ(scanutils::image_polarity(ERRMASK_CD), "Positive");
}

}  // namespace
