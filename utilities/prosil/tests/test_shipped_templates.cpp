// The templates shipped beside prosil, run over scan files the engine saved
// from rendered symbols and over containers filled by hand: the HTML page
// read back by a real HTML parser (xmllint), the plain-text report and the
// CSV summary.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "scan_files.h"

namespace {

using namespace prosiltest;

constexpr const char *kXmllint = "/usr/bin/xmllint";
constexpr const char *kTwoResults = "Check,Print check,Layout\nHead,PRINT=passed,LAYOUT=3 mm\nLAYOUT=-1";

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> split(const std::string &text, char separator) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (size_t next; (next = text.find(separator, at)) != std::string::npos; at = next + 1)
        parts.push_back(text.substr(at, next - at));
    parts.push_back(text.substr(at));
    return parts;
}

class ShippedTemplates : public ::testing::Test {
  protected:
    void SetUp() override {
        start_engine();
        mervo_plugins_init(nullptr, 0);
    }

    ProcessResult prosil(const std::vector<std::string> &args) { return run_prosil(args, {dir_.path(), {}, {}}); }

    ProcessResult xmllint(const std::vector<std::string> &args) {
        return run_prosil(args, {dir_.path(), kXmllint, {}});
    }

    // The XPath value of `expression` in an HTML page, as xmllint's HTML
    // parser reads it (text in UTF-8).
    std::string html_xpath(const std::string &page, const std::string &expression) {
        const ProcessResult r = xmllint({"--html", "--xpath", expression, page});
        EXPECT_EQ(r.exit_code, 0) << expression << "\n" << r.err;
        return r.out.ends_with('\n') ? r.out.substr(0, r.out.size() - 1) : r.out;
    }

    // A container with one decoded text (named as Code 128) in one scan
    // without a profile, saved by the engine under `name`.
    std::string hand_filled(const std::string &name, const std::string &cooked) {
        Polyscan p = new_container();
        p->NUMSCANS = 1;
        for (CODEINFO_T *c : {&p->AVGE[0], p->SIP[0].COP}) {
            *c->SYMP = C128;
            c->COOKED[0] = static_cast<char>(cooked.size());
            std::memcpy(c->COOKED + 1, cooked.data(), cooked.size());
        }
        std::snprintf(p->VERSION, VERSIONLENGTH, "hand <made>; 2.0.26.4");
        p->WHEN = kScanTime;
        const std::string file = dir_ / name;
        EXPECT_EQ(mervo_savepsp(p.get(), file.c_str(), 0, nullptr), 0);
        return file;
    }

    TempFolder dir_;
};

// The only complaints of libxml2's HTML parser (an HTML 4 parser) about a
// sound page are the names of elements newer than HTML 4 and of inline SVG.
void expect_sound_html(const ProcessResult &r, const std::string &page) {
    EXPECT_EQ(r.exit_code, 0) << page;
    const std::regex known(
        "^.*: HTML parser error : Tag (main|header|section|footer|figure|figcaption|svg|rect|line|"
        "text|path) invalid$");
    const std::vector<std::string> lines = lines_of(r.err);
    // Each complaint is three lines: the message, the text, a caret.
    for (size_t i = 0; i < lines.size(); i += 3)
        EXPECT_TRUE(std::regex_match(lines[i], known)) << page << ": " << lines[i];
}

