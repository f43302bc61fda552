// Reports of prosil run as a process over scan files the engine saved from
// rendered symbols: every tag, every block kind, plug-in results, folders,
// input lists, output files, the log and the tag listing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"
#include "pstypes.h"
#include "scan_files.h"
#include "tags.h"

namespace {

using namespace prosiltest;

constexpr const char *kTwoResults = "Check,Print check,Layout\nHead,PRINT=passed,LAYOUT=3 mm\nLAYOUT=-1";

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> sorted_lines(const std::string &text) {
    std::vector<std::string> lines = lines_of(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

class Reports : public ::testing::Test {
  protected:
    // Sets TZ to UTC and calls tzset so the C library rereads it; times that tags_of converts
    // inside this process, through add_file_tags, are then UTC whatever zone the machine uses.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        start_engine();
        mervo_plugins_init(nullptr, 0);
    }

    // Runs the prosil binary with the temporary folder as its working directory, so relative paths
    // in args such as "t.txt" or "in/a.b.scn" resolve inside it; env entries such as "TZ=..." are
    // passed with the run.
    ProcessResult prosil(const std::vector<std::string> &args, std::vector<std::string> env = {}) {
        return run_prosil(args, {.cwd = dir_.path(), .env = std::move(env)});
    }

    // The tags of a file as the engine loads it here, with the file tags a
    // run gives it.
    prosil::TagTable tags_of(const std::string &file, const std::string &tpl) {
        // size goes in as the buffer's capacity and is passed by pointer to mervo_load; EXPECT
        // rather than ASSERT lets the test go on and report other failures if a load fails.
        int32_t size = 65536;
        std::vector<char> buffer(static_cast<size_t>(size));
        EXPECT_EQ(mervo_load(file.c_str(), &size, buffer.data()), 0);
        prosil::TagTable t;
        // Container tags are added before file tags, so the table's order is container tags first;
        // TagListing compares prosil's listing with this order.
        prosil::add_container_tags(t, *mervo_data(), true);
        std::vector<prosil::PluginData> plugins;
        // Names are appended to plugin_names_ and never cleared here, so a caller that loads more
        // than one file must clear the list first, as EveryTagOfEverySymbol does.
        for (int i = 0; i < mervo_plugin_result_count(); ++i) {
            const char *name = nullptr, *desc = nullptr, *output = nullptr;
            int32_t result = 0;
            mervo_plugin_result(i, &name, &desc, &output, &result);
            // PluginData takes name, output, description and result in that order, which differs
            // from the order mervo_plugin_result fills them.
            plugins.push_back({name, output, desc, result});
            plugin_names_.push_back(name);
        }
        prosil::add_file_tags(t, file, tpl, plugins);
        return t;
    }

    // A fresh temporary folder for each test, used as prosil's working directory and as the home
    // of every scan file and template.
    TempFolder dir_;
    // Plug-in names in the order the engine reports results; tags_of fills it and
    // EveryTagOfEverySymbol uses it to tell plug-in tags from overall ones.
    std::vector<std::string> plugin_names_;
};

// A name that ends in "_<number>" outside the plug-in family is a tag of one
// scan; its stem is the name without the number.
bool scan_stem(const std::string &key, std::string &stem) {
    // Plug-in tags are sorted out by their name suffix instead, so they never count as per-scan
    // tags.
    if (key.starts_with("plugin_")) return false;
    const size_t underscore = key.rfind('_');
    // Examples: "Grade_3" gives stem "Grade"; "a_b_12" gives "a_b" because rfind takes the last
    // underscore; "Grade_" and "Grade" are rejected, as is "Grade_3x" at the next check.
    if (underscore == std::string::npos || underscore + 1 == key.size()) return false;
    if (key.find_first_not_of("0123456789", underscore + 1) != std::string::npos) return false;
    stem = key.substr(0, underscore);
    return true;
}

// For each symbol, with one and with ten scans, and without and with the plug-in block, builds a
// template that names every tag of the table, runs prosil on it and compares the whole output with
// values taken from the same table.
TEST_F(Reports, EveryTagOfEverySymbol) {
    for (size_t k = 0; k < kSymbolCount; ++k) {
        for (const int scans : {1, 10}) {
            for (const char *block : {"", kTwoResults}) {
                SCOPED_TRACE(std::string(kSymbols[k].title) + ", " + std::to_string(scans) + " scans" +
                             (*block != '\0' ? ", plug-in results" : ""));
                // The same two paths are rewritten in each pass, so every pass starts from a new
                // scan file and template.
                const std::string file = dir_ / "symbol.scn", tpl = dir_ / "every.txt";
                ASSERT_EQ(write_scan_file(file, kSymbols[k], scans, block), "");
                // tags_of appends to the name list, so it must be emptied before each load or
                // names of earlier passes would be matched.
                plugin_names_.clear();
                const prosil::TagTable t = tags_of(file, tpl);

                // The template names every tag once: a scan's tags with "_n"
                // in a scans block, a plug-in's with "_n" in a plugins block.
                std::string overall, per_scan, per_plugin;
                std::vector<std::string> stems;
                std::set<std::string> seen;
                for (const prosil::TagTable::Tag &tag : t.tags()) {
                    const std::string key(tag.key);
                    std::string stem;
                    if (key == "scanindex" || key == "pluginindex") continue;  // the template's own names
                    if (scan_stem(key, stem)) {
                        // seen keeps one stem however many scans there are: with ten scans
                        // "Grade_1" to "Grade_10" yield the single stem "Grade", kept in
                        // first-seen order.
                        if (seen.insert(stem).second) stems.push_back(stem);
                        continue;
                    }
                    bool of_plugin = false;
                    // A key such as "plugin_output_print" ends in the suffix "_print" of one
                    // plug-in; every such key is marked, but only keys of the first plug-in write
                    // template lines, so each plug-in stem appears once.
                    for (const std::string &p : plugin_names_) {
                        const std::string suffix = "_" + prosil::lower_name(p);
                        if (!key.starts_with("plugin_") || !key.ends_with(suffix)) continue;
                        of_plugin = true;
                        // Comparing addresses picks out the first element of plugin_names_ even
                        // when two plug-ins share a name.
                        if (&p == &plugin_names_[0]) {
                            const std::string s = key.substr(0, key.size() - suffix.size());
                            // Example: "plugin_output_print" loses its suffix to give
                            // "plugin_output", and the line "plugin_output_n=%plugin_output_n%" is
                            // added.
                            per_plugin += s + "_n=%" + s + "_n%\n";
                        }
                    }
                    if (!of_plugin) overall += key + "=%" + key + "%\n";
                }
                for (const std::string &s : stems) per_scan += s + "_n=%" + s + "_n%\n";
                // Each block starts with the line end after its begin tag, so every repeat of the
                // block begins with "\n", then the index line; the line end after the end tag
                // follows the whole block.
                write_file(tpl, overall + "%beginscans%\n%scanindex%\n" + per_scan + "%endscans%\n" +
                                    "%beginplugins%\n%pluginindex%\n" + per_plugin + "%endplugins%\n");

                // What the table says each line becomes.
                std::string expected;
                for (const std::string &line : lines_of(overall)) {
                    const std::string key = line.substr(0, line.find('='));
                    // The key came from the table itself, so find cannot return null here.
                    expected += key + "=" + *t.find(key) + "\n";
                }
                for (int s = 1; s <= scans; ++s) {
                    expected += "\n" + std::to_string(s) + "\n";
                    for (const std::string &stem : stems) {
                        const std::string *v = t.find(stem + "_" + std::to_string(s));
                        // A scan lacking a per-scan tag yields an empty line: the line's text
                        // disappears but its line end stays.
                        expected += v != nullptr ? stem + "_n=" + *v + "\n" : "\n";
                    }
                }
                // The line end that follows %endscans% in the template.
                expected += "\n";
                for (const std::string &p : plugin_names_) {
                    expected += "\n" + p + "\n";
                    for (const std::string &line : lines_of(per_plugin)) {
                        // Cutting one character before '=' drops the "n" and keeps the underscore:
                        // "plugin_output_n=..." gives "plugin_output_", to which the plug-in name
                        // as reported is joined to form the key.
                        const std::string stem = line.substr(0, line.find('=') - 1);  // "plugin_output_"
                        expected += stem + "n=" + *t.find(stem + p) + "\n";
                    }
                }
                expected += "\n";

                const ProcessResult r = prosil({"-t", tpl, file});
                EXPECT_EQ(r.exit_code, 0);
                EXPECT_EQ(r.out, expected);
                // Scans of one symbol have the same characters, so every
                // scan has every per-scan tag.
                EXPECT_EQ(r.err, "");
                // With the block, PRINT's lines must appear exactly in template order and the
                // other plug-in must show return -1 with result Fail.
                if (*block != '\0') {
                    EXPECT_NE(r.out.find("\nPRINT\nplugin_name_n=PRINT\nplugin_output_n=passed\n"
                                         "plugin_desc_n=Print check\nplugin_return_n=1\nplugin_result_n=Pass\n"),
                              std::string::npos);
                    EXPECT_NE(r.out.find("plugin_return_n=-1\nplugin_result_n=Fail\n"), std::string::npos);
                }
            }
        }
    }
}

// Writes one ten-scan file per symbol and gives prosil the whole folder with the template from the
// build folder; each symbol's name and quoted code must show up, and so must the PRINT plug-in.
TEST_F(Reports, ShippedPlainTemplate) {
    for (size_t k = 0; k < kSymbolCount; ++k)
        ASSERT_EQ(write_scan_file(dir_ / ("s" + std::to_string(k) + ".scn"), kSymbols[k], 10, kTwoResults), "");
    const ProcessResult r = prosil({"-t", PROSIL_BIN_DIR "/plain.txt", dir_.path().string()});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    for (size_t k = 0; k < kSymbolCount; ++k) {
        const std::string symbol = std::string(kSymbols[k].name) + " \"" + kSymbols[k].code + "\"\n";
        EXPECT_NE(r.out.find(symbol), std::string::npos) << kSymbols[k].title;
    }
    EXPECT_NE(r.out.find("PRINT"), std::string::npos);
}

TEST_F(Reports, FoldersWithAndWithoutRecursion) {
    fs::create_directories(dir_.path() / "in" / "sub" / "deeper");
    ASSERT_EQ(write_scan_file(dir_ / "in/a.scn", kSymbols[0], 1), "");
    ASSERT_EQ(write_scan_file(dir_ / "in/sub/b.scn", kSymbols[1], 1), "");
    ASSERT_EQ(write_scan_file(dir_ / "in/sub/deeper/c", kSymbols[2], 1), "");  // any extension
    // A link back up the tree is not followed round for ever.
    fs::create_directory_symlink("..", dir_.path() / "in" / "sub" / "up");
    // The template has no final line end, yet each report in the output ends with one.
    write_file(dir_ / "t.txt", "%Filename% %Code%");

    // Without -r only files directly in the folder are read, so only a.scn is reported.
    const ProcessResult flat = prosil({"-t", "t.txt", "in"});
    EXPECT_EQ(flat.exit_code, 0);
    EXPECT_EQ(flat.out, "a.scn 5901234123037\n");

    // The trailing slash of "in/" is kept in the folder names that -v writes to standard error,
    // e.g. "in/sub/".
    const ProcessResult deep = prosil({"-r", "-v", "-t", "t.txt", "in/"});
    EXPECT_EQ(deep.exit_code, 0);
    EXPECT_EQ(sorted_lines(deep.out),
              (std::vector<std::string>{"a.scn 5901234123037", "b.scn 0036000291452", "c 90311017"}));
    for (const char *folder : {"in/", "in/sub/", "in/sub/deeper/", "in/sub/up/"})
        EXPECT_NE(deep.err.find(std::string("Entering directory: ") + folder + "\n"), std::string::npos) << folder;
}

TEST_F(Reports, OutputFilePerScanFile) {
    fs::create_directories(dir_.path() / "in");
    fs::create_directories(dir_.path() / "out");
    ASSERT_EQ(write_scan_file(dir_ / "in/a.b.scn", kSymbols[0], 1), "");
    write_file(dir_ / "t.txt", "%Code%");
    // A longer file already sits where the first report goes; the read back below must equal the
    // new report exactly, so the file is truncated rather than overwritten in place.
    write_file(dir_ / "in/a.b.txt", "an older, longer report that goes\n");

    struct Case {
        std::vector<std::string> args;
        const char *file;
    };
    // -e replaces only the last extension ("a.b.scn" becomes "a.b.txt") with or without a leading
    // dot; -o names a folder with or without a slash; without -e the template's extension is used.
    const Case cases[] = {
        {{"-e", "txt"}, "in/a.b.txt"},
        {{"-e", ".csv", "-a"}, "in/a.b.csv"},
        {{"-o", "out"}, "out/a.b.txt"},  // the template's extension
        {{"-o", "out/", "-e", "rep"}, "out/a.b.rep"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"-t", "t.txt", "in/a.b.scn"});
        const ProcessResult r = prosil(args);
        EXPECT_EQ(r.exit_code, 0) << c.file;
        // With an output file per scan file nothing goes to standard output.
        EXPECT_EQ(r.out, "") << c.file;
        EXPECT_EQ(read_file(dir_.path() / c.file), "5901234123037\n") << c.file;
    }

    // A report never takes the place of its scan file.
    const std::string scan = read_file(dir_.path() / "in/a.b.scn");
    // -e scn would name the scan file itself: the run writes an error, keeps exit code 0 and
    // leaves the scan file's bytes unchanged.
    const ProcessResult same = prosil({"-e", "scn", "-t", "t.txt", "in/a.b.scn"});
    EXPECT_EQ(same.exit_code, 0);
    EXPECT_EQ(same.err, "Could not create output file for writing (in/a.b.scn is the scan file itself)!\n");
    EXPECT_EQ(read_file(dir_.path() / "in/a.b.scn"), scan);

    // One that cannot be created is reported, and the run goes on.
    fs::create_directories(dir_.path() / "in/a.b.dir");
    ASSERT_EQ(write_scan_file(dir_ / "in/z.scn", kSymbols[1], 1), "");
    const ProcessResult blocked = prosil({"-e", "dir", "-t", "t.txt", "in/a.b.scn", "in/z.scn"});
    EXPECT_EQ(blocked.exit_code, 0);
    EXPECT_EQ(blocked.err, "Could not create output file for writing (Is a directory)!\n");
    EXPECT_EQ(read_file(dir_.path() / "in/z.dir"), "0036000291452\n");
}

TEST_F(Reports, SingleOutputFileRewrittenOrAppended) {
    ASSERT_EQ(write_scan_file(dir_ / "a.scn", kSymbols[0], 1), "");
    write_file(dir_ / "t.txt", "%Code%");
    // Without -a each run rewrites r.txt, so two runs leave a single report.
    for (int run = 0; run < 2; ++run) EXPECT_EQ(prosil({"-t", "t.txt", "-o", "r.txt", "a.scn"}).exit_code, 0);
    EXPECT_EQ(read_file(dir_.path() / "r.txt"), "5901234123037\n");
    // With -a each of two runs appends one report per input, so the file ends with 1 + 2 + 2 = 5
    // lines.
    for (int run = 0; run < 2; ++run)
        EXPECT_EQ(prosil({"-a", "-t", "t.txt", "-o", "r.txt", "a.scn", "a.scn"}).exit_code, 0);
    std::string five;
    for (int i = 0; i < 5; ++i) five += "5901234123037\n";
    EXPECT_EQ(read_file(dir_.path() / "r.txt"), five);
}

TEST_F(Reports, InputListAndLog) {
    ASSERT_EQ(write_scan_file(dir_ / "a.scn", kSymbols[0], 1), "");
    ASSERT_EQ(write_scan_file(dir_ / "b.scn", kSymbols[1], 1), "");
    write_file(dir_ / "t.txt", "%Filename%");
    // The list mixes a CRLF line end, an absolute path and a repeated entry; the output shows the
    // CR is dropped, the absolute path reports as "a.scn", and the repeat is reported again.
    write_file(dir_ / "list.txt", "b.scn\r\n" + dir_ / "a.scn" + "\nb.scn\n");
    // Command-line inputs are not read with a list.
    const ProcessResult r = prosil({"-i", "list.txt", "-l", "log.txt", "-t", "t.txt", "a.scn", "a.scn"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "b.scn\na.scn\nb.scn\n");
    const std::string b = dir_ / "b.scn", a = dir_ / "a.scn";
    // The log holds one full path per input in list order, also for entries given relative to the
    // working directory.
    EXPECT_EQ(read_file(dir_.path() / "log.txt"), b + "\n" + a + "\n" + b + "\n");

    // An empty line is a path like any other: it does not load.
    write_file(dir_ / "gaps.txt", "a.scn\n\nb.scn\n");
    // Without -k the failing empty line stops the run with exit code 3 after the first file.
    const ProcessResult stop = prosil({"-i", "gaps.txt", "-t", "t.txt"});
    EXPECT_EQ(stop.exit_code, 3);
    EXPECT_EQ(stop.out, "a.scn\n");
    // With -k the run skips the failing line, reports b.scn and exits 0; -v writes the failure
    // with the empty path.
    const ProcessResult on = prosil({"-k", "-v", "-i", "gaps.txt", "-t", "t.txt"});
    EXPECT_EQ(on.exit_code, 0);
    EXPECT_EQ(on.out, "a.scn\nb.scn\n");
    EXPECT_NE(on.err.find("Failed to load \"\" (-1)!\n"), std::string::npos);
}

TEST_F(Reports, TagListing) {
    ASSERT_EQ(write_scan_file(dir_ / "a.scn", kSymbols[0], 2, kTwoResults), "");
    write_file(dir_ / "t.txt", "report %Code%");
    // -g writes the report and then every tag as "%key%=value", with keys in lower case.
    const ProcessResult r = prosil({"-g", "-t", "t.txt", "a.scn"});
    EXPECT_EQ(r.exit_code, 0);
    const std::vector<std::string> lines = lines_of(r.out);
    // Guards the index reads below; the exact count is checked against the table after.
    ASSERT_GT(lines.size(), 150u);
    EXPECT_EQ(lines[0], "report 5901234123037");
    EXPECT_EQ(lines[1], "%code%=5901234123037");
    EXPECT_EQ(lines[2], "%symbology%=EAN-13");
    // Every tag of the table, in the order added.
    const prosil::TagTable t = tags_of(dir_ / "a.scn", dir_ / "t.txt");
    ASSERT_EQ(lines.size(), t.size() + 1);
    for (size_t i = 0; i < t.size(); ++i)
        EXPECT_EQ(lines[i + 1], "%" + std::string(t.tags()[i].key) + "%=" + t.tags()[i].value);
    // The last tag added is the result of the second plug-in, LAYOUT, whose return was -1.
    EXPECT_EQ(lines.back(), "%plugin_result_layout%=Fail");
}

TEST_F(Reports, MissingEndTagEndsOnlyThatReport) {
    ASSERT_EQ(write_scan_file(dir_ / "a.scn", kSymbols[0], 2), "");
    ASSERT_EQ(write_scan_file(dir_ / "b.scn", kSymbols[1], 2), "");
    // The scans block never ends: each file's report stops at %beginscans%, keeping only the text
    // before it.
    write_file(dir_ / "t.txt", "%Filename%\n%beginscans%%Grade_n%\nnever");
    const ProcessResult r = prosil({"-g", "-t", "t.txt", "a.scn", "b.scn"});
    EXPECT_EQ(r.exit_code, 0);
    // The tag listing that -g asks for is not written when the template fails.
    EXPECT_EQ(r.out, "a.scn\nb.scn\n");  // and no tag listing
    EXPECT_EQ(r.err,
              "Error in template file: \"%endscans%\" not found\n"
              "Error in template file: \"%endscans%\" not found\n");
}

TEST_F(Reports, LineEndsBlocksAndErrors) {
    // Three scans of one symbol plus two plug-in results.
    ASSERT_EQ(write_scan_file(dir_ / "a.scn", kSymbols[4], 3, kTwoResults), "");
    write_file(dir_ / "t.txt",
               "%Code%\r\n"
               "Grades:%beginscans% %scanindex%=%GradeANSI_n%%endscans%.\r\n"
               "%beginplugins%\r\n%pluginindex%: %Plugin_Result_n%%endplugins%\r\n"
               "%Grade_n% here\r\n"
               "100%%\r\n");
    const ProcessResult r = prosil({"-t", "t.txt", "a.scn"});
    EXPECT_EQ(r.exit_code, 0);
    // CRLF lines come out with "\n" only; the plug-in block starts with its own line end, giving
    // the empty line before PRINT; the line with an unmatched %Grade_n% outside a block loses all
    // its text, " here" included; "%%" gives one "%".
    EXPECT_EQ(r.out, "ZANMOR-39\nGrades: 1=A 2=A 3=A.\n\nPRINT: Pass\nLAYOUT: Fail\n\n100%\n");
    EXPECT_EQ(r.err, "Error in template file: Unmatched tag \"%Grade_n%\"\n");
}

TEST_F(Reports, IncludedScriptsAreFoundBesideTheTemplate) {
    ASSERT_EQ(write_scan_file(dir_ / "a.scn", kSymbols[0], 1), "");
    fs::create_directories(dir_.path() / "tpl");
    write_file(dir_ / "tpl/t.txt", "[%IncludeScript lib.pas%][%IncludeScript none.pas%]");
    write_file(dir_ / "tpl/lib.pas", "begin PSWrite('x'); end.\n");
    const ProcessResult r = prosil({"-v", "-t", "tpl/t.txt", "a.scn"});
    EXPECT_EQ(r.exit_code, 0);
    // Included scripts are looked up in the template's folder, tpl/, not the working directory;
    // with -v the full path loaded is written.
    EXPECT_NE(r.err.find("%IncludeScript lib.pas%: loading " + dir_ / "tpl/lib.pas" + "...\n"), std::string::npos);
    // A missing script is reported and the run still exits 0.
    EXPECT_NE(r.err.find("%IncludeScript none.pas%: file none.pas not found!\n"), std::string::npos);
}

TEST_F(Reports, ScriptThatDoesNotCompile) {
    // Whatever the script host, a script that is no program writes nothing
    // and says why on standard error; the report goes on.
    ASSERT_EQ(write_scan_file(dir_ / "a.scn", kSymbols[0], 2), "");
    // A script block sits outside any scans block, so it is compiled once for the file despite two
    // scans; the block and the line end after %endscript% leave nothing in the output.
    write_file(dir_ / "t.txt", "x%beginscript%\nthis is ) not a program (\n%endscript%y %Code%\nnext");
    const ProcessResult r = prosil({"-t", "t.txt", "a.scn"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "xy 5901234123037\nnext\n");
    // 15 is the length of "Compile error:\n"; every line of the compiler's message after it starts
    // with a space.
    ASSERT_TRUE(r.err.starts_with("Compile error:\n")) << r.err;
    for (const std::string &line : lines_of(r.err.substr(15))) EXPECT_TRUE(line.starts_with(" ")) << line;
}

// A container filled by hand and saved by the engine: values no rendered
// symbol of today's decoders gives.
class HandFilledFiles : public Reports {
  protected:
    // Fixes VERSION and WHEN before saving, so every saved file's content and scan time are the
    // same on every run; snprintf stays within VERSIONLENGTH.
    std::string save(POLYSCAN_T &p, const char *name) {
        std::snprintf(p.VERSION, VERSIONLENGTH, "hand; 2.0.26.4");
        p.WHEN = kScanTime;
        const std::string file = dir_ / name;
        EXPECT_EQ(mervo_savepsp(&p, file.c_str(), 0, nullptr), 0);
        return file;
    }
};

TEST_F(HandFilledFiles, GS1RulesOnAndOff) {
    Polyscan p = new_container();
    p->NUMSCANS = 1;
    // Fills both the averaged record and scan 0's record, since a report can read either.
    for (CODEINFO_T *c : {&p->AVGE[0], p->SIP[0].COP}) {
        *c->SYMP = ITF;
        // The first byte of COOKED is the length of the text that follows, as in the SymbologyName
        // test: 14 digits; memcpy also copies the terminating null.
        const char text[] =
            "\x0e"
            "00012345678905";
        std::memcpy(c->COOKED, text, sizeof text);
        c->TIP->NBW = 508.0f;
    }
    const std::string file = save(*p, "itf.scn");
    write_file(dir_ / "t.txt", "%Symbology% %Magnification% %MagnificationOK%");
    // With default settings the symbol reads as ITF-14 with a magnification of 50; -d drops to
    // plain ITF and a magnification of 0.
    EXPECT_EQ(prosil({"-t", "t.txt", file}).out, "ITF-14 50 True\n");
    EXPECT_EQ(prosil({"-d", "-t", "t.txt", file}).out, "ITF 0 True\n");
}

TEST_F(HandFilledFiles, NoScans) {
    Polyscan p = new_container();
    const std::string file = save(*p, "empty.scn");
    // A container with zero scans: the scans block repeats zero times and the worst-value tags
    // keep values of 4.0 and A.
    write_file(dir_ / "t.txt", "%NumScans% [%beginscans%%Grade_n%%endscans%] %WorstRMin% %WorstRMinANSI% %Symbology%");
    const ProcessResult r = prosil({"-t", "t.txt", file});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "0 [] 4.0 A Not decoded\n");
}

TEST_F(HandFilledFiles, ScanTimeInTheUsersZone) {
    Polyscan p = new_container();
    const std::string file = save(*p, "when.scn");
    write_file(dir_ / "t.txt", "%DateISO% %Time% %DateTimeCompact% %DateUK% %DateUS% %Date%");
    // With the fixture's UTC the time is 13:34:56; DateUK puts day first, DateUS month first, and
    // Date uses two digits for each part.
    EXPECT_EQ(prosil({"-t", "t.txt", file}).out, "2024-07-05 13:34:56 20240705-133456 5/7/24 7/5/24 07/05/24\n");
    // British summer time on a July scan, whatever the season of the run.
    EXPECT_EQ(prosil({"-t", "t.txt", file}, {"TZ=GMT0BST,M3.5.0/1,M10.5.0"}).out,
              "2024-07-05 14:34:56 20240705-143456 5/7/24 7/5/24 07/05/24\n");
}

}  // namespace
