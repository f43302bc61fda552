// Code 128: the decoder is not written yet. Without a start test the search
// never tries this symbology.
#include "descriptors.h"

namespace tarnix {

constinit const Symbology kCode128{
    "Code 128", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {kCode128Mod103, kNoMethod},
};

}  // namespace tarnix
