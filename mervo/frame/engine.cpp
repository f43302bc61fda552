#include "engine.h"

#include <cstdio>

namespace tarnix {

Engine g_engine;

namespace {

// The fixed file version of the library as two 32-bit halves, the way a
// version resource stores it; the build supplies the four numbers.
constexpr uint32_t kVersionMs = (uint32_t{TARNIX_VERSION_MAJOR} << 16) | TARNIX_VERSION_MINOR;
constexpr uint32_t kVersionLs = (uint32_t{TARNIX_VERSION_PATCH} << 16) | TARNIX_VERSION_TWEAK;

}  // namespace

const char *engine_version() {
    static char text[32] = "";
    if (text[0] == '\0') {
        std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(kVersionMs >> 16),
                      static_cast<int>(kVersionMs & 0xFFFF), static_cast<int>(kVersionLs >> 16),
                      static_cast<int>(kVersionLs & 0xFFFF));
    }
    return text;
}

}  // namespace tarnix
