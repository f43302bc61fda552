// Element widths laid straight into the engine's element ring, as one sweep
// of a symbol: for decoder tests that call a symbology's operations without
// rendering samples. Also the measured element records of a symbol, for
// reference-decode tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/elements.h"
#include "frame/engine.h"
#include "mervo.h"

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
    int end;     // the newest element
};

// How the sweep ends after the trailing margin.
enum class Ending {
    Marker,  // a sweep-end marker follows the margin: the margin lies inside the sweep
    Margin,  // the margin itself ends the sweep, as a reader's last element does
};

// One sweep in the ring from `base`: leading margin, the elements (bar first;
// reversed for a sweep from the other side), trailing margin and, unless the
// margin ends the sweep itself, a sweep-end marker.
inline Laid lay(int base, std::vector<uint16_t> ticks, bool backwards, uint16_t lead = 2000, uint16_t trail = 2000,
                Ending ending = Ending::Marker) {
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
    if (ending == Ending::Margin) {
        put(trail, tarnix::kSweepEnd);
        return {tarnix::ring_pos(base), tarnix::ring_pos(p - 1), tarnix::ring_pos(p - 1)};
    }
    put(trail, tarnix::kSpaceEnded);
    put(0, tarnix::kSweepEnd);
    return {tarnix::ring_pos(base), tarnix::ring_pos(p - 2), tarnix::ring_pos(p - 1)};
}

// Measured element records of a symbol (element 0 the leading quiet zone,
// then the widths, then the trailing quiet zone), as the profile analysis
// leaves them for a reference decode; BC is the last element's index.
struct Measured {
    std::vector<BARINFO_T> elements;
    std::vector<CHARINFO_T> chars = std::vector<CHARINFO_T>(MERVO_CHARSIZE);
    ANSISCAN_T scan{};
    ANSIINFO_T info{};

    explicit Measured(const std::vector<double> &widths, double quiet = 20.0) {
        elements.resize(MERVO_BARSIZE);
        elements[0].WIDTH = static_cast<float>(quiet);
        for (size_t i = 0; i < widths.size() && i + 2 < elements.size(); ++i)
            elements[i + 1].WIDTH = static_cast<float>(widths[i]);
        elements[std::min(widths.size() + 1, elements.size() - 1)].WIDTH = static_cast<float>(quiet);
        scan.BC = static_cast<uint16_t>(std::min(widths.size() + 1, elements.size() - 1));
        scan.BIP = elements.data();
        scan.CIP = chars.data();
    }
};

}  // namespace ring
