// Element widths laid straight into the engine's element ring, as one sweep
// of a symbol: for decoder tests that call a symbology's operations without
// rendering samples.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/elements.h"
#include "frame/engine.h"

namespace ring {

// Widths in ticks: `module` ticks to a module, bars grown by `gain` ticks
// and spaces shrunk by as much; no element narrower than one tick.
inline std::vector<uint16_t> to_ticks(const std::vector<double> &modules, double module, double gain = 0.0) {
    std::vector<uint16_t> t;
    for (size_t i = 0; i < modules.size(); ++i) {
        const double w = modules[i] * module + (i % 2 == 0 ? gain : -gain);
        t.push_back(static_cast<uint16_t>(std::lround(std::max(w, 1.0))));
    }
    return t;
}

struct Laid {
    int start;   // the leading margin
    int margin;  // the trailing margin
    int end;     // the sweep-end marker, the newest element
};

// One sweep in the ring from `base`: leading margin, the elements (bar first;
// reversed for a sweep from the other side), trailing margin, sweep-end
// marker.
inline Laid lay(int base, std::vector<uint16_t> ticks, bool backwards, uint16_t lead = 2000, uint16_t trail = 2000) {
    if (backwards) std::reverse(ticks.begin(), ticks.end());
    auto &ring = tarnix::engine().elements;
    int p = base;
    auto put = [&](uint16_t w, uint8_t kind) {
        ring.width[static_cast<size_t>(tarnix::ring_pos(p))] = w;
        ring.kind[static_cast<size_t>(tarnix::ring_pos(p))] = kind;
        ++p;
    };
    put(lead, tarnix::kSpaceEnded);
    for (size_t i = 0; i < ticks.size(); ++i) put(ticks[i], i % 2 == 0 ? tarnix::kBarEnded : tarnix::kSpaceEnded);
    put(trail, tarnix::kSpaceEnded);
    put(0, tarnix::kSweepEnd);
    return {tarnix::ring_pos(base), tarnix::ring_pos(p - 2), tarnix::ring_pos(p - 1)};
}

}  // namespace ring
