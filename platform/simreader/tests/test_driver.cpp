// The driver's calls as a host makes them: finding and activating the
// reader, its information, and the sweeps it hands over one at a time.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zint.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "calibration.h"
#include "reader.h"
#include "testkit/testkit.h"

namespace {

namespace fs = std::filesystem;

// ---- A host ------------------------------------------------------------------------

struct Found {
    int32_t id;
    int32_t serial;
    int32_t present;
};
std::vector<Found> found;
int32_t on_found(int32_t id, int32_t serial, int32_t present) {
    found.push_back({id, serial, present});
    return 0;
}

std::vector<std::string> messages;
int32_t on_message(const char *text) {
    messages.push_back(text);
    return 0;
}

// Written by the driver's thread; read by the test after reader_getscan
// reported a sweep, or through the atomic counters at any time.
std::vector<std::vector<uint8_t>> sweeps;  // completed sweeps
std::vector<uint8_t> current;
std::vector<int32_t> block_sizes;
std::atomic<int> blocks{0};
std::atomic<int> stops{0};
bool stop_on_negative = true;

int32_t on_samples(const uint8_t *samples, int32_t count) {
    ++blocks;
    if (count < 0) {
        ++stops;
        if (stop_on_negative) reader_stop();
        return 0;
    }
    block_sizes.push_back(count);
    if (count == 0) {
        sweeps.push_back(current);
        current.clear();
    } else {
        current.insert(current.end(), samples, samples + count);
    }
    return 0;
}

// Each test gets its own temporary directory holding a calibration file with known values, and
// starts from empty globals, because the callbacks' globals outlive every test.
class Driver : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the name must be a writable array and not a
        // string literal.
        char name[] = "/tmp/simreader-driver-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
        // InformationOfTheActiveReader reads these values back as CALMIN, CALMAX and LASTCAL. The
        // calmin and calmax are the same as the factory calibration's, 1280 and 62720.
        std::ofstream(dir_ / "calibration.ini") << "[Calibration]\ncalmin=1280\ncalmax=62720\nlastcal=1700000000\n";
        found.clear();
        messages.clear();
        sweeps.clear();
        current.clear();
        block_sizes.clear();
        blocks = 0;
        stops = 0;
        stop_on_negative = true;
    }
    void TearDown() override {
        // Stops any reader a test left sampling before the directory it reads from is removed.
        reader_stop();
        fs::remove_all(dir_);
    }

    std::string ini() const { return (dir_ / "reader.ini").string(); }
    std::string calibration() const { return (dir_ / "calibration.ini").string(); }
    // std::ofstream truncates by default, so each call replaces the whole settings file.
    void settings(const std::string &text) const { std::ofstream(ini()) << text; }

    // The defaults are the identifier enumeration reports without settings and mode 1, the only
    // mode the refusal message names.
    int32_t activate(int32_t id = 0x301, int32_t mode = 1) {
        return reader_activate(on_message, calibration().c_str(), ini().c_str(), id, mode);
    }

    // Polls until a sweep is reported or `tries` polls have passed; the
    // last result.
    static int32_t next_sweep(int tries = 500) {
        // Starting at READER_ENOSCAN makes the loop poll at least once. It ends on the first other
        // result, whether a sweep, READER_ESTOPPED or a failure code.
        int32_t r = READER_ENOSCAN;
        for (int i = 0; i < tries && r == READER_ENOSCAN; ++i) r = reader_getscan();
        return r;
    }

    fs::path dir_;
};

// ---- Finding and activating ------------------------------------------------------------

