// ITF decoder: start test, decode, verify, text and character patterns on
// element widths laid into the element ring, taken from libzint's symbols
// and read both ways; the two reference decodes on measured elements.
#include <gtest/gtest.h>
#include <zint.h>

#include <cmath>
#include <string>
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
constexpr double kModule = 40.0;  // ticks to a narrow module

// The symbol libzint makes for `data` (ITF, or ITF-14 for 13 digits), with
// its wide elements `ratio` narrow modules wide.
std::vector<double> itf_modules(const std::string &data, double ratio, bool check = false) {
    testkit::EncodeOptions o;
    if (check) o.option_2 = 1;
    o.ratio = ratio;
    const testkit::Symbol s = testkit::encode(data.size() == 13 ? BARCODE_ITF14 : BARCODE_C25INTER, data, o);
    EXPECT_TRUE(s.ok()) << data << ": " << s.error;
    return s.pattern().widths;
}

// The values of a symbol with these digits: start, pairs, stop.
std::vector<uint32_t> values_of(const std::string &digits) {
    std::vector<uint32_t> v{10};
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        v.push_back(static_cast<uint32_t>((digits[i] - '0') * 16 + (digits[i + 1] - '0')));
    v.push_back(11);
    return v;
}

class Itf : public DecoderTest<ops::itf> {};

TEST_F(Itf, ReadsLibzintSymbolsBothWays) {
    struct Case {
        const char *data;
        bool check;
        const char *digits;  // what the symbol carries
    };
    const Case cases[] = {
        {"1234", false, "1234"},
        {"12345", true, "123457"},
        {"0123456789", false, "0123456789"},
        // Pairs that begin like a stop (wide bar, narrow space, narrow bar)
        // and like a start read backwards (four narrow elements).
        {"10501080", false, "10501080"},
        {"35566353", false, "35566353"},
        {"1234567890123", false, "12345678901231"},  // ITF-14
    };
    for (const Case &c : cases)
        for (double ratio : {2.0, 2.5, 3.0})
            for (double gain : {0.0, 8.0, -6.0})
                for (bool backwards : {false, true})
                    for (Ending ending : {Ending::Marker, Ending::Margin})
                        for (int base : {100, 1000}) {  // the second one wraps round the ring's end
                            SCOPED_TRACE(testing::Message()
                                         << c.data << " ratio " << ratio << " gain " << gain
                                         << (backwards ? " backwards" : " forwards") << " at " << base
                                         << (ending == Ending::Margin ? ", margin ends the sweep" : ""));
                            const Laid l = lay(base, ring::to_ticks(itf_modules(c.data, ratio, c.check), kModule, gain),
                                               backwards, 2000, 2000, ending);
                            const int32_t hint = ops::itf.starttest(l.start, kDefaultStart);
                            ASSERT_EQ(hint, backwards ? 2 : 1);
                            ASSERT_EQ(decode(l, hint), l.margin);
                            EXPECT_EQ(decoded(), values_of(c.digits));
                            EXPECT_EQ(ops::itf.verify(values), 0);
                            const std::string t = text(values);
                            EXPECT_EQ(t, c.digits);
                            char cooked[MERVO_TEXTSIZE]{};
                            cooked[0] = static_cast<char>(t.size());
                            std::copy(t.begin(), t.end(), cooked + 1);
                            if (c.check) {
                                const tarnix::CheckMethod &m = tarnix::kItf.method[0];
                                EXPECT_EQ(m.compute(values, cooked), m.read(values, cooked));
                            }
                        }
}

