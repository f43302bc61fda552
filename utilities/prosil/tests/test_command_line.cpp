// prosil's command line run as a process: every message and exit code of
// the option checks, of opening the run's files and of loading scan files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "process.h"
#include "scan_files.h"

namespace {

using namespace prosiltest;

// The standard error of every run that prints usage, which must match prosil's text character for
// character.
const std::string kUsage =
    "Prosil, version 0.0.4\n"
    "Report generator of the Zanmor barcode verification suite:\n"
    "fills a text template with the grades and measurements of stored scan files,\n"
    "one report per scan file.\n"
    "\n"
    "Usage: prosil [options] <scan file/s>\n"
    "\n"
    "Options:\n"
    "  -t <template file> the template file to process (required)\n"
    "  -c <mervo ini>  mervo ini file to use\n"
    "  -o <output file>   file to write the results to (default is standard output)\n"
    "  -e <extension>     output file extension (when using multiple scan files)\n"
    "  -l <log file>      log file to write to (use \"-\" to write to standard output)\n"
    "  -i <input list>    text file with list of scan files to process (one per line)\n"
    "\n"
    "  -r  recurse sub-directories\n"
    "  -v  verbose output (to standard error)\n"
    "  -a  append output file (when using multiple scan files)\n"
    "  -k  keep going when a scan file can not be opened\n"
    "  -g  show all available tags and their values\n"
    "  -d  Disable GS-1 General Specifications\n"
    "  -h  display these usage instructions\n";

// Each test gets a fresh folder holding a one-scan file of kSymbols[0] and two files that are not
// scans. It also holds a template that prints the %Filename% and %Code% tags and an ini file with
// nothing but a section header.
class CommandLine : public ::testing::Test {
  protected:
    void SetUp() override {
        // Must come before write_scan_file, which needs the engine running.
        start_engine();
        // On failure, ASSERT stops SetUp, so no test runs without good.scn.
        ASSERT_EQ(write_scan_file(dir_ / "good.scn", kSymbols[0], 1), "");
        write_file(dir_ / "bad.scn", "not a scan file\n");
        write_file(dir_ / "bad.txt", "not a scan file either\n");
        write_file(dir_ / "t.txt", "%Filename%: %Code%\n");
        write_file(dir_ / "bad.ini", "[General]\n");
    }

    // Runs prosil in the test folder.
    ProcessResult prosil(const std::vector<std::string> &args) { return run_prosil(args, {.cwd = dir_.path()}); }

