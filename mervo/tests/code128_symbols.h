// Code 128 symbols built value by value from the character patterns libzint
// draws, for what libzint does not make by itself: FNC2 and FNC3, symbols
// packed with more characters than their text needs, and the short form
// without standard start and stop characters. Also the meaning of a decoded
// text once its FNC4 characters are applied.
#pragma once

#include <gtest/gtest.h>
#include <zint.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "testkit/testkit.h"

namespace c128 {

inline constexpr uint32_t kShift = 98, kCodeC = 99, kCodeB = 100, kCodeA = 101, kFnc1 = 102;
inline constexpr uint32_t kStartA = 103, kStartB = 104, kStartC = 105, kStop = 106;

// Element widths in modules of symbol character value v (0 .. 106), taken
// from a libzint symbol that holds it.
inline const std::vector<double> &value_modules(uint32_t v) {
    static std::array<std::vector<double>, 107> cache;
    std::vector<double> &out = cache.at(v);
    if (!out.empty()) return out;
    struct Source {
        int symbology;
        std::string data;
        size_t character;  // position of the value in the symbol
    };
    char digits[3] = {};
    Source s{BARCODE_CODE128, "", 1};
    if (v < 100) {
        digits[0] = static_cast<char>('0' + v / 10);
        digits[1] = static_cast<char>('0' + v % 10);
        s = {BARCODE_CODE128, digits, 1};  // Start C, the digit pair
    } else if (v == kCodeB) {
        s = {BARCODE_CODE128, "1234a", 3};
    } else if (v == kCodeA) {
        s = {BARCODE_CODE128, "1234\x01", 3};
    } else if (v == kFnc1) {
        s = {BARCODE_GS1_128, "[90]12", 1};
    } else if (v == kStartA) {
        s = {BARCODE_CODE128, "\x01", 0};
    } else if (v == kStartB) {
        s = {BARCODE_CODE128, "a", 0};
    } else if (v == kStartC) {
        s = {BARCODE_CODE128, "00", 0};
    } else {
        s = {BARCODE_CODE128, "00", 3};  // Start C, 00, check, stop
    }
    const testkit::Symbol sym = testkit::encode(s.symbology, s.data);
    EXPECT_TRUE(sym.ok()) << sym.error;
    const std::vector<double> &w = sym.pattern().widths;
    const size_t from = 6 * s.character;
    const size_t count = v == kStop ? 7 : 6;
    if (w.size() >= from + count)
        out.assign(w.begin() + static_cast<std::ptrdiff_t>(from),
                   w.begin() + static_cast<std::ptrdiff_t>(from + count));
    double modules = 0;
    for (double m : out) modules += m;
    EXPECT_EQ(modules, v == kStop ? 13.0 : 11.0) << "value " << v;
    return out;
}

// The check character of a start value followed by data values.
inline uint32_t check_value(const std::vector<uint32_t> &values) {
    uint32_t sum = values.empty() ? 0 : values[0];
    for (size_t i = 1; i < values.size(); ++i) sum += static_cast<uint32_t>(i) * values[i];
    return sum % 103;
}

inline void append(std::vector<double> &to, uint32_t v) {
    const std::vector<double> &m = value_modules(v);
    to.insert(to.end(), m.begin(), m.end());
}

// A whole symbol: the start and data values given, then the check character
// and the stop.
inline testkit::Pattern symbol(const std::vector<uint32_t> &values) {
    testkit::Pattern p;
    for (uint32_t v : values) append(p.widths, v);
    append(p.widths, check_value(values));
    append(p.widths, kStop);
    return p;
}

// The short form: a bar and a space of one module, the characters, and a
// bar of two modules.
inline testkit::Pattern short_form(const std::vector<uint32_t> &characters) {
    testkit::Pattern p{{1.0, 1.0}};
    for (uint32_t v : characters) append(p.widths, v);
    p.widths.push_back(2.0);
    return p;
}

// The bytes a decoded text stands for: FNC4 adds 128 to the character after
// it, two FNC4 in a row switch that on for every character until the next
// two; other function characters stay as they are (0x80 .. 0x82).
inline std::string with_fnc4_applied(const std::string &text) {
    constexpr char kFnc4 = '\x83';
    std::string out;
    bool latched = false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == kFnc4 && i + 1 < text.size() && text[i + 1] == kFnc4) {
            latched = !latched;
            ++i;
        } else if (text[i] == kFnc4 && i + 1 < text.size()) {
            ++i;
            out += static_cast<char>(latched ? text[i] : text[i] | '\x80');
        } else {
            out += static_cast<char>(latched ? text[i] | '\x80' : text[i]);
        }
    }
    return out;
}

}  // namespace c128
