// GS1 DataBar Expanded and Expanded Stacked: the pairs of a row (character,
// finder, character), the check of the finders against the sequences a
// symbol may carry, the cooked text (the element string of a complete
// symbol), the checksum the check character carries, and the joining of the
// rows of a stacked symbol read in separate scans.
//
// A symbol is a row of pairs after the guard: the check character left of
// finder A1, then data characters, two to a finder, the last pair perhaps
// without its right character. A row of a stacked symbol holds a run of the
// same pairs; read right to left, its first entry may be a finder.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "databar.h"
#include "element_string.h"
#include "expanded_tables.h"

namespace tarnix::databar {
namespace {

bool is_dark(const ElementView &e, int p) { return e.kind(p) == kBarEnded; }

void widths_forward(const ElementView &e, int p, int n, uint32_t *out) {
    for (int i = 0; i < n; ++i) out[i] = e.width(p + i);
}

void widths_backward(const ElementView &e, int p, int n, uint32_t *out) {
    for (int i = 0; i < n; ++i) out[i] = e.width(p + n - 1 - i);
}

constexpr int kPairElements = 21;      // character 8, finder 5, character 8
constexpr int kHalfPairElements = 13;  // character and finder, or finder and character

struct Pair {
    int entries = 0;  // 0: no pair
    int elements = 0;
};

// The character right of a finder that stands at f: read backwards from the
// far end of its 8 elements, anchored on the finder's last element.
uint32_t right_character(const ElementView &e, int f, const Finder &finder, bool dark_first) {
    uint32_t w[9];
    widths_backward(e, f + 4, 9, w);
    const bool upright = finder.orientation == Orientation::kUpright;
    const uint32_t v = read_character(Kind::kExpanded, w, finder.sum, upright ? 1 : finder.a);
    return is_bad(v) ? BADCHAR : v | kExpandedFlag | kMirroredFlag | (dark_first ? 0u : kDarkFirstFlag);
}

// An Expanded finder from what read_finder makes of five elements, or an
// invalid one.
Finder as_expanded(Finder finder) {
    if (!finder.expanded || finder.value >= kExpandedFinders.size()) finder.valid = false;
    return finder;
}

// An Expanded finder from the five elements at f, or an invalid one.
Finder expanded_finder(const ElementView &e, int f) {
    uint32_t w[5];
    widths_forward(e, f, 5, w);
    return as_expanded(read_finder(w));
}

// The pair at p, `available` elements after p up to the newest, its first
// element dark when `dark_first`. Its finder stands 8 elements in (a left
// character before it, and the right character after it when the elements
// are there), or, for the `first` pair of a decode only, at p itself: a row
// read right to left can start with the finder of a pair that has no right
// character. Every later pair has its left character; one without it would
// shift the finders off their places. An element must follow what the pair
// reads. Characters that fail their tests are BADCHAR.
Pair read_expanded_pair(const ElementView &e, int p, int available, bool dark_first, bool first, uint32_t *out,
                        const Finder *at8) {
    if (available < kHalfPairElements) return {};
    const Finder f = at8 != nullptr ? as_expanded(*at8) : expanded_finder(e, p + 8);
    if (f.valid) {
        uint32_t w[9];
        widths_forward(e, p, 9, w);
        const bool upright = f.orientation == Orientation::kUpright;
        const uint32_t left = read_character(Kind::kExpanded, w, f.sum, upright ? f.a : 1);
        out[0] = is_bad(left) ? BADCHAR : left | kExpandedFlag | (dark_first ? kDarkFirstFlag : 0u);
        out[1] = finder_entry(f, dark_first);
        const Pair whole = available < kPairElements ? Pair{2, kHalfPairElements} : Pair{3, kPairElements};
        if (whole.entries == 3) out[2] = right_character(e, p + 8, f, dark_first);
        // A left character that fails may be the elements of a character
        // taken for a finder: a pair that starts with a finder whose
        // character reads is the better reading.
        if (!is_bad(out[0])) return whole;
    }
    const Finder g = first ? expanded_finder(e, p) : Finder{};
    if (g.valid) {
        const uint32_t right = right_character(e, p, g, dark_first);
        if (!f.valid || !is_bad(right)) {
            out[0] = finder_entry(g, dark_first);
            out[1] = right;
            return {2, kHalfPairElements};
        }
    }
    if (f.valid) return available < kPairElements ? Pair{2, kHalfPairElements} : Pair{3, kPairElements};
    return {};
}

}  // namespace

int read_expanded(const ElementView &e, uint32_t *values, int s, int newest, uint32_t struc, const Finder *at10) {
    const int available = ring_distance(s, newest);
    if (available < 3) return -1;
    const bool g = is_dark(e, s + 1);
    uint32_t n = 0;
    values[++n] = guard_entry(g);
    int next = 2;
    bool dark_first = !g;
    // Room for a whole pair and the closing guard; a longer row than RAW
    // holds is not a symbol.
    while (n + 3 + 1 <= MERVO_RAWSIZE - 1) {
        const Pair pair = read_expanded_pair(e, s + next, available - next, dark_first, n == 1, values + n + 1,
                                             n == 1 ? at10 : nullptr);
        if (pair.entries == 0) break;
        n += static_cast<uint32_t>(pair.entries);
        next += pair.elements;
        dark_first = !dark_first;
    }
    if (n < 3) return -1;
    // The closing guard, coloured as it is printed, and the decode ends at
    // the element after it.
    int end = s + next;
    if (next + 1 <= available) {
        values[++n] = guard_entry(is_dark(e, s + next));
        end = s + next + 1;
    }
    values[0] = n;
    return structure_ok(values, struc) ? ring_pos(end) : -1;
}

// ---- The finders against the sequences --------------------------------------------

namespace {

// The entry a finder of a sequence has in RAW, its dark-first flag cleared.
constexpr uint32_t sequence_entry(SequenceFinder f) {
    return kFinderFlag | kExpandedFlag | (f.mirrored ? kMirroredFlag : 0u) | f.value;
}

uint32_t sequence_at(int length, int i) {
    return sequence_entry(kFinderSequences[static_cast<size_t>(length - 2)][static_cast<size_t>(i)]);
}

// The finders of a decode, dark-first flags cleared, at most 99 of them.
struct Finders {
    uint32_t entry[MERVO_RAWSIZE];
    int count = 0;
};

Finders finders_of(std::span<const uint32_t> e) {
    Finders f;
    for (uint32_t x : e)
        if (is_finder(x)) f.entry[f.count++] = x & ~kDarkFirstFlag;
    return f;
}

// Whether the finders are a run that some sequence holds where a row of a
// symbol could hold it.
int32_t partial_sequence(const Finders &f) {
    const int n = f.count;
    if (n == 1) return 0;
    if (n < 1 || n > kMaxFinders) return -3;
    for (int length = std::max(n, 2); length <= kMaxFinders; ++length) {
        int start = -1;
        for (int j = 0; j <= length - n && start < 0; ++j)
            if (sequence_at(length, j) == f.entry[0]) start = j;
        if (start < 0) continue;
        bool run = true;
        for (int i = 1; i < n && run; ++i) run = sequence_at(length, start + i) == f.entry[i];
        if (!run) continue;
        if (start + n < length) return start % n == 0 ? 0 : -1;
        return start == 0 || n <= length / 2 ? 0 : -2;
    }
    return -3;
}

constexpr int32_t kSequenceError = -9999;  // the finders are no run of any sequence
constexpr int32_t kFinderTwice = -398;     // a finder stands twice
constexpr int32_t kExpandedComplete = 0;
constexpr int32_t kExpandedPartial = 2;

}  // namespace

int32_t validate_expanded(const uint32_t *raw) {
    const std::span<const uint32_t> e = entries_of(raw);
    const Finders f = finders_of(e);
    const int n = f.count;
    if (partial_sequence(f) != 0) return kSequenceError;
    const int characters = static_cast<int>(e.size()) - 2 - n;
    if (n == 1 || characters < 2 * n - 1 || characters > 2 * n) return kExpandedPartial;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (f.entry[i] == f.entry[j]) return kFinderTwice;
    for (int i = 0; i < n; ++i)
        if (f.entry[i] != sequence_at(n, i)) return kExpandedPartial;
    // A whole symbol has its check character before A1 and two characters
    // between finders: the finders stand at entries 3, 6, 9, ... A read cut
    // short before its check character has all the finders but not there.
    for (int i = 0; i < n; ++i)
        if (!is_finder(e[static_cast<size_t>(2 + 3 * i)])) return kExpandedPartial;
    // The check character counts the symbol's characters. The first row of
    // a long symbol printed two pairs wide holds A1 and A2 with four
    // characters, exactly like a whole four-character symbol: only the count
    // tells the row from the symbol. (A count below what the read holds is a
    // damaged check character, which the checksum reports.)
    const uint32_t check = e[1];
    if (!is_bad(check) && !is_finder(check) && static_cast<int>(entry_value(check) / kExpandedModulus) + 4 > characters)
        return kExpandedPartial;
    return kExpandedComplete;
}

int32_t expanded_cook(char *text, const uint32_t *raw) {
    text[0] = 0;
    const int32_t v = validate_expanded(raw);
    auto put = [&](const char *s) {
        const size_t n = std::min(std::strlen(s), static_cast<size_t>(MERVO_TEXTSIZE - 1));
        std::memcpy(text + 1, s, n);
        text[0] = static_cast<char>(n);
    };
    if (v == kExpandedComplete) {
        const int32_t r = decode_element_string(raw, text);
        if (r != 0) put("Invalid GS1 Databar (Expanded)");
        return r;
    }
    if (v == kExpandedPartial) {
        const int n = finders_of(entries_of(raw)).count;
        char s[64];
        std::snprintf(s, sizeof s, "GS1 Databar (Expanded): %d triplet%s", n, n == 1 ? "" : "s");
        put(s);
        return kExpandedPartial;
    }
    put("Invalid GS1 Databar (Expanded)");
    return v;
}

// ---- Checksum ---------------------------------------------------------------------------

namespace {

// The weights of the character beside a finder entry: right of it, or left.
const std::array<uint8_t, 8> *weights_beside(uint32_t finder, bool right) {
    const int row = 4 * static_cast<int>(entry_value(finder)) + (has(finder, kMirroredFlag) ? 2 : 0) + (right ? 0 : -1);
    if (row < 0 || row >= static_cast<int>(kExpandedWeights.size())) return nullptr;
    return &kExpandedWeights[static_cast<size_t>(row)];
}

bool add_weighted(uint32_t character, const std::array<uint8_t, 8> *weights, int64_t &sum) {
    if (weights == nullptr || is_bad(character) || is_finder(character)) return false;
    int w[8];
    if (!character_widths(Kind::kExpanded, entry_value(character), w)) return false;
    for (int i = 0; i < 8; ++i) sum += int64_t{(*weights)[static_cast<size_t>(i)]} * w[i];
    return true;
}

}  // namespace

int32_t expanded_parity_compute(const uint32_t *raw) {
    if (validate_expanded(raw) != kExpandedComplete) return CDNOCHK;
    const std::span<const uint32_t> e = entries_of(raw);
    const int n = static_cast<int>(e.size());
    auto at = [&](int p) { return e[static_cast<size_t>(p - 1)]; };
    if (n < 5 || !is_finder(at(3))) return CDNOCHK;
    int64_t sum = 0;
    if (!add_weighted(at(4), weights_beside(at(3), true), sum)) return CDNOCHK;
    int weighted = 1;
    // The further finders stand every third entry, each with its left
    // character and, unless it ends the symbol, its right one.
    for (int f = 6; f <= n - 1; f += 3) {
        if (!is_finder(at(f))) return CDNOCHK;
        if (!add_weighted(at(f - 1), weights_beside(at(f), false), sum)) return CDNOCHK;
        ++weighted;
        if (f == n - 1) break;
        if (!add_weighted(at(f + 1), weights_beside(at(f), true), sum)) return CDNOCHK;
        ++weighted;
    }
    const int64_t k = 1 + weighted;  // the symbol characters, the check character among them
    return static_cast<int32_t>(int64_t{kExpandedModulus} * (k - 4) + sum % kExpandedModulus);
}

int32_t expanded_parity_read(const uint32_t *raw) {
    const std::span<const uint32_t> e = entries_of(raw);
    if (e.size() < 2 || is_bad(e[1])) return -1;
    return static_cast<int32_t>(e[1] & 0xFFFFu);
}

// ---- Rows joined -----------------------------------------------------------------------

namespace {

constexpr int32_t kJoinContradiction = 1;

// The position (1-based) of `entry` among entries 2 to n - 1 of `raw`, with
// dark-first flags cleared when `masked`; 0 when it is not there.
int find_entry(const uint32_t *raw, uint32_t entry, bool masked) {
    const std::span<const uint32_t> e = entries_of(raw);
    const int n = static_cast<int>(e.size());
    for (int i = 2; i <= n - 1; ++i) {
        const uint32_t x = e[static_cast<size_t>(i - 1)];
        if (is_bad(x)) continue;
        if ((masked ? x & ~kDarkFirstFlag : x) == entry) return i;
    }
    return 0;
}

bool is_expanded_finder(uint32_t x) { return is_finder(x) && has(x, kExpandedFlag); }

// Two rows contradict each other when a finder both hold has different
// characters beside it in each.
bool contradicts(const uint32_t *last, const uint32_t *earlier) {
    const std::span<const uint32_t> a = entries_of(last);
    const std::span<const uint32_t> b = entries_of(earlier);
    const int na = static_cast<int>(a.size());
    const int nb = static_cast<int>(b.size());
    for (int i = 2; i <= na - 1; ++i) {
        const uint32_t f = a[static_cast<size_t>(i - 1)];
        if (!is_expanded_finder(f)) continue;
        const int j = find_entry(earlier, f, false);
        if (j == 0) continue;
        if (i >= 3 && j >= 3 && a[static_cast<size_t>(i - 2)] != b[static_cast<size_t>(j - 2)]) return true;
        if (i + 1 <= na - 1 && j + 1 <= nb - 1 && a[static_cast<size_t>(i)] != b[static_cast<size_t>(j)]) return true;
    }
    return false;
}

// Whether the Expanded finders of `raw` are a run of the sequence of n
// finders, from wherever its first finder stands in it.
bool run_of_sequence(const uint32_t *raw, int n) {
    int at = -1;
    for (uint32_t x : entries_of(raw)) {
        if (!is_expanded_finder(x)) continue;
        const uint32_t f = x & ~kDarkFirstFlag;
        if (at < 0) {
            for (int i = 0; i < n && at < 0; ++i)
                if (sequence_at(n, i) == f) at = i;
            if (at < 0) return false;
        } else if (++at >= n || sequence_at(n, at) != f) {
            return false;
        }
    }
    return true;
}

void put_text(char *cooked, const char *s) {
    cooked[0] = 0;
    append_text(cooked, s);
}

}  // namespace

int32_t join_expanded(const DecoderContext &, CODEINFO_T &average, bool *used, const CODEINFO_T *const *scans,
                      int count) {
    // The finders the scans hold, in the order they are met.
    uint32_t finders[kMaxFinders + 1];
    int n = 0;
    for (int s = 0; s < count && n <= kMaxFinders; ++s) {
        const std::span<const uint32_t> e = entries_of(scans[s]->RAW);
        for (size_t i = 1; i + 1 < e.size() && n <= kMaxFinders; ++i) {
            if (!is_expanded_finder(e[i])) continue;
            const uint32_t f = e[i] & ~kDarkFirstFlag;
            if (std::find(finders, finders + n, f) == finders + n) finders[n++] = f;
        }
    }

    bool joinable = n >= 2 && n <= kMaxFinders;
    if (joinable) {
        // The newest scan must agree with every earlier one about the
        // characters beside the finders they share.
        const uint32_t *last = scans[count - 1]->RAW;
        for (int s = 0; s < count - 1; ++s)
            if (contradicts(last, scans[s]->RAW)) return kJoinContradiction;
        for (int i = 0; i < n && joinable; ++i) {
            bool known = false;
            for (int j = 0; j < n; ++j) known = known || sequence_at(n, j) == finders[i];
            joinable = known;
        }
        for (int s = 0; s < count && joinable; ++s) joinable = run_of_sequence(scans[s]->RAW, n);
    }
    if (!joinable) {
        for (int s = 0; s < count; ++s)
            if (scans[s]->RAW[0] >= 3 && has(scans[s]->RAW[3], kExpandedFlag)) used[s] = true;
        char text[64];
        std::snprintf(text, sizeof text, "GS-1 Databar (Expanded): %d rows|", count);
        put_text(average.COOKED, text);
        return kExpandedPartial;
    }

    // The symbol, finder by finder: a scan that holds the finder with a
    // character on each side gives all three; one that ends with it gives
    // the left character and the finder; one that starts with it gives the
    // right character. Whichever scans hold them, in scan order.
    uint32_t joined[MERVO_RAWSIZE];
    uint32_t length = 0;
    joined[++length] = guard_entry(false);
    bool complete = true;
    for (int i = 0; i < n && complete; ++i) {
        const uint32_t f = sequence_at(n, i);
        int left_from = -1, right_from = -1;  // scans that gave the left half and the right character
        uint32_t left = 0, finder = 0, right = 0;
        bool done = false;
        for (int s = 0; s < count && !done; ++s) {
            const uint32_t *raw = scans[s]->RAW;
            if (raw[0] < 3 || !has(raw[3], kExpandedFlag)) continue;
            const int p = find_entry(raw, f, true);
            if (p == 0) continue;
            const bool character_after = p + 1 <= static_cast<int>(raw[0]) - 1;
            if (p >= 3 && character_after) {
                left_from = right_from = s;
                left = raw[p - 1];
                finder = raw[p];
                right = raw[p + 1];
                done = true;
            } else if (p >= 3) {
                if (left_from < 0) {
                    left_from = s;
                    left = raw[p - 1];
                    finder = raw[p];
                }
            } else if (character_after && right_from < 0) {
                // A row that starts with the finder; its left character and
                // the finder come from another scan, before or after it.
                right_from = s;
                right = raw[p + 1];
            }
            if (left_from >= 0 && right_from >= 0) done = true;
        }
        if (left_from >= 0 && right_from >= 0) {
            joined[++length] = left;
            joined[++length] = finder;
            joined[++length] = right;
            used[left_from] = used[right_from] = true;
        } else if (left_from >= 0 && i == n - 1) {
            joined[++length] = left;
            joined[++length] = finder;
            used[left_from] = true;
        } else {
            // The joining stops here; the scans that gave part of this pair
            // still belong to the symbol.
            if (left_from >= 0) used[left_from] = true;
            if (right_from >= 0) used[right_from] = true;
            complete = false;
        }
    }
    if (complete) {
        joined[++length] = guard_entry(true);
        joined[0] = length;
        std::copy(joined, joined + length + 1, average.RAW);
    }
    if (expanded_cook(average.COOKED, average.RAW) == 0) return kExpandedComplete;
    append_text(average.COOKED, "|");
    return kExpandedPartial;
}

}  // namespace tarnix::databar
