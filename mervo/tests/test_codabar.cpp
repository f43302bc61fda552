// Codabar decoder: start test, decode, verify, text and character patterns on
// element widths laid into the element ring, taken from libzint's symbols
// and read both ways; the reference decode on measured elements.
#include <gtest/gtest.h>
#include <zint.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "base/settings.h"
#include "decoder_fixture.h"
#include "decoders/descriptors.h"
#include "mervo.h"
#include "ring_layout.h"
#include "symbology_ops.h"
#include "testkit/testkit.h"

namespace {

using ring::Ending;
using ring::Laid;
using ring::lay;
using tarnix::engine;
using tarnix::pack_start;
using tarnix::pack_struc;
using tarnix::ring_pos;
using tarnix::settings;

constexpr uint8_t kDefaultStart = pack_start(0, 3, 2);
constexpr uint8_t kDefaultStruc = pack_struc(1, 0, 0, 1, 0);
constexpr uint8_t kKeepGoing = pack_struc(1, 0, 0, 0, 0);  // not ending at the first A to D
constexpr double kModule = 40.0;                           // ticks to a narrow module

bool start_stop(char c) { return c >= 'A' && c <= 'D'; }

// The whole symbol libzint makes for `data`; with a check character its
// text shows it.
testkit::Symbol encode_cbar(std::string_view data, bool check = false, double ratio = 2.0) {
    testkit::EncodeOptions o;
    if (check) o.option_2 = 2;
    o.ratio = ratio;
    const testkit::Symbol s = testkit::encode(BARCODE_CODABAR, data, o);
    EXPECT_TRUE(s.ok()) << data << ": " << s.error;
    return s;
}

// Element widths in modules of one character as libzint draws it (2:1).
std::vector<double> char_modules(char c) {
    const std::string data = start_stop(c) ? std::string(1, c) + "1A" : std::string("A") + c + "A";
    const testkit::Symbol s = encode_cbar(data);
    const std::vector<double> &w = s.pattern().widths;  // 3 characters, 2 gaps
    if (w.size() != 23) return {};
    const size_t from = start_stop(c) ? 0 : 8;
    return {w.begin() + static_cast<std::ptrdiff_t>(from), w.begin() + static_cast<std::ptrdiff_t>(from + 7)};
}

// Any sequence of characters, one narrow gap between them.
std::vector<double> chars_modules(std::string_view chars) {
    std::vector<double> out;
    for (char c : chars) {
        if (!out.empty()) out.push_back(1.0);
        const std::vector<double> m = char_modules(c);
        out.insert(out.end(), m.begin(), m.end());
    }
    return out;
}

std::vector<uint32_t> codes(std::string_view s) {
    std::vector<uint32_t> v;
    for (char c : s) v.push_back(static_cast<uint8_t>(c));
    return v;
}

class Codabar : public DecoderTest<ops::codabar> {};

TEST_F(Codabar, ReadsLibzintSymbolsBothWays) {
    struct Case {
        const char *data;
        bool check;
    };
    const Case cases[] = {
        {"A1234B", false}, {"B0123456789C", true}, {"C-$:/.+D", false}, {"D31117013206375A", true}, {"A40156B", false},
    };
    for (const Case &c : cases)
        for (double ratio : {2.0, 2.5, 3.0})
            for (double gain : {0.0, 6.0, -6.0})
                for (bool backwards : {false, true})
                    for (Ending ending : {Ending::Marker, Ending::Margin})
                        for (int base : {100, 1000}) {
                            SCOPED_TRACE(testing::Message()
                                         << c.data << " ratio " << ratio << " gain " << gain
                                         << (backwards ? " backwards" : " forwards") << " at " << base
                                         << (ending == Ending::Margin ? ", margin ends the sweep" : ""));
                            const testkit::Symbol s = encode_cbar(c.data, c.check, ratio);
                            const Laid l = lay(base, ring::to_ticks(s.pattern().widths, kModule, gain), backwards, 2000,
                                               2000, ending);
                            const int32_t hint = ops::codabar.starttest(l.start, kDefaultStart);
                            ASSERT_EQ(hint, backwards ? 2 : 1);
                            ASSERT_EQ(decode(l, hint), l.margin);
                            EXPECT_EQ(decoded(), codes(s.text));
                            EXPECT_EQ(ops::codabar.verify(values), 0);
                            EXPECT_EQ(text(values), s.text);
                            const tarnix::CheckMethod &m = tarnix::kCodabar.method[0];
                            if (c.check) {
                                EXPECT_EQ(m.compute(values, nullptr), m.read(values, nullptr));
                            }
                        }
}

TEST_F(Codabar, EndsAtTheFirstStopFollowedByAQuietZone) {
    // "A12B", a quiet zone of twelve modules, "C34D": the built-in structure
    // word ends the symbol at B. Without ending there, the quiet zone is a
    // gap wider than the characters beside it and fails the decode.
    std::vector<double> m = chars_modules("A12B");
    m.push_back(12.0);
    const std::vector<double> second = chars_modules("C34D");
    m.insert(m.end(), second.begin(), second.end());
    for (bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "backwards" : "forwards");
        const Laid l = lay(200, ring::to_ticks(m, kModule), backwards);
        const int32_t hint = ops::codabar.starttest(l.start, kDefaultStart);
        ASSERT_EQ(hint, backwards ? 2 : 1);
        EXPECT_EQ(decode(l, hint), ring_pos(l.start + 32));
        EXPECT_EQ(decoded(), codes(backwards ? "C34D" : "A12B"));
        EXPECT_EQ(decode(l, hint, kKeepGoing), l.start);
    }
}

