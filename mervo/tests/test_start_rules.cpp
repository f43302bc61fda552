// The start tests the search runs at every position of a sweep take early
// exits and share their reads; what they answer must stay what the plain
// rules answer. Each plain rule here is the rule written out the simple way,
// reading every element it names through the ring. Both are asked at every
// position over libzint's symbols of every symbology (both directions,
// several module sizes, laid across the end of the ring), over the same
// symbols with their widths disturbed (near misses), and over random
// elements, for start words of every quiet-zone level, start mode and count.
#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/settings.h"
#include "code128_symbols.h"
#include "databar/databar.h"
#include "decoders/ean.h"
#include "decoders/six_element_characters.h"
#include "frame/engine.h"
#include "mervo.h"
#include "ring_layout.h"
#include "symbology_ops.h"
#include "testkit/testkit.h"

namespace {

using tarnix::engine;
using tarnix::pack_start;
using tarnix::ring_pos;
using tarnix::settings;

int32_t w(int p) { return engine().elements.width[static_cast<size_t>(ring_pos(p))]; }
uint8_t kind(int p) { return engine().elements.kind[static_cast<size_t>(ring_pos(p))]; }
int32_t timeout() { return settings().general.timeout; }

// ---- Plain rules ----------------------------------------------------------------

namespace plain {

// Code 39: a character by its nine wide/narrow elements (wider than an
// eighth of the character), against patterns taken from libzint.
struct Code39 {
    std::array<char, 512> by_pattern{};  // 0: no character

    Code39() {
        const std::string chars = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
        for (char c : chars) {
            // libzint draws "*c*": the character's nine elements start at 10.
            const testkit::Symbol s = testkit::encode(BARCODE_CODE39, std::string(1, c));
            const std::vector<double> &m = s.pattern().widths;
            unsigned bits = 0, star = 0;
            for (size_t i = 0; i < 9; ++i) {
                bits = (bits << 1) | (m.at(10 + i) > 1.5 ? 1u : 0u);
                star = (star << 1) | (m.at(i) > 1.5 ? 1u : 0u);
            }
            by_pattern[bits] = c;
            by_pattern[star] = '*';
        }
    }

    uint32_t width9(int p) const {
        uint32_t sum = 0;
        for (int i = 0; i < 9; ++i) sum += static_cast<uint32_t>(w(p + i));
        return sum;
    }

    uint32_t read(int p, int direction) const {
        const uint32_t threshold = width9(p) / 8;
        if (threshold == 0) return BADCHAR;
        unsigned bits = 0;
        for (int i = 0; i < 9; ++i)
            bits = (bits << 1) | (static_cast<uint32_t>(w(direction == 1 ? p + i : p + 8 - i)) > threshold ? 1u : 0u);
        return by_pattern[bits] != 0 ? static_cast<uint32_t>(by_pattern[bits]) : BADCHAR;
    }

    int score(int p, int direction, unsigned mode, unsigned further) const {
        const int first = p + 1;
        const uint32_t first_width = width9(first);
        int score = 0;
        if (mode >= 2) {
            const uint32_t ch = read(first, direction);
            if (mode == 3) {
                if (ch != '*' && ch != '$') return 0;
                score = ch == '*' ? 4 : 2;
            } else {
                if (ch == BADCHAR) return 0;
                score = ch == '*' ? 6 : ch == '$' ? 4 : (ch == '%' || ch == 'P') ? 1 : 2;
            }
        }
        const int next = mode != 0 ? first + 10 : first;
        for (unsigned k = 0; k < further; ++k) {
            const int at = next + 10 * static_cast<int>(k);
            const uint32_t width = width9(at);
            if (width < first_width / 2 || first_width < width / 2) return 0;
            if (read(at, direction) != BADCHAR) ++score;
        }
        return score;
    }

    int32_t starttest(int p, uint32_t word) const {
        const unsigned level = word & 3, mode = (word >> 2) & 3, further = (word >> 4) & 7;
        const uint32_t margin = static_cast<uint32_t>(w(p));
        const uint32_t c = width9(p + 1);
        if (margin < static_cast<uint32_t>(timeout()) &&
            ((level == 2 && margin < (c / 16) * 5) || (level == 3 && margin < (c / 8) * 5)))
            return 0;
        const int forwards = score(p, 1, mode, further);
        const int backwards = score(p, 2, mode, further);
        if (forwards == 0 && backwards == 0) return 0;
        return backwards > forwards ? 2 : 1;
    }
};

// Code 128 and Code 93: a character of six elements by its four
// edge-to-similar-edge distances, each divided by the character's own
// module width and truncated, against distances taken from libzint's
// patterns. Both read forwards (direction 1) or from p + 5 back to p.
struct SixElementCharacter {
    struct Entry {
        uint32_t value;
        int bar_modules;
    };
    std::map<std::array<int, 4>, Entry> by_distances;

    void add(uint32_t value, const std::vector<double> &modules) {
        ASSERT_GE(modules.size(), 6u) << value;
        std::array<int, 4> t{};
        for (size_t i = 0; i < 4; ++i) t[i] = static_cast<int>(modules[i] + modules[i + 1]);
        const int bars = static_cast<int>(modules[0] + modules[2] + modules[4]);
        ASSERT_TRUE(by_distances.emplace(t, Entry{value, bars}).second) << value;
    }

    const Entry *find(const std::array<int, 4> &t) const {
        const auto it = by_distances.find(t);
        return it != by_distances.end() ? &it->second : nullptr;
    }

    // The six widths from p, in reading order.
    static std::array<int32_t, 6> widths(int p, int direction) {
        std::array<int32_t, 6> e{};
        for (int i = 0; i < 6; ++i) e[static_cast<size_t>(i)] = w(direction == 1 ? p + i : p + 5 - i);
        return e;
    }
};

// Code 128: eleven modules; a distance is (s - 1.5 m) / m + 2 modules of
// m = width / 11, and the bars must come within 1.75 modules of the
// character's.
struct Code128 : SixElementCharacter {
    Code128() {
        for (uint32_t v = 0; v <= c128::kStop; ++v) add(v, c128::value_modules(v));
        // The stop read from its far end: its last six elements reversed.
        std::vector<double> back = c128::value_modules(c128::kStop);
        std::reverse(back.begin(), back.end());
        add(c128::kStop + 1, back);
    }

