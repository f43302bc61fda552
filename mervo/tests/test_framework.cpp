// The decode framework's tables: error bits, decode status, error mask.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "decoders/symbology.h"
#include "measure/errmask.h"
#include "mervo.h"

namespace {

TEST(Framework, ErrorBits) {
    struct Case {
        int32_t code;
        uint32_t bit;
    };
    const Case cases[] = {
        {-200, 0x8},    {-199, 0x10},    {-195, 0x20},       {-194, 0x40},     {-193, 0x80},   {-192, 0x100},
        {-191, 0x200},  {-190, 0x400},   {-189, 0x800},      {-188, 0x1000},   {-187, 0x2000}, {-186, 0x4000},
        {-185, 0x8000}, {-184, 0x10000}, {-183, 0x20000},    {-182, 0x40000},  {-99, 0x1},     {-91, 0x2},
        {0, 0},         {1, 0x80000000}, {-198, 0x80000000}, {-5, 0x80000000},
    };
    for (const Case &c : cases) EXPECT_EQ(tarnix::error_bit(c.code), c.bit) << c.code;
}

// decode_status turns a whole error mask into one status by checking rules in a fixed priority
// order, so a mixed mask reports only its highest-priority bit: CD beats MARGIN, BADCHAR beats
// TLM, and MISMATCH beats REFFAIL. ETOOSHORT and ESUBOPTIMALPACK on their own still give DECODEOK,
// while EPARITY on its own falls through to DECODEUNKNOWN.
TEST(Framework, DecodeStatusTakesTheFirstRule) {
    struct Case {
        uint32_t mask;
        uint16_t status;
    };
    const Case cases[] = {
        {0, DECODEOK},
        {ERRMASK_ETOOSHORT | ERRMASK_ESUBOPTIMALPACK, DECODEOK},
        {ERRMASK_CD | ERRMASK_MARGIN, DECODECD},
        {ERRMASK_BADCHAR | ERRMASK_TLM, DECODEBADCHAR},
        {ERRMASK_FORMAT, DECODEBADFORMAT},
        {ERRMASK_MARGIN | ERRMASK_NEGATIVE, DECODEMARGIN},
        {ERRMASK_SYMB, DECODEBADSYMB},
        {ERRMASK_MISMATCH | ERRMASK_REFFAIL, DECODEMISMATCH},
        {ERRMASK_REFFAIL, DECODEREFDECODE},
        {ERRMASK_NEGATIVE, DECODENEGATIVE},
        {ERRMASK_WAVELENGTH, DECODEWAVELENGTH},
        {ERRMASK_NODECODE, DECODENODECODE},
        {ERRMASK_GLOBTHRESH, DECODEELEMDET},
        {ERRMASK_TLM, DECODETLM},
        {ERRMASK_EADDELIM, DECODEADDONDELIM},
        {ERRMASK_EPARITY, DECODEUNKNOWN},
        {ERRMASK_UNKNOWN | ERRMASK_ETOOSHORT, DECODEUNKNOWN},
    };
    for (const Case &c : cases) EXPECT_EQ(tarnix::decode_status(c.mask), c.status) << std::hex << c.mask;
}

// Name lookup is case-sensitive, so "code 39" returns -1. NOSYMB and MAXSYMB, the values at either
// end of the range, both get the display name "Unknown".
TEST(Framework, SymbologyNames) {
    EXPECT_EQ(tarnix::symbology_by_name("Code 39"), C39);
    EXPECT_EQ(tarnix::symbology_by_name("RSS"), RSS);
    EXPECT_EQ(tarnix::symbology_by_name("code 39"), -1);
    EXPECT_STREQ(tarnix::symbology_display_name(RSS), "GS1 Databar");
    EXPECT_STREQ(tarnix::symbology_display_name(MSI), "MSI Plessey");
    EXPECT_STREQ(tarnix::symbology_display_name(NOSYMB), "Unknown");
    EXPECT_STREQ(tarnix::symbology_display_name(MAXSYMB), "Unknown");
}

// Lets unique_ptr release the polyscan through mervo_freepolyscan instead of delete.
struct PolyscanDeleter {
    void operator()(POLYSCAN_T *p) const { mervo_freepolyscan(p); }
};

class ErrorMask : public ::testing::Test {
  protected:
    void SetUp() override {
        // Asks for one scan. Every test then works on the first SIP entry and its BCP, ASP and TSP
        // records.
        p.reset(mervo_newpolyscan(1));
        scan = &p->SIP[0];
        // A wavelength of 660 adds no bit, as the clean test shows. A wavelength of 0 sets
        // ERRMASK_WAVELENGTH.
        reader.WAVELENGTH = 660;
    }
    void decode(SYMB_E symb, std::initializer_list<uint32_t> values, const char *text) {
        BARCODE_T &b = *scan->BCP;
        b.SYMB = symb;
        // RAW and COOKED are length-prefixed: element 0 holds the count and the data follows from
        // index 1. No terminator is written to COOKED.
        b.RAW[0] = static_cast<uint32_t>(values.size());
        uint32_t i = 1;
        for (uint32_t v : values) b.RAW[i++] = v;
        b.COOKED[0] = static_cast<char>(std::strlen(text));
        std::memcpy(b.COOKED + 1, text, std::strlen(text));
    }
    void reference(std::initializer_list<uint32_t> chars) {
        // CC tells final_errmask how many reference characters in CIP are valid.
        scan->ASP->CC = static_cast<uint16_t>(chars.size());
        int i = 0;
        for (uint32_t c : chars) scan->ASP->CIP[i++].C = c;
    }
    uint32_t mask() { return tarnix::final_errmask(*scan, reader); }

