// The tag table and the tags of a container: hand-filled containers for the
// exact number forms, real symbols read by the engine for what a report of
// a printed symbol must say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "paths.h"
#include "pstypes.h"
#include "scan_files.h"
#include "tags.h"

namespace {

using namespace prosiltest;
using prosil::TagTable;

// The value of a tag, or "<none>".
std::string value(const TagTable &t, const std::string &name) {
    // find gives null for an unknown name, so the marker lets a tag that is absent differ from one
    // that holds an empty string.
    const std::string *v = t.find(name);
    return v != nullptr ? *v : "<none>";
}

// ---- The table ---------------------------------------------------------------------

TEST(TagTable, NamesInAnyLetterCaseAddedOnce) {
    TagTable t;
    // add reports true when the name is new. Later adds of the same name in any letter case report
    // false.
    EXPECT_TRUE(t.add("Grade", "3.5"));
    EXPECT_TRUE(t.add("Empty", ""));
    // A scan tag takes its index plus one as a suffix. So add_scan(2, "Grade") is looked up as
    // "grade_3".
    EXPECT_TRUE(t.add_scan(2, "Grade", "2.0"));
    // The byte 0xE9 is not an ASCII letter. It stays as it is in both the stored and the looked-up
    // name, which is why "CAF\xE9" still finds it.
    EXPECT_TRUE(t.add("Caf\xE9", "bytes"));
    for (const char *name : {"grade", "GRADE", "Grade", "gRaDe"}) EXPECT_EQ(value(t, name), "3.5") << name;
    EXPECT_EQ(value(t, "grade_3"), "2.0");
    ASSERT_NE(t.find("empty"), nullptr);  // found, with an empty value
    EXPECT_EQ(*t.find("empty"), "");
    EXPECT_EQ(t.find("missing"), nullptr);
    EXPECT_EQ(value(t, "CAF\xE9"), "bytes");  // only ASCII letters fold

    // Each refused add prints "Adding <name>=<value> failed!" to stderr. The message is captured
    // here so its exact bytes can be compared.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(t.add("GRADE", "1.0"));
    EXPECT_FALSE(t.add_scan(2, "grade", "1.0"));
    EXPECT_FALSE(t.add("Grade_3", std::string("x\0y", 3)));
    // The expected text is built with an explicit length of 79. Without it, the NUL byte inside
    // "x\0y" would end the string early; the message keeps the value's bytes, NUL included.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string("Adding GRADE=1.0 failed!\nAdding grade_3=1.0 failed!\nAdding Grade_3=x\0y failed!\n", 79));
    // Refused adds leave the first value in place.
    EXPECT_EQ(value(t, "grade"), "3.5");
    EXPECT_EQ(value(t, "grade_3"), "2.0");
}

TEST(TagTable, ListsEveryTagInTheOrderAdded) {
    TagTable t;
    const char *names[] = {"Zeta", "alpha", "Mid", "beta", "A_1", "a_2"};
    // The second "alpha", added as "ALPHA", is refused. It is therefore missing from the listing
    // below.
    for (const char *n : names) t.add(n, std::string("v") + n);
    t.add("ALPHA", "again");
    char *text = nullptr;
    size_t size = 0;
    // open_memstream collects everything written to f in a malloc'd buffer. text and size are only
    // valid after fclose, and the buffer must be freed.
    std::FILE *f = open_memstream(&text, &size);
    t.show_all(f);
    std::fclose(f);
    // show_all writes each key lowercased as %key%=value, one per line, in insertion order rather
    // than sorted order.
    EXPECT_EQ(std::string(text, size),
              "%zeta%=vZeta\n%alpha%=valpha\n%mid%=vMid\n%beta%=vbeta\n%a_1%=vA_1\n%a_2%=va_2\n");
    std::free(text);
    // Thousands of tags keep their order.
    TagTable many;
    // Names count down while values count up, so insertion order and name order differ. Entry 1234
    // is named t(4999 - 1234) = t3765 and holds "1234".
    for (int i = 0; i < 5000; ++i) many.add("t" + std::to_string(4999 - i), std::to_string(i));
    ASSERT_EQ(many.size(), 5000u);
    EXPECT_EQ(many.tags()[1234].key, "t3765");
    EXPECT_EQ(value(many, "T3765"), "1234");
}

// ---- Tags of hand-filled containers -----------------------------------------------------

class ContainerTags : public ::testing::Test {
  protected:
    void SetUp() override {
        // Date and time tags are formatted from kScanTime. Fixing the zone to UTC keeps them the
        // same on every machine.
        setenv("TZ", "UTC", 1);
        tzset();
        p_ = new_container();
        p_->WHEN = kScanTime;
        // VERSION is split at the semicolon. The part before it becomes UIVersion, and the part
        // after it, trimmed, becomes CoreVersion.
        std::snprintf(p_->VERSION, VERSIONLENGTH, "report host 1.2; 2.0.26.4");
        TNEWREADERINFO &r = *p_->READER;
        // The serial number comes back in hexadecimal, as "BEEF".
        r.SERIALNUMBER = 0xBEEF;
        r.WAVELENGTH = 660;
        r.SIZEOFSAMPLE = 25400;
        r.LASTCAL = kCalTime;
    }

