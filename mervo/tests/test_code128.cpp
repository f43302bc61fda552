// Code 128 decoder: start test, decode, verify, text and the packing check on
// element widths laid into the element ring, taken from libzint's symbols
// (and symbols built from its character patterns), read both ways; the
// reference decode and character patterns on the measured elements.
#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "base/settings.h"
#include "code128_symbols.h"
#include "decoders/descriptors.h"
#include "frame/engine.h"
#include "measure/errmask.h"
#include "measure/measure.h"
#include "mervo.h"
#include "ring_layout.h"
#include "scan_fixture.h"
#include "symbology_ops.h"
#include "testkit/testkit.h"

namespace {

using namespace c128;
using ring::Laid;
using ring::lay;
using ring::to_ticks;
using tarnix::engine;
using tarnix::kCode128;
using tarnix::pack_start;
using tarnix::pack_struc;
using tarnix::ring_pos;
using tarnix::settings;

constexpr uint32_t kDefaultStart = pack_start(0, 3, 1);
constexpr uint32_t kDefaultStruc = pack_struc(1, 0, 0, 1, 0);
constexpr uint32_t kPseudoStart = 208, kPseudoStop = 209;

std::vector<double> modules_of(int symbology, const std::string &data) {
    const testkit::Symbol s = testkit::encode(symbology, data);
    EXPECT_TRUE(s.ok()) << data << ": " << s.error;
    return s.pattern().widths;
}

class Code128 : public ::testing::Test {
  protected:
    void SetUp() override {
        engine().elements = tarnix::ElementRing{};
        settings() = tarnix::Settings{};
        tarnix::start_symbologies();
    }

    std::vector<uint32_t> decoded() const { return {values + 1, values + 1 + values[0]}; }

    // The text and the cook result of `raw`.
    std::pair<std::string, int32_t> cook(const uint32_t *raw) const {
        char t[MERVO_TEXTSIZE]{};
        const int32_t r = ops::code128.cook(t, raw);
        return {std::string(t + 1, static_cast<size_t>(static_cast<unsigned char>(t[0]))), r};
    }
    std::pair<std::string, int32_t> cook(const std::vector<uint32_t> &v) const {
        uint32_t raw[MERVO_RAWSIZE]{};
        raw[0] = static_cast<uint32_t>(v.size());
        std::copy(v.begin(), v.end(), raw + 1);
        return cook(raw);
    }

    int32_t decode(const Laid &l, int32_t hint, uint32_t struc = kDefaultStruc) {
        std::fill(std::begin(values), std::end(values), 0u);
        return ops::code128.decode(values, l.start, l.end, hint, struc);
    }

    // Start test and decode of a laid sweep; the hint the start test gave.
    int32_t read(const Laid &l, uint32_t start = kDefaultStart) {
        const int32_t hint = ops::code128.starttest(l.start, start);
        if (hint == 0) return 0;
        return decode(l, hint) == l.margin ? hint : -hint;
    }

