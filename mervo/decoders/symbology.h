// The symbology table: one constant descriptor of operations per SYMB_E value,
// the decode error codes with their texts, and the error-mask helpers.
#pragma once

#include <cstdint>
#include <string_view>

#include "mervo.h"

namespace tarnix {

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

// Operations of one symbology. Any operation may be absent (null) while its
// decoder does not exist; the framework then treats the symbology as never
// starting, never verifying and never cooking.
struct Symbology {
    const char *name;  // section name in the configuration file
    int32_t (*refdecode)(ANSISCAN_T *asp, ANSIINFO_T *aip);
    int32_t (*init)();
    void (*term)();
    int32_t (*starttest)(int32_t position, uint32_t start_word);
    int32_t (*decode)(uint32_t *values, int32_t start, int32_t end, int32_t hint, uint32_t struc_word);
    int32_t (*verify)(const uint32_t *raw);
    int32_t (*cook)(char *text, const uint32_t *raw);
    void (*charpattern)(CHARGAIN_T *cg, uint32_t value);
    CheckMethod method[MAX_CDFUNC];
};

// The descriptor of symbology s (0 .. MAXSYMB-1).
const Symbology &symbology(int s);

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

// Runs every symbology's init in SYMB_E order (a failure ends the process with
// status 4) and registers the term operations to run at process end, once.
void symbology_init_all();

}  // namespace tarnix
