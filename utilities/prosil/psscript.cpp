// The script host. Scripts see four host routines and nothing else:
//
//   PSWrite(s)               appends s to the script's output
//   PSWriteln(s)             appends s and a line feed
//   PSGetTagResult(tag)      a tag of the current table ('' when absent)
//   PSAddTagResult(tag, v)   adds a tag to the current table
//
// A script text is compiled once and its compiled code (a byte string) is
// kept in a small cache for the rest of the run, so a block script repeated
// for every scan, plug-in and scan file is compiled only once. Errors go to
// standard error and give an empty output.
#include "psscript.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "pscript/pscript.h"
#include "pstypes.h"

namespace prosil {
namespace {

// Names of the routines as scripts declare them, and as the executor binds
// them (letter case does not matter to either).
constexpr std::string_view kHostDeclarations[] = {
    "procedure PSWrite(const s: string);",
    "procedure PSWriteln(const s: string);",
    "function PSGetTagResult(tag: string): string;",
    "procedure PSAddTagResult(const ATag, AResult: string);",
};

// One compiled script: its exact source text and the engine's compiled code.
// An entry with an empty source is free.
struct TScriptCacheRecord {
    std::string SCRIPT;
    std::string OUTPUT;
};
constexpr size_t MAX_SCRIPT_CACHE = 10;
using TScriptCacheArray = std::array<TScriptCacheRecord, MAX_SCRIPT_CACHE>;

// Process-wide state of the host: the table scripts act on, the cache, and
// the output of the script being run.
TagTable *current_table = nullptr;
TScriptCacheArray script_cache;
std::string script_output;
size_t compilations = 0;

void write_error(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fputc('\n', stderr);
}

// The cached code of a script text (compared byte for byte), or null.
const std::string *cached_code(const std::string &script) {
    for (const TScriptCacheRecord &entry : script_cache)
        if (!entry.SCRIPT.empty() && entry.SCRIPT == script) return &entry.OUTPUT;
    return nullptr;
}

// Keeps a script that ran in the first free entry; once all entries are
// taken, further scripts are compiled at every use. Entries stay for the run.
void cache_script(const std::string &script, const std::string &code) {
    if (script.empty() || cached_code(script) != nullptr) return;
    for (TScriptCacheRecord &entry : script_cache) {
        if (entry.SCRIPT.empty()) {
            entry.SCRIPT = script;
            entry.OUTPUT = code;
            return;
        }
    }
}

// Compiles a script; false after writing the compiler's messages.
bool compile(const std::string &script, std::string &code) {
    ++compilations;
    pscript::Compiler compiler;
    // Only the implicit system unit exists; naming it adds nothing, and any
    // other unit is reported as not found.
    compiler.on_uses([](pscript::Compiler &, std::string_view unit) {
        constexpr std::string_view kSystem = "system";
        if (unit.size() != kSystem.size()) return false;
        for (size_t i = 0; i < unit.size(); ++i) {
            const char c = unit[i] >= 'A' && unit[i] <= 'Z' ? static_cast<char>(unit[i] - 'A' + 'a') : unit[i];
            if (c != kSystem[i]) return false;
        }
        return true;
    });
    for (const std::string_view heading : kHostDeclarations) compiler.declare_host(heading);
    if (!compiler.compile(script)) {
        write_error("Compile error:");
        for (const pscript::Message &m : compiler.messages()) {
            std::fputc(' ', stderr);
            write_error(m.text());
        }
        return false;
    }
    code = compiler.code();
    return true;
}

// The output of one script is held in memory until the script ends; a script
// that writes without end is stopped at this size instead of exhausting it.
constexpr size_t kMaxScriptOutput = size_t{256} << 20;

void append_output(pscript::Call &call, bool line_feed) {
    const std::string_view s = call.string(0);
    if (s.size() + (line_feed ? 1 : 0) > kMaxScriptOutput - script_output.size()) {
        call.fail("Script output too large");
        return;
    }
    script_output += s;
    if (line_feed) script_output.push_back('\n');
}

void bind_host(pscript::Executor &x) {
    x.bind("PSWRITE", [](pscript::Call &call) { append_output(call, false); });
    x.bind("PSWRITELN", [](pscript::Call &call) { append_output(call, true); });
    x.bind("PSGETTAGRESULT", [](pscript::Call &call) {
        const std::string *value = current_table != nullptr ? current_table->find(call.string(0)) : nullptr;
        call.set_result(value != nullptr ? std::string_view(*value) : std::string_view());
    });
    x.bind("PSADDTAGRESULT", [](pscript::Call &call) {
        // A name already present keeps its value; the table says so on
        // standard error. Without a current table there is nothing to add to.
        if (current_table != nullptr) current_table->add(call.string(0), std::string(call.string(1)));
    });
}

}  // namespace

void init_script(TagTable *table) { current_table = table; }

std::string exec_script(const std::string &script) {
    std::string fresh_code;
    const std::string *code = cached_code(script);
    if (code == nullptr) {
        if (!compile(script, fresh_code)) return {};
        code = &fresh_code;
    }

    pscript::Executor executor;
    bind_host(executor);
    script_output.clear();
    if (!executor.load(*code)) {
        write_error("Error loading execute data!");
        return {};
    }
    if (!executor.run()) {
        script_output.clear();
        write_error("Error executing script: " + executor.error_text() + " at " +
                    std::to_string(executor.error_position()));
        return {};
    }
    if (code == &fresh_code) cache_script(script, fresh_code);
    std::string result;
    result.swap(script_output);
    return result;
}

ScriptCacheStats script_cache_stats() {
    ScriptCacheStats stats;
    stats.compilations = compilations;
    for (const TScriptCacheRecord &entry : script_cache)
        if (!entry.SCRIPT.empty()) ++stats.cached;
    return stats;
}

}  // namespace prosil
