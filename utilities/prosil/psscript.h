// The script host: runs the scripts of a template (inline script blocks and
// included script files) against the tag table of the scan file being
// reported.
//
// A script reads and adds tags of the current table and writes text; that
// text is its result. Every failure is reported on standard error and gives
// an empty result, so a failing script never stops a report.
#ifndef PROSIL_PSSCRIPT_H
#define PROSIL_PSSCRIPT_H

#include <string>

namespace prosil {

class TagTable;

// Makes `table` the table that scripts read and extend, until the next call.
void init_script(TagTable *table);

// Compiles (or takes from the cache of compiled scripts) and runs one script
// text; what it wrote, or "" after any error.
std::string exec_script(const std::string &script);

}  // namespace prosil

#endif  // PROSIL_PSSCRIPT_H