TEST_F(ShippedTemplates, HtmlPageOfEverySymbolWithAPlotOfEveryScan) {
    fs::create_directories(dir_.path() / "pages");
    std::vector<std::string> files;
    for (size_t k = 0; k < kSymbolCount; ++k) {
        files.push_back("s" + std::to_string(k) + ".scn");
        ASSERT_EQ(write_scan_file(dir_ / files.back(), kSymbols[k], k == 0 ? 1 : 10, k == 1 ? kTwoResults : ""), "");
    }
    std::vector<std::string> args{"-t", PROSIL_BIN_DIR "/report.html", "-o", "pages"};
    args.insert(args.end(), files.begin(), files.end());
    const ProcessResult r = prosil(args);
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");

    // What the plots must show: each scan's profile values.
    write_file(dir_ / "profiles.txt", "%beginscans%\n%ProfileValCount_n%:%ProfileVals_n%\n%endscans%");
    for (size_t k = 0; k < kSymbolCount; ++k) {
        SCOPED_TRACE(kSymbols[k].title);
        const std::string page = "pages/s" + std::to_string(k) + ".html";
        const std::string html = read_file(dir_.path() / page);

        // Read by the HTML parser and, stricter, as XML: every element closed,
        // every attribute quoted, every reference known.
        expect_sound_html(xmllint({"--html", "--noout", page}), page);
        const ProcessResult xml = xmllint({"--noout", page});
        EXPECT_EQ(xml.exit_code, 0) << xml.err;
        EXPECT_EQ(xml.err, "");

        // Self-contained: no script, nothing fetched, plain ASCII.
        EXPECT_EQ(html_xpath(page, "count(//script|//@src|//@href|//link|//iframe|//object)"), "0");
        for (const char c : html) ASSERT_EQ(static_cast<unsigned char>(c) & 0x80, 0) << "a byte above 127";

        // The symbol, its grade and the eight grades with their letters.
        EXPECT_EQ(html_xpath(page, "string(//h1)"), kSymbols[k].code);
        EXPECT_EQ(html_xpath(page, "string(//span[@class='pill'])"), kSymbols[k].name);
        const std::string letter = html_xpath(page, "string(//div[@class='letter'])");
        EXPECT_TRUE(std::regex_match(letter, std::regex("[ABCDF]"))) << letter;
        EXPECT_EQ(html_xpath(page, "string(//tr[@class='overall']//span)"), letter);
        EXPECT_EQ(html_xpath(page, "count(//section[1]//tr/td[4]/span[starts-with(@class,'g g')])"), "8");

        // One plot per scan, each level one profile value, in order.
        const ProcessResult expected = prosil({"-t", "profiles.txt", files[k]});
        std::vector<std::string> profiles;
        for (const std::string &line : lines_of(expected.out))
            if (!line.empty()) profiles.push_back(line);
        ASSERT_EQ(profiles.size(), k == 0 ? 1u : 10u);
        const std::string paths = html_xpath(page, "//path[@class='profile']/@d");
        const std::vector<std::string> ds = lines_of(paths);
        ASSERT_EQ(ds.size(), profiles.size()) << paths.substr(0, 200);
        for (size_t s = 0; s < ds.size(); ++s) {
            // ' d="M0 80h1V80h1V77...h1"': the first level, then "h1V" and the
            // next level for every further value, then "h1".
            std::smatch d;
            ASSERT_TRUE(std::regex_match(ds[s], d, std::regex(R"( d="M0 ([0-9]+(h1V[0-9]+)*)h1")")))
                << ds[s].substr(0, 80);
            const std::string levels = std::regex_replace(d[1].str(), std::regex("h1V"), " ");
            const size_t colon = profiles[s].find(':');
            EXPECT_EQ(levels, profiles[s].substr(colon + 1)) << "scan " << s + 1;
            EXPECT_EQ(std::to_string(split(levels, ' ').size()), profiles[s].substr(0, colon)) << "scan " << s + 1;
        }
        // The threshold, Rmin and Rmax lines of each scan.
        for (const char *line : {"rmax", "gt", "rmin"})
            EXPECT_EQ(html_xpath(page, std::string("count(//line[@class='") + line + "'])"),
                      std::to_string(profiles.size()))
                << line;

        // Plug-in results only where the file has some.
        EXPECT_EQ(html_xpath(page, "count(//section[contains(@class,'none')])"), k == 1 ? "0" : "1");
    }
    EXPECT_EQ(html_xpath("pages/s1.html", "string(//section[contains(@class,'plugins')]//tr[2])"),
              "PRINTPrint checkpassedPass (1)");
}

TEST_F(ShippedTemplates, HtmlPageShowsEveryTextAsText) {
    // Markup, a control code, a function character and an unreadable
    // character in the data; markup and UTF-8 in the file name; markup in
    // the plug-in texts and in the program name.
    const std::string data = "<b>&\"x'\x1d\x80\xff";
    fs::create_directories(dir_.path() / "pages");
    const std::string file = hand_filled("\xc3\xa9 <1>.scn", data);
    const ProcessResult r = prosil({"-t", PROSIL_BIN_DIR "/report.html", "-o", "pages", file});
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    const std::string page = "pages/\xc3\xa9 <1>.html";
    expect_sound_html(xmllint({"--html", "--noout", page}), page);
    EXPECT_EQ(xmllint({"--noout", page}).err, "");
    // Guillemets around the control name, superscript one, replacement
    // character; the page's text is what the tags hold.
    EXPECT_EQ(html_xpath(page, "string(//h1)"),
              "<b>&\"x'\xc2\xab"
              "GS\xc2\xbb\xc2\xb9\xef\xbf\xbd");
    EXPECT_EQ(html_xpath(page, "string(//title)"),
              "<b>&\"x'\xc2\xab"
              "GS\xc2\xbb\xc2\xb9\xef\xbf\xbd \xe2\x80\x93 Code 128 \xe2\x80\x93 \xc3\xa9 <1>.scn");
    EXPECT_NE(html_xpath(page, "string(//footer)").find("stored by hand <made> with engine 2.0.26.4"),
              std::string::npos);
    // A scan without a profile has no plot.
    EXPECT_EQ(html_xpath(page, "count(//path[@class='profile'])"), "0");
    EXPECT_EQ(html_xpath(page, "string(//p[@class='noprofile'])"), "Scan 1: no profile recorded");
}

