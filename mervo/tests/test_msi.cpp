// MSI Plessey decoder: start test, decode, verify, text and character
// patterns on element widths laid into the element ring, taken from
// libzint's symbols and read both ways; the reference decode on measured
// elements.
#include <gtest/gtest.h>
#include <zint.h>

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
using tarnix::settings;

constexpr uint8_t kDefaultStart = pack_start(0, 3, 2);
constexpr uint8_t kDefaultStruc = pack_struc(1, 0, 0, 1, 0);
constexpr double kModule = 40.0;  // ticks to a narrow module

// libzint's check-digit schemes (its option_2).
enum Scheme {
    kNone = 0,
    kMod10 = 1,
    kMod10Mod10 = 2,
    kMod11 = 3,
    kMod11Mod10 = 4,
    kMod11NcrMod10 = 6,
};

testkit::Symbol encode_msi(const std::string &data, int scheme, double ratio = 2.0) {
    testkit::EncodeOptions o;
    o.option_2 = scheme;
    o.ratio = ratio;
    const testkit::Symbol s = testkit::encode(BARCODE_MSI_PLESSEY, data, o);
    EXPECT_TRUE(s.ok()) << data << ": " << s.error;
    return s;
}

// Start, the digits (check digits included), stop.
std::vector<uint32_t> values_of(const std::string &digits) {
    std::vector<uint32_t> v{123};
    for (char c : digits) v.push_back(static_cast<uint32_t>(c - '0'));
    v.push_back(125);
    return v;
}

class Msi : public DecoderTest<ops::msi> {};

TEST_F(Msi, ReadsLibzintSymbolsOfEveryCheckScheme) {
    struct Case {
        const char *data;
        Scheme scheme;
    };
    const Case cases[] = {
        {"80523", kNone},  {"80523", kMod10},           {"1234567890", kMod10Mod10},
        {"80523", kMod11}, {"2468013579", kMod11Mod10}, {"7009", kMod11NcrMod10},
        {"9", kMod10},
    };
    const tarnix::CheckMethod &mod10 = tarnix::kMsi.method[0];
    const tarnix::CheckMethod &mod11 = tarnix::kMsi.method[1];
    for (const Case &c : cases)
        for (double ratio : {2.0, 2.5, 3.0})
            for (double gain : {0.0, 6.0, -6.0})
                for (bool backwards : {false, true})
                    for (Ending ending : {Ending::Marker, Ending::Margin})
                        for (int base : {100, 1000}) {
                            SCOPED_TRACE(testing::Message()
                                         << c.data << " scheme " << c.scheme << " ratio " << ratio << " gain " << gain
                                         << (backwards ? " backwards" : " forwards") << " at " << base
                                         << (ending == Ending::Margin ? ", margin ends the sweep" : ""));
                            const testkit::Symbol s = encode_msi(c.data, c.scheme, ratio);
                            const Laid l = lay(base, ring::to_ticks(s.pattern().widths, kModule, gain), backwards, 2000,
                                               2000, ending);
                            const int32_t hint = ops::msi.starttest(l.start, kDefaultStart);
                            ASSERT_EQ(hint, backwards ? 2 : 1);
                            ASSERT_EQ(decode(l, hint), l.margin);
                            // libzint shows the data and every check digit.
                            EXPECT_EQ(decoded(), values_of(s.text));
                            // The last digit is taken as the modulo-10 check digit.
                            EXPECT_EQ(text(values), s.text.substr(0, s.text.size() - 1));
                            const bool ends_mod10 = c.scheme != kNone && c.scheme != kMod11;
                            if (ends_mod10) {
                                EXPECT_EQ(ops::msi.verify(values), 0);
                                EXPECT_EQ(mod10.compute(values, nullptr), mod10.read(values, nullptr));
                            }
                            if (c.scheme == kMod11Mod10) {
                                EXPECT_EQ(mod11.compute(values, nullptr), mod11.read(values, nullptr));
                            }
                        }
}