    uint32_t read(int p, int direction) const {
        const std::array<int32_t, 6> e = widths(p, direction);
        int32_t width = 0;
        for (int32_t x : e) width += x;
        const int32_t m = width / 11;
        if (m == 0) return BADCHAR;
        std::array<int, 4> t{};
        for (size_t i = 0; i < 4; ++i) t[i] = (2 * (e[i] + e[i + 1]) - 3 * m) / (2 * m) + 2;
        const Entry *entry = find(t);
        if (entry == nullptr) return BADCHAR;
        const int32_t bars = e[0] + e[2] + e[4];
        if (std::abs(bars - entry->bar_modules * m) > 7 * m / 4) return BADCHAR;
        return entry->value;
    }
};

// Code 93: nine modules; a distance is (s - h) / x + 2 modules of
// x = width / 9, h = 3 width / 18.
struct Code93 : SixElementCharacter {
    Code93() {
        // libzint draws the start, the characters, two check characters,
        // the stop and a termination bar.
        const std::string set = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
        const std::vector<double> all = testkit::encode(BARCODE_CODE93, set).pattern().widths;
        for (uint32_t v = 0; v < set.size(); ++v) add(v, slice(all, 6 * (v + 1)));
        const char *shifted[] = {"\x01", "\x1b", "!", "a"};  // ($)A, (%)A, (/)A, (+)A
        for (uint32_t k = 0; k < 4; ++k)
            add(43 + k, slice(testkit::encode(BARCODE_CODE93, shifted[k]).pattern().widths, 6));
        add(47, slice(all, 0));
        // The stop seen from the termination bar's side.
        std::vector<double> back(all.end() - 7, all.end());
        std::reverse(back.begin(), back.end());
        add(48, back);
    }

    static std::vector<double> slice(const std::vector<double> &m, size_t from) {
        if (m.size() < from + 6) return {};
        return {m.begin() + static_cast<std::ptrdiff_t>(from), m.begin() + static_cast<std::ptrdiff_t>(from + 6)};
    }

    uint32_t read(int p, int direction) const {
        const std::array<int32_t, 6> e = widths(p, direction);
        int32_t s = 0;
        for (int32_t x : e) s += x;
        const int32_t x = s / 9;
        const int32_t h = s * 3 / 18;
        if (x == 0) return BADCHAR;
        std::array<int, 4> t{};
        for (size_t i = 0; i < 4; ++i) t[i] = (e[i] + e[i + 1] - h) / x + 2;
        const Entry *entry = find(t);
        return entry != nullptr ? entry->value : BADCHAR;
    }
};

// Codabar: bars wide from 5/8 of the widest bar, spaces from 5/8 of the
// widest space (beside three wide bars every space narrow, at least 3/8 of
// the widest), against patterns taken from libzint.
struct Codabar {
    std::array<char, 128> by_pattern{};  // 0: no character

    Codabar() {
        const std::string chars = "0123456789-$:/.+ABCD";
        for (char c : chars) {
            // libzint draws "A c A" for a data character (its seven elements
            // start at 8) and "c 0 c" for a start/stop character (at 0).
            const bool end = c >= 'A' && c <= 'D';
            const std::string data = end ? std::string(1, c) + "0" + c : std::string("A") + c + "A";
            const testkit::Symbol s = testkit::encode(BARCODE_CODABAR, data);
            EXPECT_TRUE(s.ok()) << data << ": " << s.error;
            const std::vector<double> &m = s.pattern().widths;
            unsigned bits = 0;
            for (size_t i = 0; i < 7; ++i) bits = (bits << 1) | (m.at((end ? 0 : 8) + i) > 1.5 ? 1u : 0u);
            by_pattern[bits] = c;
        }
    }

    uint32_t read(int p, int direction) const {
        std::array<uint32_t, 7> x{};
        for (int i = 0; i < 7; ++i)
            x[static_cast<size_t>(i)] = static_cast<uint32_t>(w(direction == 1 ? p + i : p + 6 - i));
        const uint32_t widest_bar = std::max({x[0], x[2], x[4], x[6]});
        const uint32_t widest_space = std::max({x[1], x[3], x[5]});
        unsigned bits = 0;
        int wide_bars = 0;
        for (size_t i = 0; i < 7; i += 2)
            if (x[i] >= 5 * widest_bar / 8) {
                bits |= 1u << (6 - i);
                ++wide_bars;
            }
        if (wide_bars == 3) {
            for (size_t i = 1; i < 7; i += 2)
                if (x[i] < 3 * widest_space / 8) return BADCHAR;
        } else if (wide_bars == 1) {
            for (size_t i = 1; i < 7; i += 2)
                if (x[i] >= 5 * widest_space / 8) bits |= 1u << (6 - i);
        } else {
            return BADCHAR;
        }
        return by_pattern[bits] != 0 ? static_cast<uint32_t>(by_pattern[bits]) : BADCHAR;
    }

