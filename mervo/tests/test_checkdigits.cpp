// Check-digit methods: the method table of every symbology, hand-worked
// values, check characters that libzint puts into real symbols, and buffers
// whose counts do not fit.
#include <gtest/gtest.h>
#include <zint.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "decoders/checkdigits.h"
#include "decoders/symbology.h"
#include "mervo.h"
#include "testkit/testkit.h"

namespace {

using tarnix::CheckMethod;
using tarnix::symbology;

using Raw = std::array<uint32_t, MERVO_RAWSIZE>;
using Text = std::array<char, MERVO_TEXTSIZE>;

Raw raw_of(std::initializer_list<uint32_t> values) {
    Raw r{};
    r[0] = static_cast<uint32_t>(values.size());
    size_t i = 1;
    for (uint32_t v : values) r[i++] = v;
    return r;
}

Raw raw_of(const std::vector<uint32_t> &values) {
    Raw r{};
    r[0] = static_cast<uint32_t>(values.size());
    for (size_t i = 0; i < values.size(); ++i) r[i + 1] = values[i];
    return r;
}

// Character codes of a string as values.
std::vector<uint32_t> codes(std::string_view s) {
    std::vector<uint32_t> v;
    for (char c : s) v.push_back(static_cast<uint8_t>(c));
    return v;
}

Text text_of(std::string_view s) {
    Text t{};
    t[0] = static_cast<char>(s.size());
    std::memcpy(t.data() + 1, s.data(), s.size());
    return t;
}

// Both results as the framework stores them: 16 bits.
struct Results {
    uint16_t computed;
    uint16_t read;
};

Results apply(const CheckMethod &m, const Raw &raw, const Text &text) {
    return {static_cast<uint16_t>(m.compute(raw.data(), text.data())),
            static_cast<uint16_t>(m.read(raw.data(), text.data()))};
}

Results apply_raw(const CheckMethod &m, const Raw &raw) { return apply(m, raw, Text{}); }
Results apply_text(const CheckMethod &m, std::string_view s) { return apply(m, Raw{}, text_of(s)); }

const CheckMethod &method(int symb, int j) { return symbology(symb).method[j]; }

std::string zint_text(int symbology, std::string_view data, int option_2) {
    testkit::EncodeOptions o;
    o.option_2 = option_2;
    const testkit::Symbol s = testkit::encode(symbology, data, o);
    EXPECT_TRUE(s.ok()) << data << ": " << s.error;
    return s.text;
}

TEST(CheckMethods, EverySymbologyCarriesItsTwoMethods) {
    struct Row {
        int symb;
        const char *title0;
        uint32_t flags0;
        const char *title1;
        uint32_t flags1;
    };
    const Row rows[] = {
        {EAN, "Check digit", 3, "Addon parity", 1},
        {C39, "MOD 43 check character", 0, "Weighted MOD 43 check character", 0},
        {ITF, "Check digit", 2, "Not implemented", 0},
        {CBAR, "Check character", 0, "Not implemented", 0},
        {C128, "Check character", 1, "Not implemented", 0},
        {RSS, "GS-1 Databar Parity", 1, "EAN/UCC Check Digit", 3},
        {MSI, "MOD 10 check digit", 1, "MOD 11 check digit", 0},
        {C93, "Check character C", 1, "Check character K", 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.symb);
        EXPECT_STREQ(method(r.symb, 0).title, r.title0);
        EXPECT_EQ(method(r.symb, 0).flags, r.flags0);
        EXPECT_STREQ(method(r.symb, 1).title, r.title1);
        EXPECT_EQ(method(r.symb, 1).flags, r.flags1);
        for (int j = 0; j < 2; ++j) {
            EXPECT_NE(method(r.symb, j).compute, nullptr);
            EXPECT_NE(method(r.symb, j).read, nullptr);
        }
    }
}

TEST(CheckMethods, EmptyMethodsAreNeverChecked) {
    const Raw raw = raw_of({104, 1, 2, 6, 106});
    const Text text = text_of("12345670");
    for (const auto &[symb, j] : {std::pair{ITF, 1}, std::pair{C128, 1}, std::pair{RSS, 0}}) {
        const Results r = apply(method(symb, j), raw, text);
        EXPECT_EQ(r.computed, CDNOCHK) << symb;
        EXPECT_EQ(r.read, CDNOCHK) << symb;
    }
    // The empty Codabar method still names the check position to read, but
    // computes nothing.
    EXPECT_EQ(apply_raw(method(CBAR, 1), raw_of(codes("A37859+B"))).computed, CDNOCHK);
}

// ---- EAN/UPC ----------------------------------------------------------------

TEST(EanCheckDigit, HandWorkedTexts) {
    struct Case {
        std::string text;
        int computed;  // as stored: a character, or 65535 for -1
        int read;
    };
    const Case cases[] = {
        {"96385074", '4', '4'},             // EAN-8: 3 x 24 + 14 = 86
        {"96385070", '4', '0'},             // wrong check digit is read as printed
        {"4006381333931 12345", '1', '1'},  // EAN-13 with five-digit add-on: add-on ignored
        {"4006381333931 12", '1', '1'},     // two-digit add-on
        {"96385074 12", '4', '4'},          // EAN-8 with two-digit add-on (length 11)
        {"96385074012", '9', 65535},        // length 11 without a blank: nothing to read
        {"9638507401234", '8', '4'},        // length 13: character 13 is read
        {"5", 65535, '5'},                  // too short to compute
        {"", 65535, 65535},
    };
    for (const Case &c : cases) {
        const Results r = apply_text(method(EAN, 0), c.text);
        EXPECT_EQ(r.computed, c.computed) << c.text;
        EXPECT_EQ(r.read, c.read) << c.text;
    }
}

TEST(EanCheckDigit, AgreesWithLibzint) {
    for (const char *data : {"501234567890", "400638133393", "000000000000", "999999999999", "9638507", "0012345",
                             "123456789012+12", "501234567890+86104"}) {
        std::string text = zint_text(BARCODE_EANX, data, 0);
        ASSERT_FALSE(text.empty());
        // The decoder's text separates an add-on with a blank.
        for (char &c : text)
            if (c == '+') c = ' ';
        const Results r = apply_text(method(EAN, 0), text);
        EXPECT_EQ(r.computed, r.read) << text;
        EXPECT_EQ(r.computed, static_cast<uint8_t>(
                                  text[text.find(' ') == std::string::npos ? text.size() - 1 : text.find(' ') - 1]))
            << text;
    }
}

// Values 17, 19 (, 21, 23, 25) carry an add-on digit and bit value 16 for odd parity.
Raw addon_values(std::initializer_list<std::pair<int, bool>> digits) {
    std::vector<uint32_t> v(16, 0);
    for (const auto &[digit, odd] : digits) {
        v.push_back(static_cast<uint32_t>(digit) | (odd ? 16u : 0u));
        v.push_back(':');  // an add-on delimiter sits between the digits
    }
    v.pop_back();
    return raw_of(v);
}

TEST(EanAddonParity, TwoAndFiveDigitAddons) {
    struct Case {
        const char *what;
        Raw raw;
        int computed, read;
    };
    const Case cases[] = {
        {"12 odd-odd", addon_values({{1, true}, {2, true}}), 0, 0},
        {"12 even-odd", addon_values({{1, false}, {2, true}}), 2, 0},
        {"35 odd-even", addon_values({{3, true}, {5, false}}), 1, 3},
        {"86 even-even", addon_values({{8, false}, {6, false}}), 3, 2},
        // 52495: 3 x (5 + 4 + 5) + 9 x (2 + 9) = 141, check 1, parity pattern even-odd-even-odd-odd.
        {"52495", addon_values({{5, false}, {2, true}, {4, false}, {9, true}, {5, true}}), 1, 1},
        // 86104: 3 x (8 + 1 + 4) + 9 x (6 + 0) = 93, check 3, pattern even-odd-odd-odd-even.
        {"86104", addon_values({{8, false}, {6, true}, {1, true}, {0, true}, {4, false}}), 3, 3},
        // All five odd is no pattern of the table.
        {"all odd", addon_values({{8, true}, {6, true}, {1, true}, {0, true}, {4, true}}), 65535, 3},
        {"no add-on", raw_of(std::vector<uint32_t>(18, 1)), CDNOCHK, CDNOCHK},
        {"empty", raw_of({}), CDNOCHK, CDNOCHK},
    };
    for (const Case &c : cases) {
        const Results r = apply_raw(method(EAN, 1), c.raw);
        EXPECT_EQ(r.computed, c.computed) << c.what;
        EXPECT_EQ(r.read, c.read) << c.what;
    }
}

// ---- Code 39 -----------------------------------------------------------------

Raw code39_values(std::string_view data_and_check) {
    std::vector<uint32_t> v{'*'};
    for (uint32_t c : codes(data_and_check)) v.push_back(c);
    v.push_back('*');
    return raw_of(v);
}

TEST(Code39Mod43, HandWorkedValues) {
    struct Case {
        const char *symbol;  // data and check character between the "*"s
        char plain, weighted;
    };
    const Case cases[] = {
        {"CODE39W", 'W', '0'},  // numbers sum to 75: character 32, the letter W; weighted 301 = 7 x 43
        {"AB?", 'L', 'V'},      // 10 + 11 = 21; weighted 2 x 10 + 1 x 11 = 31
        {"A?", 'A', 'A'},       // one data character
        {"?", '0', '0'},        // no data: "0"
        {"a#?", '0', '0'},      // characters outside the set count 0
    };
    for (const Case &c : cases) {
        const Raw raw = code39_values(c.symbol);
        EXPECT_EQ(apply_raw(method(C39, 0), raw).computed, static_cast<uint8_t>(c.plain)) << c.symbol;
        EXPECT_EQ(apply_raw(method(C39, 1), raw).computed, static_cast<uint8_t>(c.weighted)) << c.symbol;
        const uint16_t check = static_cast<uint8_t>(c.symbol[std::strlen(c.symbol) - 1]);
        EXPECT_EQ(apply_raw(method(C39, 0), raw).read, check);
        EXPECT_EQ(apply_raw(method(C39, 1), raw).read, check);
    }
    EXPECT_EQ(apply_raw(method(C39, 0), raw_of(codes("**"))).computed, '0');
}

TEST(Code39Mod43, WeightsKeepGrowingPastTheSetSize) {
    // 60 data characters: the weights 1 .. 60 reduced modulo 43 give the same
    // sum as the plain weights.
    constexpr std::string_view set = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
    std::string data;
    for (int i = 0; i < 60; ++i) data += set[static_cast<size_t>(i * 7 % 43)];
    int sum = 0;
    for (size_t k = 1; k <= data.size(); ++k)
        sum += static_cast<int>(k) * static_cast<int>(set.find(data[data.size() - k]));
    const Raw raw = code39_values(data + "?");
    EXPECT_EQ(apply_raw(method(C39, 1), raw).computed, static_cast<uint8_t>(set[static_cast<size_t>(sum % 43)]));
}

TEST(Code39Mod43, AgreesWithLibzint) {
    for (const char *data : {"CODE39", "ABC 123", "Z%", "X", "HELLO-WORLD.", "$/+%", "0", "TARNIX 2 0 26 4",
                             "THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG 0123456789"}) {
        std::string text = zint_text(BARCODE_CODE39, data, 1);  // "*", data, check, "*"
        ASSERT_GE(text.size(), 3u);
        for (char &c : text)
            if (c == '_') c = ' ';  // libzint shows a blank check character as "_"
        const Raw raw = raw_of(codes(text));
        const Results r = apply_raw(method(C39, 0), raw);
        EXPECT_EQ(r.computed, r.read) << text;
    }
}

// ---- ITF and GS1 ---------------------------------------------------------------

TEST(ItfCheckDigit, TextCases) {
    struct Case {
        const char *text;
        int computed, read;
    };
    const Case cases[] = {
        {"12345670", '0', '0'}, {"12345678", '0', '8'}, {"7", '0', '7'},  // nothing to weigh
        {"", '0', 65535},                                                 // nothing to read either
        {"00", '0', '0'},
    };
    for (const Case &c : cases) {
        const Results r = apply_text(method(ITF, 0), c.text);
        EXPECT_EQ(r.computed, c.computed) << c.text;
        EXPECT_EQ(r.read, c.read) << c.text;
    }
}

TEST(ItfCheckDigit, AgreesWithLibzint) {
    for (const char *data : {"1234567", "0", "98765432109", "5555555"}) {
        const std::string text = zint_text(BARCODE_C25INTER, data, 1);
        const Results r = apply_text(method(ITF, 0), text);
        EXPECT_EQ(r.computed, r.read) << text;
    }
    for (const char *data : {"1234567890123", "0950110153000", "1540014128876"}) {
        const std::string text = zint_text(BARCODE_ITF14, data, 0);
        ASSERT_EQ(text.size(), 14u);
        EXPECT_EQ(apply_text(method(ITF, 0), text).computed, static_cast<uint8_t>(text[13])) << text;
    }
}

TEST(Gs1CheckDigit, FourteenDigitsOnly) {
    struct Case {
        const char *text;
        int computed, read;
    };
    const Case cases[] = {
        {"20012345678909", 9, 9},
        {"20012345678900", 9, 0},
        {"2001234567890", CDNOCHK, CDNOCHK},    // 13 characters: never compared
        {"200123456789090", CDNOCHK, CDNOCHK},  // 15 characters
        {"", CDNOCHK, CDNOCHK},
    };
    for (const Case &c : cases) {
        const Results r = apply_text(method(RSS, 1), c.text);
        EXPECT_EQ(r.computed, c.computed) << c.text;
        EXPECT_EQ(r.read, c.read) << c.text;
    }
}

TEST(Gs1CheckDigit, AgreesWithLibzint) {
    for (const char *data : {"2001234567890", "0950110153000", "1234567890123", "0000000000000"}) {
        const std::string text = zint_text(BARCODE_DBAR_OMN, data, 0);  // "(01)" and 14 digits
        ASSERT_EQ(text.size(), 18u) << text;
        const Results r = apply_text(method(RSS, 1), text.substr(4));
        EXPECT_EQ(r.computed, r.read) << text;
        EXPECT_EQ(r.read, text[17] - '0');
    }
}

// ---- Codabar -------------------------------------------------------------------

TEST(CodabarMod16, HandWorkedAndLibzint) {
    // A 37859 B: 16 + 32 + 17 = 65, 65 modulo 16 = 1, check number 15 "+".
    const Results r = apply_raw(method(CBAR, 0), raw_of(codes("A37859+B")));
    EXPECT_EQ(r.computed, '+');
    EXPECT_EQ(r.read, '+');
    // Characters outside the set count 0; a wrong check is read as printed.
    EXPECT_EQ(apply_raw(method(CBAR, 0), raw_of(codes("A3x7859+B"))).computed, '+');
    EXPECT_EQ(apply_raw(method(CBAR, 0), raw_of(codes("A378595B"))).read, '5');
    for (const char *data : {"A37859B", "C1234D", "B-$:/.+0D", "A0A", "D9876543210C"}) {
        const std::string text = zint_text(BARCODE_CODABAR, data, 2);  // check shown before the stop
        const Results z = apply_raw(method(CBAR, 0), raw_of(codes(text)));
        EXPECT_EQ(z.computed, z.read) << text;
    }
}

// ---- Code 128 ------------------------------------------------------------------

TEST(Code128Mod103, HandWorked) {
    EXPECT_EQ(apply_raw(method(C128, 0), raw_of({104, 1, 2, 6, 106})).computed, 6);  // 104 + 1 + 4 = 109
    EXPECT_EQ(apply_raw(method(C128, 0), raw_of({104, 1, 2, 6, 106})).read, 6);
    EXPECT_EQ(apply_raw(method(C128, 0), raw_of({105, 12, 34, 56, 0, 106})).computed, (105 + 12 + 68 + 168) % 103);
    // Start and stop only: the start value alone.
    EXPECT_EQ(apply_raw(method(C128, 0), raw_of({104, 1, 106})).computed, 1);
}

// libzint's check character, read from its module row: the 11 modules
// before the 13-module stop; compared with the pattern of the value our
// method computes, taken from a symbol that holds that value as data.
TEST(Code128Mod103, AgreesWithLibzintSymbols) {
    auto modules = [](std::string_view data) {
        return testkit::modules_of(testkit::encode(BARCODE_CODE128, data).pattern());
    };
    const std::string start_b = "11010010000";
    int compared = 0;
    for (const char *data : {"Hello", "zint test", "abc", "Tarnix verifier", "a-b=c", "qwerty{}|~", "x"}) {
        const std::string m = modules(data);
        ASSERT_EQ(m.substr(0, 11), start_b) << data;
        std::vector<uint32_t> v{104};
        for (char c : std::string_view(data)) v.push_back(static_cast<uint32_t>(c - 32));
        v.push_back(0);  // check placeholder
        v.push_back(106);
        const int check = apply_raw(method(C128, 0), raw_of(v)).computed;
        if (check > 94) continue;  // no single data character in code set B carries it
        const std::string single = modules(std::string(1, static_cast<char>(check + 32)));
        EXPECT_EQ(m.substr(m.size() - 24, 11), single.substr(11, 11)) << data;
        ++compared;
    }
    EXPECT_GE(compared, 5);
}

// ---- MSI Plessey -----------------------------------------------------------------

Raw msi_values(std::string_view digits) {
    std::vector<uint32_t> v{123};
    for (char c : digits) v.push_back(static_cast<uint32_t>(c - '0'));
    v.push_back(125);
    return raw_of(v);
}

TEST(MsiMod10, HandWorkedAndLibzint) {
    // 1234567: digits 7 5 3 1 as 1357, doubled 2714 -> 14, plus 2 + 4 + 6 = 26, check 4.
    EXPECT_EQ(apply_raw(method(MSI, 0), msi_values("12345674")).computed, 4);
    EXPECT_EQ(apply_raw(method(MSI, 0), msi_values("12345674")).read, 4);
    EXPECT_EQ(apply_raw(method(MSI, 0), msi_values("0")).computed, 0);  // no data at all
    // Long symbols form numbers far wider than any machine word.
    for (const char *data : {"1234567", "0", "9", "80523", "999999999999999999999999999999",
                             "1234567890123456789012345678901234567890", "55555555555555555555"}) {
        const std::string text = zint_text(BARCODE_MSI_PLESSEY, data, 1);
        const Results r = apply_raw(method(MSI, 0), msi_values(text));
        EXPECT_EQ(r.computed, r.read) << text;
    }
}

TEST(MsiMod11, CheckDigitBeforeTheMod10Digit) {
    // 1234567: 2x7 + 3x6 + 4x5 + 5x4 + 6x3 + 7x2 + 2x1 = 106, 106 mod 11 = 7, check 4.
    EXPECT_EQ(apply_raw(method(MSI, 1), msi_values("123456741")).computed, 4);
    EXPECT_EQ(apply_raw(method(MSI, 1), msi_values("123456741")).read, 4);
    // A check of 10 is carried as the two digits 1 0.
    EXPECT_EQ(apply_raw(method(MSI, 1), msi_values("6106")).computed, 10);
    EXPECT_EQ(apply_raw(method(MSI, 1), msi_values("6106")).read, 10);
    // Too short to hold a check digit in front of the modulo-10 digit.
    EXPECT_EQ(apply_raw(method(MSI, 1), msi_values("5")).computed, CDNOCHK);
    for (const char *data : {"1234567", "6", "0", "80523", "31", "1234567890123456789", "5555555555"}) {
        const std::string text = zint_text(BARCODE_MSI_PLESSEY, data, 4);  // modulo 11, then modulo 10
        const Raw raw = msi_values(text);
        const Results r11 = apply_raw(method(MSI, 1), raw);
        EXPECT_EQ(r11.computed, r11.read) << text;
        const Results r10 = apply_raw(method(MSI, 0), raw);
        EXPECT_EQ(r10.computed, r10.read) << text;
    }
}

// ---- Code 93 --------------------------------------------------------------------

// Code 93 values of libzint's text: the 43 characters, then its lower-case
// stand-ins a b c d for the four shift characters.
uint32_t code93_value(char c) {
    constexpr std::string_view set = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%abcd";
    return static_cast<uint32_t>(set.find(c));
}

TEST(Code93Checks, AgreeWithLibzint) {
    for (const char *data :
         {"TEST93", "A", "AB", "ZZ", "CODE 93", "12345", "-.$/+%", "THE QUICK BROWN FOX JUMPS OVER 1234567890"}) {
        const std::string text = zint_text(BARCODE_CODE93, data, 1);  // data, C, K
        std::vector<uint32_t> v{47};
        for (char c : text) v.push_back(code93_value(c));
        v.push_back(48);
        const Raw raw = raw_of(v);
        const Results c = apply_raw(method(C93, 0), raw);
        const Results k = apply_raw(method(C93, 1), raw);
        EXPECT_EQ(c.computed, c.read) << text;
        EXPECT_EQ(k.computed, k.read) << text;
        EXPECT_EQ(c.read, code93_value(text[text.size() - 2]));
    }
}

TEST(Code93Checks, HandWorked) {
    // Data A B (10, 11): C = 2 x 10 + 11 = 31 ("V"); K = 3 x 10 + 2 x 11 + 31 = 83 -> 36 ("-").
    const Raw raw = raw_of({47, 10, 11, 31, 36, 48});
    EXPECT_EQ(apply_raw(method(C93, 0), raw).computed, 31);
    EXPECT_EQ(apply_raw(method(C93, 1), raw).computed, 36);
}

// ---- Buffers whose counts do not fit --------------------------------------------

TEST(CheckMethods, ShortAndOversizedBuffersStayInside) {
    // A count of 0 or 1 leaves no check position to read; a count beyond the
    // buffer is read as the most the buffer holds. The sanitizers watch the reads.
    for (uint32_t count : {0u, 1u, 2u, 500u, 0xFFFFFFFFu}) {
        Raw raw{};
        raw.fill(7);
        raw[0] = count;
        Text text{};
        text.fill('7');
        text[0] = static_cast<char>(count & 0xFF);
        for (int s = 0; s < MAXSYMB; ++s)
            for (int j = 0; j < 2; ++j) {
                const CheckMethod &m = method(s, j);
                (void)m.compute(raw.data(), text.data());
                (void)m.read(raw.data(), text.data());
            }
    }
    Raw one = raw_of({'*'});
    EXPECT_EQ(apply_raw(method(C39, 0), one).read, tarnix::kNoValue);
    EXPECT_EQ(apply_raw(method(C93, 0), raw_of({47, 48})).read, tarnix::kNoValue);
}

}  // namespace