    uint32_t values[MERVO_RAWSIZE]{};
};

// ---- libzint symbols ------------------------------------------------------------

TEST_F(Code128, ReadsLibzintSymbolsBothWays) {
    struct Case {
        const char *title;
        int symbology;
        std::string data;
        std::string meaning;  // the decoded text with FNC4 applied
    };
    const Case cases[] = {
        {"set B", BARCODE_CODE128, "Code 128", "Code 128"},
        {"set A with controls", BARCODE_CODE128,
         "\x01\x02"
         "AB\x1f",
         "\x01\x02"
         "AB\x1f"},
        {"set C", BARCODE_CODE128, "0123456789", "0123456789"},
        {"B then C", BARCODE_CODE128, "AB123456", "AB123456"},
        {"C then B", BARCODE_CODE128, "123456ab", "123456ab"},
        {"C then A", BARCODE_CODE128, "1234\x01", "1234\x01"},
        {"shift to A inside B", BARCODE_CODE128,
         "ab\x01"
         "cd",
         "ab\x01"
         "cd"},
        {"shift to B inside A", BARCODE_CODE128,
         "\x01\x02"
         "a\x03\x04",
         "\x01\x02"
         "a\x03\x04"},
        {"odd digit run", BARCODE_CODE128, "x12345y", "x12345y"},
        {"FNC4 before single characters", BARCODE_CODE128,
         "\xe9"
         "A\xc4",
         "\xe9"
         "A\xc4"},
        {"FNC4 latched", BARCODE_CODE128, "\xc3\x84\xc3\x96\xc3\xbc", "\xc3\x84\xc3\x96\xc3\xbc"},
        {"GS1-128, fixed-length AIs", BARCODE_GS1_128, "[01]09501101530003[17]250101",
         "\x80"
         "0109501101530003"
         "17250101"},
        {"GS1-128, variable-length AI inside", BARCODE_GS1_128, "[10]ABC123[21]12[3103]000250",
         "\x80"
         "10ABC123\x80"
         "2112\x80"
         "3103000250"},
        {"long", BARCODE_CODE128, "THE QUICK BROWN FOX jumps over 13 lazy dogs 0123456789",
         "THE QUICK BROWN FOX jumps over 13 lazy dogs 0123456789"},
    };
    for (const Case &c : cases) {
        const std::vector<double> modules = modules_of(c.symbology, c.data);
        for (double gain : {0.0, 9.0, -7.0})
            for (bool backwards : {false, true})
                for (int base : {100, 1000}) {  // the second one wraps round the ring's end
                    SCOPED_TRACE(testing::Message() << c.title << " gain " << gain
                                                    << (backwards ? " backwards" : " forwards") << " at " << base);
                    const Laid l = lay(base, to_ticks(modules, 30.0, gain), backwards);
                    ASSERT_EQ(read(l), backwards ? 2 : 1);
                    EXPECT_EQ(ops::code128.verify(values), 0);
                    const auto [text, code] = cook(values);
                    EXPECT_EQ(code, 0) << "libzint packs as tightly as the packing check";
                    EXPECT_EQ(with_fnc4_applied(text), c.meaning);
                    const tarnix::CheckMethod &m = kCode128.method[0];
                    EXPECT_EQ(m.compute(values, nullptr), m.read(values, nullptr));
                    EXPECT_EQ(values[values[0]], kStop);
                }
    }
}

TEST_F(Code128, FunctionCharactersAndShifts) {
    // Built from libzint's character patterns: what libzint itself does not
    // encode.
    struct Case {
        const char *title;
        std::vector<uint32_t> values;  // start and data
        std::string text;
    };
    const Case cases[] = {
        {"FNC2 and FNC3 in B",
         {kStartB, 97, 33, 96, 34},
         "\x81"
         "A\x82"
         "B"},
        {"FNC2 and FNC3 in A",
         {kStartA, 96, 33, 97},
         "\x82"
         "A\x81"},
        {"FNC1 in every set",
         {kStartC, kFnc1, 12, kCodeB, kFnc1, 33, kCodeA, kFnc1, 65},
         "\x80"
         "12\x80"
         "A\x80\x01"},
        {"FNC4 in A and in B",
         {kStartA, kCodeA, 33, kCodeB, kCodeB, 65},
         "\x83"
         "A\x83"
         "a"},
        {"a shift reaches one character",
         {kStartB, 65, kShift, 65, 65},
         "a\x01"
         "a"},
        {"a shift from A",
         {kStartA, 65, kShift, 65, 65},
         "\x01"
         "a\x01"},
        {"set C pairs keep their zero", {kStartC, 7, 0, 99}, "070099"},
    };
    for (const Case &c : cases) {
        for (bool backwards : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.title << (backwards ? " backwards" : ""));
            const Laid l = lay(300, to_ticks(symbol(c.values).widths, 25.0), backwards);
            ASSERT_EQ(read(l), backwards ? 2 : 1);
            std::vector<uint32_t> expected = c.values;
            expected.push_back(check_value(c.values));
            expected.push_back(kStop);
            EXPECT_EQ(decoded(), expected);
            EXPECT_EQ(cook(values).first, c.text);
        }
    }
}

// ---- Text and packing -------------------------------------------------------------

TEST_F(Code128, CookTable) {
    // Values as the search hands them over: start, data, check, stop (the
    // check is not looked at here).
    struct Case {
        std::vector<uint32_t> values;
        std::string text;
    };
    const Case cases[] = {
        {{kStartA, 0, 63, 64, 95, 0, kStop}, std::string(" _\x00\x1f", 4)},
        {{kStartB, 0, 63, 64, 95, 0, kStop}, " _`\x7f"},
        {{kStartC, 0, 7, 42, 99, 0, kStop}, "00074299"},
        {{kStartC, kCodeA, 65, kCodeC, 1, kCodeB, 65, 0, kStop},
         "\x01"
         "01a"},
        {{BADCHAR, 33, 65, 0, kStop}, "A\x01"},            // an undecodable start reads as Start A
        {{kPseudoStart, 12, 34, 0, kPseudoStop}, "1234"},  // the pseudo start reads as Start C
        {{kStartB, BADCHAR, 33, 0, kStop},
         "\xff"
         "A"},
        {{kStartC, BADCHAR, 12, 0, kStop},
         "\xff\xff"
         "12"},
        {{kStartB, 33, kStartA, 34, 0, kStop},
         "A\xff"
         "B"},                              // a start among the data
        {{kStartB, kShift, 0, kStop}, ""},  // a shift with nothing after it
        {{kStartB, 0, kStop}, ""},
        {{kStartB}, ""},
        {{}, ""},
    };
    for (const Case &c : cases) EXPECT_EQ(cook(c.values).first, c.text) << testing::PrintToString(c.values);
}

