// prosil's command line: the options of one run and their checks.
#ifndef PROSIL_OPTIONS_H
#define PROSIL_OPTIONS_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace prosil {

inline constexpr const char *kVersion = "0.0.4";
inline constexpr int32_t kPluginBufSize = 65536;  // bytes for the plug-in block of a scan file
inline constexpr const char *kLogStdout = "-";

// What the command line asked for.
struct Options {
    std::string input;                // the first input (file or folder); "" with -i
    std::string mervo_ini;            // the engine's configuration file
    std::string template_file;        // as given
    std::string output;               // the single output file or the output folder; "" = standard output
    std::string log;                  // the log file, or "-" for standard output
    std::string list_input;           // the input list file
    std::vector<std::string> inputs;  // every input word, in order

    bool recurse = false;       // -r
    bool verbose = false;       // -v
    bool auto_out = false;      // one output file per scan file
    bool append = false;        // -a
    bool log_enabled = false;   // -l
    bool list = false;          // -i
    bool keep_going = false;    // -k
    bool show_all = false;      // -g
    bool apply_genspec = true;  // cleared by -d

    std::string out_path;  // folder of per-scan output files, ending in "/"; "" = the scan file's folder
    std::string out_ext;   // extension of per-scan output files, with its dot
};

// Parses the command line into `o`. False with a message in `error`, or
// with an empty `error` when the usage text was shown.
bool init_opts(int argc, char **argv, Options &o, std::string &error);

// The usage text.
void show_usage(std::FILE *out);

}  // namespace prosil

#endif  // PROSIL_OPTIONS_H
