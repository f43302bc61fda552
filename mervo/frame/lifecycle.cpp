// Engine start, the container hand-out, the live-input gate and error texts.
#include <cstdlib>

#include "base/alloc.h"
#include "config.h"
#include "decoders/symbology.h"
#include "engine.h"
#include "frame/search.h"

#include <cstddef>

// The build fails if TNEWREADERINFO's size or these field offsets change, which keeps its 301-byte
// layout fixed.
static_assert(sizeof(TNEWREADERINFO) == 301, "reader information is 301 bytes");
static_assert(offsetof(TNEWREADERINFO, SIZEOFSAMPLE) == 12 && offsetof(TNEWREADERINFO, READERTYPE) == 18 &&
                  offsetof(TNEWREADERINFO, MOTIVEPOWER) == 22 && offsetof(TNEWREADERINFO, LASTCAL) == 36 &&
                  offsetof(TNEWREADERINFO, FACTORYCALUSER) == 44,
              "reader information fields sit on 2-byte boundaries without gaps");

namespace tarnix {
namespace {

constexpr int32_t kEngineSlots = MAXSCANS + 1;
constexpr int32_t kInitRefused = -2;  // mervo_init: the configuration file was refused

void release_container() {
    free_container(engine().container);
    engine().container = nullptr;
}

void release_sample_ring() {
    std::free(engine().sample_ring);
    engine().sample_ring = nullptr;
}

// The end-of-process list runs this once; the terms run in reverse table
// order, as separately registered handlers would, and each symbology's state
// goes after its term.
void run_terms() {
    // Runs from the last symbology down to the first, the reverse of start_symbologies; each term
    // still sees its state through the context, so the state is freed only afterwards.
    for (int s = MAXSYMB - 1; s >= 0; --s) {
        if (const Symbology &d = symbology(s); d.term) d.term(decoder_context(s));
        void *&state = engine().symbology_state[static_cast<size_t>(s)];
        std::free(state);
        state = nullptr;
    }
}

}  // namespace

void start_symbologies() {
    Engine &e = engine();
    for (int s = 0; s < MAXSYMB; ++s) {
        const Symbology &d = symbology(s);
        void *&state = e.symbology_state[static_cast<size_t>(s)];
        // A state made by an earlier start is kept, so repeated starts allocate nothing; a
        // symbology with state_size 0 keeps a null state.
        if (state == nullptr && d.state_size > 0) state = zalloc(1, d.state_size);
        // Every start runs each init again, not just the first.
        if (d.init && d.init(decoder_context(s)) != 0) std::exit(kExitSymbologyInit);
    }
    // The flag keeps run_terms registered once, however often the symbologies start.
    if (!e.terms_registered) {
        e.terms_registered = true;
        std::atexit(run_terms);
    }
}

}  // namespace tarnix

using namespace tarnix;

extern "C" {

int32_t mervo_init(const char *inifile, DECODE_T decode, ANALYSE_T analyse, AVERAGE_T average, MISSCAN_T misscan) {
    Engine &e = engine();
    settings_may_have_changed();
    // General settings go back to their defaults before the file is read, so values from a
    // previous configuration do not carry over.
    e.settings.general = GeneralSettings{};

    // Made once; later calls reuse it, and a refused configuration still leaves it made.
    if (e.container == nullptr) {
        e.container = new_container(kEngineSlots);
        std::atexit(release_container);
    }

    // On refusal the symbologies are not started, no sample ring is made and the previous
    // callbacks stay in force.
    if (read_config(inifile, e.settings) != ConfigResult::kRead) return kInitRefused;

    start_symbologies();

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

int32_t mervo_readini(const char *inifile) {
    settings_may_have_changed();
    // Unlike mervo_init, this keeps the current general settings and returns read_config's own
    // result.
    return static_cast<int32_t>(read_config(inifile, engine().settings));
}

POLYSCAN_T *mervo_data(void) { return engine().container; }

int32_t mervo_thaw(void) {
    engine().gate_open = true;
    return 0;
}

const char *mervo_errmsg(int32_t code) { return error_text(code); }

}  // extern "C"
