// Code 39 decoder: start test, decode, verify and text on element widths laid
// into the element ring, taken from libzint's symbols, read both ways.
#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.h"
#include "decoders/descriptors.h"
#include "frame/engine.h"
#include "mervo.h"
#include "symbology_ops.h"
#include "testkit/testkit.h"

namespace {

using tarnix::engine;
using tarnix::kCode39;
using tarnix::pack_start;
using tarnix::pack_struc;
using tarnix::ring_pos;
using tarnix::settings;

constexpr uint32_t kDefaultStart = pack_start(0, 3, 1);
constexpr uint32_t kDefaultStruc = pack_struc(1, 0, 0, 1, 0);
constexpr uint32_t kKeepGoing = pack_struc(1, 0, 0, 0, 0);  // do not stop at the first stop character

// Element widths in modules of one character as libzint draws it (2:1).
std::vector<double> char_modules(char c) {
    const std::string data = c == '*' ? "A" : std::string(1, c);
    const testkit::Symbol s = testkit::encode(BARCODE_CODE39, data);
    EXPECT_TRUE(s.ok()) << c << ": " << s.error;
    const std::vector<double> &w = s.pattern().widths;  // "*", c, "*"
    if (w.size() != 29) return {};
    const size_t from = c == '*' ? 0 : 10;
    return {w.begin() + static_cast<std::ptrdiff_t>(from), w.begin() + static_cast<std::ptrdiff_t>(from + 9)};
}

// Any sequence of characters (stops included), one narrow gap between them.
std::vector<double> chars_modules(std::string_view chars) {
    std::vector<double> out;
    for (char c : chars) {
        if (!out.empty()) out.push_back(1.0);
        const std::vector<double> m = char_modules(c);
        out.insert(out.end(), m.begin(), m.end());
    }
    return out;
}

// The whole symbol libzint makes for `data` (start, data, check when asked, stop).
std::vector<double> symbol_modules(std::string_view data, bool check, double ratio) {
    testkit::EncodeOptions o;
    if (check) o.option_2 = 1;
    const testkit::Symbol s = testkit::encode(BARCODE_CODE39, data, o);
    EXPECT_TRUE(s.ok()) << data << ": " << s.error;
    return testkit::with_ratio(s.pattern(), ratio).widths;
}

// Widths in ticks: `module` ticks to a narrow module, bars grown by `gain`
// ticks and spaces shrunk by as much (print gain).
std::vector<uint16_t> to_ticks(const std::vector<double> &modules, double module, double gain = 0.0) {
    std::vector<uint16_t> t;
    for (size_t i = 0; i < modules.size(); ++i) {
        const double w = modules[i] * module + (i % 2 == 0 ? gain : -gain);
        t.push_back(static_cast<uint16_t>(std::lround(std::max(w, 1.0))));
    }
    return t;
}

struct Laid {
    int start;   // the leading margin
    int margin;  // the trailing margin
    int end;     // the sweep-end marker, the newest element
};

// One sweep in the ring from `base`: leading margin, the elements (reversed
// for a sweep from the other side), trailing margin, sweep-end marker.
Laid lay(int base, std::vector<uint16_t> ticks, bool backwards, uint16_t lead = 2000, uint16_t trail = 2000) {
    if (backwards) std::reverse(ticks.begin(), ticks.end());
    auto &ring = engine().elements;
    int p = base;
    auto put = [&](uint16_t w, uint8_t kind) {
        ring.width[static_cast<size_t>(ring_pos(p))] = w;
        ring.kind[static_cast<size_t>(ring_pos(p))] = kind;
        ++p;
    };
    put(lead, tarnix::kSpaceEnded);
    for (size_t i = 0; i < ticks.size(); ++i) put(ticks[i], i % 2 == 0 ? tarnix::kBarEnded : tarnix::kSpaceEnded);
    put(trail, tarnix::kSpaceEnded);
    put(0, tarnix::kSweepEnd);
    return {ring_pos(base), ring_pos(p - 2), ring_pos(p - 1)};
}

std::vector<uint32_t> codes(std::string_view s) {
    std::vector<uint32_t> v;
    for (char c : s) v.push_back(static_cast<uint8_t>(c));
    return v;
}

class Code39 : public ::testing::Test {
  protected:
    void SetUp() override {
        engine().elements = tarnix::ElementRing{};
        settings() = tarnix::Settings{};
    }