TEST_F(Code128, PackingCheck) {
    // The text of each is packed with one symbol character more than it needs.
    struct Case {
        const char *title;
        std::vector<uint32_t> values;  // start and data
        std::string text;
    };
    const Case cases[] = {
        {"A, B for \"A1\" (start B alone does)", {kStartA, kCodeB, 33, 17}, "A1"},
        {"C for two digits in the middle", {kStartB, 33, kCodeC, 12, kCodeB, 33}, "A12A"},
        {"C for runs of two digits", {kStartC, 12, kCodeB, 33, kCodeC, 34, kCodeB, 33}, "12A34A"},
        {"a switch where a shift does",
         {kStartB, 65, kCodeA, 65, kCodeB, 65},
         "a\x01"
         "a"},
        {"a shift where the set goes on", {kStartB, kShift, 65, kShift, 65}, "\x01\x01"},
        {"B for digits that C packs", {kStartB, 16, 17, 18, 19}, "0123"},
        {"GS1 text started in B",
         {kStartB, kFnc1, 16, 17, 18, 19},
         "\x80"
         "0123"},
    };
    const tarnix::CheckMethod &m = kCode128.method[0];
    for (const Case &c : cases) {
        std::vector<uint32_t> v = c.values;
        v.push_back(check_value(c.values));
        v.push_back(kStop);
        uint32_t raw[MERVO_RAWSIZE]{};
        raw[0] = static_cast<uint32_t>(v.size());
        std::copy(v.begin(), v.end(), raw + 1);
        ASSERT_EQ(m.compute(raw, nullptr), m.read(raw, nullptr)) << c.title;
        settings().symb[C128].flags = 0;
        EXPECT_EQ(cook(raw), std::make_pair(c.text, int32_t{ESUBOPTIMALPACK})) << c.title;
        settings().symb[C128].flags = 2;  // no packing check
        EXPECT_EQ(cook(raw), std::make_pair(c.text, int32_t{0})) << c.title;
    }
    // Packed as tightly as it can be, in more than one way.
    settings().symb[C128].flags = 0;
    for (const std::vector<uint32_t> &v : std::vector<std::vector<uint32_t>>{
             {kStartB, 33, 17, 0, kStop},                           // "A1"
             {kStartC, 12, 34, kCodeB, 21, 0, kStop},               // "12345"
             {kStartB, 17, kCodeC, 23, 45, 0, kStop},               // "12345" the other way
             {kStartA, 65, kShift, 65, 66, 0, kStop},               // "\x01a\x02"
             {kStartC, kFnc1, 1, 23, 45, 67, kFnc1, 89, 0, kStop},  // GS1
             {kStartB, 65, 0, kStop},                               // "a"
         })
        EXPECT_EQ(cook(v).second, 0) << testing::PrintToString(v);
    // A text of unknown characters or cut short says nothing of packing.
    EXPECT_EQ(cook({kStartB, BADCHAR, BADCHAR, BADCHAR, 0, kStop}).second, 0);
    std::vector<uint32_t> long_c(1, kStartC);
    long_c.insert(long_c.end(), 60, 11);
    long_c.push_back(kCodeB);
    long_c.push_back(33);
    long_c.push_back(0);
    long_c.push_back(kStop);
    EXPECT_EQ(cook(long_c).first.size(), 99u);
    EXPECT_EQ(cook(long_c).second, 0);
}

TEST_F(Code128, SubOptimalSymbolReadsWithPackingError) {
    // Start A, switch to B, "A1": a decode like any other, whose text reports
    // the wasted character.
    for (bool backwards : {false, true}) {
        const Laid l = lay(40, to_ticks(symbol({kStartA, kCodeB, 33, 17}).widths, 30.0), backwards);
        ASSERT_EQ(read(l), backwards ? 2 : 1);
        EXPECT_EQ(ops::code128.verify(values), 0);
        EXPECT_EQ(cook(values), std::make_pair(std::string("A1"), int32_t{ESUBOPTIMALPACK}));
        EXPECT_EQ(tarnix::error_bit(ESUBOPTIMALPACK), ERRMASK_ESUBOPTIMALPACK);
        EXPECT_STREQ(mervo_errmsg(ESUBOPTIMALPACK), "Unknown");
    }
}

