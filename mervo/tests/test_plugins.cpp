// The plug-in host: finding plug-in libraries in a folder, the engine-wide
// list of plug-in results, and result blocks read from stored scan files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/plugins.h"
#include "mervo.h"

namespace {

namespace fs = std::filesystem;

// One entry of the engine's plug-in result list, so that whole lists can be compared with
// EXPECT_EQ; the defaulted == compares all four fields.
struct Result {
    std::string name, desc, output;
    int32_t result;
    bool operator==(const Result &) const = default;
};

// Lets gtest print readable values when a comparison of Result values or of vectors of them fails.
std::ostream &operator<<(std::ostream &os, const Result &r) {
    return os << "{" << r.name << ", " << r.desc << ", " << r.output << ", " << r.result << "}";
}

// Reads the list by index from 0 up to the count, expecting every read to return 0. Each read
// builds std::string from all three text pointers.
std::vector<Result> results() {
    std::vector<Result> out;
    for (int i = 0; i < mervo_plugin_result_count(); ++i) {
        const char *name = nullptr, *desc = nullptr, *output = nullptr;
        int32_t result = 0;
        EXPECT_EQ(mervo_plugin_result(i, &name, &desc, &output, &result), 0);
        out.push_back({name, desc, output, result});
    }
    return out;
}

// Resetting before and after each test means the result list and plug-in table start empty, and no
// test leaks entries into the next one.
class Plugins : public ::testing::Test {
  protected:
    void SetUp() override { tarnix::reset_plugin_state(); }
    void TearDown() override { tarnix::reset_plugin_state(); }
};

// ---- Result list --------------------------------------------------------------

TEST_F(Plugins, KeysAreUniqueWithoutRegardToCase) {
    EXPECT_EQ(mervo_add_plugin_result("ABC", "first", "one", 1), 0);
    EXPECT_EQ(mervo_add_plugin_result("other", "d", "o", 2), 1);
    EXPECT_EQ(mervo_add_plugin_result("abc", "second", "two", 5), 0);
    EXPECT_EQ(results(), (std::vector<Result>{{"abc", "second", "two", 5}, {"other", "d", "o", 2}}));
}

// The 31 distinct keys get indices 0 to 30. The 32nd key returns -1 and is not stored.
TEST_F(Plugins, ListHoldsThirtyOneResults) {
    for (int i = 0; i < 31; ++i) ASSERT_EQ(mervo_add_plugin_result(("key" + std::to_string(i)).c_str(), "", "", i), i);
    EXPECT_EQ(mervo_add_plugin_result("one too many", "", "", 0), -1);
    EXPECT_EQ(mervo_plugin_result_count(), 31);
    // A full list still replaces existing keys.
    EXPECT_EQ(mervo_add_plugin_result("KEY30", "new", "", 99), 30);
    // The replaced entry takes the spelling passed in, "KEY30", not the stored "key30".
    EXPECT_EQ(results().back(), (Result{"KEY30", "new", "", 99}));
}

// The list has one entry, so only index 0 is valid.
TEST_F(Plugins, ResultIndexOutsideTheListIsRefused) {
    mervo_add_plugin_result("a", "b", "c", 4);
    const char *name = nullptr;
    int32_t result = 0;
    // Index 1, one past the end, and index -1 are both refused with -1. The output pointer is not
    // touched, so name stays null.
    EXPECT_EQ(mervo_plugin_result(1, &name, nullptr, nullptr, &result), -1);
    EXPECT_EQ(mervo_plugin_result(-1, &name, nullptr, nullptr, &result), -1);
    EXPECT_EQ(name, nullptr);
    // Any output may be left out.
    EXPECT_EQ(mervo_plugin_result(0, nullptr, nullptr, nullptr, &result), 0);
    EXPECT_EQ(result, 4);
}

TEST_F(Plugins, NullTextsAreEmptyAndOwnTextsCanBePassedBack) {
    // Null texts are stored as empty strings.
    EXPECT_EQ(mervo_add_plugin_result(nullptr, nullptr, nullptr, 3), 0);
    EXPECT_EQ(results(), (std::vector<Result>{{"", "", "", 3}}));
    mervo_add_plugin_result("Name", "Desc", "Out", 1);
    const char *name = nullptr, *desc = nullptr;
    ASSERT_EQ(mervo_plugin_result(1, &name, &desc, nullptr, nullptr), 0);
    // Replacing a result with the list's own texts of that result.
    EXPECT_EQ(mervo_add_plugin_result(name, name, desc, 2), 1);
    EXPECT_EQ(results()[1], (Result{"Name", "Name", "Desc", 2}));
}

TEST_F(Plugins, ClearEmptiesTheList) {
    // The engine is initialised from SHIPPED_INI first; mervo_clear is then expected to return 0
    // and also empty the result list.
    ASSERT_EQ(mervo_init(SHIPPED_INI, nullptr, nullptr, nullptr, nullptr), 0);
    mervo_add_plugin_result("a", "b", "c", 4);
    EXPECT_EQ(mervo_clear(), 0);
    EXPECT_EQ(mervo_plugin_result_count(), 0);
}

// ---- Result blocks ---------------------------------------------------------------

struct BlockCase {
    const char *title;
    std::string block;
    std::vector<Result> expected;
};

TEST_F(Plugins, ResultBlocks) {
    const BlockCase cases[] = {
        {"three lines",
         "Col,Out A,Out B\nHead,KeyA=Value A,KeyB=1\nKeyB=3",
         {{"KeyA", "Out A", "Value A", 1}, {"KeyB", "Out B", "1", 3}}},
        {"CR before LF dropped",
         "Col,Out A,Out B\r\nHead,KeyA=Value A,KeyB=1\r\nKeyB=3\r\n",
         {{"KeyA", "Out A", "Value A", 1}, {"KeyB", "Out B", "1", 3}}},
        {"no third line", "H,D\nH,K=V", {{"K", "D", "V", 1}}},
        {"no LF at all", "H,D,K=V", {}},
        {"starts with LF", "\nH,D\nH,K=V", {}},
        {"empty", "", {}},
        {"quoted comma", "H,\"x,y\"\nH,K=V", {{"K", "x,y", "V", 1}}},
        {"two quotes stand for one",
         "H,a\"\"b,\"say \"\"hi\"\"\"\nH,K=V,L=W",
         {{"K", "a\"b", "V", 1}, {"L", "say \"hi\"", "W", 1}}},
        {"backslashes", "H,\\\"q\\\",c:\\dir\nH,K=V,L=W", {{"K", "\"q\"", "V", 1}, {"L", "c:\\dir", "W", 1}}},
        {"no = gives empty output", "H,D\nH,Name", {{"Name", "D", "", 1}}},
        {"first = splits", "H,D\nH,K=a=b", {{"K", "D", "a=b", 1}}},
        {"empty column stops", "H,A,,C\nH,K=1,L=2,M=3", {{"K", "A", "1", 1}}},
        {"shorter line stops", "H,A,B,C\nH,K=1", {{"K", "A", "1", 1}}},
        {"key prefix gives the result",
         "H,A,B\nH,Key1=x,Other=y\nKey=7,Oth=-2",
         {{"Key1", "A", "x", 7}, {"Other", "B", "y", -2}}},
        {"first matching column wins", "H,A\nH,K=x\nK=5,K=6", {{"K", "A", "x", 5}}},
        {"number read as far as it goes", "H,A\nH,K=x\nK= 42abc", {{"K", "A", "x", 42}}},
        {"no number, no result", "H,A\nH,K=x\nK=abc,K=9", {{"K", "A", "x", 9}}},
        {"empty key matches nothing", "H,A\nH,K=x\n=5", {{"K", "A", "x", 1}}},
        {"longer key is no leading part", "H,A\nH,K=x\nKK=5", {{"K", "A", "x", 1}}},
        {"keys differing in case add one result", "H,A,B\nH,k=1,K=2", {{"K", "B", "2", 1}}},
        {"block ends at a zero byte", std::string("H,A\nH,K=x\0\nmore", 15), {{"K", "A", "x", 1}}},
    };
    // Before each case a "stale" entry is added. No expected list contains it, so parsing a block
    // must first empty the list.
    for (const BlockCase &c : cases) {
        SCOPED_TRACE(c.title);
        mervo_add_plugin_result("stale", "", "", 0);
        // The return value is the number of results the block added.
        EXPECT_EQ(tarnix::parse_result_block(c.block), static_cast<int>(c.expected.size()));
        EXPECT_EQ(results(), c.expected);
    }
}

TEST_F(Plugins, BlockColumnsBeyondThirtyTwoAreNotRead) {
    std::string descs = "H", names = "H", values;
    for (int i = 1; i <= 40; ++i) {
        descs += ",D" + std::to_string(i);
        names += ",K" + std::to_string(i) + "=v";
    }
    // The matching column is the 33rd of line 3.
    for (int i = 0; i < 32; ++i) values += "X=1,";
    values += "K1=5";
    EXPECT_EQ(tarnix::parse_result_block(descs + "\n" + names + "\n" + values), 31);
    const auto r = results();
    EXPECT_EQ(r.front(), (Result{"K1", "D1", "v", 1}));
    EXPECT_EQ(r.back(), (Result{"K31", "D31", "v", 1}));
}

// ---- Finding plug-ins ------------------------------------------------------------

class PluginFolder : public Plugins {
  protected:
    // mkdtemp fills in the XXXXXX part of the name in place and creates a fresh folder. The ASSERT
    // ends setup if that fails, so dir_ is only set on success.
    void SetUp() override {
        Plugins::SetUp();
        char name[] = "/tmp/tarnix-plugins-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir_ = name;
    }
    // Removes the folder together with every file copied into it before the shared state is reset.
    void TearDown() override {
        fs::remove_all(dir_);
        Plugins::TearDown();
    }
    // Copies one of the built test libraries from TEST_PLUGIN_DIR into the folder under a new
    // name.
    void copy(const char *built, const std::string &as) { fs::copy_file(fs::path(TEST_PLUGIN_DIR) / built, dir_ / as); }
    // Writes a plain text file, so that a name can be tried as a plug-in without being a loadable
    // library.
    void text(const std::string &as) { std::ofstream(dir_ / as) << "not a library\n"; }