    int32_t starttest(int p, uint32_t word) const {
        const unsigned level = word & 3, mode = (word >> 2) & 3, further = (word >> 4) & 7;
        const uint32_t margin = static_cast<uint32_t>(w(p));
        uint32_t c = 0;
        for (int i = 1; i <= 7; ++i) c += static_cast<uint32_t>(w(p + i));
        if (margin < static_cast<uint32_t>(timeout()) &&
            ((level == 2 && margin < (c / 13) * 5) || (level == 3 && margin < (c / 13) * 10)))
            return 0;
        int direction = 1;
        if (const uint32_t ch = read(p + 1, 1); ch != BADCHAR) {
            if (!(ch >= 'A' && ch <= 'D') && mode == 3) return 0;
        } else if (read(p + 1, 2) != BADCHAR) {
            direction = 2;
        } else if (mode >= 2) {
            return 0;
        }
        const unsigned count = mode != 0 ? further : (further > 0 ? further - 1 : 0);
        for (unsigned k = 1; k <= count; ++k)
            if (read(p + 1 + 8 * static_cast<int>(k), direction) == BADCHAR) return 0;
        return direction;
    }
};

// ITF: a pair's thresholds are 7/32 of its five elements of each colour; a
// digit has two wide elements of five, weighed 1, 2, 4, 7, 0.
namespace itf {

uint32_t run(int from, int count) {
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i) sum += static_cast<uint32_t>(w(from + i));
    return sum;
}

// The threshold element x is judged against in the pair at r.
uint32_t threshold(int r, int x) {
    uint32_t sum = 0;
    for (int i = 0; i < 10; ++i)
        if (((r + i - x) & 1) == 0) sum += static_cast<uint32_t>(w(r + i));
    return sum * 7 / 32;
}

int digit(unsigned bits) {
    static constexpr int kWeights[5] = {1, 2, 4, 7, 0};
    int wide = 0, sum = 0;
    for (int i = 0; i < 5; ++i)
        if (bits & (1u << (4 - i))) {
            ++wide;
            sum += kWeights[i];
        }
    if (wide != 2) return -1;
    return sum == 11 ? 0 : sum;
}

bool pair_ok(int p, int direction) {
    unsigned bars = 0, spaces = 0;
    for (int i = 0; i < 10; i += 2) {
        const int b = direction == 1 ? p + i : p + 8 - i;  // the digit's elements in reading order
        const int s = direction == 1 ? p + i + 1 : p + 9 - i;
        bars = (bars << 1) | (static_cast<uint32_t>(w(b)) > threshold(p, b) ? 1u : 0u);
        spaces = (spaces << 1) | (static_cast<uint32_t>(w(s)) > threshold(p, s) ? 1u : 0u);
    }
    return digit(bars) >= 0 && digit(spaces) >= 0;
}

bool narrow(int r, int x) { return static_cast<uint32_t>(w(x)) < threshold(r, x); }

bool leads(int p, int direction) {
    if (direction == 1)
        return narrow(p + 5, p + 1) && narrow(p + 5, p + 2) && narrow(p + 5, p + 3) && narrow(p + 5, p + 4);
    return narrow(p + 4, p + 1) && narrow(p + 4, p + 2) && static_cast<uint32_t>(w(p + 3)) > threshold(p + 4, p + 3);
}

int32_t starttest(int p, uint32_t word) {
    const unsigned level = word & 3, mode = (word >> 2) & 3, pairs = (word >> 4) & 7;
    for (int direction : {1, 2}) {
        const int k = mode != 0 ? (direction == 1 ? 5 : 4) : 0;
        const uint32_t margin = static_cast<uint32_t>(w(p));
        const uint32_t c = run(p + k, 10);
        const bool quiet = margin >= static_cast<uint32_t>(timeout()) || level == 0 ||
                           (level == 1 && margin >= static_cast<uint32_t>(w(p + 1) + w(p + 2))) ||
                           (level == 2 && margin >= (c / 14) * 5) || (level == 3 && margin >= (c / 14) * 10);
        if (!quiet) continue;
        if (mode > 2 && !leads(p, direction)) continue;
        const uint32_t lead = k > 1 ? run(p + 1, k - 1) : 0;
        bool found = true;
        for (unsigned i = 0; i < pairs && found; ++i) {
            const int at = p + k + 10 * static_cast<int>(i);
            found = run(at, 10) >= lead && pair_ok(at, direction);
        }
        if (found) return direction;
    }
    return 0;
}

}  // namespace itf

// GS1 DataBar: a finder after the guard (upright or reversed by its middle
// pair's share of four elements), a finder at the guard, and a Limited
// character's pair sums.
namespace databar {

bool ratio(int64_t pair, int64_t four) { return 19 * four <= 24 * pair && 25 * four >= 28 * pair; }

// 1 upright, 2 reversed, 0 none; `sum` the four elements measured against.
int finder(int p, int64_t &sum) {
    const int64_t a = w(p), b = w(p + 1), c = w(p + 2), d = w(p + 3), e = w(p + 4);
    if (ratio(b + c, b + c + d + e)) {
        sum = a + b + c + d;
        return 1;
    }
    if (ratio(c + d, a + b + c + d)) {
        sum = b + c + d + e;
        return 2;
    }
    return 0;
}

bool guard(int s, int64_t sum, int modules) { return int64_t{w(s + 1)} * modules <= 2 * sum; }

bool limited(int s) {
    int64_t total = 0, largest = 0, smallest = INT64_MAX;
    for (int i = 2; i <= 15; ++i) {
        if (w(s + i) > timeout()) return false;
        total += w(s + i);
        largest = std::max<int64_t>(largest, w(s + i) + w(s + i + 1));
        smallest = std::min<int64_t>(smallest, w(s + i) + w(s + i + 1));
    }
    return 5 * total / 52 < largest && largest < 19 * total / 52 && 3 * total / 52 < smallest &&
           smallest < 7 * total / 52 && guard(s, total, 26);
}

int32_t starttest(int s) {
    using namespace tarnix::databar;
    int32_t bits = 0;
    int64_t sum = 0;
    const int at10 = finder(s + 10, sum);
    if (at10 != 0 && guard(s, sum, 14)) {
        const bool light = kind(s + 10) != tarnix::kBarEnded;
        bits = (at10 == 1) == light ? kStartOmniForward | kStartExpandedForward
                                    : kStartOmniReversed | kStartExpandedReversed;
    } else {
        const int at2 = finder(s + 2, sum);
        const bool dark = kind(s + 2) == tarnix::kBarEnded;
        if (((at2 == 1 && dark) || (at2 == 2 && !dark)) && guard(s, sum, 14)) bits = kStartExpandedAtFinder;
    }
    if (limited(s)) bits |= kStartLimited;
    return bits;
}

// A Limited read after the margin s (the decode with a Limited hint): the
// three characters' width sums, the check character's width in modules from
// the module sizes either side (16.5 to 19.5 of its 18), then the characters
// in left-to-right order and the five entries. Returns the end, or s with
// the values all zero.
int32_t limited_read(int s, int newest, uint32_t struc, uint32_t *values) {
    using namespace tarnix::databar;
    if (tarnix::ring_distance(s, newest) < 45) return s;
    int64_t sums[3] = {};
    for (int i = 0; i < 42; ++i) sums[i / 14] += w(s + 2 + i);
    if (sums[0] == 0 || sums[2] == 0) return s;
    const double check = static_cast<double>(sums[1]) *
                         (2.0 * (26.0 / static_cast<double>(sums[0])) - 26.0 / static_cast<double>(sums[2]));
    if (!(check > 16.5 && check < 19.5)) return s;
    const bool forwards = kind(s + 1) == tarnix::kBarEnded;
    uint32_t widths[42];
    for (int i = 0; i < 42; ++i) widths[i] = static_cast<uint32_t>(w(forwards ? s + 2 + i : s + 43 - i));
    uint32_t chars[3];
    limited_characters(widths, chars);
    if (is_bad(chars[0]) && is_bad(chars[1]) && is_bad(chars[2])) return s;
    uint32_t entries[MERVO_RAWSIZE] = {5};
    const bool left_dark = kind(forwards ? s + 1 : s + 44) == tarnix::kBarEnded;
    entries[1] = guard_entry(left_dark);
    entries[2] = is_bad(chars[0]) ? BADCHAR : chars[0] | kLimitedFlag;
    entries[3] = is_bad(chars[1]) ? BADCHAR : chars[1] | kLimitedFlag | kFinderFlag;
    entries[4] = is_bad(chars[2]) ? BADCHAR : chars[2] | kLimitedFlag;
    entries[5] = guard_entry(!left_dark);
    if (!structure_ok(entries, struc)) return s;
    std::copy(entries, entries + MERVO_RAWSIZE, values);
    return ring_pos(s + 45);
}

}  // namespace databar

// EAN/UPC: a digit by its two edge-to-similar-edge distances in modules of a
// seventh of its four elements; guards and delineators by their pair widths.
namespace ean {

using tarnix::ean::kBad;
using tarnix::ean::kOdd;

int32_t module_at(int p) { return (w(p) + w(p + 1) + w(p + 2) + w(p + 3)) / 7; }
bool pair_good(int32_t s, int32_t m) { return 3 * s >= 4 * m && 3 * s <= 8 * m; }

bool quiet(int q, int level, int32_t nominal, int32_t m) {
    const int32_t margin = w(q);
    if (level == 0 || margin >= timeout()) return true;
    if (level == 1) return margin >= w(q + 1) + w(q + 2);
    if (level == 2) return margin >= m * nominal / 2;
    return margin >= m * nominal;
}

// Whether the digit at p decodes, and its parity (the value's kOdd bit).
uint32_t digit(int p, bool flip) {
    int32_t a = w(p), b = w(p + 1), c = w(p + 2), d = w(p + 3);
    if (flip) {
        std::swap(a, d);
        std::swap(b, c);
    }
    const int32_t m = (a + b + c + d) / 7;
    if (m == 0) return kBad;
    const int32_t t1 = ((2 * (c + d) / m) + 1) / 2;
    const int32_t t2 = ((2 * (b + c) / m) + 1) / 2;
    if (t1 < 2 || t1 > 5 || t2 < 2 || t2 > 5) return kBad;
    return ((t1 ^ t2) & 1) ? kOdd : 0;
}

bool upce_end_reversed(int p) {
    const int32_t m = module_at(p + 7);
    for (int i = 1; i <= 5; ++i)
        if (!pair_good(w(p + i) + w(p + i + 1), m)) return false;
    return true;
}
bool end_reversed(int p) { return pair_good(w(p + 1) + w(p + 2), module_at(p + 4)); }
bool addon_guard_reversed(int p) {
    const int32_t m = module_at(p - 4), u = w(p + 1) + w(p + 2), v = w(p) + w(p + 1);
    return m < u && u < 3 * m && 2 * m < v && v < 4 * m && w(p + 3) > u + v;
}
bool delineator(int p) {
    const int32_t d = 2 * (w(p) + w(p + 1)), m1 = module_at(p + 2), m2 = module_at(p - 4);
    return 3 * m1 < d && d < 5 * m1 && 3 * m2 < d && d < 5 * m2;
}

int32_t forward(int p, int q, int guard, int digits) {
    if (!quiet(p, q, 7, module_at(p + 4))) return 0;
    if (guard >= 2 && !pair_good(w(p + 1) + w(p + 2), module_at(p + 4))) return 0;
    if (digits == 0) return 15;
    const int s = guard != 0 ? p + 4 : p;
    bool first = false, all = true, any = false;
    for (int i = 0; i < digits; ++i) {
        const uint32_t v = digit(s + 4 * i, false);
        if (v == kBad) return 0;
        const bool odd = v != 0;
        if (i == 0) {
            first = odd;
        } else {
            all = all && odd;
            any = any || odd;
        }
    }
    if (first && !all) return 4 | 8;
    if (!first && any) return 8;
    return digits >= 4 ? 1 | 2 : 15;
}

int32_t reversed_upce(int p, int q, int guard, int digits) {
    if (!quiet(p, std::max(q, 1), 7, module_at(p + 7))) return 0;
    if (guard >= 2 && !upce_end_reversed(p)) return 0;
    const int s = guard != 0 ? p + 7 : p;
    for (int i = 0; i < digits; ++i)
        if (digit(s + 4 * i, false) == kBad) return 0;
    return 128;
}

int32_t reversed_addon(int p, int q, int digits) {
    if (!quiet(p, q, 5, module_at(p + 1))) return 0;
    int32_t set = 16 | 32 | 64;
    for (int k = 0; k < digits; ++k) {
        const int s = p + 1 + 6 * k;
        if (set & 64) {
            if (digit(s, true) == kBad) {
                if (k < 2) return 0;
                set &= ~64;
            } else if (k < 3 && !delineator(s + 4)) {
                if (k == 0) return 0;
                set &= ~64;
            }
        }
        if (k == 2) {
            if (addon_guard_reversed(s - 2)) {
                if (!upce_end_reversed(s + 1)) set &= ~16;
                if (!end_reversed(s + 1)) set &= ~32;
            } else {
                set &= ~(16 | 32);
            }
        } else if (k == 3) {
            if (digit(s + 2, false) == kBad) set &= ~16;
            if (digit(s - 1, false) == kBad) set &= ~32;
        }
    }
    return set;
}

int32_t starttest(int position, uint32_t word) {
    const int q = static_cast<int>(word & 3), guard = static_cast<int>((word >> 2) & 3),
              digits = static_cast<int>((word >> 4) & 7);
    const int p = ring_pos(position);
    return forward(p, q, guard, digits) | reversed_upce(p, q, guard, digits) | reversed_addon(p, q, digits);
}

}  // namespace ean

}  // namespace plain

