// The plug-in host and the engine-wide list of plug-in results.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnix {

inline constexpr int kMaxPlugins = 32;
inline constexpr int kMaxPluginResults = 31;
inline constexpr size_t kMaxPluginName = 31;

// A plug-in library kept loaded, with the entry points it exports (null
// when absent; at least one of the first two is present).
struct PluginEntry {
    std::string name;  // file name without folder and ".zvp"
    void *handle = nullptr;
    void *plugin = nullptr;     // ZanmorVerifierPlugIn
    void *plugin_ex = nullptr;  // ZanmorVerifierPluginEx
    void *match_id = nullptr;   // PlugInMatchID
    void *configure = nullptr;  // PlugInConfigure
};

struct PluginResult {
    std::string name;  // key, unique without regard to case
    std::string desc;
    std::string output;
    int32_t result = 0;
};

// The plug-in host's part of the engine state.
struct PluginState {
    int mode = 0;  // 0 until mervo_plugins_init; 1 after a call without loading; 2 with loading
    int count = 0;
    std::array<PluginEntry, kMaxPlugins> plugins;
    int results = 0;
    std::array<PluginResult, kMaxPluginResults> list;
};

// 0 until mervo_plugins_init; 1 after a call without loading; 2 with loading.
int plugin_mode();

// Adds or replaces the result with the key `name`; -1 when the list is full.
int32_t add_plugin_result(const char *name, const char *desc, const char *output, int32_t result);

// Rebuilds the result list from a result block (the host block of a stored
// scan file): line 1 holds a heading and the descriptions, line 2 a heading
// and NAME=OUTPUT columns, the optional line 3 KEY=number columns giving
// results. The block ends at its first zero byte. Returns the result count.
int parse_result_block(std::string_view block);

// One column of a result-block line, starting at `pos`; `pos` moves past the
// column and its separating comma. Double quotes protect commas, two quotes in
// a row stand for one, a backslash before a quote stands for the quote and a
// backslash before anything else stays with that character.
std::string next_column(std::string_view line, size_t &pos);

// Forgets the mode, the plug-in table and the results (libraries stay
// loaded); tests use it to start from a clean engine.
void reset_plugin_state();

// Plug-ins found by the last enumeration, in table order; null outside
// 0 .. plugin_count()-1.
int plugin_count();
const PluginEntry *plugin_entry(int index);

}  // namespace tarnix