    fs::path dir_;
};

// The .zvp suffix is matched without regard to case, and hidden files are skipped. A file without
// an entry point, or a file that is not a library, is checked but never added to the table.
TEST_F(PluginFolder, FindsLibrariesWithEitherMainEntryPoint) {
    copy("result_plugin.zvp", "alpha.zvp");
    copy("result_plugin.zvp", "UPPER.ZVP");
    copy("extended_plugin.zvp", "ext.Zvp");
    copy("no_entry.zvp", "noentry.zvp");
    copy("result_plugin.zvp", "library.so");
    copy("result_plugin.zvp", ".hidden.zvp");
    text("notes.zvp");
    text("readme.txt");
    text("zvp");

    testing::internal::CaptureStdout();
    EXPECT_EQ(mervo_plugins_init(dir_.c_str(), 1), 0);
    const std::string out = testing::internal::GetCapturedStdout();

    // Passing 1 to mervo_plugins_init leaves the mode at 2.
    EXPECT_EQ(tarnix::plugin_mode(), 2);
    ASSERT_EQ(tarnix::plugin_count(), 3);
    std::vector<std::string> names;
    for (int i = 0; i < tarnix::plugin_count(); ++i) {
        const tarnix::PluginEntry *p = tarnix::plugin_entry(i);
        names.push_back(p->name);
        EXPECT_NE(p->handle, nullptr);
        // The extended library provides only plugin_ex and no match_id. The others provide plugin,
        // match_id and configure, and the test library's match_id returns 1 for 7.
        if (p->name == "ext") {
            EXPECT_EQ(p->plugin, nullptr);
            EXPECT_NE(p->plugin_ex, nullptr);
            EXPECT_EQ(p->match_id, nullptr);
        } else {
            EXPECT_NE(p->plugin, nullptr);
            EXPECT_EQ(p->plugin_ex, nullptr);
            ASSERT_NE(p->match_id, nullptr);
            EXPECT_NE(p->configure, nullptr);
            EXPECT_EQ(reinterpret_cast<int (*)(int)>(p->match_id)(7), 1);
        }
    }
    // The folder's listing order is not fixed, so the names are sorted before comparing.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"UPPER", "alpha", "ext"}));
    // An index past the end of the table gives null.
    EXPECT_EQ(tarnix::plugin_entry(3), nullptr);

    // Every candidate is announced, each plug-in found is named with its number.
    EXPECT_EQ(out.rfind("enumerating plugins in '" + dir_.string() + "'...\n", 0), 0u) << out;
    for (const char *candidate : {"alpha.zvp", "UPPER.ZVP", "ext.Zvp", "noentry.zvp", "notes.zvp"})
        EXPECT_NE(out.find("checking '" + (dir_ / candidate).string() + "' for ZanmorVerifierPlugIn function...\n"),
                  std::string::npos)
            << candidate;
    for (const char *skipped : {"library.so", ".hidden.zvp", "readme.txt"})
        EXPECT_EQ(out.find(skipped), std::string::npos) << skipped;
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(out.find("found plugin " + std::to_string(i) + ":"), std::string::npos) << out;
}

// A 31-character stem is kept and a 32-character stem is refused, so names of up to 31 characters
// fit the table.
TEST_F(PluginFolder, RefusesNamesLongerThanTheTableHolds) {
    copy("result_plugin.zvp", std::string(31, 'n') + ".zvp");
    copy("result_plugin.zvp", std::string(32, 'm') + ".zvp");
    testing::internal::CaptureStdout();
    mervo_plugins_init(dir_.c_str(), 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(tarnix::plugin_count(), 1);
    EXPECT_EQ(tarnix::plugin_entry(0)->name, std::string(31, 'n'));
}

TEST_F(PluginFolder, ModesAndMissingFolders) {
    // Before any init call the mode is 0, and a null folder with 0 sets it to 1.
    EXPECT_EQ(tarnix::plugin_mode(), 0);
    EXPECT_EQ(mervo_plugins_init(nullptr, 0), 0);
    EXPECT_EQ(tarnix::plugin_mode(), 1);

    copy("result_plugin.zvp", "alpha.zvp");
    testing::internal::CaptureStdout();
    mervo_plugins_init(dir_.c_str(), 1);
    EXPECT_EQ(tarnix::plugin_count(), 1);
    // A folder that cannot be listed empties the table after announcing it.
    mervo_plugins_init((dir_ / "missing").c_str(), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(tarnix::plugin_count(), 0);
    EXPECT_EQ(tarnix::plugin_mode(), 2);
    EXPECT_NE(out.find("enumerating plugins in '" + (dir_ / "missing").string() + "'...\n"), std::string::npos);

    // Without a folder nothing is enumerated or written.
    testing::internal::CaptureStdout();
    // With a null folder nothing is written to stdout, and passing 1 still sets the mode to 2.
    EXPECT_EQ(mervo_plugins_init(nullptr, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(tarnix::plugin_mode(), 2);
}

}  // namespace
