// Element-string analysis: the rules one at a time.
#include "tagvet_test_util.h"

#include <cstring>
#include <string>

namespace tagvet::test {
namespace {

using Analyse = FixedToday;

constexpr uint32_t P = AI_FLAG_PARENTHESES;

// Each element's span includes its parentheses: (01) plus 14 digits ends at 18, (17) plus 6 digits
// at 28, (10) plus ABC at 35. The input is already in normalised form, so OUTSTART and OUTEND
// equal START and END, and AILEN 4 counts both parentheses.
TEST_F(Analyse, ParenthesisedElementsKeepTheirText) {
    const std::string in = "(01)09506000134352(17)250101(10)ABC";
    const Analysed a = analyse(in);
    ASSERT_EQ(a.count, 3);
    EXPECT_EQ(a.text, in);
    const char *ais[] = {"01", "17", "10"};
    const int starts[] = {0, 18, 28};
    const int ends[] = {18, 28, 35};
    for (int i = 0; i < 3; ++i) {
        const AIRESULT_T &r = a.records[i];
        EXPECT_EQ(a.ais[i], ais[i]);
        EXPECT_EQ(r.FLAGS, P) << i;
        EXPECT_EQ(r.START, starts[i]);
        EXPECT_EQ(r.END, ends[i]);
        EXPECT_EQ(r.AILEN, 4);
        EXPECT_EQ(r.OUTSTART, starts[i]);
        EXPECT_EQ(r.OUTEND, ends[i]);
    }
    EXPECT_EQ(a.data(0), "09506000134352");
    // The check digit is computed from the first 13 digits with weights 3 and 1 from the right;
    // their sum 78 leaves 2, which matches the digit read, so no check-digit flag is set.
    EXPECT_EQ(a.records[0].CDFLAG, 1);
    EXPECT_EQ(a.records[0].CDREAD, '2');
    EXPECT_EQ(a.records[0].CDCALC, '2');
    EXPECT_EQ(a.records[1].CDREAD, '0');  // not checked
    EXPECT_EQ(a.data(2), "ABC");
}

// Without parentheses each AI is two bytes long and FLAGS stays 0, yet the text still gains
// parentheses, so output offsets run ahead of input ones: the third element starts at input byte
// 24 but at text position 28.
TEST_F(Analyse, TransmittedFormGivesTheSameElements) {
    const Analysed a = analyse(
        "010950600013435217250101"
        "10ABC");
    ASSERT_EQ(a.count, 3);
    EXPECT_EQ(a.text, "(01)09506000134352(17)250101(10)ABC");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a.records[i].FLAGS, 0u) << i;
        EXPECT_EQ(a.records[i].AILEN, 2);
    }
    EXPECT_EQ(a.records[2].OUTSTART, 28);
    EXPECT_EQ(a.records[2].OUTEND, 35);
}

// The FNC1 after variable data belongs to record 0: END 6 counts it, DATALEN 3 does not, and the
// text drops it, so OUTEND is 7, the length of (10)ABC.
TEST_F(Analyse, Fnc1EndingVariableDataIsConsumed) {
    const Analysed a = analyse(std::string("10ABC") + kF + "0109506000134352");
    ASSERT_EQ(a.count, 2);
    EXPECT_EQ(a.text, "(10)ABC(01)09506000134352");
    EXPECT_EQ(a.records[0].DATALEN, 3);
    EXPECT_EQ(a.records[0].END, 6);
    EXPECT_EQ(a.records[0].OUTEND, 7);
    // A variable-length AI in front of a predefined-length one.
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_VARIABLE_FIRST);
    EXPECT_EQ(a.records[1].FLAGS, AI_FLAG_FIXED_AFTER);
}

// After a predefined-length AI the FNC1 ends no data, so it becomes a record of its own with no AI
// (AIINDEX and ROW -1) and no sub-fields. It is kept in the text right after the 10 characters of
// (17)250101, hence OUTSTART 10 and OUTEND 11.
TEST_F(Analyse, Fnc1AfterPredefinedLengthIsARecordOfItsOwn) {
    const std::string in = std::string("17250101") + kF + "10ABC";
    const Analysed a = analyse(in);
    ASSERT_EQ(a.count, 3);
    EXPECT_EQ(a.text, std::string("(17)250101") + kF + "(10)ABC");
    const AIRESULT_T &sep = a.records[1];
    EXPECT_EQ(sep.AIINDEX, -1);
    EXPECT_EQ(sep.ROW, -1);
    EXPECT_EQ(sep.FLAGS, AI_FLAG_SEPARATOR);
    EXPECT_EQ(sep.START, 8);
    EXPECT_EQ(sep.END, 9);
    EXPECT_EQ(sep.AILEN, 1);
    EXPECT_EQ(sep.DATALEN, 0);
    EXPECT_EQ(sep.OUTSTART, 10);
    EXPECT_EQ(sep.OUTEND, 11);
    EXPECT_TRUE(a.subfields[1].empty());
    EXPECT_EQ(a.records[2].FLAGS, 0u);
}

