// No symbol is reported as a scan of another symbology: every rendered symbol
// of every symbology the engine reads, fed with the shipped configuration in
// each way a reader feeds it and in both directions, decodes as its own
// symbology (or not at all).
#include <gtest/gtest.h>
#include <zint.h>

#include <string>

#include "decoders/symbology.h"
#include "engine_host.h"
#include "testkit/testkit.h"

namespace {

struct Symbol {
    const char *title;
    int zint;  // libzint symbology
    const char *data;
    double ratio;  // wide-to-narrow ratio of a two-width symbology; 0 as encoded
    SYMB_E expected;
    size_t row = 0;       // the row swept, of a stacked symbol (0 the top row)
    double quiet = 12.0;  // quiet zones, modules
};

// One row per form; each symbology's rows sit together.
const Symbol kSymbols[] = {
    {"EAN-13", BARCODE_EANX, "501234567890", 0, EAN},
    {"EAN-13 with five-digit add-on", BARCODE_EANX, "400638133393+51234", 0, EAN},
    {"UPC-A", BARCODE_UPCA, "03600029145", 0, EAN},
    {"EAN-8", BARCODE_EANX, "9638507", 0, EAN},
    {"UPC-E with two-digit add-on", BARCODE_UPCE, "0123456+12", 0, EAN},
    {"Code 39 at 3:1", BARCODE_CODE39, "CROSS-READ 39", 3.0, C39},
    {"Code 39 at 2:1", BARCODE_CODE39, "A1B2", 2.0, C39},
    {"Code 128 in set A", BARCODE_CODE128,
     "\x02"
     "CROSS-READ\x03",
     0, C128},
    {"Code 128 in set B", BARCODE_CODE128, "Cross-read 128", 0, C128},
    {"Code 128 in set C", BARCODE_CODE128, "12345678901234", 0, C128},
    {"GS1-128", BARCODE_GS1_128, "[01]09501101530003[10]AB-12", 0, C128},
    {"Code 93", BARCODE_CODE93, "CROSS-READ 93", 0, C93},
    {"Code 93 full ASCII", BARCODE_CODE93, "Cross-read 93!", 0, C93},
    // ITF, Codabar, MSI Plessey
    {"ITF at 2.5:1", BARCODE_C25INTER, "10501080", 2.5, ITF},
    {"ITF-14 at 2:1", BARCODE_ITF14, "1540014128876", 2.0, ITF},
    {"ITF at 3:1", BARCODE_C25INTER, "35566353", 3.0, ITF},
    {"Codabar at 2:1", BARCODE_CODABAR, "A40156D", 2.0, CBAR},
    {"Codabar at 3:1", BARCODE_CODABAR, "B-$:/.+C", 3.0, CBAR},
    {"MSI Plessey at 2:1", BARCODE_MSI_PLESSEY, "805234", 2.0, MSI},
    {"MSI Plessey at 3:1", BARCODE_MSI_PLESSEY, "24680134", 3.0, MSI},
    // GS1 DataBar. A row of a stacked symbol is 23 elements between its
    // margins: the sweep runs on past it into an element timeout (42 modules
    // at 6 samples a module), as a reader's sweep does.
    {"GS1 DataBar Omnidirectional", BARCODE_DBAR_OMN, "0950110153001", 0, RSS},
    {"GS1 DataBar Stacked, upper row", BARCODE_DBAR_STK, "0950110153001", 0, RSS, 0, 50},
    {"GS1 DataBar Stacked, lower row", BARCODE_DBAR_STK, "0950110153001", 0, RSS, 1, 50},
    {"GS1 DataBar Stacked Omnidirectional, upper row", BARCODE_DBAR_OMNSTK, "7612345678900", 0, RSS, 0, 50},
    {"GS1 DataBar Stacked Omnidirectional, lower row", BARCODE_DBAR_OMNSTK, "7612345678900", 0, RSS, 1, 50},
    {"GS1 DataBar Limited", BARCODE_DBAR_LTD, "1501234567890", 0, RSS},
    // GS1 DataBar Expanded, and the rows of an Expanded Stacked symbol (two
    // pairs to a row by default); the second row is printed right to left.
    {"GS1 DataBar Expanded", BARCODE_DBAR_EXP, "[01]98712345678909[3103]001250[11]260315", 0, RSS},
    {"GS1 DataBar Expanded Stacked, upper row", BARCODE_DBAR_EXPSTK, "[01]98712345678909[3103]001250[11]260315", 0, RSS,
     0, 50},
    {"GS1 DataBar Expanded Stacked, lower row", BARCODE_DBAR_EXPSTK, "[01]98712345678909[3103]001250[11]260315", 0, RSS,
     1, 50},
};

struct Feed {
    const char *name;
    host::Feed feed;
    int32_t flags;
};

const Feed kFeeds[] = {
    {"live derivative", host::Feed::Live16, 1},
    {"live peak", host::Feed::Live16, 17},
    {"live peak averaged", host::Feed::Live16, 33},
    {"stored, default methods", host::Feed::Stored16, 0},
};

TEST(CrossReads, EverySymbolReadsAsItsOwnSymbology) {
    host::start();
    mervo_scanupto(1);
    for (const Symbol &s : kSymbols) {
        testkit::EncodeOptions options;
        if (s.ratio > 0) options.ratio = s.ratio;
        const testkit::Symbol symbol = testkit::encode(s.zint, s.data, options);
        ASSERT_TRUE(symbol.ok()) << s.title << ": " << symbol.error;
        for (bool backwards : {false, true}) {
            testkit::RenderParams r;
            r.samples_per_module = 6;
            r.quiet_left = r.quiet_right = s.quiet;
            r.blur_sigma = 0.2;
            r.noise = 0.001;
            r.backwards = backwards;
            const testkit::Profile profile = testkit::render(symbol.row_pattern(s.row), r);
            ASSERT_TRUE(profile.ok()) << s.title << ": " << profile.error;
            for (const Feed &f : kFeeds) {
                mervo_clear();
                const BARCODE_T *b = host::feed_sweep(profile, f.feed, f.flags);
                const std::string where = std::string(s.title) + ", " + f.name + (backwards ? ", backwards" : "");
                ASSERT_NE(b, nullptr) << where << ": not read";
                EXPECT_EQ(b->SYMB, s.expected) << where << ": read as " << tarnix::symbology_display_name(b->SYMB)
                                               << " \"" << host::text(b->COOKED) << "\"";
            }
        }
    }
}

// ---- ITF, Codabar, MSI Plessey: cross-reads the built-in settings allow ----
//
// With the built-in settings EAN/UPC and Code 39 check no quiet zone after a
// symbol (so a symbol of theirs may end anywhere inside the bars of
// another), EAN/UPC and Code 128 do not hold a decode to its check
// character, and symbols printed light on dark are read. Each lets a sweep of one of these
// symbologies, rendered within the usual ranges (here at 4 or 5 samples a
// module), be taken for another one; the setting beside it prevents that.

struct Setting {
    const char *name;
    void (*apply)(tarnix::Settings &);
};

struct Allowed {
    const char *title;
    int zint;
    const char *data;
    int option_2;
    double ratio, samples_per_module, spread, noise;
    uint32_t seed;
    bool backwards;
    int32_t flags;   // live detection
    SYMB_E read_as;  // with the shipped settings
    Setting prevent;
    SYMB_E then;  // with the setting (NOSYMB: not read at all)
};

const Allowed kAllowed[] = {
    {"ITF-14 taken for an EAN-8 inside it",
     BARCODE_ITF14,
     "6453165496624",
     0,
     3.0,
     4,
     0.08,
     0.005,
     2870,
     false,
     33,
     EAN,
     {"[EAN/UPC] struc quiet-zone level 2 after the symbol",
      [](tarnix::Settings &s) { s.symb[EAN].struc = tarnix::pack_struc(1, 0, 0, 1, 2); }},
     ITF},
    {"ITF taken for an EAN-13 with a wrong check digit",
     BARCODE_C25INTER,
     "4263311265",
     0,
     2.25,
     4,
     -0.08,
     0.005,
     2947,
     false,
     33,
     EAN,
     {"[EAN/UPC] cdmthd 1 (the check digit enforced)", [](tarnix::Settings &s) { s.symb[EAN].cdmthd[0] = 1; }},
     ITF},
    {"ITF read backwards taken for a Code 39 \"*H*\" inside it",
     BARCODE_C25INTER,
     "3501255216",
     0,
     2.75,
     4,
     0.08,
     0.005,
     2719,
     true,
     33,
     C39,
     {"[Code 39] struc quiet-zone level 1 after the symbol",
      [](tarnix::Settings &s) { s.symb[C39].struc = tarnix::pack_struc(1, 0, 0, 1, 1); }},
     ITF},
    {"Codabar taken for an EAN-8 inside it",
     BARCODE_CODABAR,
     "C.8::+.6592A",
     1,
     2.75,
     4,
     -0.08,
     0.002,
     1479,
     false,
     1,
     EAN,
     {"[EAN/UPC] struc quiet-zone level 2 after the symbol",
      [](tarnix::Settings &s) { s.symb[EAN].struc = tarnix::pack_struc(1, 0, 0, 1, 2); }},
     CBAR},
    {"Codabar taken for a Code 39 starting at a bar",
     BARCODE_CODABAR,
     "B-$:/.+C",
     0,
     2.0,
     5,
     -0.08,
     0.01,
     191,
     true,
     17,
     C39,
     {"[General] failnegs 1", [](tarnix::Settings &s) { s.general.failnegs = 1; }},
     NOSYMB},
    {"GS1 DataBar Expanded Stacked upper row taken for a Code 39 without its stop",
     BARCODE_DBAR_EXPSTK,
     "[01]52201608296700[3933]9787005",
     3,
     0,
     4,
     0.05,
     0.002,
     1,
     false,
     1,
     C39,
     {"[Code 39] struc: the last character must be a stop character",
      [](tarnix::Settings &s) { s.symb[C39].struc = tarnix::pack_struc(1, 0, 1, 1, 0); }},
     RSS},
    {"ITF-14 taken for a Code 128 symbol without a start",
     BARCODE_ITF14,
     "8399089195736",
     0,
     2.5,
     4,
     -0.08,
     0.005,
     2138,
     false,
     17,
     C128,
     {"[Code 128] cdmthd 1 (the check character enforced)", [](tarnix::Settings &s) { s.symb[C128].cdmthd[0] = 1; }},
     ITF},
};

TEST(CrossReads, BuiltInSettingsThatAllowThem) {
    host::start();
    mervo_scanupto(1);
    for (const Allowed &a : kAllowed) {
        testkit::EncodeOptions options;
        options.option_2 = a.option_2;
        if (a.ratio > 0) options.ratio = a.ratio;
        const testkit::Symbol symbol = testkit::encode(a.zint, a.data, options);
        ASSERT_TRUE(symbol.ok()) << a.title << ": " << symbol.error;
        testkit::RenderParams r;
        r.samples_per_module = a.samples_per_module;
        r.quiet_left = r.quiet_right = 12;
        r.blur_sigma = 0.25;
        r.ink_spread = a.spread;
        r.noise = a.noise;
        r.seed = a.seed;
        r.backwards = a.backwards;
        const testkit::Profile profile = testkit::render(symbol.pattern(), r);
        ASSERT_TRUE(profile.ok()) << a.title << ": " << profile.error;
        for (bool prevented : {false, true}) {
            host::start();
            mervo_scanupto(1);
            if (prevented) a.prevent.apply(tarnix::settings());
            const BARCODE_T *b = host::feed_sweep(profile, host::Feed::Live16, a.flags);
            const SYMB_E expected = prevented ? a.then : a.read_as;
            const std::string where = std::string(a.title) + (prevented ? ", with " + std::string(a.prevent.name) : "");
            if (expected == NOSYMB) {
                EXPECT_EQ(b, nullptr) << where;
                continue;
            }
            ASSERT_NE(b, nullptr) << where << ": not read";
            EXPECT_EQ(b->SYMB, expected) << where << ": read as " << tarnix::symbology_display_name(b->SYMB) << " \""
                                         << host::text(b->COOKED) << "\"";
        }
    }
}

}  // namespace
