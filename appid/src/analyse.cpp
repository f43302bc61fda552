// Element-string analysis: splits a GS1 element string into elements, checks
// each against the AI table and writes the normalised text.
#include "tagvet_internal.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tagvet {
namespace {

constexpr unsigned char kFnc1 = 128;
constexpr unsigned char kGroupSeparator = 29;

// The output text is length-prefixed: byte 0 holds the length, so no text
// byte beyond this index can be described and none is ever written.
constexpr int kLastOutputByte = 255;

// Options set by AI_AnalyseStart; they accumulate and are never cleared.
uint32_t g_options = 0;

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

bool is_separator(unsigned char c) { return c == kFnc1 || c == kGroupSeparator; }

bool ai_is(int ai_row, std::string_view text) {
    return ai_row >= 0 && ai_row < AI_COUNT && text == kAiTable[ai_row].AI;
}

// Writes the normalised text. Positions keep counting past the last byte the
// text can hold so that taking characters back stays consistent; such
// characters are simply not stored.
struct Output {
    unsigned char *buf;
    int pos;  // next byte index in buf; the text starts at byte 1

    void put(unsigned char c) {
        if (pos >= 1 && pos <= kLastOutputByte) buf[pos] = c;
        if (pos < INT_MAX) ++pos;
    }
    void take_back() { --pos; }
    // Index in the text (0 at byte 1) of the next character, kept within the stored text.
    int32_t text_index() const {
        const int i = pos - 1;
        return i < 0 ? 0 : (i > kLastOutputByte ? kLastOutputByte : i);
    }
};

struct Analysis {
    const unsigned char *data;
    int length;
    AIRESULT_T *results;
    AIFIELDS_T *fields;
    int count;
    Output out;
};

// What the element procedures gather about one element before it is recorded.
struct Element {
    int ai = -1;
    int row = -1;
    uint32_t flags = 0;
    int start = 0;
    int ai_length = 0;
    int data_length = 0;
    bool has_value = false;
    double value = 0.0;
    char cd_read = '0';
    char cd_calc = '0';
    int32_t out_start = 0;
    char ai_text[5] = {};
    uint8_t field_count = 0;
    AIFIELD_T entries[AI_FIELDS_ALLOC] = {};
};

uint8_t to_u8(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The sub-field entries of a record; allocated for the caller when the record has none.
AIFIELD_T *entries_of(AIFIELDS_T &f) {
    if (f.FIELDS == nullptr) f.FIELDS = static_cast<AIFIELD_T *>(std::calloc(AI_FIELDS_ALLOC, sizeof(AIFIELD_T)));
    return f.FIELDS;
}

void record_element(Analysis &a, const Element &e, int end) {
    AIRESULT_T &r = a.results[a.count];
    r.AIINDEX = e.ai;
    r.ROW = e.row;
    r.FLAGS = e.flags;
    r.START = e.start;
    r.AILEN = to_u8(e.ai_length);
    r.HASVALUE = e.has_value ? 1 : 0;
    r.DATALEN = to_u8(e.data_length);
    r.CDFLAG = e.ai >= 0 ? static_cast<uint8_t>(kAiTable[e.ai].CHECKDIGIT) : 0;
    r.CDREAD = e.cd_read;
    r.CDCALC = e.cd_calc;
    r.VALUE = e.value;
    r.END = end;
    r.OUTSTART = e.out_start;
    r.OUTEND = a.out.text_index();

    AIFIELDS_T &f = a.fields[a.count];
    std::memcpy(f.AI, e.ai_text, sizeof f.AI);
    f.COUNT = 0;
    if (e.field_count > 0) {
        // Without room for the entries the record simply shows no sub-fields.
        if (AIFIELD_T *entries = entries_of(f)) {
            std::memcpy(entries, e.entries, sizeof(AIFIELD_T) * e.field_count);
            f.COUNT = e.field_count;
        }
    }
    ++a.count;
}

// A record for data that is not an element: unknown data or a lone FNC1.
void record_other(Analysis &a, uint32_t flags, int start, int end, int ai_length, int data_length, int32_t out_start) {
    Element e;
    e.flags = flags;
    e.start = start;
    e.ai_length = ai_length;
    e.data_length = data_length;
    e.out_start = out_start;
    record_element(a, e, end);
}

int two_digits(const unsigned char *s) { return (s[0] - '0') * 10 + (s[1] - '0'); }

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
    switch (month) {
        case 2: return is_leap(year) ? 29 : 28;
        case 4:
        case 6:
        case 9:
        case 11: return 30;
        default: return 31;
    }
}

int compare_dates(int y1, int m1, int d1, const Date &b) {
    if (y1 != b.year) return y1 < b.year ? -1 : 1;
    if (m1 != b.month) return m1 < b.month ? -1 : 1;
    if (d1 != b.day) return d1 < b.day ? -1 : 1;
    return 0;
}

// Date check of YYMMDD (MMYY for 8101) against today's local date.
void check_date(int ai, const unsigned char *s, int n, uint32_t &flags) {
    const Date now = today();
    const bool month_year = ai_is(ai, "8101");
    int yy = 0;
    int mm = 0;
    int dd = 0;
    if (month_year) {
        if (n < 4) return;
        mm = two_digits(s);
        yy = two_digits(s + 2);
        dd = now.day;  // the data has no day; the current one stands in for comparing
    } else {
        if (n < 6) return;
        yy = two_digits(s);
        mm = two_digits(s + 2);
        dd = two_digits(s + 4);
    }

    // Two-digit years: up to 49 years ahead stay in this century window, 51 and
    // more ahead fall in the previous century.
    const int century = now.year / 100;
    const int ahead = yy - now.year % 100;
    int year = 100 * century + yy;
    if (ahead >= 51)
        year = 100 * (century - 1) + yy;
    else if (ahead <= -50)
        year = 100 * (century + 1) + yy;

    if (mm < 1 || mm > 12) flags |= AI_FLAG_BAD_MONTH;
    const int days = days_in_month(year, mm);

    if (ai_is(ai, "11") || ai_is(ai, "13") || ai_is(ai, "8008")) {
        if (dd == 0) dd = 1;
        if (compare_dates(year, mm, dd, now) > 0) flags |= AI_FLAG_DATE_FUTURE;
    } else if (ai_is(ai, "15") || ai_is(ai, "17") || ai_is(ai, "7003") || month_year) {
        if (dd == 0) dd = days;
        if (compare_dates(year, mm, dd, now) < 0) flags |= AI_FLAG_DATE_PASSED;
    }

    // A month-and-year date carries no day that could be out of range.
    if (!month_year && (dd < 1 || dd > days)) flags |= AI_FLAG_BAD_DAY;
}

// Time check of HH[MM[SS]].
void check_time(int ai, const unsigned char *s, int n, uint32_t &flags) {
    const int hours = n >= 2 ? two_digits(s) : 0;
    const int minutes = n >= 4 ? two_digits(s + 2) : 0;
    const int seconds = n >= 6 ? two_digits(s + 4) : 0;
    if (ai_is(ai, "8008") && n != 2 && n != 4 && n != 6) flags |= AI_FLAG_TOO_SHORT;
    if (hours < 0 || hours > 23) flags |= AI_FLAG_BAD_HOUR;
    if (minutes < 0 || minutes > 59) flags |= AI_FLAG_BAD_MINUTE;
    if (seconds < 0 || seconds > 59) flags |= AI_FLAG_BAD_SECOND;
}

// The digits as a whole number with as many decimal places as the decimal digit says.
void decimal_value(Element &e, const unsigned char *s, int n, unsigned char decimals) {
    e.has_value = true;
    e.value = 0.0;
    if (!is_digit(decimals)) {
        e.flags |= AI_FLAG_BAD_CHARACTER;
        return;
    }
    double whole = 0.0;
    double weight = 1.0;
    for (int i = n - 1; i >= 0; --i) {
        if (is_digit(s[i]))  // anything else is already flagged as a bad character
            whole += (s[i] - '0') * weight;
        weight *= 10.0;
    }
    double scale = 1.0;
    for (int i = 0; i < decimals - '0'; ++i) scale *= 10.0;
    e.value = whole / scale;
}

void check_code(Element &e, AIFIELD_T &entry, const unsigned char *s, int n) {
    if (entry.CHECKKIND == AI_CHECK_COUNTRY) {
        entry.EXTRA = country_id(s, n);
        if (entry.EXTRA == kUnknownCountry) e.flags |= AI_FLAG_BAD_COUNTRY;
    } else {
        entry.EXTRA = currency_id(s, n);
        if (entry.EXTRA == kUnknownCurrency) e.flags |= AI_FLAG_BAD_CURRENCY;
    }
}

void check_subfields(Element &e, const unsigned char *data, int n, unsigned char decimals) {
    const SubFieldRow &row = kSubFieldRows[e.row];
    e.field_count = 0;
    for (int i = 0; i < row.count; ++i) {
        AIFIELD_T &entry = e.entries[i];
        const int offset = entry.OFFSET;
        if (offset >= n) break;
        e.field_count = static_cast<uint8_t>(i + 1);
        const int taken = entry.LENGTH < n - offset ? entry.LENGTH : n - offset;
        const unsigned char *s = data + offset;
        if (!entry.ALPHA) {
            for (int k = 0; k < taken; ++k) {
                if (!is_digit(s[k])) e.flags |= AI_FLAG_BAD_CHARACTER;
            }
        }
        switch (entry.CHECKKIND) {
            case AI_CHECK_DECIMAL:
            case AI_CHECK_AMOUNT: decimal_value(e, s, taken, decimals); break;
            case AI_CHECK_DATE: check_date(e.ai, s, taken, e.flags); break;
            case AI_CHECK_TIME: check_time(e.ai, s, taken, e.flags); break;
            case AI_CHECK_COUNTRY:
            case AI_CHECK_CURRENCY: check_code(e, entry, s, taken); break;
            default: break;  // measures, winding direction and splices are shown, not checked
        }
    }
}

// AI 423: a list of up to five country codes of three digits each.
void check_country_list(Element &e, const unsigned char *data, int n) {
    if (n % 3 != 0) e.flags |= AI_FLAG_TOO_SHORT;
    int groups = (n + 2) / 3;
    if (groups > AI_FIELDS_ALLOC) groups = AI_FIELDS_ALLOC;
    e.field_count = static_cast<uint8_t>(groups);
    for (int g = 0; g < groups; ++g) {
        const int offset = 3 * g;
        const int taken = n - offset < 3 ? n - offset : 3;
        AIFIELD_T &entry = e.entries[g];
        entry = AIFIELD_T{};
        entry.OFFSET = static_cast<uint8_t>(offset);
        entry.LENGTH = 3;
        entry.ALPHA = 0;
        entry.CHECKKIND = AI_CHECK_COUNTRY;
        entry.FIXED = 1;
        entry.MSGID = 1304;
        check_code(e, entry, data + offset, taken);  // a short last group is an unknown code
    }
}

// Sub-field layout of an element before its data is read.
void set_up_fields(Element &e) {
    const AIENTRY_T &t = kAiTable[e.ai];
    std::strncpy(e.ai_text, t.AI, sizeof e.ai_text - 1);
    e.row = subfield_row(e.ai);
    if (e.row >= 0) {
        const SubFieldRow &row = kSubFieldRows[e.row];
        e.field_count = row.count;
        for (int i = 0; i < row.count; ++i) {
            const SubFieldSpec &s = row.fields[i];
            e.entries[i] = AIFIELD_T{s.offset, s.length, s.alpha, s.kind, s.fixed, s.msgid, 0};
        }
        return;
    }
    uint8_t kind = AI_CHECK_NONE;
    if (ai_is(e.ai, "390") || ai_is(e.ai, "392"))
        kind = AI_CHECK_AMOUNT;
    else if (t.EXTRADIGIT && !ai_is(e.ai, "23"))
        kind = AI_CHECK_DECIMAL;
    else if (ai_is(e.ai, "11") || ai_is(e.ai, "12") || ai_is(e.ai, "13") || ai_is(e.ai, "15") || ai_is(e.ai, "17"))
        kind = AI_CHECK_DATE;
    else if (ai_is(e.ai, "422") || ai_is(e.ai, "424") || ai_is(e.ai, "425") || ai_is(e.ai, "426"))
        kind = AI_CHECK_COUNTRY;
    e.field_count = 1;
    e.entries[0] = AIFIELD_T{0, t.MAXLEN, t.ALPHA, kind, static_cast<uint8_t>(t.MINLEN == t.MAXLEN), 1301, 0};
}

void append_ai_digit(Element &e, unsigned char c) {
    const std::size_t n = std::strlen(e.ai_text);
    if (n + 1 < sizeof e.ai_text) e.ai_text[n] = static_cast<char>(c);
}

// The obsolete lot number 23n: the length digit n announces 2n + 1 data digits.
int analyse_ai23(Analysis &a, Element &e, int p) {
    const unsigned char *d = a.data;
    int pos = p;
    e.flags |= AI_FLAG_OBSOLETE;
    if (d[pos] == '(') {
        e.flags |= AI_FLAG_PARENTHESES;
        ++pos;
    }
    a.out.put('(');
    a.out.put('2');
    a.out.put('3');
    pos += 2;
    if (pos >= a.length) {
        a.out.put(')');
        e.flags |= AI_FLAG_TOO_SHORT;
        e.ai_length = pos - p;
        record_element(a, e, pos);
        return pos;
    }
    const unsigned char length_digit = d[pos++];
    a.out.put(length_digit);
    append_ai_digit(e, length_digit);
    if (!is_digit(length_digit)) {
        a.out.put(')');
        e.entries[0].LENGTH = 0;
        e.flags |= AI_FLAG_BAD_CHARACTER;
        e.ai_length = pos - p;
        record_element(a, e, pos);
        return pos;
    }
    if (pos < a.length && d[pos] == ')') {
        e.flags |= AI_FLAG_PARENTHESES;
        ++pos;
    }
    a.out.put(')');
    e.ai_length = pos - p;
    const int wanted = 2 * (length_digit - '0') + 1;
    e.entries[0].LENGTH = static_cast<uint8_t>(wanted);
    int n = 0;
    while (n < wanted && pos < a.length) {
        const unsigned char c = d[pos++];
        a.out.put(c);
        if (!is_digit(c)) e.flags |= AI_FLAG_BAD_CHARACTER;
        ++n;
    }
    if (n < wanted) e.flags |= AI_FLAG_TOO_SHORT;
    e.data_length = n;
    record_element(a, e, pos);
    return pos;
}

// Every AI but 23. Returns the input offset just after the element.
int analyse_element(Analysis &a, Element &e, int p) {
    const unsigned char *d = a.data;
    const AIENTRY_T &t = kAiTable[e.ai];
    int pos = p;

    if (d[pos] == '(') {
        e.flags |= AI_FLAG_PARENTHESES;
        ++pos;
    }
    a.out.put('(');
    for (const char *c = t.AI; *c != '\0'; ++c) a.out.put(d[pos++]);
    if (pos >= a.length) {
        a.out.put(')');
        e.flags |= AI_FLAG_TOO_SHORT;
        e.ai_length = pos - p;
        record_element(a, e, pos);
        return pos;
    }

    unsigned char decimals = 0;
    if (t.EXTRADIGIT) {
        decimals = d[pos++];
        a.out.put(decimals);
        append_ai_digit(e, decimals);
    }
    if (pos < a.length && d[pos] == ')') {
        e.flags |= AI_FLAG_PARENTHESES;
        ++pos;
    }
    a.out.put(')');
    e.ai_length = pos - p;
    if (pos >= a.length) {
        e.flags |= AI_FLAG_TOO_SHORT;
        record_element(a, e, pos);
        return pos;
    }

    // Data: up to the maximum length, ended early by FNC1 or a group separator.
    const int data_start = pos;
    int n = 0;
    bool separator_consumed = false;
    while (n < t.MAXLEN && pos < a.length) {
        const unsigned char c = d[pos++];
        if (is_separator(c)) {
            if (c == kGroupSeparator) e.flags |= AI_FLAG_GS_FOR_FNC1;
            if (pos >= a.length) e.flags |= AI_FLAG_SEPARATOR;
            separator_consumed = true;
            break;
        }
        a.out.put(c);
        if (!t.ALPHA && !is_digit(c)) e.flags |= AI_FLAG_BAD_CHARACTER;
        if (is_excluded(c)) e.flags |= AI_FLAG_BAD_CHARACTER;
        ++n;
    }
    e.data_length = n;
    if (n < t.MINLEN) {
        e.flags |= AI_FLAG_TOO_SHORT;
        record_element(a, e, pos);
        return pos;
    }

    // Variable-length data that filled its maximum must still be ended by a separator.
    if (!separator_consumed && !AI_IsFixLen(t.AI) && pos < a.length && n == t.MAXLEN) {
        if (is_separator(d[pos]))
            ++pos;
        else
            e.flags |= AI_FLAG_NO_SEPARATOR;
    }

    const unsigned char *data = d + data_start;
    if (e.row >= 0) {
        check_subfields(e, data, n, decimals);
    } else if (ai_is(e.ai, "423")) {
        check_country_list(e, data, n);
    } else {
        AIFIELD_T &entry = e.entries[0];
        switch (entry.CHECKKIND) {
            case AI_CHECK_DECIMAL:
            case AI_CHECK_AMOUNT: decimal_value(e, data, n, decimals); break;
            case AI_CHECK_DATE: check_date(e.ai, data, n, e.flags); break;
            case AI_CHECK_COUNTRY:
            case AI_CHECK_CURRENCY: check_code(e, entry, data, n < 3 ? n : 3); break;
            default: break;
        }
    }

    if ((ai_is(e.ai, "8003") || ai_is(e.ai, "8102")) && n > 0 && data[0] != '0') e.flags |= AI_FLAG_NO_LEADING_0;

    if (t.CHECKDIGIT) {
        int at = n - 1;
        if (ai_is(e.ai, "8003") || ai_is(e.ai, "8006"))
            at = 13;
        else if (ai_is(e.ai, "253"))
            at = 12;
        if (at >= 0 && at < n) {
            int sum = 0;
            int weight = 3;
            for (int i = at - 1; i >= 0; --i) {
                // Non-digits are flagged elsewhere; they count as 0 here.
                const int v = is_digit(data[i]) ? data[i] - '0' : 0;
                sum += v * weight;
                weight = 4 - weight;
            }
            e.cd_read = static_cast<char>(data[at]);
            e.cd_calc = static_cast<char>('0' + (10 - sum % 10) % 10);
            if (!is_digit(data[at]))
                e.flags |= AI_FLAG_BAD_CHARACTER;
            else if (e.cd_read != e.cd_calc)
                e.flags |= AI_FLAG_CHECK_DIGIT;
        }
    }

    if (ai_is(e.ai, "22")) e.flags |= AI_FLAG_OBSOLETE;

    record_element(a, e, pos);
    return pos;
}

// AIs that must not appear in the same element string.
bool conflicting(int earlier, int later) {
    struct Rule {
        std::string_view first;
        std::string_view others[4];
    };
    static constexpr Rule kRules[] = {
        {"01", {"01", "02", "37", "8006"}},
        {"02", {"01"}},
        {"22", {"30", "10", "17", "21"}},
        {"420", {"421"}},
        {"422", {"426"}},
        {"423", {"426"}},
        {"424", {"426"}},
        {"425", {"426"}},
        {"390", {"391", "392", "393"}},
    };
    const std::string_view a = kAiTable[earlier].AI;
    const std::string_view b = kAiTable[later].AI;
    for (const Rule &r : kRules) {
        for (std::string_view other : r.others) {
            if (other.empty()) continue;
            if ((a == r.first && b == other) || (b == r.first && a == other)) return true;
        }
    }
    return a == "242" && (b == "01" || b == "02");
}

void check_pairs(Analysis &a, int current) {
    AIRESULT_T &cur = a.results[current];
    if (cur.AIINDEX < 0 || cur.AIINDEX >= AI_COUNT) return;
    for (int i = 0; i < current; ++i) {
        AIRESULT_T &r = a.results[i];
        if (r.AIINDEX < 0 || r.AIINDEX >= AI_COUNT) continue;
        if (conflicting(r.AIINDEX, cur.AIINDEX)) {
            r.FLAGS |= AI_FLAG_CONFLICT;
            cur.FLAGS |= AI_FLAG_CONFLICT;
        }
    }
}

// Predefined-length AIs belong in front of variable-length ones.
void check_order(Analysis &a) {
    if (a.count < 2) return;
    int since = 0;
    bool collected = false;
    for (int i = 0; i < a.count; ++i) {
        AIRESULT_T &r = a.results[i];
        if (r.AIINDEX < 0 || r.AIINDEX >= AI_COUNT) continue;
        if (!AI_IsFixLen(kAiTable[r.AIINDEX].AI)) {
            collected = true;
            continue;
        }
        if (collected) {
            if (!(g_options & AI_OPT_NO_FIXED_AFTER)) r.FLAGS |= AI_FLAG_FIXED_AFTER;
            for (int j = since; j < i; ++j) {
                AIRESULT_T &v = a.results[j];
                if (v.AIINDEX < 0 || v.AIINDEX >= AI_COUNT || AI_IsFixLen(kAiTable[v.AIINDEX].AI)) continue;
                if (!(g_options & AI_OPT_NO_VARIABLE_FIRST)) v.FLAGS |= AI_FLAG_VARIABLE_FIRST;
            }
        }
        collected = false;
        since = i + 1;
    }
}

int analyse(Analysis &a, int pos) {
    const unsigned char *d = a.data;
    for (;;) {
        // A lone FNC1 where an element should begin is a record of its own.
        while (pos < a.length && d[pos] == kFnc1) {
            const int32_t out_start = a.out.text_index();
            a.out.put(kFnc1);
            record_other(a, AI_FLAG_SEPARATOR, pos, pos + 1, 1, 0, out_start);
            ++pos;
        }

        // Everything up to the next AI is unknown data.
        const int run_start = pos;
        const int32_t run_out_start = a.out.text_index();
        int ai = -1;
        while (pos < a.length) {
            ai = find_ai(d, pos, a.length);
            if (ai >= 0) break;
            a.out.put(d[pos++]);
        }
        int element_start = pos;
        if (ai >= 0 && pos > run_start && d[pos - 1] == '(') {
            --element_start;  // the parenthesis opens the AI
            a.out.take_back();
        }
        if (element_start > run_start) {
            const int run = element_start - run_start;
            record_other(a, AI_FLAG_UNKNOWN_DATA, run_start, element_start, run < 4 ? run : 4, run >= 5 ? run - 4 : 0,
                         run_out_start);
        }
        if (ai < 0) break;

        Element e;
        e.ai = ai;
        e.start = element_start;
        e.out_start = a.out.text_index();
        set_up_fields(e);
        const int current = a.count;
        pos = ai_is(ai, "23") ? analyse_ai23(a, e, element_start) : analyse_element(a, e, element_start);
        check_pairs(a, current);
        if (pos >= a.length) break;
    }

    const int text_length = a.out.pos - 1;
    a.out.buf[0] = static_cast<unsigned char>(
        text_length < 0 ? 0 : (text_length > kLastOutputByte ? kLastOutputByte : text_length));
    check_order(a);
    return a.count;
}

}  // namespace
}  // namespace tagvet

using namespace tagvet;

extern "C" {

TAGVET_API int32_t AI_Analyse(const char *data, int32_t position, int32_t length, AIRESULT_T *results,
                              AIFIELDS_T *fields, int32_t count, unsigned char *out, int32_t out_position) {
    if (count < 0) return 0;
    if (data == nullptr || results == nullptr || fields == nullptr || out == nullptr || position < 0) return count;
    Analysis a{
        reinterpret_cast<const unsigned char *>(data), length, results, fields, count, Output{out, out_position}};
    return analyse(a, position);
}

TAGVET_API int32_t AI_AnalyseStart(const char *data, AIRESULT_T *results, AIFIELDS_T *fields, unsigned char *out,
                                   uint32_t options) {
    g_options |= options;
    if (data == nullptr) return 0;
    const std::size_t n = std::strlen(data);
    const int32_t length = n > static_cast<std::size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(n);
    return AI_Analyse(data, 0, length, results, fields, 0, out, 1);
}

}  // extern "C"