TEST_F(Driver, EnumerationReportsTheReaderTheSettingsDescribe) {
    // With no settings the reader is 0x301; kind=7 gives 0x701, so the kind lands above the low
    // byte 0x01.
    const struct {
        const char *settings;  // nullptr: no settings file
        int32_t result;
        int32_t id, serial, present;
    } cases[] = {
        {nullptr, 1, 0x301, 0x5a17, 1},
        {"", 1, 0x301, 0x5a17, 1},
        {"[Reader]\nkind=7\nserial=42\npresent=0\n", 1, 0x701, 42, 0},
        {"[Failures]\nno_reader=1\n", 0, 0, 0, 0},
        // settings that cannot be used still show the reader, so that
        // activating it can tell what is wrong
        {"[Reader]\nkind=300\n", 1, 0x301, 0x5a17, 1},
    };
    // The settings file is removed first so that a nullptr case really runs without one.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings != nullptr ? c.settings : "(none)");
        fs::remove(ini());
        if (c.settings != nullptr) settings(c.settings);
        found.clear();
        // The result is the number of readers reported, so found must hold exactly that many.
        EXPECT_EQ(reader_enumerate(0, on_found, ini().c_str(), 0), c.result);
        ASSERT_EQ(found.size(), static_cast<size_t>(c.result));
        if (c.result == 1) {
            EXPECT_EQ(found[0].id, c.id);
            EXPECT_EQ(found[0].serial, c.serial);
            EXPECT_EQ(found[0].present, c.present);
        }
    }
    // Without a callback the reader is still counted.
    EXPECT_EQ(reader_enumerate(0, nullptr, ini().c_str(), 0), 1);
}

TEST_F(Driver, ActivationRefusalsAreExplained) {
    const struct {
        const char *settings;
        int32_t id;
        int32_t mode;
        const char *message;  // {ini} and {dir} stand for the paths
    } cases[] = {
        {"", 0x302, 1, "reader: no reader with the identifier 0x302"},
        {"[Failures]\nno_reader=1\n", 0x301, 1, "reader: no reader with the identifier 0x301"},
        {"[Reader]\npresent=0\n", 0x301, 1, "reader: reader 0x301 is not present"},
        {"", 0x301, 2, "reader: mode 2 is not supported (1: sweeps of reflectance samples)"},
        {"[Failures]\nrefuse_activation=1\n", 0x301, 1, "reader: activation refused ([Failures] refuse_activation)"},
        {"[Reader]\nkind=300\n", 0x301, 1, "reader: {ini}: [Reader] kind: \"300\" is not a whole number from 0 to 255"},
        {"[Reader]\nsource=image\n[Image]\nfile={dir}/none.png\n", 0x301, 1,
         "reader: cannot read \"{dir}/none.png\": No such file or directory"},
        {"[Reader]\nsource=replay\n[Replay]\nfile={dir}/reader.ini\n", 0x301, 1,
         "reader: \"{dir}/reader.ini\": not a stored scan file (its first lines are not \"!?\" and \"Zanmor Verifier "
         "2.0 Stored Scan\")"},
    };
    // Each pass searches from the start again after a replacement. That ends because the
    // replacement paths contain no braces.
    auto fill = [&](std::string s) {
        for (const auto &[from, to] : {std::pair<std::string, std::string>{"{ini}", ini()}, {"{dir}", dir_.string()}})
            for (size_t at = s.find(from); at != std::string::npos; at = s.find(from)) s.replace(at, from.size(), to);
        return s;
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.settings);
        settings(fill(c.settings));
        messages.clear();
        // Each refusal must give READER_EFAIL, exactly one message, and leave no reader active,
        // which reader_info shows as READER_ESTATE.
        EXPECT_EQ(activate(c.id, c.mode), READER_EFAIL);
        EXPECT_EQ(messages, std::vector<std::string>{fill(c.message)});
        TNEWREADERINFO info{};
        EXPECT_EQ(reader_info(&info), READER_ESTATE);
    }
}