// ---- Start test and decode rules ------------------------------------------------------

TEST_F(Code128, StartTestModes) {
    const std::vector<double> sym = modules_of(BARCODE_CODE128, "AB12");
    // Without its start character: the data characters, check and stop.
    const std::vector<double> headless(sym.begin() + 6, sym.end());
    struct Case {
        const char *title;
        const std::vector<double> &modules;
        bool backwards;
        uint32_t word;
        int32_t hint;
    };
    const Case cases[] = {
        {"start B", sym, false, pack_start(0, 3, 1), 1},
        {"stop seen from its far end", sym, true, pack_start(0, 3, 1), 2},
        {"no start character", headless, false, pack_start(0, 3, 1), 0},
        {"any character, mode 2", headless, false, pack_start(0, 2, 1), 1},
        {"the stop first, mode 2", headless, true, pack_start(0, 2, 1), 2},
        {"nothing checked, mode 0", headless, false, pack_start(0, 0, 0), 1},
        {"mode 1, two further characters", sym, false, pack_start(0, 1, 2), 1},
        {"mode 3, six further characters: the stop is the last", sym, false, pack_start(0, 3, 6), 1},
        {"mode 3, seven further: the margin is no character", sym, false, pack_start(0, 3, 7), 0},
    };
    for (const Case &c : cases) {
        const Laid l = lay(40, to_ticks(c.modules, 30.0), c.backwards);
        EXPECT_EQ(ops::code128.starttest(l.start, c.word), c.hint) << c.title;
    }
    // The stop read from its far end needs the stop behind it (mode 2 and 3).
    std::vector<double> broken = sym;
    std::reverse(broken.begin(), broken.end());
    broken[6] += 1.0;  // the seventh element of the reversed stop...
    broken[7] -= 1.0;  // ...moves an edge of the character after it
    std::reverse(broken.begin(), broken.end());
    const Laid l = lay(40, to_ticks(broken, 30.0), true);
    EXPECT_EQ(ops::code128.starttest(l.start, pack_start(0, 3, 0)), 0);
    EXPECT_EQ(ops::code128.starttest(l.start, pack_start(0, 1, 0)), 2);
}

TEST_F(Code128, QuietZoneLevels) {
    // Characters of 11 modules of 30 ticks: level 2 wants 150 ticks, level 3
    // 300; at the end level 1 wants the stop's last bar and space (90 ticks).
    const std::vector<double> sym = modules_of(BARCODE_CODE128, "QZ");
    struct Case {
        unsigned level;
        uint16_t margin;
        uint16_t timeout;
        bool passes;
    };
    const Case cases[] = {
        {0, 1, 8192, true},    {2, 149, 8192, false}, {2, 150, 8192, true},
        {3, 299, 8192, false}, {3, 300, 8192, true},  {3, 250, 250, true},  // as wide as a timeout: always enough
    };
    for (const Case &c : cases) {
        settings().general.timeout = c.timeout;
        const Laid lead = lay(900, to_ticks(sym, 30.0), false, c.margin);
        EXPECT_EQ(ops::code128.starttest(lead.start, pack_start(c.level, 3, 1)), c.passes ? 1 : 0)
            << "level " << c.level << " margin " << c.margin;
        const Laid trail = lay(900, to_ticks(sym, 30.0), false, 2000, c.margin);
        EXPECT_EQ(decode(trail, 1, pack_struc(1, 0, 0, 1, static_cast<int32_t>(c.level))),
                  c.passes ? trail.margin : trail.start)
            << "trailing level " << c.level << " margin " << c.margin;
    }
    settings().general.timeout = 8192;
    for (const auto &[margin, passes] : {std::pair{89, false}, std::pair{90, true}}) {
        const Laid trail = lay(900, to_ticks(sym, 30.0), false, 2000, static_cast<uint16_t>(margin));
        EXPECT_EQ(decode(trail, 1, pack_struc(1, 0, 0, 1, 1)), passes ? trail.margin : trail.start) << margin;
    }
}