// ---- Rings to ask them about ---------------------------------------------------

// Where the symbols are laid: across the end of the ring, so that reads wrap.
constexpr int kBase = tarnix::kRingSize - 60;

struct Layout {
    int first;  // the first position asked
    int count;  // positions asked
};

class StartRules : public ::testing::Test {
  protected:
    void SetUp() override {
        engine().elements = tarnix::ElementRing{};
        settings() = tarnix::Settings{};
    }

    // Every start word of the levels, modes and counts the tests are set with.
    static std::vector<uint32_t> start_words() {
        std::vector<uint32_t> words;
        for (int level = 0; level < 4; ++level)
            for (int mode = 0; mode < 4; ++mode)
                for (int count : {0, 1, 2, 4, 7}) words.push_back(pack_start(level, mode, count));
        return words;
    }

    // Asks every start test and its plain rule at every position of the layout.
    void compare(const Layout &l, const std::string &what) {
        const std::vector<uint32_t> words = start_words();
        for (int i = 0; i < l.count; ++i) {
            const int p = ring_pos(l.first + i);
            compare_characters(p, what);
            for (uint32_t word : words) {
                const int32_t c39 = ops::code39.starttest(p, word);
                ASSERT_EQ(c39, code39_.starttest(p, word)) << what << " Code 39 at " << p << " word " << word;
                const int32_t itf = ops::itf.starttest(p, word);
                ASSERT_EQ(itf, plain::itf::starttest(p, word)) << what << " ITF at " << p << " word " << word;
                const int32_t cbar = ops::codabar.starttest(p, word);
                ASSERT_EQ(cbar, codabar_.starttest(p, word)) << what << " Codabar at " << p << " word " << word;
                passed_[4] += cbar > 0;
                const int32_t ean = ops::ean.starttest(p, word);
                ASSERT_EQ(ean, plain::ean::starttest(p, word)) << what << " EAN/UPC at " << p << " word " << word;
                passed_[0] += c39 > 0;
                passed_[1] += itf > 0;
                passed_[2] += ean > 0;
            }
            const int32_t databar = ops::databar.starttest(p, 0);
            ASSERT_EQ(databar, plain::databar::starttest(p)) << what << " DataBar at " << p;
            passed_[3] += databar > 0;
            compare_limited_read(p, ring_pos(l.first + l.count - 1), what);
            compare_failed_decodes(p, ring_pos(l.first + l.count - 1), what);
            compare_leading(p, what);
            compare_compiled(p, what);
        }
        compare_filters(l, what);
    }

