// The descriptor of each symbology, defined beside its decoder; the table in
// symbology.cpp lists them in SYMB_E order.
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

}  // namespace tarnix
