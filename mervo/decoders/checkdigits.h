// Check-digit methods. Each method is a pair of operations: `compute` works
// the check value out from the data, `read` takes the check value the symbol
// carries. Both receive the value form (RAW: word 0 = count n, then the values
// in symbol order) and the text form (COOKED: byte 0 = length L, then the
// characters); each method uses the form its flags name.
//
// Value-form results are 16-bit values (CDNOCHK, 65534, means "not checked").
// Text-form results are one character as a signed 8-bit value, so -1 and -2
// become 65535 and 65534 once the caller stores them in 16 bits.
#pragma once

#include <cstdint>

#include "symbology.h"

namespace tarnix {

// The value that a value-form read gives for a position the symbol does not
// have (the low 16 bits of an undecodable value); it never equals a check
// value that could be computed.
inline constexpr int32_t kNoValue = 0xFFFF;

// Value n - k of the value form (16 bits), or kNoValue when n - k < 1.
int32_t value_from_end(const uint32_t *raw, int k);

// Shared reads: the value one or two places before the last.
int32_t cd_value_last1(const uint32_t *raw, const char *text);
int32_t cd_value_last2(const uint32_t *raw, const char *text);

// EAN/UPC modulo 10 on the text; the add-on after a blank is ignored.
int32_t cd_ean_compute(const uint32_t *raw, const char *text);
int32_t cd_ean_read(const uint32_t *raw, const char *text);

// EAN/UPC add-on parity: two- or five-digit add-on of a 19- or 25-value decode.
int32_t cd_addon_compute(const uint32_t *raw, const char *text);
int32_t cd_addon_read(const uint32_t *raw, const char *text);

// Code 39 modulo 43, unweighted and weighted.
int32_t cd_mod43_compute(const uint32_t *raw, const char *text);
int32_t cd_mod43w_compute(const uint32_t *raw, const char *text);

// ITF modulo 10 with weights 3 and 1 on the text.
int32_t cd_itf_compute(const uint32_t *raw, const char *text);
int32_t cd_itf_read(const uint32_t *raw, const char *text);

// Codabar modulo 16 over start, data and stop.
int32_t cd_mod16_compute(const uint32_t *raw, const char *text);

// Code 128 modulo 103.
int32_t cd_mod103_compute(const uint32_t *raw, const char *text);

// GS1 check digit of a 14-digit text (as a number 0..9, not a character).
int32_t cd_gs1_compute(const uint32_t *raw, const char *text);
int32_t cd_gs1_read(const uint32_t *raw, const char *text);

// MSI Plessey modulo 10 over the data before the last check digit.
int32_t cd_msi10_compute(const uint32_t *raw, const char *text);

// MSI Plessey modulo 11 (weights 2..7) in the two-check-digit layout: the
// modulo-11 digit stands before the modulo-10 digit. A modulo-11 result of
// 10 is carried as the two digits 1 0.
int32_t cd_msi11_compute(const uint32_t *raw, const char *text);
int32_t cd_msi11_read(const uint32_t *raw, const char *text);

// Code 93 check characters C (weights 1..20) and K (weights 1..15).
int32_t cd_mod47c_compute(const uint32_t *raw, const char *text);
int32_t cd_mod47k_compute(const uint32_t *raw, const char *text);

// The methods as the symbology table carries them.
inline constexpr CheckMethod kEanCheckDigit{cd_ean_compute, cd_ean_read, kMethodMandatory | kMethodText, "Check digit"};
inline constexpr CheckMethod kEanAddonParity{cd_addon_compute, cd_addon_read, kMethodMandatory, "Addon parity"};
inline constexpr CheckMethod kCode39Mod43{cd_mod43_compute, cd_value_last1, 0, "MOD 43 check character"};
inline constexpr CheckMethod kCode39Mod43Weighted{cd_mod43w_compute, cd_value_last1, 0,
                                                  "Weighted MOD 43 check character"};
inline constexpr CheckMethod kItfCheckDigit{cd_itf_compute, cd_itf_read, kMethodText, "Check digit"};
inline constexpr CheckMethod kCodabarMod16{cd_mod16_compute, cd_value_last1, 0, "Check character"};
// The second Codabar slot is empty; its read still names the check position.
inline constexpr CheckMethod kCodabarNone{method_not_checked, cd_value_last1, 0, "Not implemented"};
inline constexpr CheckMethod kCode128Mod103{cd_mod103_compute, cd_value_last1, kMethodMandatory, "Check character"};
inline constexpr CheckMethod kGs1CheckDigit{cd_gs1_compute, cd_gs1_read, kMethodMandatory | kMethodText,
                                            "EAN/UCC Check Digit"};
inline constexpr CheckMethod kMsiMod10{cd_msi10_compute, cd_value_last1, kMethodMandatory, "MOD 10 check digit"};
inline constexpr CheckMethod kMsiMod11{cd_msi11_compute, cd_msi11_read, 0, "MOD 11 check digit"};
inline constexpr CheckMethod kCode93C{cd_mod47c_compute, cd_value_last2, kMethodMandatory, "Check character C"};
inline constexpr CheckMethod kCode93K{cd_mod47k_compute, cd_value_last1, kMethodMandatory, "Check character K"};

}  // namespace tarnix