    // Where a start filter turns a position away, the start test it stands
    // for answers 0 there, with every start word and flag word the filter is
    // chosen for. The filters judge runs of positions from a few positions
    // before the layout to beyond it, at two alignments, whole runs and a
    // short one.
    void compare_filters(const Layout &l, const std::string &what) {
        const std::vector<uint32_t> words = start_words();
        const tarnix::ElementView view(engine().elements);
        for (int s = 0; s < MAXSYMB; ++s) {
            const tarnix::Symbology &d = tarnix::symbology(s);
            if (d.start_filter_for == nullptr) continue;
            for (int32_t flags : {0, 4}) {
                for (uint32_t word : words) {
                    tarnix::SymbologySettings own = settings().symb[static_cast<size_t>(s)];
                    own.start = static_cast<uint8_t>(word);
                    own.flags = flags;
                    const tarnix::StartFilter filter = d.start_filter_for(own);
                    if (filter == nullptr) continue;
                    tarnix::DecoderContext ctx = tarnix::decoder_context(s);
                    ctx.own = &own;
                    for (int shift : {0, 3}) {
                        int first = l.first - 8 + shift;
                        for (int run = 0; first < l.first + l.count + 8; ++run) {
                            const int count = run % 2 == 0 ? tarnix::kFilteredPositions : 13;
                            const uint64_t may = filter(view, first, count);
                            for (int i = 0; i < count; ++i) {
                                if ((may >> i & 1) != 0) {
                                    if (word == pack_start(0, 3, 0) && flags == 0 && shift == 0)
                                        let_through_[s] += d.starttest(ctx, first + i, word) > 0;
                                    continue;
                                }
                                ASSERT_EQ(d.starttest(ctx, first + i, word), 0)
                                    << what << " " << d.name << " filtered at " << ring_pos(first + i) << " word "
                                    << word << " flags " << flags;
                                ++filtered_[s];
                            }
                            first += count;
                        }
                    }
                }
            }
        }
    }

    // A decoder that says so leaves all-zero values all zero where it fails
    // (the search then does not clear them for the next try): with the hint
    // its start test gives at p, and the structure words of the settings and
    // two more.
    void compare_failed_decodes(int p, int newest, const std::string &what) {
        for (int s = 0; s < MAXSYMB; ++s) {
            const tarnix::Symbology &d = tarnix::symbology(s);
            if (!d.failure_leaves_values_zero) continue;
            const tarnix::DecoderContext ctx = tarnix::decoder_context(s);
            const int32_t hint = d.starttest(ctx, p, ctx.own->start);
            if (hint <= 0) continue;
            for (uint32_t struc : {uint32_t{ctx.own->struc}, 0u, 5u}) {
                std::array<uint32_t, MERVO_RAWSIZE> values{};
                const tarnix::Decoded found = d.decode(ctx, values.data(), p, newest, hint, struc);
                if (ring_pos(found.end) != ring_pos(p)) continue;
                ASSERT_EQ(values, (std::array<uint32_t, MERVO_RAWSIZE>{}))
                    << what << " " << d.name << " failed at " << p << " struc " << struc;
                ++failed_decodes_[s];
            }
        }
    }

    // The DataBar decoder with a Limited hint answers as the plain read,
    // whatever the start test said: the position it ends at, the direction
    // and every word of the values (all zero where it fails).
    void compare_limited_read(int p, int newest, const std::string &what) {
        for (uint32_t struc : {0u, 5u}) {
            std::array<uint32_t, MERVO_RAWSIZE> values{}, expected{};
            const tarnix::Decoded found =
                ops::databar.read(values.data(), p, newest, tarnix::databar::kStartLimited, struc);
            const int32_t end = plain::databar::limited_read(p, newest, struc, expected.data());
            ASSERT_EQ(found.end, end) << what << " DataBar Limited at " << p << " struc " << struc;
            ASSERT_EQ(values, expected) << what << " DataBar Limited at " << p << " struc " << struc;
            if (end == p) continue;
            ++limited_read_;
            const bool forwards = kind(p + 1) == tarnix::kBarEnded;
            ASSERT_EQ(found.direction, forwards ? 1 : 2) << what << " DataBar Limited at " << p;
        }
    }

    // Code 128 and Code 93 in start mode 3 with nothing after the first
    // character (level 0) answer as the plain character readers say:
    // forwards behind a start, backwards behind the stop read from its far
    // end (Code 128 also wants the stop read backwards from the next
    // element), else no start.
    void compare_leading(int p, const std::string &what) {
        const uint32_t word = pack_start(0, 3, 0);
        const uint32_t c128 = code128_.read(p + 1, 1);
        int32_t expected = 0;
        if (c128 >= c128::kStartA && c128 <= c128::kStartC)
            expected = 1;
        else if (c128 == c128::kStop + 1 && code128_.read(p + 2, 2) == c128::kStop)
            expected = 2;
        ASSERT_EQ(ops::code128.starttest(p, word), expected) << what << " Code 128 lead at " << p;
        leading_[0] += expected != 0;
        const uint32_t c93 = code93_.read(p + 1, 1);
        expected = c93 == 47 ? 1 : c93 == 48 ? 2 : 0;  // the start/stop pattern, read either way
        ASSERT_EQ(ops::code93.starttest(p, word), expected) << what << " Code 93 lead at " << p;
        leading_[1] += expected != 0;
    }

