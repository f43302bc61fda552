#include "engine.h"

namespace tarnix {

Engine g_engine;

namespace {

#define TARNIX_TEXT(x) #x
#define TARNIX_NUMBER_TEXT(x) TARNIX_TEXT(x)

// The build supplies the four numbers of the library's version.
constexpr char kVersionText[] = TARNIX_NUMBER_TEXT(TARNIX_VERSION_MAJOR) "." TARNIX_NUMBER_TEXT(
    TARNIX_VERSION_MINOR) "." TARNIX_NUMBER_TEXT(TARNIX_VERSION_PATCH) "." TARNIX_NUMBER_TEXT(TARNIX_VERSION_TWEAK);

#undef TARNIX_NUMBER_TEXT
#undef TARNIX_TEXT

}  // namespace

const char *engine_version() { return kVersionText; }

}  // namespace tarnix
