// Scripts in templates, run by prosil over scan files the engine saved: what
// a script writes, the tags it reads and adds, compile and run-time errors,
// and the cache of compiled scripts.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "process.h"
#include "psscript.h"
#include "pstypes.h"
#include "scan_files.h"

namespace {

using namespace prosiltest;

class Scripts : public ::testing::Test {
  protected:
    void SetUp() override {
        start_engine();
        ASSERT_EQ(write_scan_file(dir_ / "a.scn", kSymbols[0], 3), "");
        ASSERT_EQ(write_scan_file(dir_ / "b.scn", kSymbols[4], 2), "");
    }

    // prosil over `files` with the template `text`.
    ProcessResult report(const std::string &text, const std::vector<std::string> &files = {"a.scn"}) {
        write_file(dir_ / "t.txt", text);
        std::vector<std::string> args{"-t", "t.txt"};
        args.insert(args.end(), files.begin(), files.end());
        return run_prosil(args, {.cwd = dir_.path(), .program = {}, .env = {}});
    }

    TempFolder dir_;
};

TEST_F(Scripts, OutputIsExactlyWhatTheScriptWrote) {
    write_file(dir_ / "w.pas", "begin\r\n  PSWrite('w' + PSGetTagResult('Code'));\r\nend.\r\n");
    struct Case {
        std::string text;
        std::string out;
    };
    const Case cases[] = {
        // A, B and one line feed; the block adds nothing of its own.
        {"[%beginscript%\nbegin PSWrite('A'); PSWriteln('B'); end.\n%endscript%]", "[AB\n]\n"},
        {"%beginscript%begin PSWrite('A'); PSWriteln('B') end.%endscript%\nnext", "AB\nnext\n"},
        {"x%beginscript%begin end.%endscript%y %Code%", "xy 5901234123037\n"},
        {"%beginscript%begin pswrite('a'); PSWRITELN('') end.%endscript%", "a\n"},
        // Tags in any letter case; a missing one is empty and no error.
        {"%beginscript%\nbegin\n  PSWrite('[' + PSGetTagResult('NoSuchTag') + '][' + PSGetTagResult('cOdE') + '][' +\n"
         "    PSGetTagResult('ScanIndex') + '][' + PSGetTagResult('PluginIndex') + ']');\nend.\n%endscript%",
         "[][5901234123037][1][none]"},
        {"%beginscript%begin PSWrite(PSGetTagResult('Grade_3') + '=' + PSGetTagResult('grade_4') + '.') end.%endscript%"
         " %Grade_3%",
         "4.0=. 4.0\n"},
        // An included script runs at every use, here once per scan.
        {"%beginscans%[%IncludeScript w.pas%]%endscans%", "[w5901234123037][w5901234123037][w5901234123037]\n"},
        // Text that looks like tags is not substituted inside a script.
        {"%beginscript%begin PSWrite('%Code% 100%%') end.\n%endscript%", "%Code% 100%%"},
    };
    for (const Case &c : cases) {
        const ProcessResult r = report(c.text);
        EXPECT_EQ(r.exit_code, 0) << c.text;
        EXPECT_EQ(r.out, c.out) << c.text;
        EXPECT_EQ(r.err, "") << c.text;
    }
}

TEST_F(Scripts, TagsAddedByAScriptLastForTheirScanFile) {
    // The first script of each file adds a tag that the rest of the report
    // uses; a stale tag from the previous file would show.
    const ProcessResult r = report(
        "%beginscript%\n"
        "begin\n"
        "  if PSGetTagResult('MyTag') <> '' then PSWrite('stale! ');\n"
        "  PSAddTagResult('MyTag', 'of ' + PSGetTagResult('Filename'));\n"
        "  PSAddTagResult('Grade', '0.0');\n"
        "end.\n"
        "%endscript%\n"
        "%mytag%, grade %Grade%%beginscans% %MYTAG%/%scanindex%%endscans%\n"
        "%beginscript%begin PSWriteln(PSGetTagResult('mytag')) end.%endscript%",
        {"a.scn", "b.scn"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out,
              "of a.scn, grade 4.0 of a.scn/1 of a.scn/2 of a.scn/3\nof a.scn\n"
              "of b.scn, grade 4.0 of b.scn/1 of b.scn/2\nof b.scn\n");
    EXPECT_EQ(r.err, "Adding Grade=0.0 failed!\nAdding Grade=0.0 failed!\n");
}

TEST_F(Scripts, CompileErrorsAreReportedAtEveryUse) {
    struct Case {
        std::string script;
        std::string message;
    };
    const Case cases[] = {
        {"\nbegin\n  PSWrite(Foo);\nend.\n", " Error 3:11: Unknown identifier 'Foo'"},
        {"uses SysUtils;\nbegin end.\n", " Error 1:6: Unit 'SysUtils' not found"},
        {"begin\n  PSWrite(1, 2);\nend.\n", " Error 2:3: Too many actual parameters for 'PSWrite'"},
        {"begin PSWrite('unended); end.\n", " Error 1:15: Unterminated string"},
        // What is not one of the four host routines does not exist.
        {"begin Writeln('x') end.\n", " Error 1:7: Unknown identifier 'Writeln'"},
    };
    for (const Case &c : cases) {
        write_file(dir_ / "bad.pas", c.script);
        // Inline once per file, and included once per scan: every use is
        // compiled again and reported again, and the report goes on.
        const ProcessResult r =
            report("a%beginscript%" + c.script + "%endscript%b\n%beginscans%<%IncludeScript bad.pas%>%endscans%",
                   {"a.scn", "b.scn"});
        EXPECT_EQ(r.exit_code, 0) << c.script;
        EXPECT_EQ(r.out, "ab\n<><><>\nab\n<><>\n") << c.script;
        std::string expected;
        for (int use = 0; use < 1 + 3 + 1 + 2; ++use) expected += "Compile error:\n" + c.message + "\n";
        EXPECT_EQ(r.err, expected) << c.script;
    }
}

TEST_F(Scripts, RunTimeErrorsDiscardWhatWasWritten) {
    struct Case {
        const char *statements;
        const char *error;
    };
    const Case cases[] = {
        {"i := 0; PSWrite(IntToStr(10 div i));", "Division by zero"},
        {"SetLength(a, 3); a[3] := 1;", "Index 3 out of range 0..2"},
        {"i := StrToInt(PSGetTagResult('Code') + 'x');", "Invalid integer: '5901234123037x'"},
        {"PSWrite(IntToStr(Deep(1)));", "Stack overflow"},
        {"SetLength(a, 2000000000);", "Out of memory"},
        {"PSWrite(Copy(PSGetTagResult('Code'), 1, 3)); i := 300; PSWrite(Chr(i));",
         "Character code 300 out of range 0..255"},
    };
    for (const Case &c : cases) {
        const ProcessResult r = report(std::string("<%beginscript%\n"
                                                   "var i: Integer; a: array of Integer;\n"
                                                   "function Deep(n: Integer): Integer;\n"
                                                   "begin Result := Deep(n + 1) + 1; end;\n"
                                                   "begin\n"
                                                   "  PSWriteln('written before the error');\n  ") +
                                       c.statements + "\nend.\n%endscript%>\n%Code%");
        EXPECT_EQ(r.exit_code, 0) << c.error;
        EXPECT_EQ(r.out, "<>\n5901234123037\n") << c.error;
        const std::regex message("Error executing script: (.*) at ([0-9]+)\n");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(r.err, m, message)) << r.err;
        EXPECT_EQ(m[1], c.error);
    }
}

TEST_F(Scripts, ElevenScriptsInOneTemplate) {
    // Eleven script files, each used once per scan of two files: every use
    // writes its text whether or not its compiled code was kept.
    std::string text = "%beginscans%";
    std::string per_scan;
    for (int k = 0; k < 11; ++k) {
        const std::string name = "s" + std::to_string(k) + ".pas";
        write_file(dir_ / name, "begin PSWrite('" + std::to_string(k) + ",') end.\n");
        text += "%IncludeScript " + name + "%";
        per_scan += std::to_string(k) + ",";
    }
    const ProcessResult r = report(text + "%endscans%", {"a.scn", "b.scn"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, per_scan + per_scan + per_scan + "\n" + per_scan + per_scan + "\n");
    EXPECT_EQ(r.err, "");
}

// The cache itself, inside this process: prosil runs scripts exactly so.
TEST(ScriptCache, KeepsTenScriptsByTheirExactText) {
    prosil::TagTable table;
    table.add("Code", "X1");
    prosil::init_script(&table);
    ASSERT_EQ(prosil::script_cache_stats().cached, 0u);
    const auto compilations = [] { return prosil::script_cache_stats().compilations; };
    const auto cached = [] { return prosil::script_cache_stats().cached; };

    // Scripts that differ only in letter case or spacing are different
    // texts: three entries.
    const std::string variants[] = {
        "begin PSWrite(PSGetTagResult('Code')) end.\n",
        "BEGIN PSWrite(PSGetTagResult('Code')) END.\n",
        "begin  PSWrite(PSGetTagResult('Code')) end.\n",
    };
    for (int round = 0; round < 2; ++round)
        for (const std::string &s : variants) EXPECT_EQ(prosil::exec_script(s), "X1");
    EXPECT_EQ(compilations(), 3u);
    EXPECT_EQ(cached(), 3u);

    // A script that fails, to compile or to run, is not kept: it is
    // compiled at every use.
    testing::internal::CaptureStderr();
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(prosil::exec_script("begin PSWrite('x'); PSWrite(IntToStr(StrToInt('y'))) end.\n"), "");
        EXPECT_EQ(prosil::exec_script("begin PSWrite('x') end\n"), "");
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(compilations(), 7u);
    EXPECT_EQ(cached(), 3u);
    EXPECT_EQ(err.find("Error executing script: Invalid integer: 'y' at "), 0u) << err;

    // Seven more fill the ten entries; an eleventh is compiled at every use,
    // and the first ten are not.
    std::vector<std::string> more;
    for (int k = 0; k < 8; ++k) more.push_back("begin PSWrite('" + std::to_string(k) + "') end.\n");
    for (int round = 0; round < 3; ++round)
        for (int k = 0; k < 8; ++k) EXPECT_EQ(prosil::exec_script(more[static_cast<size_t>(k)]), std::to_string(k));
    EXPECT_EQ(cached(), 10u);
    EXPECT_EQ(compilations(), 7u + 7u + 3u);
    for (const std::string &s : variants) EXPECT_EQ(prosil::exec_script(s), "X1");
    EXPECT_EQ(compilations(), 7u + 7u + 3u);

    // The current table is the one of the scan file being reported.
    prosil::TagTable next;
    next.add("Code", "Y2");
    prosil::init_script(&next);
    EXPECT_EQ(prosil::exec_script(variants[0]), "Y2");
    prosil::init_script(nullptr);
    EXPECT_EQ(prosil::exec_script(variants[0]), "");
    EXPECT_EQ(compilations(), 7u + 7u + 3u);
}

}  // namespace
