// The descriptor of each symbology, defined beside its decoder.
#pragma once

#include "checkdigits.h"
#include "symbology.h"

namespace tarnix {

extern const Symbology kEanUpc;
extern const Symbology kCode39;
extern const Symbology kItf;
extern const Symbology kCodabar;
extern const Symbology kCode128;
extern const Symbology kDataBar;
extern const Symbology kMsi;
extern const Symbology kCode93;

// A method slot that a symbology does not use: neither read nor computed.
int32_t method_not_checked(const uint32_t *raw, const char *text);
inline constexpr CheckMethod kNoMethod{method_not_checked, method_not_checked, 0, "Not implemented"};

}  // namespace tarnix
