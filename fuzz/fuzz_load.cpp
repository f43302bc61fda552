// Fuzzes the stored scan file reader. Each input is written to a file and
// loaded into the engine's container with a host block buffer, the
// recalculation level taken from the input's length so that every level is
// reached. Sanitizers catch any access outside the records; the checks below
// catch a load that leaves the container inconsistent, and, for loads that
// succeed without recalculation, a file the writer makes from the result
// that does not read back to the same file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/engine.h"
#include "frame/plugins.h"
#include "frame/scanfile.h"
#include "mervo.h"

namespace {

std::string input_path, saved_path, again_path;
constexpr int32_t kBlockCapacity = 4096;

// A broken expectation names itself before stopping the run.
void require_at(bool ok, const char *what, int line) {
    if (ok) return;
    std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, line, what);
    __builtin_trap();
}
#define require(x) require_at((x), #x, __LINE__)

std::string temp_path(const char *suffix) {
    char name[64];
    std::snprintf(name, sizeof name, "/tmp/fuzz_load_%d%s", static_cast<int>(getpid()), suffix);
    return name;
}

bool write_file(const std::string &path, const uint8_t *data, size_t size) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

std::string read_file(const std::string &path) {
    std::string text;
    if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

bool known_result(int32_t r) {
    switch (r) {
        case 0:
        case -1:
        case -2:
        case -3:
        case -5:
        case -6:
        case -7:
        case -8:
        case -9:
        case -10:
        case -11:
        case -12:
        case -99:
        case -101: return true;
        default: return false;
    }
}

// Every count in the container stays within the record that it describes.
void check_container(const POLYSCAN_T &p) {
    require(p.NUMSCANS < p.MAXSCANS && p.MAXSCANS <= tarnix::kMaxStoredSlots);
    require(p.VERSION[VERSIONLENGTH - 1] == '\0' || std::memchr(p.VERSION, 0, VERSIONLENGTH) != nullptr);
    for (int i = 0; i < p.MAXSCANS; ++i) {
        const SCANINFO_T &s = p.SIP[i];
        require(s.BCP->BC <= tarnix::kMaxStoredElements);
        require(s.BCP->RAW[0] <= static_cast<uint32_t>(tarnix::kMaxStoredCodewords));
        require(static_cast<unsigned char>(s.BCP->COOKED[0]) <= tarnix::kMaxStoredCodewords);
        require(s.BCP->SYMB >= NOSYMB && s.BCP->SYMB < MAXSYMB);
        require(s.ANP->ANALOGUE_START >= 0 && s.ANP->ANALOGUE_COUNT >= 0);
        require(static_cast<int64_t>(s.ANP->ANALOGUE_START) + s.ANP->ANALOGUE_COUNT <= s.ANP->SIZ);
        require(s.TSP->CC <= tarnix::kMaxStoredChars);
        require(s.ASP->CC <= tarnix::kMaxStoredChars && s.ASP->BC <= tarnix::kMaxStoredElements);
        require(s.ASP->STRU <= DECODEUNKNOWN);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (mervo_init(SHIPPED_INI, nullptr, nullptr, nullptr, nullptr) != 0) std::abort();
    mervo_plugins_init(nullptr, 0);  // result blocks are parsed
    input_path = temp_path(".scn");
    saved_path = temp_path("-saved.scn");
    again_path = temp_path("-again.scn");
    std::atexit([] {
        for (const std::string *p : {&input_path, &saved_path, &again_path}) unlink(p->c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!write_file(input_path, data, size)) return 0;
    const int32_t recalc = static_cast<int32_t>(size % 4);
    tarnix::settings().general.recalc = recalc;

    static char block[kBlockCapacity + 1];
    block[kBlockCapacity] = 0x5A;  // guard: the capacity handed over is one less
    int32_t length = kBlockCapacity;
    const int32_t r = mervo_load(input_path.c_str(), &length, block);
    require(known_result(r));
    require(block[kBlockCapacity] == 0x5A);
    const POLYSCAN_T &p = *mervo_data();
    check_container(p);
    require(mervo_plugin_result_count() <= tarnix::kMaxPluginResults);
    for (int i = 0; i < mervo_plugin_result_count(); ++i) {
        const char *name = nullptr, *desc = nullptr, *output = nullptr;
        int32_t result = 0;
        require(mervo_plugin_result(i, &name, &desc, &output, &result) == 0);
        require(std::strlen(name) + std::strlen(desc) + std::strlen(output) < static_cast<size_t>(kBlockCapacity));
    }
    if (r != 0) return 0;
    require(length >= 0 && length < kBlockCapacity && block[length] == '\0');

    // What the writer makes of the loaded container reads back to itself.
    if (recalc == 0 && mervo_save(saved_path.c_str(), length, block) == 0) {
        int32_t again_length = kBlockCapacity;
        require(mervo_load(saved_path.c_str(), &again_length, block) == 0);
        require(again_length == length);
        require(mervo_save(again_path.c_str(), again_length, block) == 0);
        require(read_file(saved_path) == read_file(again_path));
    }
    return 0;
}