    // Code 128 and Code 93 characters read both ways answer as the plain
    // rules.
    void compare_characters(int p, const std::string &what) {
        const tarnix::ElementView view(engine().elements);
        for (int direction : {1, 2}) {
            const uint32_t c128 = tarnix::code128::read_char(view, p, direction);
            ASSERT_EQ(c128, code128_.read(p, direction)) << what << " Code 128 at " << p << " direction " << direction;
            const uint32_t c93 = tarnix::code93::read_char(view, p, direction);
            ASSERT_EQ(c93, code93_.read(p, direction)) << what << " Code 93 at " << p << " direction " << direction;
            characters_read_[0] += c128 != BADCHAR;
            characters_read_[1] += c93 != BADCHAR;
        }
    }

    // The start tests compiled for single start words answer as the general
    // ones do with those words, for every symbology and every word that has
    // one.
    void compare_compiled(int p, const std::string &what) {
        for (int s = 0; s < MAXSYMB; ++s) {
            const tarnix::Symbology &d = tarnix::symbology(s);
            if (d.starttest_for == nullptr) continue;
            const tarnix::DecoderContext ctx = tarnix::decoder_context(s);
            for (uint32_t word = 0; word < 128; ++word) {
                const auto compiled = d.starttest_for(word);
                if (compiled == nullptr) continue;
                const int32_t answer = compiled(ctx, p, word);
                ASSERT_EQ(answer, d.starttest(ctx, p, word))
                    << what << " " << d.name << " compiled for word " << word << " at " << p;
                ++compiled_asked_;
                compiled_passed_ += answer > 0;
            }
        }
    }

    // The widths laid as a sweep from kBase, read forwards or backwards.
    Layout lay(const std::vector<uint16_t> &ticks, bool backwards) {
        const ring::Laid l = ring::lay(kBase, ticks, backwards);
        return {l.start, static_cast<int>(ticks.size()) + 3};
    }

    plain::Code39 code39_;
    plain::Codabar codabar_;
    plain::Code128 code128_;
    plain::Code93 code93_;
    int characters_read_[2] = {};  // Code 128 and Code 93 characters that were read
    int passed_[5] = {};           // answers that were a start: Code 39, ITF, EAN/UPC, DataBar, Codabar
    int compiled_asked_ = 0, compiled_passed_ = 0;  // compiled start tests asked, and their starts
    int limited_read_ = 0;                          // DataBar Limited reads that found a symbol
    int failed_decodes_[MAXSYMB] = {};              // failed decodes that must leave zero values
    int leading_[2] = {};                           // Code 128 and Code 93 leads found in mode 3
    int filtered_[MAXSYMB] = {};                    // positions turned away by each symbology's filter
    int let_through_[MAXSYMB] = {};                 // starts among the positions a filter let through
};

struct Sample {
    int zint;
    std::string data;
    double ratio;  // wide to narrow for the two-width symbologies (0: as drawn)
};

const std::vector<Sample> &samples() {
    static const std::vector<Sample> s = {
        {BARCODE_EANX, "501234567890", 0},
        {BARCODE_EANX, "1234567", 0},
        {BARCODE_UPCE, "0123456", 0},
        {BARCODE_EANX, "501234567890+12", 0},
        {BARCODE_EANX, "501234567890+12345", 0},
        {BARCODE_UPCE, "0123456+12", 0},
        {BARCODE_CODE39, "AB-12 $", 2.0},
        {BARCODE_CODE39, "%/+P", 3.0},
        {BARCODE_C25INTER, "12345678", 2.5},
        {BARCODE_C25INTER, "0099", 3.0},
        {BARCODE_CODABAR, "A12-34$B", 2.5},
        {BARCODE_CODE128, "Abc-123", 0},
        {BARCODE_CODE93, "CODE-93", 0},
        {BARCODE_MSI_PLESSEY, "123456", 0},
        {BARCODE_DBAR_OMN, "0950110153001", 0},
        {BARCODE_DBAR_LTD, "0950110153001", 0},
        {BARCODE_DBAR_EXP, "[01]98898765432106", 0},
    };
    return s;
}

std::vector<double> modules_of(const Sample &s) {
    const testkit::Symbol sym = testkit::encode(s.zint, s.data);
    EXPECT_TRUE(sym.ok()) << s.data << ": " << sym.error;
    if (s.ratio > 0) return testkit::with_ratio(sym.pattern(), s.ratio).widths;
    return sym.pattern().widths;
}

TEST_F(StartRules, RealSymbolsAnswerAsThePlainRules) {
    for (const Sample &s : samples()) {
        const std::vector<double> m = modules_of(s);
        ASSERT_FALSE(m.empty()) << s.data;
        for (double module : {3.0, 7.5, 13.0})
            for (double gain : {0.0, 0.3 * module})
                for (bool backwards : {false, true}) {
                    SetUp();
                    compare(lay(ring::to_ticks(m, module, gain), backwards), s.data);
                }
    }
    // The symbols are starts often enough for the rules to be met in full.
    for (int n : passed_) EXPECT_GT(n, 100);
    // Both read every character of their symbols, both ways.
    for (int n : characters_read_) EXPECT_GT(n, 100);
    // The Limited symbol is read in both directions at every size.
    EXPECT_GE(limited_read_, 12);
    EXPECT_GT(failed_decodes_[EAN], 1000);
    EXPECT_GT(failed_decodes_[RSS], 1000);
    // Both ends of the Code 128 and Code 93 symbols lead, at every size.
    for (int n : leading_) EXPECT_GE(n, 12);
    // Seven symbologies have compiled start tests for eight words each.
    EXPECT_GT(compiled_asked_, 0);
    EXPECT_GT(compiled_passed_, 100);
    // Code 39, ITF, Codabar, Code 128 and Code 93 filter their start tests in
    // start mode 3, MSI and DataBar in every mode; each turns most positions
    // away.
    for (int s : {C39, ITF, CBAR, C128, RSS, MSI, C93}) EXPECT_GT(filtered_[s], 10000) << s;
}

