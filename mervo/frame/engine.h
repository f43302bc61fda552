// The engine's process-wide state, all in one place: everything that
// persists between calls of the exported functions lives in `engine()`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "elements.h"
#include "mervo.h"
#include "settings.h"

namespace tarnix {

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
    int32_t direction = 1;            // decode direction of the symbology being tried: 1 forwards, 2 reversed
};

Engine &engine();

inline Settings &settings() { return engine().settings; }

// Element access for the decoders (positions wrap).
inline uint16_t elem_width(int p) { return engine().elements.width[static_cast<size_t>(ring_pos(p))]; }
inline uint8_t elem_kind(int p) { return engine().elements.kind[static_cast<size_t>(ring_pos(p))]; }

// The engine version text ("2.0.26.4"), kept once it could be formatted.
const char *engine_version();

// Container internals shared by the frame.
POLYSCAN_T *new_container(int32_t n);
void free_container(POLYSCAN_T *p);
void copy_scan(SCANINFO_T *dst, const SCANINFO_T *src);

// Recomputes a container's decode groups and averages; returns MISMATCH.
int32_t average_container(POLYSCAN_T *p);

// Empties the plug-in result list.
void clear_plugin_results();

}  // namespace tarnix