TEST_F(Driver, InformationOfTheActiveReader) {
    // A module of 250 micrometres over 5 samples gives 50000 nm per sample, checked below as
    // SIZEOFSAMPLE. The serial may be given in hexadecimal.
    settings("[Reader]\nserial=0x1234\naperture=100\nwavelength=640\n[Synthetic]\nmodule=250\nsamples_per_module=5\n");
    // A null info is refused with READER_EFAIL, not READER_ESTATE, even before any reader is
    // active.
    EXPECT_EQ(reader_info(nullptr), READER_EFAIL);
    ASSERT_EQ(activate(), READER_OK);
    EXPECT_TRUE(messages.empty());
    TNEWREADERINFO info{};
    ASSERT_EQ(reader_info(&info), READER_OK);
    EXPECT_EQ(info.SERIALNUMBER, 0x1234);
    EXPECT_EQ(info.RESOLUTION, 100);
    EXPECT_EQ(info.WAVELENGTH, 640);
    EXPECT_EQ(info.SIZEOFSAMPLE, 50000);
    // 8192 is the longest sweep the reader delivers, the same limit the sources enforce.
    EXPECT_EQ(info.NUMOFSAMPLES, 8192);
    EXPECT_EQ(info.CALMIN, 1280);
    EXPECT_EQ(info.CALMAX, 62720);
    EXPECT_EQ(info.ADMIN, 0);
    EXPECT_EQ(info.ADMAX, 65280);
    EXPECT_EQ(info.LASTCAL, 1700000000);
    // This ordering is how a calibrated reader looks. The uncalibrated cases below expect it to
    // fail.
    EXPECT_TRUE(info.ADMIN < info.CALMIN && info.CALMAX < info.ADMAX);

    // Uncalibrated by setting, or for want of a calibration file.
    settings("[Failures]\nuncalibrated=1\n");
    // Activating again while the reader is not sampling is allowed and rereads the settings.
    ASSERT_EQ(activate(), READER_OK);
    ASSERT_EQ(reader_info(&info), READER_OK);
    EXPECT_FALSE(info.ADMIN < info.CALMIN && info.CALMAX < info.ADMAX);
    // Without a calibration file, activation still succeeds but reports one message.
    fs::remove(calibration());
    settings("");
    messages.clear();
    ASSERT_EQ(activate(), READER_OK);
    EXPECT_EQ(messages, std::vector<std::string>{"reader: no calibration file \"" + calibration() +
                                                 "\": the reader has not been calibrated"});
    ASSERT_EQ(reader_info(&info), READER_OK);
    EXPECT_FALSE(info.ADMIN < info.CALMIN && info.CALMAX < info.ADMAX);
}

TEST_F(Driver, CallsOutOfOrder) {
    // A refused activation leaves no reader active.
    settings("");
    EXPECT_EQ(activate(0x302), READER_EFAIL);
    // Both calls report READER_ESTATE because the refused activation left nothing active.
    EXPECT_EQ(reader_start(on_samples), READER_ESTATE);
    EXPECT_EQ(reader_getscan(), READER_ESTATE);
    settings("[Sweeps]\nrate=0\n");
    ASSERT_EQ(activate(), READER_OK);
    EXPECT_EQ(reader_getscan(), READER_ESTATE);  // not started
    // A null sample callback is refused with READER_EFAIL, not READER_ESTATE.
    EXPECT_EQ(reader_start(nullptr), READER_EFAIL);
    ASSERT_EQ(reader_start(on_samples), READER_OK);
    EXPECT_EQ(reader_start(on_samples), READER_ESTATE);
    messages.clear();
    // Activation while sampling is refused with a message, and the reader keeps sampling until
    // stopped.
    EXPECT_EQ(activate(), READER_ESTATE);
    EXPECT_EQ(messages, std::vector<std::string>{"reader: the reader is sampling; stop it before activating it again"});
    EXPECT_EQ(reader_stop(), READER_OK);
    // After a stop, polling reports READER_ESTOPPED, and stopping again is harmless.
    EXPECT_EQ(reader_getscan(), READER_ESTOPPED);
    EXPECT_EQ(reader_stop(), READER_OK);
    // Once stopped it can be activated and started again.
    ASSERT_EQ(activate(), READER_OK);
    ASSERT_EQ(reader_start(on_samples), READER_OK);
    EXPECT_EQ(next_sweep(), READER_OK);
}

