/*
 * Finds where things live on a Linux desktop, using the environment and the process's own records,
 * and opens files through xdg-open. config_folder and temp_folder read XDG_CONFIG_HOME, HOME and
 * TMPDIR, falling back on the password database and /tmp. program_folder reads the /proc/self/exe
 * link, and open_file starts the opener without a shell and waits for it. The functions share no
 * state.
 */
#include "desktop.h"

#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>

// Handed to posix_spawnp so the opener inherits this process's environment.
extern char **environ;

namespace lectra {
namespace {

bool is_folder(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Blanks and control characters (everything up to ' ') off both ends.
std::string_view trim(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

std::string home_folder() {
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') return home;
    const passwd *pw = getpwuid(getuid());
    // With HOME unset and no password entry this gives "", and config_folder then returns
    // "/.config".
    return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

}  // namespace

std::string config_folder() {
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored.
    std::string folder = xdg != nullptr && xdg[0] == '/' ? std::string(xdg) : home_folder() + "/.config";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

std::optional<std::string> temp_folder() {
    const char *tmpdir = std::getenv("TMPDIR");
    std::string folder(trim(tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp"));
    if (folder.empty() || !is_folder(folder)) return std::nullopt;
    if (folder.back() != '/') folder += '/';
    return folder;
}

std::string program_folder() {
    char path[4096];
    // readlink writes no terminator, so only the first n bytes are used.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    const std::string s(path, static_cast<size_t>(n));
    const size_t slash = s.rfind('/');
    // "/usr/bin/lectra" gives "/usr/bin"; "/lectra" gives "/".
    return slash == std::string::npos ? "." : slash == 0 ? "/" : s.substr(0, slash);
}

bool open_file(const std::string &path) {
    // The path goes to the opener as one argument, never through a shell.
    std::string program = "xdg-open";
    std::string file = path;
    char *argv[] = {program.data(), file.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    // A wait cut short by a signal is retried, so the child's status is not lost.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace lectra