TEST_F(Analyse, LeadingFnc1) {
    // Two leading FNC1 bytes give two one-byte separator records before the GTIN, the second
    // starting at byte 1.
    const Analysed a = analyse(std::string(1, kF) + kF + "0109506000134352");
    ASSERT_EQ(a.count, 3);
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_SEPARATOR);
    EXPECT_EQ(a.records[1].FLAGS, AI_FLAG_SEPARATOR);
    EXPECT_EQ(a.records[1].START, 1);
    EXPECT_EQ(a.ais[2], "01");
    EXPECT_EQ(a.records[2].FLAGS, 0u);
}

// A final separator is absorbed into the element it ends, so END 6 includes it, and it is left out
// of the text. The record is flagged as ending in a separator, and a group separator adds the GS
// flag.
TEST_F(Analyse, SeparatorAsLastByte) {
    for (char sep : {kF, kGS}) {
        const Analysed a = analyse(std::string("10ABC") + sep);
        ASSERT_EQ(a.count, 1);
        const uint32_t gs = sep == kGS ? AI_FLAG_GS_FOR_FNC1 : 0;
        EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_SEPARATOR | gs);
        EXPECT_EQ(a.records[0].END, 6);
        EXPECT_EQ(a.text, "(10)ABC");
    }
}

// A group separator is accepted where FNC1 would end variable data. The flag goes on the element
// it ends, and the text keeps no trace of the byte.
TEST_F(Analyse, GroupSeparatorWhereFnc1IsExpected) {
    const Analysed a = analyse(std::string("10ABC") + kGS + "21XYZ");
    ASSERT_EQ(a.count, 2);
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_GS_FOR_FNC1);
    EXPECT_EQ(a.records[1].FLAGS, 0u);
    EXPECT_EQ(a.text, "(10)ABC(21)XYZ");
}

// AI 10 takes at most 20 characters, so after 20 the analysis stops and reads 21 as the next AI,
// flagging the missing separator on AI 10.
TEST_F(Analyse, VariableDataAtItsMaximum) {
    const std::string twenty = "ABCDEFGHIJ0123456789";
    // Not ended by a separator: the next AI is read as if it followed one.
    Analysed a = analyse("10" + twenty + "21X");
    ASSERT_EQ(a.count, 2);
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_NO_SEPARATOR);
    EXPECT_EQ(a.records[0].DATALEN, 20);
    EXPECT_EQ(a.ais[1], "21");
    // Ended by FNC1 or a group separator: consumed without remark.
    for (char sep : {kF, kGS}) {
        a = analyse("10" + twenty + sep + "21X");
        ASSERT_EQ(a.count, 2);
        EXPECT_EQ(a.records[0].FLAGS, 0u);
        // END 23 counts 2 AI digits, 20 data characters and the separator.
        EXPECT_EQ(a.records[0].END, 23);
        EXPECT_EQ(a.text, "(10)" + twenty + "(21)X");
    }
    // At the end of the data nothing more is needed.
    a = analyse("10" + twenty);
    EXPECT_EQ(a.records[0].FLAGS, 0u);
}

TEST_F(Analyse, IncompleteElements) {
    // An AI with no data at the end still makes a record, with DATALEN 0 and the too-short flag.
    Analysed a = analyse("01");
    ASSERT_EQ(a.count, 1);
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_TOO_SHORT);
    EXPECT_EQ(a.records[0].DATALEN, 0);
    EXPECT_EQ(a.text, "(01)");

    a = analyse("(3103");
    ASSERT_EQ(a.count, 1);
    EXPECT_EQ(a.records[0].FLAGS, P | AI_FLAG_TOO_SHORT);
    EXPECT_EQ(a.ais[0], "3103");
    // The AI length counts the opening parenthesis even though no closing one follows; with the
    // closing one it becomes 6.
    EXPECT_EQ(a.records[0].AILEN, 5);
    EXPECT_EQ(a.text, "(3103)");

    a = analyse("(3103)");
    EXPECT_EQ(a.records[0].FLAGS, P | AI_FLAG_TOO_SHORT);
    EXPECT_EQ(a.records[0].AILEN, 6);

    a = analyse("0112345");
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_TOO_SHORT);
    EXPECT_EQ(a.records[0].DATALEN, 5);
    // With only 5 of the 14 digits there is no check digit to read, so CDREAD keeps '0'.
    EXPECT_EQ(a.records[0].CDREAD, '0');

    // Data ended early by FNC1 is too short as well.
    a = analyse(std::string("0112345") + kF + "10A");
    ASSERT_EQ(a.count, 2);
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_TOO_SHORT);
    // END 8 includes the FNC1 that cut the data off after 5 digits.
    EXPECT_EQ(a.records[0].END, 8);
}

