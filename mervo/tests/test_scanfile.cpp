// Stored scan files: the written text, reading it back, refusing bad files,
// recalculation on loading, the host block and the plug-in result list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "frame/engine.h"
#include "frame/plugins.h"
#include "frame/scanfile.h"
#include "measure/errmask.h"
#include "measure/measure.h"
#include "mervo.h"

namespace {

namespace fs = std::filesystem;

// Lets std::unique_ptr hand containers from mervo_newpolyscan back to mervo_freepolyscan, so a
// host container is released even when an ASSERT leaves the test early.
struct PolyscanDeleter {
    void operator()(POLYSCAN_T *p) const { mervo_freepolyscan(p); }
};
using Polyscan = std::unique_ptr<POLYSCAN_T, PolyscanDeleter>;

// Reads the whole file in binary mode, so CR bytes, the embedded NUL and the 0xFF byte of a host
// block compare exactly; a file that cannot be opened yields an empty string.
std::string read_file(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream is destroyed at the end of the statement, so the text is flushed and closed
// before a following mervo_load opens the file; binary mode keeps the CR bytes of the CR LF test.
void write_file(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

// ---- Containers filled by hand -------------------------------------------------
//
// Every field that the file carries gets a value that depends on the scan, with
// floats that need all six digits, negative and sign-extended codes, and the
// extremes of the 16-bit fields.

float awkward(int seed, int k) { return static_cast<float>((seed * 31 + k * 7) % 97) / 7.0f + 0.001f * k; }

// Gives every written summary field a value from the seed; for seed 1 UNITSIZE is 1587.5 / 4 =
// 396.875 and APERTURE 151, the "cop=396.875 151" that ScanLinesAsWritten expects of scan 1.
void fill_summary(CODEINFO_T &c, int seed) {
    // The average summary uses seed 99: 1587.5 / 102 = 15.5637255 needs nine digits, which is why
    // the writer prints UNITSIZE with more digits than the other floats.
    c.UNITSIZE = 1587.5f / static_cast<float>(seed + 3);
    c.APERTURE = static_cast<uint16_t>(150 + seed);
    *c.TIP = {awkward(seed, 1),
              awkward(seed, 2),
              awkward(seed, 3),
              awkward(seed, 4),
              -awkward(seed, 5),
              awkward(seed, 6) * 100.0f,
              0.75f};
    ANSIINFO_T &a = *c.AIP;
    a.RMIN = static_cast<uint16_t>(3000 + seed);
    a.RMAX = 65280;
    a.SC = 52000;
    a.EC = static_cast<uint16_t>(20000 + seed);
    a.TH = 32640;
    a.MODULATION = awkward(seed, 7) / 14.0f;
    a.DEF = 1e-7f * static_cast<float>(seed + 1);
    a.DEC = 0.62f;
    a.N = 2.5f;
    // G, Z and S test the six-digit form: -0.0123456 fits exactly, 123456.7 rounds to 123457 and
    // 1/3 to 0.333333, as the empty-container test checks.
    a.G = -0.0123456f;
    a.Z = 123456.7f;
    a.S = 1.0f / 3.0f;
    *c.APP = {4, 4, 4, 3, 2.5f, 4, 4, static_cast<float>(seed % 5)};
}

// Fills one scan's barcode, profile, traditional, ANSI and summary records; BARS and BIP take
// elements + 1 entries (k runs to elements inclusive), while character records take chars entries.
void fill_scan(SCANINFO_T &s, int seed, int samples, int elements = 40, int chars = 6) {
    BARCODE_T &b = *s.BCP;
    // Odd seeds add BARCODE_REVERSED, which ScanLinesAsWritten expects scan 1 to write as flags 3.
    b.FLAGS = static_cast<uint16_t>(BARCODE_FORWARDS | (seed % 2 ? BARCODE_REVERSED : 0));
    // Seeds divisible by 3 get ESTOP, so scan 0 carries it and scan 1 a clean 0;
    // RecalcZeroKeepsGroupsAndStoredValues relies on scan 0's stored ESTOP.
    b.LLVERR = seed % 3 ? 0 : ESTOP;
    b.FORMERR = -184;
    b.SYMB = static_cast<SYMB_E>(seed % MAXSYMB);
    b.BC = static_cast<uint16_t>(elements);
    // Element 3 is pushed near the 16-bit top; for seed 1 the first widths are 1, 38, 75, (112 +
    // 65000) = 65112, 149.
    for (int k = 0; k <= elements; ++k) b.BARS[k] = static_cast<uint16_t>((k * 37 + seed) % 700 + (k == 3 ? 65000 : 0));
    b.RAW[0] = 5;
    // The first entry is the codeword count (5), then the codewords, among them 0, one above 2^31,
    // BADCHAR and the seed, so scan 1's line is "5:12 0 4000000000 4294967295 1".
    const uint32_t raw[] = {5, 12, 0, 4000000000u, BADCHAR, static_cast<uint32_t>(seed)};
    std::copy(std::begin(raw), std::end(raw), b.RAW);
    // COOKED[0] is the text length 5; the 0x80 and 0xFF bytes are negative as char, and the writer
    // sign-extends them to 4294967168 and 4294967295, while '9' and 'b' (seed 1) are written as 57
    // and 98.
    const char text[] = {
        5, 'A', static_cast<char>(0x80), static_cast<char>(0xFF), '9', static_cast<char>('a' + seed % 26)};
    std::memcpy(b.COOKED, text, sizeof text);
    b.CHKDIGIT[0] = {static_cast<int16_t>(CDNOCHK), static_cast<int16_t>(CDNOCHK)};
    // For seed 1 this gives "cdp=-7,44"; the negative first value checks the signed output of that
    // field.
    b.CHKDIGIT[1] = {-7, static_cast<int16_t>(43 + seed)};
    // Odd seeds set the top bit, so the mask is written as a signed 32-bit number: 0x80000401 =
    // 2147484673 - 2^32 = -2147482623.
    b.ERRMASK = seed % 2 ? 0x80000401u : 0;
    // Written in hex, so seed 1's 0x73 appears as "73"; DTYPE -1 below appears as "ffffffff".
    b.DMASK = 0x72 + seed;
    b.DTYPE = -1;

    ANALOGUE_T &a = *s.ANP;
    a.ANALOGUE_START = 0;
    a.ANALOGUE_COUNT = samples;
    // Every 23rd sample (0, 23, ...) is 0xFF00, the others are a hash modulo 65281, so no sample
    // exceeds 65280 and the profile still uses four hex digits.
    for (int k = 0; k < samples; ++k)
        a.MEM[k] =
            static_cast<uint16_t>(k % 23 == 0 ? 0xFF00 : (k * 2654435761u + static_cast<unsigned>(seed)) % 65281);
    // The bar offsets sit a tenth in from each end: with 30 samples they are 3 and 27.
    a.FIRST_BAR_OFFSET = samples / 10;
    a.LAST_BAR_OFFSET = samples - samples / 10;

    TRADSCAN_T &t = *s.TSP;
    t.LMAR = {10, awkward(seed, 8), 3200, MARGIN_OK};
    // The right margin uses the 16-bit maximum and MARGIN_UNKNOWN, so the written line ends
    // ",65535,5".
    t.RMAR = {7, -awkward(seed, 9), 65535, MARGIN_UNKNOWN};
    t.CC = static_cast<uint16_t>(chars);
    // Each gain record holds a 32-bit pattern 0xFFFFFFFF - k, a value above 2^31 and 65535, so
    // character 0 is written as "cgp=0,0,4294967295,13".
    for (int k = 0; k < chars; ++k)
        t.CGP[k] = {static_cast<uint16_t>(k),
                    static_cast<uint16_t>(k * 10),
                    0xFFFFFFFFu - static_cast<uint32_t>(k),
                    13,
                    awkward(seed, k),
                    4000000000u,
                    awkward(seed, k + 1),
                    awkward(seed, k + 2),
                    65535,
                    awkward(seed, k + 3),
                    awkward(seed, k + 4),
                    awkward(seed, k + 5)};

    ANSISCAN_T &n = *s.ASP;
    // Kept below 15, since the loader rejects a decode status of 15 ("unknown decode status").
    n.STRU = static_cast<uint16_t>(seed % 15);
    n.CC = static_cast<uint16_t>(chars);
    n.BC = static_cast<uint16_t>(elements);
    for (int k = 0; k < chars; ++k) {
        CHARINFO_T &c = n.CIP[k];
        c.V = awkward(seed, k);
        c.C = 100u + static_cast<uint32_t>(k);
        c.S = awkward(seed, k + 1);
        c.WB = awkward(seed, k + 2);
        c.RTB = awkward(seed, k + 3);
        c.RTS = awkward(seed, k + 4);
        // The second pair carries 65535 and the last pair 1e30, written as ",65535 0.5,0 1e+30,7".
        c.A = {{awkward(seed, k + 5), 3}, {awkward(seed, k + 6), 65535}, {0.5f, 0}, {1e30f, 7}};
        c.E[0][0] = awkward(seed, k + 7);
        c.E[0][1] = -awkward(seed, k + 8);
        // The first character stores infinity and the second NaN, written as "inf" and "nan"; the
        // nearest float to 1e-40 prints as 9.99995e-41.
        c.E[1][0] = k == 0 ? INFINITY : 0.0f;
        c.E[1][1] = k == 1 ? NAN : 1e-40f;  // a subnormal float
    }
    // Element starts run k * 100 - 50, from -50 for element 0 to 3950 for element 40, which is
    // what LoadRestoresTheRecords checks.
    for (int k = 0; k <= elements; ++k)
        n.BIP[k] = {
            k * 100 - 50, awkward(seed, k), static_cast<uint16_t>(k * 1000), static_cast<uint16_t>(k), 65535, 0};

    fill_summary(*s.COP, seed);
}

// Fills the header, the reader, the average summary (seed 99) and scans 0 to scans - 1, each
// seeded with its own index so scans differ from each other.
void fill_container(POLYSCAN_T &p, int scans, int samples = 30) {
    std::snprintf(p.VERSION, VERSIONLENGTH, "test host 1.0; 2.0.26.4");
    p.NUMSCANS = static_cast<uint16_t>(scans);
    // At least 1 because the loader rejects a keep count of 0; an empty container is written
    // "psp=11,0,1" with the engine's slot count first.
    p.SCANUPTO = static_cast<uint16_t>(std::max(scans, 1));
    p.WHEN = 1700000000;
    TNEWREADERINFO r{};
    r.SERIALNUMBER = 4321;
    r.FIRMWAREVERS = 260;
    r.PROGCHECKSUM = 0xBEEF;
    r.BOOTCHECKSUM = 65535;
    r.RESOLUTION = 100;
    r.WAVELENGTH = 660;
    r.SIZEOFSAMPLE = 25400;
    r.NUMOFSAMPLES = 2000;
    r.READERTYPE = RTLASER;
    r.MOTIVEPOWER = MPMOTOR;
    r.CALMIN = 10;
    r.CALMAX = 250;
    r.ADMIN = 0;
    r.ADMAX = 65280;
    // A negative calibration age; files whose reader line lacks it load as -1 instead.
    r.LASTCAL = -5;
    *p.READER = r;
    fill_summary(p.AVGE[0], 99);
    for (int i = 0; i < scans; ++i) fill_scan(p.SIP[i], i, samples);
}

// Overwrites everything a load is to restore, so that a load that forgets
// a field shows.
void scramble(POLYSCAN_T &p) {
    // Every value here differs from what fill_container writes, so a field the loader skips keeps
    // the scrambled value and a later comparison fails.
    std::strcpy(p.VERSION, "scrambled");
    p.NUMSCANS = 0;
    p.SCANUPTO = 1;
    p.WHEN = 0;
    *p.READER = TNEWREADERINFO{};
    fill_summary(p.AVGE[0], 50);
    // Covers all MAXSCANS slots, not just NUMSCANS, with 5 samples, 3 elements and 1 character per
    // scan, so even slots the file does not name are dirtied.
    for (int i = 0; i < p.MAXSCANS; ++i) fill_scan(p.SIP[i], 77 + i, 5, 3, 1);
}

// Each test starts from an initialised engine, an empty plug-in state, recalculation off and its
// own temporary directory, which TearDown removes.
class ScanFile : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mervo_init(SHIPPED_INI, nullptr, nullptr, nullptr, nullptr), 0);
        tarnix::reset_plugin_state();
        // The settings are global, so each test resets recalc to 0 and loads keep the stored
        // values unless the test asks for recalculation.
        tarnix::settings().general.recalc = 0;
        // mkdtemp replaces the XXXXXX in place, so the name must be a writable array rather than a
        // literal.
        char name[] = "/tmp/tarnix-scanfile-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override {
        fs::remove_all(dir_);
        // Reset again so that plug-in results added by one test do not reach the next.
        tarnix::reset_plugin_state();
    }

