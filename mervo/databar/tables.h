// The number tables of GS1 DataBar (ISO/IEC 24724): finder patterns,
// character groups, the Limited check characters and the checksum weights.
// Every table is checked at compile time against what the symbology implies
// of it (module totals, group sizes, value ranges), and by the tests against
// libzint symbols.
#pragma once

#include <array>
#include <cstdint>

#include "sets.h"

namespace tarnix::databar {

// ---- Finder patterns --------------------------------------------------------

// A finder's five element widths in modules, in its upright reading order:
// a, b, c, 1, 1, always 15 modules.
using FinderWidths = std::array<uint8_t, 5>;

// The nine finders of Omnidirectional and Stacked, values 0 to 8.
constexpr std::array<FinderWidths, 9> kFinders{{
    {3, 8, 2, 1, 1},
    {3, 5, 5, 1, 1},
    {3, 3, 7, 1, 1},
    {3, 1, 9, 1, 1},
    {2, 7, 4, 1, 1},
    {2, 5, 6, 1, 1},
    {2, 3, 8, 1, 1},
    {1, 5, 7, 1, 1},
    {1, 3, 9, 1, 1},
}};
static_assert(kFinders.size() == 9);

// The six finders of Expanded, A to F (values 0 to 5).
constexpr std::array<FinderWidths, 6> kExpandedFinders{{
    {1, 8, 4, 1, 1},
    {3, 6, 4, 1, 1},
    {3, 4, 6, 1, 1},
    {3, 2, 8, 1, 1},
    {2, 6, 5, 1, 1},
    {2, 2, 9, 1, 1},
}};
static_assert(kExpandedFinders.size() == 6);

// ---- Character groups -------------------------------------------------------

// One group of a character kind. A character's value is
//   multiplier * P + Q + first_value,
// P the value of its first element set, Q that of its second; `multiplier`
// is the number of second sets the group has.
struct Group {
    uint8_t first_modules;   // modules of the first set
    uint8_t first_widest;    // widest element of the first set
    uint8_t second_modules;  // modules of the second set
    uint8_t second_widest;   // widest element of the second set
    uint32_t multiplier;
    uint32_t first_value;
};

// Outer characters of Omnidirectional (16 modules, values 0 to 2840); the
// first set is the odd elements (the first, third, ... in the character's
// own order).
constexpr std::array<Group, 5> kOuterGroups{{
    {12, 8, 4, 1, 1, 0},
    {10, 6, 6, 3, 10, 161},
    {8, 4, 8, 5, 34, 961},
    {6, 3, 10, 6, 70, 2015},
    {4, 1, 12, 8, 126, 2715},
}};
static_assert(kOuterGroups.size() == 5);

// Inner characters of Omnidirectional (15 modules, values 0 to 1596); the
// first set is the even elements (the second, fourth, ...).
constexpr std::array<Group, 4> kInnerGroups{{
    {10, 7, 5, 2, 4, 0},
    {8, 5, 7, 4, 20, 336},
    {6, 3, 9, 6, 48, 1036},
    {4, 1, 11, 8, 81, 1516},
}};
static_assert(kInnerGroups.size() == 4);

// Expanded characters (17 modules, values 0 to 4191); the first set is the
// odd elements.
constexpr std::array<Group, 5> kExpandedGroups{{
    {12, 7, 5, 2, 4, 0},
    {10, 5, 7, 4, 20, 348},
    {8, 4, 9, 5, 52, 1388},
    {6, 3, 11, 6, 104, 2948},
    {4, 1, 13, 8, 204, 3988},
}};
static_assert(kExpandedGroups.size() == 5);

// Limited characters (26 modules, 14 elements, values 0 to 2013570); the
// first set is the odd elements. The groups are in the order of their values,
// not of their modules.
constexpr std::array<Group, 7> kLimitedGroups{{
    {17, 6, 9, 3, 28, 0},
    {13, 5, 13, 4, 728, 183064},
    {9, 3, 17, 6, 6454, 820064},
    {15, 5, 11, 4, 203, 1000776},
    {11, 4, 15, 5, 2408, 1491021},
    {19, 8, 7, 1, 1, 1979845},
    {7, 1, 19, 8, 16632, 1996939},
}};
static_assert(kLimitedGroups.size() == 7);

// Values of each character kind; a Limited symbol holds two characters, so
// it carries 2013571 * left + right.
inline constexpr uint32_t kOuterValues = 2841;
inline constexpr uint32_t kInnerValues = 1597;
inline constexpr uint32_t kExpandedValues = 4192;
inline constexpr uint32_t kLimitedValues = 2013571;

// ---- Limited check characters -------------------------------------------------

// The 89 check characters of Limited (values 0 to 88), 14 element widths
// each, in left-to-right order: 18 modules, the last two elements 1 module.
using CheckWidths = std::array<uint8_t, 14>;
constexpr std::array<CheckWidths, 89> kLimitedChecks{{
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 2, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 3, 2, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 2, 1, 2, 3, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 3, 1, 1, 3, 1, 1, 1},
    {1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 3, 2, 1, 1}, {1, 1, 1, 1, 1, 2, 1, 1, 1, 2, 3, 1, 1, 1},
    {1, 1, 1, 1, 1, 2, 1, 2, 1, 1, 3, 1, 1, 1}, {1, 1, 1, 1, 1, 3, 1, 1, 1, 1, 3, 1, 1, 1},
    {1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 3, 2, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 1, 1, 2, 3, 1, 1, 1},
    {1, 1, 1, 2, 1, 1, 1, 2, 1, 1, 3, 1, 1, 1}, {1, 1, 1, 2, 1, 2, 1, 1, 1, 1, 3, 1, 1, 1},
    {1, 1, 1, 3, 1, 1, 1, 1, 1, 1, 3, 1, 1, 1}, {1, 2, 1, 1, 1, 1, 1, 1, 1, 1, 3, 2, 1, 1},
    {1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 3, 1, 1, 1}, {1, 2, 1, 1, 1, 1, 1, 2, 1, 1, 3, 1, 1, 1},
    {1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 3, 1, 1, 1}, {1, 2, 1, 2, 1, 1, 1, 1, 1, 1, 3, 1, 1, 1},
    {1, 3, 1, 1, 1, 1, 1, 1, 1, 1, 3, 1, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 2, 3, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 2, 3, 2, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 2, 2, 1, 2, 2, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 3, 2, 1, 2, 1, 1, 1}, {1, 1, 1, 1, 1, 2, 1, 1, 2, 1, 2, 2, 1, 1},
    {1, 1, 1, 1, 1, 2, 1, 1, 2, 2, 2, 1, 1, 1}, {1, 1, 1, 1, 1, 2, 1, 2, 2, 1, 2, 1, 1, 1},
    {1, 1, 1, 1, 1, 3, 1, 1, 2, 1, 2, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 1, 2, 1, 2, 2, 1, 1},
    {1, 1, 1, 2, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 2, 2, 1, 2, 1, 1, 1},
    {1, 1, 1, 2, 1, 2, 1, 1, 2, 1, 2, 1, 1, 1}, {1, 1, 1, 3, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1},
    {1, 2, 1, 1, 1, 1, 1, 1, 2, 1, 2, 2, 1, 1}, {1, 2, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1},
    {1, 2, 1, 1, 1, 1, 1, 2, 2, 1, 2, 1, 1, 1}, {1, 2, 1, 1, 1, 2, 1, 1, 2, 1, 2, 1, 1, 1},
    {1, 2, 1, 2, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1}, {1, 3, 1, 1, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 1, 3, 1, 1, 3, 1, 1}, {1, 1, 1, 1, 1, 1, 1, 1, 3, 2, 1, 2, 1, 1},
    {1, 1, 1, 1, 1, 1, 1, 2, 3, 1, 1, 2, 1, 1}, {1, 1, 1, 2, 1, 1, 1, 1, 3, 1, 1, 2, 1, 1},
    {1, 2, 1, 1, 1, 1, 1, 1, 3, 1, 1, 2, 1, 1}, {1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 2, 3, 1, 1},
    {1, 1, 1, 1, 1, 1, 2, 1, 1, 2, 2, 2, 1, 1}, {1, 1, 1, 1, 1, 1, 2, 1, 1, 3, 2, 1, 1, 1},
    {1, 1, 1, 1, 1, 1, 2, 2, 1, 1, 2, 2, 1, 1}, {1, 1, 1, 2, 1, 1, 2, 1, 1, 1, 2, 2, 1, 1},
    {1, 1, 1, 2, 1, 1, 2, 1, 1, 2, 2, 1, 1, 1}, {1, 1, 1, 2, 1, 1, 2, 2, 1, 1, 2, 1, 1, 1},
    {1, 1, 1, 2, 1, 2, 2, 1, 1, 1, 2, 1, 1, 1}, {1, 1, 1, 3, 1, 1, 2, 1, 1, 1, 2, 1, 1, 1},
    {1, 2, 1, 1, 1, 1, 2, 1, 1, 1, 2, 2, 1, 1}, {1, 2, 1, 1, 1, 1, 2, 1, 1, 2, 2, 1, 1, 1},
    {1, 2, 1, 2, 1, 1, 2, 1, 1, 1, 2, 1, 1, 1}, {1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 2, 3, 1, 1},
    {1, 1, 1, 1, 2, 1, 1, 1, 1, 2, 2, 2, 1, 1}, {1, 1, 1, 1, 2, 1, 1, 1, 1, 3, 2, 1, 1, 1},
    {1, 1, 1, 1, 2, 1, 1, 2, 1, 1, 2, 2, 1, 1}, {1, 1, 1, 1, 2, 1, 1, 2, 1, 2, 2, 1, 1, 1},
    {1, 1, 1, 1, 2, 2, 1, 1, 1, 1, 2, 2, 1, 1}, {1, 2, 1, 1, 2, 1, 1, 1, 1, 1, 2, 2, 1, 1},
    {1, 2, 1, 1, 2, 1, 1, 1, 1, 2, 2, 1, 1, 1}, {1, 2, 1, 1, 2, 1, 1, 2, 1, 1, 2, 1, 1, 1},
    {1, 2, 1, 1, 2, 2, 1, 1, 1, 1, 2, 1, 1, 1}, {1, 2, 1, 2, 2, 1, 1, 1, 1, 1, 2, 1, 1, 1},
    {1, 3, 1, 1, 2, 1, 1, 1, 1, 1, 2, 1, 1, 1}, {1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 3, 1, 1},
    {1, 1, 2, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1}, {1, 1, 2, 1, 1, 1, 1, 1, 1, 3, 2, 1, 1, 1},
    {1, 1, 2, 1, 1, 1, 1, 2, 1, 1, 2, 2, 1, 1}, {1, 1, 2, 1, 1, 1, 1, 2, 1, 2, 2, 1, 1, 1},
    {1, 1, 2, 1, 1, 1, 1, 3, 1, 1, 2, 1, 1, 1}, {1, 1, 2, 1, 1, 2, 1, 1, 1, 1, 2, 2, 1, 1},
    {1, 1, 2, 1, 1, 2, 1, 1, 1, 2, 2, 1, 1, 1}, {1, 1, 2, 2, 1, 1, 1, 1, 1, 1, 2, 2, 1, 1},
    {2, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1}, {2, 1, 1, 1, 1, 1, 1, 1, 1, 3, 2, 1, 1, 1},
    {2, 1, 1, 1, 1, 1, 1, 2, 1, 1, 2, 2, 1, 1}, {2, 1, 1, 1, 1, 1, 1, 2, 1, 2, 2, 1, 1, 1},
    {2, 1, 1, 1, 1, 1, 1, 3, 1, 1, 2, 1, 1, 1}, {2, 1, 1, 1, 1, 2, 1, 1, 1, 2, 2, 1, 1, 1},
    {2, 1, 1, 1, 1, 2, 1, 2, 1, 1, 2, 1, 1, 1}, {2, 1, 1, 2, 1, 1, 1, 1, 1, 2, 2, 1, 1, 1},
    {2, 1, 1, 1, 1, 1, 1, 1, 2, 2, 1, 2, 1, 1},
}};
static_assert(kLimitedChecks.size() == 89);

