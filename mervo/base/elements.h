// The element ring: every edge the detectors find becomes an element
// {width in timer ticks since the previous edge, sample position, kind}.
// Decoders read it by ring position; positions wrap modulo 1024.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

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

    // The N widths from ring position p on, in ring order. A run that does
    // not reach the end of the ring is one straight copy; one that wraps is
    // two, the ring's tail and then its head.
    template <int N>
    std::array<uint16_t, N> window(int p) const {
        static_assert(N > 0 && N <= kRingSize);
        std::array<uint16_t, N> out;
        const int at = ring_pos(p);
        const uint16_t *w = ring_->width.data();
        if (at + N <= kRingSize) {
            std::memcpy(out.data(), w + at, sizeof out);
        } else {
            const auto tail = static_cast<size_t>(kRingSize - at);
            std::memcpy(out.data(), w + at, tail * sizeof(uint16_t));
            std::memcpy(out.data() + tail, w, (N - tail) * sizeof(uint16_t));
        }
        return out;
    }

    // The N widths from ring position p on as one run, in ring order: the
    // ring's own where they do not reach its end, else copied into `spare`.
    template <size_t N>
    const uint16_t *run(int p, std::array<uint16_t, N> &spare) const {
        static_assert(N > 0 && N <= kRingSize);
        const int at = ring_pos(p);
        if (at + static_cast<int>(N) <= kRingSize) return ring_->width.data() + at;
        spare = window<static_cast<int>(N)>(p);
        return spare.data();
    }

    // The N kinds from ring position p on as one run, as `run` gives widths.
    template <size_t N>
    const uint8_t *kind_run(int p, std::array<uint8_t, N> &spare) const {
        static_assert(N > 0 && N <= kRingSize);
        const int at = ring_pos(p);
        if (at + static_cast<int>(N) <= kRingSize) return ring_->kind.data() + at;
        const auto tail = static_cast<size_t>(kRingSize - at);
        std::memcpy(spare.data(), ring_->kind.data() + at, tail);
        std::memcpy(spare.data() + tail, ring_->kind.data(), N - tail);
        return spare.data();
    }

    // The sum of the N widths from ring position p on.
    template <int N>
    uint32_t sum(int p) const {
        uint32_t s = 0;
        for (uint16_t w : window<N>(p)) s += w;
        return s;
    }

  private:
    const ElementRing *ring_;
};

}  // namespace tarnix
