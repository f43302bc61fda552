// Fuzzes the simulated reader's settings file: each input is read as the
// text of reader.ini. The settings are accepted or refused with a reason;
// accepted ones keep every value inside the range the reader works with, and
// a sweep script plays without end.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "settings.h"
#include "sources.h"

namespace {

// A broken expectation names itself before stopping the run.
void require_at(bool ok, const char *what, int line) {
    if (ok) return;
    std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, line, what);
    __builtin_trap();
}
#define require(x) require_at((x), #x, __LINE__)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::string error;
    std::vector<std::string> warnings;
    const std::optional<simreader::Settings> s =
        simreader::parse_settings(inifile::IniFile::parse(text), &error, &warnings);
    if (!s) {
        require(!error.empty());
        return 0;
    }
    require(s->kind >= 0 && s->kind <= 255);
    require(s->block >= 1 && s->block <= simreader::kMaxSweepSamples);
    require(!s->data.empty() && s->data.size() <= 8);
    for (const std::string &d : s->data) require(!d.empty());
    require(s->print.samples_per_module >= 1 && std::isfinite(s->print.samples_per_module));
    require(s->rate >= 0 && s->miss >= 0 && s->miss <= 1);
    require(s->fail_code != 0 && s->fail_code != -4);
    for (double h : s->heights) require(h >= 0 && h <= 1);
    simreader::SweepPlan plan(*s);
    for (int i = 0; i < 64; ++i) {
        const simreader::ScriptStep step = plan.next();
        require(step.miss || (step.symbol >= 0 && static_cast<size_t>(step.symbol) < s->data.size()));
    }
    return 0;
}
