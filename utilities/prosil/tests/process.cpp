/*
 * Runs a program as a child process through posix_spawn and returns its exit code and everything
 * it wrote to standard output and standard error. Standard input comes from /dev/null. Output and
 * error each go to a Capture, an unlinked temporary file that is read back once the child has
 * ended. The argument vector is the program followed by the caller's words. The environment is the
 * parent's, with TZ and LC_ALL pinned, and then the caller's settings laid over it.
 */
#include "process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

extern char **environ;

namespace prosiltest {
namespace {

// An unlinked temporary file that collects one output stream.
struct Capture {
    // Stays -1 when mkstemp fails, and text() then returns an empty string.
    int fd = -1;
    Capture() {
        const char *tmp = std::getenv("TMPDIR");
        // Uses TMPDIR when it is set and non-empty, else /tmp; mkstemp rewrites the XXXXXX in
        // place, so the name must be a writable buffer.
        std::string name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/prosil-out-XXXXXX";
        fd = mkstemp(name.data());
        // Once unlinked, the file is reachable only through fd and disappears when the descriptor
        // closes.
        if (fd >= 0) unlink(name.c_str());
    }
    ~Capture() {
        if (fd >= 0) close(fd);
    }
    std::string text() const {
        std::string s;
        if (fd < 0) return s;
        // The child's duplicate descriptor shares this file offset, which it left at the end of
        // the file; without the rewind, read returns nothing.
        lseek(fd, 0, SEEK_SET);
        char buf[65536];
        ssize_t n = 0;
        while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
        return s;
    }
};

}  // namespace

ProcessResult run_prosil(const std::vector<std::string> &args, const RunOptions &options) {
    const std::string program = options.program.empty() ? PROSIL_EXE : options.program;
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    // These pointers point into words, so words must stay alive and unresized until posix_spawn
    // returns.
    for (std::string &w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    // The test's environment with a fixed time zone and locale, then the
    // caller's settings.
    std::map<std::string, std::string> env;
    // Keyed by variable name, so a later assignment replaces a setting instead of adding a second
    // one; entries without '=' are dropped.
    for (char **e = environ; *e != nullptr; ++e) {
        const std::string s = *e;
        const size_t eq = s.find('=');
        if (eq != std::string::npos) env[s.substr(0, eq)] = s;
    }
    env["TZ"] = "TZ=UTC";
    env["LC_ALL"] = "LC_ALL=C";
    // An entry without '=' is keyed by the whole string; {"TZ=Europe/London"} replaces the pinned
    // TZ=UTC.
    for (const std::string &s : options.env) env[s.substr(0, s.find('='))] = s;
    std::vector<std::string> env_words;
    for (auto &[name, setting] : env) env_words.push_back(setting);
    std::vector<char *> envp;
    for (std::string &s : env_words) envp.push_back(s.data());
    envp.push_back(nullptr);

    Capture out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its input sees end of file at once instead of waiting.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd, 2);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());

    ProcessResult result;
    pid_t pid = 0;
    // posix_spawn returns its error number instead of setting errno, hence strerror(rc).
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // exit_code stays -1 and out stays empty.
    if (rc != 0) {
        result.err = std::string("cannot start ") + program + ": " + std::strerror(rc);
        return result;
    }
    int status = 0;
    // Retries only when a signal interrupts the wait.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    // A child ended by a signal keeps exit_code -1, but its output is still collected.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    result.out = out.text();
    result.err = err.text();
    return result;
}

}  // namespace prosiltest