TEST_F(Msi, CheckDigitsThatAreNotModulo10) {
    // Without a check digit, or with a modulo-11 one alone, the last digit
    // is still taken for the modulo-10 check digit, which then disagrees.
    for (Scheme scheme : {kNone, kMod11}) {
        const Laid l = lay(200, ring::to_ticks(encode_msi("7009", scheme).pattern().widths, kModule), false);
        ASSERT_EQ(decode(l, 1), l.margin) << scheme;
        const tarnix::CheckMethod &mod10 = tarnix::kMsi.method[0];
        EXPECT_NE(mod10.compute(values, nullptr), mod10.read(values, nullptr)) << scheme;
    }
}

TEST_F(Msi, SingleDigitIsTooShort) {
    const Laid l = lay(300, ring::to_ticks(encode_msi("7", kNone).pattern().widths, kModule), false);
    ASSERT_EQ(decode(l, 1), l.margin);
    EXPECT_EQ(decoded(), values_of("7"));
    EXPECT_EQ(ops::msi.verify(values), ETOOSHORT);
    EXPECT_EQ(text(values), "");
}

TEST_F(Msi, DigitsWithUnevenPairsOrValuesAboveNine) {
    // "1234" with the check digit 4: its second digit is elements 10 .. 17
    // of the sweep (start 2 elements, then 8 per digit).
    const std::vector<double> m = encode_msi("1234", kMod10).pattern().widths;
    {
        // One bar-space pair of the digit stretched: its sum against the
        // smallest of the digit's sums, up to 4:3 and beyond. The first bit
        // of "2" (0010) is a narrow bar and a wide space, 1 + 2 modules.
        for (const auto &[space, readable] : {std::pair{3.0, true}, std::pair{3.1, false}}) {
            std::vector<double> d = m;
            d[11] = space;
            const Laid l = lay(400, ring::to_ticks(d, 30.0), false);
            EXPECT_EQ(decode(l, 1), readable ? l.margin : l.start) << space;
            ASSERT_EQ(decode(l, 1, pack_struc(0, 0, 0, 1, 0)), l.margin) << space;
            EXPECT_EQ(values[3] == BADCHAR, !readable) << space;
        }
    }
    // A digit 12 (1100): kept unless the structure word refuses values above
    // nine; verify reports it.
    std::vector<double> d = m;
    const double twelve[8] = {2, 1, 2, 1, 1, 2, 1, 2};
    std::copy(twelve, twelve + 8, d.begin() + 10);
    const Laid l = lay(500, ring::to_ticks(d, kModule), false);
    ASSERT_EQ(decode(l, 1), l.margin);
    EXPECT_EQ(decoded(), (std::vector<uint32_t>{123, 1, 12, 3, 4, 4, 125}));
    EXPECT_EQ(ops::msi.verify(values), ENDIGIT);
    EXPECT_EQ(text(values), "1<34");
    EXPECT_EQ(decode(l, 1, pack_struc(1, 1, 0, 1, 0)), l.start);
}

