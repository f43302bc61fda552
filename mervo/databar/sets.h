// The numbering of element sets by which GS1 DataBar characters carry their
// values. A character's elements split into two sets of equal size (4 of 4
// or 7 of 7 elements); each set has a fixed number of modules and a widest
// element, and may have to hold a 1-module element. The sets of one kind are
// numbered in the order of their widths, the first element counting most.
//
// The numbering counts, for every narrower width an element could have had,
// how many ways the elements after it could be laid out. That count is
// estimated the way the symbology defines it: all splits of the remaining
// modules, less the splits without a 1-module element while one is still
// needed, less, once per remaining element, the splits in which that element
// is wider than the widest allowed. The estimate overcounts nothing the
// symbology uses; where it differs from a true count, the groups' sizes leave
// the sets it would number out of range unused, and the decoder refuses them
// (the leading-element limits below).
//
// Everything here is constexpr, so the tables can be checked at compile time.
#pragma once

#include <cstdint>

namespace tarnix::databar {

// Binomial coefficient C(n, r); 0 when r < 0 or r > n. Exact for the sizes
// used here (n below 30).
constexpr int64_t choose(int n, int r) {
    if (n < 0 || r < 0 || r > n) return 0;
    if (r > n - r) r = n - r;
    int64_t c = 1;
    for (int i = 1; i <= r; ++i) c = c * (n - r + i) / i;  // stays a whole number at every step
    return c;
}

// How many layouts of `parts` elements with `total` modules the numbering
// counts, with elements at most `widest` wide and, when `narrow_needed`, at
// least one 1-module element among them. May be 0 or even negative for
// layouts no character uses.
constexpr int64_t counted_sets(int total, int parts, int widest, bool narrow_needed) {
    int64_t n = choose(total - 1, parts - 1);
    if (narrow_needed && total >= 2 * parts) n -= choose(total - parts - 1, parts - 1);
    if (parts > 1) {
        int64_t too_wide = 0;
        for (int w = total - (parts - 1); w > widest; --w) too_wide += choose(total - w - 1, parts - 2);
        n -= too_wide * parts;
    } else if (total > widest) {
        n -= 1;
    }
    return n;
}

// The number of the set of `count` widths; `narrow_required`: the set must
// hold a 1-module element. The widths are not checked against the rules.
constexpr int64_t set_value(const int *widths, int count, int widest, bool narrow_required) {
    int total = 0;
    for (int i = 0; i < count; ++i) total += widths[i];
    int64_t value = 0;
    bool narrow_seen = false;
    for (int i = 0; i + 1 < count; ++i) {
        const int parts = count - 1 - i;
        for (int w = 1; w < widths[i]; ++w)
            value += counted_sets(total - w, parts, widest, narrow_required && !narrow_seen && w != 1);
        narrow_seen = narrow_seen || widths[i] == 1;
        total -= widths[i];
    }
    return value;
}

// The widths of set number `value` with `total` modules in `count`
// elements: the inverse of set_value. False when no set has that number.
constexpr bool set_widths(int64_t value, int total, int count, int widest, bool narrow_required, int *widths) {
    if (value < 0 || count < 1) return false;
    const int64_t wanted = value;
    const int modules = total;
    bool narrow_seen = false;
    for (int i = 0; i + 1 < count; ++i) {
        const int parts = count - 1 - i;
        int w = 1;
        for (;; ++w) {
            if (total - w < parts) return false;
            const int64_t n = counted_sets(total - w, parts, widest, narrow_required && !narrow_seen && w != 1);
            if (value < n) break;
            value -= n;
        }
        widths[i] = w;
        narrow_seen = narrow_seen || w == 1;
        total -= w;
    }
    widths[count - 1] = total;
    // A number beyond the last set would come back as another set's widths.
    return total >= 1 && set_value(widths, count, widest, narrow_required) == wanted && modules > 0;
}

// How many sets the numbering gives to `count` widths of `total` modules
// whose first element is at most `leading` wide (0: no limit beyond
// `widest`): the number one past the last set.
constexpr int64_t set_count(int total, int count, int widest, bool narrow_required, int leading) {
    const int first_max = leading > 0 && leading < widest ? leading : widest;
    int64_t n = 0;
    for (int w = 1; w <= first_max && total - w >= count - 1; ++w)
        n += counted_sets(total - w, count - 1, widest, narrow_required && w != 1);
    return n;
}

}  // namespace tarnix::databar
