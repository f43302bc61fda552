// Code 93: the decoder is not written yet. Without a start test the search
// never tries this symbology.
#include "descriptors.h"

namespace tarnix {

constinit const Symbology kCode93{
    "Code 93", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {kCode93C, kCode93K},
};

}  // namespace tarnix
