// The symbology table: one constant descriptor per SYMB_E value, holding the
// operations of its decoder and every rule of the symbology that the search,
// the measurement and the averaging apply, so that each symbology's rules live
// in its own file. Also the decode error codes with their texts and the
// error-mask helpers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/elements.h"
#include "base/settings.h"
#include "mervo.h"

namespace tarnix {

// What every operation of a symbology is given: the element ring, the
// symbology's own settings, the general settings and the symbology's own
// state that persists between calls (null when it keeps none).
struct DecoderContext {
    ElementView elements;
    const SymbologySettings *own = nullptr;
    const GeneralSettings *general = nullptr;
    void *state = nullptr;

    template <class State>
    State &state_as() const {
        return *static_cast<State *>(state);
    }
};

// What a decoder found: the ring position of the margin element after the
// symbol (`end` equal to the start position: nothing decoded) and the
// direction the symbol was read in (1 forwards, 2 reversed).
struct Decoded {
    int32_t end;
    int32_t direction;
};

// One check-digit method. Both operations get the value form (RAW: count,
// then values) and the text form (COOKED: length, then characters); a method
// uses the form its flags name.
struct CheckMethod {
    int32_t (*compute)(const uint32_t *raw, const char *text);
    int32_t (*read)(const uint32_t *raw, const char *text);
    uint32_t flags;
    const char *title;
};

inline constexpr uint32_t kMethodMandatory = 1;  // a disagreement is an error
inline constexpr uint32_t kMethodText = 2;       // works on COOKED, not RAW

// What a symbology's `accept` rule is shown of a decode the search is about
// to accept.
struct Candidate {
    int32_t start;  // ring position of the leading margin
    Decoded found;  // what the decoder found
    const uint32_t *values;
    const char *text;
};

// How a symbol printed light on dark (its leading margin dark) is taken.
enum class DarkMargin : uint8_t {
    kNegative,    // a negative symbol: refused with `failnegs`, else flagged
    kMarginOnly,  // only the margin is noted (BARCODE_LMDARK)
};

// Step 5 of averaging: which decode groups carry the symbol's decode.
// `chosen` has one entry per group. The result is the scan whose decode
// becomes the symbol's decode, or kDecodeWritten when the rule wrote
// AVGE[0]'s decode itself; `status` is added to the averaging result.
inline constexpr int kDecodeWritten = -1;
struct DecodeChoice {
    int from_scan;
    int32_t status;
};

// A symbology's start test: whether a symbol may start at an element.
using StartTest = int32_t (*)(const DecoderContext &, int32_t position, uint32_t start_word);

// A quick look at up to kFilteredPositions neighbouring positions at once,
// first to first + count - 1: bit i of the answer is clear only where the
// start test, with the settings the filter was chosen for, answers 0 at
// first + i. A set bit says nothing: the test must be asked there.
inline constexpr int kFilteredPositions = 64;
using StartFilter = uint64_t (*)(const ElementView &, int32_t first, int count);

// A symbology. Operations may be null while its decoder does not exist: the
// search then never starts it, and measurement treats its scans as having no
// characters. Rules left null take the generic behaviour named beside them.
struct Symbology {
    const char *name;          // section name in the configuration file
    const char *display_name;  // name shown to users
    uint8_t default_start;     // built-in start word
    uint16_t default_min_length = 3;

    // ---- Operations ----------------------------------------------------------
    int32_t (*init)(const DecoderContext &) = nullptr;
    void (*term)(const DecoderContext &) = nullptr;
    StartTest starttest = nullptr;
    // The start test compiled for one start word, which answers as
    // `starttest` does with that word; null where there is none (the search
    // then runs `starttest`). See compiled_start_test.
    StartTest (*starttest_for)(uint32_t start_word) = nullptr;
    // The start filter for the symbology's settings, or null where there is
    // none (the search then asks the start test at every position).
    StartFilter (*start_filter_for)(const SymbologySettings &) = nullptr;
    Decoded (*decode)(const DecoderContext &, uint32_t *values, int32_t start, int32_t end, int32_t hint,
                      uint32_t struc_word) = nullptr;
    int32_t (*verify)(const DecoderContext &, const uint32_t *raw) = nullptr;
    int32_t (*cook)(const DecoderContext &, char *text, const uint32_t *raw) = nullptr;
    int32_t (*refdecode)(const DecoderContext &, ANSISCAN_T *asp, ANSIINFO_T *aip) = nullptr;
    void (*charpattern)(const DecoderContext &, CHARGAIN_T *cg, uint32_t value) = nullptr;
    CheckMethod method[MAX_CDFUNC];
    std::size_t state_size = 0;  // bytes of state the engine keeps for it, zeroed at start

    // ---- Search ----------------------------------------------------------------
    DarkMargin dark_margin = DarkMargin::kNegative;
    bool named_when_failed = true;  // may be named as the suspected symbology of a failed sweep
    // A decode that fails (ends where it started) on all-zero values leaves
    // them all zero, whatever it read: the search then need not clear them
    // for the next try.
    bool failure_leaves_values_zero = false;
    // A last check of a decode before it is accepted (null: none).
    bool (*accept)(const DecoderContext &, const Candidate &) = nullptr;