// Every symbology with compiled start tests has them for the shipped words,
// and none for other words.
TEST_F(StartRules, CompiledStartTestsCoverTheShippedWords) {
    int symbologies = 0;
    for (int s = 0; s < MAXSYMB; ++s) {
        const tarnix::Symbology &d = tarnix::symbology(s);
        if (d.starttest_for == nullptr) continue;
        ++symbologies;
        for (uint32_t word = 0; word < 256; ++word) {
            const bool shipped_kind = (word & 3) == 0 && ((word >> 2) & 3) == 3 && word < 128;
            EXPECT_EQ(d.starttest_for(word) != nullptr, shipped_kind) << d.name << " word " << word;
        }
        EXPECT_NE(d.starttest_for(d.default_start), nullptr) << d.name;
    }
    EXPECT_EQ(symbologies, 7);
}

// Each width of a real symbol changed by up to a third: the start tests'
// early exits see elements that almost pass.
TEST_F(StartRules, NearMissesAnswerAsThePlainRules) {
    std::mt19937 rng(1839);
    std::uniform_real_distribution<double> change(0.67, 1.33);
    for (const Sample &s : samples()) {
        const std::vector<double> m = modules_of(s);
        for (int round = 0; round < 4; ++round) {
            std::vector<double> disturbed = m;
            for (double &x : disturbed) x *= change(rng);
            SetUp();
            compare(lay(ring::to_ticks(disturbed, 6.0), round % 2 == 1), s.data);
        }
    }
}

// Random elements over the whole ring, some of them timeouts and some of
// zero width, so that every margin rule and every empty character is met.
TEST_F(StartRules, RandomElementsAnswerAsThePlainRules) {
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> narrow(1, 40);
    std::uniform_int_distribution<int> pick(0, 99);
    auto &ring = engine().elements;
    for (int round = 0; round < 6; ++round) {
        for (size_t i = 0; i < ring.width.size(); ++i) {
            const int r = pick(rng);
            ring.width[i] = static_cast<uint16_t>(r < 2 ? timeout() + r : r < 4 ? 0 : narrow(rng) * (round + 1));
            ring.kind[i] = i % 2 == 0 ? tarnix::kBarEnded : tarnix::kSpaceEnded;
        }
        compare({0, tarnix::kRingSize}, "random round " + std::to_string(round));
    }
}

// Elements of one to four modules, a tick either way: every shape of
// character comes up, many with an element right on a threshold (the modules
// are eight ticks and more, the thresholds eighths and ninths of a
// character or of its widest elements). Where a start filter turns a position
// away, its test refuses it.
TEST_F(StartRules, FiltersTurnAwayOnlyRefusalsOnThresholds) {
    std::mt19937 rng(808);
    std::uniform_int_distribution<int> modules(1, 4);
    std::uniform_int_distribution<int> tick(-1, 1);
    auto &ring = engine().elements;
    for (int round = 0; round < 16; ++round) {
        for (size_t i = 0; i < ring.width.size(); ++i) {
            ring.width[i] = static_cast<uint16_t>(modules(rng) * (8 + round) + tick(rng));
            ring.kind[i] = i % 2 == 0 ? tarnix::kBarEnded : tarnix::kSpaceEnded;
        }
        compare_filters({0, tarnix::kRingSize}, "threshold round " + std::to_string(round));
    }
    // The rings hold starts of every filtered symbology, and its filter turns
    // most positions away.
    for (int s : {C39, ITF, CBAR, C128, RSS, MSI, C93}) {
        EXPECT_GT(let_through_[s], 20) << s;
        EXPECT_GT(filtered_[s], 10000) << s;
    }
}

// Elements up to half a timeout wide, and a few beyond it: characters whose
// sum is beyond the timeout while none of their widths is, which a rule that
// looks at the widths one by one only where the sum is beyond it must meet.
TEST_F(StartRules, WideElementsAnswerAsThePlainRules) {
    std::mt19937 rng(2027);
    std::uniform_int_distribution<int> wide(1, timeout() / 2);
    std::uniform_int_distribution<int> pick(0, 99);
    auto &ring = engine().elements;
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < ring.width.size(); ++i) {
            const int r = pick(rng);
            ring.width[i] = static_cast<uint16_t>(r < 3 ? timeout() + r : wide(rng) / (round + 1) + 1);
            ring.kind[i] = i % 2 == 0 ? tarnix::kBarEnded : tarnix::kSpaceEnded;
        }
        compare({0, tarnix::kRingSize}, "wide round " + std::to_string(round));
    }
}

// The EAN/UPC start test judges its four leading digits at once in single
// precision; its quotients must stay the integer ones up to the widest
// elements. Rings of widths near 65535 and near the small ones, mixed, so that
// sums reach their largest and quotients fall on and just beside integers.
TEST_F(StartRules, ExtremeWidthsAnswerAsThePlainRules) {
    std::mt19937 rng(65535);
    std::uniform_int_distribution<int> pick(0, 9);
    std::uniform_int_distribution<int> any(0, 65535);
    std::uniform_int_distribution<int> near(0, 40);
    auto &ring = engine().elements;
    for (int round = 0; round < 8; ++round) {
        for (size_t i = 0; i < ring.width.size(); ++i) {
            const int r = pick(rng);
            int v = r < 3 ? 65535 - near(rng) : r < 5 ? near(rng) : r < 7 ? any(rng) : (65535 - near(rng)) / (r - 5);
            if (round % 2 == 1 && r == 9) v = 7 * near(rng);
            ring.width[i] = static_cast<uint16_t>(v);
            ring.kind[i] = i % 2 == 0 ? tarnix::kBarEnded : tarnix::kSpaceEnded;
        }
        compare({0, tarnix::kRingSize}, "extreme round " + std::to_string(round));
    }
}

// What that rests on: for every divisor a digit can have (7, or its module, at
// most a seventh of four 16-bit widths) and every dividend (up to twice the sum of two 16-bit widths, or
// the sum of four), truncating the single-precision quotient gives the integer
// quotient. Checked where it is closest to failing: at and just below every
// multiple of each divisor.
TEST_F(StartRules, SinglePrecisionQuotientsOfDigitsAreExact) {
    constexpr int kMaxDividend = 4 * 65535;
    auto exact = [](int a, int b) { return static_cast<int>(static_cast<float>(a) / static_cast<float>(b)) == a / b; };
    for (int a = 0; a <= kMaxDividend; ++a) ASSERT_TRUE(exact(a, 7)) << a;
    for (int b = 1; b <= kMaxDividend / 7; ++b)
        for (int k = b; k <= kMaxDividend + b; k += b) {
            ASSERT_TRUE(exact(k - 1, b)) << k - 1 << " / " << b;
            if (k <= kMaxDividend) {
                ASSERT_TRUE(exact(k, b)) << k << " / " << b;
            }
        }
}

