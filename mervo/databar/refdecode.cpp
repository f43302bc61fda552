// GS1 DataBar: the reference decode on the measured profile.
//
// The element widths of the profile become edge positions in eighths of a
// sample, counted from the first bar (the guard bar). Width 0 is therefore
// always dark, and the colour of any width follows from its index. On these
// widths the search looks for an Omnidirectional or Stacked symbol (pairs of
// characters around a finder, checked by the finders' checksum), then for a
// Limited symbol (three characters of 14 elements, the check character in
// the middle), then for Expanded pairs. Every character and finder found gets
// a record with its decodability; the two guards frame them.
//
// The records stand in the printed symbol's order: the left guard, outer left
// character, left finder, inner left character, inner right character, right
// finder, outer right character, right guard (one row of a stacked symbol has
// one pair between its guards); Limited has its three characters; Expanded
// its pairs as found.
#include "refdecode.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "databar.h"
#include "tables.h"

namespace tarnix::databar {
namespace {

constexpr int kPairWidths = 13;  // character 8, finder 5
constexpr int kLimitedWidths = 42;
// The most deviation, in thousandths of a module per element, between a
// character and its finder for the character to be remembered.
constexpr int64_t kMostDeviation = 300;
// The most records a scan holds: the characters and finders, then the
// closing guard.
constexpr int kMostRecords = MERVO_CHARSIZE;

bool dark(int i) { return i % 2 == 0; }

// Rounds half away from zero.
int64_t round_half_away(double v) { return static_cast<int64_t>(std::round(v)); }

// ---- Records ----------------------------------------------------------------------

void fill_record(CHARINFO_T &r, const uint32_t *w, int k, int n, bool bar_first, uint32_t c) {
    uint64_t sum = 0, bars = 0;
    for (int i = 0; i < k; ++i) {
        sum += w[i];
        if ((i % 2 == 0) == bar_first) bars += w[i];
    }
    r.V = character_decodability(w, k, n);
    r.C = c;
    r.S = static_cast<float>(static_cast<double>(sum) / 8.0 - 0.5);
    r.WB = static_cast<float>(static_cast<double>(bars) / 8.0 - 0.5);
    r.RTB = r.RTS = 0.0f;
    r.A = ELEMS_T{};
    r.E[0][0] = r.E[0][1] = r.E[1][0] = r.E[1][1] = 0.0f;
}

void fill_guard(CHARINFO_T &r, float width) {
    r.V = 1.0f;
    r.C = kGuardValue;
    r.S = r.WB = width;
    r.RTB = r.RTS = 0.0f;
    r.A = ELEMS_T{};
    r.E[0][0] = r.E[0][1] = r.E[1][0] = r.E[1][1] = 0.0f;
}

// ---- Omnidirectional memory ----------------------------------------------------------

void remember(RememberedCharacter &s, uint32_t value, uint32_t finder, uint32_t contribution) {
    if (!s.known) {
        s = RememberedCharacter{};
        s.known = true;
        s.confidence = 1;
        s.value = value;
        s.finder = finder;
        s.contribution = contribution;
        return;
    }
    if (s.value == value && s.finder == finder) {
        s.confidence = static_cast<uint8_t>(std::min(3, s.confidence + 1));
        return;
    }
    if (!s.challenged || s.challenger_value != value || s.challenger_finder != finder) {
        // A new challenger; the first one also costs the remembered character
        // some confidence.
        if (!s.challenged && s.confidence > 0) --s.confidence;
        s.challenged = true;
        s.challenger_value = value;
        s.challenger_finder = finder;
        s.challenger_contribution = contribution;
        return;
    }
    // The challenger came again.
    if (s.confidence < 1) {
        std::swap(s.value, s.challenger_value);
        std::swap(s.finder, s.challenger_finder);
        std::swap(s.contribution, s.challenger_contribution);
        s.confidence = 1;
    } else {
        --s.confidence;
    }
}

// How far a finder's widths lie from its module widths, in thousandths of a
// module per element: `e` its five widths in its own order (a first), `a`
// and `c` the module widths of its first and third elements.
int64_t finder_deviation(const uint32_t *e, int a, int c) {
    const int64_t x = ((int64_t{e[0]} + e[1] + e[2] + e[3]) * 1000 + 7) / 14;
    if (x <= 0) return 0;
    const int64_t v = int64_t{a + c} * 1000 - ((int64_t{e[0]} + e[2]) * 1000000 + x / 2) / x;
    return round_half_away(static_cast<double>(v) / 2.0);
}

// The same for a character of `n` modules: its widths `w` and module widths
// `m`, both in reading order.
int64_t character_deviation(const uint32_t *w, const int *m, int n) {
    int64_t sum = 0;
    for (int i = 0; i < 8; ++i) sum += w[i];
    const int64_t x = sum * 1000 / n;
    if (x <= 0) return 0;
    const double even = static_cast<double>((int64_t{w[0]} + w[2] + w[4] + w[6]) * 1000000 + x / 2);
    const auto v = static_cast<int64_t>(static_cast<double>(int64_t{m[0]} + m[2] + m[4] + m[6]) * 1000.0 -
                                        even / static_cast<double>(x));
    return round_half_away(static_cast<double>(v) / 4.0);
}

// ---- Omnidirectional and Stacked -----------------------------------------------------

// Where each of the four characters goes: its slot in the memory (and its row
// of checksum weights) is its index here.
constexpr int kRecordOfSlot[4] = {1, 3, 6, 4};  // outer left, inner left, outer right, inner right

struct OmniSearch {
    ReferenceMemory &memory;
    const uint32_t *w;
    int n;
    CHARINFO_T *records;
    bool pair_found[2] = {false, false};  // left pair, right pair
    bool laid_backwards = false;          // the pairs found lie right to left
};

// One character beside the finder at `i`. `rw` holds its 8 widths in
// reading order (from its far end towards the finder) and the finder element
// next to it; `first` is the profile index of its first width in profile
// order, `after` whether it follows the finder. True when it decoded.
bool omni_character(OmniSearch &s, Kind kind, const uint32_t *rw, const Finder &f, int anchor, int64_t finder_dev,
                    int slot, int first, bool after, bool laid_backwards) {
    const uint32_t value = read_character(kind, rw, f.sum, anchor);
    if (is_bad(value)) return false;
    int m[8];
    if (!character_widths(kind, value, m)) return false;
    uint32_t contribution = 0;
    for (int j = 0; j < 8; ++j)
        contribution += kChecksumWeights[static_cast<size_t>(slot)][static_cast<size_t>(j)] * m[j];
    contribution %= kChecksumModulus;
    if (std::llabs(finder_dev - character_deviation(rw, m, modules_of(kind))) <= kMostDeviation)
        remember(s.memory.slot[slot], value, f.value, contribution);
    // The entry as the decoder's RAW holds it: in the symbol's own order, its
    // elements running right to left on the right of a finder.
    uint32_t entry = value | (after ? kMirroredFlag : 0u) | (dark(first) ? kDarkFirstFlag : 0u);
    if (laid_backwards) entry ^= kMirroredFlag | kDarkFirstFlag;
    fill_record(s.records[kRecordOfSlot[slot]], s.w + first, 8, modules_of(kind), dark(first), entry);
    return true;
}

// The pair around a finder at width i, if there is one.
void omni_pair(OmniSearch &s, int i) {
    const Finder f = read_finder(s.w + i);
    if (!f.valid || f.expanded) return;
    const bool upright = f.orientation == Orientation::kUpright;
    // The left finder starts with a light element and the right one with a
    // dark one, whichever way round the symbol lies: left to right the left
    // finder stands upright and the right one reversed, laid out right to
    // left each shows the other way round.
    const int side = dark(i) ? 1 : 0;
    const bool laid_backwards = upright == dark(i);
    uint32_t own[5];
    for (int j = 0; j < 5; ++j) own[j] = upright ? s.w[i + j] : s.w[i + 4 - j];
    const int64_t finder_dev = finder_deviation(own, f.a, kFinders[f.value][2]);

    // An upright finder has the outer character before it (anchored on its
    // first element, a modules) and the inner one after it; a reversed one
    // the other way round.
    const Kind before_kind = upright ? Kind::kOuter : Kind::kInner;
    const Kind after_kind = upright ? Kind::kInner : Kind::kOuter;
    const int before_slot = 2 * side + (upright ? 0 : 1);
    const int after_slot = 2 * side + (upright ? 1 : 0);
    bool before = false, after = false;
    if (i >= 8)
        before = omni_character(s, before_kind, s.w + i - 8, f, upright ? f.a : 1, finder_dev, before_slot, i - 8,
                                false, laid_backwards);
    if (i + kPairWidths <= s.n) {
        uint32_t rw[9];
        for (int j = 0; j < 9; ++j) rw[j] = s.w[i + 12 - j];
        after = omni_character(s, after_kind, rw, f, upright ? 1 : f.a, finder_dev, after_slot, i + 5, true,
                               laid_backwards);
    }
    if (before && after) {
        s.pair_found[side] = true;
        s.laid_backwards = laid_backwards;
        const bool own_first_dark = dark(upright ? i : i + 4);
        // A finder's first and last elements have one colour.
        const uint32_t entry = finder_entry(f, dark(i)) ^ (laid_backwards ? kMirroredFlag : 0u);
        fill_record(s.records[side == 0 ? 2 : 5], own, 5, 15, own_first_dark, entry);
    }
}

// The finders' checksum of what is remembered, when both finders are: the
// remembered characters' contributions must add up to the value the two
// finders carry.
bool remembered_checksum_holds(const ReferenceMemory &m) {
    const RememberedCharacter &left = m.slot[0];
    const RememberedCharacter &right = m.slot[2];
    if (!left.known || !right.known) return true;
    uint32_t c = 9 * left.finder + right.finder;
    if (c == 8 || c == 72) return false;
    if (c > 72) --c;
    if (c > 8) --c;
    uint32_t sum = 0;
    for (const RememberedCharacter &r : m.slot)
        if (r.known) sum += r.contribution;
    return sum % kChecksumModulus == c;
}

// The Omnidirectional search: 3 records for each pair found (character,
// finder, character) from record 1 on, or 0.
int omni_search(ReferenceMemory &memory, const uint32_t *w, int n, CHARINFO_T *records, bool &laid_backwards) {
    OmniSearch s{memory, w, n, records};
    for (int i = 0; i + 4 < n; ++i) omni_pair(s, i);
    if (!remembered_checksum_holds(memory)) return 0;
    const int count = 3 * ((s.pair_found[0] ? 1 : 0) + (s.pair_found[1] ? 1 : 0));
    if (count < 2) return 0;
    // The lower row of a stacked symbol: its pair's records come first.
    if (count == 3 && s.pair_found[1]) std::copy(records + 4, records + 7, records + 1);
    memory = ReferenceMemory{};
    laid_backwards = s.laid_backwards;
    return count;
}

// ---- Limited ----------------------------------------------------------------------------

// The three characters of a Limited symbol whose 43 edge positions (eighths)
// are `e`, read left to right or (`backwards`) right to left. Their records
// from record 1 on; false when the window holds no Limited symbol.
bool limited_window(const int64_t *pos, bool backwards, int first_index, CHARINFO_T *records) {
    float e[kLimitedWidths + 1];
    for (int i = 0; i <= kLimitedWidths; ++i) e[i] = static_cast<float>(pos[i]);
    const float s1 = e[14] - e[0], s2 = e[28] - e[14], s3 = e[42] - e[28];
    const float spread = (e[28] + e[42]) - (e[0] + e[14]);
    if (s1 == 0.0f || s3 == 0.0f || spread == 0.0f) return false;
    // The check character's width in modules, the module size interpolated
    // between the centres of the characters either side: 18 nominal.
    const float check_modules = s2 * (26.0f / s1 + (e[28] - e[0]) * (26.0f / s3 - 26.0f / s1) / spread);
    if (!(check_modules > 16.5f && check_modules < 19.5f)) return false;

    // Widths corrected for a module size that changes along the symbol.
    const float d1 = 26.0f / s1, d2 = 18.0f / s2, d3 = 26.0f / s3;
    float corrected[kLimitedWidths];
    for (int i = 0; i < kLimitedWidths; ++i) {
        const float width = e[i + 1] - e[i];
        const float c = e[i] + e[i + 1];
        float f;
        if (i < 14)
            f = (d1 + (c - (e[0] + e[14])) * (d2 - d1) / (e[28] - e[0])) * s1 / 26.0f;
        else if (i < 28)
            f = (d2 + (c - (e[14] + e[28])) * (d3 - d2) / (e[42] - e[14])) * s2 / 18.0f;
        else
            f = (d3 + (c - (e[28] + e[42])) * (d3 - d2) / (e[42] - e[14])) * s3 / 26.0f;
        corrected[i] = width * f;
    }
    float fw[kLimitedWidths];
    float running = 0.0f, previous = 0.0f;
    float p13 = 0.0f, p27 = 0.0f;
    for (int i = 0; i < kLimitedWidths; ++i) {
        running += corrected[i];
        fw[i] = i == 0 ? running : running - previous;
        previous = running;
        if (i == 13) p13 = running;
        if (i == 27) p27 = running;
    }
    const float sum_left = p13, sum_check = p27 - p13, sum_right = running - p27;
    if (!(sum_left >= 0.0f && sum_check >= 0.0f && sum_right >= 0.0f && running < 4.0e9f)) return false;
    if (backwards) std::reverse(fw, fw + kLimitedWidths);
    const auto S1 = static_cast<int64_t>(backwards ? sum_right : sum_left);
    const auto S2 = static_cast<int64_t>(sum_check);
    const auto S3 = static_cast<int64_t>(backwards ? sum_left : sum_right);
    uint32_t w[kLimitedWidths];
    for (int i = 0; i < kLimitedWidths; ++i) w[i] = fw[i] > 0.0f ? static_cast<uint32_t>(fw[i]) : 0u;

    // The check character: 18 modules, its last two elements 1 module each,
    // the two before them together at least 2.5.
    const int64_t xc = S2 * 1000 / 18;
    if (xc <= 0) return false;
    const float xcf = static_cast<float>(xc);
    const float last_two = (fw[26] + fw[27]) * 1000.0f;
    if (!(last_two <= 2.5f * xcf && last_two >= 1.5f * xcf && (fw[24] + fw[25]) * 1000.0f >= 2.5f * xcf)) return false;
    int check_first = 0;
    const uint32_t check = limited_check_character(w + 14, xc, check_first);
    if (is_bad(check)) return false;

    int left_m[14], right_m[14];
    const int64_t x1 = S1 * 1000 / 26;
    const auto left_anchor =
        static_cast<int64_t>(((fw[13] + fw[14]) * 1000.0f + static_cast<float>(xc / 2)) / xcf) - check_first;
    if (!modules_leftwards(w, 14, x1, left_anchor, left_m)) return false;
    const uint32_t left = character_value(Kind::kLimited, left_m);
    if (is_bad(left)) return false;
    const int64_t x3 = S3 * 1000 / 26;
    if (!modules_rightwards(w + 28, 14, x3, round_modules(int64_t{w[27]} + w[28], xc) - 1, right_m)) return false;
    const uint32_t right = character_value(Kind::kLimited, right_m);
    if (is_bad(right)) return false;
    uint32_t sum = 0;
    for (int j = 0; j < 14; ++j)
        sum += kLimitedWeights[0][static_cast<size_t>(j)] * left_m[j] +
               kLimitedWeights[1][static_cast<size_t>(j)] * right_m[j];
    if (sum % kLimitedModulus != check) return false;

    // The colour of each character's first element in reading order.
    const bool bar_first = dark(backwards ? first_index + kLimitedWidths - 1 : first_index);
    fill_record(records[1], w, 14, 26, bar_first, left | kLimitedFlag);
    fill_record(records[2], w + 14, 14, 18, bar_first, check | kLimitedFlag | kFinderFlag);
    fill_record(records[3], w + 28, 14, 26, bar_first, right | kLimitedFlag);
    return true;
}

// The Limited search: the first window of 42 widths that holds a symbol
// gives 3 records, else 0. A window starting on a light element is read
// left to right, one starting on a dark element right to left.
int limited_search(const int64_t *pos, int n, CHARINFO_T *records, bool &laid_backwards) {
    for (int j = 0; j + kLimitedWidths <= n; ++j)
        if (limited_window(pos + j, dark(j), j, records)) {
            laid_backwards = dark(j);
            return 3;
        }
    return 0;
}

// ---- Expanded ---------------------------------------------------------------------------

// The Expanded search: at every finder, its pair (left character, finder,
// right character, as far as they decode) when at least the finder and one
// character do. The number of records written from record 1 on.
int expanded_search(const uint32_t *w, int n, CHARINFO_T *records) {
    int count = 0;
    for (int i = 0; i + 4 < n; ++i) {
        // Room for a whole pair and the closing guard.
        if (count + 3 >= kMostRecords - 1) break;
        const Finder f = read_finder(w + i);
        if (!f.valid || !f.expanded) continue;
        const bool upright = f.orientation == Orientation::kUpright;
        int written = 0;
        CHARINFO_T *r = records + 1 + count;
        if (i >= 8) {
            const uint32_t left = read_character(Kind::kExpanded, w + i - 8, f.sum, upright ? f.a : 1);
            if (!is_bad(left)) {
                fill_record(r[written++], w + i - 8, 8, 17, dark(i - 8),
                            left | kExpandedFlag | (dark(i - 8) ? kDarkFirstFlag : 0u));
            }
        }
        uint32_t own[5];
        for (int j = 0; j < 5; ++j) own[j] = upright ? w[i + j] : w[i + 4 - j];
        fill_record(r[written++], own, 5, 15, dark(upright ? i : i + 4), finder_entry(f, dark(i)));
        if (i + kPairWidths <= n) {
            uint32_t rw[9];
            for (int j = 0; j < 9; ++j) rw[j] = w[i + 12 - j];
            const uint32_t right = read_character(Kind::kExpanded, rw, f.sum, upright ? 1 : f.a);
            if (!is_bad(right)) {
                fill_record(r[written++], w + i + 5, 8, 17, dark(i + 5),
                            right | kExpandedFlag | kMirroredFlag | (dark(i + 5) ? kDarkFirstFlag : 0u));
            }
        }
        if (written >= 2) count += written;
    }
    return count;
}

}  // namespace

float character_decodability(const uint32_t *w, int k, int n) {
    if (k < 2) return 0.0f;
    uint64_t sum = 0;
    for (int i = 0; i < 2 * (k / 2); ++i) sum += w[i];
    const int modules = k % 2 == 1 ? n - 1 : n;
    if (sum == 0 || modules <= 0) return 0.0f;
    const double m = static_cast<double>(sum) / modules;
    double v = 1.0;
    for (int i = 0; i + 1 < k; ++i) {
        const double r = static_cast<double>(uint64_t{w[i]} + w[i + 1]) / m;
        double d = r - std::floor(r);
        if (d >= 0.5) d = 1.0 - d;
        v = std::min(v, (0.5 - d) * 2.0);
    }
    return static_cast<float>(v);
}

int32_t init(const DecoderContext &ctx) {
    if (ctx.state != nullptr) ctx.state_as<ReferenceMemory>() = ReferenceMemory{};
    return 0;
}

int32_t refdecode(const DecoderContext &ctx, ANSISCAN_T *asp, ANSIINFO_T *aip) {
    if (aip == nullptr) return 0;
    aip->N = aip->G = aip->Z = aip->S = 0.0f;
    aip->DEC = 0.0f;
    if (asp == nullptr || asp->CIP == nullptr || asp->BIP == nullptr || asp->BC < 2) return 0;
    const BARINFO_T *e = asp->BIP;
    const int bc = std::min<int>(asp->BC, MERVO_BARSIZE - 1);

    // Edge positions in eighths of a sample from the guard bar on: a light
    // first element (the quiet zone) is left out, a dark one is the bar.
    const bool first_dark = e[0].PEAK < aip->TH;
    const int from = first_dark ? 0 : 1;
    const int n = std::min(bc, kReferenceWidthsExpanded);
    int64_t pos[kReferenceWidthsExpanded + 1];
    uint32_t w[kReferenceWidthsExpanded];
    double sum = 0.0;
    pos[0] = 0;
    for (int k = 0; k < n; ++k) {
        const float width = e[from + k].WIDTH;
        // Widths from a stored file may be anything; a real one is at most
        // a profile long.
        sum += std::isfinite(width) ? std::clamp(static_cast<double>(width), 0.0, 65536.0) : 0.0;
        pos[k + 1] = static_cast<int64_t>(std::floor(8.0 * sum + 0.5));
        w[k] = static_cast<uint32_t>(pos[k + 1] - pos[k]);
    }

    CHARINFO_T *records = asp->CIP;
    ReferenceMemory fallback{};
    ReferenceMemory &memory = ctx.state != nullptr ? ctx.state_as<ReferenceMemory>() : fallback;
    const int short_n = std::min(n, kReferenceWidths);
    bool laid_backwards = false;
    int count = omni_search(memory, w, short_n, records, laid_backwards);
    if (count == 0) count = limited_search(pos, short_n, records, laid_backwards);
    if (count == 0) count = expanded_search(w, n, records);
    if (count == 0) return 0;

    // The guards: the outermost bar on each side of the profile, the
    // symbol's left guard first.
    const BARINFO_T &first_bar = first_dark ? e[0] : e[1];
    const BARINFO_T &last_bar = e[bc].PEAK < aip->TH ? e[bc] : e[bc - 1];
    fill_guard(records[0], laid_backwards ? last_bar.WIDTH : first_bar.WIDTH);
    fill_guard(records[count + 1], laid_backwards ? first_bar.WIDTH : last_bar.WIDTH);
    return count + 2;
}

}  // namespace tarnix::databar