TEST_F(Code128, CharacterWidthsMustAgree) {
    // One data character of "ABCD" printed wider or narrower than the one
    // before it: a third wider or a quarter narrower still belongs to the
    // symbol.
    struct Case {
        double scale;
        bool decodes;
    };
    const Case cases[] = {{1.30, true}, {1.33, true}, {1.36, false}, {0.76, true}, {0.74, false}};
    const std::vector<double> sym = modules_of(BARCODE_CODE128, "ABCD");
    for (const Case &c : cases) {
        std::vector<uint16_t> t = to_ticks(sym, 60.0);
        for (size_t i = 12; i < 18; ++i) t[i] = static_cast<uint16_t>(std::lround(t[i] * c.scale));  // "B"
        const Laid l = lay(500, t, false);
        ASSERT_EQ(ops::code128.starttest(l.start, kDefaultStart), 1) << c.scale;
        EXPECT_EQ(decode(l, 1), c.decodes ? l.margin : l.start) << c.scale;
    }
}

TEST_F(Code128, StructureWordAndUndecodableCharacters) {
    // "AB", then 1 1 1 1 1 6 (five one-module elements are no character),
    // then "CD", a check character and the stop.
    std::vector<double> m = symbol({kStartB, 33, 34}).widths;
    m.resize(m.size() - 13);  // without check and stop
    m.insert(m.end(), {1, 1, 1, 1, 1, 6});
    const std::vector<double> tail = symbol({kStartB, 35, 36}).widths;
    m.insert(m.end(), tail.begin() + 6, tail.end());
    const Laid l = lay(700, to_ticks(m, 30.0), false);
    EXPECT_EQ(decode(l, 1, kDefaultStruc), l.start);
    ASSERT_EQ(decode(l, 1, pack_struc(0, 0, 0, 1, 0)), l.margin);
    EXPECT_EQ(values[0], 8u);
    EXPECT_EQ(values[4], BADCHAR);
    EXPECT_EQ(ops::code128.verify(values), EBADCHAR);

    // Without its stop the symbol still decodes, unless the structure word
    // wants a stop last.
    std::vector<double> stopless = symbol({kStartB, 33, 34}).widths;
    stopless.resize(stopless.size() - 7);
    const Laid s = lay(100, to_ticks(stopless, 30.0), false);
    EXPECT_NE(decode(s, 1, kDefaultStruc), s.start);
    EXPECT_EQ(ops::code128.verify(values), ESTOP);
    EXPECT_EQ(decode(s, 1, pack_struc(1, 0, 1, 1, 0)), s.start);

    // Two symbols in one sweep: the first stop ends the symbol unless the
    // structure word asks to read on; then the last value must be a stop.
    std::vector<double> two = symbol({kStartB, 33}).widths;
    const std::vector<double> second = symbol({kStartB, 34}).widths;
    two.push_back(11.0);
    two.insert(two.end(), second.begin(), second.end());
    const Laid t = lay(20, to_ticks(two, 30.0), false);
    EXPECT_EQ(decode(t, 1, kDefaultStruc), ring_pos(t.start + 1 + 6 * 3 + 7));
    EXPECT_EQ(decoded(), (std::vector<uint32_t>{kStartB, 33, check_value({kStartB, 33}), kStop}));
    // Read on, the stop's last bar and the gap after it make no character.
    EXPECT_EQ(decode(t, 1, pack_struc(1, 0, 0, 0, 0)), t.start);
}

TEST_F(Code128, AtMostNinetyNineValues) {
    // Start, data, check and stop: 96 data characters fill the 99 values.
    for (int data : {96, 97}) {
        std::vector<uint32_t> v{kStartB};
        v.insert(v.end(), static_cast<size_t>(data), 33);
        const Laid l = lay(0, to_ticks(symbol(v).widths, 8.0), false);
        ASSERT_EQ(ops::code128.starttest(l.start, kDefaultStart), 1);
        const int32_t r = decode(l, 1);
        if (data == 96) {
            ASSERT_EQ(r, l.margin);
            EXPECT_EQ(values[0], 99u);
            EXPECT_EQ(cook(values).first, std::string(96, 'A'));
        } else {
            EXPECT_EQ(r, l.start);
        }
    }
}

TEST_F(Code128, RefusesWhatItCannotRead) {
    const Laid l = lay(0, to_ticks(modules_of(BARCODE_CODE128, "AB"), 30.0), false);
    EXPECT_EQ(decode(l, 0), l.start);  // not a direction
    EXPECT_EQ(decode(l, 3), l.start);
    EXPECT_EQ(ops::code128.decode(values, l.start, l.start + 7, 1, kDefaultStruc), l.start);  // no room
    EXPECT_EQ(ops::code128.decode(values, l.start + 1, l.end, 1, kDefaultStruc), l.start + 1);
    engine().elements = tarnix::ElementRing{};  // all widths zero
    EXPECT_EQ(ops::code128.starttest(0, kDefaultStart), 0);
    EXPECT_EQ(ops::code128.decode(values, 0, 100, 1, kDefaultStruc), 0);
}

