// The scan driver's dealings with the host: callbacks that decline, refuse or
// withdraw, misscans, the live-input gate and how many scans are kept.
#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <array>
#include <climits>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "decoders/symbology.h"
#include "engine_host.h"
#include "ini_file.h"
#include "testkit/testkit.h"

namespace {

testkit::Profile code39(const std::string &data, bool broken = false) {
    testkit::EncodeOptions options;
    options.ratio = 3.0;
    testkit::Pattern pattern = testkit::encode(BARCODE_CODE39, data, options).pattern();
    if (broken) {
        // The second data character becomes nine narrow elements: the start
        // test still sees "*" and a good first character, the decode fails.
        for (int i = 20; i < 29; ++i) pattern.widths[static_cast<size_t>(i)] = 1.0;
    }
    testkit::RenderParams r;
    r.samples_per_module = 6;
    r.blur_sigma = 0.2;
    r.quiet_left = r.quiet_right = 15;
    return testkit::render(pattern, r);
}

// One live sweep; the results of the calls.
std::vector<int32_t> live(const testkit::Profile &p) { return testkit::feed_live16(p.samples, 256, 33); }

std::string slot_text(int slot) { return host::text(mervo_data()->SIP[slot].BCP->COOKED); }

class ScanDriver : public ::testing::Test {
  protected:
    void SetUp() override { host::start(); }
};

TEST_F(ScanDriver, AcceptedScanIsAppendedAndClosesTheGate) {
    const std::time_t before = std::time(nullptr);
    live(code39("ABC"));
    const POLYSCAN_T *p = mervo_data();
    ASSERT_EQ(p->NUMSCANS, 1);
    EXPECT_EQ(slot_text(0), "ABC");
    EXPECT_EQ(host::calls.decode, 1);
    EXPECT_EQ(host::calls.analyse, 1);
    EXPECT_EQ(host::calls.average, 1);
    EXPECT_EQ(host::calls.last_mismatch, 0);
    EXPECT_EQ(p->READER->SIZEOFSAMPLE, host::reader.SIZEOFSAMPLE);
    EXPECT_GE(p->WHEN, before);
    EXPECT_STREQ(p->VERSION, "engine tests; 2.0.26.4");
    EXPECT_EQ(p->SIP[0].BCP->DMASK, 33);
    EXPECT_EQ(p->SIP[0].BCP->DTYPE, 32);

    // Closed until the host thaws it: whole blocks are dropped.
    const uint8_t block[4] = {200, 200, 200, 200};
    EXPECT_EQ(mervo_inch(block, 4, 1, 1), -1);
    mervo_thaw();
    EXPECT_EQ(mervo_inch(block, 4, 1, 1), 0);
}

TEST_F(ScanDriver, DeclinedDecodeDropsTheScanAndOpensTheGate) {
    host::answers.give_reader = false;
    live(code39("ABC"));
    EXPECT_EQ(host::calls.decode, 1);
    EXPECT_EQ(host::calls.analyse, 0);
    EXPECT_EQ(mervo_data()->NUMSCANS, 0);
    EXPECT_TRUE(tarnix::engine().gate_open);
}

TEST_F(ScanDriver, RefusedAnalysisKeepsTheContainer) {
    host::answers.analyse = 1;
    live(code39("ABC"));
    EXPECT_EQ(host::calls.analyse, 1);
    EXPECT_EQ(host::calls.average, 0);
    EXPECT_EQ(mervo_data()->NUMSCANS, 0);
    EXPECT_EQ(slot_text(0), "ABC");  // analysed in the working slot all the same
}

TEST_F(ScanDriver, WithdrawnScanLeavesTheCount) {
    host::answers.average = 1;
    live(code39("ABC"));
    EXPECT_EQ(host::calls.average, 1);
    EXPECT_EQ(mervo_data()->NUMSCANS, 0);
}

TEST_F(ScanDriver, HostWithoutCallbacksNeverGetsAScan) {
    ASSERT_EQ(mervo_init(SHIPPED_INI, nullptr, nullptr, nullptr, nullptr), 0);
    live(code39("ABC"));
    EXPECT_EQ(mervo_data()->NUMSCANS, 0);
    EXPECT_TRUE(tarnix::engine().gate_open);
}

TEST_F(ScanDriver, MisscanDeclinedOrKept) {
    live(code39("ABC"));  // a good scan first: scan 0 carries the reference decode
    mervo_thaw();
    mervo_scanupto(5);
    ASSERT_EQ(mervo_data()->NUMSCANS, 1);

    const testkit::Profile broken = code39("ABCD", true);
    host::calls = host::Calls{};
    live(broken);
    EXPECT_EQ(host::calls.misscan, 1);
    EXPECT_EQ(host::calls.decode, 0);
    EXPECT_EQ(mervo_data()->NUMSCANS, 1);
    EXPECT_TRUE(tarnix::engine().gate_open);  // a declined misscan does not close it

    host::answers.misscan = 1;
    host::calls = host::Calls{};
    live(broken);
    EXPECT_EQ(host::calls.misscan, 1);
    EXPECT_EQ(host::calls.decode, 1);
    ASSERT_EQ(mervo_data()->NUMSCANS, 2);
    const BARCODE_T &kept = *mervo_data()->SIP[1].BCP;
    EXPECT_TRUE(kept.ERRMASK & ERRMASK_EDECFAIL);
    EXPECT_EQ(kept.RAW[0], 0u);
    EXPECT_EQ(kept.FLAGS, 0);
    EXPECT_EQ(slot_text(1), "ABC");  // the reference decode of scan 0
}

TEST_F(ScanDriver, FullSetStartsOverWithTheNewScan) {
    mervo_scanupto(3);
    const char *data[] = {"A1", "B2", "C3", "D4"};
    for (const char *d : data) {
        live(code39(d));
        mervo_thaw();
    }
    const POLYSCAN_T *p = mervo_data();
    ASSERT_EQ(p->NUMSCANS, 1);
    EXPECT_EQ(slot_text(0), "D4");
}

TEST_F(ScanDriver, KeepingOneScanReplacesIt) {
    mervo_scanupto(1);
    for (const char *d : {"A1", "B2", "C3"}) {
        live(code39(d));
        mervo_thaw();
        ASSERT_EQ(mervo_data()->NUMSCANS, 1);
        EXPECT_EQ(slot_text(0), d);
    }
}

TEST_F(ScanDriver, KeepingOneOfALargerSetStartsOver) {
    // A set larger than the number kept (as a stored file may bring): the
    // new scan takes slot 0 and the set starts over with it, so withdrawing
    // it leaves nothing of the old set counted.
    live(code39("A1"));
    mervo_thaw();
    mervo_scanupto(1);
    mervo_data()->NUMSCANS = 5;
    live(code39("B2"));
    mervo_thaw();
    EXPECT_EQ(mervo_data()->NUMSCANS, 1);
    EXPECT_EQ(slot_text(0), "B2");
    host::answers.average = 1;
    mervo_data()->NUMSCANS = 5;
    live(code39("C3"));
    EXPECT_EQ(mervo_data()->NUMSCANS, 0);
}

TEST_F(ScanDriver, AnyMinbarsSettingEndsTheSearch) {
    // minbars 0 from a configuration file must not send the search round the
    // ring for ever. The start test looks at the elements after the
    // candidate, so with fewer than a character's worth of them the search
    // finds no start; more than the ring holds never reaches a decode.
    for (uint16_t minbars : {0, 1, 1000}) {
        tarnix::settings().general.minbars = minbars;
        live(code39("M1"));
        EXPECT_EQ(mervo_data()->NUMSCANS, 0) << minbars;
        mervo_thaw();
    }
    tarnix::settings().general.minbars = 25;
    live(code39("M1"));
    EXPECT_EQ(mervo_data()->NUMSCANS, 1);
}

TEST_F(ScanDriver, ExtremeSettingsNeitherCrashNorHang) {
    // Whatever a configuration file sets, reading a symbol with every
    // detection method ends, and what is appended stays within its records.
    const testkit::Profile p = code39("EXTREME");
    const int32_t extremes[] = {INT32_MIN, -1, 0, 1, 65535, INT32_MAX};
    int32_t tarnix::GeneralSettings::*const fields[] = {
        &tarnix::GeneralSettings::average,   &tarnix::GeneralSettings::pcsbars,      &tarnix::GeneralSettings::marginz,
        &tarnix::GeneralSettings::nfilt,     &tarnix::GeneralSettings::skiptotmo,    &tarnix::GeneralSettings::smallbar,
        &tarnix::GeneralSettings::avgedecay, &tarnix::GeneralSettings::factor,       &tarnix::GeneralSettings::offset,
        &tarnix::GeneralSettings::lothresh,  &tarnix::GeneralSettings::hithresh,     &tarnix::GeneralSettings::search_w,
        &tarnix::GeneralSettings::threshold, &tarnix::GeneralSettings::stupidthresh, &tarnix::GeneralSettings::marmodex,
    };
    mervo_scanupto(3);
    for (auto field : fields) {
        for (int32_t v : extremes) {
            const tarnix::GeneralSettings saved = tarnix::settings().general;
            tarnix::settings().general.*field = v;
            testkit::feed_live16(p.samples, 256, 33);
            mervo_thaw();
            testkit::feed_live16(p.samples, 256, 1);
            mervo_thaw();
            testkit::feed_stored16(p.samples, 512, 0x1FE);
            mervo_thaw();
            tarnix::settings().general = saved;
            ASSERT_LE(mervo_data()->NUMSCANS, 3);
        }
    }
    for (uint16_t v : {0, 1, 65535}) {
        for (uint16_t tarnix::GeneralSettings::*field :
             {&tarnix::GeneralSettings::timeout, &tarnix::GeneralSettings::timerdiv}) {
            const tarnix::GeneralSettings saved = tarnix::settings().general;
            tarnix::settings().general.*field = v;
            testkit::feed_live16(p.samples, 256, 33);
            mervo_thaw();
            testkit::feed_stored16(p.samples, 512, 0x1FE);
            mervo_thaw();
            tarnix::settings().general = saved;
        }
    }
}

TEST_F(ScanDriver, StoredSweepStopsAtTheFirstMethodThatDecodes) {
    // The default methods are 1, 4, 5 and 6 in dorder order; a clean symbol
    // decodes with the first.
    const testkit::Profile p = code39("XYZ");
    const std::vector<int32_t> results = testkit::feed_stored16(p.samples, 512, 0);
    EXPECT_EQ(results.back(), 0);
    ASSERT_EQ(mervo_data()->NUMSCANS, 1);
    EXPECT_EQ(mervo_data()->SIP[0].BCP->DTYPE, 1 << 1);
    // Reordered, the slope search goes first.
    mervo_thaw();
    tarnix::settings().dorder = {6, 5, 4, 1, 2, 3, 7, 8};
    testkit::feed_stored16(p.samples, 512, 0);
    EXPECT_EQ(mervo_data()->SIP[0].BCP->DTYPE, 1 << 6);
}

TEST_F(ScanDriver, LaterDetectionPassDecodesItsOwnElementsOnly) {
    // On these sweeps a little noise makes the derivative pass (method 1)
    // fail, and the peak pass (method 4) that follows reads the symbol. The
    // failed pass leaves its search a few elements short of its end marker;
    // a decode from there would run on through both markers into the next
    // pass and read a symbol that is not there.
    struct Case {
        int zint;
        const char *data;
        double ratio;
        double samples_per_module;
        double ink_spread;
        double noise;
        bool backwards;
        host::Feed feed;
        SYMB_E symb;
    };
    const Case cases[] = {
        {BARCODE_CODE39, "ZANMOR39", 3.0, 11, 0.1, 0.005, false, host::Feed::Stored8, C39},
        {BARCODE_C25INTER, "1050108035", 3.0, 8, 0.2, 0.01, true, host::Feed::Stored16, ITF},
    };
    mervo_scanupto(1);
    for (const Case &c : cases) {
        testkit::EncodeOptions o;
        o.ratio = c.ratio;
        testkit::RenderParams r;
        r.samples_per_module = c.samples_per_module;
        r.quiet_left = r.quiet_right = 12;
        r.blur_sigma = 0.3;
        r.ink_spread = c.ink_spread;
        r.noise = c.noise;
        r.backwards = c.backwards;
        r.seed = 4;
        const testkit::Profile p = testkit::render(testkit::encode(c.zint, c.data, o).pattern(), r);
        const BARCODE_T *alone = host::feed_sweep(p, c.feed, 1 << 4);
        ASSERT_NE(alone, nullptr) << c.data;
        const uint16_t bc = alone->BC;
        const BARCODE_T *b = host::feed_sweep(p, c.feed, 0);
        ASSERT_NE(b, nullptr) << c.data;
        EXPECT_EQ(b->DTYPE, 1 << 4) << c.data;
        EXPECT_EQ(b->SYMB, c.symb) << c.data;
        EXPECT_EQ(host::text(b->COOKED), c.data);
        EXPECT_EQ(b->BC, bc) << c.data;
    }
}

}  // namespace