    // Decoded values 1 .. n.
    std::vector<uint32_t> decoded() const { return {values + 1, values + 1 + values[0]}; }

    std::string text(const uint32_t *raw) {
        char t[MERVO_TEXTSIZE]{};
        EXPECT_EQ(ops::code39.cook(t, raw), 0);
        return std::string(t + 1, static_cast<size_t>(static_cast<unsigned char>(t[0])));
    }

    int32_t decode(const Laid &l, int32_t hint, uint32_t struc = kDefaultStruc) {
        std::fill(std::begin(values), std::end(values), 0u);
        return ops::code39.decode(values, l.start, l.end, hint, struc);
    }

    uint32_t values[MERVO_RAWSIZE]{};
};

TEST_F(Code39, ReadsLibzintSymbolsBothWays) {
    struct Case {
        const char *data;
        bool check;
        const char *expected;  // values between the "*"s
    };
    const Case cases[] = {
        {"CODE39", true, "CODE39W"},
        {"A", false, "A"},
        {"ABC 123", true, "ABC 123Y"},
        {"-. $/+%", false, "-. $/+%"},
        {"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ", false, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    };
    for (const Case &c : cases)
        for (double ratio : {2.0, 2.5, 3.0})
            for (double gain : {0.0, 8.0, -6.0})
                for (bool backwards : {false, true})
                    for (int base : {100, 1000}) {  // the second one wraps round the ring's end
                        SCOPED_TRACE(testing::Message() << c.data << " ratio " << ratio << " gain " << gain
                                                        << (backwards ? " backwards" : " forwards") << " at " << base);
                        const Laid l =
                            lay(base, to_ticks(symbol_modules(c.data, c.check, ratio), 40.0, gain), backwards);
                        const int32_t hint = ops::code39.starttest(l.start, kDefaultStart);
                        ASSERT_EQ(hint, backwards ? 2 : 1);
                        ASSERT_EQ(decode(l, hint), l.margin);
                        const std::string expected = std::string("*") + c.expected + "*";
                        EXPECT_EQ(decoded(), codes(expected));
                        EXPECT_EQ(ops::code39.verify(values), 0);
                        EXPECT_EQ(text(values), c.expected);
                        if (c.check) {
                            const tarnix::CheckMethod &m = kCode39.method[0];
                            EXPECT_EQ(m.compute(values, nullptr), m.read(values, nullptr));
                        }
                    }
}

TEST_F(Code39, EndsAtStopBeforeAnUndecodableCharacter) {
    // "*AB*", then nine equal elements (no wide one: undecodable), then a margin.
    std::vector<double> m = chars_modules("*AB*");
    m.push_back(1.0);
    m.insert(m.end(), 9, 1.5);
    for (bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "backwards" : "forwards");
        const Laid l = lay(200, to_ticks(m, 40.0), backwards);
        // Forwards the symbol comes first; backwards the junk comes first and
        // the start test at the margin finds no start.
        if (backwards) {
            EXPECT_EQ(ops::code39.starttest(l.start, kDefaultStart), 0);
            continue;
        }
        ASSERT_EQ(ops::code39.starttest(l.start, kDefaultStart), 1);
        EXPECT_EQ(decode(l, 1, kKeepGoing), ring_pos(l.start + 40));
        EXPECT_EQ(decoded(), codes("*AB*"));
        EXPECT_EQ(text(values), "AB");
    }
}

TEST_F(Code39, RemembersTheLastStopWhileDataFollows) {
    // "*AB*CD" and then junk: without stopping at the first stop, decoding
    // goes on through C and D and falls back to the stop at the junk.
    std::vector<double> m = chars_modules("*AB*CD");
    m.push_back(1.0);
    m.insert(m.end(), 9, 1.5);
    const Laid l = lay(10, to_ticks(m, 40.0), false);
    EXPECT_EQ(decode(l, 1, kKeepGoing), ring_pos(l.start + 40));
    EXPECT_EQ(decoded(), codes("*AB*"));
    // Stopping at the first stop gives the same symbol.
    EXPECT_EQ(decode(l, 1, kDefaultStruc), ring_pos(l.start + 40));
    EXPECT_EQ(decoded(), codes("*AB*"));
}

TEST_F(Code39, UndecodableCharacterWithoutAStopBefore) {
    // "*A", junk, "B*": with bit value 1 of the structure word the decode fails;
    // without it the junk is kept as BADCHAR and verify reports it.
    std::vector<double> m = chars_modules("*A");
    m.push_back(1.0);
    m.insert(m.end(), 9, 1.5);
    m.push_back(1.0);
    const std::vector<double> tail = chars_modules("B*");
    m.insert(m.end(), tail.begin(), tail.end());
    const Laid l = lay(300, to_ticks(m, 40.0), false);
    EXPECT_EQ(decode(l, 1, kDefaultStruc), l.start);
    ASSERT_EQ(decode(l, 1, pack_struc(0, 0, 0, 1, 0)), l.margin);
    EXPECT_EQ(decoded(), (std::vector<uint32_t>{'*', 'A', BADCHAR, 'B', '*'}));
    EXPECT_EQ(ops::code39.verify(values), EBADCHAR);
}

TEST_F(Code39, DollarFramedSymbols) {
    const Laid l = lay(500, to_ticks(chars_modules("$AB$"), 40.0), false);
    ASSERT_EQ(ops::code39.starttest(l.start, kDefaultStart), 1);
    ASSERT_EQ(decode(l, 1), l.margin);
    EXPECT_EQ(decoded(), codes("$AB$"));
    EXPECT_EQ(text(values), "$AB$");  // only "*" is stripped
    EXPECT_EQ(ops::code39.verify(values), ESTART);
    settings().symb[C39].flags = 1;
    EXPECT_EQ(ops::code39.verify(values), 0);
    // Read backwards too.
    const Laid r = lay(500, to_ticks(chars_modules("$AB$"), 40.0), true);
    ASSERT_EQ(ops::code39.starttest(r.start, kDefaultStart), 2);
    ASSERT_EQ(decode(r, 2), r.margin);
    EXPECT_EQ(decoded(), codes("$AB$"));
}

TEST_F(Code39, DollarIsNoStopAfterAStarStart) {
    // "*A$B*": the "$" is data because the symbol started with "*".
    const Laid l = lay(0, to_ticks(chars_modules("*A$B*"), 40.0), false);
    ASSERT_EQ(decode(l, 1), l.margin);
    EXPECT_EQ(decoded(), codes("*A$B*"));
    EXPECT_EQ(text(values), "A$B");
}

TEST_F(Code39, StartTestComparesCharacterWidths) {
    // The second character scaled against the first; one further character examined.
    struct Case {
        double scale;
        int32_t hint;
    };
    for (const Case &c : {Case{1.0, 1}, Case{1.9, 1}, Case{2.2, 0}, Case{0.55, 1}, Case{0.45, 0}}) {
        std::vector<uint16_t> t = to_ticks(chars_modules("*AB*"), 40.0);
        for (size_t i = 10; i < 19; ++i) t[i] = static_cast<uint16_t>(std::lround(t[i] * c.scale));
        const Laid l = lay(700, t, false);
        EXPECT_EQ(ops::code39.starttest(l.start, kDefaultStart), c.hint) << c.scale;
    }
}

TEST_F(Code39, StartTestModes) {
    struct Case {
        const char *chars;
        bool backwards;
        uint32_t word;
        int32_t hint;
    };
    const Case cases[] = {
        {"*AB*", false, pack_start(0, 3, 1), 1},
        {"*AB*", true, pack_start(0, 3, 1), 2},
        {"ABC", false, pack_start(0, 3, 1), 0},   // no start character
        {"ABC", false, pack_start(0, 2, 1), 1},   // any character scores; equal scores count as forwards
        {"*AB*", false, pack_start(0, 2, 2), 1},  // "*" 6 + 2 against "P" 1 + ...
        {"*AB*", true, pack_start(0, 2, 2), 2},
        {"*AB*", false, pack_start(0, 1, 2), 1},  // first character not decoded; A and B read either way: a tie
        {"*AB*", false, pack_start(0, 0, 0), 0},  // nothing examined: no score either way
        {"*AB*", false, pack_start(0, 0, 3), 1},  // "*", A, B from the first character on
    };
    for (const Case &c : cases) {
        const Laid l = lay(40, to_ticks(chars_modules(c.chars), 40.0), c.backwards);
        EXPECT_EQ(ops::code39.starttest(l.start, c.word), c.hint)
            << c.chars << (c.backwards ? " backwards" : "") << " word " << c.word;
    }
}

TEST_F(Code39, StartTestQuietZoneLevels) {
    // "*" at ratio 2 is 12 modules of 40 ticks: c = 480; level 2 wants
    // 30 x 5 = 150 ticks, level 3 60 x 5 = 300.
    struct Case {
        unsigned level;
        uint16_t margin;
        uint16_t timeout;
        int32_t hint;
    };
    const Case cases[] = {
        {0, 10, 8192, 1},  {1, 10, 8192, 1},  {2, 149, 8192, 0}, {2, 150, 8192, 1},
        {3, 299, 8192, 0}, {3, 300, 8192, 1}, {3, 250, 250, 1},  // as wide as a timeout: always enough
    };
    for (const Case &c : cases) {
        settings().general.timeout = c.timeout;
        const Laid l = lay(900, to_ticks(chars_modules("*AB*"), 40.0), false, c.margin);
        EXPECT_EQ(ops::code39.starttest(l.start, pack_start(c.level, 3, 1)), c.hint)
            << "level " << c.level << " margin " << c.margin;
    }
}

TEST_F(Code39, TrailingQuietZoneLevels) {
    // The stop is 480 ticks wide; the two elements before its margin are a
    // narrow space and a narrow bar (80 ticks together).
    struct Case {
        unsigned level;
        uint16_t margin;
        bool decodes;
    };
    const Case cases[] = {
        {0, 1, true}, {1, 79, false}, {1, 80, true}, {2, 149, false}, {2, 150, true}, {3, 299, false}, {3, 300, true},
    };
    for (const Case &c : cases) {
        const Laid l = lay(600, to_ticks(chars_modules("*AB*"), 40.0), false, 2000, c.margin);
        const int32_t r = decode(l, 1, pack_struc(1, 0, 0, 1, static_cast<int32_t>(c.level)));
        EXPECT_EQ(r, c.decodes ? l.margin : l.start) << "level " << c.level << " margin " << c.margin;
    }
    // A margin as wide as a timeout passes every level.
    settings().general.timeout = 100;
    const Laid l = lay(600, to_ticks(chars_modules("*AB*"), 40.0), false, 2000, 100);
    EXPECT_EQ(decode(l, 1, pack_struc(1, 0, 0, 1, 3)), l.margin);
}

TEST_F(Code39, LastCharacterMustBeAStopWhenAsked) {
    const Laid l = lay(60, to_ticks(chars_modules("*AB"), 40.0), false);
    EXPECT_EQ(decode(l, 1, pack_struc(1, 0, 1, 1, 0)), l.start);
    ASSERT_EQ(decode(l, 1, kDefaultStruc), l.margin);
    EXPECT_EQ(decoded(), codes("*AB"));
    EXPECT_EQ(ops::code39.verify(values), ESTOP);
}

TEST_F(Code39, AtMostNinetyNineCharacters) {
    for (int data : {97, 98}) {
        const std::string chars = "*" + std::string(static_cast<size_t>(data), 'A') + "*";
        const Laid l = lay(0, to_ticks(chars_modules(chars), 20.0), false);
        const int32_t r = decode(l, 1);
        if (data == 97) {
            ASSERT_EQ(r, l.margin);
            EXPECT_EQ(values[0], 99u);
            EXPECT_EQ(text(values), std::string(97, 'A'));
        } else {
            EXPECT_EQ(r, l.start) << "100 characters";
        }
    }
}

TEST_F(Code39, RefusesWhatItCannotRead) {
    const Laid l = lay(0, to_ticks(chars_modules("*AB*"), 40.0), false);
    EXPECT_EQ(decode(l, 0), l.start);  // not a direction
    EXPECT_EQ(decode(l, 3), l.start);
    // Too few elements after the start for one character and its margin.
    EXPECT_EQ(ops::code39.decode(values, l.start, l.start + 9, 1, kDefaultStruc), l.start);
    // A start one element off: the first "character" is junk.
    EXPECT_EQ(ops::code39.decode(values, l.start + 1, l.end, 1, kDefaultStruc), l.start + 1);
    // All widths zero: no threshold.
    engine().elements = tarnix::ElementRing{};
    EXPECT_EQ(ops::code39.starttest(0, kDefaultStart), 0);
    EXPECT_EQ(ops::code39.decode(values, 0, 100, 1, kDefaultStruc), 0);
}

TEST_F(Code39, VerifyCodes) {
    struct Case {
        std::vector<uint32_t> values;
        int32_t flags;
        int32_t code;
    };
    const Case cases[] = {
        {{}, 0, ENOCHARS},
        {codes("*AB*"), 0, 0},
        {{'*', 'A', BADCHAR, '*'}, 0, EBADCHAR},
        {{BADCHAR, 'A', '*'}, 0, EBADCHAR},
        {codes("**A*"), 0, EUSS},
        {codes("*A*B*"), 0, EUSS},
        {codes("AB*"), 0, ESTART},
        {codes("*AB"), 0, ESTOP},
        {codes("$AB$"), 0, ESTART},
        {codes("*AB$"), 0, ESTOP},
        {codes("$AB$"), 1, 0},
        {codes("*AB*"), 1, 0},
        {codes("$AB*"), 1, ESTOP},
        {codes("*AB$"), 1, ESTOP},
        {codes("AB$"), 1, ESTART},
        {codes("*"), 0, 0},  // one stop-and-start: nothing else to object to
    };
    for (const Case &c : cases) {
        settings().symb[C39].flags = c.flags;
        uint32_t raw[MERVO_RAWSIZE]{};
        raw[0] = static_cast<uint32_t>(c.values.size());
        std::copy(c.values.begin(), c.values.end(), raw + 1);
        EXPECT_EQ(ops::code39.verify(raw), c.code) << testing::PrintToString(c.values) << " flags " << c.flags;
    }
}

TEST_F(Code39, CookStripsOnlyStars) {
    struct Case {
        std::vector<uint32_t> values;
        std::string text;
    };
    const Case cases[] = {
        {codes("*AB*"), "AB"},
        {codes("$AB$"), "$AB$"},
        {codes("AB*"), "AB"},
        {codes("*AB"), "AB"},
        {codes("*"), ""},
        {codes("**"), ""},
        {{}, ""},
        {{'*', BADCHAR, '*'}, std::string(1, '\xFF')},
    };
    for (const Case &c : cases) {
        uint32_t raw[MERVO_RAWSIZE]{};
        raw[0] = static_cast<uint32_t>(c.values.size());
        std::copy(c.values.begin(), c.values.end(), raw + 1);
        EXPECT_EQ(text(raw), c.text) << testing::PrintToString(c.values);
    }
    // A count beyond the buffer is read as the most it holds.
    uint32_t raw[MERVO_RAWSIZE];
    std::fill(std::begin(raw), std::end(raw), uint32_t{'A'});
    raw[0] = 5000;
    EXPECT_EQ(text(raw), std::string(99, 'A'));
    EXPECT_EQ(ops::code39.verify(raw), ESTART);
}

TEST_F(Code39, KeepsNoStateAndMeasures) {
    EXPECT_EQ(kCode39.state_size, 0u);
    EXPECT_NE(kCode39.refdecode, nullptr);
    EXPECT_NE(kCode39.charpattern, nullptr);
}

// The traditional measurement's pattern of each value: the nine elements'
// wide/narrow pattern (first element highest) of the 43 data characters and
// "*", none for anything else. Spot checks from the symbology's table.
TEST_F(Code39, CharacterPatternsOfEveryValue) {
    const std::string chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. *$/+%";
    const std::vector<std::pair<char, uint32_t>> known = {
        {'0', 0b000110100}, {'A', 0b100001001}, {'Z', 0b011010000}, {'*', 0b010010100},
        {'%', 0b000101010}, {' ', 0b011000100}, {'$', 0b010101000}, {'W', 0b111000000},
    };
    std::vector<uint32_t> seen;
    for (uint32_t value = 0; value < 600; ++value) {
        CHARGAIN_T cg{};
        ops::code39.charpattern(&cg, value);
        EXPECT_EQ(cg.COUNT, 10) << value;
        const bool is_char = value < 128 && chars.find(static_cast<char>(value)) != std::string::npos;
        if (!is_char) {
            EXPECT_EQ(cg.PATT, 0u) << value;
            EXPECT_EQ(cg.SELEM, 0) << value;
            EXPECT_EQ(cg.CMODS, 0) << value;
            continue;
        }
        EXPECT_EQ(std::popcount(cg.PATT), 3) << value;
        EXPECT_LT(cg.PATT, 512u) << value;
        EXPECT_EQ(cg.SELEM, 9) << value;
        EXPECT_EQ(cg.CMODS, 9) << value;
        for (const auto &[ch, bits] : known) {
            if (static_cast<uint32_t>(ch) == value) {
                EXPECT_EQ(cg.PATT, bits) << ch;
            }
        }
        seen.push_back(cg.PATT);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen.size(), chars.size());
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "two characters share a pattern";
}

}  // namespace