TEST_F(Analyse, CheckDigits) {
    Analysed a = analyse("0109506000134353");
    // A read 3 against a calculated 2 sets the check-digit flag. A letter in that place sets the
    // bad-character flag instead, and both characters are still reported.
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_CHECK_DIGIT);
    EXPECT_EQ(a.records[0].CDREAD, '3');
    EXPECT_EQ(a.records[0].CDCALC, '2');

    a = analyse("010950600013435X");  // a check character that is no digit
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_BAD_CHARACTER);
    EXPECT_EQ(a.records[0].CDREAD, 'X');
    EXPECT_EQ(a.records[0].CDCALC, '2');

    // 8003 and 8006 carry the check digit in the 14th place, 253 in the 13th.
    a = analyse("800306141410000014ABC123");
    EXPECT_EQ(a.records[0].FLAGS, 0u);
    EXPECT_EQ(a.records[0].CDREAD, '4');
    a = analyse("800306141410000015ABC123");
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_CHECK_DIGIT);
    a = analyse("8006095060001343520102");
    EXPECT_EQ(a.records[0].FLAGS, 0u);
    EXPECT_EQ(a.records[0].CDREAD, '2');
    a = analyse(
        "2534006381333931"
        "0042");
    EXPECT_EQ(a.records[0].FLAGS, 0u);
    EXPECT_EQ(a.records[0].CDREAD, '1');
}

// Today is 2024-06-15 through the fixture. Each date is a single sub-field of date kind. Month 00
// is flagged as a bad month and also counts as passed, while month 13 is only a bad month.
TEST_F(Analyse, ExpiryDates) {
    const struct {
        const char *in;
        uint32_t flags;
    } kCases[] = {
        {"17240614", AI_FLAG_DATE_PASSED},
        {"17240615", 0},                    // today is not passed
        {"17240600", 0},                    // day 00: the 30th of June counts
        {"17240500", AI_FLAG_DATE_PASSED},  // the 31st of May
        {"15240614", AI_FLAG_DATE_PASSED},
        {"17740101", 0},                    // 2074
        {"17750101", AI_FLAG_DATE_PASSED},  // 1975: 51 years ahead is the previous century
        {"17240231", AI_FLAG_DATE_PASSED | AI_FLAG_BAD_DAY},
        {"17241301", AI_FLAG_BAD_MONTH},
        {"17240001", AI_FLAG_BAD_MONTH | AI_FLAG_DATE_PASSED},
    };
    for (const auto &c : kCases) {
        const Analysed a = analyse(c.in);
        ASSERT_EQ(a.count, 1) << c.in;
        EXPECT_EQ(a.records[0].FLAGS, c.flags) << c.in;
        ASSERT_EQ(a.subfields[0].size(), 1u);
        EXPECT_EQ(a.subfields[0][0].CHECKKIND, AI_CHECK_DATE);
    }
}

// Production (11) and packaging (13) dates are flagged when later than today. Day 00 counts as the
// 1st here, so July 00 means 2024-07-01, which is after 2024-06-15.
TEST_F(Analyse, ProductionDatesAndDays) {
    const struct {
        const char *in;
        uint32_t flags;
    } kCases[] = {
        {"11240616", AI_FLAG_DATE_FUTURE},  // tomorrow
        {"11240615", 0},
        {"11240600", 0},  // day 00: the 1st counts
        {"13240700", AI_FLAG_DATE_FUTURE},
        {"11240229", 0},  // 2024 is a leap year
        {"11230229", AI_FLAG_BAD_DAY},
        {"11000229", 0},  // 2000 is one too
        {"11230431", AI_FLAG_BAD_DAY},
        {"12240600", AI_FLAG_BAD_DAY},  // a due date has no day 00
        {"12991231", 0},                // due dates are neither past nor future
    };
    for (const auto &c : kCases) {
        const Analysed a = analyse(c.in);
        ASSERT_EQ(a.count, 1) << c.in;
        EXPECT_EQ(a.records[0].FLAGS, c.flags) << c.in;
    }
}