    // A decoded EAN-13 scan in slot i with every grade `grade`.
    void add_scan(float grade) {
        // The post-increment makes the current count the new slot's index and grows NUMSCANS in
        // one step.
        const int i = p_->NUMSCANS++;
        SCANINFO_T &s = p_->SIP[i];
        s.BCP->SYMB = EAN;
        s.BCP->BC = 60;
        // The first byte of COOKED is the text's length (0x0d is 13, the length of
        // "5012345678900"). sizeof copies the closing NUL as well.
        const char text[] =
            "\x0d"
            "5012345678900";
        std::memcpy(s.BCP->COOKED, text, sizeof text);
        *s.COP->APP = {grade, grade, grade, grade, grade, grade, grade, grade};
        // The first two fields are read back as the nominal and measured margins
        // (LeftMarginNominal "11", LeftMargin_2 "11.5").
        s.TSP->LMAR = {11, 11.5f, 0, MARGIN_OK};
        s.TSP->RMAR = {7, 7.25f, 0, MARGIN_OK};
    }

    // Every test builds a fresh table, because a second add_container_tags into the same table
    // would be refused name by name.
    TagTable tags(bool genspec = true) {
        TagTable t;
        prosil::add_container_tags(t, *p_, genspec);
        return t;
    }

    Polyscan p_;
};

TEST_F(ContainerTags, IsoGradeApertureAndReader) {
    CODEINFO_T &avg = p_->AVGE[0];
    avg.APP->OVERALL = 3.5f;
    struct Case {
        uint16_t aperture;
        const char *reference;
    };
    // The reference cases match the aperture divided by 25, in two digits: 150 gives 06, 250 gives
    // 10, and 62 (2.48) gives 02.
    for (const Case c : {Case{150, "06"}, Case{75, "03"}, Case{250, "10"}, Case{0, "00"}, Case{62, "02"}}) {
        avg.APERTURE = c.aperture;
        const TagTable t = tags();
        EXPECT_EQ(value(t, "ApertureRefNum"), c.reference);
        EXPECT_EQ(value(t, "GradeISO"), std::string("3.5/") + c.reference + "/660");
        EXPECT_EQ(value(t, "Aperture"), std::to_string(c.aperture));
    }
    const TagTable t = tags();
    EXPECT_EQ(value(t, "Grade"), "3.5");
    EXPECT_EQ(value(t, "GradeANSI"), "A");
    EXPECT_EQ(value(t, "SerialNumber"), "BEEF");
    EXPECT_EQ(value(t, "Wavelength"), "660");
    EXPECT_EQ(value(t, "SizeOfSample"), "25400");
    EXPECT_EQ(value(t, "LastCalISO"), "2024-01-01");
    EXPECT_EQ(value(t, "UIVersion"), "report host 1.2");
    EXPECT_EQ(value(t, "CoreVersion"), "2.0.26.4");
    EXPECT_EQ(value(t, "ScanIndex"), "1");
    EXPECT_EQ(value(t, "PluginIndex"), "none");
    avg.APERTURE = 150;
    // A wavelength of 65535 puts a text in place of the number as the third part of GradeISO.
    p_->READER->WAVELENGTH = 65535;
    EXPECT_EQ(value(tags(), "GradeISO"), "3.5/06/Transmitted light mode");
}

TEST_F(ContainerTags, ScanDates) {
    const TagTable t = tags();
    EXPECT_EQ(value(t, "DateUK"), "5/7/24");
    EXPECT_EQ(value(t, "DateUS"), "7/5/24");
    EXPECT_EQ(value(t, "DateISO"), "2024-07-05");
    EXPECT_EQ(value(t, "DateTimeCompact"), "20240705-133456");
    EXPECT_EQ(value(t, "Date"), "07/05/24");  // the C locale's short date
    EXPECT_EQ(value(t, "Time"), "13:34:56");
}

TEST_F(ContainerTags, VersionWithoutEnginePart) {
    std::snprintf(p_->VERSION, VERSIONLENGTH, "just a host");
    EXPECT_EQ(value(tags(), "UIVersion"), "just a host");
    EXPECT_EQ(value(tags(), "CoreVersion"), "");
    std::snprintf(p_->VERSION, VERSIONLENGTH, "host;");
    EXPECT_EQ(value(tags(), "UIVersion"), "host");
    EXPECT_EQ(value(tags(), "CoreVersion"), "");
}

TEST_F(ContainerTags, PercentagesOverallAndPerScan) {
    // One scan whose values equal the average's: the overall tags round the
    // contrasts, modulation and decodability down and the defects up.
    add_scan(4.0f);
    for (CODEINFO_T *c : {&p_->AVGE[0], p_->SIP[0].COP}) {
        ANSIINFO_T &a = *c->AIP;
        a.DEF = 0.151f;
        a.MODULATION = 0.7349f;
        a.DEC = 0.62f;
        // These readings fit 65280 as 100 %: 48000 is 73.5 %, 13056 is 20 %, 3264 is 5 %, 52224 is
        // 80 % and 27744 is 42.5 %.
        a.SC = 48000;  // 73.5 %
        a.EC = 13056;  // 20.0 %
        a.RMIN = 3264;
        a.RMAX = 52224;
        a.TH = 27744;
        c->APP->DECODE = 3.0f;
    }
    const TagTable t = tags();
    struct Case {
        const char *overall, *overall_value, *scan_value;
    };
    // Only the overall column differs from the scan column. Defects 15.1 % becomes 16 overall but
    // 15 per scan, and symbol contrast 73.5 % becomes 73 overall but 74 per scan.
    const Case cases[] = {
        {"DefectsPercent", "16", "15"},
        {"ModulationPercent", "73", "73"},
        {"DecodabilityPercent", "62", "62"},
        {"SymbolContrastPercent", "73", "74"},
        {"MinEdgeContrastPercent", "20", "20"},
        {"RMinPercent", "5", "5"},
        {"RMaxPercent", "80", "80"},
        {"DecodePercent", "75", "75"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(value(t, c.overall), c.overall_value) << c.overall;
        EXPECT_EQ(value(t, std::string(c.overall) + "_1"), c.scan_value) << c.overall;
    }
    EXPECT_EQ(value(t, "RMax"), "80");
    // 42.5 % is shown as 43, so the threshold rounds a half upward.
    EXPECT_EQ(value(t, "Threshold_1"), "43");
}

TEST_F(ContainerTags, NothingMeasuredShowsNoNegativePercent) {
    ANSIINFO_T &a = *p_->AVGE[0].AIP;
    a.SC = 0;
    // Even readings just above zero must give "0" and never a negative percent when the overall
    // tags round down.
    a.EC = 100;  // 0.15 %
    a.MODULATION = 0.0f;
    a.DEC = 0.004f;
    const TagTable t = tags();
    for (const char *name :
         {"SymbolContrastPercent", "MinEdgeContrastPercent", "ModulationPercent", "DecodabilityPercent"})
        EXPECT_EQ(value(t, name), "0") << name;
}

TEST_F(ContainerTags, CheckDigits) {
    struct Case {
        SYMB_E symbology;
        CHKDIGIT_T first, second;
        const char *read, *calc, *ok;
    };
    // Each pair is read then calculated. EAN and ITF show the digits as characters, while C128 and
    // C93 show numbers. A read of CDNOCHK makes both read "Not checked" and CDOK False. In the C93
    // row, the second pair (20 against 21) alone makes CDOK False.
    const Case cases[] = {
        {EAN, {'7', '7'}, {-2, -2}, "7", "7", "True"},
        {ITF, {'3', '4'}, {-2, -2}, "3", "4", "False"},
        {C128, {45, 45}, {-2, -2}, "45", "45", "True"},
        {C39, {-2, -2}, {-2, -2}, "Not checked", "Not checked", "True"},
        {EAN, {static_cast<int16_t>(CDNOCHK), 5}, {-2, -2}, "Not checked", "Not checked", "False"},
        {C93, {10, 10}, {20, 21}, "10", "10", "False"},
    };
    for (const Case &c : cases) {
        *p_->AVGE[0].SYMP = c.symbology;
        p_->AVGE[0].CDP[0] = c.first;
        p_->AVGE[0].CDP[1] = c.second;
        const TagTable t = tags();
        EXPECT_EQ(value(t, "CDRead"), c.read) << c.symbology;
        EXPECT_EQ(value(t, "CDCalc"), c.calc) << c.symbology;
        EXPECT_EQ(value(t, "CDOK"), c.ok) << c.symbology;
    }
}

TEST_F(ContainerTags, PerScanTagsExistForEachScanOnly) {
    add_scan(4.0f);
    add_scan(2.0f);
    add_scan(3.0f);
    // Only scan 2 gets a low defects grade. The worst tags must take the lowest value over all
    // scans, so WorstDefects becomes 1.0 "D".
    p_->SIP[1].COP->APP->DEFECTS = 1.0f;
    const TagTable t = tags();
    EXPECT_EQ(value(t, "NumScans"), "3");
    EXPECT_EQ(value(t, "ScanCount"), "3");
    EXPECT_EQ(value(t, "Grade_1"), "4.0");
    EXPECT_EQ(value(t, "Grade_2"), "2.0");
    EXPECT_EQ(value(t, "GradeANSI_3"), "B");
    EXPECT_EQ(value(t, "Grade_4"), "<none>");
    EXPECT_EQ(value(t, "WorstRMin"), "2.0");
    EXPECT_EQ(value(t, "WorstRMinANSI"), "C");
    EXPECT_EQ(value(t, "WorstDefects"), "1.0");
    EXPECT_EQ(value(t, "WorstDefectsANSI"), "D");
    EXPECT_EQ(value(t, "Symbology"), "EAN-13");
    EXPECT_EQ(value(t, "LeftMarginNominal"), "11");
    EXPECT_EQ(value(t, "RightMarginNominal"), "7");
    // The worst left margin is measured 11.5 rounded to a whole number, and 11.5 goes to 12.
    // Per-scan margins keep one decimal, so 7.25 shows as 7.3.
    EXPECT_EQ(value(t, "WorstLeftMargin"), "12");  // 11.5, halves away from zero
    EXPECT_EQ(value(t, "LeftMargin_2"), "11.5");
    EXPECT_EQ(value(t, "RightMargin_2"), "7.3");  // 7.25
    EXPECT_EQ(value(t, "LightMarginOK"), "True");
    // One scan's bad right margin makes the overall margin tags False. Scans 1 and 2 keep their
    // own True.
    p_->SIP[2].TSP->RMAR.CHK = MARGIN_BAD;
    const TagTable bad = tags();
    EXPECT_EQ(value(bad, "LightMarginOK"), "False");
    EXPECT_EQ(value(bad, "RightMarginOK"), "False");
    EXPECT_EQ(value(bad, "LeftMarginOK"), "True");
    EXPECT_EQ(value(bad, "RightMarginOK_3"), "False");
    EXPECT_EQ(value(bad, "LightMarginOK_3"), "False");
    EXPECT_EQ(value(bad, "LightMarginOK_2"), "True");
}

TEST_F(ContainerTags, NoScans) {
    // Slot 0 still holds an earlier file's scan; a file without scans names
    // no symbology of it.
    add_scan(1.0f);
    // Tags must read only slots below NUMSCANS. With no scans the worst values fall back to 4.0
    // "A", and WorstLeftMargin falls back to 999.
    p_->NUMSCANS = 0;
    const TagTable t = tags();
    EXPECT_EQ(value(t, "NumScans"), "0");
    EXPECT_EQ(value(t, "Symbology"), "Not decoded");
    EXPECT_EQ(value(t, "LeftMarginNominal"), "0");
    EXPECT_EQ(value(t, "Grade_1"), "<none>");
    EXPECT_EQ(value(t, "WorstLeftMargin"), "999");
    EXPECT_EQ(value(t, "LightMarginOK"), "True");
    for (const char *name : {"WorstRMin", "WorstSymbolContrast", "WorstMinEdgeContrast", "WorstModulation",
                             "WorstDefects", "WorstDecodability", "WorstDecode"}) {
        EXPECT_EQ(value(t, name), "4.0") << name;
        EXPECT_EQ(value(t, std::string(name) + "ANSI"), "A") << name;
    }
}

TEST_F(ContainerTags, ProfileStructureAndEncodation) {
    add_scan(4.0f);
    SCANINFO_T &s = *p_->SIP;
    const uint16_t samples[] = {0, 652, 653, 1632, 4896, 65280, 65535};
    std::memcpy(s.ANP->MEM, samples, sizeof samples);
    // The profile starts at sample 1, so the six values come from 652 up to 65535. 652 and 653
    // both give 1, 65280 and 65535 both give 100, and 2.5 and 7.5 go to the even 2 and 8.
    s.ANP->ANALOGUE_START = 1;
    s.ANP->ANALOGUE_COUNT = 6;
    s.BCP->ERRMASK = ERRMASK_UNKNOWN | ERRMASK_NEGATIVE;
    // NumElements is the element count minus one, so a count of 0 gives "-1".
    s.ASP->BC = 0;
    const uint32_t words[] = {5, '*', 0x15, '.', 0x21, ','};
    std::memcpy(s.BCP->RAW, words, sizeof words);
    const TagTable t = tags();
    // Halves to even: 1632 is 2.5 %, 4896 is 7.5 %.
    EXPECT_EQ(value(t, "ProfileVals_1"), "1 1 2 8 100 100");
    EXPECT_EQ(value(t, "ProfileValCount_1"), "6");
    // The error mask is shown as a signed decimal. With these bits set the structure is not OK and
    // the polarity is Negative.
    EXPECT_EQ(value(t, "Structure_1"), "-2080374784");
    EXPECT_EQ(value(t, "StructureOK_1"), "False");
    EXPECT_EQ(value(t, "ImagePolarity_1"), "Negative");
    EXPECT_EQ(value(t, "NumElements_1"), "-1");
    EXPECT_EQ(value(t, "Encodation_1"), "<|| 5a \" +\" 1d ||>");
    // A profile that claims more samples than its buffer shows the buffer.
    s.ANP->ANALOGUE_START = 8190;
    s.ANP->ANALOGUE_COUNT = 100000;
    EXPECT_EQ(value(tags(), "ProfileVals_1"), "0 0");
}

TEST_F(ContainerTags, DeviationTagsPerCharacter) {
    add_scan(4.0f);
    SCANINFO_T &s = *p_->SIP;
    s.BCP->SYMB = C39;
    s.TSP->CC = 2;
    // Two characters of one narrow and one wide bar, each with its gap.
    for (CHARGAIN_T &c : {std::ref(s.TSP->CGP[0]), std::ref(s.TSP->CGP[1])}) {
        c = CHARGAIN_T{};
        c.COUNT = 3;
        c.SELEM = 2;
        c.PATT = 0b01;
        c.Z = 10.0f;
        c.N = 2.0f;
    }
    const uint16_t bars[] = {999, 11, 20, 13, 10, 22, 10};
    std::memcpy(s.BCP->BARS, bars, sizeof bars);
    p_->READER->SIZEOFSAMPLE = 32000;  // a micrometre per timer tick
    const TagTable t = tags();
    EXPECT_EQ(value(t, "TradCharCount_1"), "2");
    EXPECT_EQ(value(t, "TradDeviations_0_1"), " +001  000 [1.3]");
    EXPECT_EQ(value(t, "TradDeviations_1_1"), "  000 +002 [1.0]");
    EXPECT_EQ(value(t, "TradDeviationsTenThousandths_1_1"), "  000 +001 [0.4]");
    EXPECT_EQ(value(t, "TradDeviations_2_1"), "<none>");
}

// ---- File and plug-in tags ---------------------------------------------------------------

TEST(FileTags, NamesPathsAndPluginResults) {
    TagTable t;
    // The fields are name, output, description and return code. Return 1 gives Pass, -2 gives Fail
    // and 0 gives n/a.
    const std::vector<prosil::PluginData> plugins = {
        {"Print", "passed", "Print check", 1},
        {"Layout", "3 mm", "Layout check", -2},
        {"Note", "", "Remark", 0},
        {"1", "one", "a plug-in named like a number", 5},
    };
    testing::internal::CaptureStderr();
    prosil::add_file_tags(t, "scans/./a.b.scn", "../tpl/report.txt", plugins);
    // The plug-in named "1" would add Plugin_Name_1, which the index tag for the first plug-in
    // already holds. That add is refused, and "Print" stays.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Adding Plugin_Name_1=1 failed!\n");
    const std::string cwd = prosil::absolute_path(".");
    EXPECT_EQ(value(t, "Filename"), "a.b.scn");
    EXPECT_EQ(value(t, "Filepath"), cwd + "scans/");
    EXPECT_EQ(value(t, "Template"), prosil::folder_of(cwd.substr(0, cwd.size() - 1)) + "tpl/report.txt");
    EXPECT_EQ(value(t, "NumPlugins"), "4");
    EXPECT_EQ(value(t, "PluginCount"), "4");
    EXPECT_EQ(value(t, "Plugin_Name_1"), "Print");
    EXPECT_EQ(value(t, "Plugin_Name_2"), "Layout");
    EXPECT_EQ(value(t, "Plugin_Name_Layout"), "Layout");
    EXPECT_EQ(value(t, "plugin_output_print"), "passed");
    EXPECT_EQ(value(t, "Plugin_Desc_Layout"), "Layout check");
    EXPECT_EQ(value(t, "Plugin_Return_Layout"), "-2");
    EXPECT_EQ(value(t, "Plugin_Result_Print"), "Pass");
    EXPECT_EQ(value(t, "Plugin_Result_Layout"), "Fail");
    EXPECT_EQ(value(t, "Plugin_Result_Note"), "n/a");
    EXPECT_EQ(value(t, "Plugin_Output_Note"), "");
}

// ---- Tags of real symbols ----------------------------------------------------------------

class SymbolTags : public ::testing::Test {
  protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        start_engine();
        mervo_plugins_init(nullptr, 0);
    }

    // The tags are read from mervo_data(), the container that the preceding mervo_load filled, not
    // from the buffer.
    TagTable load(const std::string &file) {
        int32_t size = 65536;
        std::vector<char> buffer(static_cast<size_t>(size));
        EXPECT_EQ(mervo_load(file.c_str(), &size, buffer.data()), 0);
        TagTable t;
        prosil::add_container_tags(t, *mervo_data(), true);
        return t;
    }

    TempFolder dir_;
};

TEST_F(SymbolTags, WhatAReportOfAPrintedSymbolSays) {
    for (size_t k = 0; k < kSymbolCount; ++k) {
        const SymbolCase &c = kSymbols[k];
        // Both scan counts reuse one file name. Each write replaces the file before it is loaded
        // again.
        for (const int scans : {1, 10}) {
            SCOPED_TRACE(std::string(c.title) + ", " + std::to_string(scans) + " scans");
            const std::string file = dir_ / "symbol.scn";
            ASSERT_EQ(write_scan_file(file, c, scans), "");
            const TagTable t = load(file);
            EXPECT_EQ(value(t, "Code"), c.code);
            EXPECT_EQ(value(t, "Symbology"), c.name);
            EXPECT_EQ(value(t, "SymbologyNumber"), std::to_string(c.symb));
            EXPECT_EQ(value(t, "CDRead"), c.cd);
            EXPECT_EQ(value(t, "CDCalc"), c.cd);
            EXPECT_EQ(value(t, "CDOK"), "True");
            EXPECT_EQ(value(t, "NumScans"), std::to_string(scans));
            // A clean print at 330 micrometres a module.
            EXPECT_EQ(value(t, "Grade"), "4.0");
            EXPECT_EQ(value(t, "GradeANSI"), "A");
            EXPECT_EQ(value(t, "WorstDecodeANSI"), "A");
            EXPECT_NEAR(std::stoi(value(t, "XDim")), 330, 2);
            // The assertion expects magnification "100" only for EAN and "0" for the other
            // symbologies.
            EXPECT_EQ(value(t, "Magnification"), c.symb == EAN ? "100" : "0");
            EXPECT_EQ(value(t, "MagnificationOK"), "True");
            EXPECT_EQ(value(t, "LightMarginOK"), "True");
            EXPECT_EQ(value(t, "GradeISO"), "4.0/" + value(t, "ApertureRefNum") + "/660");
            EXPECT_EQ(value(t, "DateTimeCompact"), "20240705-133456");
            EXPECT_EQ(value(t, "LastCalISO"), "2024-01-01");
            EXPECT_EQ(value(t, "SerialNumber"), "02A5");
            EXPECT_EQ(value(t, "SizeOfSample"), "33000");
            EXPECT_EQ(value(t, "UIVersion"), kHostName);
            EXPECT_NE(value(t, "CoreVersion"), "");
            EXPECT_EQ(value(t, "Grade_" + std::to_string(scans)), "4.0");
            // Scan tags go exactly up to NumScans. The next index has none.
            EXPECT_EQ(value(t, "Grade_" + std::to_string(scans + 1)), "<none>");
            EXPECT_EQ(value(t, "StructureOK_1"), "True");
            EXPECT_EQ(value(t, "ImagePolarity_1"), "Positive");
            EXPECT_NE(value(t, "TradDeviations_0_1"), "<none>");
            // One profile value per sample, each a whole percent.
            const POLYSCAN_T &p = *mervo_data();
            const int count = p.SIP[0].ANP->ANALOGUE_COUNT;
            EXPECT_EQ(value(t, "ProfileValCount_1"), std::to_string(count));
            const std::string vals = value(t, "ProfileVals_1");
            // The values are separated by single spaces, so the space count plus one must equal
            // the sample count.
            EXPECT_EQ(static_cast<int>(std::count(vals.begin(), vals.end(), ' ')) + 1, count);
            // This matches the element count minus one seen with the hand-filled profile above.
            EXPECT_EQ(value(t, "NumElements_1"), std::to_string(p.SIP[0].ASP->BC - 1));
        }
    }
}

}  // namespace