TEST_F(Codabar, StopInsideTheBarsIsReadOn) {
    // A B between data characters, followed by an ordinary gap, is no end:
    // the symbol is read to its last character and verify objects to the B.
    const Laid l = lay(300, ring::to_ticks(chars_modules("A12B34C"), kModule), false);
    ASSERT_EQ(decode(l, 1), l.margin);
    EXPECT_EQ(decoded(), codes("A12B34C"));
    EXPECT_EQ(ops::codabar.verify(values), EUSS);
}

TEST_F(Codabar, UndecodableCharacters) {
    // The third character of "A12B" (elements 17 .. 23 of the sweep) reshaped.
    struct Case {
        const char *why;
        std::vector<double> shape;
    };
    const Case cases[] = {
        {"two wide bars", {2, 1, 2, 1, 1, 2, 1}},
        {"four wide bars", {2, 1, 2, 1, 2, 1, 2}},
        {"one wide bar and three equal spaces", {2, 1, 1, 1, 1, 1, 1}},
        {"three wide bars and a space below 3/8 of the widest", {2, 1, 2, 2.8, 2, 1, 1}},
        {"a pattern outside the table", {1, 2, 1, 2, 1, 2, 2}},
    };
    for (const Case &c : cases) {
        std::vector<double> m = chars_modules("A12B");
        std::copy(c.shape.begin(), c.shape.end(), m.begin() + 16);
        const Laid l = lay(400, ring::to_ticks(m, kModule), false);
        EXPECT_EQ(decode(l, 1), l.start) << c.why;
        ASSERT_EQ(decode(l, 1, pack_struc(0, 0, 0, 1, 0)), l.margin) << c.why;
        EXPECT_EQ(values[3], BADCHAR) << c.why;
        EXPECT_EQ(ops::codabar.verify(values), EBADCHAR) << c.why;
    }
    // Three wide bars with every space at 3/8 of the widest or more: ":".
    std::vector<double> m = chars_modules("A12B");
    const std::vector<double> colon = {2, 1, 1, 1, 2, 1, 2};
    std::copy(colon.begin(), colon.end(), m.begin() + 16);
    ASSERT_EQ(decode(lay(400, ring::to_ticks(m, kModule), false), 1), ring_pos(400 + 32));
    EXPECT_EQ(decoded(), codes("A1:B"));
}

TEST_F(Codabar, CharacterAndGapWidths) {
    // The third character of "A1234B" scaled against the second (both 9
    // modules): up to 4/3 of it decodes, a little more fails, and so does
    // less than 3/4. The gap after a character may be as wide as the
    // narrower of the two characters beside it.
    struct Case {
        double scale;
        bool decodes;
    };
    for (const Case &c : {Case{4.0 / 3.0, true}, Case{1.36, false}, Case{0.75, true}, Case{0.73, false}}) {
        std::vector<uint16_t> t = ring::to_ticks(chars_modules("A1234B"), 30.0);
        for (size_t i = 16; i < 23; ++i) t[i] = static_cast<uint16_t>(std::lround(t[i] * c.scale));
        const Laid l = lay(500, t, false);
        EXPECT_EQ(decode(l, 1), c.decodes ? l.margin : l.start) << c.scale;
    }
    // The first two characters are 10 and 9 modules of 30 ticks.
    for (const double gap : {9.0, 9.1}) {
        std::vector<double> m = chars_modules("A1234B");
        m[15] = gap;
        const Laid l = lay(500, ring::to_ticks(m, 30.0), false);
        EXPECT_EQ(decode(l, 1), gap <= 9.0 ? l.margin : l.start) << gap;
    }
}