// Two-digit years fall in a window from 49 years back to 50 years ahead of today's year. From
// 2024, 74 gives 2074 but 75 gives 1975; from 2080, 30 gives 2130 and 31 gives 2031, which has
// passed.
TEST_F(Analyse, TwoDigitYearsLateInACentury) {
    set_today_for_testing(2080, 1, 1);
    EXPECT_EQ(analyse("17290101").records[0].FLAGS, 0u);                   // 2129
    EXPECT_EQ(analyse("17300101").records[0].FLAGS, 0u);                   // 2130: 50 back is the next century
    EXPECT_EQ(analyse("17310101").records[0].FLAGS, AI_FLAG_DATE_PASSED);  // 2031
}

// 7003 is a date followed by HHMM; 8008 is a date followed by HH, HHMM or HHMMSS. Each splits into
// a date sub-field and a time sub-field, and hour 25, minute 61 and second 70 each set their own
// flag.
TEST_F(Analyse, DateAndTimeElements) {
    const struct {
        const char *in;
        uint32_t flags;
        int fields;
    } kCases[] = {
        {"70032406301530", 0, 2},
        {"70032406142500", AI_FLAG_DATE_PASSED | AI_FLAG_BAD_HOUR, 2},
        {"70032406001561", AI_FLAG_BAD_MINUTE, 2},
        {"800824061412", 0, 2},
        {"80082406141230", 0, 2},
        {"8008240614123059", 0, 2},
        {"8008240614123", AI_FLAG_TOO_SHORT, 2},  // a time of three digits
        {"8008240614256170", AI_FLAG_BAD_HOUR | AI_FLAG_BAD_MINUTE | AI_FLAG_BAD_SECOND, 2},
        {"800824061612", AI_FLAG_DATE_FUTURE, 2},
        {"8008240614", AI_FLAG_TOO_SHORT, 2},  // shorter than its minimum: not split further
    };
    for (const auto &c : kCases) {
        const Analysed a = analyse(c.in);
        ASSERT_EQ(a.count, 1) << c.in;
        EXPECT_EQ(a.records[0].FLAGS, c.flags) << c.in;
        EXPECT_EQ(a.subfields[0].size(), static_cast<size_t>(c.fields)) << c.in;
    }
}

// The data of 8101 is one digit, five digits and an MMYY date. The date is checked against the
// month as a whole: 0224 has passed, and 0324, the current month, has not.
TEST_F(Analyse, CouponMonthYearHasNoDay) {
    set_today_for_testing(2024, 3, 31);
    // February has no 31st, but the coupon's date names no day at all.
    Analysed a = analyse(
        "8101"
        "0"
        "12345"
        "0224");
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_DATE_PASSED);
    a = analyse(
        "8101"
        "0"
        "12345"
        "0324");
    EXPECT_EQ(a.records[0].FLAGS, 0u);
    a = analyse(
        "8101"
        "0"
        "12345"
        "1324");
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_BAD_MONTH);
    // The date is the third of three sub-fields, after the two numeric parts.
    ASSERT_EQ(a.subfields[0].size(), 3u);
    EXPECT_EQ(a.subfields[0][2].MSGID, 1321);
}