    // ---- Measurement -----------------------------------------------------------
    // Gain, ratio and module width of the laid-out characters (null: none).
    void (*gain)(TRADSCAN_T &, TRADINFO_T &, const uint16_t *bars, int last_element) = nullptr;
    // Module width NBW in micrometres (null: Z times the unit size); may add
    // error bits to the scan.
    void (*module_width)(const DecoderContext &, SCANINFO_T &, float unit_size) = nullptr;
    float (*tolerance)(const TRADINFO_T &, float nbw) = nullptr;              // null: 0
    float (*pcs_minimum)(float light, uint16_t admax) = nullptr;              // null: kDefaultPcsMinimum
    uint16_t quiet_zone = 10;                                                 // nominal quiet zones, modules
    void (*nominal_margins)(const DecoderContext &, TRADSCAN_T &) = nullptr;  // null: quiet_zone each side
    // The aperture (micrometres) to measure a symbol of module width x with.
    float (*aperture)(const DecoderContext &, const BARCODE_T &, float x) = nullptr;  // null: 0
    // Error bits of the reference decode against the decode (null: the
    // reference must have one character per value, each equal to it).
    uint32_t (*reference_check)(const DecoderContext &, const SCANINFO_T &) = nullptr;
    // Changes to the error mask once the check digits are judged (null: none).
    uint32_t (*adjust_errmask)(const DecoderContext &, const BARCODE_T &, uint32_t mask) = nullptr;

    // ---- Averaging -------------------------------------------------------------
    // Chooses the groups of the symbol's decode (null: scan 0's decode and group).
    DecodeChoice (*choose_decode)(const DecoderContext &, POLYSCAN_T &, int scans, bool *chosen) = nullptr;
};

inline constexpr float kDefaultPcsMinimum = 0.75f;

// Whether n / d, truncated towards zero as `/` does, is k (d > 0), without
// dividing: k d <= n < (k + 1) d for k > 0, -d < n < d for 0, and
// (k - 1) d < n <= k d for k < 0. The products must fit 32 bits.
constexpr bool truncated_quotient_is(int32_t n, int32_t d, int32_t k) {
    if (k > 0) return k * d <= n && n < (k + 1) * d;
    if (k == 0) return -d < n && n < d;
    return (k - 1) * d < n && n <= k * d;
}

// A symbology's start test `Start` with its start word fixed at compile time:
// with the word known, the test is left with only what that word asks.
template <StartTest Start, uint32_t kWord>
int32_t start_with_word(const DecoderContext &ctx, int32_t position, uint32_t) {
    return Start(ctx, position, kWord);
}

// The start test `Start` compiled for a start word the shipped configuration
// uses (quiet-zone level 0, start mode 3, 0 to 7 further characters), or null
// for any other word.
template <StartTest Start>
StartTest compiled_start_test(uint32_t start_word) {
    constexpr uint32_t kMode3 = 3u << 2;
    switch (start_word) {
        case kMode3 | 0u << 4: return &start_with_word<Start, kMode3 | 0u << 4>;
        case kMode3 | 1u << 4: return &start_with_word<Start, kMode3 | 1u << 4>;
        case kMode3 | 2u << 4: return &start_with_word<Start, kMode3 | 2u << 4>;
        case kMode3 | 3u << 4: return &start_with_word<Start, kMode3 | 3u << 4>;
        case kMode3 | 4u << 4: return &start_with_word<Start, kMode3 | 4u << 4>;
        case kMode3 | 5u << 4: return &start_with_word<Start, kMode3 | 5u << 4>;
        case kMode3 | 6u << 4: return &start_with_word<Start, kMode3 | 6u << 4>;
        case kMode3 | 7u << 4: return &start_with_word<Start, kMode3 | 7u << 4>;
        default: return nullptr;
    }
}

// The state size of a symbology whose state is a plain record of type State.
template <class State>
constexpr std::size_t state_size() {
    static_assert(std::is_trivially_default_constructible_v<State> && std::is_trivially_destructible_v<State>,
                  "symbology state starts zeroed and is never destroyed");
    return sizeof(State);
}

// The descriptors, indexed by SYMB_E. Each lives beside its decoder.
extern const std::array<const Symbology *, MAXSYMB> kDescriptors;

// The descriptor of symbology s (0 .. MAXSYMB-1).
inline const Symbology &symbology(int s) { return *kDescriptors[static_cast<size_t>(s)]; }

inline bool known_symbology(int s) { return s >= 0 && s < MAXSYMB; }

// Index of the symbology whose section name is exactly `name`, or -1.
int symbology_by_name(std::string_view name);

// Display name of a SYMB_E value: "Unknown" outside 0 .. 7.
const char *symbology_display_name(int s);

// Text of a decode error code; "Unknown" for any code without an entry.
const char *error_text(int32_t code);

// Error-mask bit of a decode error code; ERRMASK_UNKNOWN for codes without one.
uint32_t error_bit(int32_t code);

// Decode status (ANSISCAN_T.STRU) of an error mask.
uint16_t decode_status(uint32_t errmask);

// Bits that neither the decode status nor the decode grade count as errors.
inline constexpr uint32_t kIgnoredErrors = ERRMASK_ETOOSHORT | ERRMASK_ESUBOPTIMALPACK;

// A method slot that a symbology does not use: neither read nor computed.
int32_t method_not_checked(const uint32_t *raw, const char *text);
inline constexpr CheckMethod kNoMethod{method_not_checked, method_not_checked, 0, "Not implemented"};

// Applies check-digit method `m` to a decode, `enforce` being the
// symbology's cdmthd value for it. 0 with `out` filled, or -1 when an
// enforced mandatory method disagrees (then `out` is left as it was). The
// search applies both methods of a decode this way, and so may a
// symbology's averaging rule to the decode it builds.
int apply_check_method(CHKDIGIT_T &out, const CheckMethod &m, int32_t enforce, const uint32_t *values,
                       const char *text);

}  // namespace tarnix