TEST_F(Itf, AnEndNeedsAQuietZoneInsideTheSweep) {
    // The pair "10" begins with a wide bar, a narrow space and a narrow bar:
    // a stop as far as the pattern goes. Only where a margin wider than any
    // element of a pair follows is it taken for the end; then, with the
    // built-in structure word, it ends the symbol even when pairs follow.
    const std::vector<double> first = itf_modules("1234", 3.0);
    const std::vector<double> second = itf_modules("5610", 3.0);
    // "1234", its stop and a margin of 6.5 modules (the level-2 width of
    // its pairs is 18 x 5 / 14 = 6.43 modules), then the elements that make
    // the stop and its margin a pair of their own ("52"), and the pairs and
    // the stop of "5610".
    std::vector<double> m = first;
    m.insert(m.end(), {6.5, 3, 1, 1, 1, 1, 3});
    m.insert(m.end(), second.begin() + 4, second.end());
    const Laid l = lay(300, ring::to_ticks(m, kModule), false);
    ASSERT_EQ(ops::itf.starttest(l.start, kDefaultStart), 1);
    EXPECT_EQ(decode(l, 1), ring_pos(l.start + 28));
    EXPECT_EQ(decoded(), values_of("1234"));
    // Without ending at the first end, the symbol runs on to the last stop.
    EXPECT_EQ(decode(l, 1, pack_struc(1, 0, 0, 0, 0)), l.margin);
    EXPECT_EQ(decoded(), values_of("1234525610"));

    // A narrower margin there is no end: the symbol is read to its last
    // stop whatever the structure word asks.
    m[27] = 5.5;
    const Laid narrow = lay(300, ring::to_ticks(m, kModule), false);
    for (uint32_t struc : {kDefaultStruc, pack_struc(1, 0, 0, 0, 0)}) {
        EXPECT_EQ(decode(narrow, 1, struc), narrow.margin) << struc;
        EXPECT_EQ(decoded(), values_of("1234525610")) << struc;
    }
}

TEST_F(Itf, PairWidthMayDoubleButNoMore) {
    // The second pair of "123456" scaled against the first: twice as wide
    // still decodes, a little more is undecodable, which fails the decode
    // with the built-in structure word and is kept as BADCHAR without it.
    struct Case {
        double scale;
        bool decodes;
    };
    for (const Case &c : {Case{2.0, true}, Case{2.05, false}, Case{0.5, true}, Case{0.45, false}}) {
        SCOPED_TRACE(c.scale);
        std::vector<uint16_t> t = ring::to_ticks(itf_modules("123456", 3.0), 40.0);
        uint32_t first = 0, second = 0;
        for (size_t i = 4; i < 14; ++i) first += t[i];
        for (size_t i = 14; i < 24; ++i) t[i] = static_cast<uint16_t>(std::lround(t[i] * c.scale));
        for (size_t i = 14; i < 24; ++i) second += t[i];
        ASSERT_NEAR(static_cast<double>(second) / first, c.scale, 0.01);
        const Laid l = lay(500, t, false);
        ASSERT_EQ(decode(l, 1), c.decodes ? l.margin : l.start);
        if (c.decodes) {
            EXPECT_EQ(decoded(), values_of("123456"));
        }
        ASSERT_EQ(decode(l, 1, pack_struc(0, 0, 0, 1, 0)), l.margin);
        EXPECT_EQ(values[3] == BADCHAR, !c.decodes);
        EXPECT_EQ(ops::itf.verify(values), c.decodes ? 0 : EBADCHAR);
    }
}

TEST_F(Itf, UndecodablePairAfterAnEndGoesBackToIt) {
    // "1234", a real margin, then a pair with three wide bars and a second
    // symbol: decoding on past the first stop (structure word without bit
    // value 8) meets the undecodable pair and ends at the stop before it.
    std::vector<double> m = itf_modules("1234", 3.0);
    m.insert(m.end(), {10, 3, 1, 3, 1, 1, 3});
    const std::vector<double> second = itf_modules("5678", 3.0);
    m.insert(m.end(), second.begin() + 4, second.end());
    const Laid l = lay(700, ring::to_ticks(m, kModule), false);
    for (uint32_t struc : {pack_struc(1, 0, 0, 0, 0), pack_struc(0, 0, 0, 0, 0)}) {
        EXPECT_EQ(decode(l, 1, struc), ring_pos(l.start + 28)) << struc;
        EXPECT_EQ(decoded(), values_of("1234")) << struc;
    }
}

