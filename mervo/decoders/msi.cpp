// MSI: the decoder is not written yet. Without a start test the search
// never tries this symbology.
#include "descriptors.h"

namespace tarnix {

constinit const Symbology kMsi{
    "MSI", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {kMsiMod10, kMsiMod11},
};

}  // namespace tarnix
