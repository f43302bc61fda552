// The tags of one loaded scan file: what the engine's container holds, turned
// into named texts for the templates and scripts.
#ifndef PROSIL_TAGS_H
#define PROSIL_TAGS_H

#include <cstdint>
#include <string>
#include <vector>

#include "mervo.h"
#include "pstypes.h"

namespace prosil {

// One plug-in result of a scan file, copied out of the engine's list.
struct PluginData {
    std::string name;
    std::string output;
    std::string desc;
    int32_t result = 0;  // negative fail, positive pass, 0 not applicable
};

// Adds the container's tags to `table`: the symbol's overall tags, then the
// tags of every scan (name_1, name_2, ...), then the worst values over the
// scans. `genspec` applies the GS1 General Specifications rules.
void add_container_tags(TagTable &table, const POLYSCAN_T &p, bool genspec);

// Adds "Filename", "Filepath" (with a trailing "/"), "Template", the plug-in
// counts and the tags of each plug-in result ("Plugin_Name_<n>", then
// "Plugin_Name_", "Plugin_Output_", "Plugin_Desc_", "Plugin_Return_" and
// "Plugin_Result_" followed by the plug-in's name). Paths are absolute.
void add_file_tags(TagTable &table, const std::string &scan_path, const std::string &template_path,
                   const std::vector<PluginData> &plugins);

}  // namespace prosil

#endif  // PROSIL_TAGS_H