TEST_F(Itf, StartTestModesAndQuietZones) {
    // "1234" at ratio 3: its first pair is 18 modules of 40 ticks, c = 720:
    // level 2 wants (720 / 14) x 5 = 255 ticks, level 3 510; level 1 the
    // two narrow start elements after the margin, 80.
    struct Case {
        const char *why;
        uint32_t word;
        uint16_t margin;
        bool backwards;
        int32_t hint;
    };
    const Case cases[] = {
        {"built in", kDefaultStart, 2000, false, 1},
        {"built in, backwards", kDefaultStart, 2000, true, 2},
        {"level 1", pack_start(1, 3, 2), 80, false, 1},
        {"level 1, too narrow", pack_start(1, 3, 2), 79, false, 0},
        {"level 2", pack_start(2, 3, 2), 255, false, 1},
        {"level 2, too narrow", pack_start(2, 3, 2), 254, false, 0},
        {"level 3", pack_start(3, 3, 2), 510, true, 2},
        {"level 3, too narrow", pack_start(3, 3, 2), 509, true, 0},
        {"one pair examined", pack_start(0, 3, 1), 2000, false, 1},
        {"three pairs examined: the third is the stop", pack_start(0, 3, 3), 2000, false, 0},
        {"no start pattern asked for", pack_start(0, 2, 2), 2000, true, 2},
    };
    for (const Case &c : cases) {
        const Laid l = lay(40, ring::to_ticks(itf_modules("1234", 3.0), kModule), c.backwards, c.margin);
        EXPECT_EQ(ops::itf.starttest(l.start, c.word), c.hint) << c.why;
    }
    // A margin as wide as a timeout meets every level.
    settings().general.timeout = 100;
    const Laid l = lay(40, ring::to_ticks(itf_modules("1234", 3.0), kModule), false, 100);
    EXPECT_EQ(ops::itf.starttest(l.start, pack_start(3, 3, 2)), 1);
}

TEST_F(Itf, StartTestNeedsTheStartAndDecodablePairs) {
    std::vector<uint16_t> t = ring::to_ticks(itf_modules("123456", 3.0), kModule);
    const Laid good = lay(0, t, false);
    ASSERT_EQ(ops::itf.starttest(good.start, kDefaultStart), 1);
    // A wide element in the start pattern.
    std::vector<uint16_t> wide_start = t;
    wide_start[1] = 120;
    EXPECT_EQ(ops::itf.starttest(lay(0, wide_start, false).start, kDefaultStart), 0);
    EXPECT_EQ(ops::itf.starttest(lay(0, wide_start, false).start, pack_start(0, 2, 2)), 1);
    // A second pair with three wide bars.
    std::vector<uint16_t> bad_pair = t;
    for (size_t i = 14; i < 24; i += 2) bad_pair[i] = i < 20 ? 120 : 40;
    EXPECT_EQ(ops::itf.starttest(lay(0, bad_pair, false).start, kDefaultStart), 0);
    EXPECT_EQ(ops::itf.starttest(lay(0, bad_pair, false).start, pack_start(0, 3, 1)), 1);
}

TEST_F(Itf, TrailingQuietZoneLevels) {
    // The last pair of "1234" at ratio 3 is 720 ticks; the two elements
    // before the margin are the stop's narrow space and bar, 80 ticks.
    struct Case {
        unsigned level;
        uint16_t margin;
        Ending ending;
        bool decodes;
    };
    const Case cases[] = {
        // The margin that ends the sweep is judged at the configured level.
        {0, 1, Ending::Margin, true},
        {1, 79, Ending::Margin, false},
        {1, 80, Ending::Margin, true},
        {2, 254, Ending::Margin, false},
        {2, 255, Ending::Margin, true},
        {3, 509, Ending::Margin, false},
        {3, 510, Ending::Margin, true},
        // Inside the sweep at least at level 2.
        {0, 254, Ending::Marker, false},
        {1, 255, Ending::Marker, true},
        {3, 509, Ending::Marker, false},
    };
    for (const Case &c : cases) {
        const Laid l = lay(600, ring::to_ticks(itf_modules("1234", 3.0), kModule), false, 2000, c.margin, c.ending);
        const int32_t r = decode(l, 1, pack_struc(1, 0, 0, 1, static_cast<int32_t>(c.level)));
        EXPECT_EQ(r, c.decodes ? l.margin : l.start)
            << "level " << c.level << " margin " << c.margin << (c.ending == Ending::Margin ? " at the end" : "");
    }
}

