// Code 39: the decoder is not written yet. Without a start test the search
// never tries this symbology.
#include "descriptors.h"

namespace tarnix {

constinit const Symbology kCode39{
    "Code 39", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {kCode39Mod43, kCode39Mod43Weighted},
};

}  // namespace tarnix