TEST_F(Analyse, DecimalValues) {
    // The fourth AI digit gives the number of decimals: 3103 with 001250 means 1.250, and 3922
    // below places two decimals.
    Analysed a = analyse("3103001250");
    ASSERT_EQ(a.count, 1);
    EXPECT_EQ(a.ais[0], "3103");
    EXPECT_EQ(a.records[0].AILEN, 4);
    EXPECT_EQ(a.records[0].HASVALUE, 1);
    EXPECT_DOUBLE_EQ(a.records[0].VALUE, 1.25);
    EXPECT_EQ(a.subfields[0][0].CHECKKIND, AI_CHECK_DECIMAL);

    // 15 digits with two decimals, ended by FNC1 before a further element.
    a = analyse(std::string("3922123456789012345") + kF + "10ABC");
    ASSERT_EQ(a.count, 2);
    EXPECT_EQ(a.records[0].FLAGS, 0u);
    EXPECT_EQ(a.records[0].DATALEN, 15);
    // END 20 counts 4 AI digits, 15 data digits and the FNC1.
    EXPECT_EQ(a.records[0].END, 20);
    EXPECT_DOUBLE_EQ(a.records[0].VALUE, 1234567890123.45);
    EXPECT_EQ(a.subfields[0][0].CHECKKIND, AI_CHECK_AMOUNT);

    // A decimal-point digit that is no digit.
    a = analyse("(310)123456");
    // The AI closes after 310, so the place of the decimal-point digit holds a parenthesis. The
    // record still reports a value, which is 0.
    EXPECT_EQ(a.records[0].FLAGS, P | AI_FLAG_BAD_CHARACTER);
    EXPECT_EQ(a.records[0].HASVALUE, 1);
    EXPECT_EQ(a.records[0].VALUE, 0.0);

    // Amount with currency: the amount alone is the value.
    a = analyse(
        "3932978"
        "1234");
    EXPECT_EQ(a.records[0].FLAGS, 0u);
    EXPECT_DOUBLE_EQ(a.records[0].VALUE, 12.34);
    ASSERT_EQ(a.subfields[0].size(), 2u);
    // The first sub-field holds the three-digit currency code as a currency id. The amount 1234
    // takes two decimals from the AI's last digit, giving 12.34.
    EXPECT_EQ(a.subfields[0][0].EXTRA, currency_id(reinterpret_cast<const unsigned char *>("978"), 3));
}

TEST_F(Analyse, CountryLists) {
    const auto id = [](const char *c) { return country_id(reinterpret_cast<const unsigned char *>(c), 3); };
    // 423 holds three-digit country codes. 2760400 splits into 276, 040 and a lone 0; the
    // incomplete third group starts at offset 6, gets the unknown-country id, and makes the record
    // too short.
    Analysed a = analyse("4232760400");
    ASSERT_EQ(a.count, 1);
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_TOO_SHORT | AI_FLAG_BAD_COUNTRY);
    ASSERT_EQ(a.subfields[0].size(), 3u);
    EXPECT_EQ(a.subfields[0][0].EXTRA, id("276"));
    EXPECT_EQ(a.subfields[0][1].EXTRA, id("040"));
    EXPECT_EQ(a.subfields[0][2].EXTRA, kUnknownCountry);  // "0" is no code
    EXPECT_EQ(a.subfields[0][2].OFFSET, 6);

    // Fifteen digits give five codes, each its own sub-field.
    a = analyse("423276040250528756");
    EXPECT_EQ(a.records[0].FLAGS, 0u);
    ASSERT_EQ(a.subfields[0].size(), 5u);
    EXPECT_EQ(a.subfields[0][4].EXTRA, id("756"));
    EXPECT_EQ(a.subfields[0][4].MSGID, 1304);

    // 422 takes one code, and 999 is not in the country list.
    a = analyse("422999");
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_BAD_COUNTRY);
    EXPECT_EQ(a.subfields[0][0].EXTRA, kUnknownCountry);
}

TEST_F(Analyse, UnknownData) {
    // Bytes that start no known AI form one unknown-data record with no AI. A run of 3 sits wholly
    // in AILEN, and the text copies it without parentheses.
    Analysed a = analyse("ABC0109506000134352");
    ASSERT_EQ(a.count, 2);
    EXPECT_EQ(a.records[0].AIINDEX, -1);
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_UNKNOWN_DATA);
    EXPECT_EQ(a.records[0].AILEN, 3);
    EXPECT_EQ(a.records[0].DATALEN, 0);
    EXPECT_EQ(a.records[0].END, 3);
    EXPECT_EQ(a.ais[0], "");
    EXPECT_EQ(a.text, "ABC(01)09506000134352");

    // An unknown run puts at most 4 bytes in AILEN and the rest in DATALEN, so 6 bytes give 4 and
    // 2. The run stops before the parenthesis, which opens the next AI.
    a = analyse("XYZXYZ(17)250101");  // the parenthesis belongs to the AI
    ASSERT_EQ(a.count, 2);
    EXPECT_EQ(a.records[0].AILEN, 4);
    EXPECT_EQ(a.records[0].DATALEN, 2);
    EXPECT_EQ(a.records[0].END, 6);
    EXPECT_EQ(a.records[1].START, 6);
    EXPECT_EQ(a.records[1].FLAGS, P);
    EXPECT_EQ(a.text, "XYZXYZ(17)250101");
}