TEST_F(Codabar, StartTestModes) {
    struct Case {
        const char *chars;
        bool backwards;
        uint32_t word;
        int32_t hint;
    };
    const Case cases[] = {
        {"A1234B", false, kDefaultStart, 1},
        {"A1234B", true, kDefaultStart, 2},
        // A digit first: not with mode 3, but with mode 2.
        {"1234B", false, kDefaultStart, 0},
        {"1234B", false, pack_start(0, 2, 2), 1},
        // Read backwards the stop comes first, readable only reversed.
        {"1234B", true, kDefaultStart, 2},
        // Three further characters examined: the fourth is no character.
        {"A1B", false, kDefaultStart, 1},
        {"A1B", false, pack_start(0, 3, 3), 0},
        // Mode 0 examines one character fewer.
        {"A1B", false, pack_start(0, 0, 3), 1},
    };
    for (const Case &c : cases) {
        engine().elements = tarnix::ElementRing{};
        const Laid l = lay(40, ring::to_ticks(chars_modules(c.chars), kModule), c.backwards);
        EXPECT_EQ(ops::codabar.starttest(l.start, c.word), c.hint)
            << c.chars << (c.backwards ? " backwards" : "") << " word " << int(c.word);
    }
    // Neither way a character: mode 3 and 2 refuse, mode 1 takes it forwards.
    std::vector<double> m = chars_modules("A1234B");
    std::fill(m.begin(), m.begin() + 7, 1.0);
    for (const auto &[mode, hint] : {std::pair{3, 0}, std::pair{2, 0}, std::pair{1, 1}}) {
        const Laid l = lay(40, ring::to_ticks(m, kModule), false);
        EXPECT_EQ(ops::codabar.starttest(l.start, pack_start(0, mode, 2)), hint) << "mode " << mode;
    }
}

TEST_F(Codabar, QuietZoneLevels) {
    // "A" is 10 modules of 40 ticks: c = 400; level 2 wants (400 / 13) x 5 =
    // 150 ticks, level 3 300; level 1 (trailing) the stop's last two
    // elements, a wide space and a narrow bar, 120.
    struct Case {
        unsigned level;
        uint16_t margin;
        int32_t hint;
    };
    for (const Case &c : {Case{2, 149, 0}, Case{2, 150, 1}, Case{3, 299, 0}, Case{3, 300, 1}, Case{1, 10, 1}}) {
        const Laid l = lay(900, ring::to_ticks(chars_modules("A1234A"), kModule), false, c.margin);
        EXPECT_EQ(ops::codabar.starttest(l.start, pack_start(c.level, 3, 2)), c.hint) << c.level << " " << c.margin;
    }
    struct Trail {
        unsigned level;
        uint16_t margin;
        Ending ending;
        bool decodes;
    };
    const Trail trails[] = {
        {0, 1, Ending::Margin, true},    {1, 119, Ending::Margin, false}, {1, 120, Ending::Margin, true},
        {2, 149, Ending::Margin, false}, {2, 150, Ending::Margin, true},  {3, 299, Ending::Margin, false},
        {3, 300, Ending::Margin, true},  {0, 149, Ending::Marker, false}, {0, 150, Ending::Marker, true},
    };
    for (const Trail &t : trails) {
        const Laid l = lay(600, ring::to_ticks(chars_modules("A1234A"), kModule), false, 2000, t.margin, t.ending);
        EXPECT_EQ(decode(l, 1, pack_struc(1, 0, 0, 1, static_cast<int32_t>(t.level))), t.decodes ? l.margin : l.start)
            << "level " << t.level << " margin " << t.margin << (t.ending == Ending::Margin ? " at the end" : "");
    }
    // As wide as a timeout: every level passes.
    settings().general.timeout = 100;
    const Laid l = lay(600, ring::to_ticks(chars_modules("A1234A"), kModule), false, 100, 100);
    EXPECT_EQ(ops::codabar.starttest(l.start, pack_start(3, 3, 2)), 1);
    EXPECT_EQ(decode(l, 1, pack_struc(1, 0, 0, 1, 3)), l.margin);
}

TEST_F(Codabar, StructureWordBits) {
    // Bit value 4 wants A to D last: "A1234" runs out of characters on a digit.
    const Laid l = lay(60, ring::to_ticks(chars_modules("A1234"), kModule), false);
    EXPECT_EQ(decode(l, 1, pack_struc(1, 0, 1, 1, 0)), l.start);
    ASSERT_EQ(decode(l, 1), l.margin);
    EXPECT_EQ(decoded(), codes("A1234"));
    EXPECT_EQ(ops::codabar.verify(values), ESTOP);
}

TEST_F(Codabar, AtMostNinetyNineCharacters) {
    for (int data : {97, 98}) {
        const std::string chars = "A" + std::string(static_cast<size_t>(data), '1') + "B";
        const Laid l = lay(0, ring::to_ticks(chars_modules(chars), 8.0), false, 400, 400);
        const int32_t r = decode(l, 1);
        if (data == 97) {
            ASSERT_EQ(r, l.margin);
            EXPECT_EQ(values[0], 99u);
        } else {
            EXPECT_EQ(r, l.start) << "100 characters";
        }
    }
}

