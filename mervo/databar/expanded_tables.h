// The number tables of GS1 DataBar Expanded (ISO/IEC 24724) beyond the
// characters and finders that every form shares: the sequences of finders a
// symbol of 2 to 11 finders carries, and the checksum weights.
#pragma once

#include <array>
#include <cstdint>

#include "tables.h"

namespace tarnix::databar {

// ---- Finder sequences ---------------------------------------------------------

// One finder of a sequence: its letter (A to F = 0 to 5) and whether it is
// the mirrored form ("A2") or the upright one ("A1").
struct SequenceFinder {
    uint8_t value;
    bool mirrored;
};

inline constexpr int kMaxFinders = 11;

// The finders of a symbol with 2 to 11 finders, row n - 2 for n finders; the
// entries past n are unused.
using FinderSequence = std::array<SequenceFinder, kMaxFinders>;

namespace seq {
inline constexpr SequenceFinder A1{0, false}, A2{0, true}, B1{1, false}, B2{1, true}, C1{2, false}, C2{2, true},
    D1{3, false}, D2{3, true}, E1{4, false}, E2{4, true}, F1{5, false}, F2{5, true};
}  // namespace seq

constexpr std::array<FinderSequence, 10> kFinderSequences = [] {
    using namespace seq;
    return std::array<FinderSequence, 10>{{
        {A1, A2},
        {A1, B2, B1},
        {A1, C2, B1, D2},
        {A1, E2, B1, D2, C1},
        {A1, E2, B1, D2, D1, F2},
        {A1, E2, B1, D2, E1, F2, F1},
        {A1, A2, B1, B2, C1, C2, D1, D2},
        {A1, A2, B1, B2, C1, C2, D1, E2, E1},
        {A1, A2, B1, B2, C1, C2, D1, E2, F1, F2},
        {A1, A2, B1, B2, C1, D2, D1, E2, E1, F2, F1},
    }};
}();

// ---- Checksum weights -----------------------------------------------------------

// One row of 8 weights for each character beside a finder:
// row 4 * letter + (2 for a mirrored finder) + (0 for the character right of
// it, -1 for the one left of it). The check character, left of A1, has none.
constexpr std::array<std::array<uint8_t, 8>, 23> kExpandedWeights{{
    {1, 3, 9, 27, 81, 32, 96, 77},
    {20, 60, 180, 118, 143, 7, 21, 63},
    {189, 145, 13, 39, 117, 140, 209, 205},
    {193, 157, 49, 147, 19, 57, 171, 91},
    {62, 186, 136, 197, 169, 85, 44, 132},
    {185, 133, 188, 142, 4, 12, 36, 108},
    {113, 128, 173, 97, 80, 29, 87, 50},
    {150, 28, 84, 41, 123, 158, 52, 156},
    {46, 138, 203, 187, 139, 206, 196, 166},
    {76, 17, 51, 153, 37, 111, 122, 155},
    {43, 129, 176, 106, 107, 110, 119, 146},
    {16, 48, 144, 10, 30, 90, 59, 177},
    {109, 116, 137, 200, 178, 112, 125, 164},
    {70, 210, 208, 202, 184, 130, 179, 115},
    {134, 191, 151, 31, 93, 68, 204, 190},
    {148, 22, 66, 198, 172, 94, 71, 2},
    {6, 18, 54, 162, 64, 192, 154, 40},
    {120, 149, 25, 75, 14, 42, 126, 167},
    {79, 26, 78, 23, 69, 207, 199, 175},
    {103, 98, 83, 38, 114, 131, 182, 124},
    {161, 61, 183, 127, 170, 88, 53, 159},
    {55, 165, 73, 8, 24, 72, 5, 15},
    {45, 135, 194, 160, 58, 174, 100, 89},
}};
inline constexpr uint32_t kExpandedModulus = 211;

namespace checks {

// Every sequence starts with A1, holds each finder at most once, and uses
// letters up to F only.
constexpr bool sequences_sound() {
    for (size_t i = 0; i < kFinderSequences.size(); ++i) {
        const FinderSequence &s = kFinderSequences[i];
        const size_t n = i + 2;
        if (s[0].value != 0 || s[0].mirrored) return false;
        for (size_t a = 0; a < n; ++a) {
            if (s[a].value >= kExpandedFinders.size()) return false;
            for (size_t b = a + 1; b < n; ++b)
                if (s[a].value == s[b].value && s[a].mirrored == s[b].mirrored) return false;
        }
    }
    return true;
}
static_assert(sequences_sound());
static_assert(powers_of_three(kExpandedWeights, kExpandedModulus));

}  // namespace checks

}  // namespace tarnix::databar
