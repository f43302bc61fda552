// ITF: the decoder is not written yet. Without a start test the search
// never tries this symbology.
#include "descriptors.h"

namespace tarnix {

constinit const Symbology kItf{
    "ITF", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {kItfCheckDigit, kNoMethod},
};

}  // namespace tarnix
