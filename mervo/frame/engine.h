// The engine's process-wide state, all in one place: everything that
// persists between calls of the exported functions lives in `engine()`.
#pragma once

#include <cstddef>
#include <cstdint>

#include <array>

#include "base/elements.h"
#include "base/settings.h"
#include "decoders/symbology.h"
#include "mervo.h"
#include "plugins.h"

namespace tarnix {

// The real-time search over the element ring, one sweep at a time.
struct SearchState {
    int candidate = 0;  // ring position where the next start is looked for
    bool start_found = false;
    bool blocked = false;  // skip to the next sweep end (after a decode with skiptotmo 2)
    bool failed = false;   // a failed candidate is remembered
    int failed_start = 0;
    int failed_end = 0;
    int32_t failed_symb = NOSYMB;
    uint32_t values[MERVO_RAWSIZE] = {};  // work buffer: count, then values
    char text[MERVO_TEXTSIZE] = {};       // work buffer: length, then text
};

// Sample ring positions and the state of the edge detectors.
struct AcquisitionState {
    int write = 0;          // next sample slot of the ring
    int read = 0;           // next sample to process
    int sweep_length = 0;   // samples of the stored sweep, ending at `read` (at most ABUFSIZE)
    bool idle = true;       // no sweep in progress
    bool fresh = true;      // the next sample starts afresh (after a marker or timeout)
    uint16_t elapsed = 0;   // ticks since the last reported edge
    uint16_t fraction = 0;  // ticks of the current sample period after the last edge
    uint16_t previous = 0;  // previous sample

    // Peak detector.
    int32_t max = 0, min = 0;  // extremes since the last edge
    int32_t fall_threshold = 0, rise_threshold = 0;
    int32_t avg_max = 0, avg_min = 0;  // running averages of maxima and minima
    int32_t n_max = 0, n_min = 0;
    int32_t last_direction = 0;
    bool armed = false;

    // Derivative detector: the last seven samples, oldest first.
    int32_t window[7] = {};
    int32_t seen = 0;  // samples seen, up to 7

    // Scan driver.
    int start_marker = -1;  // element slot of the last start marker
    int end_marker = -1;    // element slot of the last end marker
    int merge_count = 0;    // elements merged away (smallbar)
    uint16_t pending_width = 0;
};

struct Engine {
    POLYSCAN_T *container = nullptr;  // made by the first mervo_init, lives until process end
    bool gate_open = true;            // live-input gate
    DECODE_T on_decode = nullptr;
    ANALYSE_T on_analyse = nullptr;
    AVERAGE_T on_average = nullptr;
    MISSCAN_T on_misscan = nullptr;
    Settings settings;
    uint16_t *sample_ring = nullptr;  // ABUFSIZE samples, made by the first successful mervo_init
    ElementRing elements;
    SearchState search;
    AcquisitionState acq;
    PluginState plugins;
    std::array<void *, MAXSYMB> symbology_state{};  // each symbology's own state, made at the first start
    bool terms_registered = false;                  // the symbologies' term operations run at process end
};

// The one engine state. Nothing reaches it during static initialisation.
extern Engine g_engine;
inline Engine &engine() { return g_engine; }

inline Settings &settings() { return engine().settings; }

// Element access (positions wrap).
inline uint16_t elem_width(int p) { return engine().elements.width[static_cast<size_t>(ring_pos(p))]; }
inline uint8_t elem_kind(int p) { return engine().elements.kind[static_cast<size_t>(ring_pos(p))]; }

// What the operations of symbology s (0 .. MAXSYMB-1) are given.
inline DecoderContext decoder_context(int s) {
    Engine &e = engine();
    const auto i = static_cast<size_t>(s);
    return {ElementView(e.elements), &e.settings.symb[i], &e.settings.general, e.symbology_state[i]};
}

// Makes each symbology's state and runs its init in SYMB_E order (a failure
// ends the process with status 4); registers the term operations to run at
// process end, once.
void start_symbologies();

// The engine version text ("2.0.26.4").
const char *engine_version();

// SCANINFO_T.ROW of a scan that no averaging has put in a decode group.
inline constexpr uint16_t kNoRow = 65535;

// Container internals shared by the frame.
POLYSCAN_T *new_container(int32_t n);
void free_container(POLYSCAN_T *p);
void copy_scan(SCANINFO_T *dst, const SCANINFO_T *src);

// Recomputes a container's decode groups and averages; returns MISMATCH.
int32_t average_container(POLYSCAN_T *p);

// Copies a decode (codewords, text, check digits; the symbology too when asked).
void copy_decode(CODEINFO_T &dst, const CODEINFO_T &src, bool with_symbology);

// Empties the plug-in result list.
void clear_plugin_results();

}  // namespace tarnix