    std::string path(const char *name) const { return (dir_ / name).string(); }

    // The text the engine writes for its container filled with `scans` scans.
    std::string saved(int scans, int samples = 30) {
        // Fills and saves the engine's own container, so the test afterwards holds exactly the
        // data that was written.
        fill_container(*mervo_data(), scans, samples);
        EXPECT_EQ(mervo_save(path("base.scn").c_str(), 0, nullptr), 0);
        return read_file(path("base.scn"));
    }

    // Loads `text` (without a host block buffer).
    int32_t load_text(const std::string &text) {
        write_file(path("crafted.scn"), text);
        // Null length and buffer mean the host block is not read back.
        return mervo_load(path("crafted.scn").c_str(), nullptr, nullptr);
    }

    fs::path dir_;
};

// Replaces the first line that starts with `prefix` (after position `from`).
std::string with_line(std::string text, const std::string &prefix, const std::string &line, size_t from = 0) {
    // Searching for "\n" + prefix matches only at the start of a line, so the file's first line
    // can never be replaced; `from` selects a later line, such as a scan's tip line after the
    // average summary's.
    size_t at = text.find("\n" + prefix, from);
    EXPECT_NE(at, std::string::npos) << prefix;
    if (at == std::string::npos) return text;
    // Moves past the newline so the replacement starts the line and the newline before it stays.
    ++at;
    const size_t end = text.find('\n', at);
    // When the line is the last one, end is npos and replace takes everything to the end of the
    // text.
    return text.replace(at, end - at, line);
}

