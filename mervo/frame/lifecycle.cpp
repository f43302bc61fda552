// Engine start, the container hand-out, the live-input gate and error texts.
#include <cstdlib>

#include "alloc.h"
#include "decoders/symbology.h"
#include "engine.h"

#include <cstddef>

static_assert(sizeof(TNEWREADERINFO) == 301, "reader information is 301 bytes");
static_assert(offsetof(TNEWREADERINFO, SIZEOFSAMPLE) == 12 && offsetof(TNEWREADERINFO, READERTYPE) == 18 &&
                  offsetof(TNEWREADERINFO, MOTIVEPOWER) == 22 && offsetof(TNEWREADERINFO, LASTCAL) == 36 &&
                  offsetof(TNEWREADERINFO, FACTORYCALUSER) == 44,
              "reader information fields sit on 2-byte boundaries without gaps");

namespace tarnix {
namespace {

constexpr int32_t kEngineSlots = MAXSCANS + 1;

void release_container() {
    free_container(engine().container);
    engine().container = nullptr;
}

void release_sample_ring() {
    std::free(engine().sample_ring);
    engine().sample_ring = nullptr;
}

}  // namespace
}  // namespace tarnix

using namespace tarnix;

extern "C" {

int32_t mervo_init(const char *inifile, DECODE_T decode, ANALYSE_T analyse, AVERAGE_T average, MISSCAN_T misscan) {
    Engine &e = engine();
    e.settings.general = GeneralSettings{};

    if (e.container == nullptr) {
        e.container = new_container(kEngineSlots);
        std::atexit(release_container);
    }

    if (read_config(inifile, e.settings) != 0) return -2;

    symbology_init_all();

    if (e.sample_ring == nullptr) {
        e.sample_ring = zalloc_array<uint16_t>(ABUFSIZE);
        std::atexit(release_sample_ring);
    }

    e.on_decode = decode;
    e.on_analyse = analyse;
    e.on_average = average;
    e.on_misscan = misscan;
    return 0;
}

int32_t mervo_readini(const char *inifile) { return read_config(inifile, engine().settings); }

POLYSCAN_T *mervo_data(void) { return engine().container; }

int32_t mervo_thaw(void) {
    engine().gate_open = true;
    return 0;
}

const char *mervo_errmsg(int32_t code) { return error_text(code); }

}  // extern "C"
