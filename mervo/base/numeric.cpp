#include "numeric.h"

#include <atomic>
#include <bit>
#include <charconv>
#include <cstdint>

namespace tarnix {
namespace {

// Powers of ten that a double holds exactly.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// a scaled by 10^k (|k| <= 22) with a single rounding.
double scale10(double a, int k) { return k >= 0 ? a * kPow10[k] : a / kPow10[-k]; }

constexpr double kLeast = 1e5;  // the scaled value holds kStoredDigits digits before the point
constexpr double kMost = 1e6;
static_assert(kStoredDigits == 6);

}  // namespace

float as_stored_by_text(float v) {
    char text[32];
    const auto written =
        std::to_chars(text, text + sizeof text, static_cast<double>(v), std::chars_format::general, kStoredDigits);
    float back = v;
    std::from_chars(text, written.ptr, back);
    return back;
}

namespace {

// The digits are the value scaled by a power of ten into [1e5, 1e6] and
// rounded to a whole number; the value read back is that number scaled back.
// Both scalings are one correctly rounded double operation, whose error is
// far below what could move the result, except in two cases that go the way
// of the text instead: the scaled value lies within a hair of a half (the
// rounding of the digits is in doubt), or the value read back lies exactly
// halfway between two floats as a double (rounding to float would round
// twice). Outside 1e-10 .. 1e15 (and for zero, infinities and NaN) the
// powers of ten are not all exact, and the text decides as well.
float by_scaling(float v) {
    const float a = std::fabs(v);
    if (!(a >= 1e-10f && a < 1e15f)) return as_stored_by_text(v);
    // A first guess of the decimal exponent from the binary one.
    const int binary = static_cast<int>((std::bit_cast<uint32_t>(a) >> 23) & 0xFF) - 127;
    int e = (binary * 1233) >> 12;  // floor(binary * log10(2)), or one less
    double x = scale10(a, 5 - e);
    if (x >= kMost) x = scale10(a, 5 - ++e);
    if (x < kLeast) x = scale10(a, 5 - --e);
    if (x < kLeast || x >= kMost) return as_stored_by_text(v);
    const double whole = std::floor(x);
    const double fraction = x - whole;
    if (std::fabs(fraction - 0.5) < 0x1p-24) return as_stored_by_text(v);
    const double digits = fraction > 0.5 ? whole + 1.0 : whole;
    const double back = scale10(digits, e - 5);
    if ((std::bit_cast<uint64_t>(back) & 0x1FFFFFFFu) == 0x10000000u) return as_stored_by_text(v);
    return std::copysign(static_cast<float>(back), v);
}

}  // namespace

namespace stored {

std::atomic<uint64_t> recent[1 << kRecentBits];

float convert_and_keep(float v) {
    const float value = by_scaling(v);
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    recent[recent_slot(bits)].store(uint64_t{bits} << 32 | std::bit_cast<uint32_t>(value), std::memory_order_relaxed);
    return value;
}

}  // namespace stored

}  // namespace tarnix
