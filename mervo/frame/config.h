// Reading the engine configuration file.
#pragma once

#include "base/settings.h"

namespace tarnix {

enum class ConfigResult : int {
    kRead = 0,         // read
    kRefused = -1,     // unopenable, a read error, or no valid fileformat line
    kWrongFormat = 1,  // a fileformat line that is not 4: reading stopped there
};

// Reads a configuration file into `s` without resetting anything first.
ConfigResult read_config(const char *path, Settings &s);

}  // namespace tarnix
