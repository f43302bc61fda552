// Float-to-integer conversion for values that come from measurements or from
// stored files: truncation towards zero like a plain cast, but a value beyond
// the target type (or not a number) saturates instead of being undefined.
// Also the precision of floats in stored files.
#pragma once

#include <cmath>
#include <limits>

namespace tarnix {

// Significant digits of a float in a stored scan file.
inline constexpr int kStoredDigits = 6;

// A float as a stored scan file gives it back: its kStoredDigits significant
// decimal digits, read back as the nearest float. Measurements are averaged
// over scans at this precision, so that a set loaded from its file averages
// to the values stored with it, and saving it again writes the same file.
// Exactly what as_stored_by_text gives, without the text for all ordinary
// values.
float as_stored(float v);

// The same by way of the text a stored file holds (the reference).
float as_stored_by_text(float v);

template <class Int>
Int saturate(double v) {
    using limits = std::numeric_limits<Int>;
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(limits::min())) return limits::min();
    if (v >= static_cast<double>(limits::max())) return limits::max();
    return static_cast<Int>(v);
}

}  // namespace tarnix