std::string without_line(std::string text, const std::string &prefix, size_t from = 0) {
    size_t at = text.find("\n" + prefix, from);
    EXPECT_NE(at, std::string::npos) << prefix;
    if (at == std::string::npos) return text;
    // Erases from the newline before the line up to its own newline, so the neighbouring lines
    // stay joined by exactly one newline.
    const size_t end = text.find('\n', at + 1);
    return text.erase(at, end - at);
}

// ---- Writing ---------------------------------------------------------------------

// The C library's printf, as an independent check of the written numbers.
template <class... Args>
std::string printf_line(const char *format, Args... args) {
    // Lines longer than 511 characters would be cut short by snprintf; the summary lines stay well
    // below.
    char buf[512];
    std::snprintf(buf, sizeof buf, format, args...);
    return std::string(buf) + "\n";
}

TEST_F(ScanFile, EmptyContainerIsHeaderReaderSummaryAndExtra) {
    fill_container(*mervo_data(), 0);
    ASSERT_EQ(mervo_save(path("empty.scn").c_str(), 0, nullptr), 0);
    // The expected lines take their numbers from the container itself, so printf produces the
    // digits without copying the engine's formatting.
    const CODEINFO_T &c = mervo_data()->AVGE[0];
    const TRADINFO_T &t = *c.TIP;
    const ANSIINFO_T &a = *c.AIP;
    const ANSIPARM_T &g = *c.APP;
    const std::string expected =
        "!?\n"
        "Zanmor Verifier 2.0 Stored Scan\n"
        "test host 1.0; 2.0.26.4\n"
        "psp=11,0,1 1700000000\n"
        "rip=4321,260,48879,65535 100,660,25400,2000 3,4 10,250,0,65280 -5\n" +
        printf_line("cop=%.9g %u", double{c.UNITSIZE}, unsigned{c.APERTURE}) +
        printf_line("tip=%g,%g,%g %g %g,%g %g", double{t.GAIN}, double{t.WNR}, double{t.Z}, double{t.PCS},
                    double{t.TOL}, double{t.NBW}, double{t.PCSMIN}) +
        printf_line("aip=%u,%u,%u,%u,%u %g,%g,%g %g,%g %g,%g", unsigned{a.RMIN}, unsigned{a.RMAX}, unsigned{a.SC},
                    unsigned{a.EC}, unsigned{a.TH}, double{a.MODULATION}, double{a.DEF}, double{a.DEC}, double{a.N},
                    double{a.G}, double{a.Z}, double{a.S}) +
        printf_line("app=%g,%g,%g,%g,%g,%g,%g %g", double{g.RMIN}, double{g.SYMBOLCONTRAST}, double{g.EDGECONTRAST},
                    double{g.MODULATION}, double{g.DECODABILITY}, double{g.DEFECTS}, double{g.DECODE},
                    double{g.OVERALL}) +
        "extra=0\n";
    // The whole file is compared: two magic lines, VERSION, the container line (slots, scans, keep
    // count, time), the reader, the four summary lines and "extra=0" for no host block.
    EXPECT_EQ(read_file(path("empty.scn")), expected);
    // Nine digits for UNITSIZE, six for the others.
    EXPECT_NE(expected.find("cop=15.5637255 249\n"), std::string::npos) << expected;
    EXPECT_NE(expected.find(",-0.0123456 123457,0.333333\n"), std::string::npos) << expected;
}

TEST_F(ScanFile, ScanLinesAsWritten) {
    const std::string text = saved(2);
    // Scan 1 is checked because its odd seed sets the reversed flag and the top bit of the error
    // mask.
    const size_t scan1 = text.find("[sip1]\n");
    ASSERT_NE(scan1, std::string::npos);
    ASSERT_NE(text.find("[sip0]\n"), std::string::npos);
    const std::string s1 = text.substr(scan1);
    // Flags, verify and cook results, symbology, element count, the error mask
    // as a signed 32-bit number, detection flags and method in hex.
    EXPECT_EQ(s1.rfind("[sip1]\nbcp=3,0,-184 1,40 -2147482623 73,ffffffff\n", 0), 0u) << s1.substr(0, 80);
    // Element widths, codewords, text codes sign-extended, check digits.
    EXPECT_NE(s1.find("\n1 38 75 65112 149 "), std::string::npos);
    // After the element widths come the codeword line, the text line with the count 5, 'A' as 65,
    // the two sign-extended bytes, '9' as 57 and 'b' as 98, then both check-digit lines.
    EXPECT_NE(
        s1.find(" \n5:12 0 4000000000 4294967295 1 \n5:65 4294967168 4294967295 57 98 \ncdp=-2,65534\ncdp=-7,44\n"),
        std::string::npos);
    EXPECT_NE(s1.find("\nmar=10,"), std::string::npos);
    EXPECT_NE(s1.find(",65535,5\ntsp=6\ncgp=0,0,4294967295,13 "), std::string::npos);
    EXPECT_NE(s1.find(",4000000000,"), std::string::npos);
    EXPECT_NE(s1.find("\nasp=1,6,40\ncip="), std::string::npos);
    EXPECT_NE(s1.find(",65535 0.5,0 1e+30,7 "), std::string::npos);
    // Character 0 ends with infinity and the subnormal value, character 1 with 0 and NaN.
    EXPECT_NE(s1.find(",inf,9.99995e-41\n"), std::string::npos);
    EXPECT_NE(s1.find(",0,nan\n"), std::string::npos);
    EXPECT_NE(s1.find("\nbip=-50,"), std::string::npos);
    EXPECT_NE(s1.find("\nbip=3950,"), std::string::npos);
    // Scan 1's own summary: 1587.5 / 4 and 150 + 1.
    EXPECT_NE(s1.find("\ncop=396.875 151\n"), std::string::npos);
}

TEST_F(ScanFile, ProfileLineBreaks) {
    const std::string text = saved(1, 30);
    const POLYSCAN_T &p = *mervo_data();
    std::string expected = "anp=0,30 30:";
    char hex[8];
    for (int k = 0; k < 30; ++k) {
        // Each sample is four hex digits and a blank, the same form the writer uses.
        std::snprintf(hex, sizeof hex, "%04x ", p.SIP[0].ANP->MEM[k]);
        expected += hex;
        // The first line holds 12 samples after the "anp=0,30 30:" head, then 16 per line, so
        // breaks follow samples 11 and 27.
        if (k == 11 || k == 27) expected += "\n";
    }
    expected += "\nmar=";
    EXPECT_NE(text.find("\n" + expected), std::string::npos) << text;
    EXPECT_NE(expected.find("ff00 "), std::string::npos);

    // A profile that ends on a break gets the break and the final newline.
    fill_container(*mervo_data(), 1, 12);
    ASSERT_EQ(mervo_save(path("twelve.scn").c_str(), 0, nullptr), 0);
    const std::string twelve = read_file(path("twelve.scn"));
    const size_t at = twelve.find("anp=0,12 12:");
    ASSERT_NE(at, std::string::npos);
    // 12 is the length of "anp=0,12 12:" and each of the 12 samples takes 5 characters, which
    // lands on the two newlines.
    EXPECT_EQ(twelve.substr(at + 12 + 12 * 5, 6), "\n\nmar=");
}

