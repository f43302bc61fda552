// Stored scan files of real scans: symbols encoded by libzint, rendered as a
// reader sees them and read by the engine, then saved and loaded again.
#include <gtest/gtest.h>
#include <zint.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine_host.h"
#include "frame/scanfile.h"
#include "testkit/testkit.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Case {
    const char *title;
    int symbology;
    const char *data;
    SYMB_E read_as;
};

const Case kSymbols[] = {
    {"Code 39", BARCODE_CODE39, "SCAN FILE-39", C39},
    {"EAN-13 with add-on", BARCODE_EANX, "5901234123457+12", EAN},
    {"Code 128", BARCODE_CODE128, "Scan file 128", C128},
    {"GS1-128", BARCODE_GS1_128, "[01]09501101530003[10]AB12", C128},
    {"Code 93", BARCODE_CODE93, "SCAN FILE 93", C93},
    {"ITF-14", BARCODE_ITF14, "1540014128876", ITF},
    {"Codabar", BARCODE_CODABAR, "A40156D", CBAR},
    {"MSI Plessey", BARCODE_MSI_PLESSEY, "805234", MSI},  // its last digit the check digit
};

class SymbolFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        host::start();
        tarnix::settings().general.recalc = 0;
        char name[] = "/tmp/tarnix-symbolfiles-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const char *name) const { return (dir_ / name).string(); }

    // Reads `scans` sweeps of the symbol (each printed a little differently)
    // into the engine's container.
    void read_symbol(const Case &c, int scans) {
        mervo_clear();
        mervo_scanupto(std::max(scans, 1));
        // Whatever earlier tests of this process left in the slots goes, so
        // that every verdict below is one the live analysis gave.
        POLYSCAN_T &p = *mervo_data();
        for (int i = 0; i < p.MAXSCANS; ++i) {
            SCANINFO_T &s = p.SIP[i];
            s.BCP->LLVERR = s.BCP->FORMERR = 0;
            s.BCP->ERRMASK = 0;
            s.ASP->STRU = 0;
            *s.COP->APP = ANSIPARM_T{};
        }
        const testkit::Symbol symbol = testkit::encode(c.symbology, c.data);
        ASSERT_TRUE(symbol.ok()) << symbol.error;
        for (int i = 0; i < scans; ++i) {
            testkit::RenderParams r;
            r.samples_per_module = 6 + i % 3;
            r.ink_spread = 0.04 * (i % 3);
            r.blur_sigma = 0.3;
            r.noise = 0.002;
            r.seed = static_cast<uint32_t>(i + 1);
            r.quiet_left = r.quiet_right = 12;
            r.backwards = i % 2 == 1;
            const testkit::Profile profile = testkit::render(symbol.pattern(), r);
            ASSERT_TRUE(profile.ok()) << profile.error;
            testkit::feed_live16(profile.samples, 256, 33);
            mervo_thaw();
            ASSERT_EQ(mervo_data()->NUMSCANS, i + 1) << c.title << " sweep " << i;
        }
        for (int i = 0; i < scans; ++i) ASSERT_EQ(mervo_data()->SIP[i].BCP->SYMB, c.read_as);
    }

    fs::path dir_;
};

TEST_F(SymbolFiles, SaveLoadSaveReproducesTheFile) {
    // Loading as stored, and with the averages recomputed from the loaded scans.
    for (const int32_t recalc : {0, 1}) {
        for (const Case &c : kSymbols) {
            for (int scans : {0, 1, 10}) {
                SCOPED_TRACE(std::string(c.title) + ", scans " + std::to_string(scans) + ", recalc " +
                             std::to_string(recalc));
                tarnix::settings().general.recalc = recalc;
                read_symbol(c, scans);
                // Real scans: a captured profile and measured elements.
                if (scans > 0) {
                    ASSERT_GT(mervo_data()->SIP[0].ANP->ANALOGUE_COUNT, 100);
                    ASSERT_GT(mervo_data()->SIP[0].ASP->BC, 20);
                }
                ASSERT_EQ(mervo_save(path("first.scn").c_str(), 0, nullptr), 0);
                // Another symbol in between, so that nothing of the first stays.
                read_symbol(kSymbols[&c == &kSymbols[0] ? 1 : 0], 2);
                ASSERT_EQ(mervo_load(path("first.scn").c_str(), nullptr, nullptr), 0);
                ASSERT_EQ(mervo_save(path("again.scn").c_str(), 0, nullptr), 0);
                EXPECT_EQ(read_file(path("again.scn")), read_file(path("first.scn")));
            }
        }
    }
}

