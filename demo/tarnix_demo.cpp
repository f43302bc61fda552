// Starts the engine with the configuration shipped beside this program and
// reports what it holds.
#include <cstdio>
#include <string>

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "mervo.h"

namespace {

// The folder of this program, where mervo.ini is installed.
std::string program_folder() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string s(path, static_cast<size_t>(n));
    const size_t slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

// The engine's version as its library file carries it (libtarnix.so.X.Y.Z.W).
std::string engine_file_version() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&mervo_init), &info) == 0 || info.dli_fname == nullptr)
        return "Unknown";
    char resolved[PATH_MAX];
    if (realpath(info.dli_fname, resolved) == nullptr) return "Unknown";
    const std::string file(resolved);
    const std::string stem = "libtarnix.so.";
    const size_t at = file.rfind(stem);
    return at == std::string::npos ? "Unknown" : file.substr(at + stem.size());
}

}  // namespace

int main(int argc, char **argv) {
    const std::string ini = argc > 1 ? argv[1] : program_folder() + "/mervo.ini";
    const int rc = mervo_init(ini.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (rc != 0) {
        std::fprintf(stderr, "tarnix-demo: cannot start the engine with '%s' (%d)\n", ini.c_str(), rc);
        return 1;
    }
    const POLYSCAN_T *p = mervo_data();
    std::printf("engine version %s\n", engine_file_version().c_str());
    std::printf("container: %u slots, %u scans, keeping %u\n", p->MAXSCANS, p->NUMSCANS, p->SCANUPTO);
    return 0;
}
