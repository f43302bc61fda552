// The element ring: every edge the detectors find becomes an element
// {width in timer ticks since the previous edge, sample position, kind}.
// Decoders read it by ring position; positions wrap modulo 1024.
#pragma once

#include <array>
#include <cstdint>

namespace tarnix {

inline constexpr int kRingSize = 1024;
inline constexpr int kRingMask = kRingSize - 1;

enum ElementKind : uint8_t {
    kBarEnded = 0,    // rising edge: the element that ended was dark
    kSpaceEnded = 1,  // falling edge: the element that ended was light
    kTimeout = 2,     // no edge for `timeout` ticks
    kSweepStart = 3,  // start marker of a stored sweep
    kSweepEnd = 4,    // end marker of a sweep
};

constexpr int ring_pos(int p) { return p & kRingMask; }

// Ring positions from `from` to `to`, going forwards.
constexpr int ring_distance(int from, int to) { return ring_pos(to - from); }

struct ElementRing {
    std::array<uint16_t, kRingSize> width{};
    std::array<int32_t, kRingSize> position{};  // sample-ring position of the edge
    std::array<uint8_t, kRingSize> kind{};
    uint16_t write = 0;  // next slot to fill
};

// What a decoder sees of the ring: widths and kinds by position, read only.
class ElementView {
  public:
    constexpr explicit ElementView(const ElementRing &ring) : ring_(&ring) {}

    uint16_t width(int p) const { return ring_->width[static_cast<size_t>(ring_pos(p))]; }
    uint8_t kind(int p) const { return ring_->kind[static_cast<size_t>(ring_pos(p))]; }

  private:
    const ElementRing *ring_;
};

}  // namespace tarnix