TEST_F(Code128, VerifyCodes) {
    struct Case {
        std::vector<uint32_t> values;
        int32_t code;
    };
    const Case cases[] = {
        {{kStartB, 33, 34, 0, kStop}, 0},
        {{kStartB, 33, 0, 107}, 0},  // the stop may be read from its far end
        {{kStartB, BADCHAR, 0, kStop}, EBADCHAR},
        {{kStartB, 33, 0, 33}, ESTOP},
        {{33, 33, 0, kStop}, ESTART},
        {{kStartB, kStartC, 0, kStop}, EUSS},
        {{kStartB, 33, kStop, 0, kStop}, EUSS},
        {{kStartB, kStop}, ETOOSHORT},
        {{kStartB, 0, kStop}, ETOOSHORT},
        {{}, ESTOP},
        // The short form: from the pseudo start to the pseudo stop, 7 values.
        {{kPseudoStart, 1, 2, 3, 4, 5, kPseudoStop}, 0},
        {{kPseudoStart, 1, 2, 3, 4, 5, 6, kPseudoStop}, ETOOSHORT},
        {{kPseudoStart, 1, 2, 3, 4, 5, kStop}, ESTOP},
        {{kStartC, 1, 2, 3, 4, 5, kPseudoStop}, ESTART},
        {{kPseudoStart, 1, kStartA, 3, 4, 5, kPseudoStop}, EUSS},
    };
    for (const Case &c : cases) {
        uint32_t raw[MERVO_RAWSIZE]{};
        raw[0] = static_cast<uint32_t>(c.values.size());
        std::copy(c.values.begin(), c.values.end(), raw + 1);
        EXPECT_EQ(ops::code128.verify(raw), c.code) << testing::PrintToString(c.values);
    }
}

// ---- The short form ------------------------------------------------------------------

TEST_F(Code128, ShortFormBothWays) {
    // Four pairs of digits and a check character that counts the pseudo
    // start as a Start C: (105 + 12 + 2 x 34 + 3 x 56 + 4 x 78) mod 103 = 47.
    const std::vector<uint32_t> chars{12, 34, 56, 78, 47};
    const std::vector<uint32_t> expected{kPseudoStart, 12, 34, 56, 78, 47, kPseudoStop};
    const std::vector<uint16_t> ticks = to_ticks(short_form(chars).widths, 30.0);
    for (bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "backwards" : "forwards");
        const Laid l = lay(1010, ticks, backwards);
        settings().symb[C128].flags = 0;
        EXPECT_EQ(ops::code128.starttest(l.start, kDefaultStart), 0) << "only looked for when asked";
        settings().symb[C128].flags = 4;
        const int32_t hint = ops::code128.starttest(l.start, kDefaultStart);
        ASSERT_EQ(hint, backwards ? 6 : 5);
        const tarnix::Decoded d = ops::code128.read(values, l.start, l.end, hint, kDefaultStruc);
        ASSERT_EQ(d.end, l.margin);
        EXPECT_EQ(d.direction, backwards ? 2 : 1);
        EXPECT_EQ(decoded(), expected);
        EXPECT_EQ(ops::code128.verify(values), 0);
        EXPECT_EQ(cook(values), std::make_pair(std::string("12345678"), int32_t{0}));
        const tarnix::CheckMethod &m = kCode128.method[0];
        EXPECT_EQ(m.compute(values, nullptr), m.read(values, nullptr));
    }
    // Five characters exactly, unless any length is allowed.
    settings().symb[C128].flags = 4;
    const std::vector<uint32_t> six{12, 34, 56, 78, 90, 11};
    const Laid l = lay(60, to_ticks(short_form(six).widths, 30.0), false);
    ASSERT_EQ(ops::code128.starttest(l.start, kDefaultStart), 5);
    EXPECT_EQ(decode(l, 5), l.start);
    settings().symb[C128].flags = 4 | 16;
    ASSERT_EQ(decode(l, 5), l.margin);
    EXPECT_EQ(values[0], 8u);
    // Fewer than five characters fail even then.
    const Laid f = lay(60, to_ticks(short_form({12, 34, 56, 78}).widths, 30.0), false);
    EXPECT_EQ(decode(f, 5), f.start);
}

