// The constant tables and the lookup functions.
#include "tagvet_test_util.h"

#include <cstddef>
#include <cstring>
#include <set>
#include <string>

namespace tagvet::test {
namespace {

// Records cross the library boundary: their layout is part of the interface.
static_assert(sizeof(AIRESULT_T) == 48);
// Each static_assert stops the build if a field moves, so a layout change cannot reach callers
// that read these records.
static_assert(offsetof(AIRESULT_T, AILEN) == 16);
static_assert(offsetof(AIRESULT_T, CDCALC) == 21);
static_assert(offsetof(AIRESULT_T, VALUE) == 24);
static_assert(offsetof(AIRESULT_T, OUTEND) == 40);
static_assert(sizeof(AIFIELD_T) == 16);
static_assert(offsetof(AIFIELD_T, MSGID) == 8);
static_assert(offsetof(AIFIELDS_T, COUNT) == 5);
// This offset is written in terms of sizeof(void *), so it holds for both 32-bit and 64-bit
// pointer widths.
static_assert(offsetof(AIENTRY_T, CHECKDIGIT) == sizeof(void *) + 4);

// Walks every index from 0 to AI_COUNT - 1. Each record must have a 2- to 4-character AI, MINLEN
// no larger than MAXLEN, and an AI not seen before, and the title and info getters must agree with
// the record's fields.
TEST(AiTable, HasTheRecordsInTableOrder) {
    std::set<std::string> seen;
    for (int i = 0; i < AI_COUNT; ++i) {
        const AIENTRY_T *e = AI_GetAI(i);
        ASSERT_NE(e, nullptr) << i;
        const size_t n = std::strlen(e->AI);
        EXPECT_TRUE(n >= 2 && n <= 4) << e->AI;
        EXPECT_LE(e->MINLEN, e->MAXLEN) << e->AI;
        EXPECT_TRUE(seen.insert(e->AI).second) << "duplicate " << e->AI;
        EXPECT_EQ(AI_GetAITitleID(i), e->TITLEID);
        EXPECT_EQ(AI_GetAIInfoID(i), e->INFOID);
    }
    // The first and last entries fix the ends of the table; index 126 and index -1 give null, so
    // 126 records are expected.
    EXPECT_STREQ(AI_GetAI(0)->AI, "00");
    EXPECT_STREQ(AI_GetAI(125)->AI, "99");
    EXPECT_EQ(AI_GetAI(126), nullptr);
    EXPECT_EQ(AI_GetAI(-1), nullptr);
    // Out of range, the title getter falls back to 1113 and the info getter to 0, instead of
    // failing.
    EXPECT_EQ(AI_GetAITitleID(-1), 1113);
    EXPECT_EQ(AI_GetAITitleID(126), 1113);
    EXPECT_EQ(AI_GetAIInfoID(-1), 0);
    EXPECT_EQ(AI_GetAIInfoID(126), 0);
}

// find_ai(text, start, length) returns the index of the table entry that matches, or -1 if none
// does.
TEST(AiTable, RecognitionFindsTheListedAiFirst) {
    // No listed AI may hide a later one: the first match must be the right one.
    for (int i = 0; i < AI_COUNT; ++i) {
        const char *ai = AI_GetAI(i)->AI;
        const auto *text = reinterpret_cast<const unsigned char *>(ai);
        EXPECT_EQ(find_ai(text, 0, static_cast<int>(std::strlen(ai))), i) << ai;
    }
    const auto *s = reinterpret_cast<const unsigned char *>("7030");
    // With four characters available, "7030" resolves to the three-character AI "703"; the fourth
    // digit is left as that AI's extra digit.
    EXPECT_EQ(find_ai(s, 0, 4), ai_index("703"));
    EXPECT_EQ(find_ai(s, 0, 2), -1);  // "70" alone is no AI
}

// One row of expected table columns: extra digit, minimum and maximum data length, alphanumeric
// flag, check digit flag, title id and info id.
struct Row {
    const char *ai;
    int extra, min, max, alpha, cd, title, info;
};

TEST(AiTable, RecordsMatchTheirColumns) {
    // A sample from every merged group of the table, with its title id counted up.
    static const Row kRows[] = {
        {"00", 0, 18, 18, 0, 1, 1001, 0},    {"02", 0, 14, 14, 0, 1, 1003, 1206},  {"10", 0, 0, 20, 1, 0, 1004, 1201},
        {"12", 0, 6, 6, 0, 0, 1006, 1204},   {"15", 0, 6, 6, 0, 0, 1008, 1201},    {"17", 0, 6, 6, 0, 0, 1009, 1201},
        {"22", 0, 0, 29, 1, 0, 1012, 1207},  {"23", 1, 0, 19, 0, 0, 1013, 1201},   {"242", 0, 0, 6, 0, 0, 2000, 2002},
        {"252", 0, 27, 27, 0, 1, 1018, 0},   {"253", 0, 13, 30, 0, 1, 2004, 0},    {"254", 0, 0, 20, 1, 0, 2005, 1219},
        {"310", 1, 6, 6, 0, 0, 1020, 1201},  {"316", 1, 6, 6, 0, 0, 1026, 1201},   {"320", 1, 6, 6, 0, 0, 1027, 1201},
        {"329", 1, 6, 6, 0, 0, 1036, 1201},  {"330", 1, 6, 6, 0, 0, 1037, 1203},   {"336", 1, 6, 6, 0, 0, 1043, 1203},
        {"337", 1, 6, 6, 0, 0, 1044, 1201},  {"349", 1, 6, 6, 0, 0, 1054, 1203},   {"352", 1, 6, 6, 0, 0, 1057, 1201},
        {"355", 1, 6, 6, 0, 0, 1060, 1203},  {"361", 1, 6, 6, 0, 0, 1064, 1201},   {"363", 1, 6, 6, 0, 0, 1066, 1203},
        {"366", 1, 6, 6, 0, 0, 1069, 1201},  {"369", 1, 6, 6, 0, 0, 1072, 1203},   {"37", 0, 0, 8, 0, 0, 1073, 1211},
        {"390", 1, 0, 15, 0, 0, 1074, 1204}, {"391", 1, 3, 18, 0, 0, 1075, 1204},  {"393", 1, 3, 18, 0, 0, 1077, 1201},
        {"402", 0, 17, 17, 0, 1, 1080, 0},   {"413", 0, 13, 13, 0, 1, 1085, 1214}, {"415", 0, 13, 13, 0, 1, 1087, 1215},
        {"421", 0, 3, 12, 1, 0, 1089, 1205}, {"423", 0, 3, 15, 0, 0, 1091, 0},     {"426", 0, 3, 3, 0, 0, 1094, 0},
        {"7003", 0, 10, 10, 0, 0, 2001, 0},  {"7004", 0, 1, 4, 0, 0, 2006, 2007},  {"703", 1, 3, 30, 1, 0, 1097, 1201},
        {"8003", 0, 14, 30, 1, 1, 1100, 0},  {"8008", 0, 8, 12, 0, 0, 1105, 1201}, {"8020", 0, 0, 25, 1, 0, 1107, 1217},
        {"8101", 0, 10, 10, 0, 0, 1109, 0},  {"8110", 0, 21, 70, 0, 0, 2003, 0},   {"90", 0, 0, 30, 1, 0, 1111, 1218},
        {"95", 0, 0, 30, 1, 0, 1112, 1218},
    };
    for (const Row &r : kRows) {
        // ASSERT_GE ends the test at the first AI that is not found, so the record is never read
        // through a null pointer.
        const int i = ai_index(r.ai);
        ASSERT_GE(i, 0) << r.ai;
        const AIENTRY_T *e = AI_GetAI(i);
        EXPECT_EQ(e->EXTRADIGIT, r.extra) << r.ai;
        EXPECT_EQ(e->MINLEN, r.min) << r.ai;
        EXPECT_EQ(e->MAXLEN, r.max) << r.ai;
        EXPECT_EQ(e->ALPHA, r.alpha) << r.ai;
        EXPECT_EQ(e->CHECKDIGIT, r.cd) << r.ai;
        EXPECT_EQ(e->TITLEID, r.title) << r.ai;
        EXPECT_EQ(e->INFOID, r.info) << r.ai;
    }
}

// AI_IsFixLen decides from the first two characters of the AI text. "3103" gives 1 because "31" is
// listed, while "3901" and "422" give 0. One character, an empty string or null gives 0.
TEST(Lookup, PredefinedLengthPrefixes) {
    EXPECT_EQ(AI_IsFixLen("3103"), 1);
    EXPECT_EQ(AI_IsFixLen("3901"), 0);
    EXPECT_EQ(AI_IsFixLen("422"), 0);
    EXPECT_EQ(AI_IsFixLen("41"), 1);
    EXPECT_EQ(AI_IsFixLen("4"), 0);
    EXPECT_EQ(AI_IsFixLen(""), 0);
    EXPECT_EQ(AI_IsFixLen(nullptr), 0);
    int fixed = 0;
    for (int a = 0; a < 100; ++a) {
        // Builds the two-digit text for a; for example, a = 41 gives "41".
        const char text[3] = {static_cast<char>('0' + a / 10), static_cast<char>('0' + a % 10), 0};
        fixed += AI_IsFixLen(text);
    }
    // Of the 100 two-digit prefixes from "00" to "99", exactly 22 are listed as having a
    // predefined length.
    EXPECT_EQ(fixed, 22);
}

// When several bits are set, one id is chosen by a fixed priority that is not plain bit order. For
// example, 0x8040 gives 1708, the id for 0x40, not 1717, the id for 0x8000; and 0x1000000 together
// with 0x800000 gives 1728. Flags with no id of their own, such as 0x80000000, give 1701.
TEST(Lookup, MessageIdsFollowTheFlagOrder) {
    EXPECT_EQ(AI_GetErrMsgID(0), 1509);
    EXPECT_EQ(AI_GetErrMsgID(0x8040), 1708);
    EXPECT_EQ(AI_GetErrMsgID(0x800000), 1701);
    EXPECT_EQ(AI_GetErrMsgID(0x80000000u), 1701);
    const struct {
        uint32_t flag;
        int id;
    } kSingle[] = {{0x1, 1702},      {0x2, 1703},      {0x4, 1704},      {0x8, 1705},      {0x10, 1706},
                   {0x20, 1707},     {0x40, 1708},     {0x80, 1709},     {0x100, 1710},    {0x200, 1711},
                   {0x400, 1715},    {0x800, 1716},    {0x1000, 1712},   {0x2000, 1713},   {0x4000, 1714},
                   {0x8000, 1717},   {0x10000, 1718},  {0x20000, 1719},  {0x40000, 1720},  {0x80000, 1721},
                   {0x100000, 1722}, {0x200000, 1723}, {0x400000, 1725}, {0x1000000, 1728}};
    for (const auto &s : kSingle) {
        // The ids do not rise with the bit position: 0x400 gives 1715 but 0x1000 gives 1712. So
        // each pair is listed here rather than computed.
        EXPECT_EQ(AI_GetErrMsgID(s.flag), s.id) << std::hex << s.flag;
        // A later flag never wins over an earlier one.
        EXPECT_EQ(AI_GetErrMsgID(s.flag | 0x1000000 | 0x800000), s.id) << std::hex << s.flag;
    }
}

// AI_GetErr returns 0 for no flags, 1 for warnings only and 2 when an error flag is present. The
// highest level wins: 0x8000 | 0x2 gives 2.
TEST(Lookup, Severity) {
    EXPECT_EQ(AI_GetErr(0), 0);
    EXPECT_EQ(AI_GetErr(0x2 | 0x80000), 1);
    EXPECT_EQ(AI_GetErr(AI_WARNING_MASK), 1);
    EXPECT_EQ(AI_GetErr(0x1000000), 1);
    EXPECT_EQ(AI_GetErr(0x8000), 2);
    EXPECT_EQ(AI_GetErr(0x8000 | 0x2), 2);
    EXPECT_EQ(AI_GetErr(0x800000), 2);
    EXPECT_EQ(AI_GetErr(0x400 | 0x800), 2);
}

// Only '0', '1' and '9' have winding texts; every other character, including '\0', gives 1722. A
// splice digit from '0' to '8' gives its count, and anything else gives -1.
TEST(Lookup, WindingDirectionAndSplices) {
    EXPECT_EQ(AI_GetWindDir('0'), 1601);
    EXPECT_EQ(AI_GetWindDir('1'), 1602);
    EXPECT_EQ(AI_GetWindDir('9'), 1603);
    EXPECT_EQ(AI_GetWindDir('2'), 1722);
    EXPECT_EQ(AI_GetWindDir('\0'), 1722);
    for (char c = '0'; c <= '8'; ++c) EXPECT_EQ(AI_GetNumOfSpl(c), c - '0');
    EXPECT_EQ(AI_GetNumOfSpl('9'), -1);
    EXPECT_EQ(AI_GetNumOfSpl('A'), -1);
}

// country_id and currency_id read the first three characters of a code. Country ids run from 1,
// with 240 for an unknown code; currency ids follow from 241, with 414 for an unknown code.
TEST(Lookup, CountryAndCurrencyIds) {
    const auto id = [](int (*f)(const unsigned char *, int), const char *code) {
        return f(reinterpret_cast<const unsigned char *>(code), static_cast<int>(std::strlen(code)));
    };
    EXPECT_EQ(id(country_id, "004"), 1);
    EXPECT_EQ(id(country_id, "533"), 11);  // listed out of numeric order
    EXPECT_EQ(id(country_id, "894"), 239);
    EXPECT_EQ(id(country_id, "999"), 240);
    // With fewer than three characters there is no code to look up, so the unknown country id is
    // returned. With a fourth character, as in the next line, only the first three are read.
    EXPECT_EQ(id(country_id, "27"), 240);  // too short to be a code
    EXPECT_EQ(id(country_id, "2760"), id(country_id, "276"));
    EXPECT_EQ(id(currency_id, "004"), 241);
    EXPECT_EQ(id(currency_id, "986"), 413);
    EXPECT_EQ(id(currency_id, "978"), 410);
    EXPECT_EQ(id(country_id, "276"), 84);
    EXPECT_EQ(id(country_id, "756"), 209);
    EXPECT_EQ(id(currency_id, "000"), 414);
}

// is_excluded rejects the space, the listed punctuation, control characters, DEL and every byte of
// 128 and above. The other printable characters shown are allowed.
TEST(Lookup, AllowedCharacters) {
    for (char c : std::string(" #$@[\\]`{|}~^")) EXPECT_TRUE(is_excluded(static_cast<unsigned char>(c))) << c;
    for (int c : {0, 29, 31, 127, 128, 255}) EXPECT_TRUE(is_excluded(static_cast<unsigned char>(c))) << c;
    for (char c : std::string("!\"%&'()*+,-./09:;<=>?AZ_az"))
        EXPECT_FALSE(is_excluded(static_cast<unsigned char>(c))) << c;
}

}  // namespace
}  // namespace tagvet::test
