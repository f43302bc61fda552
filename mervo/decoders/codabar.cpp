// Codabar: the decoder is not written yet. Without a start test the search
// never tries this symbology.
#include "descriptors.h"

namespace tarnix {

constinit const Symbology kCodabar{
    "Codabar", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {kCodabarMod16, kCodabarNone},
};

}  // namespace tarnix
