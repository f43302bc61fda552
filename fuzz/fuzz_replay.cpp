// Fuzzes the simulated reader's reading of stored scan files for replay:
// each input is the text of a file. It is refused with a reason or gives
// profiles that hold samples on the reflectance scale.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "replay.h"

namespace {

void require_at(bool ok, const char *what, int line) {
    if (ok) return;
    std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, line, what);
    __builtin_trap();
}
#define require(x) require_at((x), #x, __LINE__)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string error;
    const std::optional<simreader::StoredSweeps> s =
        simreader::read_stored_sweeps(std::string_view(reinterpret_cast<const char *>(data), size), &error);
    if (!s) {
        require(!error.empty());
        return 0;
    }
    require(!s->profiles.empty());
    require(s->sample_nanometres >= 0);
    for (const auto &profile : s->profiles) {
        require(!profile.empty() && static_cast<int64_t>(profile.size()) <= simreader::kMaxStoredSamples);
        for (uint16_t v : profile) require(v <= 65280);
    }
    return 0;
}
