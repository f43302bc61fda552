// Fuzzes the engine configuration reader: each input is written to a file
// and read into a settings block. The reader may accept or refuse it, but
// must answer with one of its three results and stay inside its buffers.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "frame/config.h"

namespace {

std::string path;

// A broken expectation names itself before stopping the run.
void require_at(bool ok, const char *what, int line) {
    if (ok) return;
    std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, line, what);
    __builtin_trap();
}
#define require(x) require_at((x), #x, __LINE__)

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    char name[64];
    std::snprintf(name, sizeof name, "/tmp/fuzz_config_%d.ini", static_cast<int>(getpid()));
    path = name;
    std::atexit([] { unlink(path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    const bool written = std::fwrite(data, 1, size, f) == size;
    if (std::fclose(f) != 0 || !written) return 0;

    tarnix::Settings settings;
    const int r = static_cast<int>(tarnix::read_config(path.c_str(), settings));
    require(r == 0 || r == 1 || r == -1);
    for (const tarnix::SymbologySettings &s : settings.symb) require(s.enable <= 1 && s.fmterr <= 1);
    return 0;
}