// ---- The search keeps up with settings that change ------------------------
//
// The search keeps which symbologies it runs start tests for between
// candidates. A host may change the settings between blocks and inside its
// callbacks (by hand or with mervo_readini), and the next candidate must see
// them as a freshly started engine would.

namespace {

struct Seen {
    int32_t symb;
    std::string text;
    bool operator==(const Seen &) const = default;
};

std::vector<Seen> seen;
std::function<void()> at_first_callback;  // runs inside the first decode or misscan callback
size_t changed_at = 0;                    // decodes seen when it ran

void first_callback() {
    if (!at_first_callback) return;
    changed_at = seen.size();
    std::exchange(at_first_callback, nullptr)();
}

TREADERINFOPTR record_and_decline(BARCODE_T *b) {
    seen.push_back({b->SYMB, host::text(b->COOKED)});
    first_callback();
    return nullptr;  // declined: the gate stays open and the search goes on
}

int32_t misscan_and_decline(BARCODE_T *) {
    first_callback();
    return 0;
}

testkit::Pattern pattern_of(int zint_symbology, const std::string &data, bool broken = false) {
    testkit::EncodeOptions options;
    if (zint_symbology == BARCODE_CODE39) options.ratio = 3.0;
    testkit::Pattern p = testkit::encode(zint_symbology, data, options).pattern();
    if (broken)
        for (int i = 20; i < 29; ++i) p.widths[static_cast<size_t>(i)] = 1.0;
    return p;
}

testkit::RenderParams plain_render() {
    testkit::RenderParams r;
    r.samples_per_module = 6;
    r.blur_sigma = 0.2;
    r.quiet_left = r.quiet_right = 15;
    return r;
}

// Starts the engine with the recording callbacks and `configure` applied.
void start_recording(const std::function<void()> &configure, const char *ini = SHIPPED_INI) {
    ASSERT_EQ(
        mervo_init(ini, record_and_decline, testkit::host::on_analyse, testkit::host::on_average, misscan_and_decline),
        0);
    seen.clear();
    at_first_callback = nullptr;
    if (configure) configure();
}

void set_enable(int symb, bool on) { tarnix::settings().symb[static_cast<size_t>(symb)].enable = on ? 1 : 0; }

}  // namespace

