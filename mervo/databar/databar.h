// GS1 DataBar: what the decoders of the family share. The entry format of
// RAW, finder recognition, the conversion of a character's element widths to
// modules and to a value (and of a value back to widths), and the operations
// of the symbology's descriptor, which databar.cpp assembles.
//
// Widths are timer ticks in reading order. Module arithmetic is integer, in
// thousandths of a module: a module X is (sum of widths * 1000) / modules and
// a width w rounds to (w * 1000 + X / 2) / X modules.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "decoders/symbology.h"
#include "tables.h"

namespace tarnix::databar {

// ---- Entries of RAW ------------------------------------------------------------
// RAW[0] is the entry count, RAW[1..n] the entries in left-to-right order of
// the printed symbol. An entry holds a value in its low 24 bits and flags in
// its top five; BADCHAR (all bits set) is a character that did not decode.

inline constexpr uint32_t kValueMask = 0x00FFFFFFu;
inline constexpr uint32_t kFinderFlag = 0x80000000u;     // a finder, or the Limited check character
inline constexpr uint32_t kDarkFirstFlag = 0x40000000u;  // its first element (left to right) is dark
inline constexpr uint32_t kMirroredFlag = 0x20000000u;   // its elements run right to left
inline constexpr uint32_t kExpandedFlag = 0x10000000u;   // an Expanded character or finder
inline constexpr uint32_t kLimitedFlag = 0x08000000u;    // a Limited character or check character
inline constexpr uint32_t kGuardValue = 0x00FFFFFFu;     // the value of a guard entry

constexpr bool is_bad(uint32_t e) { return e == BADCHAR; }
constexpr bool is_finder(uint32_t e) { return e != BADCHAR && (e & kFinderFlag) != 0; }
constexpr bool is_guard(uint32_t e) { return e != BADCHAR && (e & ~kDarkFirstFlag) == kGuardValue; }
constexpr bool has(uint32_t e, uint32_t flag) { return e != BADCHAR && (e & flag) != 0; }
constexpr uint32_t entry_value(uint32_t e) { return e & kValueMask; }
constexpr uint32_t guard_entry(bool dark_first) { return kGuardValue | (dark_first ? kDarkFirstFlag : 0u); }

// The entries of a RAW buffer: at most 99 of them, whatever word 0 says.
inline std::span<const uint32_t> entries_of(const uint32_t *raw) {
    const uint32_t n = raw[0] < MERVO_RAWSIZE ? raw[0] : MERVO_RAWSIZE - 1;
    return {raw + 1, n};
}

// Appends `s` to a COOKED text (length byte, then at most 99 characters),
// as far as it fits.
inline void append_text(char *cooked, const char *s) {
    size_t length = static_cast<uint8_t>(cooked[0]);
    if (length > MERVO_TEXTSIZE - 1) length = MERVO_TEXTSIZE - 1;
    const size_t n = std::min(std::strlen(s), MERVO_TEXTSIZE - 1 - length);
    std::memcpy(cooked + 1 + length, s, n);
    cooked[0] = static_cast<char>(length + n);
    if (length + n + 1 < MERVO_TEXTSIZE) cooked[1 + length + n] = '\0';
}

// ---- Character kinds -------------------------------------------------------------

enum class Kind : uint8_t {
    kOuter,     // Omnidirectional outer character: 16 modules, 8 elements
    kInner,     // Omnidirectional inner character: 15 modules, 8 elements
    kExpanded,  // Expanded character: 17 modules, 8 elements
    kLimited,   // Limited character: 26 modules, 14 elements
};

inline constexpr int kMaxElements = 14;

int modules_of(Kind k);
int elements_of(Kind k);

// The element widths in modules of character `value` of kind `k`, in the
// character's own order (elements_of(k) of them). False when the kind has no
// such value.
bool character_widths(Kind k, uint32_t value, int *widths);

// The value of a character whose module widths (in its own order) are
// `modules`, or BADCHAR when they break a rule of the kind.
uint32_t character_value(Kind k, const int *modules);

// The module width in thousandths of `width` ticks, rounded, with the module
// `x` in thousandths of a tick; x must be positive.
constexpr int64_t round_modules(int64_t width, int64_t x) { return (width * 1000 + x / 2) / x; }

// Module widths of `count` elements from pair sums, the last element's
// module width `last` given: m[i] = round(w[i] + w[i + 1]) - m[i + 1], from
// right to left. False when any module width is below 1.
bool modules_leftwards(const uint32_t *w, int count, int64_t x, int64_t last, int *m);
// The same from left to right with the first element's module width given.
bool modules_rightwards(const uint32_t *w, int count, int64_t x, int64_t first, int *m);

// An 8-element character from its widths w[0..7] in reading order and w[8],
// the finder element next to it (whose module width is `anchor`), checked
// for size against the finder's four-element sum `finder_sum`. The value, or
// BADCHAR.
uint32_t read_character(Kind k, const uint32_t *w, uint32_t finder_sum, int anchor);

// ---- Finders ---------------------------------------------------------------------

enum class Orientation : uint8_t {
    kNone,
    kUpright,   // a, b, c, 1, 1 in reading order
    kReversed,  // 1, 1, c, b, a in reading order
};

// The ratio of two neighbouring elements to the four elements they lie in,
// as a finder's b + c to b + c + 1 + 1: between 19/24 and 25/28.
inline bool finder_ratio(int64_t pair, int64_t four) { return 19 * four <= 24 * pair && 25 * four >= 28 * pair; }

// The orientation of five widths in reading order, by the ratio of their
// middle pair to their four-element sum. Inline: the start test asks it at
// every position of a sweep.
inline Orientation finder_orientation(const uint32_t *w) {
    const int64_t w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3], w4 = w[4];
    if (finder_ratio(w1 + w2, w1 + w2 + w3 + w4)) return Orientation::kUpright;
    if (finder_ratio(w2 + w3, w0 + w1 + w2 + w3)) return Orientation::kReversed;
    return Orientation::kNone;
}

