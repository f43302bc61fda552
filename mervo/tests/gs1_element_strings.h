// The element string the GS1 DataBar Expanded decode gives for libzint's
// human-readable text of a symbol: the tests' expected texts.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace gs1text {

// The element string of libzint's human-readable text: "(AI)data..." with
// FNC1 after every field that does not have a predefined length and is not
// the last. An AI is "(" + 2 to 4 digits + ")"; other brackets are data.
inline std::string element_string_of(std::string_view hrt) {
    // Application identifiers whose first two digits fix their length.
    static constexpr std::array<std::string_view, 22> kPredefined{"00", "01", "02", "03", "04", "11", "12", "13",
                                                                  "14", "15", "16", "17", "18", "19", "20", "31",
                                                                  "32", "33", "34", "35", "36", "41"};
    auto ai_at = [&](size_t i) -> size_t {  // length of "(AI)" at i, or 0
        if (i >= hrt.size() || hrt[i] != '(') return 0;
        size_t j = i + 1;
        while (j < hrt.size() && j - i <= 5 && hrt[j] >= '0' && hrt[j] <= '9') ++j;
        return j < hrt.size() && hrt[j] == ')' && j - i - 1 >= 2 && j - i - 1 <= 4 ? j - i + 1 : 0;
    };
    std::string out;
    size_t i = 0;
    while (i < hrt.size()) {
        const size_t head = ai_at(i);
        if (head == 0) return "(not an element string)";
        const std::string_view ai = hrt.substr(i + 1, head - 2);
        size_t j = i + head;
        while (j < hrt.size() && ai_at(j) == 0) ++j;
        out.append(ai).append(hrt.substr(i + head, j - i - head));
        if (j < hrt.size() && std::find(kPredefined.begin(), kPredefined.end(), ai.substr(0, 2)) == kPredefined.end())
            out += static_cast<char>(0x80);
        i = j;
    }
    return out;
}

}  // namespace gs1text
