// The plug-in host and the engine-wide list of plug-in results.
#pragma once

#include <cstdint>
#include <string>

namespace tarnix {

inline constexpr int kMaxPlugins = 32;
inline constexpr int kMaxPluginResults = 31;
inline constexpr size_t kMaxPluginName = 31;

struct PluginResult {
    std::string name;    // key, unique without regard to case
    std::string desc;
    std::string output;
    int32_t result = 0;
};

// 0 until mervo_plugins_init; 1 after a call without loading; 2 with loading.
int plugin_mode();

// Adds or replaces the result with the key `name`; -1 when the list is full.
int32_t add_plugin_result(const char *name, const char *desc, const char *output, int32_t result);

}  // namespace tarnix
