// Fuzzes the report script engine: each input is a source text. What
// compiles is run under a step, memory and depth budget; then a copy of its
// code with a few bytes changed (chosen from the input, the header made to
// match) is loaded and, if the loader takes it, run as well. Compiling,
// loading and running may fail, but must say why, stay inside their
// buffers and come back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "bytecode.h"
#include "pscript/pscript.h"

namespace {

void require_at(bool ok, const char *what, int line) {
    if (ok) return;
    std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, line, what);
    __builtin_trap();
}
#define require(x) require_at((x), #x, __LINE__)

constexpr const char *kHeadings[] = {
    "procedure PSWrite(const s: string);",
    "procedure PSWriteln(const s: string);",
    "function PSGetTagResult(tag: string): string;",
    "procedure PSAddTagResult(const ATag, AResult: string);",
};

constexpr pscript::Limits kLimits{20000, 16u << 20, 2000};
constexpr std::size_t kMaxOutput = 1u << 16;

void run(const std::string &code) {
    std::string out;
    pscript::Executor x(kLimits);
    auto write = [&out](std::string_view s) {
        if (out.size() < kMaxOutput) out.append(s.substr(0, kMaxOutput - out.size()));
    };
    x.bind("PSWrite", [&](pscript::Call &c) { write(c.string(0)); });
    x.bind("PSWriteln", [&](pscript::Call &c) {
        write(c.string(0));
        write("\n");
    });
    x.bind("PSGetTagResult", [](pscript::Call &c) { c.set_result(c.string(0).size() % 2 ? "B" : "12.5"); });
    x.bind("PSAddTagResult", [](pscript::Call &c) {
        if (c.string(0) == "fail") c.fail("refused");
    });
    if (!x.load(code)) {
        require(!x.error_text().empty());
        return;
    }
    if (!x.run()) {
        require(!x.error_text().empty());
        require(x.error_position() >= -1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view source(reinterpret_cast<const char *>(data), size);
    pscript::Compiler c;
    for (const char *h : kHeadings) require(c.declare_host(h));
    if (!c.compile(source)) {
        require(c.messages().size() == 1);
        require(c.code().empty());
        return 0;
    }
    const std::string code = c.code();
    run(code);

    // The same code with one to three bytes changed after the header.
    std::uint32_t h = 2166136261u;
    for (std::size_t k = 0; k < size; ++k) h = (h ^ data[k]) * 16777619u;
    std::string damaged = code;
    const std::size_t payload = damaged.size() - 16;
    for (std::uint32_t k = 0; k <= h % 3 && payload > 0; ++k) {
        h = h * 1103515245u + 12345u;
        damaged[16 + (h >> 8) % payload] ^= static_cast<char>(1 + (h >> 24) % 255);
    }
    run(pscript::detail::reseal(damaged));
    return 0;
}
