// GS1 DataBar symbols from libzint for the tests: the forms, random GTINs,
// the GTIN libzint encoded, and a symbol's elements laid straight into the
// engine's element ring.
#pragma once

#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "databar/databar.h"
#include "frame/engine.h"
#include "mervo.h"
#include "testkit/testkit.h"

namespace dbsym {

struct Form {
    const char *name;
    int zint;
    std::optional<float> height;  // libzint's symbol height, for Truncated
    bool stacked;                 // two rows, each swept on its own
    bool limited;                 // GTINs up to 1999999999999
};

inline const Form kOmni{"Omnidirectional", BARCODE_DBAR_OMN, {}, false, false};
inline const Form kTruncated{"Truncated", BARCODE_DBAR_OMN, 13.0f, false, false};
inline const Form kStacked{"Stacked", BARCODE_DBAR_STK, {}, true, false};
inline const Form kStackedOmni{"Stacked Omnidirectional", BARCODE_DBAR_OMNSTK, {}, true, false};
inline const Form kLimited{"Limited", BARCODE_DBAR_LTD, {}, false, true};
inline const Form kForms[] = {kOmni, kTruncated, kStacked, kStackedOmni, kLimited};

// Thirteen random digits a form takes (Limited: a first digit of 0 or 1).
inline std::string random_data(const Form &f, std::mt19937 &rng) {
    std::uniform_int_distribution<int> digit(0, 9);
    std::string s;
    for (int i = 0; i < 13; ++i) s += static_cast<char>('0' + digit(rng));
    if (f.limited) s[0] = static_cast<char>('0' + rng() % 2);
    return s;
}

inline testkit::Symbol encode(const Form &f, const std::string &data) {
    testkit::EncodeOptions options;
    options.height = f.height;
    return testkit::encode(f.zint, data, options);
}

// The GTIN of libzint's human-readable text "(01)nnnnnnnnnnnnnn".
inline std::string gtin_of(const testkit::Symbol &s) { return s.text.size() == 18 ? s.text.substr(4) : s.text; }

// The 14-digit text of a 13-digit number: the number and its check digit.
inline std::string with_check_digit(const std::string &digits13) {
    int sum = 0;
    for (int i = 0; i < 13; ++i) sum += (digits13[static_cast<size_t>(i)] - '0') * (i % 2 == 0 ? 3 : 1);
    return digits13 + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// A symbol's elements in the ring, in ticks: a light margin at `start`, the
// pattern (bar first), and a trailing margin that is the sweep end at `end`.
struct Laid {
    int start;
    int end;
};

inline Laid lay(const testkit::Pattern &p, double ticks_per_module, int at, bool backwards = false,
                double margin = 12.0) {
    std::vector<double> widths = p.widths;
    if (backwards) std::reverse(widths.begin(), widths.end());
    tarnix::ElementRing &ring = tarnix::engine().elements;
    auto put = [&](int q, double modules, uint8_t kind) {
        const double ticks = std::clamp(std::round(modules * ticks_per_module), 1.0, 65535.0);
        ring.width[static_cast<size_t>(tarnix::ring_pos(q))] = static_cast<uint16_t>(ticks);
        ring.kind[static_cast<size_t>(tarnix::ring_pos(q))] = kind;
    };
    put(at, margin, tarnix::kSpaceEnded);
    for (size_t i = 0; i < widths.size(); ++i)
        put(at + 1 + static_cast<int>(i), widths[i], i % 2 == 0 ? tarnix::kBarEnded : tarnix::kSpaceEnded);
    const int end = at + 1 + static_cast<int>(widths.size());
    put(end, margin, tarnix::kSweepEnd);
    return {tarnix::ring_pos(at), tarnix::ring_pos(end)};
}

// A decode with its own buffers, as the averaging holds them, its text
// cooked from the entries (RAW without its count).
struct HeldDecode {
    SYMB_E symb = RSS;
    uint32_t raw[MERVO_RAWSIZE] = {};
    char text[MERVO_TEXTSIZE] = {};
    CHKDIGIT_T cd[MAX_CDFUNC] = {};
    TRADINFO_T tip{};
    ANSIINFO_T aip{};
    ANSIPARM_T app{};
    CODEINFO_T info{};

    explicit HeldDecode(const std::vector<uint32_t> &entries = {}) {
        info = CODEINFO_T{&symb, raw, text, cd, &tip, &aip, &app, 0.0f, 0};
        raw[0] = static_cast<uint32_t>(std::min<size_t>(entries.size(), MERVO_RAWSIZE - 1));
        std::copy_n(entries.begin(), raw[0], raw + 1);
        tarnix::databar::cook(tarnix::decoder_context(RSS), text, raw);
    }
    HeldDecode(const HeldDecode &) = delete;  // `info` points into the object
};

// What the averaging's row joining makes of these decodes.
struct Joined {
    int32_t result = 0;
    std::array<bool, 16> used{};
    HeldDecode average;
};

inline void join(const std::vector<std::vector<uint32_t>> &entries, Joined &out) {
    std::vector<std::unique_ptr<HeldDecode>> scans;
    std::vector<const CODEINFO_T *> infos;
    for (const auto &e : entries) {
        scans.push_back(std::make_unique<HeldDecode>(e));
        infos.push_back(&scans.back()->info);
    }
    out.result = tarnix::databar::join_rows(tarnix::decoder_context(RSS), out.average.info, out.used.data(),
                                            infos.data(), static_cast<int>(infos.size()));
}

}  // namespace dbsym