TEST_F(Analyse, ObsoleteLotNumber23) {
    // The third digit decides the data length in these cases: 231 takes 3 characters and 232 takes
    // 5. The AI is three characters long, five with parentheses.
    Analysed a = analyse("(231)123");
    ASSERT_EQ(a.count, 1);
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_OBSOLETE | P);
    EXPECT_EQ(a.ais[0], "231");
    EXPECT_EQ(a.records[0].AILEN, 5);
    EXPECT_EQ(a.records[0].DATALEN, 3);
    EXPECT_EQ(a.subfields[0][0].LENGTH, 3);
    EXPECT_EQ(a.text, "(231)123");

    a = analyse("2321");
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_OBSOLETE | AI_FLAG_TOO_SHORT);
    EXPECT_EQ(a.subfields[0][0].LENGTH, 5);

    // A non-digit after 23 leaves the length at 0 and the AI at 3 bytes, and the 5 that follows
    // becomes unknown data.
    a = analyse("23A5");
    ASSERT_EQ(a.count, 2);
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_OBSOLETE | AI_FLAG_BAD_CHARACTER);
    EXPECT_EQ(a.records[0].AILEN, 3);
    EXPECT_EQ(a.subfields[0][0].LENGTH, 0);
    EXPECT_EQ(a.records[1].FLAGS, AI_FLAG_UNKNOWN_DATA);

    // No separator is consumed and the data need not be GS1 characters.
    a = analyse(std::string("23112") + kF + "10AB");
    // 231 takes exactly 3 bytes, so 12 and the FNC1 are its data: END is 6, the FNC1 byte counts
    // as a bad character, and it stays in the text.
    ASSERT_EQ(a.count, 2);
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_OBSOLETE | AI_FLAG_BAD_CHARACTER);
    EXPECT_EQ(a.records[0].END, 6);
    EXPECT_EQ(a.text, std::string("(231)12") + kF + "(10)AB");

    // With nothing after 23 the AI stays two characters long and is too short.
    a = analyse("23");
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_OBSOLETE | AI_FLAG_TOO_SHORT);
    EXPECT_EQ(a.text, "(23)");
}

TEST_F(Analyse, Conflicts) {
    // Both elements of a conflicting pair are flagged.
    Analysed a = analyse("(01)09506000134352(02)09506000134352");
    ASSERT_EQ(a.count, 2);
    EXPECT_EQ(a.records[0].FLAGS, P | AI_FLAG_CONFLICT);
    EXPECT_EQ(a.records[1].FLAGS, P | AI_FLAG_CONFLICT);

    // 242 conflicts with a later 01, not with an earlier one.
    a = analyse(
        "0109506000134352"
        "242123");
    EXPECT_EQ(a.records[0].FLAGS, 0u);
    EXPECT_EQ(a.records[1].FLAGS, 0u);
    a = analyse(std::string("242123") + kF + "0109506000134352");
    // The conflict flags combine with the order flags that the FNC1 case sets.
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_CONFLICT | AI_FLAG_VARIABLE_FIRST);
    EXPECT_EQ(a.records[1].FLAGS, AI_FLAG_CONFLICT | AI_FLAG_FIXED_AFTER);

    // Decimal variants of one AI conflict by their table entry.
    a = analyse(std::string("3902123") + kF + "3912978123");
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_CONFLICT);
    EXPECT_EQ(a.records[1].FLAGS, AI_FLAG_CONFLICT);

    // Obsolete 22 is flagged and conflicts with 10.
    a = analyse(std::string("22ABC") + kF + "10X");
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_OBSOLETE | AI_FLAG_CONFLICT);
    EXPECT_EQ(a.records[1].FLAGS, AI_FLAG_CONFLICT);
}

TEST_F(Analyse, OrderOfPredefinedAndVariableLength) {
    // Every variable-length AI before a predefined-length one is flagged, and
    // each predefined-length AI that follows them.
    const Analysed a = analyse(std::string("10A") + kF + "21B" + kF + "11240101" + "30" + "5" + kF + "17250101");
    // 11 counts only as following variable-length data, and 30, read after 11, is flagged again
    // because 17 follows it.
    ASSERT_EQ(a.count, 5);
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_VARIABLE_FIRST);
    EXPECT_EQ(a.records[1].FLAGS, AI_FLAG_VARIABLE_FIRST);
    EXPECT_EQ(a.records[2].FLAGS, AI_FLAG_FIXED_AFTER);
    EXPECT_EQ(a.records[3].FLAGS, AI_FLAG_VARIABLE_FIRST);
    EXPECT_EQ(a.records[4].FLAGS, AI_FLAG_FIXED_AFTER);
}

