// Internal declarations shared by the table, the analysis and the tests.
// Nothing here is exported from libtagvet.so.
#pragma once

#include "tagvet.h"

#include <cstdint>

namespace tagvet {

// Number of the table rows that split an AI's data into sub-fields.
constexpr int kSubFieldRowCount = 13;
// Country ids run from 1 to 239; this id stands for an unknown code.
constexpr int kUnknownCountry = 240;
// Currency ids run from 241 to 413; this id stands for an unknown code.
constexpr int kFirstCurrency = 241;
constexpr int kUnknownCurrency = 414;

struct SubFieldSpec {
    uint8_t offset;
    uint8_t length;
    uint8_t alpha;
    uint8_t kind;  // AI_CHECK_*
    uint8_t fixed;
    int32_t msgid;
};

struct SubFieldRow {
    const char *ai;
    uint8_t count;
    SubFieldSpec fields[AI_FIELDS_ALLOC];
};

extern const AIENTRY_T kAiTable[AI_COUNT];
extern const SubFieldRow kSubFieldRows[kSubFieldRowCount];

// Index of the first table AI that the text at data[pos..len) starts with, or -1.
int find_ai(const unsigned char *data, int pos, int len);

// Index of the table record whose AI text equals ai exactly, or -1.
int ai_index(const char *ai);

// Sub-field row of a table record, or -1.
int subfield_row(int ai_row);

// A data character outside the GS1 character set.
bool is_excluded(unsigned char c);

// Country id (1 to 239, kUnknownCountry) and currency id (241 to 413,
// kUnknownCurrency) of a three-character code; n is the number of characters
// available, and a code shorter than three characters is unknown.
int country_id(const unsigned char *code, int n);
int currency_id(const unsigned char *code, int n);

// Today's local date. Tests may fix it; year 0 returns to the clock.
struct Date {
    int year;
    int month;
    int day;
};
Date today();
void set_today_for_testing(int year, int month, int day);

}  // namespace tagvet
