// EAN/UPC symbols from libzint with the values the engine should find in
// them, and their elements at chosen print conditions.
#pragma once

#include <gtest/gtest.h>
#include <zint.h>

#include <string>
#include <vector>

#include "mervo.h"
#include "testkit/testkit.h"

namespace eansym {

// Number sets of the digits, by the published parity tables.
inline uint32_t set_a(int d) { return 16u + static_cast<uint32_t>(d); }
inline uint32_t set_b(int d) { return static_cast<uint32_t>(d); }
inline uint32_t set_c(int d) { return 48u + static_cast<uint32_t>(d); }

// Left-half parity of an EAN-13 by its first digit ('A' odd, 'B' even).
inline const char *ean13_parity(int first) {
    static const char *const kTable[10] = {"AAAAAA", "AABABB", "AABBAB", "AABBBA", "ABAABB",
                                           "ABBAAB", "ABBBAA", "ABABAB", "ABABBA", "ABBABA"};
    return kTable[first];
}
// UPC-E (number system 0) parity by its check digit.
inline const char *upce_parity(int check) {
    static const char *const kTable[10] = {"BBBAAA", "BBABAA", "BBAABA", "BBAAAB", "BABBAA",
                                           "BAABBA", "BAAABB", "BABABA", "BABAAB", "BAABAB"};
    return kTable[check];
}
// Five-digit add-on parity by its checksum.
inline const char *addon5_parity(int sum) {
    static const char *const kTable[10] = {"BBAAA", "BABAA", "BAABA", "BAAAB", "ABBAA",
                                           "AABBA", "AAABB", "ABABA", "ABAAB", "AABAB"};
    return kTable[sum];
}

struct Symbol {
    testkit::Pattern pattern;     // bar first; the add-on gap is one space
    std::string text;             // libzint's text, e.g. "5012345678900+12"
    std::vector<uint32_t> chars;  // reference characters, in symbol order
    std::vector<uint32_t> raw;    // decoded values (fillers before an add-on)
};

inline Symbol make(int symbology, const std::string &data) {
    const testkit::Symbol s = testkit::encode(symbology, data);
    EXPECT_TRUE(s.ok()) << data << ": " << s.error;
    Symbol out{s.pattern(), s.text, {}, {}};
    const std::string t = s.text;
    const size_t plus = t.find('+');
    std::string main = t.substr(0, plus);
    const std::string addon = plus == std::string::npos ? "" : t.substr(plus + 1);
    auto digit = [](char c) { return c - '0'; };
    auto put = [&](uint32_t v) { out.chars.push_back(v); };

    put(42);
    if (symbology == BARCODE_UPCE || symbology == BARCODE_UPCE_CHK) {
        const char *parity = upce_parity(digit(main[7]));
        for (int i = 0; i < 6; ++i) {
            const int d = digit(main[static_cast<size_t>(1 + i)]);
            bool odd = parity[i] == 'A';
            if (main[0] == '1') odd = !odd;
            put(odd ? set_a(d) : set_b(d));
        }
        put(45);
    } else if (main.size() == 8) {
        for (int i = 0; i < 4; ++i) put(set_a(digit(main[static_cast<size_t>(i)])));
        put(43);
        for (int i = 4; i < 8; ++i) put(set_c(digit(main[static_cast<size_t>(i)])));
        put(44);
    } else {
        if (main.size() == 12) main = "0" + main;  // UPC-A is an EAN-13 with first digit 0
        const char *parity = ean13_parity(digit(main[0]));
        for (int i = 0; i < 6; ++i) {
            const int d = digit(main[static_cast<size_t>(1 + i)]);
            put(parity[i] == 'A' ? set_a(d) : set_b(d));
        }
        put(43);
        for (int i = 7; i < 13; ++i) put(set_c(digit(main[static_cast<size_t>(i)])));
        put(44);
    }
    out.raw = out.chars;
    if (!addon.empty()) {
        while (out.raw.size() < 15) out.raw.push_back(58);  // filler words up to word 15
        std::string parity;
        if (addon.size() == 2) {
            static const char *const kTwo[4] = {"AA", "AB", "BA", "BB"};
            parity = kTwo[(digit(addon[0]) * 10 + digit(addon[1])) % 4];
        } else {
            const int sum =
                3 * (digit(addon[0]) + digit(addon[2]) + digit(addon[4])) + 9 * (digit(addon[1]) + digit(addon[3]));
            parity = addon5_parity(sum % 10);
        }
        for (size_t i = 0; i < addon.size(); ++i) {
            const uint32_t marker = i == 0 ? 46u : 47u;
            const int d = digit(addon[i]);
            const uint32_t v = parity[i] == 'A' ? set_a(d) : set_b(d);
            for (uint32_t x : {marker, v}) {
                out.chars.push_back(x);
                out.raw.push_back(x);
            }
        }
    }
    return out;
}

// Element widths of the pattern in `unit`s a module, bars grown by `spread`
// modules (spaces shrunk by as much), between quiet zones of `quiet` modules.
// Elements from `scaled_from` on (pattern index) are scaled by `scale`.
inline std::vector<double> widths(const testkit::Pattern &p, double unit, double spread, double quiet = 10,
                                  size_t scaled_from = SIZE_MAX, double scale = 1.0) {
    std::vector<double> w{quiet * unit};
    for (size_t i = 0; i < p.widths.size(); ++i) {
        const double v = (p.widths[i] + (i % 2 == 0 ? spread : -spread)) * unit;
        w.push_back(i >= scaled_from ? v * scale : v);
    }
    w.push_back(quiet * unit);
    return w;
}

// Pattern index of the add-on gap: the element after the main symbol.
inline size_t addon_gap_index(const Symbol &s) {
    const size_t main_elements = s.chars[7] == 45 ? 33 : (s.chars[5] == 43 ? 43 : 59);
    return main_elements;  // pattern index = element index - 1
}

}  // namespace eansym
