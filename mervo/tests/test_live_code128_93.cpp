// Code 128, GS1-128 and Code 93 symbols encoded by libzint (or built from
// its character patterns), rendered as a reader would see them and read
// through the engine, live and as stored sweeps: the text read back, and what
// the engine measures of symbols printed with known faults.
#include <gtest/gtest.h>
#include <zint.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "code128_symbols.h"
#include "decoders/symbology.h"
#include "engine_host.h"
#include "testkit/testkit.h"

namespace {

using host::Feed;

testkit::Pattern encode(int symbology, const std::string &data) {
    const testkit::Symbol s = testkit::encode(symbology, data);
    EXPECT_TRUE(s.ok()) << data << ": " << s.error;
    return s.pattern();
}

struct Symbol {
    std::string title;
    testkit::Pattern pattern;
    SYMB_E symb;
    std::string meaning;  // the text; for Code 128 with its FNC4 characters applied
};

// The symbols every read test goes through: each start set, set changes,
// shifts and the function characters of Code 128; GS1-128 with several
// Application Identifiers; Code 93 with plain and full-ASCII data.
std::vector<Symbol> symbols() {
    using namespace c128;
    auto zint128 = [](const char *title, const std::string &data) {
        return Symbol{title, encode(BARCODE_CODE128, data), C128, data};
    };
    auto gs1 = [](const char *title, const char *data, const std::string &text) {
        return Symbol{title, encode(BARCODE_GS1_128, data), C128, text};
    };
    auto zint93 = [](const char *title, const std::string &data) {
        return Symbol{title, encode(BARCODE_CODE93, data), C93, data};
    };
    return {
        zint128("start A", "\x02PART-7\x03"),
        zint128("start B", "Verifier"),
        zint128("start C", "20240131"),
        zint128("B, then C", "LOT 12345678"),
        zint128("C, then B", "123456 items"),
        zint128("shifts",
                "ab\x01"
                "cd\x09\x0a"
                "e"),
        zint128("FNC4", "caf\xe9 \xc4"),
        Symbol{"FNC2 and FNC3", symbol({kStartB, 97, 33, 34, 96, 35}), C128,
               "\x81"
               "AB\x82"
               "C"},
        gs1("GS1-128 GTIN and expiry", "[01]09501101530003[17]260630",
            "\x80"
            "0109501101530003"
            "17260630"),
        gs1("GS1-128 batch, serial, weight", "[10]A1B2[21]99[3102]001250",
            "\x80"
            "10A1B2\x80"
            "2199\x80"
            "3102001250"),
        gs1("GS1-128 SSCC", "[00]395011015300000011",
            "\x80"
            "00395011015300000011"),
        zint93("Code 93", "CODE 93-X"),
        zint93("Code 93 digits", "0123456789"),
        zint93("Code 93 full ASCII", "Full ascii: a+b=c!"),
    };
}

std::string meaning_of(const BARCODE_T &b) {
    const std::string text = host::text(b.COOKED);
    return b.SYMB == C128 ? c128::with_fnc4_applied(text) : text;
}

class LiveCode128And93 : public ::testing::Test {
  protected:
    void SetUp() override {
        host::start();
        mervo_scanupto(1);
    }
};

TEST_F(LiveCode128And93, RenderedSymbolsReadBackEveryFeed) {
    struct Mode {
        Feed feed;
        int32_t flags;
        const char *name;
        double noise;  // the derivative detector wants a quiet signal
    };
    const Mode modes[] = {
        {Feed::Live8, 1, "live8 derivative", 0.002},      {Feed::Live16, 17, "live16 peak", 0.01},
        {Feed::Live16, 33, "live16 peak averaged", 0.01}, {Feed::Stored16, 0, "stored default", 0.002},
        {Feed::Stored8, 1 << 5, "stored method 5", 0.01},
    };
    static constexpr double kSpread[] = {-0.15, 0.15, -0.08, 0.0, 0.08};
    int index = 0;
    for (const Symbol &s : symbols()) {
        for (bool backwards : {false, true}) {
            for (const Mode &m : modes) {
                ++index;
                testkit::RenderParams r;
                r.samples_per_module = 4 + index % 7;  // 4 .. 10
                r.ink_spread = kSpread[index % 5];
                r.blur_sigma = 0.25;
                r.noise = m.noise;
                r.seed = static_cast<uint32_t>(index);
                r.quiet_left = r.quiet_right = 12;
                r.backwards = backwards;
                const testkit::Profile profile = testkit::render(s.pattern, r);
                ASSERT_TRUE(profile.ok()) << profile.error;
                SCOPED_TRACE(s.title + ", " + m.name + (backwards ? ", backwards" : "") + ", spm " +
                             std::to_string(r.samples_per_module) + ", spread " + std::to_string(r.ink_spread));
                const BARCODE_T *b = host::feed_sweep(profile, m.feed, m.flags);
                ASSERT_NE(b, nullptr) << "not read";
                EXPECT_EQ(b->SYMB, s.symb);
                EXPECT_EQ(meaning_of(*b), s.meaning);
                EXPECT_EQ((b->FLAGS & BARCODE_REVERSED) != 0, backwards);
                EXPECT_EQ(b->FORMERR, 0);
                EXPECT_EQ(b->LLVERR, 0);
                for (const CHKDIGIT_T &cd : b->CHKDIGIT) EXPECT_EQ(cd.CDR, cd.CDC);
            }
        }
    }
}

// Reads the symbol `scans` times, alternating directions, and keeps the set.
const POLYSCAN_T &read_set(const testkit::Pattern &pattern, testkit::RenderParams print, int scans,
                           int32_t flags = 33) {
    mervo_clear();
    mervo_scanupto(scans);
    for (int i = 0; i < scans; ++i) {
        print.seed = static_cast<uint32_t>(i + 1);
        print.backwards = i % 2 == 1;
        const testkit::Profile profile = testkit::render(pattern, print);
        EXPECT_TRUE(profile.ok()) << profile.error;
        testkit::feed_live16(profile.samples, 256, flags, 1);
        mervo_thaw();
    }
    const POLYSCAN_T &p = *mervo_data();
    EXPECT_EQ(p.NUMSCANS, scans);
    return p;
}

testkit::RenderParams clean_print() {
    testkit::RenderParams r;
    r.samples_per_module = 8;
    r.quiet_left = r.quiet_right = 14;
    r.blur_sigma = 0.12;
    r.noise = 0.001;
    return r;
}

TEST_F(LiveCode128And93, CleanSetsGradeA) {
    for (const Symbol &s : symbols()) {
        const POLYSCAN_T &p = read_set(s.pattern, clean_print(), 10);
        const ANSIPARM_T &g = *p.AVGE[0].APP;
        EXPECT_EQ(p.NOUNIQUE, 1) << s.title;
        EXPECT_EQ(g.OVERALL, 4.0f) << s.title;
        EXPECT_EQ(g.DECODABILITY, 4.0f) << s.title;
        EXPECT_EQ(g.DECODE, 4.0f) << s.title;
        for (int i = 0; i < p.NUMSCANS; ++i) {
            EXPECT_EQ(p.SIP[i].BCP->ERRMASK, 0u) << s.title << " scan " << i;
            EXPECT_EQ(p.SIP[i].TSP->LMAR.NOM, 10) << s.title;
            EXPECT_EQ(p.SIP[i].TSP->RMAR.NOM, 10) << s.title;
        }
    }
}

TEST_F(LiveCode128And93, InkSpreadIsMeasuredAsGain) {
    for (const Symbol &s : symbols()) {
        for (double g : {-0.15, -0.05, 0.0, 0.1, 0.25}) {
            testkit::RenderParams print = clean_print();
            print.ink_spread = g;
            const POLYSCAN_T &p = read_set(s.pattern, print, 2);
            for (int i = 0; i < p.NUMSCANS; ++i) {
                const TRADINFO_T &t = *p.SIP[i].COP->TIP;
                EXPECT_NEAR(t.GAIN, g, 0.03) << s.title << " spread " << g << " scan " << i;
                // 8 samples of 33 micrometres to the module.
                EXPECT_NEAR(t.Z * p.SIP[i].COP->UNITSIZE * 0.001f, 264.0, 3.0) << s.title;
            }
        }
    }
}

TEST_F(LiveCode128And93, NarrowQuietZoneBoundedByADarkArea) {
    // Both symbologies want 10 modules on each side. A dark area bounds the
    // quiet zone on one side, so its measured width is judged. The measured
    // zone comes out within 0.3 module: at 8 samples a module, a sweep read
    // backwards is captured a sample or two short at the symbol's right end.
    struct Case {
        bool right;
        double margin;
        MVAL_E verdict;
    };
    const Case cases[] = {{false, 9.85, MARGIN_DODGY}, {false, 9.0, MARGIN_BAD}, {true, 9.85, MARGIN_DODGY},
                          {true, 9.0, MARGIN_BAD},     {true, 6.0, MARGIN_BAD},  {true, 11.0, MARGIN_TIMEOUT}};
    for (const Symbol &s : symbols()) {
        if (s.title != "start B" && s.title != "Code 93 full ASCII" && s.title != "GS1-128 SSCC") continue;
        for (const Case &c : cases) {
            testkit::RenderParams print = clean_print();
            (c.right ? print.quiet_right : print.quiet_left) = c.margin;
            (c.right ? print.dark_right : print.dark_left) = c.margin;
            const POLYSCAN_T &p = read_set(s.pattern, print, 2);
            for (int i = 0; i < p.NUMSCANS; ++i) {
                SCOPED_TRACE(s.title + (c.right ? ", right " : ", left ") + std::to_string(c.margin) + ", scan " +
                             std::to_string(i));
                const MARGINFO_T &zone = c.right ? p.SIP[i].TSP->RMAR : p.SIP[i].TSP->LMAR;
                if (c.margin < 10) {
                    EXPECT_NEAR(zone.MODU, c.margin, 0.3);
                }
                EXPECT_EQ(zone.CHK, c.verdict);
                EXPECT_EQ((p.SIP[i].BCP->ERRMASK & ERRMASK_MARGIN) != 0, c.verdict == MARGIN_BAD);
                EXPECT_EQ(p.SIP[i].COP->APP->DECODE, c.verdict == MARGIN_BAD ? 0.0f : 4.0f);
            }
        }
    }
}

TEST_F(LiveCode128And93, SubOptimalPackingIsReportedButNotGraded) {
    // Start A and a switch to B for "A1", which a Start B alone carries.
    using namespace c128;
    const POLYSCAN_T &p = read_set(symbol({kStartA, kCodeB, 33, 17}), clean_print(), 2);
    for (int i = 0; i < p.NUMSCANS; ++i) {
        const SCANINFO_T &s = p.SIP[i];
        EXPECT_EQ(host::text(s.BCP->COOKED), "A1");
        EXPECT_EQ(s.BCP->FORMERR, ESUBOPTIMALPACK);
        EXPECT_EQ(s.BCP->ERRMASK, ERRMASK_ESUBOPTIMALPACK);
        EXPECT_EQ(s.ASP->STRU, DECODEOK);
        EXPECT_EQ(s.COP->APP->DECODE, 4.0f);
    }
    // Not checked when the flags say so.
    tarnix::settings().symb[C128].flags = 2;
    const POLYSCAN_T &q = read_set(symbol({kStartA, kCodeB, 33, 17}), clean_print(), 1);
    EXPECT_EQ(q.SIP[0].BCP->ERRMASK, 0u);
}

TEST_F(LiveCode128And93, StopWithoutItsFarEndFailsTheReferenceDecode) {
    // The stop's last bar printed twice as wide. Read forwards the live
    // decode does not look at it, but the reference decode finds a 311123
    // (value 54) where the stop read from its far end should be, and the
    // decode grade fails. Read backwards there is no stop to start from.
    testkit::Pattern pattern = encode(BARCODE_CODE128, "REF 107");
    pattern.widths.back() = 4.0;
    mervo_clear();
    testkit::RenderParams print = clean_print();
    const BARCODE_T *b = host::feed_sweep(testkit::render(pattern, print), Feed::Live16, 33);
    ASSERT_NE(b, nullptr);
    const SCANINFO_T &s = mervo_data()->SIP[0];
    EXPECT_EQ(host::text(s.BCP->COOKED), "REF 107");
    EXPECT_EQ(s.BCP->LLVERR, 0);
    ASSERT_EQ(s.ASP->CC, s.BCP->RAW[0] + 1);
    EXPECT_EQ(s.ASP->CIP[s.ASP->CC - 1].C, 54u);
    EXPECT_EQ(s.BCP->ERRMASK, ERRMASK_REFFAIL);
    EXPECT_EQ(s.ASP->STRU, DECODEREFDECODE);
    EXPECT_EQ(s.COP->APP->DECODE, 0.0f);

    print.backwards = true;
    mervo_clear();
    b = host::feed_sweep(testkit::render(pattern, print), Feed::Live16, 33);
    EXPECT_TRUE(b == nullptr || b->SYMB != C128);
}

TEST_F(LiveCode128And93, ShortFormBothWays) {
    // A one-module bar and space, four pairs of digits and their check
    // character (counting the pseudo start as a Start C), a two-module bar.
    using namespace c128;
    const testkit::Pattern pattern = short_form({12, 34, 56, 78, 47});
    for (bool backwards : {false, true}) {
        testkit::RenderParams print = clean_print();
        print.backwards = backwards;
        const BARCODE_T *b = host::feed_sweep(testkit::render(pattern, print), Feed::Live16, 33);
        EXPECT_TRUE(b == nullptr || b->SYMB != C128) << "looked for only when the flags ask";
    }
    tarnix::settings().symb[C128].flags = 4;
    const POLYSCAN_T &p = read_set(pattern, clean_print(), 2);
    for (int i = 0; i < p.NUMSCANS; ++i) {
        const SCANINFO_T &s = p.SIP[i];
        EXPECT_EQ(s.BCP->SYMB, C128);
        EXPECT_EQ(host::text(s.BCP->COOKED), "12345678");
        EXPECT_EQ((s.BCP->FLAGS & BARCODE_REVERSED) != 0, i == 1);
        EXPECT_EQ(s.BCP->ERRMASK, 0u) << i;
        EXPECT_EQ(s.ASP->CC, 8);
        EXPECT_EQ(s.ASP->CIP[7].C, 107u);
        EXPECT_EQ(s.COP->APP->OVERALL, 4.0f);
        // The closing two-module bar counts as dark in the gain.
        EXPECT_NEAR(s.COP->TIP->GAIN, 0.0f, 0.03f);
    }
}

// ---- Cross-reads -------------------------------------------------------------------

// The built-in decode order tries EAN/UPC and Code 39 before Code 128 at the
// same start. Their decoders take what they can from the first elements of
// some Code 128 symbols (with error bits that fail the decode grade), so
// those symbols are not read as Code 128; with Code 128 tried first they are.
TEST_F(LiveCode128And93, BuiltInDecodeOrderLetsEarlierSymbologiesReadCode128) {
    struct Case {
        const char *data;
        bool backwards;
        int32_t flags;
        SYMB_E read_as;  // with the built-in decode order
    };
    const Case cases[] = {
        {"f|GD", true, 33, EAN}, {":;x*!C>h!%4", false, 1, EAN}, {"$vp<-5oncx&:", false, 0, EAN},
        {"+G", false, 17, C39},  {"%R9]h5IT", false, 17, C39},
    };
    const std::array<int32_t, 8> builtin = tarnix::settings().decorder;
    for (const Case &c : cases) {
        testkit::RenderParams print = clean_print();
        print.backwards = c.backwards;
        const testkit::Profile profile = testkit::render(encode(BARCODE_CODE128, c.data), print);
        const Feed feed = c.flags & 1 ? Feed::Live16 : Feed::Stored16;
        for (bool code128_first : {false, true}) {
            SCOPED_TRACE(std::string(c.data) + (code128_first ? ", Code 128 first" : ", built-in order"));
            tarnix::settings().decorder = builtin;
            if (code128_first) tarnix::settings().decorder = {C128, EAN, C39, CBAR, ITF, RSS, C93, MSI};
            mervo_clear();
            const BARCODE_T *b = host::feed_sweep(profile, feed, c.flags);
            ASSERT_NE(b, nullptr);
            if (!code128_first) {
                EXPECT_EQ(b->SYMB, c.read_as);
                EXPECT_NE(b->ERRMASK & ~tarnix::kIgnoredErrors, 0u);
                EXPECT_EQ(mervo_data()->SIP[0].COP->APP->DECODE, 0.0f);
            } else {
                EXPECT_EQ(b->SYMB, C128);
                EXPECT_EQ(host::text(b->COOKED), c.data);
                EXPECT_EQ(b->ERRMASK, 0u);
            }
        }
    }
}

// Random symbols of every symbology read here, printed within the limits
// the read tests use and fed in every way: with Code 128 tried first, none
// is read as another symbology.
TEST_F(LiveCode128And93, NoCrossReadsWithCode128First) {
    tarnix::settings().decorder = {C128, EAN, C39, CBAR, ITF, RSS, C93, MSI};
    struct Kind {
        int zint;
        SYMB_E symb;
        double ratio;
        const char *characters;
        int fixed;  // digits of an EAN/UPC number; 0: 1 to 14 characters
    };
    const Kind kinds[] = {
        {BARCODE_CODE128, C128, 0, nullptr, 0},
        {BARCODE_CODE93, C93, 0, nullptr, 0},
        {BARCODE_CODE39, C39, 3.0, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-.$/+%", 0},
        {BARCODE_CODE39, C39, 2.2, "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-.$/+%", 0},
        {BARCODE_EANX, EAN, 0, "0123456789", 12},
        {BARCODE_UPCE, EAN, 0, "0123456789", 6},
    };
    struct Mode {
        Feed feed;
        int32_t flags;
        double noise;
    };
    const Mode modes[] = {
        {Feed::Live16, 1, 0.002}, {Feed::Live16, 17, 0.01}, {Feed::Live8, 33, 0.01}, {Feed::Stored16, 0, 0.002}};
    std::mt19937 rng(128093);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    int read = 0, sweeps = 0;
    for (int i = 0; i < 150; ++i) {
        const Kind &k = kinds[i % std::size(kinds)];
        std::string data;
        const int length = k.fixed ? k.fixed : 1 + pick(14);
        for (int j = 0; j < length; ++j)
            data += k.characters ? k.characters[pick(static_cast<int>(std::strlen(k.characters)))]
                                 : static_cast<char>(32 + pick(95));
        if (k.zint == BARCODE_UPCE) data = "0" + data;
        testkit::EncodeOptions options;
        if (k.ratio > 0) options.ratio = k.ratio;
        const testkit::Symbol symbol = testkit::encode(k.zint, data, options);
        if (k.zint == BARCODE_UPCE && !symbol.ok()) continue;  // not every number has a UPC-E form
        ASSERT_TRUE(symbol.ok()) << data << ": " << symbol.error;
        for (int m = 0; m < 2; ++m) {
            const Mode &mode = modes[pick(4)];
            testkit::RenderParams r;
            r.samples_per_module = 4 + pick(7);
            r.ink_spread = 0.05 * (pick(7) - 3);
            r.blur_sigma = 0.1 + 0.1 * pick(3);
            r.noise = mode.noise;
            r.seed = rng();
            r.backwards = pick(2) == 1;
            r.quiet_left = r.quiet_right = 6 + pick(10);
            mervo_clear();
            const BARCODE_T *b = host::feed_sweep(testkit::render(symbol.pattern(), r), mode.feed, mode.flags);
            ++sweeps;
            if (b == nullptr) continue;
            ++read;
            EXPECT_EQ(b->SYMB, k.symb) << "\"" << data << "\" read as " << tarnix::symbology_display_name(b->SYMB)
                                       << " \"" << host::text(b->COOKED) << "\", flags " << mode.flags << ", spm "
                                       << r.samples_per_module << ", spread " << r.ink_spread << ", blur "
                                       << r.blur_sigma << (r.backwards ? ", backwards" : "");
        }
    }
    EXPECT_GE(read, sweeps * 98 / 100);
}

}  // namespace