TEST_F(ScanFile, VersionLineBreaksAreWrittenAsBlanks) {
    fill_container(*mervo_data(), 0);
    // The embedded newline and carriage return would start a line that looks like a container line
    // if written as they are.
    std::strcpy(mervo_data()->VERSION, "host\npsp=1,0,1 0\r");
    ASSERT_EQ(mervo_save(path("v.scn").c_str(), 0, nullptr), 0);
    // Each break becomes a blank, so the text stays on the VERSION line and the real container
    // line follows it.
    EXPECT_NE(read_file(path("v.scn")).find("\nhost psp=1,0,1 0 \npsp=11,0,1 "), std::string::npos);
}

TEST_F(ScanFile, SaveFailures) {
    fill_container(*mervo_data(), 1);
    // The directory does not exist, so opening fails.
    EXPECT_EQ(mervo_save((dir_ / "missing" / "x.scn").c_str(), 0, nullptr), -1);
    EXPECT_EQ(mervo_save(nullptr, 0, nullptr), -1);
    EXPECT_EQ(mervo_savepsp(nullptr, path("x.scn").c_str(), 0, nullptr), -1);
    // A device that takes nothing: the failure is reported, not hidden.
    if (fs::exists("/dev/full")) {
        EXPECT_EQ(mervo_save("/dev/full", 0, nullptr), -1);
    }
}

// ---- Reading back ---------------------------------------------------------------

TEST_F(ScanFile, SaveLoadSaveReproducesTheFile) {
    // Covers no scans, one scan and more scans than the engine's usual slots; scrambling in
    // between makes every restored field count.
    for (int scans : {0, 1, 10}) {
        SCOPED_TRACE(scans);
        const std::string first = saved(scans);
        scramble(*mervo_data());
        ASSERT_EQ(mervo_load(path("base.scn").c_str(), nullptr, nullptr), 0);
        ASSERT_EQ(mervo_save(path("again.scn").c_str(), 0, nullptr), 0);
        // Byte-for-byte equality shows each written field is read back into the value that writes
        // the same text.
        EXPECT_EQ(read_file(path("again.scn")), first);
    }
}

// A file without scans must not show the decode of the set read before it.
TEST_F(ScanFile, FileWithoutScansHoldsNoDecode) {
    saved(0);
    POLYSCAN_T &p = *mervo_data();
    for (int recalc : {0, 1}) {
        SCOPED_TRACE(recalc);
        tarnix::settings().general.recalc = recalc;
        // Makes the average look like a decoded C39 read with codewords, text and a check digit,
        // which a load of a file without scans must clear.
        CODEINFO_T &avg = p.AVGE[0];
        *avg.SYMP = C39;
        avg.RAW[0] = 2;
        std::memcpy(avg.COOKED,
                    "\x03"
                    "ABC",
                    4);
        avg.CDP[0] = {1, 1};
        // Loads once with recalc 0 and once with 1; both must clear the decode.
        ASSERT_EQ(mervo_load(path("base.scn").c_str(), nullptr, nullptr), 0);
        EXPECT_EQ(*avg.SYMP, NOSYMB);
        EXPECT_EQ(avg.RAW[0], 0u);
        EXPECT_EQ(avg.COOKED[0], 0);
        EXPECT_EQ(avg.CDP[0].CDC, static_cast<int16_t>(CDNOCHK));
    }
}

TEST_F(ScanFile, LoadRestoresTheRecords) {
    saved(2);
    POLYSCAN_T &p = *mervo_data();
    // A second container filled the same way holds the expected values, so the comparison does not
    // depend on the engine container.
    Polyscan expected(mervo_newpolyscan(3));
    fill_container(*expected, 2);
    scramble(p);
    ASSERT_EQ(mervo_load(path("base.scn").c_str(), nullptr, nullptr), 0);

    EXPECT_STREQ(p.VERSION, "test host 1.0; 2.0.26.4");
    EXPECT_EQ(p.NUMSCANS, 2);
    EXPECT_EQ(p.SCANUPTO, 2);
    EXPECT_EQ(p.WHEN, 1700000000);
    EXPECT_EQ(p.READER->PROGCHECKSUM, 0xBEEF);
    EXPECT_EQ(p.READER->SIZEOFSAMPLE, 25400);
    const TREADERTYPE type = p.READER->READERTYPE;  // packed fields are read by value
    const TMOTIVEPOWER power = p.READER->MOTIVEPOWER;
    EXPECT_EQ(type, RTLASER);
    EXPECT_EQ(power, MPMOTOR);
    EXPECT_EQ(p.READER->LASTCAL, -5);
    EXPECT_EQ(p.AVGE[0].UNITSIZE, expected->AVGE[0].UNITSIZE);  // nine digits restore a float exactly
    // 1/3 is stored with six digits, so only closeness is checked, unlike UNITSIZE.
    EXPECT_NEAR(p.AVGE[0].AIP->S, 1.0f / 3.0f, 1e-6);

    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const SCANINFO_T &got = p.SIP[i], &want = expected->SIP[i];
        EXPECT_EQ(got.BCP->FLAGS, want.BCP->FLAGS);
        EXPECT_EQ(got.BCP->LLVERR, want.BCP->LLVERR);
        EXPECT_EQ(got.BCP->SYMB, want.BCP->SYMB);
        EXPECT_EQ(got.BCP->BC, 40);
        // 41 widths are BC + 1; RAW has the count and 5 codewords, COOKED the length and 5 bytes.
        EXPECT_EQ(0, std::memcmp(got.BCP->BARS, want.BCP->BARS, 41 * sizeof(uint16_t)));
        EXPECT_EQ(0, std::memcmp(got.BCP->RAW, want.BCP->RAW, 6 * sizeof(uint32_t)));
        EXPECT_EQ(0, std::memcmp(got.BCP->COOKED, want.BCP->COOKED, 6));
        EXPECT_EQ(static_cast<unsigned char>(got.BCP->COOKED[2]), 0x80);
        EXPECT_EQ(got.BCP->CHKDIGIT[0].CDC, static_cast<int16_t>(CDNOCHK));
        EXPECT_EQ(got.BCP->CHKDIGIT[1].CDR, -7);
        EXPECT_EQ(got.BCP->ERRMASK, want.BCP->ERRMASK);
        EXPECT_EQ(got.BCP->DMASK, want.BCP->DMASK);
        EXPECT_EQ(got.BCP->DTYPE, -1);
        EXPECT_EQ(got.ANP->ANALOGUE_COUNT, 30);
        EXPECT_EQ(0, std::memcmp(got.ANP->MEM, want.ANP->MEM, 30 * sizeof(uint16_t)));
        EXPECT_EQ(got.TSP->RMAR.ACT, 65535);
        EXPECT_EQ(got.TSP->RMAR.CHK, MARGIN_UNKNOWN);
        EXPECT_EQ(got.TSP->CC, 6);
        EXPECT_EQ(got.TSP->CGP[5].PATT, 0xFFFFFFFFu - 5);
        EXPECT_EQ(got.ASP->CC, 6);
        EXPECT_EQ(got.ASP->BC, 40);
        EXPECT_EQ(got.ASP->CIP[2].A.NS.C, 65535);
        EXPECT_TRUE(std::isinf(got.ASP->CIP[0].E[1][0]));
        EXPECT_TRUE(std::isnan(got.ASP->CIP[1].E[1][1]));
        EXPECT_EQ(got.ASP->BIP[40].START, 3950);
        EXPECT_EQ(got.COP->APERTURE, want.COP->APERTURE);
        EXPECT_EQ(got.COP->APP->OVERALL, want.COP->APP->OVERALL);
        // The summary's decode fields still alias the scan's decode.
        EXPECT_EQ(got.COP->RAW, got.BCP->RAW);
    }
}