TEST_F(SymbolFiles, EveryLineEndAndReadingOffsetLoadsTheSameScans) {
    // The reader takes the file in pieces; numbers that straddle two pieces,
    // and CR LF pairs split between them, must read as any other.
    tarnix::settings().general.recalc = 0;
    read_symbol(kSymbols[1], 10);
    ASSERT_EQ(mervo_save(path("lf.scn").c_str(), 0, nullptr), 0);
    const std::string lf = read_file(path("lf.scn"));
    ASSERT_GT(lf.size(), 65536u);
    std::string crlf;
    for (const char c : lf) {
        if (c == '\n') crlf.push_back('\r');
        crlf.push_back(c);
    }
    // Saved again, a file differs only in its VERSION line (the third).
    const auto without_version = [](const std::string &text) {
        const size_t second = text.find('\n', text.find('\n') + 1);
        return text.substr(0, second + 1) + text.substr(text.find('\n', second + 1) + 1);
    };
    const std::string expected = without_version(lf);
    for (const std::string *text : {&lf, static_cast<const std::string *>(&crlf)}) {
        for (size_t shift = 0; shift < 11; ++shift) {
            SCOPED_TRACE((text == &lf ? "LF, shift " : "CR LF, shift ") + std::to_string(shift));
            // A longer VERSION text moves every later byte by `shift`.
            const size_t version = text->find('\n', text->find('\n') + 1) + 1;
            std::ofstream(path("shifted.scn"), std::ios::binary)
                << text->substr(0, version) << std::string(shift, 'v') << text->substr(version);
            ASSERT_EQ(mervo_load(path("shifted.scn").c_str(), nullptr, nullptr), 0);
            ASSERT_EQ(mervo_save(path("again.scn").c_str(), 0, nullptr), 0);
            EXPECT_EQ(without_version(read_file(path("again.scn"))), expected);
        }
    }
}

TEST_F(SymbolFiles, RecalcThreeGivesTheGradesOfTheLiveAnalysis) {
    for (const Case &c : kSymbols) {
        SCOPED_TRACE(c.title);
        read_symbol(c, 4);
        const POLYSCAN_T &p = *mervo_data();
        struct Verdict {
            int32_t llverr;
            uint32_t errmask;
            uint16_t stru;
            ANSIPARM_T grades;
        } live[4];
        for (int i = 0; i < 4; ++i) {
            const SCANINFO_T &s = p.SIP[i];
            live[i] = {s.BCP->LLVERR, s.BCP->ERRMASK, s.ASP->STRU, *s.COP->APP};
        }
        bool graded = false;
        for (const Verdict &v : live) graded = graded || v.grades.OVERALL != 0.0f || v.grades.RMIN != 0.0f;
        if (!graded) GTEST_SKIP() << "the live analysis does not grade scans yet";
        ASSERT_EQ(mervo_save(path("live.scn").c_str(), 0, nullptr), 0);
        // Stored grades that the verdict step has to replace (no grade is
        // fractional).
        std::string text = read_file(path("live.scn"));
        for (size_t at = text.find("[sip0]"); (at = text.find("\napp=", at)) != std::string::npos; ++at)
            text.replace(at + 5, text.find('\n', at + 1) - at - 5, "1.5,1.5,1.5,1.5,1.5,1.5,1.5 1.5");
        std::ofstream(path("stale.scn"), std::ios::binary) << text;

        tarnix::settings().general.recalc = 3;
        ASSERT_EQ(mervo_load(path("stale.scn").c_str(), nullptr, nullptr), 0);
        tarnix::settings().general.recalc = 0;
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const SCANINFO_T &s = p.SIP[i];
            EXPECT_EQ(s.BCP->LLVERR, live[i].llverr);
            EXPECT_EQ(s.BCP->ERRMASK, live[i].errmask);
            EXPECT_EQ(s.ASP->STRU, live[i].stru);
            EXPECT_EQ(0, std::memcmp(s.COP->APP, &live[i].grades, sizeof(ANSIPARM_T)))
                << "overall " << s.COP->APP->OVERALL << " live " << live[i].grades.OVERALL;
        }
    }
}

}  // namespace