TEST_F(ShippedTemplates, PlainTextReport) {
    ASSERT_EQ(write_scan_file(dir_ / "a.scn", kSymbols[4], 3, kTwoResults), "");
    const ProcessResult r = prosil({"-t", PROSIL_BIN_DIR "/report.txt", "a.scn"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    for (const char *expected : {
             "\nSymbol          Code 39 \"ZANMOR-39\"\n",
             "\nCheck digit     read Not checked, calculated Not checked, correct: True\n",
             "\n  scan  grade   Dec Rmn SC  EC  MOD Def Dcd  Rmin Rmax   SC   EC  MOD  Def  Dcd   GT   quiet zones L/R",
             "\n     3  4.0 A   A   A   A   A   A   A   A  ",
             "\n  scan  3  char  0  ",
             "\nPLUG-IN RESULTS: 2\n  PRINT: Print check, \"passed\": Pass (1)\n  LAYOUT: Layout, \"3 mm\": Fail "
             "(-1)\n",
         })
        EXPECT_NE(r.out.find(expected), std::string::npos) << expected << "\n" << r.out;
    // Every parameter row of the table has a value, a grade and a worst grade.
    const std::regex row(R"(  (Rmin|Symbol contrast|Minimum edge contrast|Modulation|Defects|Decodability) +)"
                         R"([0-9]+ %   [0-4]\.[0-9] [ABCDF]   [0-4]\.[0-9] [ABCDF])");
    int rows = 0;
    for (const std::string &line : lines_of(r.out)) rows += std::regex_match(line, row) ? 1 : 0;
    EXPECT_EQ(rows, 6);
}

TEST_F(ShippedTemplates, CsvSummaryLinePerScanFile) {
    fs::create_directories(dir_.path() / "in");
    for (size_t k = 0; k < kSymbolCount; ++k)
        ASSERT_EQ(write_scan_file(dir_ / ("in/s" + std::to_string(k) + ".scn"), kSymbols[k], 2), "");
    struct Case {
        const char *data;
        const char *field;  // as the CSV line holds it
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"=SUM(A1:A9)", "'=SUM(A1:A9)"},
        {"+1", "'+1"},
        {"-2,\"3\"", "\"'-2,\"\"3\"\"\""},
        {"@x", "'@x"},
    };
    for (size_t k = 0; k < std::size(cases); ++k) hand_filled("in/h" + std::to_string(k) + ".scn", cases[k].data);

    // Appended file by file over a folder.
    for (int run = 0; run < 2; ++run) {
        const ProcessResult r = prosil({"-t", PROSIL_BIN_DIR "/summary.csv", "-a", "-o", "all.csv", "in"});
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
    }
    const std::vector<std::string> lines = lines_of(read_file(dir_.path() / "all.csv"));
    ASSERT_EQ(lines.size(), 2 * (kSymbolCount + std::size(cases)));
    const std::string folder = dir_.path().string() + "/in/";
    int symbols = 0;
    for (const std::string &line : lines) {
        if (line.starts_with("s")) {
            // s<k>.scn,<folder>,date,time,symbology,data,...: no quotes needed.
            const std::vector<std::string> fields = split(line, ',');
            ASSERT_EQ(fields.size(), 28u) << line;
            const SymbolCase &symbol = kSymbols[std::stoul(fields[0].substr(1))];
            EXPECT_EQ(fields[1], folder);
            EXPECT_EQ(fields[2], "2024-07-05");
            EXPECT_EQ(fields[4], symbol.name);
            EXPECT_EQ(fields[5], symbol.code);
            EXPECT_EQ(fields[6], "2");
            ++symbols;
            continue;
        }
        const size_t k = std::stoul(line.substr(1, line.find('.') - 1));
        ASSERT_LT(k, std::size(cases)) << line;
        const std::string start = "h" + std::to_string(k) + ".scn," + folder + ",2024-07-05,13:34:56,Code 128,";
        EXPECT_EQ(line.substr(0, start.size()), start);
        EXPECT_EQ(line.substr(start.size(), std::strlen(cases[k].field) + 3), std::string(cases[k].field) + ",1,")
            << line;
    }
    EXPECT_EQ(symbols, 2 * static_cast<int>(kSymbolCount));
}

}  // namespace