TEST_F(Itf, SymbolWithoutAReadableEnd) {
    // A stop whose bar is narrow: the built-in structure word keeps the
    // symbol with an undecodable end, which verify reports; asking for the
    // end to be the start or the stop (bit value 4) refuses it.
    std::vector<uint16_t> t = ring::to_ticks(itf_modules("1234", 3.0), kModule);
    t[t.size() - 3] = 40;
    const Laid l = lay(900, t, false, 2000, 2000, Ending::Margin);
    ASSERT_EQ(decode(l, 1), l.margin);
    EXPECT_EQ(decoded(), (std::vector<uint32_t>{10, 0x12, 0x34, BADCHAR}));
    EXPECT_EQ(ops::itf.verify(values), ESTOP);
    EXPECT_EQ(decode(l, 1, pack_struc(1, 0, 1, 1, 0)), l.start);
}

TEST_F(Itf, AtMostNinetyEightValues) {
    // The start, `pairs` pairs "77" and the stop (libzint writes at most 45).
    const std::vector<double> one = itf_modules("77", 2.0);
    for (int pairs : {96, 97}) {
        std::vector<double> m(one.begin(), one.begin() + 4);
        for (int k = 0; k < pairs; ++k) m.insert(m.end(), one.begin() + 4, one.begin() + 14);
        m.insert(m.end(), one.begin() + 14, one.end());
        const Laid l = lay(0, ring::to_ticks(m, 4.0), false, 200, 200, Ending::Margin);
        const int32_t r = decode(l, 1);
        if (pairs == 96) {
            ASSERT_EQ(r, l.margin);
            EXPECT_EQ(values[0], 98u);
        } else {
            EXPECT_EQ(r, l.start) << "99 values";
        }
    }
}

TEST_F(Itf, RefusesWhatItCannotRead) {
    const Laid l = lay(0, ring::to_ticks(itf_modules("1234", 3.0), kModule), false);
    EXPECT_EQ(decode(l, 0), l.start);  // not a direction
    EXPECT_EQ(decode(l, 3), l.start);
    // Too few elements for the start, a pair, the stop and the margin.
    EXPECT_EQ(ops::itf.decode(values, l.start, l.start + 17, 1, kDefaultStruc), l.start);
    // All widths zero.
    engine().elements = tarnix::ElementRing{};
    EXPECT_EQ(ops::itf.starttest(0, kDefaultStart), 0);
    EXPECT_EQ(ops::itf.decode(values, 0, 100, 1, kDefaultStruc), 0);
}

TEST_F(Itf, VerifyCodes) {
    struct Case {
        std::vector<uint32_t> values;
        int32_t code;
    };
    const Case cases[] = {
        {{}, ENOCHARS},
        {{10, 11}, ENOCHARS},
        {values_of("12"), 0},
        {{11, 0x12, 11}, ESTART},
        {{10, 0x12, 10}, ESTOP},
        {{10, 0x12, BADCHAR}, ESTOP},
        {{10, BADCHAR, 0x3A, 11}, EBADCHAR},
        {{10, 0x3A, 11}, ENDIGIT},
        {{10, 0xA3, 11}, ENDIGIT},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ops::itf.verify(raw_of(c.values).data()), c.code) << testing::PrintToString(c.values);
}

