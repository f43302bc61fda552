// Real-world element strings, each in parenthesised and in transmitted (FNC1)
// form, with the records, flags, values and normalised text they must give.
#include "tagvet_test_util.h"

#include <cmath>
#include <string>
#include <vector>

namespace tagvet::test {
namespace {

// Kept as separate literals so they can be joined to neighbouring ones; on its own, the hex escape
// cannot swallow following hex digits such as the A of ABC.
#define FNC1 "\x80"
#define GS "\x1d"

// NaN marks an element without a value. It compares unequal to everything, including itself, so
// the test checks it with std::isnan instead of equality.
constexpr double kNoValue = NAN;

// One expected record. extras is compared only when it is non-empty, and its size must then equal
// the number of sub-fields, so 0 fills the place of sub-fields that carry no id.
struct Expect {
    std::string ai;    // the AI as written; "" for unknown data and a lone FNC1
    uint32_t flags;    // without AI_FLAG_PARENTHESES, which the parenthesised form adds
    std::string data;  // the data characters; the whole written span for non-AI records
    double value = kNoValue;
    std::vector<int> extras = {};  // EXTRA of every sub-field entry, when given
};

// Both written forms of one example must give the same records and the same normalised text. Only
// the input offsets differ between them.
struct Example {
    const char *name;
    std::string parenthesised;
    std::string transmitted;
    std::string normalised;
    std::vector<Expect> elements;
};

// Short names for the two flags that the table uses most.
constexpr uint32_t PASSED = AI_FLAG_DATE_PASSED;
constexpr uint32_t CONFLICT = AI_FLAG_CONFLICT;

// Country and currency ids: 1 + position in the ISO 3166 list, 241 + position
// in the ISO 4217 list.
constexpr int DEU = 84, AUT = 13, FRA = 76, NO_COUNTRY = 240;
constexpr int EUR = 410, USD = 395, NO_CURRENCY = 414;

// Built once, on the first call, as a function-local static and shared by both parameter runs and
// by the size check at the end.
const std::vector<Example> &examples() {
    // clang-format off
    static const std::vector<Example> kExamples = {
        {"GTIN with expiry date and batch", "(01)09506000134352(17)250131(10)ABC123",
         "0109506000134352" "17250131" "10ABC123", "(01)09506000134352(17)250131(10)ABC123",
         {{"01", 0, "09506000134352"}, {"17", 0, "250131"}, {"10", 0, "ABC123"}}},
        {"GTIN with a passed expiry date", "(01)09501101530003(17)240531(10)L0815",
         "0109501101530003" "17240531" "10L0815", "(01)09501101530003(17)240531(10)L0815",
         {{"01", 0, "09501101530003"}, {"17", PASSED, "240531"}, {"10", 0, "L0815"}}},
        {"expiry day 00 is the end of this month", "(01)09501101530003(17)240600",
         "0109501101530003" "17240600", "(01)09501101530003(17)240600",
         {{"01", 0, "09501101530003"}, {"17", 0, "240600"}}},
        {"best before date with serial number", "(01)04006381333931(15)241231(21)12345678",
         "0104006381333931" "15241231" "2112345678", "(01)04006381333931(15)241231(21)12345678",
         {{"01", 0, "04006381333931"}, {"15", 0, "241231"}, {"21", 0, "12345678"}}},
        {"production date tomorrow", "(01)04006381333931(11)240616(10)B1",
         "0104006381333931" "11240616" "10B1", "(01)04006381333931(11)240616(10)B1",
         {{"01", 0, "04006381333931"}, {"11", AI_FLAG_DATE_FUTURE, "240616"}, {"10", 0, "B1"}}},
        {"packaging date", "(01)04006381333931(13)240601(10)X", "0104006381333931" "13240601" "10X",
         "(01)04006381333931(13)240601(10)X",
         {{"01", 0, "04006381333931"}, {"13", 0, "240601"}, {"10", 0, "X"}}},
        {"SSCC", "(00)106141411234567897", "00106141411234567897", "(00)106141411234567897",
         {{"00", 0, "106141411234567897"}}},
        {"SSCC with a wrong check digit", "(00)106141411234567890", "00106141411234567890",
         "(00)106141411234567890", {{"00", AI_FLAG_CHECK_DIGIT, "106141411234567890"}}},
        {"SSCC with contents and count", "(00)106141411234567897(02)10614141000002(37)24",
         "00106141411234567897" "0210614141000002" "3724",
         "(00)106141411234567897(02)10614141000002(37)24",
         {{"00", 0, "106141411234567897"}, {"02", 0, "10614141000002"}, {"37", 0, "24"}}},
        {"net weight in kilograms", "(01)09506000134352(3103)001250", "01095060001343523103001250",
         "(01)09506000134352(3103)001250",
         {{"01", 0, "09506000134352"}, {"3103", 0, "001250", 1.25}}},
        {"net weight in pounds", "(01)09506000134352(3202)000450", "01095060001343523202000450",
         "(01)09506000134352(3202)000450",
         {{"01", 0, "09506000134352"}, {"3202", 0, "000450", 4.5}}},
        {"net weight and price", "(01)09506000134352(3103)012345(3922)1299",
         "01095060001343523103012345" "39221299", "(01)09506000134352(3103)012345(3922)1299",
         {{"01", 0, "09506000134352"}, {"3103", 0, "012345", 12.345}, {"3922", 0, "1299", 12.99}}},
        {"price in local currency", "(01)09501101530003(3922)499", "0109501101530003" "3922499",
         "(01)09501101530003(3922)499", {{"01", 0, "09501101530003"}, {"3922", 0, "499", 4.99}}},
        {"price in euro", "(01)09501101530003(3932)978499", "0109501101530003" "3932978499",
         "(01)09501101530003(3932)978499",
         {{"01", 0, "09501101530003"}, {"3932", 0, "978499", 4.99, {EUR, 0}}}},
        {"price in US dollars", "(3932)8401999", "39328401999", "(3932)8401999",
         {{"3932", 0, "8401999", 19.99, {USD, 0}}}},
        {"price in an unknown currency", "(3932)999100", "3932999100", "(3932)999100",
         {{"3932", AI_FLAG_BAD_CURRENCY, "999100", 1.0, {NO_CURRENCY, 0}}}},
        {"amount payable and price conflict", "(3901)12345" FNC1 "(3921)678",
         "390112345" FNC1 "3921678", "(3901)12345(3921)678",
         {{"3901", CONFLICT, "12345", 1234.5}, {"3921", CONFLICT, "678", 67.8}}},
        {"roll products", "(8001)05000100007601", "800105000100007601", "(8001)05000100007601",
         {{"8001", 0, "05000100007601"}}},
        {"returnable asset", "(8003)06141410000014ABC123", "800306141410000014ABC123",
         "(8003)06141410000014ABC123", {{"8003", 0, "06141410000014ABC123"}}},
        {"returnable asset without leading zero", "(8003)16141410000014",
         "800316141410000014", "(8003)16141410000014",
         {{"8003", AI_FLAG_NO_LEADING_0 | AI_FLAG_CHECK_DIGIT, "16141410000014"}}},
        {"countries of processing", "(01)09506000134352(423)276040", "0109506000134352423276040",
         "(01)09506000134352(423)276040",
         {{"01", 0, "09506000134352"}, {"423", 0, "276040", kNoValue, {DEU, AUT}}}},
        {"country list with a short group", "(423)2760401", "4232760401", "(423)2760401",
         {{"423", AI_FLAG_TOO_SHORT | AI_FLAG_BAD_COUNTRY, "2760401", kNoValue,
           {DEU, AUT, NO_COUNTRY}}}},
        {"country list with an unknown code", "(423)276999", "423276999", "(423)276999",
         {{"423", AI_FLAG_BAD_COUNTRY, "276999", kNoValue, {DEU, NO_COUNTRY}}}},
        {"country of origin", "(01)09506000134352(422)250", "0109506000134352422250",
         "(01)09506000134352(422)250",
         {{"01", 0, "09506000134352"}, {"422", 0, "250", kNoValue, {FRA}}}},
        {"country of origin and full process chain conflict", "(422)276" FNC1 "(426)276",
         "422276" FNC1 "426276", "(422)276(426)276",
         {{"422", CONFLICT, "276", kNoValue, {DEU}}, {"426", CONFLICT, "276", kNoValue, {DEU}}}},
        {"expiry date and time", "(01)09506000134352(7003)2412311530",
         "0109506000134352" "70032412311530", "(01)09506000134352(7003)2412311530",
         {{"01", 0, "09506000134352"}, {"7003", 0, "2412311530"}}},
        {"expiry date passed with hour 25", "(7003)2406142500", "70032406142500", "(7003)2406142500",
         {{"7003", PASSED | AI_FLAG_BAD_HOUR, "2406142500"}}},
        {"GTIN and GTIN of contents conflict", "(01)09506000134352(02)09506000134352",
         "0109506000134352" "0209506000134352", "(01)09506000134352(02)09506000134352",
         {{"01", CONFLICT, "09506000134352"}, {"02", CONFLICT, "09506000134352"}}},
        {"GTIN with a count conflicts", "(01)09506000134352(37)10", "0109506000134352" "3710",
         "(01)09506000134352(37)10",
         {{"01", CONFLICT, "09506000134352"}, {"37", CONFLICT, "10"}}},
        {"obsolete health industry data with batch", "(22)ABC" FNC1 "(10)X", "22ABC" FNC1 "10X",
         "(22)ABC(10)X",
         {{"22", AI_FLAG_OBSOLETE | CONFLICT, "ABC"}, {"10", CONFLICT, "X"}}},
        {"obsolete lot number", "(231)123", "231123", "(231)123",
         {{"231", AI_FLAG_OBSOLETE, "123"}}},
        {"batch before GTIN", "(10)ABC" FNC1 "(01)09506000134352", "10ABC" FNC1 "0109506000134352",
         "(10)ABC(01)09506000134352",
         {{"10", AI_FLAG_VARIABLE_FIRST, "ABC"}, {"01", AI_FLAG_FIXED_AFTER, "09506000134352"}}},
        {"GTIN with a wrong check digit", "(01)09506000134353", "0109506000134353",
         "(01)09506000134353", {{"01", AI_FLAG_CHECK_DIGIT, "09506000134353"}}},
        {"unknown data before a GTIN", "ABC(01)09506000134352", "ABC0109506000134352",
         "ABC(01)09506000134352",
         {{"", AI_FLAG_UNKNOWN_DATA, "ABC"}, {"01", 0, "09506000134352"}}},
        {"unknown data after a variant", "(01)09506000134352(20)01ZZ", "01095060001343522001ZZ",
         "(01)09506000134352(20)01ZZ",
         {{"01", 0, "09506000134352"}, {"20", 0, "01"}, {"", AI_FLAG_UNKNOWN_DATA, "ZZ"}}},
        {"FNC1 after a predefined-length element", "(01)09506000134352" FNC1 "(10)ABC",
         "0109506000134352" FNC1 "10ABC", "(01)09506000134352" FNC1 "(10)ABC",
         {{"01", 0, "09506000134352"}, {"", AI_FLAG_SEPARATOR, FNC1}, {"10", 0, "ABC"}}},
        {"group separator instead of FNC1", "(10)ABC" GS "(21)123", "10ABC" GS "21123",
         "(10)ABC(21)123", {{"10", AI_FLAG_GS_FOR_FNC1, "ABC"}, {"21", 0, "123"}}},
        {"batch at its maximum without separator", "(10)ABCDEFGHIJKLMNOPQRST(21)1",
         "10ABCDEFGHIJKLMNOPQRST211", "(10)ABCDEFGHIJKLMNOPQRST(21)1",
         {{"10", AI_FLAG_NO_SEPARATOR, "ABCDEFGHIJKLMNOPQRST"}, {"21", 0, "1"}}},
        {"separator at the end", "(10)ABC" FNC1, "10ABC" FNC1, "(10)ABC",
         {{"10", AI_FLAG_SEPARATOR, "ABC"}}},
        {"service relation number", "(8018)061414112345678902", "8018061414112345678902",
         "(8018)061414112345678902", {{"8018", 0, "061414112345678902"}}},
        {"shipment identification number", "(402)06141411234567890", "40206141411234567890",
         "(402)06141411234567890", {{"402", 0, "06141411234567890"}}},
        {"ship-to location and postal code", "(410)0614141000005(420)12345",
         "4100614141000005" "42012345", "(410)0614141000005(420)12345",
         {{"410", 0, "0614141000005"}, {"420", 0, "12345"}}},
        {"two ship-to postal codes conflict", "(420)12345" FNC1 "(421)27612345",
         "42012345" FNC1 "42127612345", "(420)12345(421)27612345",
         {{"420", CONFLICT, "12345"}, {"421", CONFLICT, "27612345", kNoValue, {DEU, 0}}}},
        {"components of a trade item", "(8006)095060001343520102", "8006095060001343520102",
         "(8006)095060001343520102", {{"8006", 0, "095060001343520102"}}},
        {"production date and hour", "(8008)24061412", "800824061412", "(8008)24061412",
         {{"8008", 0, "24061412"}}},
        {"production time of three digits", "(8008)240614123", "8008240614123", "(8008)240614123",
         {{"8008", AI_FLAG_TOO_SHORT, "240614123"}}},
        {"coupon without leading zero", "(8102)11", "810211", "(8102)11",
         {{"8102", AI_FLAG_NO_LEADING_0, "11"}}},
        {"coupon offer ended", "(8101)0123450524", "81010123450524", "(8101)0123450524",
         {{"8101", PASSED, "0123450524"}}},
        {"processor approval number", "(7030)276ABC", "7030276ABC", "(7030)276ABC",
         {{"7030", 0, "276ABC", kNoValue, {DEU, 0}}}},
        {"internal data", "(90)ABC-123" FNC1 "(91)XYZ", "90ABC-123" FNC1 "91XYZ",
         "(90)ABC-123(91)XYZ", {{"90", 0, "ABC-123"}, {"91", 0, "XYZ"}}},
        {"document type identifier", "(253)40063813339310042", "25340063813339310042",
         "(253)40063813339310042", {{"253", 0, "40063813339310042"}}},
        {"made-to-order variation before its GTIN", "(242)123" FNC1 "(01)09506000134352",
         "242123" FNC1 "0109506000134352", "(242)123(01)09506000134352",
         {{"242", CONFLICT | AI_FLAG_VARIABLE_FIRST, "123"},
          {"01", CONFLICT | AI_FLAG_FIXED_AFTER, "09506000134352"}}},
        {"due date with day 00", "(12)240600", "12240600", "(12)240600",
         {{"12", AI_FLAG_BAD_DAY, "240600"}}},
        {"best before month 13", "(15)241301", "15241301", "(15)241301",
         {{"15", AI_FLAG_BAD_MONTH, "241301"}}},
        {"count with a letter", "(30)12A", "3012A", "(30)12A",
         {{"30", AI_FLAG_BAD_CHARACTER, "12A"}}},
        {"payment slip", "(415)0614141000005(8020)REF123", "4150614141000005" "8020REF123",
         "(415)0614141000005(8020)REF123", {{"415", 0, "0614141000005"}, {"8020", 0, "REF123"}}},
        {"batch with a character outside the set", "(10)AB#1", "10AB#1", "(10)AB#1",
         {{"10", AI_FLAG_BAD_CHARACTER, "AB#1"}}},
        {"AI at the end without data", "(01)09506000134352(17)", "010950600013435217",
         "(01)09506000134352(17)",
         {{"01", 0, "09506000134352"}, {"17", AI_FLAG_TOO_SHORT, ""}}},
    };
    // clang-format on
    return kExamples;
}

// Runs every example twice, once per form, with today fixed at 2024-06-15 by FixedToday so the
// date flags in the table hold.
class Examples : public FixedToday, public ::testing::WithParamInterface<bool> {};

TEST_P(Examples, GiveTheExpectedRecords) {
    const bool parenthesised = GetParam();
    for (const Example &x : examples()) {
        const std::string &in = parenthesised ? x.parenthesised : x.transmitted;
        // One test covers all the examples, so the trace names the example and its input in any
        // failure.
        SCOPED_TRACE(std::string(x.name) + ": " + in);
        const Analysed a = analyse(in);
        EXPECT_EQ(a.text, x.normalised);
        // A count mismatch ends the whole test body, skipping the examples after it, because
        // indexing x.elements below needs equal sizes.
        ASSERT_EQ(static_cast<size_t>(a.count), x.elements.size());
        for (int i = 0; i < a.count; ++i) {
            const Expect &e = x.elements[i];
            const AIRESULT_T &r = a.records[i];
            SCOPED_TRACE("element " + std::to_string(i + 1));
            EXPECT_EQ(a.ais[i], e.ai);
            const bool has_ai = !e.ai.empty();
            // AIINDEX is non-negative exactly for records with an AI, and negative for unknown
            // data and lone separators.
            EXPECT_EQ(r.AIINDEX >= 0, has_ai);
            // The parenthesised form adds AI_FLAG_PARENTHESES to every record with an AI, never to
            // unknown data or a separator record.
            EXPECT_EQ(r.FLAGS, e.flags | (parenthesised && has_ai ? AI_FLAG_PARENTHESES : 0u));
            // For AI records the data is the span after the AI. For the others it is the whole
            // written span from START to END, such as the FNC1 byte of a separator record or the
            // ABC of unknown data.
            if (has_ai)
                EXPECT_EQ(a.data(i), e.data);
            else
                EXPECT_EQ(in.substr(r.START, r.END - r.START), e.data);
            // A record must report a value exactly when the table gives one; values are compared
            // to within a few units in the last place.
            if (std::isnan(e.value)) {
                EXPECT_EQ(r.HASVALUE, 0);
            } else {
                EXPECT_EQ(r.HASVALUE, 1);
                EXPECT_DOUBLE_EQ(r.VALUE, e.value);
            }
            // Records without a sub-field list in the table are not checked for sub-fields at all.
            if (!e.extras.empty()) {
                ASSERT_EQ(a.subfields[i].size(), e.extras.size());
                for (size_t k = 0; k < e.extras.size(); ++k)
                    EXPECT_EQ(a.subfields[i][k].EXTRA, e.extras[k]) << "sub-field " << k;
            }
            // Elements cover the input and the text without gaps.
            EXPECT_EQ(r.START, i == 0 ? 0 : a.records[i - 1].END);
            // With START checked the same way, this chaining means no byte of input and no
            // character of text falls between two records.
            EXPECT_EQ(r.OUTSTART, i == 0 ? 0 : a.records[i - 1].OUTEND);
        }
        // The last record reaches the end of the input, so a trailing separator is included, and
        // its OUTEND equals the normalised length, for example 7 for (10)ABC after the final FNC1
        // is dropped.
        if (a.count > 0) {
            EXPECT_EQ(a.records.back().END, static_cast<int>(in.size()));
            EXPECT_EQ(a.records.back().OUTEND, static_cast<int>(x.normalised.size()));
        }
    }
}

// Instantiated with true and false, and the lambda names each run after its form.
INSTANTIATE_TEST_SUITE_P(Forms, Examples, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? "Parenthesised" : "Transmitted";
                         });

// Keeps the table from shrinking below 40 examples.
TEST(Examples, AreEnough) { EXPECT_GE(examples().size(), 40u); }

}  // namespace
}  // namespace tagvet::test
