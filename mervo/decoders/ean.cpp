// EAN/UPC: the decoder is not written yet. Without a start test the search
// never tries this symbology.
#include "descriptors.h"

namespace tarnix {

constinit const Symbology kEanUpc{
    "EAN/UPC", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {kEanCheckDigit, kEanAddonParity},
};

}  // namespace tarnix