TEST_F(Itf, TextIsTheDigitsOfThePairs) {
    struct Case {
        std::vector<uint32_t> values;
        std::string text;
    };
    const Case cases[] = {
        {{10, 0x12, 0x34, 11}, "1234"},
        {{10, 0x12, BADCHAR, 11}, "12\xFF\xFF"},
        {{10, 11}, ""},
        {{}, ""},
    };
    for (const Case &c : cases) EXPECT_EQ(text(raw_of(c.values).data()), c.text);
    // At most 99 characters, however many pairs.
    std::vector<uint32_t> many(98, 0x55);
    EXPECT_EQ(text(raw_of(many).data()), std::string(99, '5'));
}

TEST_F(Itf, CharacterPatterns) {
    struct Case {
        uint32_t value;
        uint16_t count, selem, cmods;
        uint32_t patt;
    };
    const Case cases[] = {
        {10, 4, 4, 4, 0},
        {11, 3, 3, 3, 0b100},
        // 1 is wide-narrow-narrow-narrow-wide, 2 narrow-wide-narrow-narrow-wide.
        {0x12, 10, 10, 10, 0b1001000011},
        {0x00, 10, 10, 10, 0b0000111100},
        {BADCHAR, 10, 0, 10, 0},
        {0x3A, 10, 0, 10, 0},
    };
    for (const Case &c : cases) {
        CHARGAIN_T cg{};
        ops::itf.charpattern(&cg, c.value);
        EXPECT_EQ(cg.COUNT, c.count) << c.value;
        EXPECT_EQ(cg.SELEM, c.selem) << c.value;
        EXPECT_EQ(cg.CMODS, c.cmods) << c.value;
        EXPECT_EQ(cg.PATT, c.patt) << c.value;
    }
}

// ---- Reference decodes -----------------------------------------------------

// Measured elements of a libzint symbol in samples (one module `module`
// samples), bars grown by `gain` modules.
ring::Measured measured(const std::string &data, double ratio, double gain = 0.0, double module = 5.0) {
    std::vector<double> w = itf_modules(data, ratio);
    for (size_t i = 0; i < w.size(); ++i) w[i] = (w[i] + (i % 2 == 0 ? gain : -gain)) * module;
    return ring::Measured(w);
}

TEST_F(Itf, ReferenceDecodeChoosesItsVariant) {
    struct Case {
        const char *data;
        int32_t flags;
        int32_t genspec;
        bool rank;
    };
    const Case cases[] = {
        {"1234567890123", 0, 1, true},      // ITF-14 (78 elements) under the GS1 rules
        {"1234567890123", 0, 0, false},     // not without them
        {"1234567890123", 2, 1, false},     // the threshold-based one asked for
        {"1234567890123", 6, 1, false},     // both asked for: the threshold-based one
        {"123456", 4, 0, true},             // the rank-based one asked for
        {"1234567890123456", 0, 1, false},  // 88 elements: no ITF-14
    };
    for (const Case &c : cases) {
        settings().symb[ITF].flags = c.flags;
        settings().general.genspec = c.genspec;
        ring::Measured m = measured(c.data, 2.5);
        const int32_t cc = ops::itf.refdecode(&m.scan, &m.info);
        const std::string digits = c.data == std::string("1234567890123") ? "12345678901231" : c.data;
        ASSERT_EQ(cc, static_cast<int32_t>(values_of(digits).size())) << c.data;
        for (int i = 0; i < cc; ++i)
            EXPECT_EQ(m.chars[static_cast<size_t>(i)].C, values_of(digits)[static_cast<size_t>(i)]);
        // Only the threshold-based decode measures the symbol's ratio.
        if (c.rank)
            EXPECT_EQ(m.info.N, 0.0f) << c.data << " flags " << c.flags;
        else
            EXPECT_NEAR(m.info.N, 2.5f, 1e-4) << c.data << " flags " << c.flags;
    }
}

