// Float-to-integer conversion for values that come from measurements or from
// stored files: truncation towards zero like a plain cast, but a value beyond
// the target type (or not a number) saturates instead of being undefined.
#pragma once

#include <cmath>
#include <limits>

namespace tarnix {

template <class Int>
Int saturate(double v) {
    using limits = std::numeric_limits<Int>;
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(limits::min())) return limits::min();
    if (v >= static_cast<double>(limits::max())) return limits::max();
    return static_cast<Int>(v);
}

}  // namespace tarnix