TEST_F(Analyse, ParenthesisInsideVariableDataIsData) {
    // The element string holds no separator, so AI 10 reads up to its maximum.
    const Analysed a = analyse("(10)ABC(21)123");
    ASSERT_EQ(a.count, 1);
    // The inner parentheses stay data characters; ten characters fit within AI 10's twenty.
    EXPECT_EQ(a.data(0), "ABC(21)123");
    EXPECT_EQ(a.records[0].FLAGS, P);
}

TEST_F(Analyse, LeadingZeroOf8003And8102) {
    // The first data digit must be 0, so 8102 with 11 is flagged.
    EXPECT_EQ(analyse("810201").records[0].FLAGS, 0u);
    EXPECT_EQ(analyse("810211").records[0].FLAGS, AI_FLAG_NO_LEADING_0);
    // Without the leading 0 the check digit still sits in the 14th place.
    EXPECT_EQ(analyse("800316141410000014").records[0].FLAGS, AI_FLAG_NO_LEADING_0 | AI_FLAG_CHECK_DIGIT);
}

TEST_F(Analyse, CharactersOutsideTheSet) {
    // Space, '#', DEL and a byte above 127 fall outside the allowed set, while '-' and '/' are
    // inside it.
    EXPECT_EQ(analyse("10AB CD").records[0].FLAGS, AI_FLAG_BAD_CHARACTER);
    EXPECT_EQ(analyse("10AB#").records[0].FLAGS, AI_FLAG_BAD_CHARACTER);
    EXPECT_EQ(analyse("10AB\x7f").records[0].FLAGS, AI_FLAG_BAD_CHARACTER);
    EXPECT_EQ(analyse("10AB\xc4").records[0].FLAGS, AI_FLAG_BAD_CHARACTER);
    EXPECT_EQ(analyse("10A-B/C").records[0].FLAGS, 0u);
    EXPECT_EQ(analyse("3012A4").records[0].FLAGS, AI_FLAG_BAD_CHARACTER);  // digits only
    // An embedded NUL is a character like any other when the length is given.
    EXPECT_EQ(analyse(std::string("10A\0B", 5)).records[0].FLAGS, AI_FLAG_BAD_CHARACTER);
}

TEST_F(Analyse, RollProducts8001) {
    // 8001 data is 4, 5, 3, 1 and 1 digits: three measure sub-fields, then a winding one and a
    // splices one. The fourth starts at offset 4 + 5 + 3 = 12.
    const Analysed a = analyse(
        "8001"
        "0500"
        "01000"
        "076"
        "1"
        "2");
    ASSERT_EQ(a.count, 1);
    EXPECT_EQ(a.records[0].FLAGS, 0u);
    ASSERT_EQ(a.subfields[0].size(), 5u);
    const int ids[] = {1307, 1308, 1309, 1310, 1311};
    const int kinds[] = {AI_CHECK_MEASURE, AI_CHECK_MEASURE, AI_CHECK_MEASURE, AI_CHECK_WINDING, AI_CHECK_SPLICES};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(a.subfields[0][i].MSGID, ids[i]);
        EXPECT_EQ(a.subfields[0][i].CHECKKIND, kinds[i]);
    }
    EXPECT_EQ(a.subfields[0][3].OFFSET, 12);
}

TEST_F(Analyse, OutputTextStopsAt255Characters) {
    // 100 elements of 4 bytes each make 600 characters of normalised text.
    std::string in;
    std::string full;
    // Each element writes 6 characters, so record 42 starts at 42 * 6 = 252 and is cut off at 255,
    // and no later offset goes past 255. Input offsets keep counting: record 99 spans 396 to 400.
    for (int i = 0; i < 100; ++i) {
        in += "2012";
        full += "(20)12";
    }
    const Analysed a = analyse(in);  // the output buffer is exactly 256 bytes
    ASSERT_EQ(a.count, 100);
    EXPECT_EQ(a.text, full.substr(0, 255));
    for (const AIRESULT_T &r : a.records) {
        EXPECT_LE(r.OUTSTART, 255);
        EXPECT_LE(r.OUTEND, 255);
        EXPECT_LE(r.OUTSTART, r.OUTEND);
    }
    EXPECT_EQ(a.records[42].OUTSTART, 252);
    EXPECT_EQ(a.records[42].OUTEND, 255);
    EXPECT_EQ(a.records[99].START, 396);
    EXPECT_EQ(a.records[99].END, 400);
}

