// Helpers for the tagvet tests: run an analysis with arrays sized the way a
// caller sizes them and collect everything it produced.
#pragma once

#include "tagvet.h"
#include "tagvet_internal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace tagvet::test {

// Bytes that stand for FNC1 and the group separator in test inputs.
inline constexpr char kF = static_cast<char>(0x80);
inline constexpr char kGS = static_cast<char>(0x1D);

struct Analysed {
    int count = 0;
    std::vector<AIRESULT_T> records;
    std::vector<std::string> ais;                   // AIFIELDS_T.AI
    std::vector<std::vector<AIFIELD_T>> subfields;  // the COUNT entries of each record
    std::string text;                               // the normalised text
    std::string input;

    // The data characters of record i as they stand in the input.
    std::string data(int i) const {
        const AIRESULT_T &r = records.at(i);
        return input.substr(static_cast<size_t>(r.START + r.AILEN), r.DATALEN);
    }
};

// Analyses the whole input (which may contain NUL bytes) from record 0.
inline Analysed analyse(std::string_view input) {
    Analysed a;
    a.input = std::string(input);
    const size_t slots = input.size() + 1;  // one record per input byte, plus one
    std::vector<AIRESULT_T> results(slots);
    std::vector<AIFIELDS_T> fields(slots);  // FIELDS pointers start out null
    std::vector<unsigned char> out(256, 0xEE);
    a.count = AI_Analyse(input.data(), 0, static_cast<int32_t>(input.size()), results.data(), fields.data(), 0,
                         out.data(), 1);
    EXPECT_GE(a.count, 0);
    EXPECT_LE(static_cast<size_t>(a.count), slots);
    a.text.assign(reinterpret_cast<const char *>(out.data()) + 1, out[0]);
    for (int i = 0; i < a.count; ++i) {
        a.records.push_back(results[i]);
        a.ais.emplace_back(fields[i].AI);
        std::vector<AIFIELD_T> entries;
        for (int k = 0; k < fields[i].COUNT; ++k) entries.push_back(fields[i].FIELDS[k]);
        a.subfields.push_back(entries);
    }
    for (auto &f : fields) std::free(f.FIELDS);
    return a;
}

// Fixes today's date for the date checks of one test.
class FixedToday : public ::testing::Test {
  protected:
    void SetUp() override { set_today_for_testing(2024, 6, 15); }
    void TearDown() override { set_today_for_testing(0, 0, 0); }
};

}  // namespace tagvet::test