    // Constructed before SetUp and removed with the fixture, so no files carry over between tests.
    TempFolder dir_;
};

// One run's expected exit code and standard error; out defaults to empty because most failing runs
// print no report.
struct Case {
    const char *title;
    std::vector<std::string> args;
    int exit_code;
    std::string err;
    std::string out = {};
};

// The title goes into each failure message, so a failing row can be found in the table.
void check(const Case &c, const ProcessResult &r) {
    EXPECT_EQ(r.exit_code, c.exit_code) << c.title;
    EXPECT_EQ(r.err, c.err) << c.title;
    EXPECT_EQ(r.out, c.out) << c.title;
}

// Every option error exits with 1 before any file is opened; the last case shows that an empty -o
// is reported before a missing template that comes after it.
TEST_F(CommandLine, OptionChecks) {
    const Case cases[] = {
        {"no arguments", {}, 1, kUsage},
        {"-h", {"-h"}, 1, kUsage},
        {"-h after good options", {"-t", "t.txt", "good.scn", "-h"}, 1, kUsage},
        {"an unknown option", {"-t", "t.txt", "-x", "good.scn"}, 1, kUsage},
        {"a missing argument", {"good.scn", "-t"}, 1, kUsage},
        {"a missing template", {"-t", "missing.txt", "good.scn"}, 1, "\"missing.txt\" doesn't exist!\n"},
        {"a folder as template", {"-t", ".", "good.scn"}, 1, "\".\" doesn't exist!\n"},
        {"a missing ini file", {"-c", "missing.ini", "-t", "t.txt", "good.scn"}, 1, "\"missing.ini\" doesn't exist!\n"},
        {"no template", {"good.scn"}, 1, "Template file must be specified (use -t)\n"},
        {"no input", {"-t", "t.txt"}, 1, "No input file specified!\n"},
        {"a missing first input", {"-t", "t.txt", "nope.scn", "good.scn"}, 1, "\"nope.scn\" doesn't exist!\n"},
        {"an empty output name", {"-t", "t.txt", "-o", "", "good.scn"}, 1, "Output file name must be given with -o!\n"},
        {"an empty extension", {"-t", "t.txt", "-e", "", "good.scn"}, 1, "Extension must be given with -e!\n"},
        {"an empty log name",
         {"-t", "t.txt", "-l", "", "good.scn"},
         1,
         "Log file name (or \"-\") must be given with -l!\n"},
        {"an empty list name",
         {"-t", "t.txt", "-i", "", "good.scn"},
         1,
         "Input list file name must be given with -i!\n"},
        {"log and report both on standard output",
         {"-t", "t.txt", "-l", "-", "good.scn"},
         1,
         "Cannot write both log and output to standard output, please specify a filename for one (or both) of "
         "them!\n"},
        {"the first failing option decides",
         {"-o", "", "-t", "missing.txt"},
         1,
         "Output file name must be given with -o!\n"},
    };
    // Each case is a separate process started in the test folder, so relative names such as t.txt
    // resolve there.
    for (const Case &c : cases) check(c, prosil(c.args));
}

TEST_F(CommandLine, AcceptedForms) {
    // The template filled for good.scn, whose Code tag is kSymbols[0].code.
    const std::string report = "good.scn: 5901234123037\n";
    const Case cases[] = {
        {"inputs before options", {"good.scn", "-t", "t.txt"}, 0, "", report},
        {"an attached argument", {"-tt.txt", "good.scn"}, 0, "", report},
        {"-p with an argument", {"-p", "anything", "-t", "t.txt", "good.scn"}, 0, "", report},
        {"-d", {"-d", "-t", "t.txt", "good.scn"}, 0, "", report},
        {"inputs after --", {"-t", "t.txt", "--", "good.scn"}, 0, "", report},
        {"the engine's ini file", {"-c", SHIPPED_INI, "-t", "t.txt", "good.scn"}, 0, "", report},
        {"the log on standard output",
         {"-t", "t.txt", "-l", "-", "-o", "r.txt", "good.scn"},
         0,
         "",
         dir_.path().string() + "/good.scn\n"},
    };
    for (const Case &c : cases) check(c, prosil(c.args));
}

TEST_F(CommandLine, NoIniBesideTheProgram) {
    // A copy of prosil in a folder without mervo.ini (the engine library is
    // found through the library path).
    fs::copy_file(PROSIL_EXE, dir_.path() / "prosil");
    // Without -c, the copy finds no ini file beside itself and exits with 1.
    const ProcessResult r =
        run_prosil({"-t", "t.txt", "good.scn"},
                   {.cwd = dir_.path(), .program = dir_ / "prosil", .env = {"LD_LIBRARY_PATH=" PROSIL_BIN_DIR}});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "No mervo ini file found (use -c to specify)!\n");
}

// Files named correctly that still cannot be opened exit with 2, and the message carries the
// system's error text; reading /proc/self/mem fails with an input/output error.
TEST_F(CommandLine, OpeningTheRunsFiles) {
    const Case cases[] = {
        {"an unreadable template",
         {"-t", "/proc/self/mem", "good.scn"},
         2,
         "Could not open template file \"/proc/self/mem\" for reading (Input/output error)!\n"},
        {"an output that cannot be created",
         {"-t", "t.txt", "-o", "no/such/out.txt", "good.scn"},
         2,
         "Could not create output file \"no/such/out.txt\" for writing (No such file or directory)!\n"},
        {"an output that cannot be appended to",
         {"-t", "t.txt", "-a", "-o", "no/such/out.txt", "good.scn"},
         2,
         "Could not open output file \"no/such/out.txt\" for appending (No such file or directory)!\n"},
        {"a log that cannot be created",
         {"-t", "t.txt", "-l", "no/such/log", "good.scn"},
         2,
         "Could not create log file \"no/such/log\" for writing (No such file or directory)!\n"},
        {"a list that cannot be opened",
         {"-t", "t.txt", "-i", "no/such/list"},
         2,
         "Could not open input list file \"no/such/list\" for reading (No such file or directory)!\n"},
        {"an engine that refuses its ini file",
         {"-c", "bad.ini", "-t", "t.txt", "good.scn"},
         2,
         "Mervo init(\"bad.ini\") failed (-2)!\n"},
    };
    for (const Case &c : cases) check(c, prosil(c.args));
}