TEST_F(Code128, StandardSymbolIsNoShortForm) {
    // A standard symbol with the short form looked for: read as it is, both ways.
    settings().symb[C128].flags = 4;
    for (bool backwards : {false, true}) {
        const Laid l = lay(200, to_ticks(modules_of(BARCODE_CODE128, "Standard 128"), 30.0), backwards);
        EXPECT_EQ(read(l), backwards ? 2 : 1);
    }
}

// ---- Reference decode and character patterns ---------------------------------------------

// A scan's records with room for the reference figures of every character.
struct Scan : testscan::Scan {
    std::array<float, MERVO_CHARSIZE * tarnix::kReferenceThresholds> rt{};
    std::array<float, MERVO_CHARSIZE * tarnix::kReferenceSums> tn{};
    std::array<uint16_t, MERVO_CHARSIZE * tarnix::kReferenceSums> ti{};
    Scan() {
        for (size_t i = 0; i < MERVO_CHARSIZE; ++i) {
            cip[i].RT = &rt[i * tarnix::kReferenceThresholds];
            cip[i].TN = &tn[i * tarnix::kReferenceSums];
            cip[i].TI = &ti[i * tarnix::kReferenceSums];
        }
    }
};

// The measured elements of a scan from widths in modules.
void measured(Scan &s, const std::vector<double> &modules, double module = 8.0) {
    s.s.BC = static_cast<uint16_t>(modules.size() + 1);
    s.bip[0].WIDTH = 100.0f;
    for (size_t i = 0; i < modules.size(); ++i) s.bip[i + 1].WIDTH = static_cast<float>(modules[i] * module);
    s.bip[modules.size() + 1].WIDTH = 100.0f;
}

std::vector<uint32_t> reference_values(const Scan &s, int count) {
    std::vector<uint32_t> v;
    for (int i = 0; i < count; ++i) v.push_back(s.cip[static_cast<size_t>(i)].C);
    return v;
}

TEST_F(Code128, ReferenceDecodeEndsWithTheStopsFarEnd) {
    const std::vector<uint32_t> data{kStartB, 33, 34, 35};
    Scan s;
    measured(s, symbol(data).widths);
    ASSERT_EQ(ops::code128.verify(s.raw.data()), ESTOP);  // nothing decoded: the standard form
    const int cc = ops::code128.refdecode(&s.s, &s.ansi);
    const std::vector<uint32_t> expected{kStartB, 33, 34, 35, check_value(data), kStop, 107};
    EXPECT_EQ(reference_values(s, cc), expected);
    for (int i = 0; i < cc; ++i) EXPECT_FLOAT_EQ(s.cip[static_cast<size_t>(i)].V, 1.0f) << i;
    EXPECT_FLOAT_EQ(s.ansi.S, 88.0f);  // 11 modules of 8
    EXPECT_EQ(s.ansi.N, 0.0f);
    EXPECT_EQ(s.ansi.Z, 0.0f);
    // "B" is 1 3 1 1 2 3: distances 4 4 2 3.
    EXPECT_EQ(std::vector<uint16_t>(s.cip[2].TI, s.cip[2].TI + 4), (std::vector<uint16_t>{4, 4, 2, 3}));

    // Against the decode: one value fewer than the reference, ending in 107.
    s.b.SYMB = C128;
    s.set_raw({kStartB, 33, 34, 35, check_value(data), kStop});
    s.s.CC = static_cast<uint16_t>(cc);
    const tarnix::DecoderContext ctx = tarnix::decoder_context(C128);
    EXPECT_EQ(kCode128.reference_check(ctx, s.scan), 0u);
    s.cip[static_cast<size_t>(cc - 1)].C = kStop;  // a list that does not end in 107
    EXPECT_EQ(kCode128.reference_check(ctx, s.scan), ERRMASK_REFFAIL);
    s.cip[static_cast<size_t>(cc - 1)].C = 107;
    s.cip[2].C = 35;
    EXPECT_EQ(kCode128.reference_check(ctx, s.scan), ERRMASK_REFFAIL);
    s.cip[2].C = 34;
    s.s.CC = 0;
    EXPECT_EQ(kCode128.reference_check(ctx, s.scan), ERRMASK_REFFAIL);
}

