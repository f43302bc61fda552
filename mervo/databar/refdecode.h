// GS1 DataBar: the reference decode on the measured profile. The symbol's
// characters are found a second time on the element widths of the profile
// (eighths of a sample) and each gets its decodability; an Omnidirectional
// symbol is also checked by the finders' checksum, with a memory of the
// characters seen that lasts across scans until one of them succeeds.
#pragma once

#include <cstdint>

#include "decoders/symbology.h"

namespace tarnix::databar {

// What the reference decode remembers of one data character of an
// Omnidirectional symbol: the character it trusts (with a confidence of 0 to
// 3) and the last different character that challenged it.
struct RememberedCharacter {
    bool known;
    bool challenged;
    uint8_t confidence;
    uint32_t value;
    uint32_t finder;
    uint32_t contribution;  // its share of the finders' checksum, 0-78
    uint32_t challenger_value;
    uint32_t challenger_finder;
    uint32_t challenger_contribution;
};

// The symbology's state: one remembered character for each of the four
// characters, in the order outer left, inner left, outer right, inner right.
// All zero is empty.
struct ReferenceMemory {
    RememberedCharacter slot[4];
};

// Most widths of the profile the search looks at.
inline constexpr int kReferenceWidths = 499;
inline constexpr int kReferenceWidthsExpanded = 734;

// The descriptor's `init`: forgets what the reference decode remembered.
int32_t init(const DecoderContext &ctx);

// The descriptor's `refdecode`: fills the character records of the scan (the
// two guards, the data characters and finders found) and returns how many
// there are, or 0 (then the decodability is 0 too).
int32_t refdecode(const DecoderContext &ctx, ANSISCAN_T *asp, ANSIINFO_T *aip);

// The decodability of one character: the worst distance of its pair sums
// from a whole number of modules, 1 when every pair sum is whole, 0 when one
// lies halfway. `w` holds its k widths (any unit), `n` its modules.
float character_decodability(const uint32_t *w, int k, int n);

}  // namespace tarnix::databar
