// Templates of any content through the template engine, over a fixed tag
// table of one symbol with three scans and two plug-in results. The first
// byte chooses how many of the scans the file has (0 to 3); the rest is the
// template. Scripts go to a stand-in runner; messages go nowhere.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pstypes.h"
#include "template.h"

namespace {

const prosil::TagTable &table() {
    static const prosil::TagTable t = [] {
        prosil::TagTable t;
        t.add("Code", "5901234123037");
        t.add("Symbology", "EAN-13");
        t.add("Grade", "4.0");
        t.add("Empty", "");
        t.add("ScanIndex", "1");
        t.add("PluginIndex", "none");
        for (int i = 0; i < 3; ++i) {
            t.add_scan(i, "Grade", std::to_string(4 - i) + ".0");
            t.add_scan(i, "ProfileVals", "80 80 5 5 80");
            t.add_scan(i, "TradDeviations_0", "      +001 -001  000 +001");
        }
        for (const char *p : {"PRINT", "LAYOUT"}) {
            t.add(std::string("Plugin_Output_") + p, "out");
            t.add(std::string("Plugin_Result_") + p, "Pass");
        }
        return t;
    }();
    return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static std::FILE *sink = std::fopen("/dev/null", "w");
    static const std::vector<std::string> plugins = {"PRINT", "LAYOUT"};
    if (size == 0) return 0;
    prosil::TemplateContext ctx;
    ctx.tags = &table();
    ctx.num_scans = data[0] % 4;
    ctx.plugins = &plugins;
    ctx.template_folder = "/nonexistent-template-folder/";
    ctx.program_folder = "/nonexistent-program-folder/";
    ctx.messages = sink;
    ctx.run_script = [](const std::string &script) { return script.size() % 2 != 0 ? std::string("ran\n") : ""; };
    const prosil::Template t(std::string_view(reinterpret_cast<const char *>(data) + 1, size - 1));
    std::string out;
    prosil::run_template(t, ctx, out);
    return 0;
}