TEST_F(Codabar, RefusesWhatItCannotRead) {
    const Laid l = lay(0, ring::to_ticks(chars_modules("A1234B"), kModule), false);
    EXPECT_EQ(decode(l, 0), l.start);
    EXPECT_EQ(decode(l, 3), l.start);
    EXPECT_EQ(ops::codabar.decode(values, l.start, l.start + 15, 1, kDefaultStruc), l.start);
    engine().elements = tarnix::ElementRing{};
    EXPECT_EQ(ops::codabar.starttest(0, kDefaultStart), 0);
    EXPECT_EQ(ops::codabar.decode(values, 0, 100, 1, kDefaultStruc), 0);
}

TEST_F(Codabar, VerifyAndText) {
    struct Case {
        std::vector<uint32_t> values;
        int32_t code;
        std::string text;
    };
    const Case cases[] = {
        {codes("A123B"), 0, "A123B"},
        {codes("AB"), ENOCHARS, "AB"},
        {{'A', BADCHAR, 'B'},
         EBADCHAR,
         "A\xFF"
         "B"},
        {codes("1234B"), ESTART, "1234B"},
        {codes("A1234"), ESTOP, "A1234"},
        {codes("A1C2B"), EUSS, "A1C2B"},
        {{}, ENOCHARS, ""},
    };
    for (const Case &c : cases) {
        const std::vector<uint32_t> raw = raw_of(c.values);
        EXPECT_EQ(ops::codabar.verify(raw.data()), c.code) << testing::PrintToString(c.values);
        EXPECT_EQ(text(raw.data()), c.text);
    }
}

TEST_F(Codabar, CharacterPatterns) {
    struct Case {
        uint32_t value;
        uint16_t selem;
        uint32_t patt;
    };
    for (const Case &c : {Case{'0', 7, 0b0000011}, Case{'A', 7, 0b0011010}, Case{'+', 7, 0b0010101}, Case{'E', 0, 0},
                          Case{BADCHAR, 0, 0}}) {
        CHARGAIN_T cg{};
        ops::codabar.charpattern(&cg, c.value);
        EXPECT_EQ(cg.COUNT, 8) << c.value;
        EXPECT_EQ(cg.SELEM, c.selem) << c.value;
        EXPECT_EQ(cg.CMODS, c.selem) << c.value;
        EXPECT_EQ(cg.PATT, c.patt) << c.value;
    }
}

// ---- Reference decode --------------------------------------------------------

ring::Measured measured(std::string_view chars, double gain = 0.0, double module = 5.0) {
    std::vector<double> w = chars_modules(chars);
    for (size_t i = 0; i < w.size(); ++i) w[i] = (w[i] + (i % 2 == 0 ? gain : -gain)) * module;
    return ring::Measured(w);
}

TEST_F(Codabar, ReferenceDecode) {
    ring::Measured m = measured("A1:+-B", 0.1);
    ASSERT_EQ(ops::codabar.refdecode(&m.scan, &m.info), 6);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(m.chars[static_cast<size_t>(i)].C, codes("A1:+-B")[static_cast<size_t>(i)]) << i;
        EXPECT_GT(m.chars[static_cast<size_t>(i)].V, 0.5f) << i;
    }
    EXPECT_NEAR(m.info.Z, 5.0f, 1e-4);
    EXPECT_NEAR(m.info.N, 2.0f, 1e-4);
    EXPECT_NEAR(m.info.G, 0.1f, 1e-4);
    EXPECT_EQ(m.info.S, 0.0f);

    // A narrow bar of "1" grown to the bar threshold (5/8 of the wide bar)
    // leaves nothing of that character's decodability; a little beyond it the
    // character is no longer a "1".
    ring::Measured grown = measured("A1B");
    grown.elements[9].WIDTH = 0.625f * 10.0f;
    ASSERT_EQ(ops::codabar.refdecode(&grown.scan, &grown.info), 3);
    EXPECT_EQ(grown.chars[1].C, uint32_t{'1'});
    EXPECT_LE(grown.chars[1].V, 0.01f);
    grown.elements[9].WIDTH = 6.5f;
    ASSERT_EQ(ops::codabar.refdecode(&grown.scan, &grown.info), 3);
    EXPECT_EQ(grown.chars[1].C, BADCHAR);
    EXPECT_EQ(grown.chars[1].V, 0.0f);

    // Fewer than 10 measured elements: nothing.
    ring::Measured tiny = measured("A1B");
    tiny.scan.BC = 9;
    EXPECT_EQ(ops::codabar.refdecode(&tiny.scan, &tiny.info), 0);
}

}  // namespace
