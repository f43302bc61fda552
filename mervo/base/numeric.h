// Float-to-integer conversion for values that come from measurements or from
// stored files: truncation towards zero like a plain cast, but a value beyond
// the target type (or not a number) saturates instead of being undefined.
// Also the precision of floats in stored files.
#pragma once

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tarnix {

// Significant digits of a float in a stored scan file.
inline constexpr int kStoredDigits = 6;

namespace stored {

// Values converted lately by as_stored. Averaging takes the same figures of
// the same scans again each time a scan is added, so most values come back.
// A value goes to one slot chosen by its bits; each slot holds the value's
// bits (high half) and its stored form (low half) in one word, so that
// threads sharing the table read a whole entry or an older one, never half
// of each. An empty slot reads as 0.0f, which never looks there.
inline constexpr int kRecentBits = 8;
extern std::atomic<uint64_t> recent[1 << kRecentBits];

inline uint32_t recent_slot(uint32_t bits) { return (bits * 0x9E3779B1u) >> (32 - kRecentBits); }

// The stored form of v, converted and kept among the recent values.
float convert_and_keep(float v);

}  // namespace stored

// A float as a stored scan file gives it back: its kStoredDigits significant
// decimal digits, read back as the nearest float. Measurements are averaged
// over scans at this precision, so that a set loaded from its file averages
// to the values stored with it, and saving it again writes the same file.
// Exactly what as_stored_by_text gives, without the text for all ordinary
// values: zero and whole numbers of at most six digits are their own stored
// form, other values are looked up among those converted lately.
inline float as_stored(float v) {
    const float a = std::fabs(v);
    if (a < 1e6f && static_cast<float>(static_cast<int32_t>(a)) == a) return v;
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    const uint64_t entry = stored::recent[stored::recent_slot(bits)].load(std::memory_order_relaxed);
    if (static_cast<uint32_t>(entry >> 32) == bits) return std::bit_cast<float>(static_cast<uint32_t>(entry));
    return stored::convert_and_keep(v);
}

// The same by way of the text a stored file holds (the reference).
float as_stored_by_text(float v);

// Division of 32-bit unsigned numbers by one divisor, exactly as `/` does,
// by a multiplication: for loops that divide every sample by the same
// number. The reciprocal is rounded up to 64 fractional bits; its error
// times any 32-bit numerator stays below 2^-32, far less than the distance
// (at least 1/d) from a quotient with a fraction to the next whole number.
class Divider {
  public:
    // `d` must not be 0.
    constexpr explicit Divider(uint32_t d) : d_(d), m_(d > 1 ? ~uint64_t{0} / d + 1 : 0) {}

    uint32_t operator()(uint32_t n) const { return d_ <= 1 ? n : above_one(n); }

    // The same where the divisor is known to be above 1.
    uint32_t above_one(uint32_t n) const {
        return static_cast<uint32_t>((static_cast<unsigned __int128>(n) * m_) >> 64);
    }

  private:
    uint32_t d_;
    uint64_t m_;
};

// static_cast<int32_t>(x / f) for x, f > 0 and a quotient below 2^31, mostly
// by a multiplication with `inverse` (1 / f, as the division gives it): the
// product lies within a few units in the last place of the quotient, so its
// whole part is the quotient's unless it lies that close to a whole number,
// where the division decides.
inline int32_t whole_quotient(double x, double f, double inverse) {
    const double q = x * inverse;
    const double below = std::floor(q);
    const double margin = q * 0x1p-48;
    if (q - below > margin && below + 1.0 - q > margin) return static_cast<int32_t>(below);
    return static_cast<int32_t>(x / f);
}

template <class Int>
Int saturate(double v) {
    using limits = std::numeric_limits<Int>;
    if (std::isnan(v)) return 0;
    if (v <= static_cast<double>(limits::min())) return limits::min();
    if (v >= static_cast<double>(limits::max())) return limits::max();
    return static_cast<Int>(v);
}

}  // namespace tarnix
