// prosil run as a process, the way a user or a script runs it.
#ifndef PROSIL_TESTS_PROCESS_H
#define PROSIL_TESTS_PROCESS_H

#include <string>
#include <vector>

namespace prosiltest {

struct ProcessResult {
    int exit_code = -1;  // -1 when the process did not end normally
    std::string out;     // standard output
    std::string err;     // standard error
};

struct RunOptions {
    std::string cwd;               // working folder; "" = the test's own
    std::string program;           // the program; "" = the built prosil
    std::vector<std::string> env;  // NAME=value settings on top of the test's environment
};

// Runs prosil with `args` (without the program name), with TZ=UTC and
// LC_ALL=C unless `options.env` says otherwise, and collects its output.
ProcessResult run_prosil(const std::vector<std::string> &args, const RunOptions &options = {});

}  // namespace prosiltest

#endif  // PROSIL_TESTS_PROCESS_H
