// ITF, Codabar and MSI Plessey symbols encoded by libzint, rendered as a
// reader would see them and fed to the engine live and as stored sweeps:
// the engine must read back what libzint encoded in either direction, and
// measure what was printed.
#include <gtest/gtest.h>
#include <zint.h>

#include <string>
#include <vector>

#include "decoders/symbology.h"
#include "engine_host.h"
#include "testkit/testkit.h"

namespace {

using host::Feed;

struct Form {
    const char *title;
    int zint;
    const char *data;
    int option_2;  // libzint's check-digit option
    SYMB_E symb;
};

// Every form: ITF of several lengths with and without its check digit,
// ITF-14, Codabar with each start/stop letter (and its check character),
// MSI Plessey with each check-digit scheme libzint offers.
const Form kForms[] = {
    {"ITF 4 digits", BARCODE_C25INTER, "1234", 0, ITF},
    {"ITF 10 digits", BARCODE_C25INTER, "1050108035", 0, ITF},
    {"ITF with check digit", BARCODE_C25INTER, "5566335", 1, ITF},
    {"ITF 24 digits", BARCODE_C25INTER, "902113450067218834550917", 0, ITF},
    {"ITF-14", BARCODE_ITF14, "1540014128876", 0, ITF},
    {"Codabar A..B", BARCODE_CODABAR, "A40156B", 0, CBAR},
    {"Codabar B..C", BARCODE_CODABAR, "B-$:/.+C", 0, CBAR},
    {"Codabar C..D with check", BARCODE_CODABAR, "C1234567890D", 2, CBAR},
    {"Codabar D..A", BARCODE_CODABAR, "D98765A", 0, CBAR},
    {"MSI modulo 10", BARCODE_MSI_PLESSEY, "80523", 1, MSI},
    {"MSI modulo 10 twice", BARCODE_MSI_PLESSEY, "4177", 2, MSI},
    {"MSI modulo 11", BARCODE_MSI_PLESSEY, "7009", 3, MSI},
    {"MSI modulo 11 and 10", BARCODE_MSI_PLESSEY, "2468013", 4, MSI},
    {"MSI modulo 11 (NCR)", BARCODE_MSI_PLESSEY, "99124", 5, MSI},
    {"MSI modulo 11 (NCR) and 10", BARCODE_MSI_PLESSEY, "305", 6, MSI},
    {"MSI without check digit", BARCODE_MSI_PLESSEY, "123456", 0, MSI},
};

testkit::Symbol encode(const Form &f, double ratio) {
    testkit::EncodeOptions o;
    o.option_2 = f.option_2;
    o.ratio = ratio;
    const testkit::Symbol s = testkit::encode(f.zint, f.data, o);
    EXPECT_TRUE(s.ok()) << f.title << ": " << s.error;
    return s;
}

// The text the engine gives: libzint's own, except that MSI Plessey leaves
// out its last digit (the modulo-10 check digit).
std::string expected_text(const Form &f, const testkit::Symbol &s) {
    return f.symb == MSI ? s.text.substr(0, s.text.size() - 1) : s.text;
}

class LiveTwoWidth : public ::testing::Test {
  protected:
    void SetUp() override {
        host::start();
        mervo_scanupto(1);
    }
};

TEST_F(LiveTwoWidth, RenderedSymbolsEveryFeed) {
    struct Mode {
        Feed feed;
        int32_t flags;
        const char *name;
        double noise;
        double least_spread;  // thinnest bars it is read at
    };
    // As for Code 39: the derivative detector (live 1, and the default
    // stored methods that try it first) is read at 0.2 % noise, the peak
    // detectors at 1 %. The peak detector without running averages (17)
    // cuts bars about a third of a module thin, so with bars printed 0.15
    // module thin as well a 2:1 symbol's narrow bars vanish; it is read down
    // to -0.08 module of spread.
    //
    // Codabar calls an element wide from 5/8 of the widest of its kind, so
    // at 2:1 a narrow element may come out at most a quarter of a module too
    // wide. The peak detectors miss that: without running averages every
    // space grows by about a third of a module, and with them the first
    // space of a sweep that begins with a wide bar (a B or C read backwards)
    // does. Codabar is read by them from a ratio of 2.25.
    const Mode modes[] = {
        {Feed::Live8, 1, "live8 derivative", 0.002, -0.15},
        {Feed::Live16, 17, "live16 peak", 0.01, -0.08},
        {Feed::Live8, 33, "live8 peak averaged", 0.01, -0.15},
        {Feed::Stored16, 0, "stored default", 0.002, -0.15},
    };
    static constexpr double kRatios[] = {2.0, 2.5, 3.0, 2.25, 2.75};
    static constexpr double kSpreads[] = {-0.15, 0.0, 0.15, 0.08, -0.08, 0.04};
    int index = 0;
    for (const Form &f : kForms) {
        for (int variant = 0; variant < 3; ++variant, ++index) {
            const double ratio = kRatios[index % 5];
            const testkit::Symbol s = encode(f, ratio);
            for (bool backwards : {false, true}) {
                for (const Mode &m : modes) {
                    testkit::RenderParams r;
                    r.samples_per_module = 4 + index % 7;  // 4 .. 10 samples per narrow module
                    r.ink_spread = kSpreads[index % 6];
                    r.blur_sigma = 0.25;
                    r.noise = m.noise;
                    r.seed = static_cast<uint32_t>(index + 1);
                    r.quiet_left = r.quiet_right = 12;
                    r.backwards = backwards;
                    if (r.ink_spread < m.least_spread) continue;
                    if (f.symb == CBAR && ratio < 2.25 && (m.flags == 17 || m.flags == 33)) continue;
                    const testkit::Profile profile = testkit::render(s.pattern(), r);
                    ASSERT_TRUE(profile.ok()) << profile.error;
                    mervo_clear();
                    const BARCODE_T *b = host::feed_sweep(profile, m.feed, m.flags);
                    const std::string where = std::string(f.title) + ", " + m.name + ", ratio " +
                                              std::to_string(ratio) + ", spm " + std::to_string(r.samples_per_module) +
                                              ", spread " + std::to_string(r.ink_spread) +
                                              (backwards ? ", backwards" : "");
                    ASSERT_NE(b, nullptr) << where << ": not read";
                    EXPECT_EQ(b->SYMB, f.symb) << where;
                    EXPECT_EQ(host::text(b->COOKED), expected_text(f, s)) << where;
                    EXPECT_EQ((b->FLAGS & BARCODE_REVERSED) != 0, backwards) << where;
                }
            }
        }
    }
}

// ---- Measurement -------------------------------------------------------------

testkit::RenderParams clean_print() {
    testkit::RenderParams r;
    r.samples_per_module = 8;
    r.quiet_left = r.quiet_right = 14;
    r.blur_sigma = 0.12;
    r.noise = 0.001;
    return r;
}

// Reads the symbol `scans` times, alternating directions, and keeps the set.
const POLYSCAN_T &read(const testkit::Pattern &pattern, testkit::RenderParams print, int scans, int32_t genspec = 0) {
    mervo_clear();
    mervo_scanupto(scans);
    for (int i = 0; i < scans; ++i) {
        print.seed = static_cast<uint32_t>(i + 1);
        print.backwards = i % 2 == 1;
        const testkit::Profile profile = testkit::render(pattern, print);
        EXPECT_TRUE(profile.ok()) << profile.error;
        testkit::feed_live16(profile.samples, 256, 33, genspec);
        mervo_thaw();
    }
    const POLYSCAN_T &p = *mervo_data();
    EXPECT_EQ(p.NUMSCANS, scans);
    return p;
}

TEST_F(LiveTwoWidth, CleanSetsGradeA) {
    for (const Form &f : kForms) {
        // Without a modulo-10 last digit an MSI Plessey symbol fails its
        // check digit (a mandatory method) and so its decode grade.
        const bool msi_checked = f.option_2 == 1 || f.option_2 == 2 || f.option_2 == 4 || f.option_2 == 6;
        if (f.symb == MSI && !msi_checked) continue;
        for (int32_t genspec : {0, 1}) {
            const POLYSCAN_T &p = read(encode(f, 2.5).pattern(), clean_print(), 10, genspec);
            const ANSIPARM_T &g = *p.AVGE[0].APP;
            EXPECT_EQ(p.NOUNIQUE, 1) << f.title;
            EXPECT_EQ(g.OVERALL, 4.0f) << f.title << " genspec " << genspec;
            EXPECT_EQ(g.DECODABILITY, 4.0f) << f.title << " genspec " << genspec;
            for (int i = 0; i < p.NUMSCANS; ++i) {
                EXPECT_EQ(p.SIP[i].BCP->SYMB, f.symb) << f.title;
                EXPECT_EQ(p.SIP[i].BCP->ERRMASK, 0u) << f.title << " scan " << i;
            }
        }
    }
}

TEST_F(LiveTwoWidth, InkSpreadAndRatioAreMeasured) {
    const Form *forms[] = {&kForms[1], &kForms[4], &kForms[6], &kForms[9]};
    for (const Form *f : forms) {
        for (double ratio : {2.0, 2.5, 3.0}) {
            for (double spread : {-0.15, -0.05, 0.0, 0.1, 0.25}) {
                testkit::RenderParams print = clean_print();
                print.ink_spread = spread;
                const POLYSCAN_T &p = read(encode(*f, ratio).pattern(), print, 2);
                for (int i = 0; i < p.NUMSCANS; ++i) {
                    const TRADINFO_T &t = *p.SIP[i].COP->TIP;
                    EXPECT_NEAR(t.GAIN, spread, 0.03) << f->title << " ratio " << ratio << " spread " << spread;
                    EXPECT_NEAR(t.WNR, ratio, 0.05) << f->title << " ratio " << ratio << " spread " << spread;
                }
            }
        }
    }
}

TEST_F(LiveTwoWidth, Itf14UnderTheGs1Rules) {
    // An ITF-14 read under the GS1 rules takes the rank-based reference
    // decode (no symbol ratio, ends fully decodable) and is measured with a
    // 250 micrometre aperture; without them the threshold-based decode and
    // the generic aperture (module of 8 x 33 = 264 micrometres: 125).
    const testkit::Pattern pattern = encode(kForms[4], 2.2).pattern();
    for (int32_t genspec : {1, 0}) {
        const POLYSCAN_T &p = read(pattern, clean_print(), 2, genspec);
        const SCANINFO_T &s = p.SIP[0];
        ASSERT_EQ(s.ASP->CC, 9) << genspec;
        EXPECT_EQ(s.ASP->BC, 78) << genspec;
        if (genspec) {
            EXPECT_EQ(s.COP->AIP->N, 0.0f);
            EXPECT_EQ(s.ASP->CIP[0].V, 1.0f);
            EXPECT_NEAR(s.ASP->CIP[1].V, 0.7f, 0.05);  // wide - narrow = 1.2 narrow widths, less 0.5
            EXPECT_EQ(s.COP->APERTURE, 250);
        } else {
            EXPECT_NEAR(s.COP->AIP->N, 2.2f, 0.05);
            EXPECT_EQ(s.COP->APERTURE, 125);
        }
        EXPECT_EQ(s.BCP->ERRMASK, 0u) << genspec;
    }
}

TEST_F(LiveTwoWidth, Itf14CheckDigitUnderTheGs1Rules) {
    // Fourteen digits whose last one is no check digit: once the check digit
    // is computed (cdmthd), the GS1 rules make it an error of an ITF-14;
    // another length is only informed.
    tarnix::settings().symb[ITF].cdmthd = {1, 0};
    struct Case {
        const char *digits;
        int32_t genspec;
        bool error;
    };
    const Case cases[] = {
        {"15400141288762", 1, true},
        {"15400141288762", 0, false},
        {"15400141288763", 1, false},  // the right check digit
        {"154001412887", 1, false},    // twelve digits
    };
    for (const Case &c : cases) {
        const testkit::Symbol s = testkit::encode(BARCODE_C25INTER, c.digits);
        ASSERT_TRUE(s.ok()) << s.error;
        const POLYSCAN_T &p = read(s.pattern(), clean_print(), 1, c.genspec);
        const BARCODE_T &b = *p.SIP[0].BCP;
        EXPECT_EQ(host::text(b.COOKED), c.digits);
        EXPECT_EQ((b.ERRMASK & ERRMASK_CD) != 0, c.error) << c.digits << " genspec " << c.genspec;
    }
}

}  // namespace
