// Code 93 decoder: start test, decode, verify and the full-ASCII text on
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
#include "decoders/descriptors.h"
#include "frame/engine.h"
#include "measure/measure.h"
#include "mervo.h"
#include "ring_layout.h"
#include "scan_fixture.h"
#include "symbology_ops.h"
#include "testkit/testkit.h"

namespace {

using ring::Laid;
using ring::lay;
using ring::to_ticks;
using tarnix::engine;
using tarnix::kCode93;
using tarnix::pack_start;
using tarnix::pack_struc;
using tarnix::ring_pos;
using tarnix::settings;

// Start word for most tests: quiet-zone level 0, mode 3 (the first character must be a start or,
// backwards, a stop) and two further characters examined.
constexpr uint32_t kDefaultStart = pack_start(0, 3, 2);
// Structure word for most tests: the first field set makes an undecodable character fail the
// decode, the fourth ends the symbol at the first stop, and the last field is the trailing
// quiet-zone level, here 0.
constexpr uint32_t kDefaultStruc = pack_struc(1, 0, 0, 1, 0);
// Value numbers as the decoder reports them: 0 to 42 follow the order of kSet, 43 to 46 are the
// four shift characters, and 47 and 48 are start and stop.
constexpr uint32_t kDollar = 43, kPercent = 44, kSlash = 45, kPlus = 46, kStart = 47, kStop = 48;

// Element widths in modules of the whole symbol libzint draws for `data`, margins excluded, so
// laying them gives bars at even indexes.
std::vector<double> modules_of(const std::string &data) {
    const testkit::Symbol s = testkit::encode(BARCODE_CODE93, data);
    EXPECT_TRUE(s.ok()) << data << ": " << s.error;
    return s.pattern().widths;
}

// Element widths in modules of value v (0 .. 47), taken from a libzint
// symbol that holds it.
const std::vector<double> &value_modules(uint32_t v) {
    // One slot per value 0 to 47, filled on first use; returned references stay valid because the
    // array is static.
    static std::array<std::vector<double>, 48> cache;
    std::vector<double> &out = cache.at(v);
    if (!out.empty()) return out;
    static const char *kSet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
    // kSet lists the characters in value order, so in a symbol of kSet, value v is character v +
    // 1, after the start at character 0.
    std::string data = kSet;
    size_t at = v + 1;
    if (v >= kDollar && v < kStart) {
        // libzint writes these ASCII characters as a shift followed by a letter, so the shift is
        // character 1 of the symbol; v - kDollar picks 0 to 3.
        static const char *kShifted[] = {"\x01", "\x1b", "!", "a"};  // ($)A, (%)A, (/)A, (+)A
        data = kShifted[v - kDollar];
        at = 1;
    } else if (v == kStart) {
        at = 0;
    }
    const std::vector<double> w = modules_of(data);
    // Each character is six elements; for example v = 10 ('A') gives at = 11 and elements 66 to
    // 71.
    out.assign(w.begin() + static_cast<std::ptrdiff_t>(6 * at), w.begin() + static_cast<std::ptrdiff_t>(6 * at + 6));
    return out;
}

// Check characters C and K of data values.
std::pair<uint32_t, uint32_t> checks(const std::vector<uint32_t> &data) {
    // Weights run 1, 2, 3 ... from the rightmost value and drop back to 1 after `most`; the sum is
    // taken mod 47.
    auto weighted = [](const std::vector<uint32_t> &v, uint32_t most) {
        uint32_t sum = 0, weight = 1;
        for (size_t i = v.size(); i-- > 0;) {
            sum += v[i] * weight;
            weight = weight == most ? 1 : weight + 1;
        }
        return sum % 47;
    };
    // C weighs the data up to 20; K then weighs the data and C up to 15. For data {10}: C = 10,
    // and K = (10 x 1 + 10 x 2) mod 47 = 30.
    const uint32_t c = weighted(data, 20);
    std::vector<uint32_t> with_c = data;
    with_c.push_back(c);
    return {c, weighted(with_c, 15)};
}

// A whole symbol from its data values: start, data, C, K, stop and the
// termination bar. `check` false leaves the check characters out.
std::vector<double> symbol(const std::vector<uint32_t> &data, bool check = true) {
    std::vector<uint32_t> v{kStart};
    v.insert(v.end(), data.begin(), data.end());
    if (check) {
        const auto [c, k] = checks(data);
        v.push_back(c);
        v.push_back(k);
    }
    // The stop shares the start's six elements and has no slot of its own in the cache, so kStart
    // draws it; the one-module bar pushed after it is the termination bar.
    v.push_back(kStart);
    std::vector<double> m;
    for (uint32_t x : v) {
        const std::vector<double> &w = value_modules(x);
        m.insert(m.end(), w.begin(), w.end());
    }
    m.push_back(1.0);
    return m;
}

// What the decoder should return for `data`: the closing character comes back as kStop (48), not
// as the kStart used to draw it.
std::vector<uint32_t> with_frame(const std::vector<uint32_t> &data) {
    std::vector<uint32_t> v{kStart};
    v.insert(v.end(), data.begin(), data.end());
    const auto [c, k] = checks(data);
    v.insert(v.end(), {c, k, kStop});
    return v;
}

class Code93 : public ::testing::Test {
  protected:
    void SetUp() override {
        engine().elements = tarnix::ElementRing{};
        settings() = tarnix::Settings{};
        // Symbologies are started after settings are reset, so they start from default settings.
        tarnix::start_symbologies();
    }

