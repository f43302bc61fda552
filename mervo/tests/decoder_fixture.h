// A fixture for one symbology's decoder on element rings the test lays out:
// a fresh ring and built-in settings for every test, the decode's values and
// the text its cook makes of them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "base/settings.h"
#include "frame/engine.h"
#include "mervo.h"
#include "ring_layout.h"
#include "symbology_ops.h"

// A RAW record holding these values.
inline std::vector<uint32_t> raw_of(const std::vector<uint32_t> &v) {
    std::vector<uint32_t> raw(MERVO_RAWSIZE, 0);
    raw[0] = static_cast<uint32_t>(v.size());
    std::copy(v.begin(), v.end(), raw.begin() + 1);
    return raw;
}

template <const ops::Symbology &Ops>
class DecoderTest : public ::testing::Test {
  protected:
    static constexpr uint8_t kBuiltInStruc = tarnix::pack_struc(1, 0, 0, 1, 0);

    void SetUp() override {
        tarnix::engine().elements = tarnix::ElementRing{};
        tarnix::settings() = tarnix::Settings{};
    }

    std::vector<uint32_t> decoded() const { return {values + 1, values + 1 + values[0]}; }

    std::string text(const uint32_t *raw) {
        char t[MERVO_TEXTSIZE]{};
        EXPECT_EQ(Ops.cook(t, raw), 0);
        return std::string(t + 1, static_cast<size_t>(static_cast<unsigned char>(t[0])));
    }

    int32_t decode(const ring::Laid &l, int32_t hint, uint32_t struc = kBuiltInStruc) {
        std::fill(std::begin(values), std::end(values), 0u);
        return Ops.decode(values, l.start, l.end, hint, struc);
    }

    uint32_t values[MERVO_RAWSIZE]{};
};
