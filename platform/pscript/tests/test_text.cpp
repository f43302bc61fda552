// Numbers to text and back, as the standard routines write and read them.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "text.h"

namespace pscript::detail {
namespace {

// Fixed notation rounds the exact binary value; only a value exactly
// halfway goes away from zero (where the exact conversion goes to even).
TEST(FixedNotation, AgreesWithExactConversionExceptOnHalves) {
    // A fixed seed draws the same 200000 values on every run, so a failure can be reproduced from
    // the logged value and place count.
    std::mt19937_64 rng(15);
    std::uniform_real_distribution<double> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-12, 14);
    std::uniform_int_distribution<int> places(0, 9);
    int compared = 0;
    for (int k = 0; k < 200000; ++k) {
        // A mantissa from -1 up to 1, times a power of ten from 1e-12 to 1e14, spreads the values
        // over both signs and many magnitudes.
        const double v = mantissa(rng) * std::pow(10.0, exponent(rng));
        const int d = places(rng);
        // Exactly halfway between two outputs: left to the case below.
        const double p = std::fabs(v) * std::pow(10.0, d);
        // A value is skipped only when the scaled magnitude ends in exactly .5 and the fma
        // residual is zero. A zero residual means fabs(v) * 10^d was formed without rounding, so v
        // really lies halfway.
        if (p - std::floor(p) == 0.5 && std::fma(std::fabs(v), std::pow(10.0, d), -p) == 0) continue;
        char buf[400];
        // Given a precision, std::to_chars rounds the exact binary value correctly, so its output
        // is the reference.
        const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, d);
        std::string exact(buf, r.ptr);
        // std::to_chars keeps the minus sign of a negative value that rounds to all zeros, and
        // fixed_float drops it. So -0.001 with 2 places gives "-0.00" here and is compared as
        // "0.00".
        if (exact[0] == '-' && exact.find_first_of("123456789") == std::string::npos) exact.erase(0, 1);
        ASSERT_EQ(fixed_float(v, d), exact) << v << " with " << d << " places";
        ++compared;
    }
    // Fewer than 1000 draws may be skipped as exact halves, so the loop cannot pass after
    // comparing almost nothing.
    EXPECT_GT(compared, 199000);
}

TEST(FixedNotation, HalvesAndNearHalves) {
    const struct {
        double v;
        int places;
        const char *text;
    } cases[] = {
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.125, 2, "0.13"},
        {0.375, 2, "0.38"},
        {0.15, 1, "0.1"},      // binary 0.1499999999999999944...
        {0.05, 1, "0.1"},      // binary 0.0500000000000000027...
        {-1.005, 2, "-1.00"},  // binary -1.00499999999999989...
        {1e15, 1, "1000000000000000.0"},
        {0.4, 0, "0"},
        {-0.4, 0, "0"},
        {-0.001, 2, "0.00"},
        {1234567.891, 2, "1234567.89"},
        {9.995, 2, "9.99"},  // binary 9.99499999999999921...
        {9.9951, 2, "10.00"},
    };
    for (const auto &c : cases) EXPECT_EQ(fixed_float(c.v, c.places), c.text) << c.v;
}

TEST(GeneralNotation, FifteenDigitsAndExponents) {
    const struct {
        double v;
        const char *text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {1.0 / 3, "0.333333333333333"},
        {123456789012345, "123456789012345"},
        {1234567890123456, "1.23456789012346E15"},
        {1e15, "1E15"},
        {1e-4, "0.0001"},
        {1e-5, "1E-5"},
        {-1.5e-7, "-1.5E-7"},
        {1.7976931348623157e308, "1.79769313486232E308"},
        {5e-324, "4.94065645841247E-324"},
    };
    for (const auto &c : cases) EXPECT_EQ(general_float(c.v), c.text) << c.v;
    // The second argument limits the significant digits: with 3, 1234.5 becomes "1.23E3".
    EXPECT_EQ(general_float(1234.5, 3), "1.23E3");
    // scientific_float writes a signed three-digit exponent here, and its second argument counts
    // significant digits. So 4 turns 1234.56 into 1.235, and 0 with 3 gives 0.00.
    EXPECT_EQ(scientific_float(1234.56, 4), "1.235E+003");
    EXPECT_EQ(scientific_float(-0.000123, 3), "-1.23E-004");
    EXPECT_EQ(scientific_float(0, 3), "0.00E+000");
}

// wide selects the 64-bit range in place of the 32-bit one. A $ prefix reads hexadecimal whose
// bits fill the chosen width, so $FFFFFFFF is -1 in 32 bits, and a minus sign may come before the
// $.
TEST(Parsing, IntegersAndTheirLimits) {
    const struct {
        const char *text;
        bool wide;
        bool ok;
        std::int64_t value;
    } cases[] = {
        {"0", false, true, 0},
        {"  42  ", false, true, 42},
        {"+7", false, true, 7},
        {"-2147483648", false, true, INT32_MIN},
        {"2147483647", false, true, INT32_MAX},
        {"2147483648", false, false, 0},
        {"2147483648", true, true, 2147483648LL},
        {"-9223372036854775808", true, true, INT64_MIN},
        {"9223372036854775808", true, false, 0},
        {"$ff", false, true, 255},
        {"$FFFFFFFF", false, true, -1},
        {"$100000000", false, false, 0},
        {"$FFFFFFFFFFFFFFFF", true, true, -1},
        {"-$10", false, true, -16},
        {"", false, false, 0},
        {"-", false, false, 0},
        {"$", false, false, 0},
        {"1 2", false, false, 0},
        {"12a", false, false, 0},
        {"--1", false, false, 0},
        {"1e3", false, false, 0},
    };
    for (const auto &c : cases) {
        std::int64_t v = 0;
        // The output is compared only on success; what parse_int leaves in v on failure is not
        // checked.
        EXPECT_EQ(parse_int(c.text, c.wide, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(Parsing, Floats) {
    const struct {
        const char *text;
        bool ok;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},    {" -0.25 ", true, -0.25}, {".5", true, 0.5}, {"5.", true, 5},     {"1e3", true, 1000},
        {"+2E-2", true, 0.02}, {"1e400", false, 0},      {"inf", false, 0}, {"nan", false, 0},   {"0x10", false, 0},
        {"1,5", false, 0},     {"", false, 0},           {"--1", false, 0}, {"1.5.2", false, 0},
    };
    for (const auto &c : cases) {
        double v = 0;
        EXPECT_EQ(parse_float(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

}  // namespace
}  // namespace pscript::detail