TEST_F(Code128, ReferenceDecodability) {
    // "B" (1 3 1 1 2 3, bars 4 modules) printed with its bars grown by g
    // (the spaces after them shrunk by as much), or with the edge between
    // its first space and second bar moved by d: growth leaves the distances
    // alone and moves the bars away from 4 modules, the moved edge brings two
    // distances d nearer to a threshold.
    struct Case {
        double g, d;
        float v;
        bool decodes;
    };
    const Case cases[] = {
        {0, 0, 1.0f, true},       {0.25, 0, 4.0f / 7, true},
        {0.5, 0, 1.0f / 7, true}, {0.6, 0, 0.0f, false},  // 1.8 modules of bar too many
        {0, 0.2, 0.6f, true},                             // 22 x 0.3 / 11
        {0, 0.45, 0.1f, true},
    };
    for (const Case &c : cases) {
        std::vector<double> m = symbol({kStartB, 34}).widths;
        for (size_t i = 6; i < 12; i += 2) {
            m[i] += c.g;
            m[i + 1] -= c.g;
        }
        m[7] += c.d;
        m[8] -= c.d;
        Scan s;
        measured(s, m, 10.0);
        ops::code128.verify(s.raw.data());
        ASSERT_EQ(ops::code128.refdecode(&s.s, &s.ansi), 5);
        EXPECT_EQ(s.cip[1].C, c.decodes ? 34u : BADCHAR) << c.g << " " << c.d;
        EXPECT_NEAR(s.cip[1].V, c.v, 1e-5) << c.g << " " << c.d;
    }
}

TEST_F(Code128, ReferenceDecodeOfTheShortForm) {
    Scan s;
    measured(s, short_form({12, 34, 56, 78, 90}).widths);
    s.set_raw({kPseudoStart, 12, 34, 56, 78, 90, kPseudoStop});
    ASSERT_EQ(ops::code128.verify(s.raw.data()), 0);       // a short form scan...
    const int cc = ops::code128.refdecode(&s.s, &s.ansi);  // ...measured as one
    EXPECT_EQ(reference_values(s, cc), (std::vector<uint32_t>{kPseudoStart, 12, 34, 56, 78, 90, kPseudoStop, 107}));
    for (int i = 0; i < cc; ++i) EXPECT_FLOAT_EQ(s.cip[static_cast<size_t>(i)].V, 1.0f) << i;
    EXPECT_FLOAT_EQ(s.ansi.S, 88.0f);
    // The verdict that follows knows nothing of the form: the start test's.
    settings().symb[C128].startresult = 5;
    EXPECT_EQ(ops::code128.refdecode(&s.s, &s.ansi), cc);
    settings().symb[C128].startresult = 1;
    EXPECT_NE(ops::code128.refdecode(&s.s, &s.ansi), cc);
}

TEST_F(Code128, CharacterPatterns) {
    struct Case {
        uint32_t value;
        uint16_t count, selem, cmods;
        uint32_t patt;
        float dark;
    };
    const Case cases[] = {
        {0, 6, 6, 11, 0b00100110011, 6},        // 2 1 2 2 2 2
        {kStartB, 6, 6, 11, 0b00101101111, 4},  // 2 1 1 2 1 4
        {kStop, 7, 7, 13, 0b0011100010100, 8},  // 2 3 3 1 1 1 2
        {107, 6, 6, 11, 0b00101000111, 6},      // 2 1 1 1 3 3
        {kPseudoStart, 2, 2, 2, 0b01, 1},       // a bar and a space of one module
        {kPseudoStop, 1, 1, 2, 0b00, 2},        // a bar of two modules
        {BADCHAR, 6, 0, 0, 0, 0},               // keeps its place, no character of its own
    };
    for (const Case &c : cases) {
        CHARGAIN_T cg{};
        ops::code128.charpattern(&cg, c.value);
        EXPECT_EQ(cg.COUNT, c.count) << c.value;
        EXPECT_EQ(cg.SELEM, c.selem) << c.value;
        EXPECT_EQ(cg.CMODS, c.cmods) << c.value;
        EXPECT_EQ(cg.PATT, c.patt) << c.value;
        EXPECT_EQ(cg.DKTOT, c.dark) << c.value;
    }
}

TEST_F(Code128, ShortFormCheckToleranceNeedsBothFlags) {
    testscan::Scan s;
    s.set_raw({kPseudoStart, 1, 2, 3, 4, 5, kPseudoStop});
    s.b.CHKDIGIT[0] = {5, 4};  // read one more than computed
    const tarnix::DecoderContext ctx = tarnix::decoder_context(C128);
    for (int32_t flags : {0, 4, 8, 12}) {
        settings().symb[C128].flags = flags;
        EXPECT_EQ(kCode128.adjust_errmask(ctx, s.b, ERRMASK_CD), flags == 12 ? 0u : ERRMASK_CD) << flags;
    }
    s.b.CHKDIGIT[0] = {6, 4};
    EXPECT_EQ(kCode128.adjust_errmask(ctx, s.b, ERRMASK_CD), ERRMASK_CD);
}

}  // namespace
