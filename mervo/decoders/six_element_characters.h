// One character of Code 128 or Code 93 read from the element ring.
#pragma once

#include <cstdint>

#include "base/elements.h"

namespace tarnix {

// The character of the six elements from ring position p, read forwards
// (direction 1) or from p + 5 back to p (direction 2): its value, or
// BADCHAR. The decoders' own reads, named here so that the tests can ask
// them beside the plain rules.
namespace code128 {
uint32_t read_char(const ElementView &e, int p, int direction);
}
namespace code93 {
uint32_t read_char(const ElementView &e, int p, int direction);
}

}  // namespace tarnix