// The CR LF text must load to the same records, shown by re-saving and comparing with the LF
// original.
TEST_F(ScanFile, LineEndsCrLfLoadLikeLf) {
    const std::string lf = saved(3);
    std::string crlf;
    for (char c : lf) {
        // Adds a CR before every LF, so every line ends CR LF.
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    scramble(*mervo_data());
    ASSERT_EQ(load_text(crlf), 0);
    ASSERT_EQ(mervo_save(path("again.scn").c_str(), 0, nullptr), 0);
    EXPECT_EQ(read_file(path("again.scn")), lf);

    // The longest VERSION text, CR LF ended.
    const std::string version(255, 'v');
    const std::string head = "!?\r\nZanmor Verifier 2.0 Stored Scan\r\n";
    // Everything from the container line on, taken from the CR LF text.
    const std::string rest = crlf.substr(crlf.find("psp="));
    EXPECT_EQ(load_text(head + version + "\r\n" + rest), 0);
    EXPECT_EQ(std::string(mervo_data()->VERSION), version);
    EXPECT_EQ(load_text(head + version + "v\r\n" + rest), tarnix::kLoadLongVersion);
}

TEST_F(ScanFile, EmptyOrBlankVersionIsKept) {
    fill_container(*mervo_data(), 1);
    for (const char *version : {"", "  two leading blanks"}) {
        std::strcpy(mervo_data()->VERSION, version);
        ASSERT_EQ(mervo_save(path("v.scn").c_str(), 0, nullptr), 0);
        // Overwritten before each load, so an empty or blank-led VERSION that the loader skipped
        // would show.
        std::strcpy(mervo_data()->VERSION, "other");
        ASSERT_EQ(mervo_load(path("v.scn").c_str(), nullptr, nullptr), 0);
        EXPECT_STREQ(mervo_data()->VERSION, version);
    }
}

TEST_F(ScanFile, MoreScansThanTheEngineKeepsGrowTheContainer) {
    // A host container with 51 slots and 20 scans, saved through mervo_savepsp with a keep count
    // of 1.
    Polyscan host(mervo_newpolyscan(51));
    fill_container(*host, 20);
    host->SCANUPTO = 1;
    ASSERT_EQ(mervo_savepsp(host.get(), path("host.scn").c_str(), 0, nullptr), 0);
    POLYSCAN_T *engine_container = mervo_data();
    ASSERT_EQ(mervo_load(path("host.scn").c_str(), nullptr, nullptr), 0);
    POLYSCAN_T &p = *mervo_data();
    // The load grows the engine's container in place rather than replacing it: the pointer stays,
    // MAXSCANS becomes 51.
    EXPECT_EQ(&p, engine_container);  // the same record, with more slots
    EXPECT_EQ(p.MAXSCANS, 51);
    EXPECT_EQ(p.NUMSCANS, 20);
    EXPECT_EQ(p.SCANUPTO, 1);
    EXPECT_STREQ(p.VERSION, "test host 1.0; 2.0.26.4");
    EXPECT_EQ(p.READER->SERIALNUMBER, 4321);
    EXPECT_EQ(p.SIP[19].BCP->CHKDIGIT[1].CDC, 43 + 19);
    // Slot 50 was not in the file, so it holds a fresh record with no symbology.
    EXPECT_EQ(p.SIP[50].BCP->SYMB, NOSYMB);  // fresh slots beyond the scans
    ASSERT_EQ(mervo_save(path("again.scn").c_str(), 0, nullptr), 0);
    EXPECT_EQ(read_file(path("again.scn")), read_file(path("host.scn")));
}

TEST_F(ScanFile, FullHostContainerIsWrittenWithAFreeSlot) {
    Polyscan host(mervo_newpolyscan(3));
    fill_container(*host, 3);
    ASSERT_EQ(mervo_savepsp(host.get(), path("full.scn").c_str(), 0, nullptr), 0);
    // Three scans in three slots are written as 4 slots, since the loader needs NUMSCANS below the
    // slot count ("no free slot").
    EXPECT_NE(read_file(path("full.scn")).find("\npsp=4,3,3 "), std::string::npos);
    ASSERT_EQ(mervo_load(path("full.scn").c_str(), nullptr, nullptr), 0);
    EXPECT_EQ(mervo_data()->NUMSCANS, 3);
}

TEST_F(ScanFile, CountsBeyondTheRecordsAreWrittenAsTheRecordsHoldThem) {
    Polyscan host(mervo_newpolyscan(2));
    fill_container(*host, 1);
    SCANINFO_T &s = host->SIP[0];
    // Each count is set beyond what its record holds, to show what the writer and loader do with
    // it.
    s.BCP->BC = 5000;
    s.BCP->RAW[0] = 500;
    s.BCP->COOKED[0] = static_cast<char>(200);
    s.ANP->ANALOGUE_START = 8000;
    s.ANP->ANALOGUE_COUNT = 1000;
    s.TSP->CC = 300;
    s.ASP->CC = 300;
    s.ASP->BC = 2000;
    ASSERT_EQ(mervo_savepsp(host.get(), path("big.scn").c_str(), 0, nullptr), 0);
    const std::string text = read_file(path("big.scn"));
    // The writer clamps: BC 5000 becomes 1023, the codeword and text counts 99, the profile count
    // 192 so that 8000 + 192 = 8192, both character counts 100 and the ANSI element count 1023.
    EXPECT_NE(text.find("\nbcp=1,-190,-184 0,1023 "), std::string::npos);
    EXPECT_NE(text.find("\n99:"), std::string::npos);
    EXPECT_NE(text.find("\nanp=8000,192 8192:"), std::string::npos);
    EXPECT_NE(text.find("\ntsp=100\n"), std::string::npos);
    EXPECT_NE(text.find("\nasp=0,100,1023\n"), std::string::npos);
    ASSERT_EQ(mervo_load(path("big.scn").c_str(), nullptr, nullptr), 0);
    const SCANINFO_T &got = mervo_data()->SIP[0];
    EXPECT_EQ(got.BCP->BC, 1023);
    EXPECT_EQ(got.BCP->RAW[0], 99u);
    EXPECT_EQ(got.BCP->COOKED[0], 99);
    // After loading, the profile still ends at 8192 and the counts match the clamped values.
    EXPECT_EQ(got.ANP->ANALOGUE_START + got.ANP->ANALOGUE_COUNT, 8192);
    EXPECT_EQ(got.ASP->BC, 1023);
}

TEST_F(ScanFile, ProfileLongerThanTheBufferEnlargesIt) {
    // Saved with an empty profile, then the profile line is replaced by 10000 samples broken the
    // way the writer breaks them.
    std::string text = saved(1, 0);
    std::string samples = "anp=0,10000 10000:";
    for (int k = 0; k < 10000; ++k) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04x%c", k, k % 16 == 11 ? '\n' : ' ');
        samples += hex;
    }
    ASSERT_EQ(load_text(with_line(text, "anp=", samples)), 0);
    const ANALOGUE_T &a = *mervo_data()->SIP[0].ANP;
    // The loader enlarged the sample buffer to 10000 entries.
    EXPECT_EQ(a.SIZ, 10000u);
    EXPECT_EQ(a.ANALOGUE_COUNT, 10000);
    EXPECT_EQ(a.MEM[9999], 9999);
    // Copying it into a record of the usual size keeps what fits.
    Polyscan host(mervo_newpolyscan(1));
    mervo_copyscaninfo(&host->SIP[0], &mervo_data()->SIP[0]);
    // The host record keeps only ABUFSIZE samples of the longer profile.
    EXPECT_EQ(host->SIP[0].ANP->ANALOGUE_COUNT, ABUFSIZE);
}