    // values[0] holds the count and the values follow it.
    std::vector<uint32_t> decoded() const { return {values + 1, values + 1 + values[0]}; }

    // cook fills a buffer whose first byte is the text length (read as unsigned), so at most 255
    // characters come back.
    static std::string text(const std::vector<uint32_t> &v) {
        uint32_t raw[MERVO_RAWSIZE]{};
        raw[0] = static_cast<uint32_t>(v.size());
        std::copy(v.begin(), v.end(), raw + 1);
        char t[MERVO_TEXTSIZE]{};
        EXPECT_EQ(ops::code93.cook(t, raw), 0);
        return std::string(t + 1, static_cast<size_t>(static_cast<unsigned char>(t[0])));
    }

    int32_t decode(const Laid &l, int32_t hint, uint32_t struc = kDefaultStruc) {
        // Cleared first so that values from an earlier decode cannot satisfy the checks; the
        // result is the trailing margin's position on success and `l.start` on failure.
        std::fill(std::begin(values), std::end(values), 0u);
        return ops::code93.decode(values, l.start, l.end, hint, struc);
    }

    uint32_t values[MERVO_RAWSIZE]{};
};

TEST_F(Code93, ReadsLibzintSymbolsBothWays) {
    const std::string cases[] = {
        "CODE 93",       "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%", "A",
        "Hello, World!", std::string("\x00\x01\x1b\x1f\x7f", 5),        "@`{|}~ ;<=>?[\\]^_",
        "!\"#&'()*,:",
    };
    for (const std::string &data : cases) {
        const std::vector<double> modules = modules_of(data);
        for (double gain : {0.0, 8.0, -6.0})
            for (bool backwards : {false, true})
                for (int base : {100, 1010}) {  // the second one wraps round the ring's end
                    SCOPED_TRACE(testing::Message() << "\"" << data << "\" gain " << gain
                                                    << (backwards ? " backwards" : " forwards") << " at " << base);
                    // 30 ticks to a module; a gain of 8 makes bars 8 ticks wider and spaces 8
                    // narrower, and -6 does the reverse.
                    const Laid l = lay(base, to_ticks(modules, 30.0, gain), backwards);
                    const int32_t hint = ops::code93.starttest(l.start, kDefaultStart);
                    // A forward sweep yields hint 1 and a reversed sweep hint 2; that hint is
                    // passed straight to decode.
                    ASSERT_EQ(hint, backwards ? 2 : 1);
                    ASSERT_EQ(decode(l, hint), l.margin);
                    const std::vector<uint32_t> v = decoded();
                    EXPECT_EQ(v.front(), kStart);
                    EXPECT_EQ(v.back(), kStop);
                    EXPECT_EQ(ops::code93.verify(values), 0);
                    EXPECT_EQ(text(v), data);
                    // Every check method kCode93 declares (C and K) must compute what the symbol
                    // carries.
                    for (const tarnix::CheckMethod &m : kCode93.method)
                        EXPECT_EQ(m.compute(values, nullptr), m.read(values, nullptr)) << m.title;
                }
    }
}

TEST_F(Code93, FullAsciiText) {
    // Data values between the start and the check characters C and K.
    struct Case {
        std::vector<uint32_t> data;
        std::string text;
    };
    const Case cases[] = {
        {{kPercent, 32}, "`"},                   // (%)W: grave accent
        {{kSlash, 16}, "'"},                     // (/)G: apostrophe
        {{kPercent, 30}, std::string(1, '\0')},  // (%)U
        {{kPercent, 31, kPercent, 33, kPercent, 35}, "@\x7f\x7f"},
        {{kPercent, 10, kPercent, 15, kPercent, 20, kPercent, 25, kPercent, 29}, "\x1b;[{\x7f"},
        {{kDollar, 10, kDollar, 35}, "\x01\x1a"},
        {{kPlus, 10, kPlus, 35, kSlash, 35}, "az:"},
        {{kPlus, 5}, "\xff"},    // no letter after the shift
        {{10, kPlus}, "A\xff"},  // the shift is the last data value
        {{kPlus, kPlus, 10},
         "\xff"
         "A"},                              // a shift takes the value after it, whatever it is
        {{10, kStart, 11, kStop}, "AABB"},  // a start/stop pattern repeats the character before it
        {{kStart, 11},
         "\xff"
         "B"},
        {{10, BADCHAR, 11},
         "A\xff"
         "B"},
        {{}, ""},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> v{kStart};
        v.insert(v.end(), c.data.begin(), c.data.end());
        // Zeros are put where C and K go; the expected texts show cook leaves out the two values
        // before the stop without checking them.
        v.insert(v.end(), {0, 0, kStop});
        EXPECT_EQ(text(v), c.text) << testing::PrintToString(c.data);
    }
    EXPECT_EQ(text({kStart, kStop}), "");
    EXPECT_EQ(text({}), "");
}

TEST_F(Code93, VerifyCodes) {
    struct Case {
        std::vector<uint32_t> values;
        int32_t code;
    };
    const Case cases[] = {
        {{kStart, 10, 0, 0, kStop}, 0},
        {{kStart, 0, 0, kStop}, 0},
        {{kStart, 10, 0, 0, kStart}, 0},  // a stop read as a start is still a stop
        {{kStart, BADCHAR, 0, 0, kStop}, EBADCHAR},
        {{kStart, 10, 0, 0, 11}, ESTOP},
        {{kStop, 10, 0, 0, kStop}, ESTART},
        {{kStart, kStop, 0, 0, kStop}, EUSS},
        {{kStart, 0, kStop}, ETOOSHORT},
        {{}, ESTOP},
    };
    for (const Case &c : cases) {
        uint32_t raw[MERVO_RAWSIZE]{};
        // Same layout as decode writes: the count in raw[0], values from raw[1].
        raw[0] = static_cast<uint32_t>(c.values.size());
        std::copy(c.values.begin(), c.values.end(), raw + 1);
        EXPECT_EQ(ops::code93.verify(raw), c.code) << testing::PrintToString(c.values);
    }
}

TEST_F(Code93, FewestValues) {
    // Start, one data character, C, K, stop: five values decode; four
    // (start, two characters, stop) do not.
    for (bool backwards : {false, true}) {
        // One data value plus C and K makes five values, which is the fewest that decode accepts.
        const Laid five = lay(30, to_ticks(symbol({10}), 30.0), backwards);
        ASSERT_EQ(decode(five, backwards ? 2 : 1), five.margin);
        EXPECT_EQ(decoded(), with_frame({10}));
        // Without check characters, start, two data values and stop come to only four, and the
        // decode returns its start.
        const Laid four = lay(30, to_ticks(symbol({10, 11}, false), 30.0), backwards);
        EXPECT_EQ(decode(four, backwards ? 2 : 1), four.start);
    }
}

TEST_F(Code93, FirstStopEndsTheSymbol) {
    // Two symbols in one sweep, ten modules apart: the built-in structure word
    // ends at the first stop; reading on, the termination bar and the gap
    // make no character.
    std::vector<double> two = symbol({10, 11});
    // A ten-module gap after the first symbol's termination bar serves as its trailing margin.
    two.push_back(10.0);
    const std::vector<double> second = symbol({12, 13});
    two.insert(two.end(), second.begin(), second.end());
    const Laid l = lay(500, to_ticks(two, 30.0), false);
    ASSERT_EQ(ops::code93.starttest(l.start, kDefaultStart), 1);
    // The leading margin, five six-element characters (start, two data, C, K) and the stop's six
    // elements plus the termination bar: this is the gap's position.
    EXPECT_EQ(decode(l, 1), ring_pos(l.start + 1 + 6 * 5 + 7));
    EXPECT_EQ(decoded(), with_frame({10, 11}));
    // With the fourth field cleared the decode goes past the first stop, finds no character in the
    // bar and gap, and fails.
    EXPECT_EQ(decode(l, 1, pack_struc(1, 0, 0, 0, 0)), l.start);
}

TEST_F(Code93, StartTestModes) {
    const std::vector<double> sym = symbol({10, 11, 12});
    // The start's six elements are dropped, so the sweep opens on data value 10.
    const std::vector<double> headless(sym.begin() + 6, sym.end());
    struct Case {
        const char *title;
        // A reference: `sym` and `headless` outlive `cases`.
        const std::vector<double> &modules;
        bool backwards;
        uint32_t word;
        int32_t hint;
    };
    const Case cases[] = {
        {"start", sym, false, kDefaultStart, 1},
        {"stop seen from the termination bar", sym, true, kDefaultStart, 2},
        {"no start, mode 3", headless, false, kDefaultStart, 0},
        {"any character, mode 2", headless, false, pack_start(0, 2, 2), 1},
        {"mode 1: no character read first", headless, false, pack_start(0, 1, 2), 1},
        {"mode 0", headless, false, pack_start(0, 0, 3), 1},
        {"mode 3, five further characters", sym, false, pack_start(0, 3, 5), 1},
        {"mode 3, seven further: the margin is no character", sym, false, pack_start(0, 3, 7), 0},
    };
    for (const Case &c : cases) {
        const Laid l = lay(40, to_ticks(c.modules, 30.0), c.backwards);
        EXPECT_EQ(ops::code93.starttest(l.start, c.word), c.hint) << c.title;
    }
}

TEST_F(Code93, QuietZoneLevels) {
    // Characters of 9 modules of 30 ticks: level 2 wants 150 ticks, level 3
    // 300; a quiet zone of 9 modules fails level 3 unless it reaches the
    // timeout.
    struct Case {
        unsigned level;
        uint16_t margin;
        uint16_t timeout;
        bool passes;
    };
    const Case cases[] = {
        {0, 1, 8192, true},    {1, 1, 8192, true},   {2, 149, 8192, false}, {2, 150, 8192, true},
        {3, 270, 8192, false}, {3, 300, 8192, true}, {3, 270, 270, true},
    };
    const std::vector<double> sym = symbol({10, 11});
    for (const Case &c : cases) {
        settings().general.timeout = c.timeout;
        const Laid lead = lay(900, to_ticks(sym, 30.0), false, c.margin);
        // The leading margin is tested by starttest; the trailing margin is tested below by
        // decode, with the level in the structure word's last field.
        EXPECT_EQ(ops::code93.starttest(lead.start, pack_start(c.level, 3, 2)), c.passes ? 1 : 0)
            << "level " << c.level << " margin " << c.margin;
        for (bool backwards : {false, true}) {
            const Laid trail = lay(900, to_ticks(sym, 30.0), backwards, 2000, c.margin);
            EXPECT_EQ(decode(trail, backwards ? 2 : 1, pack_struc(1, 0, 0, 1, static_cast<int32_t>(c.level))),
                      c.passes ? trail.margin : trail.start)
                << "trailing level " << c.level << " margin " << c.margin << (backwards ? " backwards" : "");
        }
    }
}

TEST_F(Code93, StructureWord) {
    // A junk character (4 1 1 1 1 1 is none) among the data.
    std::vector<double> m = symbol({10, 11});
    // Elements 12 onward are the second data value, so the junk becomes values[3], after start
    // (values[1]) and 10 (values[2]).
    m.insert(m.begin() + 12, {4, 1, 1, 1, 1, 1});
    const Laid l = lay(200, to_ticks(m, 30.0), false);
    EXPECT_EQ(decode(l, 1), l.start);
    // With the first field cleared, the junk is kept as BADCHAR and the decode reaches the margin.
    ASSERT_EQ(decode(l, 1, pack_struc(0, 0, 0, 1, 0)), l.margin);
    EXPECT_EQ(values[3], BADCHAR);
    EXPECT_EQ(ops::code93.verify(values), EBADCHAR);
    // Without its stop: decoded, unless the last value must be a stop.
    std::vector<double> stopless = symbol({10, 11});
    // Seven elements off the end: the stop's six and the termination bar.
    stopless.resize(stopless.size() - 7);
    const Laid s = lay(300, to_ticks(stopless, 30.0), false);
    // Still decodes, leaving K last, which verify then reports as a missing stop.
    EXPECT_NE(decode(s, 1), s.start);
    EXPECT_EQ(ops::code93.verify(values), ESTOP);
    // The third field requires the last value to be a stop.
    EXPECT_EQ(decode(s, 1, pack_struc(1, 0, 1, 1, 0)), s.start);
}

TEST_F(Code93, AtMostNinetyNineValues) {
    for (int data : {95, 96}) {
        const std::vector<uint32_t> v(static_cast<size_t>(data), 10);
        // 95 data values plus start, C, K and stop make 99 values; 96 would make 100 and the
        // decode returns its start.
        const Laid l = lay(0, to_ticks(symbol(v), 9.0), false);
        const int32_t r = decode(l, 1);
        if (data == 95) {
            ASSERT_EQ(r, l.margin);
            EXPECT_EQ(values[0], 99u);
        } else {
            EXPECT_EQ(r, l.start);
        }
    }
}

TEST_F(Code93, RefusesWhatItCannotRead) {
    const Laid l = lay(0, to_ticks(symbol({10, 11}), 30.0), false);
    // Hints other than 1 (forwards) and 2 (backwards) are refused.
    EXPECT_EQ(decode(l, 0), l.start);
    EXPECT_EQ(decode(l, 3), l.start);
    // Seven elements after the start cannot hold a six-element character and a margin.
    EXPECT_EQ(ops::code93.decode(values, l.start, l.start + 7, 1, kDefaultStruc), l.start);
    // Zeroed widths give the decoder no threshold, so both the start test and the decode give up.
    engine().elements = tarnix::ElementRing{};
    EXPECT_EQ(ops::code93.starttest(0, kDefaultStart), 0);
    EXPECT_EQ(ops::code93.decode(values, 0, 100, 1, kDefaultStruc), 0);
}

// ---- Reference decode and character patterns ---------------------------------------------

struct Scan : testscan::Scan {
    // Backing storage for each character's RT, TN and TI arrays, cut into per-character slices by
    // the constructor.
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
    void measure(const std::vector<double> &modules, double module) {
        // BC counts the 100-unit leading margin and the symbol's elements; the trailing margin
        // sits at bip[size + 1], just past the count.
        s.BC = static_cast<uint16_t>(modules.size() + 1);
        bip[0].WIDTH = 100.0f;
        for (size_t i = 0; i < modules.size(); ++i) bip[i + 1].WIDTH = static_cast<float>(modules[i] * module);
        bip[modules.size() + 1].WIDTH = 100.0f;
    }
};

TEST_F(Code93, ReferenceDecode) {
    Scan s;
    s.measure(symbol({10, 11, 12}), 10.0);
    const int cc = ops::code93.refdecode(&s.s, &s.ansi);
    // Three data values plus start, C, K and stop.
    ASSERT_EQ(cc, 7);
    std::vector<uint32_t> v;
    for (int i = 0; i < cc; ++i) v.push_back(s.cip[static_cast<size_t>(i)].C);
    EXPECT_EQ(v, with_frame({10, 11, 12}));
    for (int i = 0; i < cc; ++i) EXPECT_FLOAT_EQ(s.cip[static_cast<size_t>(i)].V, 1.0f) << i;
    // The stop with its termination bar: 10 modules, 7 of them bars.
    EXPECT_FLOAT_EQ(s.cip[6].S, 100.0f);
    // The stop is bars 1, 1, 4 plus the 1-module termination bar: 7 dark modules of 10 units.
    EXPECT_FLOAT_EQ(s.cip[6].WB, 70.0f);
    // Six 9-module characters at 10 units each, plus the 10-module stop with its bar.
    EXPECT_FLOAT_EQ(s.ansi.S, 6 * 90.0f + 100.0f);
    EXPECT_EQ(s.ansi.N, 0.0f);

    // An edge moved by d modules: a distance d nearer to its threshold.
    for (double d : {0.1, 0.3}) {
        std::vector<double> m = symbol({10, 11, 12});
        // Elements 0 to 5 are the start, 6 to 11 'A' and 12 to 17 'B', which is cip[2]; the edge
        // moves while the width of 'B' stays the same.
        m[13] += d;  // the second element of "B"
        m[14] -= d;
        s.measure(m, 10.0);
        ASSERT_EQ(ops::code93.refdecode(&s.s, &s.ansi), 7);
        // Exact widths sit half a module from the threshold; d = 0.1 gives 18 x 0.4 / 9 = 0.8, and
        // d = 0.3 gives 0.4.
        EXPECT_NEAR(s.cip[2].V, 18.0 * (0.5 - d) / 9.0, 1e-5) << d;
    }
}

TEST_F(Code93, CharacterPatterns) {
    struct Case {
        uint32_t value;
        uint16_t count, cmods;
        uint32_t patt;
        float dark;
    };
    const Case cases[] = {
        {0, 6, 9, 0b011101011, 3},        // 1 3 1 1 1 2
        {kStart, 6, 9, 0b010100001, 6},   // 1 1 1 1 4 1
        {kStop, 7, 10, 0b0101000010, 7},  // the stop and its termination bar
    };
    for (const Case &c : cases) {
        CHARGAIN_T cg{};
        ops::code93.charpattern(&cg, c.value);
        EXPECT_EQ(cg.COUNT, c.count) << c.value;
        EXPECT_EQ(cg.SELEM, c.count) << c.value;
        EXPECT_EQ(cg.CMODS, c.cmods) << c.value;
        EXPECT_EQ(cg.PATT, c.patt) << c.value;
        EXPECT_EQ(cg.DKTOT, c.dark) << c.value;
    }
    CHARGAIN_T bad{};
    ops::code93.charpattern(&bad, BADCHAR);
    EXPECT_EQ(bad.SELEM, 0);
    // SELEM 0 means no pattern to match, while COUNT stays 6 so later characters keep their
    // element positions.
    EXPECT_EQ(bad.COUNT, 6);  // keeps its place
}

}  // namespace
