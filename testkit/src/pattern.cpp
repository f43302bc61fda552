// Module patterns: building them from module strings, writing them back, and
// changing the wide-to-narrow ratio of two-width patterns.
#include "testkit/testkit.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace testkit {

namespace {

// The error pointer is optional; a null one discards the message.
void set_error(std::string *error, std::string text) {
    if (error != nullptr) {
        *error = std::move(text);
    }
}

}  // namespace

double Pattern::modules() const { return std::accumulate(widths.begin(), widths.end(), 0.0); }

// Clears any error first, drops the light modules before the first dark one and after the last,
// then run-length codes the rest starting with a dark run. Example: "0011010" keeps "1101" and
// gives widths {2, 1, 1}.
Pattern pattern_from_modules(std::string_view modules, std::string *error) {
    set_error(error, {});
    for (char c : modules) {
        if (c != '0' && c != '1') {
            set_error(error, "module string may hold only '0' and '1'");
            return {};
        }
    }
    const auto first = modules.find('1');
    if (first == std::string_view::npos) {
        set_error(error, "module string has no dark module");
        return {};
    }
    const auto last = modules.rfind('1');
    Pattern p;
    char current = '1';
    double run = 0.0;
    for (std::size_t i = first; i <= last; ++i) {
        if (modules[i] == current) {
            run += 1.0;
        } else {
            p.widths.push_back(run);
            current = modules[i];
            run = 1.0;
        }
    }
    p.widths.push_back(run);
    return p;
}

// Even indices are dark. A width below 1, a fractional width, NaN or a width above 100000 makes
// the whole result empty; for example, {2, 1, 1} gives "1101".
std::string modules_of(const Pattern &pattern) {
    std::string out;
    for (std::size_t i = 0; i < pattern.widths.size(); ++i) {
        const double w = pattern.widths[i];
        if (!(w >= 1.0) || w != std::floor(w) || w > 100000.0) {
            return {};
        }
        out.append(static_cast<std::size_t>(w), i % 2 == 0 ? '1' : '0');
    }
    return out;
}

// The pattern may hold at most two distinct widths. Each wide element becomes narrow × ratio and
// narrow ones stay as they are; for example, {1, 3, 1} at ratio 2.5 gives {1, 2.5, 1}.
Pattern with_ratio(const Pattern &pattern, double ratio, std::string *error) {
    set_error(error, {});
    // The negated test also rejects NaN.
    if (!(ratio > 1.0) || !std::isfinite(ratio)) {
        set_error(error, "wide-to-narrow ratio must be a finite number above 1");
        return {};
    }
    if (pattern.empty()) {
        set_error(error, "empty pattern");
        return {};
    }
    for (double w : pattern.widths) {
        if (!(w > 0.0) || !std::isfinite(w)) {
            set_error(error, "pattern has a width that is not a positive number");
            return {};
        }
    }
    const auto [lo, hi] = std::minmax_element(pattern.widths.begin(), pattern.widths.end());
    const double narrow = *lo;
    const double wide = *hi;
    for (double w : pattern.widths) {
        if (w != narrow && w != wide) {
            set_error(error, "pattern has more than two element widths");
            return {};
        }
    }
    Pattern out = pattern;
    if (wide == narrow) {
        return out;  // only narrow elements: nothing to re-scale
    }
    for (double &w : out.widths) {
        if (w == wide) {
            w = narrow * ratio;
        }
    }
    return out;
}

}  // namespace testkit
