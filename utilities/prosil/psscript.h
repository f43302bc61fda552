// The script host: runs the scripts of a template (inline script blocks and
// included script files) against the tag table of the scan file being
// reported.
//
// A script reads and adds tags of the current table and writes text; that
// text is its result. Every failure is reported on standard error and gives
// an empty result, so a failing script never stops a report.
#ifndef PROSIL_PSSCRIPT_H
#define PROSIL_PSSCRIPT_H

#include <cstddef>
#include <string>

namespace prosil {

class TagTable;

// Makes `table` the table that scripts read and extend, until the next call.
void init_script(TagTable *table);

// Compiles (or takes from the cache of compiled scripts) and runs one script
// text; what it wrote, or "" after any error.
std::string exec_script(const std::string &script);

// What the cache of compiled scripts has done in this process: how many
// times a script text was compiled, and how many compiled scripts it holds
// (at most ten; a script is kept once it has compiled and run).
struct ScriptCacheStats {
    size_t compilations = 0;
    size_t cached = 0;
};
ScriptCacheStats script_cache_stats();

}  // namespace prosil

#endif  // PROSIL_PSSCRIPT_H
