// The configuration file: syntax, value counts, packing, defaults, refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "frame/config.h"
#include "frame/engine.h"
#include "ini_file.h"
#include "mervo.h"

namespace {

using tarnix::Settings;

const std::string kHeader = "[Version]\nfileformat=4\n";

// Writes the text to a temporary file, reads it into default Settings and hands back the settings
// even when the read is refused, so tests can see what was applied before a refusal; the result
// goes out only when asked for.
Settings read(const std::string &text, int *result = nullptr) {
    IniFile f(text);
    Settings s;
    const int r = static_cast<int>(tarnix::read_config(f.path(), s));
    if (result) *result = r;
    return s;
}

// The shipped file must reproduce the default-constructed Settings; symbology fields are compared
// one by one so a failure names its index.
TEST(Config, ShippedFileHoldsEveryDefault) {
    Settings s;
    ASSERT_EQ(static_cast<int>(tarnix::read_config(SHIPPED_INI, s)), 0);
    const Settings d;
    EXPECT_TRUE(s.general == d.general);
    EXPECT_EQ(s.decorder, d.decorder);
    EXPECT_EQ(s.dorder, d.dorder);
    for (int i = 0; i < tarnix::kSymbologies; ++i) {
        const auto &a = s.symb[static_cast<size_t>(i)];
        const auto &b = d.symb[static_cast<size_t>(i)];
        EXPECT_EQ(a.enable, b.enable) << i;
        EXPECT_EQ(a.start, b.start) << i;
        EXPECT_EQ(a.struc, b.struc) << i;
        EXPECT_EQ(a.cdmthd, b.cdmthd) << i;
        EXPECT_EQ(a.length, b.length) << i;
        EXPECT_EQ(a.fmterr, b.fmterr) << i;
        EXPECT_EQ(a.flags, b.flags) << i;
    }
}

// These built-in values are the reference that the shipped-file test and the packing tests rest
// on.
TEST(Config, BuiltInSymbologyValues) {
    const Settings d;
    EXPECT_EQ(d.symb[EAN].start, tarnix::pack_start(0, 3, 4));
    EXPECT_EQ(d.symb[C39].start, tarnix::pack_start(0, 3, 1));
    EXPECT_EQ(d.symb[ITF].start, tarnix::pack_start(0, 3, 2));
    EXPECT_EQ(d.symb[RSS].start, tarnix::pack_start(0, 3, 1));
    EXPECT_EQ(d.symb[C93].start, tarnix::pack_start(0, 3, 2));
    EXPECT_EQ(d.symb[EAN].length[0], 0);
    EXPECT_EQ(d.symb[MSI].length[0], 3);
    EXPECT_EQ(d.symb[C128].struc, 0x09);  // 1,0,0,1,0
}

// 8192 is the default timeout, so it marks a line that set nothing. Values take C prefixes (0x
// hex, leading 0 octal), blanks after "=" are skipped, only the first of several values is used,
// and 70000 keeps its low 16 bits: 70000 - 65536 = 4464.
TEST(Config, GeneralValueForms) {
    struct Case {
        const char *line;
        uint16_t timeout;
    };
    const Case cases[] = {
        {"timeout=0x100", 256},  {"timeout=010", 8},
        {"timeout=  300", 300},  {"timeout=70000", 70000 - 65536},  // 16-bit setting keeps the low bits
        {"timeout =300", 8192},                                     // blank before "=" makes another key
        {"  timeout=300", 300},  {"timeout=", 8192},
        {"timeout=abc", 8192},   {"timeout=1,2", 1},
        {"; timeout=300", 8192}, {"Timeout=300", 8192},
        {"timeout=-1", 65535},   {"timeout=300\r", 300},
    };
    for (const Case &c : cases) {
        // Each case starts from defaults, so one case cannot leak into the next.
        const Settings s = read(kHeader + "[General]\n" + c.line + "\n");
        EXPECT_EQ(s.general.timeout, c.timeout) << c.line;
    }
}

TEST(Config, EightValueKeysNeedExactlyEight) {
    // Three values for an eight-value key change none of the eight: a short list is not applied in
    // part.
    EXPECT_EQ(read(kHeader + "[General]\ndecorder=0,1,2\n").decorder, Settings().decorder);
    const Settings s = read(kHeader + "[General]\ndecorder=7,6,5,4,3,2,1,0\ndorder=8;7;6;5;4;3;2;1\n");
    EXPECT_EQ(s.decorder, (std::array<int32_t, 8>{7, 6, 5, 4, 3, 2, 1, 0}));
    // Any single character separates values.
    EXPECT_EQ(s.dorder, (std::array<int32_t, 8>{8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(Config, SymbologyPacking) {
    // Each key is masked to its field width: start packs 2-bit fields at bits 0 and 2 and a 3-bit
    // field at bit 4, so 9 becomes 1; length keeps 16 bits, so 0x12345 becomes 0x2345; enable and
    // fmterr keep one bit.
    const Settings s = read(kHeader +
                            "[Code 39]\nstart=1,2,9\nstruc=0,1,1,0,3\nlength=5,0x12345\ncdmthd=1,-1\n"
                            "enable=2\nfmterr=3\nflags=0x80000000\n");
    const auto &r = s.symb[C39];
    EXPECT_EQ(r.start, 1 | (2 << 2) | (1 << 4));  // 9 & 7 = 1
    EXPECT_EQ(r.struc, 0x02 | 0x04 | 0x30);
    EXPECT_EQ(r.length[0], 5);
    EXPECT_EQ(r.length[1], 0x2345);
    EXPECT_EQ(r.cdmthd[0], 1);
    EXPECT_EQ(r.cdmthd[1], -1);
    EXPECT_EQ(r.enable, 0);  // 2 & 1
    EXPECT_EQ(r.fmterr, 1);
    EXPECT_EQ(r.flags, static_cast<int32_t>(0x80000000u));
}

TEST(Config, SectionsAnyOrderRepeatedAndExact) {
    // Section names match exactly, so [ean/upc] is ignored, and a section may appear again, later
    // lines overriding earlier ones.
    const Settings s = read(
        "[General]\nminbars=30\n[ean/upc]\nenable=0\n[EAN/UPC]\nflags=2\n[Unknown]\ntimeout=1\n"
        "[Version]\nfileformat=4\n[General]\nsearch_w=4\n[EAN/UPC]\nflags=6\n");
    EXPECT_EQ(s.general.minbars, 30);  // before [Version] and still applied
    EXPECT_EQ(s.general.search_w, 4);
    EXPECT_EQ(s.general.timeout, 8192);  // lines of an unknown section are ignored
    EXPECT_EQ(s.symb[EAN].enable, 1);    // wrong case names no section
    EXPECT_EQ(s.symb[EAN].flags, 6);     // the later line wins
}

TEST(Config, LongLinesAreReadInPieces) {
    // 79 characters of padding, then a complete key line as the next piece.
    const std::string padding(79, ';');
    // The padding is all comment characters, so the first piece is ignored and the key that
    // follows is parsed on its own.
    const Settings s = read(kHeader + "[General]\n" + padding + "minbars=12\n");
    EXPECT_EQ(s.general.minbars, 12);
}

TEST(Config, Results) {
    struct Case {
        std::string text;
        int result;
    };
    // 0 is a usable file, 1 a file whose format number is not 4, -1 a file with no usable format
    // line; "04" reads as 4, CRLF endings and binary bytes around the lines are accepted.
    const Case cases[] = {
        {kHeader, 0},
        {"[Version]\r\nfileformat=4\r\n[General]\r\ntimeout=5\r\n", 0},
        {"", -1},
        {"[General]\ntimeout=5\n", -1},
        {"[Version]\nfileformat=3\n", 1},
        {"[Version]\nfileformat=04\n", 0},
        {"[Version]\nfileformat=\n", -1},
        {"[Version]\nfileformat=4,4\n", 0},
        {"fileformat=4\n", -1},
        {std::string(5000, 'x'), -1},
        {std::string("\1\2[Version]\0junk\nfileformat=4\n\xff\0\xfe", 31), 0},
        {std::string("\0[Version]\nfileformat=4\n", 24), -1},  // a NUL ends what a line says
    };
    for (const Case &c : cases) {
        // 99 is no valid result, so a path that never sets the result shows up.
        int r = 99;
        read(c.text, &r);
        EXPECT_EQ(r, c.result) << c.text.substr(0, 40);
    }
}

TEST(Config, WrongFormatStopsAtOnceKeepingEarlierLines) {
    int r = 0;
    // Lines before the wrong format line apply; reading stops there, so search_w keeps its default
    // of 10.
    const Settings s = read("[General]\nminbars=7\n[Version]\nfileformat=3\n[General]\nsearch_w=4\n", &r);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(s.general.minbars, 7);
    EXPECT_EQ(s.general.search_w, 10);
}

TEST(Config, UnopenableFiles) {
    Settings s;
    // A missing file, a directory and a null path are all refused with -1.
    EXPECT_EQ(static_cast<int>(tarnix::read_config("/nonexistent/mervo.ini", s)), -1);
    EXPECT_EQ(static_cast<int>(tarnix::read_config("/tmp", s)), -1);  // a folder reads with an error
    EXPECT_EQ(static_cast<int>(tarnix::read_config(nullptr, s)), -1);
}

TEST(Config, VeryLongRandomLinesNeverCrash) {
    std::string text = kHeader + "[General]\n";
    // No newline is ever added, so the whole text after the header is one line far longer than a
    // piece, holding digit runs up to 199 long.
    for (int i = 0; i < 2000; ++i) text += "decorder=" + std::string(static_cast<size_t>(i % 200), '9') + ",";
    int r = 99;
    const Settings s = read(text, &r);
    // The header was already read, so the result stays 0 while no piece of the long line changes
    // decorder.
    EXPECT_EQ(r, 0);
    EXPECT_EQ(s.decorder, Settings().decorder);
}

}  // namespace
