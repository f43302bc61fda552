// GS1 DataBar Expanded element strings. The value forms are read from
// libzint's own Expanded symbols by a small reader of their element widths
// below, and the expected text is libzint's human-readable text without its
// brackets, with FNC1 (0x80) after every variable-length field that another
// application identifier follows. Inputs libzint cannot make (padding,
// undefined characters, damaged heads) are built from bit strings.
#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "databar/element_string.h"
#include "gs1_element_strings.h"
#include "mervo.h"
#include "testkit/testkit.h"

namespace {

using tarnix::databar::decode_element_string;
using tarnix::databar::kErrCharCount;
using tarnix::databar::kErrGeneralField;
using tarnix::databar::kErrParityBit;
using tarnix::databar::kErrSizeBit;
using tarnix::databar::kFnc1;

using Raw = std::array<uint32_t, MERVO_RAWSIZE>;
using Cooked = std::array<char, MERVO_TEXTSIZE>;

// Entry flags of the value form.
constexpr uint32_t kFinder = 0x80000000u;
constexpr uint32_t kDarkFirst = 0x40000000u;
constexpr uint32_t kMirrored = 0x20000000u;
constexpr uint32_t kExpanded = 0x10000000u;
constexpr uint32_t kGuard = 0xFFFFFFu;

// ---- Reading libzint's symbols ------------------------------------------------

// Index of a set of four widths among all sets with the same total whose
// widest element is at most `widest` (and that hold a 1-module element when
// `narrow`), in lexicographic order: the value of that half of a character.
int set_value(std::span<const int, 4> w, int widest, bool narrow) {
    const int total = w[0] + w[1] + w[2] + w[3];
    int index = 0;
    std::array<int, 4> s{};
    for (s[0] = 1; s[0] <= widest; ++s[0])
        for (s[1] = 1; s[1] <= widest; ++s[1])
            for (s[2] = 1; s[2] <= widest; ++s[2]) {
                s[3] = total - s[0] - s[1] - s[2];
                if (s[3] < 1 || s[3] > widest) continue;
                if (narrow && std::find(s.begin(), s.end(), 1) == s.end()) continue;
                if (std::equal(s.begin(), s.end(), w.begin())) return index;
                ++index;
            }
    return -1;
}

// The value of a 17-module Expanded character from its widths in reading
// order: the group follows from the modules of the odd-numbered elements
// (1st, 3rd, ...); value = odd value * (number of even sets) + even value +
// the group's first value.
int character_value(std::span<const int, 8> w) {
    struct Group {
        int odd_modules, odd_widest, even_widest, even_sets, first;
    };
    static constexpr std::array<Group, 5> kGroups{{
        {12, 7, 2, 4, 0},
        {10, 5, 4, 20, 348},
        {8, 4, 5, 52, 1388},
        {6, 3, 6, 104, 2948},
        {4, 1, 8, 204, 3988},
    }};
    const std::array<int, 4> odd{w[0], w[2], w[4], w[6]};
    const std::array<int, 4> even{w[1], w[3], w[5], w[7]};
    for (const Group &g : kGroups) {
        if (odd[0] + odd[1] + odd[2] + odd[3] != g.odd_modules) continue;
        const int v_odd = set_value(odd, g.odd_widest, true);
        const int v_even = set_value(even, g.even_widest, false);
        if (v_odd < 0 || v_even < 0) return -1;
        return v_odd * g.even_sets + v_even + g.first;
    }
    return -1;
}

// A finder's entry from its five widths left to right: A..F by the first two
// widths of its upright form (a, b, c, 1, 1), mirrored when it stands
// reversed (1, 1, c, b, a).
uint32_t finder_entry(std::span<const int, 5> w) {
    const bool upright = w[3] == 1 && w[4] == 1;
    const int a = upright ? w[0] : w[4];
    const int b = upright ? w[1] : w[3];
    static constexpr std::array<std::array<int, 2>, 6> kFirstTwo{{{1, 8}, {3, 6}, {3, 4}, {3, 2}, {2, 6}, {2, 2}}};
    for (uint32_t v = 0; v < kFirstTwo.size(); ++v)
        if (kFirstTwo[v][0] == a && kFirstTwo[v][1] == b) return kFinder | kExpanded | (upright ? 0 : kMirrored) | v;
    return BADCHAR;
}

struct Symbol {
    std::string text;  // libzint's human-readable text
    Raw raw{};
};

// Encodes `data` (GS1 input with [AI] brackets) as a one-row Expanded symbol
// and reads its elements into the value form the Expanded decode makes:
// guard, then pairs (left character, finder, mirrored right character), the
// last pair possibly without its right character, then guard. Both guards are
// a light and a dark module; between them stand pairs of 17 + 15 + 17
// modules and perhaps a last pair of 17 + 15. Elements alternate in colour
// from the dark bar of the opening guard.
Symbol read_symbol(std::string_view data) {
    testkit::EncodeOptions options;
    options.input_mode = GS1_MODE;
    const testkit::Symbol symbol = testkit::encode(BARCODE_DBAR_EXP, data, options);
    Symbol out;
    if (symbol.status != 0 || symbol.rows.size() != 1 || symbol.rows[0].leading_space != 1) {
        ADD_FAILURE() << data << ": " << symbol.error;
        return out;
    }
    out.text = symbol.text;
    std::vector<int> w;
    for (double x : symbol.pattern().widths) w.push_back(static_cast<int>(x));
    const int pair_modules = symbol.width - 4;

    std::vector<uint32_t> entries{kDarkFirst | kGuard};
    const auto flags_at = [](size_t element) { return element % 2 == 0 ? kDarkFirst : 0; };
    auto character = [&](size_t at, bool mirrored) {
        std::array<int, 8> m;
        std::copy_n(w.begin() + static_cast<std::ptrdiff_t>(at), 8, m.begin());
        if (mirrored) std::reverse(m.begin(), m.end());
        const int v = character_value(m);
        EXPECT_GE(v, 0) << data << ": no character at element " << at;
        entries.push_back(v < 0 ? BADCHAR
                                : static_cast<uint32_t>(v) | kExpanded | (mirrored ? kMirrored : 0) | flags_at(at));
    };
    auto finder = [&](size_t at) {
        entries.push_back(finder_entry(std::span<const int, 5>(w.begin() + static_cast<std::ptrdiff_t>(at), 5)) |
                          flags_at(at));
    };
    size_t at = 1;
    for (int pair = 0; pair < pair_modules / 49; ++pair, at += 21) {
        character(at, false);
        finder(at + 8);
        character(at + 13, true);
    }
    if (pair_modules % 49 == 32) {
        character(at, false);
        finder(at + 8);
        at += 13;
    }
    EXPECT_TRUE(pair_modules % 49 == 0 || pair_modules % 49 == 32) << data;
    EXPECT_EQ(at + 1 + (at % 2), w.size()) << data << ": not a guard after the last pair";
    entries.push_back(kGuard | flags_at(at));
    out.raw[0] = static_cast<uint32_t>(entries.size());
    std::copy(entries.begin(), entries.end(), out.raw.begin() + 1);
    return out;
}

using gs1text::element_string_of;

// ---- Building value forms from bit strings ------------------------------------

// The value form of a symbol whose data characters carry `bits` ('0'/'1',
// spaces ignored, zero-padded to whole characters). 'p' and 's' stand for
// the two bits of the variable-length field as a correct symbol holds them:
// the parity and the size (15 or more) of its symbol-character count. At
// least `min_chars` data characters (the fewest a method-0 symbol has).
Raw raw_from_bits(std::string bits, size_t min_chars = 3) {
    std::erase(bits, ' ');
    const size_t chars = std::max(min_chars, (bits.size() + 11) / 12);
    bits.resize(chars * 12, '0');
    const size_t symbol_chars = chars + 1;
    std::replace(bits.begin(), bits.end(), 'p', symbol_chars % 2 ? '1' : '0');
    std::replace(bits.begin(), bits.end(), 's', symbol_chars >= 15 ? '1' : '0');
    std::vector<uint32_t> entries{kDarkFirst | kGuard, kExpanded | 1234};
    for (size_t c = 0; c < chars; ++c) {
        if (c % 2 == 0) entries.push_back(kFinder | kExpanded | static_cast<uint32_t>(c / 2 % 6));
        entries.push_back(kExpanded | static_cast<uint32_t>(std::stoul(bits.substr(12 * c, 12), nullptr, 2)));
    }
    entries.push_back(kGuard);
    Raw raw{};
    raw[0] = static_cast<uint32_t>(entries.size());
    std::copy(entries.begin(), entries.end(), raw.begin() + 1);
    return raw;
}

struct Decoded {
    int32_t result;
    std::string text;
};

Decoded decode(const Raw &raw) {
    Cooked cooked;
    cooked.fill('#');
    const int32_t r = decode_element_string(raw.data(), cooked.data(), nullptr);
    const auto length = static_cast<uint8_t>(cooked[0]);
    EXPECT_LE(length, MERVO_TEXTSIZE - 1);
    if (length < MERVO_TEXTSIZE - 1) {
        EXPECT_EQ(cooked[1 + length], '\0') << "text not terminated";
    }
    return {r, std::string(cooked.data() + 1, length)};
}

// The method field as it stands in the first data character after the
// linkage flag, as many bits as `prefix` has.
std::string method_bits(const Raw &raw, size_t length) {
    std::string s;
    for (size_t i = 0; i < length; ++i) s += (raw[4] >> (10 - i)) & 1 ? '1' : '0';
    return s;
}

int symbol_characters(const Raw &raw) {
    int k = 1;
    for (uint32_t i = 4; i < raw[0]; ++i) k += (raw[i] & kFinder) == 0 || raw[i] == BADCHAR;
    return k;
}

// Seven bits of a numeric-mode pair (a "digit" 10 is FNC1).
std::string pair_bits(int first, int second) {
    std::string s;
    const int v = 11 * first + second + 8;
    for (int i = 6; i >= 0; --i) s += (v >> i) & 1 ? '1' : '0';
    return s;
}

// The value form with entry `at` removed, or with `value` inserted before it.
Raw without_entry(Raw raw, uint32_t at) {
    std::copy(raw.begin() + at + 1, raw.end(), raw.begin() + at);
    --raw[0];
    return raw;
}
Raw with_entry(Raw raw, uint32_t at, uint32_t value) {
    std::copy_backward(raw.begin() + at, raw.end() - 1, raw.end());
    raw[at] = value;
    ++raw[0];
    return raw;
}

// Readable form of a text: FNC1 as "<FNC1>".
std::string shown(std::string_view s) {
    std::string out;
    for (char c : s) out += c == kFnc1 ? std::string("<FNC1>") : std::string(1, c);
    return out;
}

// ---- Symbols of every encodation method ---------------------------------------

struct MethodCase {
    const char *data;    // libzint input
    const char *method;  // the method field libzint must have chosen
};

// Every encodation method; odd and even symbol-character counts; the
// general-purpose field in numeric, alphanumeric and ISO/IEC 646 modes with
// lowercase letters and punctuation; FNC1 inside the field.
constexpr MethodCase kMethodCases[] = {
    // (01) alone and with further data: "1"
    {"[01]00012345678905", "1"},
    {"[01]10012345678902[10]ABC123", "1"},
    {"[01]98765432109879[21]12345[10]a-b.c/d", "1"},
    {"[01]00012345678905[17]251231[10]LOT7", "1"},
    // general-purpose only: "00"
    {"[10]abc", "00"},
    {"[10]1", "00"},
    {"[90]123456789", "00"},
    {"[90]123456789012345678901234567890[91]123456789012345678901234567890", "00"},
    {"[90]123456789012345678901234567890[91]12345678901234567890123456789012345", "00"},
    {"[21]A1b2C3-d/e.f*G,h", "00"},
    {"[91]!\"%&'()*+,-./:;<=>?_", "00"},
    {"[10]ABC[21]xyz[90]12", "00"},
    {"[10]123[11]991231[21]9", "00"},
    {"[8020]ab12CD34[415]5412345678908", "00"},
    {"[00]123456789012345675[10]zZ9", "00"},
    {"[02]00012345678905[37]12[400]PO-77a", "00"},
    // (01) + (3103): "0100", weight up to 32767
    {"[01]90012345678908[3103]001750", "0100"},
    {"[01]90012345678908[3103]032767", "0100"},
    // (01) + (3202)/(3203): "0101"
    {"[01]90012345678908[3202]009999", "0101"},
    {"[01]90012345678908[3202]000000", "0101"},
    {"[01]90012345678908[3203]000000", "0101"},
    {"[01]90012345678908[3203]022767", "0101"},
    // (01) + (392x) price: "01100"
    {"[01]90012345678908[3920]1", "01100"},
    {"[01]90012345678908[3922]795", "01100"},
    {"[01]90012345678908[3923]123456789012345[21]ab", "01100"},
    // (01) + (393x) currency and price: "01101"
    {"[01]90012345678908[3932]978125", "01101"},
    {"[01]90012345678908[3931]8401[10]X-9", "01101"},
    // (01) + (310x)/(320x) + optional date: "0111" + 3 bits
    {"[01]90012345678908[3100]012345[11]991231", "0111000"},
    {"[01]90012345678908[3205]099999[11]000100", "0111001"},
    {"[01]90012345678908[3102]000156[13]010101", "0111010"},
    {"[01]90012345678908[3201]012345[13]240229", "0111011"},
    {"[01]90012345678908[3104]012345[15]991231", "0111100"},
    {"[01]90012345678908[3200]000001[15]000131", "0111101"},
    {"[01]90012345678908[3103]000123[17]200101", "0111110"},
    {"[01]90012345678908[3203]032767[17]991200", "0111111"},
    {"[01]90012345678908[3101]000100", "0111000"},
    {"[01]90012345678908[3205]000100", "0111001"},
};

TEST(DataBarElementString, LibzintSymbolsOfEveryMethodDecodeToTheirElementString) {
    std::set<std::string> methods;
    std::set<int> parities;
    bool long_symbol = false;
    for (const MethodCase &c : kMethodCases) {
        SCOPED_TRACE(c.data);
        const Symbol symbol = read_symbol(c.data);
        const std::string method(c.method);
        EXPECT_EQ(method_bits(symbol.raw, method.size()), method) << "libzint chose another method";
        const Decoded d = decode(symbol.raw);
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(shown(d.text), shown(element_string_of(symbol.text))) << symbol.text;
        methods.insert(method);
        parities.insert(symbol_characters(symbol.raw) % 2);
        long_symbol = long_symbol || symbol_characters(symbol.raw) >= 15;
    }
    EXPECT_EQ(methods.size(), 14u);
    EXPECT_EQ(parities.size(), 2u);
    EXPECT_TRUE(long_symbol);
}

// The general-purpose field where libzint cannot reach: characters it never
// writes, and the bits left at the end. Heads: "0 00 ps" is method 0 with its
// variable-length field; "0000" latches numeric to alphanumeric, "00100"
// alphanumeric to ISO/IEC 646, "000" either back to numeric.
TEST(DataBarElementString, GeneralPurposeFieldFromBits) {
    const std::string iso = "0 00 ps 0000 00100 ";
    const std::string alnum = "0 00 ps 0000 ";
    const std::string seven_pairs = pair_bits(1, 2) + pair_bits(3, 4) + pair_bits(5, 6) + pair_bits(7, 8) +
                                    pair_bits(9, 0) + pair_bits(1, 2) + pair_bits(3, 4);
    struct Case {
        const char *name;
        std::string bits;
        std::string text;  // FNC1 written as "<FNC1>"
    };
    const Case cases[] = {
        // "^" (alphanumeric 63, ISO 253) is kept and returns to numeric mode,
        // where the next seven bits are the pair "04".
        {"alphanumeric circumflex", alnum + "111111" + pair_bits(0, 4), "^04"},
        {"ISO space and circumflex", iso + "11111100 11111101" + pair_bits(0, 4), " ^04"},
        {"ISO upper and lower case", iso + "1000000 1011001 1011010 1110011", "AZaz"},
        {"ISO punctuation", iso + "11101000 11101001 11101111 11110101 11111011", "!\"*:_"},
        {"alphanumeric punctuation", alnum + "111010 111011 111100 111101 111110", "*,-./"},
        // FNC1 inside the field stays; FNC1 in a letter mode returns to numeric.
        {"FNC1 inside", alnum + "100000 01111" + pair_bits(1, 2), "A<FNC1>12"},
        {"FNC1 pair inside", "0 00 ps " + pair_bits(1, 10) + pair_bits(2, 3), "1<FNC1>23"},
        // A last odd digit in numeric mode: 4 to 6 bits left hold digit + 1;
        // 0000 is the latch that pads, and 1011..1111 cannot start a pair.
        {"last digit 0", "0 00 ps " + seven_pairs + "0001 00", "123456789012340"},
        {"last digit 9", "0 00 ps " + seven_pairs + "1010 00", "123456789012349"},
        {"padding latch", "0 00 ps " + seven_pairs + "0000 00", "12345678901234"},
        {"no digit 10", "0 00 ps " + seven_pairs + "1011 00", "12345678901234"},
        // A trailing FNC1 is dropped, whether a pair or five bits in a letter
        // mode with nothing after it.
        {"trailing FNC1 pair", "0 00 ps " + pair_bits(1, 2) + pair_bits(3, 10), "123"},
        {"trailing FNC1 in alphanumeric", alnum + "100000 100001 01011 01100 01111", "AB67"},
        {"trailing FNC1 in ISO", iso + "11101000 11101000 01111 0", "!!"},
        // A character is read only when all of its bits are there: a 5-bit
        // digit with 2 bits after it counts, the start of a longer one
        // (5 bits of a 7-bit letter) does not.
        {"ISO digit before 2 bits", iso + "1011010 11101000 01010 00", "a!5"},
        {"ISO letter cut short", iso + "1011010 1011010 1011010 1011010 10000 0", "aaaa"},
        {"alphanumeric letter cut short", alnum + "100000 100001 00110 00111 10000", "AB12"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(raw_from_bits(c.bits));
        EXPECT_EQ(d.result, 0);
        EXPECT_EQ(shown(d.text), c.text);
    }
}

// Compressed fields at their limits, from bits: the weight boundary of
// (3202)/(3203) and the date values 0 and 38400 come from libzint symbols
// above; here the values no encoder writes.
TEST(DataBarElementString, CompressedFieldsFromBits) {
    // GTIN 9 001234 567890 (check digit 8) in four 10-bit groups.
    const std::string gtin = "0000000001 0011101010 1000110111 1101111010";
    struct Case {
        const char *name;
        std::string bits;
        int32_t result;
        std::string text;
    };
    const Case cases[] = {
        {"method 1, first digit 9", "0 1 ps 1001 " + gtin, 0, "0190012345678908"},
        {"method 1, first digit 10", "0 1 ps 1010 " + gtin, kErrGeneralField, ""},
        {"method 1, group 1000", "0 1 ps 0000 1111101000 " + gtin.substr(11), kErrGeneralField, ""},
        {"method 4, largest weight", "0 0100 " + gtin + " 111111111111111", 0, "01900123456789083103032767"},
        {"method 5, largest weight", "0 0101 " + gtin + " 111111111111111", 0, "01900123456789083203022767"},
        {"method 13, currency 999", "0 01101 ps " + gtin + " 01 1111100111 " + pair_bits(1, 2), 0,
         "0190012345678908393199912"},
        {"method 13, currency 1000", "0 01101 ps " + gtin + " 01 1111101000 " + pair_bits(1, 2), kErrGeneralField, ""},
        // 20-bit weight 1048575: decimal position 10; date 38400: none.
        {"method 56, weight beyond 999999", "0 0111000 " + gtin + " 1111 1111111111111111 1001011000000000", 0,
         "01900123456789083110048575"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(raw_from_bits(c.bits));
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(shown(d.text), c.text);
    }
}

// Every failure, from damaged real symbols and from bits. A failed decode
// leaves an empty text.
TEST(DataBarElementString, FailuresGiveTheirCodes) {
    const Raw method1 = read_symbol("[01]00012345678905").raw;              // 5 symbol characters
    const Raw method4 = read_symbol("[01]90012345678908[3103]001750").raw;  // exactly 6
    const Raw method12 = read_symbol("[01]90012345678908[3922]795").raw;
    const Raw method56 = read_symbol("[01]90012345678908[3100]012345[11]991231").raw;  // exactly 8
    const Raw long0 = read_symbol("[90]123456789012345678901234567890[91]12345678901234567890123456789012345").raw;
    auto flipped = [](Raw raw, uint32_t bit) {
        raw[4] ^= 1u << bit;
        return raw;
    };
    Raw too_few_entries = method1;
    too_few_entries[0] = 3;
    Raw huge_count = method1;
    huge_count[0] = 0xFFFFFFFFu;
    const std::string gtin(40, '0');
    struct Case {
        const char *name;
        Raw raw;
        int32_t result;
    };
    const Case cases[] = {
        {"no first data character", too_few_entries, kErrCharCount},
        {"count beyond the buffer", huge_count, kErrCharCount},
        {"method 4 with 5 symbol characters", without_entry(method4, method4[0] - 1), kErrCharCount},
        {"method 56 with 9 symbol characters", with_entry(method56, method56[0], kExpanded | 7), kErrCharCount},
        {"method 0 with 3 symbol characters", raw_from_bits("0 00 ps " + pair_bits(1, 2), 2), kErrCharCount},
        {"method 1 with 23 symbol characters", raw_from_bits("0 1 ps 0000" + gtin, 22), kErrCharCount},
        {"method 13 with 6 symbol characters", raw_from_bits("0 01101 ps" + gtin + "00 0000000000", 5), kErrCharCount},
        {"method 1, parity bit", flipped(method1, 9), kErrParityBit},
        {"method 12, parity bit", flipped(method12, 5), kErrParityBit},
        {"method 0, parity bit", flipped(long0, 8), kErrParityBit},
        {"method 1, size bit set below 15", flipped(method1, 8), kErrSizeBit},
        {"method 0, size bit clear at 22", flipped(long0, 7), kErrSizeBit},
        {"ISO tilde 254", raw_from_bits("0 00 ps 0000 00100 11111110"), kErrGeneralField},
        {"ISO tilde 255", raw_from_bits("0 00 ps 0000 00100 1011010 11111111"), kErrGeneralField},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Decoded d = decode(c.raw);
        EXPECT_EQ(d.result, c.result);
        EXPECT_EQ(d.text, "");
    }
}

// An undecodable character among the data characters adds its low 12 bits
// (all ones) and counts as a symbol character; finders never add bits.
TEST(DataBarElementString, UndecodableCharacterCountsAsData) {
    Raw raw = read_symbol("[01]90012345678908[3103]001750").raw;
    ASSERT_EQ(decode(raw).text, "01900123456789083103001750");
    // The last data character holds the low 12 of the 15 weight bits.
    raw[raw[0] - 1] = BADCHAR;
    const Decoded d = decode(raw);
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.text, "01900123456789083103004095");
}

// A data error is reported on the diagnostics stream (standard output by
// default); other failures and successes write nothing.
TEST(DataBarElementString, DataErrorsAreReported) {
    auto written = [](const Raw &raw) {
        std::FILE *f = std::tmpfile();
        EXPECT_NE(f, nullptr);
        if (f == nullptr) return std::string();
        Cooked cooked{};
        decode_element_string(raw.data(), cooked.data(), f);
        std::rewind(f);
        std::string s;
        for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
        std::fclose(f);
        return s;
    };
    const Raw tilde = raw_from_bits("0 00 ps 0000 00100 11111110");
    EXPECT_EQ(written(tilde), "\ndecode error!\n");
    EXPECT_EQ(written(raw_from_bits("0 1 ps 1010" + std::string(40, '0'))), "\ndecode error!\n");
    EXPECT_EQ(written(read_symbol("[10]abc").raw), "");
    EXPECT_EQ(written(raw_from_bits("0 00 ps", 1)), "");

    testing::internal::CaptureStdout();
    Cooked cooked{};
    EXPECT_EQ(decode_element_string(tilde.data(), cooked.data()), kErrGeneralField);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\ndecode error!\n");
}

// Random element strings: a GTIN (often with a compressed weight, price or
// date after it) or none, then free-text and numeric fields of random
// length, drawn from every character a GS1 field may hold.
std::string random_element_string(std::mt19937 &rng) {
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    auto digits = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>('0' + pick(10));
        return s;
    };
    static constexpr std::string_view kCset82 =
        "!\"%&'()*+,-./0123456789:;<=>?ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    static constexpr std::string_view kUpper = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-./*,";
    auto text = [&](int n) {
        // Mostly one alphabet per field, so that every mode gets long runs.
        const std::string_view from = pick(2) ? kCset82 : kUpper;
        std::string s;
        for (int i = 0; i < n; ++i) s += from[static_cast<size_t>(pick(static_cast<int>(from.size())))];
        return s;
    };
    auto gtin = [&](char first) {
        std::string g = std::string(1, first) + digits(12);
        int sum = 0;
        for (int i = 0; i < 13; ++i) sum += (g[static_cast<size_t>(i)] - '0') * (i % 2 == 0 ? 3 : 1);
        return g + static_cast<char>('0' + (10 - sum % 10) % 10);
    };
    auto date = [&] { return digits(2) + "0" + std::to_string(1 + pick(9)) + "1" + std::to_string(pick(10)); };
    std::string s;
    switch (pick(6)) {
        case 0: break;
        case 1: s += "[01]" + gtin(static_cast<char>('0' + pick(10))); break;
        case 2:
            s += "[01]" + gtin('9') + "[3" + std::to_string(1 + pick(2)) + "0" + std::to_string(pick(6)) + "]0" +
                 digits(5);
            if (pick(2)) s += "[1" + std::to_string(1 + 2 * pick(4)) + "]" + date();
            break;
        case 3: s += "[01]" + gtin('9') + "[392" + std::to_string(pick(4)) + "]" + digits(1 + pick(8)); break;
        case 4:
            s += "[01]" + gtin('9') + "[393" + std::to_string(pick(4)) + "]" + digits(3) + digits(1 + pick(8));
            break;
        default: s += "[01]" + gtin('9') + "[3103]0" + digits(5); break;
    }
    for (int fields = pick(4); fields > 0 || s.empty(); --fields) {
        switch (pick(4)) {
            case 0: s += "[10]" + text(1 + pick(20)); break;
            case 1: s += "[21]" + text(1 + pick(20)); break;
            case 2: s += "[90]" + digits(1 + pick(30)); break;
            default: s += "[17]" + date(); break;
        }
    }
    return s;
}

TEST(DataBarElementString, RandomLibzintSymbolsDecodeToTheirElementString) {
    std::mt19937 rng(20240601);
    int decoded = 0;
    for (int i = 0; i < 600; ++i) {
        const std::string data = random_element_string(rng);
        testkit::EncodeOptions options;
        options.input_mode = GS1_MODE;
        if (testkit::encode(BARCODE_DBAR_EXP, data, options).status != 0) continue;  // too long for one symbol
        SCOPED_TRACE(data);
        const Symbol symbol = read_symbol(data);
        const Decoded d = decode(symbol.raw);
        ASSERT_EQ(d.result, 0);
        ASSERT_EQ(shown(d.text), shown(element_string_of(symbol.text)));
        ++decoded;
    }
    EXPECT_GT(decoded, 400);
}

}  // namespace
