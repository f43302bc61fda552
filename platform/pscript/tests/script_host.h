// A test host for scripts: the report generator's four functions over a
// small tag table, output captured, and one call that compiles and runs.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <string_view>

#include "pscript/pscript.h"

namespace pscript::test {

// The bind calls below use these routines' names in upper case.
inline constexpr const char *kHostHeadings[] = {
    "procedure PSWrite(const s: string);",
    "procedure PSWriteln(const s: string);",
    "function PSGetTagResult(tag: string): string;",
    "procedure PSAddTagResult(const ATag, AResult: string);",
};

// Stages fill the fields in order, and a stage that fails leaves the later ones at their defaults;
// position and line are set only when the run fails.
struct Outcome {
    bool compiled = false;
    std::string messages;  // one message per line
    std::string code;
    bool loaded = false;
    bool ran = false;
    std::string output;
    std::string error;
    std::int64_t position = -1;
    int line = 0;
};

class ScriptHost {
  public:
    std::map<std::string, std::string> tags;  // lower-case names

    // Messages are collected whether or not compilation succeeds, and only compiled code goes on
    // to execute.
    Outcome run(std::string_view source, Limits limits = {}) {
        Outcome o;
        Compiler c;
        for (const char *h : kHostHeadings) EXPECT_TRUE(c.declare_host(h)) << h;
        o.compiled = c.compile(source);
        for (const Message &m : c.messages()) o.messages += m.text() + "\n";
        if (!o.compiled) return o;
        o.code = c.code();
        return execute(o, limits);
    }

    // Takes the outcome by value so callers can set only code, altered or not, and execute it
    // again. Each call builds a new Executor with the given limits and fresh bindings.
    Outcome execute(Outcome o, Limits limits = {}) {
        Executor x(limits);
        bind(x, o.output);
        o.loaded = x.load(o.code);
        if (!o.loaded) {
            o.error = x.error_text();
            return o;
        }
        o.ran = x.run();
        if (!o.ran) {
            o.error = x.error_text();
            o.position = x.error_position();
            o.line = x.error_line();
        }
        return o;
    }

    void bind(Executor &x, std::string &out) {
        // out is captured by reference and must outlive the run.
        x.bind("PSWRITE", [&out](Call &c) { out += c.string(0); });
        x.bind("PSWRITELN", [&out](Call &c) {
            out += c.string(0);
            out += '\n';
        });
        x.bind("PSGETTAGRESULT", [this](Call &c) {
            auto it = tags.find(lower(c.string(0)));
            // An unknown tag yields the empty string.
            c.set_result(it == tags.end() ? std::string_view() : std::string_view(it->second));
        });
        // map::emplace keeps the first result for a tag, so adding the same tag again does
        // nothing.
        x.bind("PSADDTAGRESULT", [this](Call &c) { tags.emplace(lower(c.string(0)), std::string(c.string(1))); });
    }

    static std::string lower(std::string_view s) {
        std::string l(s);
        // The char goes through unsigned char because std::tolower needs a non-negative value.
        for (char &ch : l) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return l;
    }
};

}  // namespace pscript::test