// ---- Checksum weights ---------------------------------------------------------

// Omnidirectional: one row of 8 weights per data character, in the order
// outer left, inner left, outer right, inner right; the checksum is taken
// modulo 79.
constexpr std::array<std::array<uint8_t, 8>, 4> kChecksumWeights{{
    {1, 3, 9, 27, 2, 6, 18, 54},
    {4, 12, 36, 29, 8, 24, 72, 58},
    {16, 48, 65, 37, 32, 17, 51, 74},
    {64, 34, 23, 69, 49, 68, 46, 59},
}};
static_assert(kChecksumWeights.size() == 4);
inline constexpr uint32_t kChecksumModulus = 79;

// Limited: one row of 14 weights for the left and one for the right
// character; the checksum is taken modulo 89 and is the check character.
constexpr std::array<std::array<uint8_t, 14>, 2> kLimitedWeights{{
    {1, 3, 9, 27, 81, 65, 17, 51, 64, 14, 42, 37, 22, 66},
    {20, 60, 2, 6, 18, 54, 73, 41, 34, 13, 39, 28, 84, 74},
}};
static_assert(kLimitedWeights.size() == 2);
inline constexpr uint32_t kLimitedModulus = 89;

// ---- What the tables must satisfy ---------------------------------------------

namespace checks {

constexpr bool finders_are_15_modules(const auto &finders) {
    for (const FinderWidths &f : finders) {
        int sum = 0;
        for (uint8_t w : f) sum += w;
        if (sum != 15 || f[3] != 1 || f[4] != 1) return false;
    }
    return true;
}
static_assert(finders_are_15_modules(kFinders) && finders_are_15_modules(kExpandedFinders));

// Each group's multiplier is the number of its second sets, its values follow
// on from the group before, and the last group ends at the kind's value count.
template <std::size_t N>
constexpr bool groups_fit(const std::array<Group, N> &groups, int elements, int modules, bool first_narrow,
                          bool second_narrow, int first_leading, int second_leading, uint32_t values) {
    uint32_t next = 0;
    for (const Group &g : groups) {
        if (g.first_modules + g.second_modules != modules || g.first_value != next) return false;
        const int64_t firsts = set_count(g.first_modules, elements, g.first_widest, first_narrow, first_leading);
        const int64_t seconds = set_count(g.second_modules, elements, g.second_widest, second_narrow, second_leading);
        if (seconds != g.multiplier) return false;
        next += static_cast<uint32_t>(firsts * seconds);
    }
    return next == values;
}
static_assert(groups_fit(kOuterGroups, 4, 16, false, true, 0, 0, kOuterValues));
static_assert(groups_fit(kInnerGroups, 4, 15, false, true, 0, 4, kInnerValues));
static_assert(groups_fit(kExpandedGroups, 4, 17, true, false, 4, 0, kExpandedValues));
static_assert(groups_fit(kLimitedGroups, 7, 26, false, true, 0, 0, kLimitedValues));

constexpr bool checks_are_18_modules() {
    for (const CheckWidths &c : kLimitedChecks) {
        int sum = 0;
        for (uint8_t w : c) sum += w;
        if (sum != 18 || c[12] != 1 || c[13] != 1) return false;
    }
    return true;
}
static_assert(checks_are_18_modules());

// The weights are the powers of 3 modulo the checksum's modulus, row after row.
template <std::size_t R, std::size_t C>
constexpr bool powers_of_three(const std::array<std::array<uint8_t, C>, R> &rows, uint32_t modulus) {
    uint32_t w = 1;
    for (const auto &row : rows)
        for (uint8_t x : row) {
            if (x != w) return false;
            w = w * 3 % modulus;
        }
    return true;
}
static_assert(powers_of_three(kChecksumWeights, kChecksumModulus));
static_assert(powers_of_three(kLimitedWeights, kLimitedModulus));

}  // namespace checks

}  // namespace tarnix::databar