// Scan files that fail to load exit with 3, and reports already made for earlier inputs are still
// printed. Files other than .scn fail without a message, and -k carries on to exit 0 while still
// naming the .scn that failed.
TEST_F(CommandLine, ScanFilesThatDoNotLoad) {
    const std::string report = "good.scn: 5901234123037\n";
    const Case cases[] = {
        {"a bad .scn file ends the run",
         {"-t", "t.txt", "bad.scn", "good.scn"},
         3,
         "Failed to load \"bad.scn\" (-1)!\n"},
        {"the extension in any letter case",
         {"-t", "t.txt", "good.scn", "BAD.SCN"},
         3,
         "Failed to load \"BAD.SCN\" (-1)!\n",
         report},
        {"other files fail silently", {"-t", "t.txt", "good.scn", "bad.txt", "good.scn"}, 3, "", report},
        {"an input that does not exist",
         {"-t", "t.txt", "good.scn", "nope.scn"},
         3,
         "Failed to load \"nope.scn\" (-1)!\n",
         report},
        {"keep going",
         {"-k", "-t", "t.txt", "good.scn", "bad.scn", "bad.txt", "good.scn"},
         0,
         "Failed to load \"bad.scn\" (-1)!\n",
         report + report},
    };
    for (const Case &c : cases) {
        // BAD.SCN is written just before the one run that names it.
        if (std::string(c.title) == "the extension in any letter case") write_file(dir_ / "BAD.SCN", "x\n");
        check(c, prosil(c.args));
    }
}

// The messages come in a fixed order, and the default ini path is the one beside the program.
// Under -v a failing .txt file is reported, although it is silent otherwise.
TEST_F(CommandLine, VerboseMessages) {
    const ProcessResult r = prosil({"-v", "-k", "-t", "t.txt", "-o", "r.txt", "good.scn", "bad.txt"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, std::string("InitOpts OK\n  Mervo ini: ") + PROSIL_BIN_DIR +
                         "/mervo.ini\n  Template: t.txt\n  Input: good.scn\n  Output: r.txt\nInitPs OK\n"
                         "Failed to load \"bad.txt\" (-1)!\nDone\n");
    // The report goes to r.txt, which keeps standard output empty.
    EXPECT_EQ(read_file(dir_.path() / "r.txt"), "good.scn: 5901234123037\n");
}

TEST_F(CommandLine, ReportTextThatCannotBeWritten) {
    // /dev/full opens normally but every write to it fails, so this exercises the write error
    // path, exit 2.
    const ProcessResult r = prosil({"-t", "t.txt", "-o", "/dev/full", "good.scn"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "Could not write output file \"/dev/full\" (No space left on device)!\n");
}

TEST_F(CommandLine, HostBlockThatDoesNotFitTheBuffer) {
    // The plug-in buffer holds 65,536 bytes with the zero byte after the
    // block: a larger block fails the load.
    ASSERT_EQ(write_scan_file(dir_ / "big.scn", kSymbols[0], 1, std::string(65536, 'x')), "");
    // 65,535 bytes plus the zero byte exactly fill the buffer.
    ASSERT_EQ(write_scan_file(dir_ / "fits.scn", kSymbols[0], 1, std::string(65535, 'x')), "");
    check({"too big", {"-t", "t.txt", "big.scn"}, 3, "Failed to load \"big.scn\" (-101)!\n"},
          prosil({"-t", "t.txt", "big.scn"}));
    // Only the expectations of this Case are used, so its argument list is left empty.
    check({"fits", {}, 0, "", "fits.scn: 5901234123037\n"}, prosil({"-t", "t.txt", "fits.scn"}));
}

}  // namespace