TEST_F(Analyse, LongUnknownRunSaturatesItsLength) {
    // 300 bytes give AILEN 4 and DATALEN held at 255, while END still reaches 300; the text also
    // stops at 255 characters.
    const Analysed a = analyse(std::string(300, 'Z'));
    ASSERT_EQ(a.count, 1);
    EXPECT_EQ(a.records[0].AILEN, 4);
    EXPECT_EQ(a.records[0].DATALEN, 255);
    EXPECT_EQ(a.records[0].END, 300);
    EXPECT_EQ(a.text, std::string(255, 'Z'));
}

TEST_F(Analyse, EmptyInput) {
    // The length byte is written as 0, so the helper reads an empty text rather than the 0xEE
    // fill.
    const Analysed a = analyse("");
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(a.text, "");
}

// FIELDS arrays are allocated on first use and left to the caller to free. A second analysis into
// the same slots keeps the array already there.
TEST_F(Analyse, SubFieldArraysAreAllocatedOnceAndKept) {
    const char *in = "ABC(01)09506000134352";
    AIRESULT_T results[4] = {};
    AIFIELDS_T fields[4] = {};
    unsigned char out[256];
    ASSERT_EQ(AI_AnalyseStart(in, results, fields, out, 0), 2);
    EXPECT_EQ(fields[0].FIELDS, nullptr);  // unknown data has no sub-fields
    ASSERT_NE(fields[1].FIELDS, nullptr);
    AIFIELD_T *kept = fields[1].FIELDS;
    EXPECT_EQ(fields[1].COUNT, 1);
    EXPECT_EQ(kept[0].LENGTH, 14);
    EXPECT_EQ(kept[0].FIXED, 1);
    EXPECT_EQ(kept[0].MSGID, 1301);
    ASSERT_EQ(AI_AnalyseStart(in, results, fields, out, 0), 2);
    EXPECT_EQ(fields[1].FIELDS, kept);
    std::free(fields[1].FIELDS);
}

TEST_F(Analyse, ContinuingAnAnalysis) {
    AIRESULT_T results[4] = {};
    AIFIELDS_T fields[4] = {};
    unsigned char out[256];
    ASSERT_EQ(AI_AnalyseStart("0109506000134352", results, fields, out, 0), 1);
    // A second part is appended to the records and the text, and checked against
    // the earlier records.
    const char *more = "0209506000134352";
    // out[0] holds the text length, so out[0] + 1 is where the second call goes on writing.
    // Starting at record 1 lets the new 02 be checked against the earlier 01, and the conflict is
    // flagged on both records.
    ASSERT_EQ(AI_Analyse(more, 0, 16, results, fields, 1, out, out[0] + 1), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out) + 1, out[0]), "(01)09506000134352(02)09506000134352");
    EXPECT_EQ(results[0].FLAGS, AI_FLAG_CONFLICT);
    EXPECT_EQ(results[1].FLAGS, AI_FLAG_CONFLICT);
    // 18 is the length of (01)09506000134352, the text written by the first call.
    EXPECT_EQ(results[1].OUTSTART, 18);
    for (auto &f : fields) std::free(f.FIELDS);
}

TEST_F(Analyse, UnusableArgumentsChangeNothing) {
    AIRESULT_T results[2] = {};
    AIFIELDS_T fields[2] = {};
    unsigned char out[256] = {};
    // Every rejected call returns 0 except the null input, which returns the record index 1 it was
    // given, and none of them allocates a FIELDS array.
    EXPECT_EQ(AI_AnalyseStart(nullptr, results, fields, out, 0), 0);
    EXPECT_EQ(AI_Analyse(nullptr, 0, 5, results, fields, 1, out, 1), 1);
    EXPECT_EQ(AI_Analyse("0101", 0, 4, nullptr, fields, 0, out, 1), 0);
    EXPECT_EQ(AI_Analyse("0101", 0, 4, results, fields, -1, out, 1), 0);
    EXPECT_EQ(AI_Analyse("0101", -3, 4, results, fields, 0, out, 1), 0);
    EXPECT_EQ(AI_Analyse("0101", 0, 4, results, fields, 0, nullptr, 1), 0);
    EXPECT_EQ(fields[0].FIELDS, nullptr);
    // A position at or past the length analyses nothing but still ends the text.
    out[0] = 77;
    EXPECT_EQ(AI_Analyse("0101", 4, 4, results, fields, 0, out, 1), 0);
    EXPECT_EQ(out[0], 0);
}

}  // namespace
}  // namespace tagvet::test
