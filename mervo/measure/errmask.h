// The error mask of an analysed scan.
#pragma once

#include <cstdint>

#include "mervo.h"

namespace tarnix {

// Error bits found after the reference decode and the profile analysis; the
// analysis ORs them into the mask the scan already carries.
uint32_t final_errmask(const SCANINFO_T &scan, const TNEWREADERINFO &reader);

// The decode's value count and the reference decode's character count,
// capped at what their records hold.
uint32_t decoded_count(const BARCODE_T &b);
uint32_t reference_count(const ANSISCAN_T &asp);

// The usual reference rule: one reference character per decoded value, each
// equal to its value; ERRMASK_REFFAIL otherwise.
uint32_t reference_check_by_value(const SCANINFO_T &scan);

// ERRMASK_REFFAIL when a decoded value differs from the reference character
// at its place (as far as both reach).
uint32_t compare_reference_values(const SCANINFO_T &scan);

}  // namespace tarnix