// Code 128 and Code 93 refuse a first character by its rounded first
// distance without dividing: the truncated quotient is asked of a range. For
// divisors up to 2^17 (two module widths of six 16-bit widths) and
// numerators on both sides of zero, at and beside every multiple, against
// the division itself.
TEST_F(StartRules, TruncatedQuotientsAskedWithoutDividing) {
    auto check = [](int32_t n, int32_t d) {
        const int32_t q = n / d;
        for (int32_t k = q - 2; k <= q + 2; ++k)
            ASSERT_EQ(tarnix::truncated_quotient_is(n, d, k), k == q) << n << " / " << d << " against " << k;
    };
    std::vector<int32_t> divisors;
    for (int32_t d = 1; d <= 300; ++d) divisors.push_back(d);
    for (int32_t d = 301; d < (1 << 17); d += 997) divisors.push_back(d);
    divisors.push_back((1 << 17) - 1);
    for (int32_t d : divisors)
        for (int32_t k = -4; k <= 33; ++k)
            for (int32_t e = -1; e <= 1; ++e) check(k * d + e, d);
    std::mt19937 rng(128);
    std::uniform_int_distribution<int32_t> any_n(-(1 << 19), 1 << 19), any_d(1, 1 << 17);
    for (int i = 0; i < 200000; ++i) check(any_n(rng), any_d(rng));
}

// The EAN/UPC decoder clears only the words a read can write once it has
// cleared them all: whatever the buffer held before, every one of its words
// comes out as from a zeroed buffer, the unused ones zero.
TEST_F(StartRules, EanDecodeLeavesNoStaleWords) {
    const uint32_t start_word = pack_start(0, 3, 4);
    int decoded = 0, tried = 0;
    for (const Sample &s : samples()) {
        const std::vector<double> m = modules_of(s);
        for (bool backwards : {false, true}) {
            SetUp();
            const Layout l = lay(ring::to_ticks(m, 7.5), backwards);
            const int end = ring_pos(l.first + l.count - 2);
            for (int i = 0; i < l.count; ++i) {
                const int p = ring_pos(l.first + i);
                const int32_t hint = ops::ean.starttest(p, start_word);
                // Fewer elements than the shortest symbol: nothing is read or cleared.
                if (hint <= 0 || tarnix::ring_distance(p, end) < 33) continue;
                for (uint32_t struc : {0u, 1u, 7u}) {
                    std::array<uint32_t, MERVO_RAWSIZE> clean{}, stale{};
                    stale.fill(0xA5A5A5A5u);
                    const tarnix::Decoded a = ops::ean.read(clean.data(), p, end, hint, struc);
                    const tarnix::Decoded b = ops::ean.read(stale.data(), p, end, hint, struc);
                    ++tried;
                    ASSERT_EQ(a.end, b.end) << s.data << " at " << p;
                    ASSERT_EQ(a.direction, b.direction) << s.data << " at " << p;
                    ASSERT_EQ(clean, stale) << s.data << " at " << p << " struc " << struc;
                    const auto used = static_cast<size_t>(std::min<uint32_t>(clean[0], MERVO_RAWSIZE - 1));
                    for (size_t k = used + 1; k < clean.size(); ++k) ASSERT_EQ(clean[k], 0u) << s.data << " word " << k;
                    decoded += a.end != p;
                }
            }
        }
    }
    EXPECT_GT(decoded, 10);
    EXPECT_GT(tried, 100);
}

// A strict read (structure word bit 0) fails on any undecodable word and
// stops at the first; where a digit row's modules jump it fails before
// measuring any digit. Read with a hint that admits one structure, it must
// answer as the same read that is not strict: it fails wherever that read's
// main symbol holds an undecodable word, and where both succeed their main
// symbols are the same words. Asked at every position of the real symbols and
// of near misses, where modules jump anywhere along the rows.
TEST_F(StartRules, EanStrictReadsAnswerAsLooseReads) {
    struct Alone {
        int32_t hint;   // admits one structure
        uint32_t main;  // words of its main symbol
    };
    // UPC-E forwards, EAN-13 (mixed parity), UPC-E backwards.
    const Alone alone[] = {{8, 8}, {4, 15}, {128, 8}};
    std::mt19937 rng(4242);
    std::uniform_real_distribution<double> change(0.67, 1.33);
    int failed_on_bad = 0, both = 0;
    for (const Sample &s : samples()) {
        const std::vector<double> m = modules_of(s);
        for (int round = 0; round < 24; ++round) {
            // Two rounds as printed, then near misses, both ways round.
            std::vector<double> disturbed = m;
            if (round >= 2)
                for (double &x : disturbed) x *= change(rng);
            SetUp();
            const Layout l = lay(ring::to_ticks(disturbed, round < 2 ? 7.5 : 5.0), round % 2 == 1);
            const int end = ring_pos(l.first + l.count - 2);
            for (int i = 0; i < l.count; ++i) {
                const int p = ring_pos(l.first + i);
                for (const Alone &a : alone) {
                    std::array<uint32_t, MERVO_RAWSIZE> strict{}, loose{};
                    const bool strict_read = ops::ean.decode(strict.data(), p, end, a.hint, 1) != p;
                    const bool loose_read = ops::ean.decode(loose.data(), p, end, a.hint, 0) != p;
                    bool loose_bad = false;
                    for (uint32_t k = 1; k <= a.main; ++k) loose_bad = loose_bad || loose[k] == tarnix::ean::kBad;
                    if (strict_read) {
                        for (uint32_t k = 1; k <= a.main; ++k)
                            ASSERT_NE(strict[k], tarnix::ean::kBad) << s.data << " at " << p << " word " << k;
                    }
                    if (loose_read && loose_bad) {
                        ASSERT_FALSE(strict_read) << s.data << " at " << p << " hint " << a.hint;
                        ++failed_on_bad;
                    }
                    if (strict_read && loose_read) {
                        ++both;
                        for (uint32_t k = 1; k <= a.main; ++k) {
                            ASSERT_EQ(strict[k], loose[k]) << s.data << " at " << p << " word " << k;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(failed_on_bad, 1000);
    EXPECT_GT(both, 20);
}

}  // namespace