    std::unique_ptr<POLYSCAN_T, PolyscanDeleter> p;
    SCANINFO_T *scan = nullptr;
    TNEWREADERINFO reader{};
};

TEST_F(ErrorMask, AgreeingReferenceIsClean) {
    decode(C39, {'*', 'A', 'B', '*'}, "AB");
    reference({'*', 'A', 'B', '*'});
    EXPECT_EQ(mask(), 0u);
}

TEST_F(ErrorMask, ReferenceDisagreements) {
    decode(C39, {'*', 'A', 'B', '*'}, "AB");
    reference({'*', 'A', 'C', '*'});
    EXPECT_EQ(mask(), ERRMASK_REFFAIL);
    // A reference one character shorter than the decode also counts as a disagreement, even though
    // every shared position matches.
    reference({'*', 'A', 'B'});
    EXPECT_EQ(mask(), ERRMASK_REFFAIL);
}

TEST_F(ErrorMask, EanComparesLowDigitBits) {
    // For EAN, only the low four bits of each value are compared. 0x15 matches 0x05 and 0x13
    // matches 0x03, but 0x13 against 0x04 fails.
    decode(EAN, {0x15, 0x02, 0x13}, "523");
    reference({0x05, 0x12, 0x03});
    EXPECT_EQ(mask(), 0u);
    reference({0x05, 0x12, 0x04});
    EXPECT_EQ(mask(), ERRMASK_REFFAIL);
}

TEST_F(ErrorMask, EanAddOnSkipsSeparator) {
    // 13 digits, the ":" separator and a two-digit add-on: 16 values, and
    // 15 reference characters.
    decode(EAN, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 8, ':', 0x11, 0x02}, "1234567890128 12");
    // The ':' value has no reference counterpart and is skipped, so 16 decoded values line up with
    // 15 reference characters. 0x11 then matches 1 by its low bits.
    reference({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 8, 1, 2});
    EXPECT_EQ(mask(), 0u);
}

TEST_F(ErrorMask, Code128NeedsStopReference) {
    // The decoded Code 128 values stop before the stop code. The reference must carry exactly 107
    // after them; 106 or an empty reference sets REFFAIL.
    decode(C128, {104, 33, 34, 6}, "AB");
    reference({104, 33, 34, 6, 107});
    EXPECT_EQ(mask(), 0u);
    reference({104, 33, 34, 6, 106});
    EXPECT_EQ(mask(), ERRMASK_REFFAIL);
    reference({});
    EXPECT_EQ(mask(), ERRMASK_REFFAIL);
}

TEST_F(ErrorMask, NoDecodeAndReaderAndTextBits) {
    decode(NOSYMB, {}, "");
    // With NOSYMB the mask gets ERRMASK_NODECODE, and an LLVERR of EDECFAIL adds ERRMASK_EDECFAIL.
    scan->BCP->LLVERR = EDECFAIL;
    reader.WAVELENGTH = 0;
    EXPECT_EQ(mask(), ERRMASK_NODECODE | ERRMASK_EDECFAIL | ERRMASK_WAVELENGTH);
    // A wavelength of 65535 does not set ERRMASK_WAVELENGTH. NODECODE and EDECFAIL stay set
    // because LLVERR is left unchanged.
    reader.WAVELENGTH = 65535;
    scan->BCP->FLAGS = BARCODE_NEGATIVE;
    scan->TSP->RMAR.CHK = MARGIN_BAD;
    // The negative flag and the bad right margin add NEGATIVE and MARGIN. The text "A\xff" brings
    // in BADCHAR and TLM.
    decode(NOSYMB, {}, "A\xff");
    EXPECT_EQ(mask(),
              ERRMASK_NODECODE | ERRMASK_EDECFAIL | ERRMASK_TLM | ERRMASK_NEGATIVE | ERRMASK_MARGIN | ERRMASK_BADCHAR);
}

}  // namespace