struct Finder {
    Orientation orientation = Orientation::kNone;
    bool valid = false;     // the widths give a finder value
    bool expanded = false;  // an Expanded finder (A to F)
    uint32_t value = 0;     // 0-8, or 0-5 for Expanded
    int a = 0;              // module width of its first element (upright order)
    uint32_t sum = 0;       // ticks of its four elements next to its characters
};

// Recognises a finder from five widths in reading order.
Finder read_finder(const uint32_t *w);

// The entry of a recognised finder.
uint32_t finder_entry(const Finder &f, bool dark_first);

// The finder of value v (with kExpandedFlag: Expanded) and its widths, or
// null.
const FinderWidths *finder_widths(uint32_t entry);

// ---- The decoders' operations (read.cpp) ------------------------------------------

// Start-test bits.
inline constexpr int32_t kStartOmniForward = 1;
inline constexpr int32_t kStartOmniReversed = 2;
inline constexpr int32_t kStartExpandedForward = 4;
inline constexpr int32_t kStartExpandedReversed = 8;
inline constexpr int32_t kStartLimited = 16 | 32;
inline constexpr int32_t kStartExpandedAtFinder = 64;

// Structure-word bits.
inline constexpr uint32_t kStrucNoBad = 1;   // a BADCHAR entry fails the decode
inline constexpr uint32_t kStrucGuards = 4;  // a guard entry must stand at both ends

int32_t starttest(const DecoderContext &ctx, int32_t position, uint32_t start_word);

// The start test's filter (the test reads no settings of its own).
StartFilter start_filter_for(const SymbologySettings &settings);

// `values` come zeroed, as the search hands them to every decode; where no
// form is read they go back zeroed.
Decoded decode(const DecoderContext &ctx, uint32_t *values, int32_t start, int32_t newest, int32_t hint,
               uint32_t struc);

// The demands of the structure word on a decode's entries: no BADCHAR
// (kStrucNoBad), a guard at both ends (kStrucGuards).
bool structure_ok(const uint32_t *values, uint32_t struc);

// The three Limited characters (left, check, right; each a value or BADCHAR)
// from their 42 widths in left-to-right order.
void limited_characters(const uint32_t *w, uint32_t *out);

// The Limited check character from its 14 widths, with the module width `xc`
// (thousandths of a tick) and its last element taken as 1 module: its value
// (0-88), or BADCHAR. `first` receives its first element's module width.
uint32_t limited_check_character(const uint32_t *w, int64_t xc, int &first);

// ---- Expanded (expanded.cpp) -------------------------------------------------------

// The pairs of an Expanded symbol or of one row of an Expanded Stacked
// symbol after the guard at s + 1, in reading order. Returns the end
// position, or -1. `at10`: read_finder of the five elements at s + 10, where
// the first pair's finder stands, when the caller has it (else null).
int read_expanded(const ElementView &e, uint32_t *values, int s, int newest, uint32_t struc,
                  const Finder *at10 = nullptr);

// The finders of an Expanded decode against the sequences of ISO/IEC 24724:
// 0 a complete symbol, 2 a part of one (a row, or rows still to join),
// -398 a finder twice, -9999 a run no symbol holds.
int32_t validate_expanded(const uint32_t *raw);

// The text of an Expanded decode: the element string of a complete symbol
// (0), the count of its finders (2), or the text of an invalid one (the
// negative code). Writes a COOKED text without the "|" of a partial decode.
int32_t expanded_cook(char *text, const uint32_t *raw);

// The checksum of the data characters, and the one the check character
// carries ("GS-1 Databar Parity" of an Expanded decode).
int32_t expanded_parity_compute(const uint32_t *raw);
int32_t expanded_parity_read(const uint32_t *raw);

// Joins the rows of an Expanded Stacked symbol read in separate scans: 0 the
// symbol is complete, 2 it is not, 1 two rows contradict each other (the
// average keeps the first scan's decode).
int32_t join_expanded(const DecoderContext &ctx, CODEINFO_T &average, bool *used, const CODEINFO_T *const *scans,
                      int count);

// ---- Structure, text, check digits and patterns (text.cpp) ------------------------

int32_t verify(const DecoderContext &ctx, const uint32_t *raw);
int32_t cook(const DecoderContext &ctx, char *text, const uint32_t *raw);
void charpattern(const DecoderContext &ctx, CHARGAIN_T *cg, uint32_t value);

// "GS-1 Databar Parity": the checksum of the data characters, and the one
// the finders or the check character carry.
int32_t parity_compute(const uint32_t *raw, const char *text);
int32_t parity_read(const uint32_t *raw, const char *text);

// ---- Averaging (join.cpp) ---------------------------------------------------------

// Joins the rows of a stacked symbol read in separate scans: `scans` holds
// the decodes (all of this symbology) in scan order, `used` receives which
// of them the symbol's decode came from. Writes the decode into `average`
// and returns 0 (complete), 2 (incomplete), or a negative code.
int32_t join_rows(const DecoderContext &ctx, CODEINFO_T &average, bool *used, const CODEINFO_T *const *scans,
                  int count);

// The averaging rule of the descriptor: the symbol's decode from the groups.
DecodeChoice choose_decode(const DecoderContext &ctx, POLYSCAN_T &p, int scans, bool *chosen);

}  // namespace tarnix::databar