TEST_F(Msi, StartTest) {
    struct Case {
        const char *why;
        uint32_t word;
        bool backwards;
        uint16_t margin;
        int32_t hint;
    };
    // "80523" with its check digit: the first two digits after the start
    // are 16 elements, 8 pairs of 3 modules, 960 ticks: u = 960 / 8 = 120,
    // t = 360; level 2 wants 180, level 3 360.
    const Case cases[] = {
        {"built in", kDefaultStart, false, 2000, 1},
        {"built in, backwards", kDefaultStart, true, 2000, 2},
        {"level 2", pack_start(2, 3, 2), false, 180, 1},
        {"level 2, too narrow", pack_start(2, 3, 2), false, 179, 0},
        {"level 3", pack_start(3, 3, 2), false, 360, 1},
        {"level 3, too narrow", pack_start(3, 3, 2), false, 359, 0},
        {"level 1 asks nothing here", pack_start(1, 3, 2), false, 10, 1},
        {"no digits to measure: judged against one", pack_start(3, 3, 0), false, 359, 0},
        {"no digits to measure, wide enough", pack_start(3, 3, 0), false, 360, 1},
        {"mode 1: forwards without the start", pack_start(0, 1, 2), false, 2000, 1},
        {"mode 1 cannot read backwards", pack_start(0, 1, 2), true, 2000, 0},
        {"mode 0: digits from the margin on", pack_start(0, 0, 2), false, 2000, 0},
        {"mode 0 with no digits", pack_start(0, 0, 0), false, 2000, 1},
    };
    const std::vector<double> m = encode_msi("80523", kMod10).pattern().widths;
    for (const Case &c : cases) {
        engine().elements = tarnix::ElementRing{};
        const Laid l = lay(40, ring::to_ticks(m, kModule), c.backwards, c.margin);
        EXPECT_EQ(ops::msi.starttest(l.start, c.word), c.hint) << c.why;
    }
    // A dark margin never leads a symbol; a junk start refuses mode 3 only.
    engine().elements = tarnix::ElementRing{};
    Laid l = lay(40, ring::to_ticks(m, kModule), false);
    engine().elements.kind[static_cast<size_t>(l.start)] = tarnix::kBarEnded;
    EXPECT_EQ(ops::msi.starttest(l.start, kDefaultStart), 0);
    std::vector<double> junk = m;
    junk[0] = junk[1] = 1.5;
    l = lay(40, ring::to_ticks(junk, kModule), false);
    EXPECT_EQ(ops::msi.starttest(l.start, kDefaultStart), 0);
    EXPECT_EQ(ops::msi.starttest(l.start, pack_start(0, 2, 2)), 0);  // from the margin on, no digits
}

TEST_F(Msi, TrailingQuietZoneLevels) {
    // The last digit of "80523" + check digit 4 (0100): 12 modules, 480
    // ticks; level 2 wants 3 x (480 / 4) / 2 = 180, level 3 360.
    struct Case {
        unsigned level;
        uint16_t margin;
        bool decodes;
    };
    for (const Case &c : {Case{0, 1, true}, Case{1, 1, true}, Case{2, 179, false}, Case{2, 180, true},
                          Case{3, 359, false}, Case{3, 360, true}}) {
        const testkit::Symbol s = encode_msi("80523", kMod10);
        ASSERT_EQ(s.text, "805234");
        const Laid l = lay(600, ring::to_ticks(s.pattern().widths, kModule), false, 2000, c.margin, Ending::Margin);
        EXPECT_EQ(decode(l, 1, pack_struc(1, 0, 0, 1, static_cast<int32_t>(c.level))), c.decodes ? l.margin : l.start)
            << "level " << c.level << " margin " << c.margin;
    }
}

TEST_F(Msi, ReadsToTheEndOfTheSweep) {
    // Nothing but the elements running out ends a symbol: bars after its
    // quiet zone are read as digits and fail the decode.
    std::vector<double> m = encode_msi("80523", kMod10).pattern().widths;
    m.insert(m.end(), {12, 1, 1, 1, 1, 1, 1, 1, 1});
    const Laid l = lay(700, ring::to_ticks(m, kModule), false);
    EXPECT_EQ(decode(l, 1), l.start);
}

TEST_F(Msi, AtMostNinetyNineValues) {
    // The start, `digits` digits 5 and the stop (libzint writes at most 65).
    const std::vector<double> one = encode_msi("5", kNone).pattern().widths;
    for (int digits : {97, 98}) {
        std::vector<double> m(one.begin(), one.begin() + 2);
        for (int k = 0; k < digits; ++k) m.insert(m.end(), one.begin() + 2, one.begin() + 10);
        m.insert(m.end(), one.begin() + 10, one.end());
        const Laid l = lay(0, ring::to_ticks(m, 8.0), false, 400, 400, Ending::Margin);
        EXPECT_EQ(decode(l, 1), digits == 97 ? l.margin : l.start) << digits;
    }
}

TEST_F(Msi, RefusesWhatItCannotRead) {
    const Laid l = lay(0, ring::to_ticks(encode_msi("1234", kMod10).pattern().widths, kModule), false);
    EXPECT_EQ(decode(l, 0), l.start);
    EXPECT_EQ(decode(l, 3), l.start);
    EXPECT_EQ(ops::msi.decode(values, l.start, l.start + 5, 1, kDefaultStruc), l.start);
    engine().elements = tarnix::ElementRing{};
    EXPECT_EQ(ops::msi.starttest(0, kDefaultStart), 0);
    EXPECT_EQ(ops::msi.decode(values, 0, 100, 1, kDefaultStruc), 0);
}

