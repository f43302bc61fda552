// The error mask of an analysed scan.
#pragma once

#include <cstdint>

#include "mervo.h"

namespace tarnix {

// Error bits found after the reference decode and the profile analysis; the
// analysis ORs them into the mask the scan already carries.
uint32_t final_errmask(const SCANINFO_T &scan, const TNEWREADERINFO &reader);

}  // namespace tarnix
