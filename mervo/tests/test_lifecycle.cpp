// Engine start, repeated start, refusals, error texts and the version text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/engine.h"
#include "ini_file.h"
#include "mervo.h"

namespace {

using tarnix::engine;

// This decode callback declines every barcode by returning null, and `keep` reports 0. They exist
// so the test can see whether init stored the callbacks.
TREADERINFOPTR decline_decode(BARCODE_T *) { return nullptr; }
int32_t keep(char *) { return 0; }

// This holds only while no earlier test in the process has called mervo_init. The container made
// by init outlives the later tests.
TEST(Lifecycle, DataIsNullBeforeInit) { EXPECT_EQ(mervo_data(), nullptr); }

TEST(Lifecycle, InitCreatesContainerAndStoresCallbacks) {
    ASSERT_EQ(mervo_init(SHIPPED_INI, decline_decode, keep, nullptr, nullptr), 0);
    ASSERT_NE(mervo_data(), nullptr);
    // The shipped settings yield a container for 11 scans.
    EXPECT_EQ(mervo_data()->MAXSCANS, 11);
    EXPECT_EQ(engine().on_decode, &decline_decode);
    EXPECT_EQ(engine().on_analyse, &keep);
    EXPECT_NE(engine().sample_ring, nullptr);
}

// A second init keeps the container and its scan data. It resets the general settings to their
// built-in values before reading the new file.
TEST(Lifecycle, SecondInitKeepsScansResetsGeneralAndAppliesNewFile) {
    IniFile first("[Version]\nfileformat=4\n[General]\nminbars=40\ntimeout=100\n[Code 39]\nflags=5\n");
    IniFile second("[Version]\nfileformat=4\n[General]\nminbars=12\n");
    ASSERT_EQ(mervo_init(first.path(), nullptr, nullptr, nullptr, nullptr), 0);
    POLYSCAN_T *p = mervo_data();
    p->NUMSCANS = 2;
    p->SIP[0].BCP->SYMB = C39;
    ASSERT_EQ(mervo_init(second.path(), nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(mervo_data(), p);
    EXPECT_EQ(p->NUMSCANS, 2);
    EXPECT_EQ(p->SIP[0].BCP->SYMB, C39);
    EXPECT_EQ(tarnix::settings().general.minbars, 12);
    // The first file set timeout to 100. The second file does not mention timeout, so the reset
    // value of 8192 remains.
    EXPECT_EQ(tarnix::settings().general.timeout, 8192);  // reset to built-in
    EXPECT_EQ(tarnix::settings().symb[C39].flags, 5);     // symbology settings are not reset
}

TEST(Lifecycle, RefusedFilesReturnMinus2AndStoreNoCallbacks) {
    IniFile empty("");
    IniFile old_format("[General]\nminbars=33\n[Version]\nfileformat=3\n");
    // The explicit length of 18 keeps the embedded NUL bytes in the file contents.
    IniFile binary(
        std::string("\x7f"
                    "ELF\0\0\0\x01\x02\xff\xfe\n\n[\0]=",
                    18));
    IniFile long_line(std::string(100000, 'a'));
    const char *files[] = {"/nonexistent/mervo.ini", empty.path(), old_format.path(), binary.path(),
                           long_line.path(),         "/tmp"};
    // The refused inputs are a missing path, an empty file, format 3, binary bytes, a single
    // 100000-character line and a directory. Each one returns -2.
    for (const char *f : files) {
        EXPECT_EQ(mervo_init(f, decline_decode, keep, nullptr, nullptr), -2) << f;
        // No callback is stored on a refusal, but the container exists all the same.
        EXPECT_EQ(engine().on_decode, nullptr) << f;
        EXPECT_NE(mervo_data(), nullptr) << f;  // the container exists all the same
    }
    // Settings read before the refusal stay in force.
    EXPECT_EQ(mervo_init(old_format.path(), nullptr, nullptr, nullptr, nullptr), -2);
    // This file puts [General] before [Version], so minbars=33 is applied before format 3 is
    // refused.
    EXPECT_EQ(tarnix::settings().general.minbars, 33);
}

TEST(Lifecycle, ReadIniDoesNotReset) {
    IniFile a("[Version]\nfileformat=4\n[General]\nminbars=40\n");
    IniFile b("[Version]\nfileformat=4\n");
    IniFile bad("[Version]\nfileformat=5\n");
    ASSERT_EQ(mervo_init(a.path(), nullptr, nullptr, nullptr, nullptr), 0);
    // mervo_readini adds to the current settings without resetting them. It returns 0 on success,
    // 1 for an unsupported format and -1 for a missing file; init would return -2 for the same
    // failures.
    EXPECT_EQ(mervo_readini(b.path()), 0);
    EXPECT_EQ(tarnix::settings().general.minbars, 40);
    EXPECT_EQ(mervo_readini(bad.path()), 1);
    EXPECT_EQ(mervo_readini("/nonexistent"), -1);
}

TEST(Lifecycle, ThawOpensTheGate) {
    ASSERT_EQ(mervo_init(SHIPPED_INI, nullptr, nullptr, nullptr, nullptr), 0);
    // The gate is closed by hand first, so the test can see that mervo_thaw opened it.
    engine().gate_open = false;
    EXPECT_EQ(mervo_thaw(), 0);
    EXPECT_TRUE(engine().gate_open);
}

TEST(Lifecycle, ErrorTexts) {
    struct Case {
        int32_t code;
        const char *text;
    };
    const Case cases[] = {
        {0, "No error"},
        {-200, "Incorrect parity in EAN/UPC"},
        {-199, "Not an allowed character/digit"},
        {-195, "Unexpected EAN/UPC addon"},
        {-194, "EAN/UPC addon of incorrect length"},
        {-193, "No data characters in the code"},
        {-192, "Bad character in the code"},
        {-191, "No start character"},
        {-190, "No stop character"},
        {-189, "Bad or incorrect start character"},
        {-188, "Bad or incorrect centre guard character"},
        {-187, "Bad or incorrect stop  character"},
        {-186, "Addon error"},
        {-185, "Unexpected start or stop character"},
        {-184, "Invalidly structured barcode"},
        {-183, "Empty barcode"},
        {-182, "Decode failed"},
        {-99, "Code shorter than minimum allowed length"},
        {-91, "Unknown"},
        {5, "Unknown"},
        {1, "Unknown"},
        {-198, "Unknown"},
    };
    // Codes that have no text of their own return "Unknown". This includes positive codes and
    // -198, which lies inside the negative range.
    for (const Case &c : cases) EXPECT_STREQ(mervo_errmsg(c.code), c.text) << c.code;
}

TEST(Lifecycle, VersionTextComesFromTheBuild) { EXPECT_STREQ(tarnix::engine_version(), "2.0.26.4"); }

TEST(Lifecycle, EndOfProcessReleasesEverything) {
    // The sanitizer build would report anything the handlers leave behind.
    EXPECT_EXIT(
        {
            mervo_init(SHIPPED_INI, nullptr, nullptr, nullptr, nullptr);
            mervo_scanupto(30);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
