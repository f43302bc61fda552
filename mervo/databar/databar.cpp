// GS1 DataBar: the decoder is not written yet. Without a start test the
// search never tries this symbology.
#include "decoders/descriptors.h"

namespace tarnix {

constinit const Symbology kDataBar{
    "RSS", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {kNoMethod, kNoMethod},
};

}  // namespace tarnix