TEST_F(ScanFile, OlderAndShorterLines) {
    const std::string text = saved(1);
    // The reader line without LASTCAL, the traditional summary without
    // PCSMIN, a barcode line without the error mask and detection fields,
    // character lines of older files with 4 and 6 values.
    std::string old = with_line(text, "rip=", "rip=1,2,3,4 5,6,7,8 1,2 9,10,11,12");
    // Starts the search at [sip0] so the scan's tip line is cut to six values, leaving PCSMIN 0
    // and NBW 6.
    old = with_line(old, "tip=", "tip=1,2,3 4 5,6", old.find("[sip0]"));
    old = with_line(old, "bcp=", "bcp=0,0,0 1,40");
    // Character 0 gets four values (V, C, S, WB); the fields after them load as 0.
    old = with_line(old, "cip=", "cip=1.5,7 2.5,3.5");
    // Starts at the line just written, so the next cip line, character 1, gets six values ending
    // with RTS 5.5.
    old = with_line(old, "cip=", "cip=1.5,8 2.5,3.5 4.5 5.5", old.find("cip=1.5,7"));
    ASSERT_EQ(load_text(old), 0);
    const POLYSCAN_T &p = *mervo_data();
    EXPECT_EQ(p.READER->LASTCAL, -1);
    EXPECT_EQ(p.READER->ADMAX, 12);
    const SCANINFO_T &s = p.SIP[0];
    EXPECT_EQ(s.COP->TIP->PCSMIN, 0.0f);
    EXPECT_EQ(s.COP->TIP->NBW, 6.0f);
    EXPECT_EQ(s.BCP->DMASK, 0);
    EXPECT_EQ(s.BCP->DTYPE, 0);
    // Without a stored mask the loader computes it.
    EXPECT_EQ(s.BCP->ERRMASK, tarnix::final_errmask(s, *p.READER));
    const CHARINFO_T &c0 = s.ASP->CIP[0], &c1 = s.ASP->CIP[1];
    EXPECT_EQ(c0.C, 7u);
    EXPECT_EQ(c0.WB, 3.5f);
    EXPECT_EQ(c0.RTB, 0.0f);
    EXPECT_EQ(c0.E[1][1], 0.0f);
    EXPECT_EQ(c1.RTS, 5.5f);
    EXPECT_EQ(c1.A.NB.A, 0.0f);
}

TEST_F(ScanFile, UnreadableCodesBecomeBadCharacters) {
    const std::string text = saved(1);
    // "x" is not a number, so codeword 2 loads as BADCHAR while its neighbours keep their values.
    std::string bad = with_line(text, "5:12 ", "3:1 x 3 ");
    // The unreadable "?" becomes byte 0xFF in the text, between 'A' and 'B'.
    bad = with_line(bad, "5:65 ", "3:65 ? 66 ");
    ASSERT_EQ(load_text(bad), 0);
    const BARCODE_T &b = *mervo_data()->SIP[0].BCP;
    EXPECT_EQ(b.RAW[0], 3u);
    EXPECT_EQ(b.RAW[2], BADCHAR);
    EXPECT_EQ(b.RAW[3], 3u);
    EXPECT_EQ(std::string(b.COOKED, 4), std::string("\x03"
                                                    "A\xff"
                                                    "B"));
}

TEST_F(ScanFile, ElementLinesEndAtTheFirstOtherLine) {
    const std::string text = saved(1);
    // Only three element lines, then blank and unkeyed lines before the summary.
    const size_t first = text.find("\nbip=");
    const size_t cop = text.find("\ncop=", first);
    size_t third = first;
    // Moves to the newline ending the third element line.
    for (int k = 0; k < 3; ++k) third = text.find('\n', third + 1);
    // Keeps three element lines, then a blank and an unkeyed line, then the summary onwards.
    const std::string cut = text.substr(0, third) + "\n\njunk\n" + text.substr(cop + 1);
    // Set before loading: element 3 is not in the file, so the loader leaves this value alone.
    mervo_data()->SIP[0].ASP->BIP[3].START = 777;
    ASSERT_EQ(load_text(cut), 0);
    // Element 2 comes from the file: 2 * 100 - 50 = 150.
    EXPECT_EQ(mervo_data()->SIP[0].ASP->BIP[2].START, 150);
    EXPECT_EQ(mervo_data()->SIP[0].ASP->BIP[3].START, 777);  // not in the file: kept
}

