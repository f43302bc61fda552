// The simulated reader's settings file: what each setting becomes, what is
// refused and why, and what only draws a warning.
#include <gtest/gtest.h>
#include <zint.h>

#include <string>
#include <vector>

#include "settings.h"
#include "sources.h"

namespace simreader {
namespace {

// Runs the text through the same two steps a settings file goes through, the INI reader and then
// parse_settings, so each test can give its settings inline. The error and warnings outputs
// default to nullptr for tests that check only the result.
std::optional<Settings> parse(const std::string &text, std::string *error = nullptr,
                              std::vector<std::string> *warnings = nullptr) {
    return parse_settings(inifile::IniFile::parse(text), error, warnings);
}

// An empty file is accepted without a single warning. Every field read here keeps its default:
// reader kind 3, present, and the synthetic source drawing EAN "501234567890" at 330 micrometre
// modules and 6 samples a module, with no script and no failure switched on.
TEST(Settings, EmptyFileSweepsTheDefaultSymbol) {
    std::vector<std::string> warnings;
    const std::optional<Settings> s = parse("", nullptr, &warnings);
    ASSERT_TRUE(s.has_value());
    EXPECT_TRUE(warnings.empty());
    EXPECT_EQ(s->kind, 3);
    EXPECT_TRUE(s->present);
    EXPECT_EQ(s->source, SourceKind::Synthetic);
    EXPECT_EQ(s->symbology, BARCODE_EANX);
    EXPECT_EQ(s->data, std::vector<std::string>{"501234567890"});
    EXPECT_EQ(s->module_um, 330.0);
    EXPECT_EQ(s->print.samples_per_module, 6.0);
    EXPECT_TRUE(s->script.empty());
    EXPECT_FALSE(s->fail_after.has_value());
    EXPECT_FALSE(s->no_reader || s->refuse_activation || s->uncalibrated);
}

// Section and key names match whatever their case ("[reader]", "Kind", "Replay"). Whole numbers
// may be written in hex ("0x21" gives 33), and switches accept no, 1, true and on.
TEST(Settings, EverySettingIsRead) {
    const std::optional<Settings> s = parse(
        "[reader]\nKind=0x21\npresent=no\nserial=0xBEEF\nfirmware=7\naperture=125\nwavelength=620\nblock=64\n"
        "source=Replay\n"
        "[Synthetic]\nsymbology=code39\ndata=ABC\ndata_B=XYZ\nratio=2.5\nmodule=250\nsamples_per_module=4.5\n"
        "ink_spread=-0.1\nblur=0.3\nnoise=0.01\nbar=0.1\nspace=0.7\nquiet_left=12\nquiet_right=13\n"
        "spots=20:0.5:0.3\nvoids=3:0.25:0.2, 7:1:0.1\n"
        "[Image]\nfile=a.png\ndpi=600\nheights=0.5, 0.25\n"
        "[Replay]\nfile=a.scn\n"
        "[Sweeps]\nrate=2.5\nmiss=0.25\nseed=9\nscript=3a,M,2A\nlimit=100\n"
        "[Failures]\nno_reader=1\nrefuse_activation=true\nuncalibrated=on\nfail_after=12\nfail_code=-9\n");
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->kind, 0x21);
    EXPECT_FALSE(s->present);
    EXPECT_EQ(s->serial, 0xBEEF);
    EXPECT_EQ(s->firmware, 7);
    EXPECT_EQ(s->aperture, 125);
    EXPECT_EQ(s->wavelength, 620);
    EXPECT_EQ(s->block, 64);
    EXPECT_EQ(s->source, SourceKind::Replay);
    EXPECT_EQ(s->symbology, BARCODE_CODE39);
    EXPECT_EQ(s->data, (std::vector<std::string>{"ABC", "XYZ"}));
    EXPECT_EQ(s->ratio, 2.5);
    EXPECT_EQ(s->module_um, 250.0);
    EXPECT_EQ(s->print.samples_per_module, 4.5);
    EXPECT_EQ(s->print.ink_spread, -0.1);
    EXPECT_EQ(s->print.blur_sigma, 0.3);
    EXPECT_EQ(s->print.noise, 0.01);
    EXPECT_EQ(s->print.bar_reflectance, 0.1);
    EXPECT_EQ(s->print.space_reflectance, 0.7);
    EXPECT_EQ(s->print.quiet_left, 12.0);
    EXPECT_EQ(s->print.quiet_right, 13.0);
    // Spots come before voids. "20:0.5:0.3" becomes mark 0 and the two voids become marks 1 and 2,
    // so marks[2] is "7:1:0.1", with width 1 and depth 0.1.
    ASSERT_EQ(s->print.marks.size(), 3u);
    EXPECT_EQ(s->print.marks[0].kind, testkit::Mark::Spot);
    EXPECT_EQ(s->print.marks[0].position, 20.0);
    EXPECT_EQ(s->print.marks[2].kind, testkit::Mark::Void);
    EXPECT_EQ(s->print.marks[2].width, 1.0);
    EXPECT_EQ(s->print.marks[2].depth, 0.1);
    EXPECT_EQ(s->image, "a.png");
    EXPECT_EQ(s->dpi, 600.0);
    EXPECT_EQ(s->heights, (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(s->replay, "a.scn");
    EXPECT_EQ(s->rate, 2.5);
    EXPECT_EQ(s->miss, 0.25);
    EXPECT_EQ(s->seed, 9u);
    // "3a,M,2A" gives three steps. A lowercase letter counts like its capital, A is symbol 0, and
    // a bare M is a single miss.
    ASSERT_EQ(s->script.size(), 3u);
    EXPECT_EQ(s->script[0].count, 3);
    EXPECT_EQ(s->script[0].symbol, 0);
    EXPECT_TRUE(s->script[1].miss);
    EXPECT_EQ(s->script[1].count, 1);
    EXPECT_EQ(s->script[2].count, 2);
    EXPECT_EQ(s->script[2].symbol, 0);
    EXPECT_EQ(s->limit, 100);
    EXPECT_TRUE(s->no_reader && s->refuse_activation && s->uncalibrated);
    EXPECT_EQ(s->fail_after, 12);
    EXPECT_EQ(s->fail_code, -9);
}

// One refused input and the exact error text it must produce: section, key and problem.
struct Refused {
    const char *text;
    const char *error;
};

class RefusedSettings : public ::testing::TestWithParam<Refused> {};

// The parse must fail and the message must match word for word, so any change of wording in
// parse_settings shows up here.
TEST_P(RefusedSettings, NameTheSettingAndTheProblem) {
    std::string error;
    EXPECT_FALSE(parse(GetParam().text, &error).has_value());
    EXPECT_EQ(error, GetParam().error);
}

// A ratio must be above 1, so "1" fails against the lower bound of 1.0001, and "nan" fails a 0 to
// 1 range. A trailing comma in a script, a count of 0 and a void of width 0 are refused, and so
// are fail_code 0 and -4. With two bad settings, only the first is reported.
INSTANTIATE_TEST_SUITE_P(
    Settings, RefusedSettings,
    ::testing::Values(
        Refused{"[Reader]\nkind=256\n", "[Reader] kind: \"256\" is not a whole number from 0 to 255"},
        Refused{"[Reader]\nblock=0\n", "[Reader] block: \"0\" is not a whole number from 1 to 8192"},
        Refused{"[Reader]\nserial=12x\n", "[Reader] serial: \"12x\" is not a whole number from 0 to 65535"},
        Refused{"[Reader]\npresent=maybe\n", "[Reader] present: \"maybe\" is neither 1 nor 0"},
        Refused{"[Reader]\nsource=camera\n", "[Reader] source: \"camera\" is none of synthetic, image, replay"},
        Refused{"[Synthetic]\nsymbology=EAN13X\n", "[Synthetic] symbology: \"EAN13X\" is no libzint symbology"},
        Refused{"[Synthetic]\nsymbology=0\n", "[Synthetic] symbology: \"0\" is no libzint symbology"},
        Refused{"[Synthetic]\ndata=\n", "[Synthetic] data: empty"},
        Refused{"[Synthetic]\nratio=1\n", "[Synthetic] ratio: \"1\" is not a number from 1.0001 to 10"},
        Refused{"[Synthetic]\nnoise=nan\n", "[Synthetic] noise: \"nan\" is not a number from 0 to 1"},
        Refused{"[Synthetic]\nbar=1.5\n", "[Synthetic] bar: \"1.5\" is not a number from 0 to 1"},
        Refused{"[Synthetic]\nspots=20:0.5\n",
                "[Synthetic] spots: expected at:width:depth, ... (modules, modules, fraction 0..1)"},
        Refused{"[Synthetic]\nvoids=1:0:0.2\n",
                "[Synthetic] voids: expected at:width:depth, ... (modules, modules, fraction 0..1)"},
        Refused{"[Image]\nheights=0.5,,0.6\n",
                "[Image] heights: expected fractions of the image height from 0 to 1, e.g. 0.3,0.5,0.7"},
        Refused{"[Image]\nheights=1.2\n",
                "[Image] heights: expected fractions of the image height from 0 to 1, e.g. 0.3,0.5,0.7"},
        Refused{"[Sweeps]\nmiss=-0.1\n", "[Sweeps] miss: \"-0.1\" is not a number from 0 to 1"},
        Refused{"[Sweeps]\nscript=3Q\n",
                "[Sweeps] script: expected counts and letters such as 2A,10B,6M (A to H a symbol, M a miss)"},
        Refused{"[Sweeps]\nscript=0A\n",
                "[Sweeps] script: expected counts and letters such as 2A,10B,6M (A to H a symbol, M a miss)"},
        Refused{"[Sweeps]\nscript=2A,\n",
                "[Sweeps] script: expected counts and letters such as 2A,10B,6M (A to H a symbol, M a miss)"},
        Refused{"[Sweeps]\nscript=2A,1C\n", "[Sweeps] script: symbol C has no data_C in [Synthetic]"},
        Refused{"[Reader]\nsource=image\n[Image]\nfile=a.png\n[Synthetic]\ndata_B=1\n[Sweeps]\nscript=1B\n",
                "[Sweeps] script: only the synthetic source has symbols B to H"},
        Refused{"[Reader]\nsource=image\n", "[Image] file: the image source needs a file"},
        Refused{"[Reader]\nsource=replay\n", "[Replay] file: the replay source needs a stored scan file"},
        Refused{"[Failures]\nfail_code=-4\n", "[Failures] fail_code: 0 and -4 are not failures"},
        Refused{"[Failures]\nfail_code=0\n", "[Failures] fail_code: 0 and -4 are not failures"},
        Refused{"[Failures]\nfail_after=-1\n",
                "[Failures] fail_after: \"-1\" is not a whole number from 0 to 9223372036854775807"},
        // the first problem is the one told
        Refused{"[Reader]\nkind=-1\n[Sweeps]\nmiss=2\n", "[Reader] kind: \"-1\" is not a whole number from 0 to 255"}));

// Unknown keys, unknown sections and keys above the first section only add warnings, and the file
// still parses. "RATE" in [Sweeps] draws no warning because key case is ignored, and keys under an
// unknown section draw none of their own. The expected order is not the order in the file.
TEST(Settings, UnknownNamesOnlyWarn) {
    std::vector<std::string> warnings;
    ASSERT_TRUE(parse("stray=1\n[Reader]\nsauce=image\n[Synthetics]\ndata=1\n[Sweeps]\nRATE=0\n", nullptr, &warnings));
    EXPECT_EQ(warnings, (std::vector<std::string>{"[Reader] sauce: unknown setting, ignored",
                                                  "[Synthetics]: unknown section, ignored",
                                                  "stray: setting outside any section, ignored"}));
}

// A name matches with or without the "barcode_" prefix, in any case and with blanks trimmed, and a
// plain number is taken as the libzint value ("8" is BARCODE_CODE39). The result is 0 for empty
// text, the bare prefix, a negative number or one too large for 64 bits.
TEST(Settings, SymbologiesByLibzintNameOrNumber) {
    EXPECT_EQ(symbology_from_name("EANX"), BARCODE_EANX);
    EXPECT_EQ(symbology_from_name("barcode_code128"), BARCODE_CODE128);
    EXPECT_EQ(symbology_from_name(" dbar_omn "), BARCODE_DBAR_OMN);
    EXPECT_EQ(symbology_from_name("8"), BARCODE_CODE39);
    EXPECT_EQ(symbology_from_name("BARCODE_"), 0);
    EXPECT_EQ(symbology_from_name(""), 0);
    EXPECT_EQ(symbology_from_name("-1"), 0);
    EXPECT_EQ(symbology_from_name("99999999999999999999"), 0);
}

TEST(SweepPlan, ScriptRepeats) {
    // data_B must be set, because a script naming B is refused without it.
    const std::optional<Settings> s = parse("[Synthetic]\ndata_B=1\n[Sweeps]\nscript=2A,M,B\n");
    ASSERT_TRUE(s.has_value());
    SweepPlan plan(*s);
    std::string shown;
    for (int i = 0; i < 9; ++i) {
        const ScriptStep step = plan.next();
        shown += step.miss ? 'M' : static_cast<char>('A' + step.symbol);
    }
    // "2A,M,B" expands to AAMB and starts over when used up, so nine steps give two full rounds
    // and then the first A of a third.
    EXPECT_EQ(shown, "AAMBAAMBA");
}

// With no script, each sweep is a miss at random with probability miss. A default Settings is used
// directly, without parsing.
TEST(SweepPlan, MissFractionWithoutScript) {
    for (double fraction : {0.0, 0.25, 1.0}) {
        Settings s;
        s.miss = fraction;
        SweepPlan plan(s);
        int misses = 0;
        // At 0.25, the standard deviation of the measured fraction over 4000 sweeps is about
        // 0.0069, so the 0.03 tolerance is more than four of them.
        constexpr int kSweeps = 4000;
        for (int i = 0; i < kSweeps; ++i) misses += plan.next().miss ? 1 : 0;
        EXPECT_NEAR(misses / static_cast<double>(kSweeps), fraction, 0.03) << fraction;
    }
}

}  // namespace
}  // namespace simreader
