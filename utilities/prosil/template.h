// The template engine: fills a plain-text template with the tags of one scan
// file.
//
// The language:
//   - Text is copied line by line; every line written ends in LF.
//   - "%name%" is replaced by the value of the tag `name` (any letter case).
//     Percent signs pair strictly from left to right: the first opens a tag,
//     the next closes it, the one after opens again. "%%" is one "%"; a "%"
//     with no partner is copied as it is.
//   - A tag that is not in the table drops the whole piece of text it stands
//     in (a line, or the text before or after a block) with a message on
//     standard error; names starting "plugin_" are dropped silently instead.
//   - %beginscans% ... %endscans% repeats the text between the two tags once
//     per scan, where "_n" at the end of a name stands for "_<scan number>"
//     and %scanindex% is the scan number. %beginplugins% ... %endplugins%
//     repeats it once per plug-in result, where "_n" stands for "_<plug-in
//     name>" and %pluginindex% is the plug-in's name. Blocks do not nest.
//   - %beginscript% ... %endscript% runs the text between the tags as a
//     script and writes what it wrote; %IncludeScript name% runs a script
//     file, looked up in the template's folder, then in the program's folder,
//     then in the current folder.
//   - A block whose end tag is missing ends the report of that scan file.
#ifndef PROSIL_TEMPLATE_H
#define PROSIL_TEMPLATE_H

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "pstypes.h"

namespace prosil {

// Runs one script text and gives what it wrote ("" after an error, which
// the runner reports itself).
using ScriptRunner = std::function<std::string(const std::string &script)>;

// The template's lines (split at LF or CR LF, without the line ends).
class Template {
  public:
    Template() = default;
    explicit Template(std::string_view text);
    const std::vector<std::string> &lines() const { return lines_; }

  private:
    std::vector<std::string> lines_;
};

// Everything a template run over one scan file needs besides the template.
struct TemplateContext {
    const TagTable *tags = nullptr;
    int num_scans = 0;                                  // scans of the file
    const std::vector<std::string> *plugins = nullptr;  // plug-in names, in result order
    bool verbose = false;
    std::string template_folder;   // folder part of the template path as given ("" or ending in "/")
    std::string program_folder;    // absolute, ending in "/"
    ScriptRunner run_script;       // the script host (prosil::exec_script); none: scripts write nothing
    std::FILE *messages = stderr;  // where template errors go
};

// The 1-based position of the "%" that opens the first tag named `tag` (any
// letter case) in `line`, or 0.
size_t where_contains_tag(std::string_view tag, std::string_view line);

// Appends `text` with its tags substituted to `out`, for scan number `scan`
// (1-based; -1 outside a scans block) and plug-in `plugin` ("" outside a
// plugins block). False when the piece was abandoned: nothing of it is
// appended.
bool process_str(const TemplateContext &ctx, std::string_view text, int scan, std::string_view plugin,
                 std::string &out);

// Finds, reads and runs a script file named in an %IncludeScript% tag; the
// script's output, or "" when it is not found or fails.
std::string exec_script_file(const TemplateContext &ctx, std::string_view name);

// Runs the whole template, appending the report to `out`. False when the
// report stopped early because a block's end tag is missing.
bool run_template(const Template &t, const TemplateContext &ctx, std::string &out);

}  // namespace prosil

#endif  // PROSIL_TEMPLATE_H