TEST_F(Msi, VerifyAndText) {
    struct Case {
        std::vector<uint32_t> values;
        int32_t code;
        std::string text;
    };
    const Case cases[] = {
        {values_of("1236"), 0, "123"},
        {{}, ENOCHARS, ""},
        {{123, 1, BADCHAR, 3, 125}, EBADCHAR, "1\xFF"},
        {{123, 1, 10, 3, 125}, ENDIGIT, "1:"},
        {{123, 1, 125, 3, 125}, EUSS, "1="},
        {{125, 1, 2, 3, 125}, ESTART, "12"},
        {{123, 1, 2, 3, 123}, ESTOP, "12"},
        {values_of("7"), ETOOSHORT, ""},
        {{123, 125}, ETOOSHORT, ""},
    };
    for (const Case &c : cases) {
        const std::vector<uint32_t> raw = raw_of(c.values);
        EXPECT_EQ(ops::msi.verify(raw.data()), c.code) << testing::PrintToString(c.values);
        EXPECT_EQ(text(raw.data()), c.text) << testing::PrintToString(c.values);
    }
}

TEST_F(Msi, CharacterPatterns) {
    struct Case {
        uint32_t value;
        uint16_t count, selem;
        uint32_t patt;
    };
    const Case cases[] = {
        {123, 2, 2, 0b10},     {125, 3, 3, 0b010},     {0, 8, 8, 0b01010101},
        {9, 8, 8, 0b10010110}, {15, 8, 8, 0b10101010}, {BADCHAR, 8, 0, 0},
    };
    for (const Case &c : cases) {
        CHARGAIN_T cg{};
        ops::msi.charpattern(&cg, c.value);
        EXPECT_EQ(cg.COUNT, c.count) << c.value;
        EXPECT_EQ(cg.SELEM, c.selem) << c.value;
        EXPECT_EQ(cg.PATT, c.patt) << c.value;
        EXPECT_EQ(cg.CMODS, 0) << c.value;
    }
}

TEST_F(Msi, ReferenceDecode) {
    auto measured = [](const std::vector<double> &modules, double gain) {
        std::vector<double> w = modules;
        for (size_t i = 0; i < w.size(); ++i) w[i] = (w[i] + (i % 2 == 0 ? gain : -gain)) * 5.0;
        return ring::Measured(w);
    };
    const std::vector<double> m = encode_msi("80523", kMod10, 2.5).pattern().widths;
    ring::Measured clean = measured(m, 0.1);
    ASSERT_EQ(ops::msi.refdecode(&clean.scan, &clean.info), 8);
    const std::vector<uint32_t> expected = values_of("805234");
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(clean.chars[i].C, expected[i]) << i;
        EXPECT_GT(clean.chars[i].V, 0.8f) << i;
    }
    EXPECT_NEAR(clean.info.Z, 5.0f, 1e-4);
    EXPECT_NEAR(clean.info.N, 2.5f, 1e-4);
    EXPECT_NEAR(clean.info.G, 0.1f, 1e-4);

    // A digit whose pairs read 11 (1011) is no digit of the reference decode.
    std::vector<double> eleven = m;
    const double bits[8] = {2.5, 1, 1, 2.5, 2.5, 1, 2.5, 1};
    std::copy(bits, bits + 8, eleven.begin() + 2);
    ring::Measured bad = measured(eleven, 0.0);
    ASSERT_EQ(ops::msi.refdecode(&bad.scan, &bad.info), 8);
    EXPECT_EQ(bad.chars[1].C, BADCHAR);
    EXPECT_EQ(bad.chars[1].V, 0.0f);

    ring::Measured tiny = measured(m, 0.0);
    tiny.scan.BC = 14;
    EXPECT_EQ(ops::msi.refdecode(&tiny.scan, &tiny.info), 0);
}

}  // namespace
