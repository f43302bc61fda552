// Characters and finders of GS1 DataBar: recognition from element widths,
// the module widths of a character, and its value in either direction.
#include <algorithm>
#include <span>

#include "databar.h"

namespace tarnix::databar {
namespace {

// How a kind splits its elements into the two sets of its group table.
struct KindRules {
    int modules;
    int elements;
    std::span<const Group> groups;
    int first_offset;          // position of the first set's first element: 0 or 1
    bool first_needs_narrow;   // the first set must hold a 1-module element
    bool second_needs_narrow;  // the second set must hold a 1-module element
    int first_leading;         // widest first element of the first set (0: no limit)
    int second_leading;        // widest first element of the second set (0: no limit)
};

// The leading-element limits keep out the sets that the value numbering
// would place beyond the group's range (see sets.h).
constexpr KindRules kRules[] = {
    {16, 8, kOuterGroups, 0, false, true, 0, 0},
    {15, 8, kInnerGroups, 1, false, true, 0, 4},
    {17, 8, kExpandedGroups, 0, true, false, 4, 0},
    {26, 14, kLimitedGroups, 0, false, true, 0, 0},
};

const KindRules &rules(Kind k) { return kRules[static_cast<int>(k)]; }

struct SetFacts {
    int sum = 0;
    int widest = 0;
    bool narrow = false;
};

SetFacts facts(const int *set, int count) {
    SetFacts f;
    for (int i = 0; i < count; ++i) {
        f.sum += set[i];
        f.widest = std::max(f.widest, set[i]);
        f.narrow = f.narrow || set[i] == 1;
    }
    return f;
}

// A set against its modules, widest element, 1-module rule and leading limit.
bool set_allowed(const int *set, const SetFacts &f, int modules, int widest, bool needs_narrow, int leading) {
    return f.sum == modules && f.widest <= widest && (!needs_narrow || f.narrow) && (leading == 0 || set[0] <= leading);
}

const Group *group_with_first_modules(const KindRules &r, int modules) {
    for (const Group &g : r.groups)
        if (g.first_modules == modules) return &g;
    return nullptr;
}

}  // namespace

int modules_of(Kind k) { return rules(k).modules; }
int elements_of(Kind k) { return rules(k).elements; }

uint32_t character_value(Kind k, const int *modules) {
    const KindRules &r = rules(k);
    const int half = r.elements / 2;
    int first[kMaxElements / 2];
    int second[kMaxElements / 2];
    for (int i = 0; i < half; ++i) {
        first[i] = modules[2 * i + r.first_offset];
        second[i] = modules[2 * i + 1 - r.first_offset];
    }
    // The first set's modules choose the group.
    const SetFacts f1 = facts(first, half);
    const Group *g = group_with_first_modules(r, f1.sum);
    if (g == nullptr ||
        !set_allowed(first, f1, g->first_modules, g->first_widest, r.first_needs_narrow, r.first_leading))
        return BADCHAR;
    const SetFacts f2 = facts(second, half);
    if (!set_allowed(second, f2, g->second_modules, g->second_widest, r.second_needs_narrow, r.second_leading))
        return BADCHAR;
    const int64_t p = set_value(first, half, g->first_widest, r.first_needs_narrow);
    const int64_t q = set_value(second, half, g->second_widest, r.second_needs_narrow);
    return static_cast<uint32_t>(g->multiplier * p + q + g->first_value);
}

bool character_widths(Kind k, uint32_t value, int *widths) {
    const KindRules &r = rules(k);
    const Group *g = nullptr;
    for (const Group &candidate : r.groups)
        if (value >= candidate.first_value) g = &candidate;
    if (g == nullptr) return false;
    const uint32_t v = value - g->first_value;
    const int64_t p = v / g->multiplier;
    const int64_t q = v % g->multiplier;
    const int half = r.elements / 2;
    // The group's count of first sets bounds its values.
    if (p >= set_count(g->first_modules, half, g->first_widest, r.first_needs_narrow, r.first_leading)) return false;
    int first[kMaxElements / 2];
    int second[kMaxElements / 2];
    if (!set_widths(p, g->first_modules, half, g->first_widest, r.first_needs_narrow, first) ||
        !set_widths(q, g->second_modules, half, g->second_widest, r.second_needs_narrow, second))
        return false;
    for (int i = 0; i < half; ++i) {
        widths[2 * i + r.first_offset] = first[i];
        widths[2 * i + 1 - r.first_offset] = second[i];
    }
    return true;
}

bool modules_leftwards(const uint32_t *w, int count, int64_t x, int64_t last, int *m) {
    if (x <= 0 || last < 1 || last > 255) return false;
    m[count - 1] = static_cast<int>(last);
    for (int i = count - 2; i >= 0; --i) {
        const int64_t v = round_modules(int64_t{w[i]} + w[i + 1], x) - m[i + 1];
        if (v < 1 || v > 255) return false;
        m[i] = static_cast<int>(v);
    }
    return true;
}

bool modules_rightwards(const uint32_t *w, int count, int64_t x, int64_t first, int *m) {
    if (x <= 0 || first < 1 || first > 255) return false;
    m[0] = static_cast<int>(first);
    for (int i = 1; i < count; ++i) {
        const int64_t v = round_modules(int64_t{w[i - 1]} + w[i], x) - m[i - 1];
        if (v < 1 || v > 255) return false;
        m[i] = static_cast<int>(v);
    }
    return true;
}

uint32_t read_character(Kind k, const uint32_t *w, uint32_t finder_sum, int anchor) {
    const int n = modules_of(k);
    int64_t s = 0;
    for (int i = 0; i < 8; ++i) s += w[i];
    // The character against the finder beside it: N modules against 14.
    const int64_t f = finder_sum;
    if (27 * s > (2 * n + 1) * f || 29 * s < (2 * n - 1) * f) return BADCHAR;
    const int64_t x = s * 1000 / n;
    if (x <= 0) return BADCHAR;
    int m[8];
    if (!modules_leftwards(w, 8, x, round_modules(int64_t{w[7]} + w[8], x) - anchor, m)) return BADCHAR;
    return character_value(k, m);
}

// ---- Finders ----------------------------------------------------------------------

namespace {

// Finder values by the module widths (a, b) of their first two elements;
// values with kExpandedFlag are Expanded finders. -1: no finder.
constexpr auto kFinderByWidths = [] {
    std::array<std::array<int32_t, 9>, 4> t{};
    for (auto &row : t) row.fill(-1);
    for (size_t v = 0; v < kFinders.size(); ++v) t[kFinders[v][0]][kFinders[v][1]] = static_cast<int32_t>(v);
    for (size_t v = 0; v < kExpandedFinders.size(); ++v)
        t[kExpandedFinders[v][0]][kExpandedFinders[v][1]] = static_cast<int32_t>(v | kExpandedFlag);
    return t;
}();

}  // namespace

Finder read_finder(const uint32_t *w) {
    Finder f;
    f.orientation = finder_orientation(w);
    if (f.orientation == Orientation::kNone) return f;
    int64_t q[4];
    for (int i = 0; i < 4; ++i) q[i] = int64_t{w[i]} + w[i + 1];
    const bool upright = f.orientation == Orientation::kUpright;
    // The four elements next to the finder's characters: a, b, c and the 1
    // after c, 14 modules.
    const int64_t four = upright ? q[0] + q[2] : q[3] + q[1];
    const int64_t x = (four * 1000 + 7) / 14;
    if (x <= 0) return f;
    f.sum = static_cast<uint32_t>(std::min<int64_t>(four, UINT32_MAX));
    int64_t m[4];
    for (int i = 0; i < 4; ++i) m[i] = round_modules(upright ? q[i] : q[3 - i], x);
    const int64_t b = m[1] - (m[2] - 1);
    const int64_t a = m[0] - b;
    if (m[3] != 2 || m[0] + m[2] != 14 || a < 1 || a > 3 || b < 1 || b > 8) return f;
    const int32_t v = kFinderByWidths[static_cast<size_t>(a)][static_cast<size_t>(b)];
    if (v < 0) return f;
    f.valid = true;
    f.expanded = (static_cast<uint32_t>(v) & kExpandedFlag) != 0;
    f.value = static_cast<uint32_t>(v) & kValueMask;
    f.a = static_cast<int>(a);
    return f;
}

uint32_t finder_entry(const Finder &f, bool dark_first) {
    uint32_t e = f.value | kFinderFlag;
    if (f.orientation == Orientation::kReversed) e |= kMirroredFlag;
    if (dark_first) e |= kDarkFirstFlag;
    if (f.expanded) e |= kExpandedFlag;
    return e;
}

const FinderWidths *finder_widths(uint32_t entry) {
    const uint32_t v = entry_value(entry);
    if (entry & kExpandedFlag) return v < kExpandedFinders.size() ? &kExpandedFinders[v] : nullptr;
    return v < kFinders.size() ? &kFinders[v] : nullptr;
}

}  // namespace tarnix::databar
