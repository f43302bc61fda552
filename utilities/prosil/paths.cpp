/*
 * Splits and tests "/"-separated paths purely as text, makes a relative path absolute against the
 * current folder, and asks stat and fopen about files. extension_of and without_extension both go
 * through extension_start, so they always agree on where an extension begins. absolute_path puts
 * the getcwd result in front of a relative path and then resolves the steps in the text.
 * program_folder reads the /proc/self/exe link and falls back to the current folder when it
 * cannot.
 */
#include "paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace prosil {

std::string folder_of(std::string_view path) {
    // A path without a slash gives "", and "/x" gives "/".
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string name_of(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

namespace {

// Where the final extension of the path's name starts, or npos.
size_t extension_start(std::string_view path) {
    const size_t slash = path.rfind('/');
    const size_t name = slash == std::string_view::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    // A dot at the name's first byte (".hidden": name 0, dot 0) or inside a folder part ("a.b/c":
    // dot 1, name 2) starts no extension.
    if (dot == std::string_view::npos || dot <= name) return std::string_view::npos;
    return dot;
}

}  // namespace

std::string extension_of(std::string_view path) {
    const size_t dot = extension_start(path);
    return dot == std::string_view::npos ? std::string() : std::string(path.substr(dot));
}

std::string without_extension(std::string_view path) {
    const size_t dot = extension_start(path);
    return std::string(dot == std::string_view::npos ? path : path.substr(0, dot));
}

bool is_relative(std::string_view path) { return path.empty() || path[0] != '/'; }

std::string absolute_path(std::string_view path) {
    std::string full;
    if (is_relative(path)) {
        std::vector<char> cwd(4096);
        // Any getcwd failure doubles the buffer. Past 1 MiB it gives up with an empty folder, so
        // the path is taken from the root "/".
        while (getcwd(cwd.data(), cwd.size()) == nullptr) {
            if (cwd.size() > (1u << 20)) {
                cwd.assign(1, '\0');
                break;
            }
            cwd.resize(cwd.size() * 2);
        }
        full = cwd.data();
        full.push_back('/');
    }
    full += path;

    // Resolve "." and ".." steps and repeated separators; keep a trailing "/".
    std::vector<std::string_view> steps;
    std::string_view rest = full;
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view step = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        // Empty steps come from a leading "/" or a repeated "//".
        if (step.empty() || step == ".") continue;
        if (step == "..") {
            // A ".." at the root stays at the root, so "/.." gives "/".
            if (!steps.empty()) steps.pop_back();
            continue;
        }
        steps.push_back(step);
    }
    std::string out;
    for (const std::string_view step : steps) {
        out.push_back('/');
        out += step;
    }
    // The trailing "/" is judged on the joined text, so "/a/b/.." gives steps [a] and then "/a/".
    const bool trailing = !full.empty() && (full.back() == '/' || full.ends_with("/.") || full.ends_with("/.."));
    // No steps left means the root, as in "/./" giving "/".
    if (out.empty() || trailing) out.push_back('/');
    return out;
}

bool file_exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool regular_file_exists(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool folder_exists(const std::string &path) {
    struct stat st {};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int read_whole_file(const std::string &path, std::string &text) {
    text.clear();
    std::FILE *f = std::fopen(path.c_str(), "rb");
    // errno may be 0 after a failed fopen. EIO stands in then, because 0 means success.
    if (f == nullptr) return errno != 0 ? errno : EIO;
    char buf[64 * 1024];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    // The read loop ends on both end of file and error; ferror tells them apart.
    const int error = std::ferror(f) ? (errno != 0 ? errno : EIO) : 0;
    std::fclose(f);
    return error;
}

std::string program_folder() {
    std::vector<char> buf(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
        if (n < 0) return absolute_path(".");
        // readlink does not add a terminating zero. A result that fills the buffer may be cut
        // short, so the buffer is doubled and the call repeated.
        if (static_cast<size_t>(n) < buf.size()) return folder_of(std::string_view(buf.data(), static_cast<size_t>(n)));
        if (buf.size() > (1u << 20)) return absolute_path(".");
        buf.resize(buf.size() * 2);
    }
}

}  // namespace prosil