// ---- Sweeps ------------------------------------------------------------------------------

TEST_F(Driver, SweepsAreHandedOverOneAtATime) {
    settings("[Reader]\nblock=100\n[Sweeps]\nrate=0\n");
    ASSERT_EQ(activate(), READER_OK);
    ASSERT_EQ(reader_start(on_samples), READER_OK);
    // Nothing is sampled before the host first asks.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(blocks.load(), 0);

    // No data is set, so symbol A is the default EAN data this test renders to compare.
    const testkit::Pattern symbol = testkit::encode(BARCODE_EANX, "501234567890").pattern();
    // The factory calibration equals the file written in SetUp, so it predicts the driver's 8-bit
    // samples.
    const simreader::Calibration calibration = simreader::Calibration::factory();
    for (uint32_t n = 0; n < 3; ++n) {
        ASSERT_EQ(next_sweep(), READER_OK);
        ASSERT_EQ(sweeps.size(), n + 1);
        // The count is taken before the pause so any block delivered during it shows up.
        const int before = blocks.load();
        // While the host looks at the sweep, the driver waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(blocks.load(), before);

        // The samples are the rendered symbol through the calibration,
        // forwards and backwards in turn.
        testkit::RenderParams print;
        // These parameters repeat the synthetic source's defaults. The seed is 1 plus the sweep
        // number, and odd sweeps run backwards.
        print.samples_per_module = 6;
        print.quiet_left = print.quiet_right = 15;
        print.blur_sigma = 0.15;
        print.noise = 0.002;
        print.seed = 1 + n;
        print.backwards = n % 2 == 1;
        const testkit::Profile profile = testkit::render(symbol, print);
        // Each 8-bit sample must be exactly the calibration's mapping of the 16-bit reflectance at
        // the same position.
        ASSERT_EQ(sweeps[n].size(), profile.samples.size());
        for (size_t i = 0; i < profile.samples.size(); ++i)
            ASSERT_EQ(sweeps[n][i], calibration.sample(profile.samples[i])) << "sweep " << n << " sample " << i;
    }
    // Blocks of at most 100 samples, each sweep ended by a block of none.
    EXPECT_EQ(block_sizes.front(), 100);
    // Three zero-size blocks, one for each sweep taken. No fourth sweep ends because the host
    // never asks for one.
    EXPECT_EQ(std::count(block_sizes.begin(), block_sizes.end(), 0), 3);
    EXPECT_TRUE(std::all_of(block_sizes.begin(), block_sizes.end(), [](int32_t n) { return n >= 0 && n <= 100; }));
}

