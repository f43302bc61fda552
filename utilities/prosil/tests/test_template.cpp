// The template language over a fixed tag table: tags and percent pairing,
// the three blocks and their line breaks, abandoned pieces, missing end tags,
// included script files. Scripts go to a stand-in runner that shows what it
// was given, so every rule of the script seam is visible in the output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "paths.h"
#include "pstypes.h"
#include "scan_files.h"
#include "template.h"

namespace {

using namespace prosiltest;

// Tag values that every case reads. The scan entries at indexes 0, 1 and 2 come out as scans 1, 2
// and 3 of a scans block (Scan 1 shows 4.0), while %Grade% outside a block gives the plain 3.5.
prosil::TagTable fixed_table() {
    prosil::TagTable t;
    t.add("Code", "5012345678900");
    t.add("Grade", "3.5");
    t.add_scan(0, "Grade", "4.0");
    t.add_scan(1, "Grade", "3.0");
    t.add_scan(2, "Grade", "2.5");
    // A tag with an empty value leaves nothing in the output rather than raising an error.
    t.add("Empty", "");
    t.add("with space", "ws");
    // ScanIndex and PluginIndex are in the table, yet the cases still report them as used outside
    // their blocks, so those two names are never answered from the table.
    t.add("ScanIndex", "1");
    t.add("PluginIndex", "none");
    // The suffixes match the plug-in names in run(). Beta has no Plugin_Result entry, which a
    // plugins block turns into an empty value.
    t.add("Plugin_Output_alpha", "out a");
    t.add("Plugin_Output_beta", "out b");
    t.add("Plugin_Result_alpha", "Pass");
    return t;
}

// What one run produced: the filled text, everything written to the messages stream,
// run_template's answer, and the script texts in the order they ran.
struct Filled {
    std::string out;
    std::string err;
    bool complete = false;
    std::vector<std::string> scripts;  // every script text the runner was given
};

// Runs `text` as a template; the runner writes "<script text>" and counts.
Filled run(const std::string &text, int scans = 2, bool verbose = false, const std::string &folder = {}) {
    const prosil::TagTable table = fixed_table();
    const std::vector<std::string> plugins = {"alpha", "beta"};
    Filled r;
    char *err = nullptr;
    size_t err_size = 0;
    // err and err_size are only settled once the stream is closed, which is why fclose comes
    // before the copy below.
    std::FILE *messages = open_memstream(&err, &err_size);
    prosil::TemplateContext ctx;
    ctx.tags = &table;
    ctx.num_scans = scans;
    ctx.plugins = &plugins;
    ctx.verbose = verbose;
    ctx.template_folder = folder;
    // A folder that does not exist, so no script file found by the include test can come from it.
    ctx.program_folder = "/nonexistent-program-folder/";
    ctx.messages = messages;
    // Records each script and answers with it between angle brackets, so the expected output shows
    // both where the script's result landed and exactly which text the script was given.
    ctx.run_script = [&](const std::string &script) {
        r.scripts.push_back(script);
        return "<" + script + ">";
    };
    // Returns false only when a block's end tag is missing; errors on single tags still count as
    // complete.
    r.complete = prosil::run_template(prosil::Template(text), ctx, r.out);
    std::fclose(messages);
    r.err.assign(err, err_size);
    std::free(err);
    return r;
}

const std::string kUnmatched = "Error in template file: Unmatched tag ";

TEST(Template, TagsAndPercentSigns) {
    struct Case {
        const char *title;
        std::string text;
        std::string out;
        std::string err;
    };
    // Percent signs pair from the left. In "50% of %Code%" the first sign closes on the one before
    // Code, so the unknown tag "% of %" empties the whole line and %Code% is never read.
    const Case cases[] = {
        {"a tag", "Code %Code%.", "Code 5012345678900.\n", ""},
        {"any letter case", "%code% %CODE% %Code%", "5012345678900 5012345678900 5012345678900\n", ""},
        {"two percent signs", "50%% done", "50% done\n", ""},
        {"only them", "%%", "%\n", ""},
        {"a single percent sign", "a % b", "a % b\n", ""},
        {"an unpaired percent sign after a tag", "%Grade%% left", "3.5% left\n", ""},
        {"pairing from the left", "50% of %Code%", "\n", kUnmatched + "\"% of %\"\n"},
        {"an empty value", "[%Empty%]", "[]\n", ""},
        {"a name with a blank", "%with space%", "ws\n", ""},
        {"an unknown tag empties its line only", "x %nope% y\nnext %Grade%", "\nnext 3.5\n",
         kUnmatched + "\"%nope%\"\n"},
        {"a scan tag outside a scans block", "%Grade_n%", "\n", kUnmatched + "\"%Grade_n%\"\n"},
        {"a scan that is not there", "%Grade_4%", "\n", kUnmatched + "\"%Grade_4%\"\n"},
        {"scan index outside its block", "a %scanindex%", "\n",
         "Error in template file: %scanindex% used outside %beginscans%/%endscans%\n"},
        {"plug-in index outside its block", "%PluginIndex%", "\n",
         "Error in template file: %pluginindex% used outside %beginplugins%/%endplugins%\n"},
        {"plug-in tags that are not there", "a%Plugin_Result_x%b%plugin_anything%c", "abc\n", ""},
        {"an end tag outside a block", "%endscans%", "\n", kUnmatched + "\"%endscans%\"\n"},
        {"bytes as they are", std::string("\x01\xff\0%Code%\r", 10),
         std::string("\x01\xff\0"
                     "5012345678900\r\n",
                     18),
         ""},
        {"CR LF line ends", "a\r\nb\r\n\r\nc", "a\nb\n\nc\n", ""},
        {"no line break after the last line", "a\nb", "a\nb\n", ""},
        {"an empty template", "", "", ""},
    };
    // Every case runs with two scans and must finish complete; the title names any case that
    // fails.
    for (const Case &c : cases) {
        const Filled r = run(c.text);
        EXPECT_EQ(r.out, c.out) << c.title;
        EXPECT_EQ(r.err, c.err) << c.title;
        EXPECT_TRUE(r.complete) << c.title;
    }
}

// The answer is the offset just past the tag's opening percent sign, or 0 when the tag is absent.
// In "x %Code% y" the sign sits at 2, so the answer is 3. A real match can never give 0, because
// at least one sign comes before the name.
TEST(Template, FindingATag) {
    using prosil::where_contains_tag;
    EXPECT_EQ(where_contains_tag("code", "x %Code% y"), 3u);
    EXPECT_EQ(where_contains_tag("code", "%%code%"), 0u);     // "%%", then "code%" unclosed
    EXPECT_EQ(where_contains_tag("code", "%a%code%b%"), 0u);  // "%a%" and "%b%"
    EXPECT_EQ(where_contains_tag("code", "%a% %code%"), 5u);
    // The first two signs pair as a literal percent, so the third opens the tag and the name
    // starts at 3.
    EXPECT_EQ(where_contains_tag("code", "%%%code%"), 3u);
    EXPECT_EQ(where_contains_tag("code", "%code"), 0u);
}

TEST(Template, Blocks) {
    struct Case {
        const char *title;
        std::string text;
        int scans;
        std::string out;
        std::string err;
    };
    // Block text is repeated as it stands, line breaks included. Scans blocks are taken up before
    // plugins blocks whatever their order in the text, so a plugins begin tag ahead of a scans
    // block stays an unknown tag and empties the text before that block.
    const Case cases[] = {
        {"a scans block on one line", "A %beginscans%X%endscans% B", 3, "A XXX B\n", ""},
        {"no scans", "A %beginscans%X%endscans% B", 0, "A  B\n", ""},
        {"the keyword in any letter case", "%BeginScans%%scanindex%%EndScans%", 3, "123\n", ""},
        {"a scans block over lines", "%beginscans%\nScan %scanindex%: %Grade_n%\n%endscans%", 2,
         "\nScan 1: 4.0\n\nScan 2: 3.0\n\n", ""},
        {"a block between text lines", "head\n%beginscans%\n[%GRADE_N%]%endscans%tail\nlast", 3,
         "head\n\n[4.0]\n[3.0]\n[2.5]tail\nlast\n", ""},
        {"a plugins block", "%beginplugins%[%pluginindex%=%Plugin_Output_n%]%endplugins%", 2,
         "[alpha=out a][beta=out b]\n", ""},
        {"a plug-in tag one plug-in lacks", "%beginplugins%%Plugin_Result_n%;%endplugins%", 2, "Pass;;\n", ""},
        {"scan tags in a plugins block", "%beginplugins%%Grade_n%%endplugins%", 2, "\n",
         kUnmatched + "\"%Grade_alpha%\"\n" + kUnmatched + "\"%Grade_beta%\"\n"},
        {"a bad tag empties a block line per scan", "%beginscans%a%nope%\nb%endscans%", 2, "\nb\nb\n",
         kUnmatched + "\"%nope%\"\n" + kUnmatched + "\"%nope%\"\n"},
        {"a bad tag before the block", "%nope%%beginscans%x%endscans%", 2, "xx\n", kUnmatched + "\"%nope%\"\n"},
        {"a bad tag after the block", "%beginscans%x%endscans%%nope%", 2, "xx\n", kUnmatched + "\"%nope%\"\n"},
        {"the first kind in order starts the block", "%beginplugins%p%endplugins%%beginscans%s%endscans%", 2, "ss\n",
         kUnmatched + "\"%beginplugins%\"\n"},
        {"blocks do not nest", "%beginscans%a%beginscans%b%endscans%", 2, "\n",
         kUnmatched + "\"%beginscans%\"\n" + kUnmatched + "\"%beginscans%\"\n"},
        {"the tag of one end only", "%beginscans%a%endplugins%b\n%endscans%", 1, "\n\n",
         kUnmatched + "\"%endplugins%\"\n"},
    };
    for (const Case &c : cases) {
        // Each case sets its own scan count. With 0 scans the block is left out and the text
        // around it is kept, blanks included.
        const Filled r = run(c.text, c.scans);
        EXPECT_EQ(r.out, c.out) << c.title;
        EXPECT_EQ(r.err, c.err) << c.title;
        EXPECT_TRUE(r.complete) << c.title;
    }
}

// A begin tag without its end stops the report at that tag. Text before it on its line is kept
// without a line break, later lines are dropped, run_template answers false and no script runs.
TEST(Template, MissingEndTagEndsTheReport) {
    struct Case {
        std::string text;
        std::string out;
        std::string err;
    };
    const Case cases[] = {
        {"before\n%beginscans%x\ny\n%endplugins%\nafter", "before\n",
         "Error in template file: \"%endscans%\" not found\n"},
        {"a %beginplugins%", "a ", "Error in template file: \"%endplugins%\" not found\n"},
        {"%beginscript%\nPSWrite('x');", "", "Error in template file: \"%endscript%\" not found\n"},
    };
    for (const Case &c : cases) {
        const Filled r = run(c.text);
        EXPECT_EQ(r.out, c.out) << c.text;
        EXPECT_EQ(r.err, c.err) << c.text;
        EXPECT_FALSE(r.complete) << c.text;
        EXPECT_TRUE(r.scripts.empty());
    }
}

// A script block's text, with one line break added at its end, reaches the runner with no tags
// substituted. The runner's answer replaces the block, and a line break right after the end tag is
// swallowed, so "next" follows the answer directly. CR LF becomes LF.
TEST(Template, ScriptBlocks) {
    struct Case {
        const char *title;
        std::string text;
        std::string out;
        std::vector<std::string> scripts;
    };
    const Case cases[] = {
        {"on one line, with no line break of its own",
         "x%beginscript%PSWrite('A');%endscript%\nnext",
         "x<PSWrite('A');\n>next\n",
         {"PSWrite('A');\n"}},
        {"over lines",
         "%beginscript%\nbegin\n  PSWriteln('B');\nend.\n%endscript%",
         "<\nbegin\n  PSWriteln('B');\nend.\n\n>",
         {"\nbegin\n  PSWriteln('B');\nend.\n\n"}},
        {"tags inside are not substituted",
         "%beginscript%%Code% %nope%%endscript%",
         "<%Code% %nope%\n>",
         {"%Code% %nope%\n"}},
        {"a tail after the end tag", "%beginscript%s%endscript% and %Code%", "<s\n> and 5012345678900\n", {"s\n"}},
        {"a bad tail keeps its line break", "%beginscript%s%endscript%%nope%", "<s\n>\n", {"s\n"}},
        {"CR LF lines of a template", "%beginscript%\r\na\r\n%endscript%\r\n", "<\na\n\n>", {"\na\n\n"}},
    };
    for (const Case &c : cases) {
        const Filled r = run(c.text);
        EXPECT_EQ(r.out, c.out) << c.title;
        EXPECT_EQ(r.scripts, c.scripts) << c.title;
    }
    // A script inside a scans block is not a script block: its begin tag is
    // an ordinary tag there.
    const Filled inside = run("%beginscans%%beginscript%x%endscript%%endscans%");
    // Inside a scans block the script begin tag is an unknown tag, so the block's text is emptied
    // and nothing reaches the runner.
    EXPECT_EQ(inside.out, "\n");
    EXPECT_TRUE(inside.scripts.empty());
}

// Without run_script the block's text is dropped and the text on either side joins up. No messages
// stream is set either, and the run still completes.
TEST(Template, NoScriptHostWritesNothing) {
    const prosil::TagTable table = fixed_table();
    prosil::TemplateContext ctx;
    ctx.tags = &table;
    std::string out;
    EXPECT_TRUE(prosil::run_template(prosil::Template("a%beginscript%x%endscript%b"), ctx, out));
    EXPECT_EQ(out, "ab\n");
}

// Script files are looked up by name in the template folder first, then in the current folder; an
// absolute name is used as given. A file's CR LF becomes LF, and the text is made to end in one
// line break.
TEST(Template, IncludedScriptsAreLookedUpInOrder) {
    TempFolder dir;
    fs::create_directories(dir.path() / "tpl");
    fs::create_directories(dir.path() / "cwd");
    write_file(dir.path() / "tpl" / "lib.pas", "from the template folder\r\n");
    write_file(dir.path() / "cwd" / "lib.pas", "from the current folder");
    write_file(dir.path() / "cwd" / "own.pas", "own\nlines");
    write_file(dir.path() / "abs.pas", "absolute");
    const std::string tpl = (dir.path() / "tpl").string() + "/";
    const fs::path old = fs::current_path();
    // The current folder is process-wide state. It is switched to cwd here for the lookups and
    // switched back at the end.
    fs::current_path(dir.path() / "cwd");

    // The name is trimmed of blanks, and in verbose mode the path that is loaded is reported.
    const Filled found = run("[%IncludeScript  lib.pas %]", 2, true, tpl);
    EXPECT_EQ(found.out, "[<from the template folder\n>]\n");
    EXPECT_EQ(found.err, "%IncludeScript lib.pas%: loading " + tpl + "lib.pas...\n");

    // With no template folder, both names are found in the current folder.
    const Filled current = run("%includescript lib.pas%|%IncludeScript own.pas%", 2, false, "");
    EXPECT_EQ(current.out, "<from the current folder\n>|<own\nlines\n>\n");
    EXPECT_EQ(current.err, "");

    const Filled absolute = run("%IncludeScript " + (dir.path() / "abs.pas").string() + "%", 2, false, tpl);
    EXPECT_EQ(absolute.scripts, std::vector<std::string>{"absolute\n"});

    const Filled missing = run("a%IncludeScript nothere.pas%b\n%IncludeScript%", 2, false, tpl);
    // A missing file, or no name at all, writes a message and leaves nothing in place of the tag.
    // Unlike an unknown tag, it does not empty the rest of its line.
    EXPECT_EQ(missing.out, "ab\n\n");
    EXPECT_EQ(missing.err,
              "%IncludeScript nothere.pas%: file nothere.pas not found!\n%IncludeScript %: file  not found!\n");
    EXPECT_TRUE(missing.scripts.empty());

    // A folder, a device or a pipe is no script file.
    const Filled device = run("%IncludeScript /dev/zero%", 2, false, tpl);
    // /dev/zero exists but is no regular file, so it is reported as not found.
    EXPECT_EQ(device.err, "%IncludeScript /dev/zero%: file /dev/zero not found!\n");

    // A name ending in "_n" takes the scan number before the file is looked up.
    write_file(dir.path() / "tpl" / "s_1", "one");
    write_file(dir.path() / "tpl" / "s_2", "two");
    // s_n becomes s_1 in the first scan and s_2 in the second.
    EXPECT_EQ(run("%beginscans%%IncludeScript s_n%%endscans%", 2, false, tpl).out, "<one\n><two\n>\n");
    fs::current_path(old);
}

TEST(Template, AnyInputFinishes) {
    // A long line full of tags, thousands of unpaired and paired signs,
    // unbalanced blocks: everything ends with an answer.
    std::string many;
    for (int i = 0; i < 20000; ++i) many += "%Code%";
    const Filled r = run(many);
    // Each %Code% gives 13 characters, and the single line gets one final break: 20000 times 13
    // plus 1 makes 260001.
    EXPECT_EQ(r.out.size(), 20000u * 13 + 1);
    // 100000 signs pair into 50000 literal ones.
    EXPECT_EQ(run(std::string(100000, '%')).out, std::string(50000, '%') + "\n");
    std::string blocks;
    for (int i = 0; i < 1000; ++i) blocks += "%beginscans%%endscans%\n%beginplugins%\n";
    // Each repeated line opens a plugins block that is never closed, so the run is incomplete.
    EXPECT_FALSE(run(blocks).complete);
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 7919) & 0xFF));
    EXPECT_FALSE(run(binary).out.empty());
}

}  // namespace