TEST(SearchSettings, ChangesInsideACallbackReachTheRestOfTheBlock) {
    // Two symbols in one live block, far enough apart for a timeout between
    // them. The callback of the first changes the settings; the second must
    // then read as it does in an engine started with the changed settings.
    std::ifstream shipped_file(SHIPPED_INI);
    std::string shipped((std::istreambuf_iterator<char>(shipped_file)), std::istreambuf_iterator<char>());
    const size_t at = shipped.find("[Code 128]\nenable=1");
    ASSERT_NE(at, std::string::npos);
    shipped.replace(at, 19, "[Code 128]\nenable=0");
    IniFile no_code128(shipped);
    const testkit::Pattern ean = pattern_of(BARCODE_EANX, "501234567890");
    const testkit::Pattern c39 = pattern_of(BARCODE_CODE39, "ABC");
    const testkit::Pattern c39_broken = pattern_of(BARCODE_CODE39, "ABCDEF", true);
    const testkit::Pattern c128 = pattern_of(BARCODE_CODE128, "Tarnix-128");
    struct Case {
        const char *name;
        const testkit::Pattern *first;
        const testkit::Pattern *second;
        std::function<void()> before;  // settings before the block
        std::function<void()> change;  // in the first callback
        int second_reads;              // whether the second symbol decodes then (-1: either)
    };
    const Case cases[] = {
        {"ean disabled by the decode callback", &c39, &ean, nullptr, [] { set_enable(EAN, false); }, 0},
        {"ean enabled by the decode callback", &c39, &ean, [] { set_enable(EAN, false); },
         [] { set_enable(EAN, true); }, 1},
        {"everything but code 39 disabled", &c39, &c39, nullptr,
         [] {
             for (int s = 0; s < MAXSYMB; ++s) set_enable(s, s == C39);
         },
         1},
        {"quiet-zone levels raised", &c39, &ean, nullptr,
         [] {
             for (auto &r : tarnix::settings().symb) r.start = static_cast<uint8_t>(r.start | 3);
         },
         -1},
        {"start modes dropped by the decode callback", &c39, &ean, nullptr,
         [] {
             for (auto &r : tarnix::settings().symb) r.start = static_cast<uint8_t>(r.start & ~0x0C);
         },
         -1},
        {"code 128 asks for seven further characters", &ean, &c128, nullptr,
         [] {
             uint8_t &start = tarnix::settings().symb[C128].start;
             start = static_cast<uint8_t>((start & 0x0F) | 7 << 4);
         },
         -1},
        {"ean left out of the decode order", &c39, &ean, nullptr,
         [] {
             for (int32_t &symb : tarnix::settings().decorder)
                 if (symb == EAN) symb = -1;
         },
         0},
        {"code 128 disabled by a configuration file", &ean, &c128, nullptr,
         [&] { ASSERT_EQ(mervo_readini(no_code128.path()), 0); }, 0},
        {"code 128 disabled in the misscan callback", &c39_broken, &c128, nullptr, [] { set_enable(C128, false); }, 0},
        {"code 128 enabled in the misscan callback", &c39_broken, &c128, [] { set_enable(C128, false); },
         [] { set_enable(C128, true); }, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const testkit::Pattern both[] = {*c.first, *c.second};
        const testkit::Profile stream = testkit::render_stream(both, plain_render(), 80);
        const testkit::Profile second = testkit::render(*c.second, plain_render());
        ASSERT_TRUE(stream.ok() && second.ok()) << stream.error << second.error;
        ASSERT_LT(stream.samples.size(), size_t{ABUFSIZE - 1});  // one block: no new block between them

        start_recording(c.before);
        at_first_callback = c.change;
        testkit::feed_live16(stream.samples, stream.samples.size(), 1);
        EXPECT_EQ(at_first_callback, nullptr) << "the first symbol gave no callback";
        const std::vector<Seen> after_change(seen.begin() + static_cast<std::ptrdiff_t>(changed_at), seen.end());

        // The second symbol alone, in an engine started with the changed settings.
        start_recording([&] {
            if (c.before) c.before();
            c.change();
        });
        testkit::feed_live16(second.samples, second.samples.size(), 1);
        EXPECT_EQ(after_change, seen);
        if (c.second_reads >= 0) {
            EXPECT_EQ(seen.empty(), c.second_reads == 0);
        }
    }
    ASSERT_EQ(testkit::host::start(SHIPPED_INI), 0);
}

TEST(SearchSettings, ChangesBetweenSweepsReadAsInAFreshEngine) {
    // Random enable bytes, quiet-zone levels and decode orders (with bad and
    // repeated entries) changed between sweeps of an engine that keeps
    // running, against an engine started afresh for each.
    const testkit::Pattern patterns[] = {
        pattern_of(BARCODE_EANX, "501234567890"),  pattern_of(BARCODE_CODE39, "ABC"),
        pattern_of(BARCODE_CODE128, "Tarnix-128"), pattern_of(BARCODE_C25INTER, "12345678"),
        pattern_of(BARCODE_CODABAR, "A1234B"),
    };
    std::vector<testkit::Profile> profiles;
    for (const testkit::Pattern &p : patterns) profiles.push_back(testkit::render(p, plain_render()));
    std::mt19937 random(18);
    struct Step {
        std::array<uint8_t, MAXSYMB> enable, start;
        size_t profile;
        bool live;
        std::array<int32_t, 8> order{0, 1, 3, 4, 2, 5, 7, 6};
    };
    // First a live sweep with nothing enabled: no start, so no callback
    // before the next sweep enables them all.
    std::vector<Step> steps = {Step{{}, {}, 1, true}, Step{{1, 1, 1, 1, 1, 1, 1, 1}, {}, 1, true}};
    for (int i = 0; i < 40; ++i) {
        Step s{};
        for (int k = 0; k < MAXSYMB; ++k) {
            s.enable[static_cast<size_t>(k)] = random() % 4 != 0 ? 1 : 0;
            s.start[static_cast<size_t>(k)] = static_cast<uint8_t>(random() % 2 ? 0 : random() % 4);
        }
        s.profile = random() % profiles.size();
        s.live = random() % 2 == 0;
        std::shuffle(s.order.begin(), s.order.end(), random);
        for (int32_t &symb : s.order)
            if (random() % 6 == 0) symb = static_cast<int32_t>(random() % 11) - 1;  // -1 .. 9
        steps.push_back(s);
    }
    start_recording(nullptr);
    const std::array<tarnix::SymbologySettings, MAXSYMB> shipped = tarnix::settings().symb;
    auto apply = [&](const Step &s) {
        for (size_t k = 0; k < MAXSYMB; ++k) {
            tarnix::settings().symb[k].enable = s.enable[k];
            tarnix::settings().symb[k].start = static_cast<uint8_t>((shipped[k].start & ~3) | s.start[k]);
        }
        tarnix::settings().decorder = s.order;
    };
    auto run = [&](const Step &s) {
        const testkit::Profile &p = profiles[s.profile];
        if (s.live)
            testkit::feed_live16(p.samples, 512, 1);
        else
            testkit::feed_stored16(p.samples, 512, 0);
        mervo_thaw();
    };
    std::vector<Seen> kept_running;
    for (const Step &s : steps) {
        apply(s);
        seen.clear();
        run(s);
        kept_running.push_back(seen.empty() ? Seen{NOSYMB, ""} : seen.back());
    }
    int decoded = 0;
    for (size_t i = 0; i < steps.size(); ++i) {
        start_recording([&] { apply(steps[i]); });
        run(steps[i]);
        const Seen fresh = seen.empty() ? Seen{NOSYMB, ""} : seen.back();
        EXPECT_EQ(kept_running[i], fresh) << "step " << i;
        decoded += fresh.symb != NOSYMB ? 1 : 0;
    }
    EXPECT_GT(decoded, 10);
    EXPECT_LT(decoded, 40);
    EXPECT_EQ(kept_running[1].symb, C39);
    ASSERT_EQ(testkit::host::start(SHIPPED_INI), 0);
}

TEST(SearchSettings, StartWordChangesReachTheNextSweep) {
    // A Code 39 symbol with a quiet zone of three modules reads at
    // quiet-zone level 0 and not at level 3. The search keeps each start
    // test's start word between candidates: written between sweeps, the
    // level must hold from the next sweep on, live and stored, in an engine
    // that keeps running.
    testkit::RenderParams narrow = plain_render();
    narrow.quiet_left = narrow.quiet_right = 3;
    const testkit::Profile p = testkit::render(pattern_of(BARCODE_CODE39, "ABC"), narrow);
    ASSERT_TRUE(p.ok()) << p.error;
    auto set_level = [](unsigned level) {
        uint8_t &start = tarnix::settings().symb[C39].start;
        start = static_cast<uint8_t>((start & ~3u) | level);
    };
    auto reads = [&](bool live) {
        seen.clear();
        if (live)
            testkit::feed_live16(p.samples, 512, 1);
        else
            testkit::feed_stored16(p.samples, 512, 0);
        mervo_thaw();
        return !seen.empty() && seen.back().symb == C39;
    };
    for (bool live : {true, false}) {
        SCOPED_TRACE(live ? "live" : "stored");
        // Each level alone, in a fresh engine.
        start_recording([&] { set_level(0); });
        ASSERT_TRUE(reads(live));
        start_recording([&] { set_level(3); });
        ASSERT_FALSE(reads(live));
        // Changed between sweeps.
        start_recording(nullptr);
        for (unsigned level : {0u, 3u, 3u, 0u, 3u, 0u, 0u}) {
            set_level(level);
            EXPECT_EQ(reads(live), level == 0) << "level " << level;
        }
    }
    ASSERT_EQ(testkit::host::start(SHIPPED_INI), 0);
}

TEST(SearchSettings, StartFoundBeforeABlockIsTriedInTheDecodeOrderOfTheBlockThatEndsTheSweep) {
    // A live EAN-13 symbol in two blocks: its start is found in the first,
    // the sweep ends in the second. Between them the host rewrites the
    // settings. The decode at the start found earlier tries, in the decode
    // order the second block sees, each symbology whose start result there
    // says its start test succeeded, whether or not it is still enabled;
    // the candidates after it are judged with the new settings.
    const testkit::Profile p = testkit::render(pattern_of(BARCODE_EANX, "501234567890"), plain_render());
    ASSERT_TRUE(p.ok()) << p.error;
    const size_t split = p.samples.size() * 3 / 5;
    const std::span<const uint16_t> samples(p.samples);
    struct Case {
        const char *name;
        std::function<void()> change;
        bool reads;
    };
    const Case cases[] = {
        {"nothing changed", [] {}, true},
        {"ean left out of the decode order",
         [] {
             for (int32_t &symb : tarnix::settings().decorder)
                 if (symb == EAN) symb = -1;
         },
         false},
        {"ean disabled, kept in the decode order", [] { set_enable(EAN, false); }, true},
        {"ean disabled and left out of the decode order",
         [] {
             set_enable(EAN, false);
             for (int32_t &symb : tarnix::settings().decorder)
                 if (symb == EAN) symb = 9;
         },
         false},
        {"ean last, twice", [] { tarnix::settings().decorder = {1, 3, 4, 2, 5, 7, EAN, EAN}; }, true},
        {"only ean, at every entry", [] { tarnix::settings().decorder.fill(EAN); }, true},
        {"everything else disabled and left out",
         [] {
             for (int s = 0; s < MAXSYMB; ++s) set_enable(s, s == EAN);
             tarnix::settings().decorder = {-1, 8, EAN, -1, -1, -1, -1, -1};
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start_recording(nullptr);
        ASSERT_GE(mervo_inwd(samples.data(), static_cast<int32_t>(split), 1, 0), 0);
        ASSERT_TRUE(tarnix::engine().search.start_found) << "no start in the first block";
        ASSERT_GT(tarnix::settings().symb[EAN].startresult, 0) << "the start found is not EAN's";
        ASSERT_TRUE(seen.empty());
        c.change();
        testkit::feed_live16(samples.subspan(split), 256, 1);
        mervo_thaw();
        const bool read = !seen.empty() && seen.front() == Seen{EAN, "5012345678900"};
        EXPECT_EQ(read, c.reads);
        if (!c.reads) {
            EXPECT_TRUE(seen.empty()) << seen.front().symb;
        }
    }
    ASSERT_EQ(testkit::host::start(SHIPPED_INI), 0);
}

TEST(SearchSettings, StartTestsReadNoStartResult) {
    // The search writes each tested symbology's start result from its test
    // and zeroes only the others: a start test must answer the same whatever
    // start result its symbology holds. Every start test (and the one
    // compiled for its word) at every ring position, over the elements of
    // real symbols of each symbology.
    const std::pair<int, const char *> symbols[] = {
        {BARCODE_EANX, "501234567890"},      {BARCODE_CODE39, "ABC"},       {BARCODE_C25INTER, "12345678"},
        {BARCODE_CODABAR, "A1234B"},         {BARCODE_CODE128, "Tx-1"},     {BARCODE_DBAR_LTD, "0950110153001"},
        {BARCODE_DBAR_OMN, "0950110153001"}, {BARCODE_MSI_PLESSEY, "1234"}, {BARCODE_CODE93, "AB1"},
    };
    const uint32_t words[] = {0x00, 0x0C, 0x1C, 0x2D, 0x7E, 0x3F};
    const int32_t held[] = {-1, 1, 2, 48, 0x7FFFFFFF};
    int passed = 0;
    for (const auto &[zint, data] : symbols) {
        SCOPED_TRACE(data);
        start_recording(nullptr);
        const testkit::Profile p = testkit::render(pattern_of(zint, data), plain_render());
        ASSERT_TRUE(p.ok()) << p.error;
        testkit::feed_stored16(p.samples, 512, 0);
        for (int s = 0; s < MAXSYMB; ++s) {
            const tarnix::Symbology &d = tarnix::symbology(s);
            if (d.starttest == nullptr) continue;
            int32_t &result = tarnix::settings().symb[static_cast<size_t>(s)].startresult;
            const tarnix::DecoderContext ctx = tarnix::decoder_context(s);
            for (uint32_t word : words) {
                const tarnix::StartTest compiled = d.starttest_for ? d.starttest_for(word) : nullptr;
                for (int position = 0; position < tarnix::kRingSize; ++position) {
                    result = 0;
                    const int32_t plain = d.starttest(ctx, position, word);
                    passed += plain > 0 ? 1 : 0;
                    for (int32_t h : held) {
                        result = h;
                        ASSERT_EQ(d.starttest(ctx, position, word), plain) << s << " " << word << " " << position;
                        if (compiled) {
                            ASSERT_EQ(compiled(ctx, position, word), plain) << s << " " << word;
                        }
                    }
                }
            }
            result = 0;
        }
    }
    EXPECT_GT(passed, 100);
    ASSERT_EQ(testkit::host::start(SHIPPED_INI), 0);
}
