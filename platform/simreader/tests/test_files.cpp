// What the simulated reader reads from files and makes of it: calibration
// files, images of printed symbols, stored scan files, and the sweeps each
// source draws.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zint.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "calibration.h"
#include "image.h"
#include "replay.h"
#include "sources.h"
#include "testkit/images.h"

namespace simreader {
namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary directory, removed with everything in it afterwards.
class Files : public ::testing::Test {
  protected:
    void SetUp() override {
        char name[] = "/tmp/simreader-files-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string path(const std::string &name) const { return (dir_ / name).string(); }
    // The file is written in binary so the text reaches it byte for byte. An existing file of that
    // name is replaced, and the full path is returned.
    std::string write(const std::string &name, const std::string &text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
        return path(name);
    }

    fs::path dir_;
};

// ---- Calibration -------------------------------------------------------------------

TEST_F(Files, MissingCalibrationFileLeavesTheReaderUncalibrated) {
    std::string error;
    std::string note;
    // A missing file is not an error: it gives a value, uncalibrated, with an explanatory note
    // rather than an error.
    const std::optional<Calibration> c = read_calibration(path("none.ini"), &error, &note);
    ASSERT_TRUE(c.has_value());
    EXPECT_FALSE(c->calibrated());
    // Uncalibrated means the calibration range is the whole converter range.
    EXPECT_EQ(c->calmin, c->admin);
    EXPECT_EQ(c->calmax, c->admax);
    EXPECT_EQ(note, "no calibration file \"" + path("none.ini") + "\": the reader has not been calibrated");
}

TEST_F(Files, CalibrationFileValues) {
    // A section with no values keeps the factory calmin and calmax. lastcal falls back to the
    // file's modification time, which is read just after writing.
    const std::string empty = write("empty.ini", "[Calibration]\n");
    struct stat st {};
    ASSERT_EQ(stat(empty.c_str(), &st), 0);
    std::string error;
    std::optional<Calibration> c = read_calibration(empty, &error, nullptr);
    ASSERT_TRUE(c.has_value()) << error;
    EXPECT_TRUE(c->calibrated());
    EXPECT_EQ(c->calmin, Calibration::factory().calmin);
    EXPECT_EQ(c->calmax, Calibration::factory().calmax);
    EXPECT_EQ(c->lastcal, static_cast<int32_t>(st.st_mtime));

    // Section and key names match regardless of case, and numbers may be hexadecimal: 0xEA60 is
    // 60000.
    c = read_calibration(write("set.ini", "[calibration]\nCalMin=512\ncalmax=0xEA60\nlastcal=1700000000\n"), &error,
                         nullptr);
    ASSERT_TRUE(c.has_value()) << error;
    EXPECT_EQ(c->calmin, 512);
    EXPECT_EQ(c->calmax, 60000);
    EXPECT_EQ(c->lastcal, 1700000000);
}

TEST_F(Files, UnusableCalibrationFilesAreRefused) {
    const struct {
        const char *text;
        const char *error;
    } cases[] = {
        {"[Calibration]\ncalmin=0\n",
         "calibration file \"{}\": calmin 0 and calmax 62720 must lie in order strictly "
         "between 0 and 65280"},
        {"[Calibration]\ncalmin=40000\ncalmax=30000\n",
         "calibration file \"{}\": calmin 40000 and calmax 30000 must lie in order strictly between 0 and 65280"},
        {"[Calibration]\ncalmax=65280\n",
         "calibration file \"{}\": calmin 1280 and calmax 65280 must lie in order strictly between 0 and 65280"},
        {"[Calibration]\ncalmax=70000\n", "[Calibration] calmax: \"70000\" is not a whole number from 0 to 65280"},
        {"[Calibration]\ncalmin=dark\n", "[Calibration] calmin: \"dark\" is not a whole number from 0 to 65280"},
        {"[Calibration]\nlastcal=\n",
         "[Calibration] lastcal: \"\" is not a whole number from -2147483648 to 2147483647"},
    };
    for (const auto &c : cases) {
        const std::string file = write("bad.ini", c.text);
        std::string error;
        EXPECT_FALSE(read_calibration(file, &error, nullptr).has_value()) << c.text;
        std::string expected = c.error;
        // Only the range errors name the file. Parse errors name the section and key.
        if (const size_t at = expected.find("{}"); at != std::string::npos) expected.replace(at, 2, file);
        EXPECT_EQ(error, expected);
    }
    std::string error;
    // A directory passes the missing-file check but cannot be read, so this is an error with the
    // system's reason.
    EXPECT_FALSE(read_calibration(dir_.string(), &error, nullptr).has_value());
    EXPECT_EQ(error, "cannot read the calibration file \"" + dir_.string() + "\": Is a directory");
}

TEST(Calibration, SamplesReadBackAsTheReflectance) {
    // A host calibrates a sample b as (b * 256 - calmin) * (admax - admin) /
    // (calmax - calmin); that gives back the reflectance within one step of
    // the 8-bit sample.
    for (const Calibration &c : {Calibration::factory(), Calibration::none()}) {
        // One 8-bit step in reflectance units. For the factory calibration, 256 * 65280 / (62720 -
        // 1280) is 272. For none, 256 * 65280 / 65280 is 256.
        const double step = (c.calmax - c.calmin) > 0 ? 256.0 * (c.admax - c.admin) / (c.calmax - c.calmin) : 0;
        // A stride of 97 covers the whole range in about 670 points without testing every value.
        for (int v = 0; v <= 65280; v += 97) {
            const int b = c.sample(static_cast<uint16_t>(v));
            // Reflectances that map below calmin come back negative, hence the clamp at 0.
            const double back = std::max(0.0, (b * 256.0 - c.calmin) * (c.admax - c.admin) / (c.calmax - c.calmin));
            // Half a step for the 8-bit rounding, plus one for the rounding of the 16-bit result.
            EXPECT_NEAR(back, v, step / 2 + 1) << v;
        }
    }
    // The factory mapping puts 0 at calmin and 65280 at calmax, divided by 256: 1280 / 256 is 5
    // and 62720 / 256 is 245. Without calibration, 65280 / 256 is 255.
    EXPECT_EQ(Calibration::factory().sample(0), 5);
    EXPECT_EQ(Calibration::factory().sample(65280), 245);
    EXPECT_EQ(Calibration::none().sample(65280), 255);
}

// ---- Images -------------------------------------------------------------------------

testkit::Image pattern_image(int width, int height, int channels) {
    testkit::Image image;
    image.width = width;
    image.height = height;
    image.channels = channels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int ch = 0; ch < channels; ++ch)
                image.pixels.push_back(static_cast<uint8_t>(ch == 0 ? (x * 7 + y * 3) % 256 : 200 - ch * 50));
    return image;
}

TEST_F(Files, ImagesGiveTheRedLightValuesAndTheirResolution) {
    const struct {
        const char *name;
        int channels;
        double pixel_nm;
        bool per_inch;
    } cases[] = {
        {"grey.png", 1, 42333.3, true}, {"colour.png", 3, 84666.7, true}, {"plain.png", 1, 0, true},
        {"grey.tif", 1, 42333.3, true}, {"colour.tif", 3, 55000, false},  {"plain.tif", 3, 0, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testkit::Image image = pattern_image(37, 5, c.channels);
        image.pixel_nanometres = c.pixel_nm;
        image.per_inch = c.per_inch;
        const bool png = std::string(c.name).ends_with(".png");
        ASSERT_TRUE(png ? testkit::write_png(path(c.name), image) : testkit::write_tiff(path(c.name), image));
        std::string error;
        const std::optional<Image> read = load_image(path(c.name), &error);
        ASSERT_TRUE(read.has_value()) << error;
        EXPECT_EQ(read->width, 37);
        EXPECT_EQ(read->height, 5);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 37; ++x) ASSERT_EQ(read->at(x, y), (x * 7 + y * 3) % 256) << x << "," << y;
        // PNG keeps whole pixels per metre, TIFF a float per inch or centimetre.
        EXPECT_NEAR(read->pixel_nanometres, c.pixel_nm, c.pixel_nm * 1e-4);
    }
}

TEST_F(Files, UnreadableImagesAreRefused) {
    testkit::Image image = pattern_image(300, 50, 1);
    ASSERT_TRUE(testkit::write_png(path("whole.png"), image));
    std::ifstream in(path("whole.png"), std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Half a valid PNG, a TIFF header with nothing after it, and plain text each fail at a
    // different stage.
    write("cut.png", png.substr(0, png.size() / 2));
    write("cut.tif", std::string("II*\0\x08\0\0\0", 8));
    write("text.png", "not an image at all");
    const struct {
        const char *name;
        const char *error;  // the start of the message after the file's name
    } cases[] = {
        {"cut.png", "cannot decode the PNG image"},
        {"cut.tif", "not a readable TIFF image"},
        {"text.png", "neither a PNG nor a TIFF image"},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(load_image(path(c.name), &error).has_value()) << c.name;
        // rfind at position 0 checks that the error starts with the quoted path and reason; the
        // decoder's own detail may follow.
        EXPECT_EQ(error.rfind("\"" + path(c.name) + "\": " + c.error, 0), 0u) << error;
    }
    std::string error;
    EXPECT_FALSE(load_image(path("none.png"), &error).has_value());
    EXPECT_EQ(error, "cannot read \"" + path("none.png") + "\": No such file or directory");
}

// ---- Stored scan files ---------------------------------------------------------------

const std::string kHeader =
    "!?\r\nZanmor Verifier 2.0 Stored Scan\r\nhost; 2.0.26.4\r\npsp=11,2,2 0\r\n"
    "rip=1,2,3,4 200,660,33000,8192 3,4 1280,62720,0,65280 0\r\ncop=1 150\r\n";

// anp=2,3 5 means start 2 and count 3 of 5, so the first two samples are skipped. FFFF is held to
// 65280, and the sample list may continue on following lines.
TEST(StoredSweeps, ProfilesFromTheirFirstValidSample) {
    std::string error;
    const std::optional<StoredSweeps> s =
        read_stored_sweeps(kHeader +
                               "[sip0]\r\nbcp=1,0,0 0,2 0 0,2\r\n1 2 3\r\n0:\r\n0:\r\ncdp=-2,65534\r\ncdp=-2,65534\r\n"
                               "anp=2,3 5:0001 0002\r\n0003 ff00 FFFF \r\nmar=1,2,3,0\r\n"
                               "[sip1]\r\nanp=0,2 2:abcd\r\n0\r\n"
                               "extra=30\r\n[sip2]\r\nanp=0,1 1:0001\r\n",
                           &error);
    ASSERT_TRUE(s.has_value()) << error;
    EXPECT_EQ(s->sample_nanometres, 33000);
    // Reading ends at the extra= line, so the third scan is never seen.
    ASSERT_EQ(s->profiles.size(), 2u);  // the block after extra= is not read
    EXPECT_EQ(s->profiles[0], (std::vector<uint16_t>{3, 0xff00, 65280}));
    EXPECT_EQ(s->profiles[1], (std::vector<uint16_t>{0xabcd, 0}));
}

TEST(StoredSweeps, EngineWrittenFile) {
    std::string error;
    // A file from the corpus directory, with three scans of 30 samples each.
    const std::optional<StoredSweeps> s = load_stored_sweeps(LOAD_CORPUS "/three_scans.scn", &error);
    ASSERT_TRUE(s.has_value()) << error;
    EXPECT_EQ(s->sample_nanometres, 25400);
    ASSERT_EQ(s->profiles.size(), 3u);
    for (const std::vector<uint16_t> &p : s->profiles) {
        ASSERT_EQ(p.size(), 30u);
        EXPECT_EQ(p[0], 0xea60);
        EXPECT_EQ(p[4], 0x0bb8);
    }
}

// The "anp=" total must equal start + count, every sample must be four hexadecimal digits, and the
// count may not exceed 1048576.
TEST(StoredSweeps, MalformedFilesAreRefused) {
    const struct {
        std::string text;
        const char *error;
    } cases[] = {
        {"", "not a stored scan file (its first lines are not \"!?\" and \"Zanmor Verifier 2.0 Stored Scan\")"},
        {"!?\nZanmor Verifier 1.0\n",
         "not a stored scan file (its first lines are not \"!?\" and \"Zanmor Verifier "
         "2.0 Stored Scan\")"},
        {kHeader, "the file holds no scans"},
        {kHeader + "[sip0]\nanp=0,0 0:\n", "none of the file's scans has a profile with samples"},
        {kHeader + "[sip0]\n[sip1]\nanp=0,1 1:0001\n", "scan 0 has no profile"},
        {kHeader + "[sip0]\nanp=0,1 1:0001\n[sip1]\n", "scan 1 has no profile"},
        {kHeader + "[sip0]\nanp=0,2 2:0001\n", "the profile of scan 0 is cut short after 1 samples"},
        {kHeader + "[sip0]\nanp=0,2 2:0001 00g1\n",
         "the profile of scan 0 has a sample \"00g1\" that is not hexadecimal"},
        {kHeader + "[sip0]\nanp=0,1 1:0001 0002\n", "the profile of scan 0 has more samples than it claims"},
        {kHeader + "[sip0]\nanp=1,1 3:0001 0002\n",
         "the profile of scan 0 has a malformed \"anp=\" line (its total is not start + count)"},
        {kHeader + "[sip0]\nanp=0,1 1 0001\n", "the profile of scan 0 has a malformed \"anp=\" line"},
        {kHeader + "[sip0]\nanp=-1,2 1:0001\n", "the profile of scan 0 has a malformed \"anp=\" line"},
        {kHeader + "[sip0]\nanp=0,99999999999 99999999999:0001\n",
         "the profile of scan 0 claims more than 1048576 samples"},
    };
    for (const auto &c : cases) {
        std::string error;
        EXPECT_FALSE(read_stored_sweeps(c.text, &error).has_value()) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

// ---- Sources --------------------------------------------------------------------------

TEST(Sources, SyntheticSweepsGoBackAndForth) {
    Settings s;
    // A second data string becomes symbol B, while symbol A keeps the default data.
    s.data.push_back("400638133393");
    std::string error;
    const std::unique_ptr<Source> source = make_source(s, &error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(source->sample_nanometres(), 55000);  // 330 micrometres over 6 samples
    const testkit::Pattern a = testkit::encode(BARCODE_EANX, "501234567890").pattern();
    const testkit::Pattern b = testkit::encode(BARCODE_EANX, "400638133393").pattern();
    // Sweep i runs backwards when i is odd and uses seed s.seed + i. For example, sweep 7 is
    // backwards with seed s.seed + 7.
    for (uint64_t i : {0, 1, 2, 7}) {
        testkit::RenderParams p = s.print;
        p.backwards = i % 2 == 1;
        p.seed = s.seed + static_cast<uint32_t>(i);
        EXPECT_EQ(source->sweep(i, 0), testkit::render(a, p).samples) << i;
        EXPECT_EQ(source->sweep(i, 1), testkit::render(b, p).samples) << i;
    }
}

TEST(Sources, SyntheticSymbolsThatCannotBeSwept) {
    // At 80 samples per module, 125 modules make 10000 samples, over the 8192 limit. At 60 they
    // make 7500, which fits. The X is not a valid check digit.
    const struct {
        const char *data;
        double samples_per_module;
        const char *error;
    } cases[] = {
        {"50123456789X", 6, "symbol A (\"50123456789X\") cannot be encoded: "},
        {"501234567890", 60, ""},
        {"501234567890", 80,
         "symbol A: a sweep of 10000 samples is longer than the 8192 the reader delivers; use fewer"},
    };
    for (const auto &c : cases) {
        Settings s;
        s.data = {c.data};
        s.print.samples_per_module = c.samples_per_module;
        std::string error;
        const bool built = make_source(s, &error) != nullptr;
        // Only the case at 60 samples per module may build.
        EXPECT_EQ(built, c.samples_per_module == 60) << c.data;
        if (!built) {
            // The encoding error goes on with the encoder's own text, so only the start is
            // compared.
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        }
    }
}

TEST_F(Files, ImageRowsAverageTheSpotHeight) {
    // Every pixel of row y is 10 * y; a 200 micrometre spot over 50
    // micrometre pixels covers 4 rows.
    testkit::Image image;
    image.width = 30;
    image.height = 21;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) image.pixels.push_back(static_cast<uint8_t>(10 * y + (x == 0 ? 5 : 0)));
    image.pixel_nanometres = 50000;
    ASSERT_TRUE(testkit::write_png(path("rows.png"), image));
    Settings s;
    s.source = SourceKind::Image;
    s.image = path("rows.png");
    // The heights are used in turn, one per sweep, so sweep i uses i % 3.
    s.heights = {0.0, 0.5, 1.0};
    std::string error;
    const std::unique_ptr<Source> source = make_source(s, &error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(source->sample_nanometres(), 50000);
    // Maps an 8-bit grey onto the 16-bit reflectance range 0 to 65280.
    auto level = [](double grey) { return static_cast<uint16_t>(std::lround(grey / 255.0 * 65280)); };
    // heights 0, 0.5 and 1 centre on rows 0, 10 and 20; the spot's rows are
    // held inside the image.
    const double means[] = {15, 105, 185};  // rows 0-3, 9-12, 17-20
    for (uint64_t i = 0; i < 6; ++i) {
        const std::vector<uint16_t> sweep = source->sweep(i, 0);
        ASSERT_EQ(sweep.size(), 30u);
        const bool backwards = i % 2 == 1;
        // The brighter column 0 comes first forwards and last backwards.
        EXPECT_EQ(sweep[backwards ? 29 : 0], level(means[i % 3] + 5)) << i;
        EXPECT_EQ(sweep[backwards ? 0 : 29], level(means[i % 3])) << i;
    }
}

TEST_F(Files, ImageSourceNeedsAResolutionAndANarrowImage) {
    testkit::Image image = pattern_image(40, 3, 1);
    ASSERT_TRUE(testkit::write_png(path("plain.png"), image));
    image = pattern_image(8193, 1, 1);
    image.pixel_nanometres = 42333;
    ASSERT_TRUE(testkit::write_png(path("wide.png"), image));
    Settings s;
    s.source = SourceKind::Image;
    s.image = path("plain.png");
    std::string error;
    // Without a resolution in the file or an [Image] dpi setting, the source cannot say how wide a
    // sample is.
    EXPECT_EQ(make_source(s, &error), nullptr);
    EXPECT_EQ(error, "\"" + s.image + "\" does not give its resolution; set [Image] dpi");
    s.dpi = 600;
    std::unique_ptr<Source> source = make_source(s, &error);
    ASSERT_NE(source, nullptr) << error;
    // 600 dpi gives 25,400,000 / 600 = 42333.3 nm, reported as 42333.
    EXPECT_EQ(source->sample_nanometres(), 42333);
    s.image = path("wide.png");
    // One pixel is one sample, so 8193 pixels is one more than the reader delivers.
    EXPECT_EQ(make_source(s, &error), nullptr);
    EXPECT_EQ(error, "\"" + s.image +
                         "\" is 8193 pixels wide: a sweep of 8193 samples is longer than the 8192 the reader delivers");
}

TEST_F(Files, ReplaySweepsTheStoredProfilesInTurn) {
    Settings s;
    s.source = SourceKind::Replay;
    s.replay = LOAD_CORPUS "/three_scans.scn";
    std::string error;
    const std::unique_ptr<Source> source = make_source(s, &error);
    ASSERT_NE(source, nullptr) << error;
    EXPECT_EQ(source->sample_nanometres(), 25400);
    const std::optional<StoredSweeps> stored = load_stored_sweeps(s.replay, &error);
    ASSERT_TRUE(stored.has_value());
    // Sweep i replays profile i % 3, so sweeps 3 to 6 repeat the stored profiles.
    for (uint64_t i = 0; i < 7; ++i) EXPECT_EQ(source->sweep(i, 0), stored->profiles[i % 3]) << i;

    // The header lines are there, but no line gives the sample size, so the source cannot be made.
    s.replay = write("no_size.scn", "!?\nZanmor Verifier 2.0 Stored Scan\nv\n[sip0]\nanp=0,1 1:0001\n");
    EXPECT_EQ(make_source(s, &error), nullptr);
    EXPECT_EQ(error, "\"" + s.replay + "\" does not give the sample size of its reader");
}

TEST(Sources, MissedSweepStartsPartwayThrough) {
    std::vector<uint16_t> profile(200);
    for (size_t i = 0; i < profile.size(); ++i) profile[i] = static_cast<uint16_t>(i);
    const std::vector<uint16_t> m = missed(profile);
    // 200 * 45 / 100 = 90 samples are dropped, so 110 remain, from 90 to 199.
    ASSERT_EQ(m.size(), 110u);
    EXPECT_EQ(m.front(), 90);
    EXPECT_EQ(m.back(), 199);
    EXPECT_TRUE(missed({}).empty());
}

}  // namespace
}  // namespace simreader