TEST_F(Driver, SlowSweepsAreWaitedFor) {
    // rate=20 gives sweeps of 50 ms, as the comment below states.
    settings("[Sweeps]\nrate=20\n");
    ASSERT_EQ(activate(), READER_OK);
    ASSERT_EQ(reader_start(on_samples), READER_OK);
    ASSERT_EQ(next_sweep(), READER_OK);
    int waits = 0;
    int32_t r = READER_ENOSCAN;
    const auto start = std::chrono::steady_clock::now();
    while ((r = reader_getscan()) == READER_ENOSCAN) ++waits;
    EXPECT_EQ(r, READER_OK);
    // Each "no sweep yet" is a short wait, not a busy loop: a sweep of 50 ms
    // takes a handful of them (a loaded machine may need more, a busy loop
    // would need thousands).
    EXPECT_LE(waits, 100);
    // The wait must span most of one 50 ms sweep. That shows the reader really paced it rather
    // than returning at once.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

TEST_F(Driver, MissedSweepsHoldPartOfTheSymbol) {
    // The script alternates: the first sweep shows symbol A, the second misses it.
    settings("[Sweeps]\nrate=0\nscript=A,M\n");
    ASSERT_EQ(activate(), READER_OK);
    ASSERT_EQ(reader_start(on_samples), READER_OK);
    ASSERT_EQ(next_sweep(), READER_OK);
    ASSERT_EQ(next_sweep(), READER_OK);
    ASSERT_EQ(sweeps.size(), 2u);
    // missed drops size * 45 / 100 samples, rounded down. For example, 200 samples lose 90 and
    // keep 110.
    EXPECT_EQ(sweeps[1].size(), sweeps[0].size() - sweeps[0].size() * 45 / 100);
}

TEST_F(Driver, ExhaustedSourceStopsTheReader) {
    // limit=2 lets the source give two sweeps. The third poll must then report READER_ESTOPPED.
    settings("[Sweeps]\nrate=0\nlimit=2\n");
    ASSERT_EQ(activate(), READER_OK);
    ASSERT_EQ(reader_start(on_samples), READER_OK);
    EXPECT_EQ(next_sweep(), READER_OK);
    EXPECT_EQ(next_sweep(), READER_OK);
    EXPECT_EQ(next_sweep(), READER_ESTOPPED);
    EXPECT_EQ(reader_getscan(), READER_ESTOPPED);
    // Exactly one negative block signals the stop, and no partial third sweep is recorded.
    EXPECT_EQ(stops.load(), 1);
    EXPECT_EQ(sweeps.size(), 2u);
    EXPECT_EQ(messages,
              std::vector<std::string>{"reader: the sweep source is exhausted after 2 sweeps ([Sweeps] limit)"});
}

TEST_F(Driver, ExhaustedSourceStopsEvenAHostThatDoesNot) {
    // The reader has stopped sampling whether or not the host stops it.
    stop_on_negative = false;
    settings("[Sweeps]\nrate=0\nlimit=1\n");
    ASSERT_EQ(activate(), READER_OK);
    ASSERT_EQ(reader_start(on_samples), READER_OK);
    EXPECT_EQ(next_sweep(), READER_OK);
    EXPECT_EQ(next_sweep(), READER_ESTOPPED);
    EXPECT_EQ(stops.load(), 1);
}

TEST_F(Driver, FailureAfterSomeSweeps) {
    // After two sweeps, every poll returns the configured fail_code, -9, and keeps returning it.
    settings("[Sweeps]\nrate=0\n[Failures]\nfail_after=2\nfail_code=-9\n");
    ASSERT_EQ(activate(), READER_OK);
    ASSERT_EQ(reader_start(on_samples), READER_OK);
    EXPECT_EQ(next_sweep(), READER_OK);
    EXPECT_EQ(next_sweep(), READER_OK);
    EXPECT_EQ(reader_getscan(), -9);
    EXPECT_EQ(reader_getscan(), -9);
    EXPECT_EQ(sweeps.size(), 2u);
    EXPECT_EQ(messages, std::vector<std::string>{"reader: the reader failed after 2 sweeps ([Failures] fail_after)"});
}

TEST_F(Driver, StoppedFromTheSampleCallback) {
    // A host that stops the reader while a sweep comes in gets no more.
    settings("[Sweeps]\nrate=0\n[Reader]\nblock=50\n");
    ASSERT_EQ(activate(), READER_OK);
    // The counter is static because only a captureless lambda converts to the callback's function
    // pointer. It is reset because a static outlives each test.
    static std::atomic<int> seen{0};
    seen = 0;
    ASSERT_EQ(reader_start([](const uint8_t *, int32_t) -> int32_t {
                  // Stopping on the third block, with blocks of 50, ends the first sweep partway.
                  // No further blocks arrive and the poll reports READER_ESTOPPED.
                  if (++seen == 3) reader_stop();
                  return 0;
              }),
              READER_OK);
    EXPECT_EQ(next_sweep(), READER_ESTOPPED);
    EXPECT_EQ(seen.load(), 3);
}

}  // namespace