TEST_F(ScanFile, EveryLoadResult) {
    const std::string ok = saved(1);
    const size_t scan = ok.find("[sip0]");
    // The first sample's four hex digits, used below for a profile that announces 31 samples but
    // gives one.
    const std::string samples_hex = ok.substr(ok.find("anp=0,30 30:") + 12, 4);
    struct Case {
        const char *title;
        std::string text;
        int32_t expected;
    };
    // Each case edits one line of a valid one-scan file (or builds a short text) and names the
    // result the load must give; the growth case uses the current slot count so only the 1024-slot
    // limit decides.
    const Case cases[] = {
        {"valid", ok, tarnix::kLoadOk},
        {"empty file", "", tarnix::kLoadNoFile},
        {"bad first line", "!x\n" + ok.substr(3), tarnix::kLoadNoFile},
        {"wrong magic", with_line(ok, "Zanmor", "Zanmor Verifier 2.1 Stored Scan"), tarnix::kLoadBadMagic},
        {"short magic", "!?\nZanmor\n", tarnix::kLoadBadMagic},
        {"version too long", with_line(ok, "test host", std::string(256, 'v')), tarnix::kLoadLongVersion},
        {"version without newline", "!?\nZanmor Verifier 2.0 Stored Scan\nhost", tarnix::kLoadLongVersion},
        {"psp with three values", with_line(ok, "psp=", "psp=11,1,1"), tarnix::kLoadBadContainer},
        {"more scans than own slots", with_line(ok, "psp=", "psp=1,1,1 0"), tarnix::kLoadBadContainer},
        {"no free slot", with_line(ok, "psp=", "psp=0,0,1 0"), tarnix::kLoadBadContainer},
        {"negative scans", with_line(ok, "psp=", "psp=11,-1,1 0"), tarnix::kLoadBadContainer},
        {"keep count 0", with_line(ok, "psp=", "psp=11,1,0 0"), tarnix::kLoadBadContainer},
        {"slots beyond 16 bits", with_line(ok, "psp=", "psp=70000,1,1 0"), tarnix::kLoadBadContainer},
        {"growth beyond 1024 slots",
         with_line(ok, "psp=", "psp=5000," + std::to_string(mervo_data()->MAXSCANS) + ",1 0"),
         tarnix::kLoadBadContainer},
        {"time beyond 32 bits", with_line(ok, "psp=", "psp=11,1,1 4294967296"), tarnix::kLoadBadContainer},
        {"rip with 13 values", with_line(ok, "rip=", "rip=1,2,3,4 5,6,7,8 1,2 9,10,11"), tarnix::kLoadBadReader},
        {"unknown reader type", with_line(ok, "rip=", "rip=1,2,3,4 5,6,7,8 9,2 9,10,11,12 0"), tarnix::kLoadBadReader},
        {"summary without grades", without_line(ok, "app="), tarnix::kLoadBadSummary},
        {"summary tip with 5 values", with_line(ok, "tip=", "tip=1,2,3 4 5"), tarnix::kLoadBadSummary},
        {"misnumbered scan", with_line(ok, "[sip0]", "[sip1]"), tarnix::kLoadBadScanHeader},
        {"missing scan", without_line(ok, "[sip0]"), tarnix::kLoadBadScanHeader},
        {"bcp with 4 values", with_line(ok, "bcp=", "bcp=1,0,0 1"), tarnix::kLoadBadBarcode},
        {"1024 elements", with_line(ok, "bcp=", "bcp=1,0,0 1,1024"), tarnix::kLoadBadBarcode},
        {"unknown symbology", with_line(ok, "bcp=", "bcp=1,0,0 8,40"), tarnix::kLoadBadBarcode},
        {"symbology below NOSYMB", with_line(ok, "bcp=", "bcp=1,0,0 -2,40"), tarnix::kLoadBadBarcode},
        {"codewords without colon", with_line(ok, "5:12", "5 12 0 4000000000 4294967295 0 "), tarnix::kLoadBadBarcode},
        {"negative codeword count", with_line(ok, "5:12", "-1:"), tarnix::kLoadBadBarcode},
        {"too many codewords", with_line(ok, "5:12", "150:" + std::string(150 * 2, ' ')), tarnix::kLoadBadBarcode},
        {"check line with one value", with_line(ok, "cdp=", "cdp=-2"), tarnix::kLoadBadBarcode},
        {"profile with 2 values", with_line(ok, "anp=", "anp=0,30:"), tarnix::kLoadBadProfile},
        {"profile count mismatch", with_line(ok, "anp=", "anp=0,30 31:"), tarnix::kLoadBadProfile},
        {"negative profile start", with_line(ok, "anp=", "anp=-1,31 30:"), tarnix::kLoadBadProfile},
        {"absurd profile", with_line(ok, "anp=", "anp=0,2000000 2000000:"), tarnix::kLoadBadProfile},
        {"sample not hex", with_line(ok, "anp=", "anp=0,30 30:zz"), tarnix::kLoadBadProfile},
        {"sample beyond 16 bits", with_line(ok, "anp=", "anp=0,30 30:10000 "), tarnix::kLoadBadProfile},
        {"sample far beyond 16 bits", with_line(ok, "anp=", "anp=0,30 30:100000000 "), tarnix::kLoadBadProfile},
        {"samples missing", with_line(ok, "anp=", "anp=0,31 31:" + samples_hex), tarnix::kLoadBadProfile},
        {"margin with 3 values", with_line(ok, "mar=", "mar=1,2,3"), tarnix::kLoadBadTraditional},
        {"unknown margin verdict", with_line(ok, "mar=", "mar=1,2,3,6"), tarnix::kLoadBadTraditional},
        {"101 gain characters", with_line(ok, "tsp=", "tsp=101"), tarnix::kLoadBadTraditional},
        {"gain line with 11 values", with_line(ok, "cgp=", "cgp=1,2,3,4 5,6,7,8,9 10,11"), tarnix::kLoadBadTraditional},
        {"asp with 2 values", with_line(ok, "asp=", "asp=0,6"), tarnix::kLoadBadAnsi},
        {"unknown decode status", with_line(ok, "asp=", "asp=15,6,40"), tarnix::kLoadBadAnsi},
        {"101 characters", with_line(ok, "asp=", "asp=0,101,40"), tarnix::kLoadBadAnsi},
        {"1024 element records", with_line(ok, "asp=", "asp=0,6,1024"), tarnix::kLoadBadAnsi},
        {"character line with 5 values", with_line(ok, "cip=", "cip=1,2 3,4 5"), tarnix::kLoadBadAnsi},
        {"scan without summary", without_line(ok, "cop=", scan), tarnix::kLoadBadScanSummary},
        {"scan grades with 7 values", with_line(ok, "app=", "app=1,2,3,4,5,6,7", scan), tarnix::kLoadBadScanSummary},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(load_text(c.text), c.expected);
        // Whatever the file said, the container stays within its records.
        const POLYSCAN_T &p = *mervo_data();
        // Checked after every case, failures included: a free slot remains, and no count exceeds
        // its record, so a bad file never leaves counts that would read past the buffers.
        ASSERT_LT(p.NUMSCANS, p.MAXSCANS);
        for (int i = 0; i < p.MAXSCANS; ++i) {
            ASSERT_LE(p.SIP[i].BCP->BC, tarnix::kMaxStoredElements);
            ASSERT_LE(p.SIP[i].BCP->RAW[0], 99u);
            ASSERT_LE(static_cast<unsigned char>(p.SIP[i].BCP->COOKED[0]), 99);
            ASSERT_LE(p.SIP[i].ANP->ANALOGUE_START + p.SIP[i].ANP->ANALOGUE_COUNT,
                      static_cast<int64_t>(p.SIP[i].ANP->SIZ));
        }
    }
    // A missing file and a null path report the same result as an empty file.
    EXPECT_EQ(mervo_load(path("no such file.scn").c_str(), nullptr, nullptr), tarnix::kLoadNoFile);
    EXPECT_EQ(mervo_load(nullptr, nullptr, nullptr), tarnix::kLoadNoFile);
}

// ---- The host block and the plug-in results --------------------------------------

TEST_F(ScanFile, HostBlockIsKeptByteForByte) {
    // CR LF and LF line ends, an embedded NUL, a 0xFF byte and a trailing CR test that the block
    // is kept as raw bytes.
    const char raw[] = "Col,Out A\r\nHead,KeyA=Value A\n\0\xff binary\r";
    // sizeof - 1 drops only the literal's terminating NUL; the embedded NUL stays in the block.
    const std::string block(raw, sizeof raw - 1);
    const std::string size = std::to_string(block.size());
    fill_container(*mervo_data(), 1);
    ASSERT_EQ(mervo_save(path("x.scn").c_str(), static_cast<int32_t>(block.size()), block.data()), 0);
    const std::string text = read_file(path("x.scn"));
    // The block follows "extra=<size>\n" at the very end of the file; 8 counts the characters of
    // "\nextra=" and "\n".
    EXPECT_EQ(text.substr(text.size() - block.size() - 8 - size.size()), "\nextra=" + size + "\n" + block);

    std::vector<char> buffer(100, '#');
    int32_t length = static_cast<int32_t>(buffer.size());
    // length passes the buffer's capacity in and returns the block's size.
    ASSERT_EQ(mervo_load(path("x.scn").c_str(), &length, buffer.data()), 0);
    ASSERT_EQ(length, static_cast<int32_t>(block.size()));
    EXPECT_EQ(std::string(buffer.data(), block.size()), block);
    // The loader adds a terminator after the block.
    EXPECT_EQ(buffer[block.size()], '\0');

    ASSERT_EQ(mervo_save(path("again.scn").c_str(), length, buffer.data()), 0);
    EXPECT_EQ(read_file(path("again.scn")), text);
}

