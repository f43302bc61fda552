// The script host of a build without a script engine: it keeps the current
// table as a real host does, and every script fails to compile with a message
// that says why, so templates with scripts still give their other text.
#include "psscript.h"

#include <cstdio>

#include "pstypes.h"

namespace prosil {
namespace {

TagTable *current_table = nullptr;

}  // namespace

void init_script(TagTable *table) { current_table = table; }

std::string exec_script(const std::string &) {
    std::fputs("Compile error:\n scripts cannot run in this build\n", stderr);
    return {};
}

}  // namespace prosil
