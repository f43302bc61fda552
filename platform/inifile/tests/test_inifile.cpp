#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "inifile/inifile.h"

using inifile::IniFile;

namespace {

struct Lookup {
    const char *text;
    const char *section;
    const char *key;
    const char *expected;  // nullptr: not present
};

class IniLookup : public ::testing::TestWithParam<Lookup> {};

TEST_P(IniLookup, FindsTheValueAsWritten) {
    const Lookup &c = GetParam();
    const IniFile ini = IniFile::parse(c.text);
    EXPECT_EQ(ini.has(c.section, c.key), c.expected != nullptr);
    EXPECT_EQ(ini.get(c.section, c.key, "<none>"), c.expected != nullptr ? c.expected : "<none>");
}

INSTANTIATE_TEST_SUITE_P(
    Dialect, IniLookup,
    ::testing::Values(Lookup{"[Application]\nCalibFile=/x/cal.ini\n", "Application", "CalibFile", "/x/cal.ini"},
                      // names without regard to case, blanks around names and values dropped
                      Lookup{"[ application ]\r\n  calibfile =  a b  \r\n", "APPLICATION", "CALIBFILE", "a b"},
                      // quotes around a value are dropped, inner ones kept
                      Lookup{"[A]\nk=\"  spaced \"\"x\"  \"\n", "A", "k", "  spaced \"\"x\"  "},
                      Lookup{"[A]\nk=\"\n", "A", "k", "\""},
                      // the first of two equal keys counts; a later section of the same name adds keys
                      Lookup{"[A]\nk=1\nk=2\n[B]\nk=3\n[a]\nk=4\nj=5\n", "A", "k", "1"},
                      Lookup{"[A]\nk=1\n[B]\nk=3\n[a]\nj=5\n", "a", "j", "5"},
                      Lookup{"[A]\nk=1\n[B]\nk=3\n", "B", "k", "3"},
                      // an empty value is present
                      Lookup{"[A]\nk=\n", "A", "k", ""},
                      // the value keeps everything after the first '='
                      Lookup{"[A]\nk=a=b;c\n", "A", "k", "a=b;c"},
                      // comments, stray lines, an unclosed header and a key without a name
                      Lookup{"; k=1\n# k=2\nstray\n[A\n=3\n[A]\nk=4", "A", "k", "4"},
                      Lookup{"; k=1\n[A]\n;k=2\n", "A", "k", nullptr},
                      // keys before any header belong to the section ""
                      Lookup{"k=1\n[A]\n", "", "k", "1"}, Lookup{"k=1\n[A]\n", "A", "k", nullptr},
                      // a key in another section is not found
                      Lookup{"[B]\nk=1\n", "A", "k", nullptr}, Lookup{"", "A", "k", nullptr}));

TEST(IniFile, SectionsAndKeysInFileOrder) {
    const IniFile ini = IniFile::parse("[Sweeps]\nrate=5\nScript=1A\n[sweeps]\nRATE=6\nlimit=3\n[Empty]\n");
    EXPECT_TRUE(ini.has_section("SWEEPS"));
    EXPECT_TRUE(ini.has_section("empty"));
    EXPECT_FALSE(ini.has_section("Image"));
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"Sweeps", "Empty"}));
    EXPECT_EQ(ini.keys("sweeps"), (std::vector<std::string>{"rate", "Script", "limit"}));
    EXPECT_TRUE(ini.keys("Empty").empty());
}

TEST(IniFile, LoadsFilesAndSaysWhyNot) {
    char name[] = "/tmp/inifile-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    const std::string text = "[A]\r\nk=v\r\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);
    std::string error;
    const auto ini = IniFile::load(name, &error);
    ASSERT_TRUE(ini.has_value()) << error;
    EXPECT_EQ(ini->get("a", "K"), "v");
    unlink(name);

    EXPECT_FALSE(IniFile::load(name, &error).has_value());
    EXPECT_EQ(error, "No such file or directory");
    EXPECT_FALSE(IniFile::load("/tmp", &error).has_value());
    EXPECT_EQ(error, "Is a directory");
}

}  // namespace
