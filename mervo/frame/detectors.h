// What the edge detectors share with the rest of sample acquisition: the
// sample ring's geometry, the driver that takes each element they find, and
// the two walks over the ring (a stored sweep, live input).
//
// Element widths are in timer ticks: `timerdiv` ticks make one sample
// period, and each detector places its edge inside the sample period by
// interpolation (the "fraction").
#pragma once

#include <algorithm>
#include <cstdint>

#include "engine.h"

namespace tarnix::detection {

inline constexpr int kSampleMask = ABUFSIZE - 1;
static_assert((ABUFSIZE & kSampleMask) == 0, "the sample ring wraps by masking");

// Inlined into the detector loops, so that their state stays in registers.
#define TARNIX_INLINE __attribute__((always_inline))

// What the scan driver learns with each element.
struct Context {
    int passes_left;     // detection passes still to come over this stored sweep (0 live)
    int32_t flags;       // detection flags in force
    int32_t method_bit;  // the detection method that found the element
};

inline AcquisitionState &acq() { return engine().acq; }

inline uint16_t to_width(int32_t ticks) { return static_cast<uint16_t>(std::clamp(ticks, 0, 65535)); }

inline uint16_t sample_at(int pos) { return engine().sample_ring[pos & kSampleMask]; }

// Stores an element, offers it to the search and turns what the search
// found into a scan that the host may keep; returns the search's result.
int32_t driver(uint16_t width, int pos, uint8_t kind, const Context &ctx);

// Calls of accept_block so far. Only they change the acquisition state and
// the sample ring, so while the count stands still, a host callback run
// while a detector hands over an element has left both as they were.
extern uint32_t acceptances;

// The peak and derivative detectors run once per sample, so their loops keep
// the detector's state in local variables (registers, not engine memory that
// the compiler must reload after every store). The state goes back to the
// engine before an element is handed to the driver, which, with the search
// and the host's callbacks, sees and may change it, and is taken up again
// afterwards.
//
// The samples come from one of two walks over the ring: a stored sweep, by
// sample index from its start, and live input, from the read position up to
// the write position, which the driver sees as the sample being looked at.

struct StoredWalk {
    static constexpr bool kLive = false;
    int pos;
    int end;
    void store(AcquisitionState &) const {}
    void load(const AcquisitionState &) {}
    bool more() const { return pos != end; }
    void next() { ++pos; }
    int remaining() const { return end - pos; }
    void advance(int n) { pos += n; }
};

struct LiveWalk {
    static constexpr bool kLive = true;
    int pos = 0;
    int end = 0;
    void store(AcquisitionState &a) const { a.read = pos; }
    void load(const AcquisitionState &a) {
        pos = a.read;
        end = a.write;
    }
    bool more() const { return pos != end; }
    // A host that fed samples from a callback had them looked at there, up
    // to the newest: the walk taken up again then stands at its end, and
    // stays there instead of going round the ring over old samples.
    void next() {
        if (pos != end) pos = (pos + 1) & kSampleMask;
    }
    int remaining() const { return (end - pos) & kSampleMask; }
    void advance(int n) { pos = (pos + n) & kSampleMask; }
};

// The detectors over a stored sweep of `length` samples from `start`: kDecoded
// when an element they found completed a decode, else -1.
int32_t run_peak(int start, int length, int32_t decay, const Context &ctx);
int32_t run_derivative(int start, int length, int32_t t, const Context &ctx);

// The detectors over live input, from the read position to the newest sample.
void run_live_peak(int32_t decay, const Context &ctx);
void run_live_derivative(int32_t t, const Context &ctx);

}  // namespace tarnix::detection
