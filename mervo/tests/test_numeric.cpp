// The precision of a float in a stored scan file, as averaging takes it:
// the quick form must give exactly what the text gives, for every float.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "base/numeric.h"

namespace {

using tarnix::as_stored;
using tarnix::as_stored_by_text;

uint32_t bits(float v) { return std::bit_cast<uint32_t>(v); }

TEST(StoredPrecision, SixSignificantDigits) {
    struct Case {
        float value;
        float stored;
    };
    const Case cases[] = {
        {0.0f, 0.0f},
        {4.0f, 4.0f},
        {3.3333333f, 3.33333f},
        {0.123456789f, 0.123457f},
        {-2.5000004f, -2.5f},
        {0.0099999998f, 0.01f},           // rounds up to the next power of ten
        {999999.56f, 1e6f},               // six nines round up to seven digits
        {123456789.0f, 123457000.0f},     // large values keep six digits too
        {1.17549435e-38f, 1.17549e-38f},  // the smallest normal float
        {3.40282347e38f, 3.40282e38f},    // the largest float
        {1e-45f, 1.4013e-45f},            // a subnormal float
    };
    for (const Case &c : cases) EXPECT_EQ(bits(as_stored(c.value)), bits(c.stored)) << c.value;
    EXPECT_TRUE(std::signbit(as_stored(-0.0f)));
    EXPECT_EQ(as_stored(std::numeric_limits<float>::infinity()), std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(as_stored(std::numeric_limits<float>::quiet_NaN())));
}

TEST(StoredPrecision, QuickFormAgreesWithTheText) {
    // Values whose digits end in an exact half, values just beside a power
    // of ten, and a spread over every sign and exponent.
    const float edges[] = {1234565.0f,     1234575.0f, 0.5f,          2.5e-7f, 100000.5f,   999999.5f, 1e-10f,
                           9.9999994e-11f, 1e15f,      9.9999998e14f, 10.0f,   9.99999905f, 1e5f,      99999.99f};
    auto agrees = [](float v) { return bits(as_stored(v)) == bits(as_stored_by_text(v)); };
    for (const float edge : edges) {
        float up = edge, down = edge;
        for (int k = 0; k < 4; ++k) {
            EXPECT_TRUE(agrees(up) && agrees(-up)) << up;
            EXPECT_TRUE(agrees(down) && agrees(-down)) << down;
            up = std::nextafter(up, 2 * up);
            down = std::nextafter(down, 0.0f);
        }
    }
    int differing = 0;
    for (uint64_t u = 0; u <= 0xFFFFFFFFu; u += 9973) {
        const float v = std::bit_cast<float>(static_cast<uint32_t>(u));
        const float quick = as_stored(v), text = as_stored_by_text(v);
        if (bits(quick) != bits(text) && !(std::isnan(quick) && std::isnan(text))) ++differing;
    }
    EXPECT_EQ(differing, 0);
}

// Whole numbers are taken as they are and other values may come from the
// values converted lately: every whole number of up to seven digits, then
// values that crowd the same places, each asked for several times in changing
// order (first, again at once, after others took its place), NaNs with their
// payloads, infinities and both zeros among them.
TEST(StoredPrecision, WholeNumbersAndRepeatedValuesAgreeWithTheText) {
    auto agrees = [](float v) {
        const float quick = as_stored(v), text = as_stored_by_text(v);
        return bits(quick) == bits(text) || (std::isnan(quick) && std::isnan(text));
    };
    int differing = 0;
    for (int n = -1100000; n <= 1100000; ++n) differing += !agrees(static_cast<float>(n));
    for (float v = 999990.0f; v < 1000010.0f; v = std::nextafter(v, 2e6f)) differing += !agrees(v) + !agrees(-v);
    EXPECT_EQ(differing, 0);

    std::mt19937 random(18);
    std::vector<float> values = {0.0f,
                                 -0.0f,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::bit_cast<float>(0x7FC00001u),
                                 std::bit_cast<float>(0xFFC12345u),
                                 0.5f,
                                 4.0f,
                                 3.9999998f,
                                 1e6f,
                                 1e15f};
    for (int i = 0; i < 3000; ++i) {
        const uint32_t u = random();
        switch (i % 4) {
            case 0: values.push_back(std::uniform_real_distribution<float>(0.0f, 1.0f)(random)); break;
            case 1: values.push_back(std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(random)); break;
            case 2: values.push_back(std::bit_cast<float>(u)); break;
            default: values.push_back(std::bit_cast<float>(bits(values[u % values.size()]) ^ (1u << (u >> 27))));
        }
    }
    for (int round = 0; round < 4; ++round) {
        for (size_t i = 0; i < values.size(); ++i) {
            const size_t k = round % 2 ? values.size() - 1 - i : (i * 7919 * (round + 1)) % values.size();
            differing += !agrees(values[k]) + !agrees(values[k]) + !agrees(values[i / 2]);
        }
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace

namespace {

// The multiplying divider must give exactly what `/` gives: every divisor up
// to beyond 16 bits, against numerators beside its multiples and at the ends
// of the 32-bit range; a spread of large divisors likewise.
TEST(Divider, AgreesWithDivision) {
    auto check = [](uint32_t d) {
        const tarnix::Divider by(d);
        const uint32_t top = 0xFFFFFFFFu;
        const uint32_t near[] = {0, 1, d - 1, d, d + 1, top, top - 1, top - d, top / d * d, top / d * d - 1};
        for (uint32_t n : near)
            if (by(n) != n / d) return false;
        for (uint32_t k = 1; k < 0x10000; k = k * 3 + 1) {
            const uint64_t m = uint64_t{k} * d;
            if (m > top) break;
            const auto n = static_cast<uint32_t>(m);
            if (by(n) != k || by(n - 1) != (n - 1) / d || (n < top && by(n + 1) != (n + 1) / d)) return false;
        }
        return true;
    };
    int wrong = 0;
    for (uint32_t d = 1; d <= 70000; ++d) wrong += !check(d);
    for (uint64_t d = 70001; d <= 0xFFFFFFFFu; d = d * 5 / 4 + 7) wrong += !check(static_cast<uint32_t>(d));
    wrong += !check(0xFFFFFFFFu);
    EXPECT_EQ(wrong, 0);
}

// The peak detector divides the ticks left before its timeout (1 up to 65535
// plus a block's ticks less one) by a block's ticks: eight sample periods of
// 1 to 65535 ticks. Every such divisor, at both ends of that range and
// beside each of its multiples inside it.
TEST(Divider, AgreesWithDivisionOverTimeoutBlocks) {
    int wrong = 0;
    for (uint32_t period = 1; period <= 65535; ++period) {
        const uint32_t d = 8 * period;
        const tarnix::Divider by(d);
        const uint32_t top = 65535 + d - 1;
        for (uint32_t n : {1u, 2u, top - 1, top}) wrong += by.above_one(n) != n / d;
        for (uint32_t m = d; m <= top; m += d) {
            for (uint32_t n : {m - 1, m, m + 1}) wrong += by.above_one(n) != n / d;
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace

namespace {

// The peak detector's falling threshold: every level over every offset and
// factor a configuration may give (factor and offset in hundredths, as the
// settings hold them) divides to the same whole number by either way.
TEST(WholeQuotient, AgreesWithDivision) {
    int wrong = 0;
    for (int factor : {1, 3, 7, 33, 99, 100, 101, 110, 125, 150, 199, 200, 250, 333, 1000, 12345}) {
        const double f = factor / 100.0;
        const double inverse = 1.0 / f;
        for (int offset : {0, 1, 5, 13, 50, 99}) {
            const double o = offset * 65280.0 / 100.0;
            for (int v = 0; v <= 65535; ++v) {
                const double x = v - o;
                if (x <= 0) continue;
                wrong += tarnix::whole_quotient(x, f, inverse) != static_cast<int32_t>(x / f);
            }
        }
    }
    // Quotients that are whole numbers exactly, and those a hair beside them.
    for (double f : {0.3, 0.7, 1.1, 1.5, 2.9}) {
        for (int k = 1; k < 100000; k += 7) {
            const double x = k * f;
            const double xs[] = {x, std::nextafter(x, 0.0), std::nextafter(x, 1e9)};
            for (double y : xs) wrong += tarnix::whole_quotient(y, f, 1.0 / f) != static_cast<int32_t>(y / f);
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