TEST_F(Itf, ThresholdReferenceDecodability) {
    // A clean symbol: every character fully decodable, ratio, narrow width
    // and gain as drawn.
    ring::Measured clean = measured("123456", 2.5, 0.1);
    ASSERT_EQ(ops::itf.refdecode(&clean.scan, &clean.info), 5);
    EXPECT_NEAR(clean.info.Z, 5.0f, 1e-4);
    EXPECT_NEAR(clean.info.G, 0.1f, 1e-4);
    for (int i = 0; i < 5; ++i) EXPECT_GT(clean.chars[static_cast<size_t>(i)].V, 0.8f) << i;

    // A start bar grown to half the way to the first pair's threshold
    // (7/64 of its width: 16 x 5 x 7 / 64 = 8.75 samples against a narrow
    // width of 5) has half its decodability left; the flags may give the
    // ends 1.0 whatever they look like.
    ring::Measured grown = measured("123456", 2.5);
    const float threshold = 80.0f * 7.0f / 64.0f;
    grown.elements[1].WIDTH = 5.0f + (threshold - 5.0f) / 2.0f;
    ASSERT_EQ(ops::itf.refdecode(&grown.scan, &grown.info), 5);
    EXPECT_NEAR(grown.chars[0].V, 0.5f, 1e-3);
    EXPECT_EQ(grown.chars[0].C, 10u);
    settings().symb[ITF].flags = 8;
    ASSERT_EQ(ops::itf.refdecode(&grown.scan, &grown.info), 5);
    EXPECT_EQ(grown.chars[0].V, 1.0f);

    // A stop whose narrow space reaches the last pair's threshold is undecodable.
    settings().symb[ITF].flags = 0;
    ring::Measured thin = measured("123456", 2.5);
    thin.elements[thin.scan.BC - 2].WIDTH = 9.0f;
    ASSERT_EQ(ops::itf.refdecode(&thin.scan, &thin.info), 5);
    EXPECT_EQ(thin.chars[4].C, BADCHAR);
    EXPECT_LE(thin.chars[4].V, 0.0f);

    // Too few elements for the start, a pair and the stop.
    ring::Measured tiny = measured("12", 2.5);
    tiny.scan.BC = 17;
    EXPECT_EQ(ops::itf.refdecode(&tiny.scan, &tiny.info), 0);
}

TEST_F(Itf, RankReferenceDecodability) {
    // Each pair's decodability is the least of the room between its
    // narrow and wide elements (less half a narrow width), the spread among
    // its narrow or its wide elements, and its thinnest element.
    settings().symb[ITF].flags = 4;
    struct Case {
        double ratio;
        double gain;
        float v;  // of every pair
    };
    const Case cases[] = {
        {2.0, 0.0, 0.5f},       // wide - narrow = 1, less 0.5
        {3.0, 0.0, 1.0f},       // the thinnest element: 4/3 x (1 - 0.25)
        {3.0, -0.4, 0.46667f},  // bars 0.6 wide against a narrow mean of 1: 4/3 x (0.6 - 0.25)
        {2.5, 0.3, 0.6f},       // spaces 0.7 against bars 1.3: 4/3 x (0.7 - 0.25)
    };
    for (const Case &c : cases) {
        ring::Measured m = measured("123456", c.ratio, c.gain);
        ASSERT_EQ(ops::itf.refdecode(&m.scan, &m.info), 5);
        EXPECT_EQ(m.chars[0].V, 1.0f);
        EXPECT_EQ(m.chars[4].V, 1.0f);
        for (int i = 1; i <= 3; ++i) {
            EXPECT_NEAR(m.chars[static_cast<size_t>(i)].V, c.v, 1e-4) << c.ratio << " " << c.gain;
            EXPECT_EQ(m.chars[static_cast<size_t>(i)].C, values_of("123456")[static_cast<size_t>(i)]);
        }
        // The pair's tallies: three narrow and two wide of each colour.
        const ELEMS_T &a = m.chars[1].A;
        EXPECT_NEAR(a.NB.A, 5.0 * (1 + c.gain), 1e-4);
        EXPECT_NEAR(a.NS.A, 5.0 * (1 - c.gain), 1e-4);
        EXPECT_NEAR(a.WB.A, 5.0 * (c.ratio + c.gain), 1e-4);
        EXPECT_EQ(a.WS.C, 2);
        EXPECT_EQ(m.info.Z, 0.0f);
    }
}

}  // namespace
