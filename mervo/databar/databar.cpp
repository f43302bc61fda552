// GS1 DataBar: the decoder is not written yet. Without a start test the
// search never tries this symbology.
#include "decoders/descriptors.h"

namespace tarnix {

// The parity method checks the finder/character parity of a DataBar decode;
// until the DataBar decoder exists both of its operations answer CDNOCHK, so
// the method reports "not checked" and never rejects a decode.
constexpr CheckMethod kDataBarParity{method_not_checked, method_not_checked, kMethodMandatory, "GS-1 Databar Parity"};

constinit const Symbology kDataBar{
    "RSS", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {kDataBarParity, kGs1CheckDigit},
};

}  // namespace tarnix