TEST_F(ScanFile, HostBlockNeedsRoomForItsTerminator) {
    fill_container(*mervo_data(), 0);
    // An 11-byte block, so a capacity of 12 is the smallest that holds it with its terminator.
    ASSERT_EQ(mervo_save(path("x.scn").c_str(), 11, "eleven byte"), 0);
    struct Case {
        int32_t capacity;
        int32_t result;
        int32_t delivered;
    };
    for (const Case &c :
         {Case{10, -101, 10}, Case{11, -101, 11}, Case{12, 0, 11}, Case{0, -101, 0}, Case{-5, -101, -5}}) {
        SCOPED_TRACE(c.capacity);
        std::vector<char> buffer(16, '#');
        int32_t length = c.capacity;
        EXPECT_EQ(mervo_load(path("x.scn").c_str(), &length, buffer.data()), c.result);
        EXPECT_EQ(length, c.delivered);
        // Capacity 12 writes at most indices 0 to 11, so index 12 stays '#' in every case.
        EXPECT_EQ(buffer[12], '#');  // nothing beyond the capacity
    }
    // Without a buffer the block is not read; the length says so.
    int32_t length = 50;
    // Without a buffer the load succeeds and reports a block length of 0.
    EXPECT_EQ(mervo_load(path("x.scn").c_str(), &length, nullptr), 0);
    EXPECT_EQ(length, 0);
}

TEST_F(ScanFile, EmptyBlockDeliversNothing) {
    fill_container(*mervo_data(), 0);
    // A length of 0 writes "extra=0" even with a data pointer.
    ASSERT_EQ(mervo_save(path("x.scn").c_str(), 0, "ignored"), 0);
    char buffer[8] = "#######";
    int32_t length = 8;
    EXPECT_EQ(mervo_load(path("x.scn").c_str(), &length, buffer), 0);
    EXPECT_EQ(length, 0);
    // Only the terminator is written, so buffer[1] keeps '#'.
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], '#');
    // No block given: the file says 0 whatever length was passed.
    ASSERT_EQ(mervo_save(path("y.scn").c_str(), 25, nullptr), 0);
    EXPECT_NE(read_file(path("y.scn")).find("\nextra=0\n"), std::string::npos);
}

TEST_F(ScanFile, LoadRebuildsOrEmptiesThePluginResults) {
    // A header row of output names, a row of key=value pairs and a row of results, which the
    // loader turns into one plug-in result per column after the first.
    const std::string block = "Col,Out A,Out B\nHead,KeyA=Value A,KeyB=1\nKeyB=3";
    fill_container(*mervo_data(), 1);
    ASSERT_EQ(mervo_save(path("r.scn").c_str(), static_cast<int32_t>(block.size()), block.c_str()), 0);
    ASSERT_EQ(mervo_save(path("none.scn").c_str(), 0, nullptr), 0);
    write_file(path("broken.scn"), "!?\nnot a scan file\n");
    char buffer[256];
    auto load = [&](const char *name, bool with_buffer = true) {
        int32_t length = sizeof buffer;
        // A stale result is added before every load, so a count of 0 afterwards shows that the
        // load emptied the list.
        mervo_add_plugin_result("stale", "", "", 0);
        return mervo_load(path(name).c_str(), with_buffer ? &length : nullptr, with_buffer ? buffer : nullptr);
    };

    // Before mervo_plugins_init no block is parsed.
    ASSERT_EQ(load("r.scn"), 0);
    EXPECT_EQ(mervo_plugin_result_count(), 0);

    mervo_plugins_init(nullptr, 0);
    ASSERT_EQ(load("r.scn"), 0);
    // Two columns after the first give two results.
    ASSERT_EQ(mervo_plugin_result_count(), 2);
    const char *name = nullptr, *desc = nullptr, *output = nullptr;
    int32_t result = 0;
    // Index 1 is the second result: its key, output name, value and the result 3 from the last
    // row.
    ASSERT_EQ(mervo_plugin_result(1, &name, &desc, &output, &result), 0);
    EXPECT_STREQ(name, "KeyB");
    EXPECT_STREQ(desc, "Out B");
    EXPECT_STREQ(output, "1");
    EXPECT_EQ(result, 3);

    EXPECT_EQ(load("r.scn", false), 0);  // no buffer
    EXPECT_EQ(mervo_plugin_result_count(), 0);
    EXPECT_EQ(load("none.scn"), 0);  // no block
    EXPECT_EQ(mervo_plugin_result_count(), 0);
    EXPECT_EQ(load("broken.scn"), tarnix::kLoadBadMagic);
    EXPECT_EQ(mervo_plugin_result_count(), 0);
    int32_t small = 5;
    mervo_add_plugin_result("stale", "", "", 0);
    // Five bytes cannot hold the block, so the load fails with kLoadExtraTooBig and still empties
    // the list.
    EXPECT_EQ(mervo_load(path("r.scn").c_str(), &small, buffer), tarnix::kLoadExtraTooBig);
    EXPECT_EQ(mervo_plugin_result_count(), 0);
}

// ---- Recalculation ------------------------------------------------------------------

TEST_F(ScanFile, RecalcZeroKeepsGroupsAndStoredValues) {
    const std::string text = saved(2);
    POLYSCAN_T &p = *mervo_data();
    // NOUNIQUE and ROW are not in the file; with recalc 0 the load leaves them as set here.
    p.NOUNIQUE = 7;
    p.SIP[0].ROW = 3;
    ASSERT_EQ(load_text(text), 0);
    EXPECT_EQ(p.NOUNIQUE, 7);
    EXPECT_EQ(p.SIP[0].ROW, 3);
    // Scan 1's stored overall grade is 1 % 5 = 1 and is kept without regrading.
    EXPECT_EQ(p.SIP[1].COP->APP->OVERALL, 1.0f);
    EXPECT_EQ(p.SIP[0].BCP->LLVERR, ESTOP);
}

TEST_F(ScanFile, RecalcTwoRegradesFromTheStoredParameters) {
    std::string text = saved(1);
    // Grades in the file that do not follow from its parameters.
    text = with_line(text, "app=", "app=0,0,0,0,0,0,0 0", text.find("[sip0]"));
    tarnix::settings().general.recalc = 2;
    ASSERT_EQ(load_text(text), 0);
    const SCANINFO_T &s = mervo_data()->SIP[0];
    ANSIPARM_T expected{};
    // grade_scan computes the grades from the loaded ANSI parameters and error mask, the values a
    // regrade must store.
    tarnix::grade_scan(expected, *s.COP->AIP, s.BCP->ERRMASK);
    EXPECT_EQ(0, std::memcmp(s.COP->APP, &expected, sizeof expected));
    EXPECT_EQ(s.COP->APP->RMIN, 4.0f);
}

TEST_F(ScanFile, RecalcThreeRerunsTheVerdict) {
    std::string text = saved(1);
    // A scan that failed to decode, stored with a clean verify result.
    text = with_line(text, "bcp=", "bcp=1,0,0 0,40 262144 72,1");
    // recalc 1 keeps the stored verdict of 0, while recalc 3 reruns it and gives EDECFAIL.
    for (int32_t recalc : {1, 3}) {
        tarnix::settings().general.recalc = recalc;
        ASSERT_EQ(load_text(text), 0);
        EXPECT_EQ(mervo_data()->SIP[0].BCP->LLVERR, recalc == 3 ? EDECFAIL : 0) << recalc;
    }
}

}  // namespace
