// EAN/UPC decoder: libzint symbols laid into the element ring as widths in
// ticks (with ink spread and edge jitter), decoded forwards and backwards
// through the descriptor's operations; verification and text on crafted
// values; and rendered symbols fed to the engine live and as stored sweeps.
#include <gtest/gtest.h>
#include <zint.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "decoders/descriptors.h"
#include "engine_host.h"
#include "frame/engine.h"
#include "symbology_ops.h"
#include "testkit/testkit.h"

namespace tarnix {
namespace {

enum class Form {
    Ean13,
    UpcA,
    Ean8,
    Upce
};

const char *form_name(Form f) {
    switch (f) {
        case Form::Ean13: return "EAN-13";
        case Form::UpcA: return "UPC-A";
        case Form::Ean8: return "EAN-8";
        case Form::Upce: return "UPC-E";
    }
    return "?";
}

// A libzint symbol as module runs, bar first (the add-on gap is one run),
// with libzint's human-readable text.
struct Encoded {
    std::vector<double> runs;
    std::string text;
};

Encoded encode(int symbology, const std::string &data, int addon_gap = 0) {
    Encoded out;
    zint_symbol *s = ZBarcode_Create();
    s->symbology = symbology;
    if (addon_gap) s->option_2 = addon_gap;
    const int rc =
        ZBarcode_Encode(s, reinterpret_cast<const unsigned char *>(data.data()), static_cast<int>(data.size()));
    if (rc < ZINT_ERROR) {
        out.text = reinterpret_cast<const char *>(s->text);
        int run = 0;
        bool dark = true;
        for (int c = 0; c < s->width; ++c) {
            const bool set = (s->encoded_data[0][c >> 3] >> (c & 7)) & 1;
            if (out.runs.empty() && run == 0 && !set) continue;  // leading light modules
            if (set == dark) {
                ++run;
            } else {
                out.runs.push_back(run);
                run = 1;
                dark = set;
            }
        }
        if (dark) out.runs.push_back(run);  // trailing light modules are dropped
    }
    ZBarcode_Delete(s);
    return out;
}

// How the symbol is printed and swept.
struct Print {
    double ticks = 32 * 6;  // timer ticks per module (32 per sample)
    double spread = 0.0;    // bar growth in modules, shared by both edges
    double jitter = 0.0;    // largest edge displacement in modules
    double lead = 12.0;     // quiet zone before the first bar met, modules
    double trail = 12.0;    // quiet zone after the last bar met, modules
    uint32_t seed = 1;
};

struct Laid {
    int start;  // the leading margin
    int end;    // the trailing margin, a sweep-end element
};

// Lays the runs (in reading order, bar first) into the ring from `at`.
Laid lay(const std::vector<double> &runs, const Print &print, int at) {
    std::mt19937 rng(print.seed);
    std::uniform_real_distribution<double> jitter(-print.jitter, print.jitter);
    std::vector<double> edges{print.lead};
    for (double r : runs) edges.push_back(edges.back() + r);
    const double total = edges.back() + print.trail;
    for (size_t i = 0; i < edges.size(); ++i) {
        // Edge i opens a bar when i is even, closes one when odd.
        edges[i] += (i % 2 == 0 ? -0.5 : 0.5) * print.spread;
        if (print.jitter > 0) edges[i] += jitter(rng);
    }
    ElementRing &ring = engine().elements;
    auto put = [&](int p, double modules, uint8_t kind) {
        const double ticks = std::clamp(std::round(modules * print.ticks), 1.0, 65535.0);
        ring.width[static_cast<size_t>(ring_pos(p))] = static_cast<uint16_t>(ticks);
        ring.kind[static_cast<size_t>(ring_pos(p))] = kind;
    };
    put(at, edges.front(), kSpaceEnded);
    for (size_t i = 0; i + 1 < edges.size(); ++i)
        put(at + 1 + static_cast<int>(i), edges[i + 1] - edges[i], i % 2 == 0 ? kBarEnded : kSpaceEnded);
    const int end = at + static_cast<int>(edges.size());
    put(end, total - edges.back(), kSweepEnd);
    return {ring_pos(at), ring_pos(end)};
}

std::string upce_expansion(const std::string &d) {
    const char last = d[5];
    if (last <= '2') return d.substr(0, 2) + last + "0000" + d.substr(2, 3);
    if (last == '3') return d.substr(0, 3) + "00000" + d.substr(3, 2);
    if (last == '4') return d.substr(0, 4) + "00000" + d[4];
    return d.substr(0, 5) + "0000" + last;
}

// The text the decoder should make of libzint's human-readable text.
std::string expected_text(Form form, const std::string &zint_text) {
    const size_t plus = zint_text.find('+');
    const std::string main = zint_text.substr(0, plus);
    std::string text;
    switch (form) {
        case Form::Ean13:
        case Form::Ean8: text = main; break;
        case Form::UpcA: text = "0" + main; break;
        case Form::Upce: text = "0" + main.substr(0, 1) + upce_expansion(main.substr(1, 6)) + main.substr(7, 1); break;
    }
    if (plus != std::string::npos) text += " " + zint_text.substr(plus + 1);
    return text;
}

std::string digits(std::mt19937 &rng, int n) {
    std::uniform_int_distribution<int> d(0, 9);
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + d(rng));
    return s;
}

// Random data libzint takes for the form; UPC-E data is kept to the six-digit
// forms that have a UPC-A expansion.
std::string random_data(Form form, std::mt19937 &rng) {
    switch (form) {
        case Form::Ean13: {
            std::string s = digits(rng, 12);
            if (s[0] == '0') s[0] = '7';  // a first digit of 0 is a UPC-A
            return s;
        }
        case Form::UpcA: return digits(rng, 11);
        case Form::Ean8: return digits(rng, 7);
        case Form::Upce: {
            std::string s = std::string(1, rng() % 2 ? '1' : '0') + digits(rng, 6);
            const char last = s[6];
            if (last == '3' && s[3] <= '2') s[3] = '7';
            if (last == '4' && s[4] == '0') s[4] = '4';
            if (last >= '5' && s[5] == '0') s[5] = '9';
            return s;
        }
    }
    return {};
}

int zint_symbology(Form form) {
    switch (form) {
        case Form::UpcA: return BARCODE_UPCA;
        case Form::Upce: return BARCODE_UPCE;
        default: return BARCODE_EANX;
    }
}

std::vector<double> reversed(std::vector<double> runs) {
    std::reverse(runs.begin(), runs.end());
    return runs;
}

// One read through the descriptor: start test at the margin, decode up to
// the sweep end, verify and cook.
struct Result {
    int32_t hint = 0;
    int32_t position = -1;
    int32_t direction = 0;
    std::vector<uint32_t> raw;
    std::string text;
    int32_t verify = 1;
    int32_t cook = 1;
};

Result read(const Laid &laid, uint8_t start_word, uint8_t struc_word) {
    Result r;
    r.hint = ops::ean.starttest(laid.start, start_word);
    if (r.hint <= 0) return r;
    uint32_t values[MERVO_RAWSIZE] = {};
    const tarnix::Decoded found = ops::ean.read(values, laid.start, laid.end, r.hint, struc_word);
    r.position = found.end;
    r.direction = found.direction;
    if (r.position == laid.start) return r;
    r.raw.assign(values, values + 1 + values[0]);
    char text[MERVO_TEXTSIZE] = {};
    r.cook = ops::ean.cook(text, values);
    r.text.assign(text + 1, static_cast<size_t>(static_cast<uint8_t>(text[0])));
    r.verify = ops::ean.verify(values);
    return r;
}

// Both check-digit methods of the descriptor agree on a good decode.
void expect_methods_agree(const Result &r) {
    std::vector<uint32_t> raw(r.raw);
    raw.resize(MERVO_RAWSIZE);
    char text[MERVO_TEXTSIZE] = {};
    text[0] = static_cast<char>(r.text.size());
    std::memcpy(text + 1, r.text.data(), r.text.size());
    for (const CheckMethod &m : kEanUpc.method) {
        if (m.compute && m.read) {
            EXPECT_EQ(m.compute(raw.data(), text), m.read(raw.data(), text)) << m.title;
        }
    }
}

// ---- Real symbols, both directions -----------------------------------------------

struct SweepCase {
    Form form;
    int addon;  // 0, 2 or 5 digits
    uint8_t start_word;
    uint8_t struc_word;
};

class EanSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(EanSweep, RandomNumbersDecodeBothWays) {
    const SweepCase c = GetParam();
    std::mt19937 rng(1234u + static_cast<uint32_t>(c.form) * 17u + static_cast<uint32_t>(c.addon) * 3u + c.struc_word);
    std::uniform_int_distribution<int> spm(4, 10), gap(7, 12), place(0, kRingSize - 1);
    std::uniform_real_distribution<double> spread(-0.15, 0.15);
    const size_t main_words = c.form == Form::Ean8 ? 11 : c.form == Form::Upce ? 8 : 15;
    const size_t count = c.addon ? 16 + 2 * static_cast<size_t>(c.addon) - 1 : main_words;
    const int32_t cook_code = c.form == Form::Ean8 && c.addon ? EUADDON : 0;
    for (int i = 0; i < 24; ++i) {
        std::string data = random_data(c.form, rng);
        if (c.addon) data += "+" + digits(rng, c.addon);
        const Encoded enc = encode(zint_symbology(c.form), data, c.addon ? gap(rng) : 0);
        ASSERT_FALSE(enc.runs.empty()) << data;
        const std::string want = expected_text(c.form, enc.text);

        Print print;
        print.ticks = 32.0 * spm(rng);
        print.spread = spread(rng);
        print.jitter = 0.06;
        print.seed = rng();
        const int at = place(rng);  // anywhere in the ring, wrapping included
        const Result fwd = read(lay(enc.runs, print, at), c.start_word, c.struc_word);
        const Result bwd = read(lay(reversed(enc.runs), print, at), c.start_word, c.struc_word);

        for (const Result *r : {&fwd, &bwd}) {
            const bool forwards = r == &fwd;
            SCOPED_TRACE(std::string(form_name(c.form)) + " " + data + (forwards ? " forwards" : " backwards") +
                         " ticks/module " + std::to_string(print.ticks) + " spread " + std::to_string(print.spread) +
                         " hint " + std::to_string(r->hint));
            ASSERT_GT(r->hint, 0);
            ASSERT_EQ(r->position, ring_pos(at + static_cast<int>(enc.runs.size()) + 1));
            EXPECT_EQ(r->direction, forwards ? 1 : 2);
            EXPECT_EQ(r->text, want);
            EXPECT_EQ(r->cook, cook_code);
            EXPECT_EQ(r->verify, 0);
            ASSERT_EQ(r->raw.size(), count + 1);
            expect_methods_agree(*r);
        }
        EXPECT_EQ(fwd.raw, bwd.raw) << data;
    }
}

constexpr uint8_t kDefaultStart = pack_start(0, 3, 4);
constexpr uint8_t kDefaultStruc = pack_struc(1, 0, 0, 1, 0);
constexpr uint8_t kStrictStart = pack_start(2, 3, 4);
constexpr uint8_t kStrictStruc = pack_struc(1, 1, 1, 1, 2);

std::vector<SweepCase> sweep_cases() {
    std::vector<SweepCase> v;
    for (Form f : {Form::Ean13, Form::UpcA, Form::Ean8, Form::Upce})
        for (int addon : {0, 2, 5}) {
            v.push_back({f, addon, kDefaultStart, kDefaultStruc});
            v.push_back({f, addon, kStrictStart, kStrictStruc});
        }
    return v;
}

INSTANTIATE_TEST_SUITE_P(Forms, EanSweep, ::testing::ValuesIn(sweep_cases()),
                         [](const ::testing::TestParamInfo<SweepCase> &info) {
                             std::string n = form_name(info.param.form);
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             n += "_addon" + std::to_string(info.param.addon);
                             n += info.param.struc_word == kDefaultStruc ? "_default" : "_strict";
                             return n;
                         });

// ---- Edge cases on real symbols ----------------------------------------------------

TEST(EanDecode, UpcAGivesThirteenDigitsWithLeadingZero) {
    const Encoded enc = encode(BARCODE_UPCA, "03600029145");
    const Result r = read(lay(enc.runs, Print{}, 3), kDefaultStart, kDefaultStruc);
    EXPECT_EQ(r.text, "0036000291452");
    EXPECT_EQ(r.cook, 0);
    EXPECT_TRUE(r.hint & 3) << r.hint;  // all odd: EAN-8 or EAN-13 forwards
}

TEST(EanDecode, HintsNameTheForm) {
    struct Case {
        int symbology;
        const char *data;
        bool backwards;
        int32_t bit;
    } cases[] = {
        {BARCODE_EANX, "5901234123457", false, 4},  // mixed parity: EAN-13
        {BARCODE_EANX, "96385074", false, 1},       // all odd: EAN-8 / EAN-13
        {BARCODE_EANX, "96385074", true, 1},        // all even: read backwards
        {BARCODE_UPCE, "0123453", false, 8},        // number system 0
        {BARCODE_UPCE, "0123453", true, 128},         {BARCODE_UPCE, "0123453+12", true, 16},
        {BARCODE_EANX, "5901234123457+12", true, 32}, {BARCODE_EANX, "96385074+12345", true, 64},
    };
    for (const Case &c : cases) {
        const Encoded enc = encode(c.symbology, c.data);
        const Result r =
            read(lay(c.backwards ? reversed(enc.runs) : enc.runs, Print{}, 500), kDefaultStart, kDefaultStruc);
        EXPECT_TRUE(r.hint & c.bit) << c.data << (c.backwards ? " backwards" : "") << " hint " << r.hint;
    }
}

// Add-ons of three and four digits: the five-digit add-on cut short.
TEST(EanDecode, AddonOfThreeOrFourDigitsFailsVerification) {
    const Encoded enc = encode(BARCODE_EANX, "5901234123457+12345");
    const size_t main_runs = 59 + 1;  // main symbol and the gap
    for (int kept : {3, 4}) {
        std::vector<double> runs(enc.runs.begin(),
                                 enc.runs.begin() + static_cast<long>(main_runs + 3 + 4 + 6 * (kept - 1)));
        const Result r = read(lay(runs, Print{}, 900), kDefaultStart, kDefaultStruc);
        ASSERT_NE(r.position, 900) << kept;
        EXPECT_EQ(r.raw[0], 16u + 2u * static_cast<uint32_t>(kept) - 1u);
        EXPECT_EQ(r.verify, EADDLEN) << kept;
        EXPECT_EQ(r.text, kept == 3 ? "5901234123457 123" : "5901234123457 1234");
    }
}

TEST(EanDecode, Ean8WithAddonCooksWithAddonError) {
    const Encoded enc = encode(BARCODE_EANX, "9638507+12");
    for (bool backwards : {false, true}) {
        const Result r =
            read(lay(backwards ? reversed(enc.runs) : enc.runs, Print{}, 10), kDefaultStart, kDefaultStruc);
        EXPECT_EQ(r.text, "96385074 12");
        EXPECT_EQ(r.cook, EUADDON);
        EXPECT_EQ(r.verify, 0);
    }
}

// Quiet-zone level 3 after the symbol: 7 modules behind an EAN-13 read
// forwards, 11 behind one read backwards (its left quiet zone).
TEST(EanDecode, TrailingQuietZoneLevelThree) {
    const Encoded enc = encode(BARCODE_EANX, "5901234123457");
    struct Case {
        bool backwards;
        double trail;
        bool decodes;
    } cases[] = {
        {false, 6.9, false},
        {false, 7.2, true},
        {true, 10.8, false},
        {true, 11.2, true},
    };
    const uint8_t struc = pack_struc(1, 0, 0, 1, 3);
    for (const Case &c : cases) {
        Print print;
        print.trail = c.trail;
        const Laid laid = lay(c.backwards ? reversed(enc.runs) : enc.runs, print, 40);
        const Result r = read(laid, kDefaultStart, struc);
        EXPECT_EQ(r.position != laid.start, c.decodes) << c.trail << (c.backwards ? " backwards" : "");
        // Level 0 takes any margin.
        EXPECT_NE(read(laid, kDefaultStart, kDefaultStruc).position, laid.start);
    }
}

TEST(EanDecode, NoSymbolNoDecode) {
    // Too few elements, then elements of no symbol at all.
    const Encoded enc = encode(BARCODE_EANX, "5901234123457");
    std::vector<double> runs(enc.runs.begin(), enc.runs.begin() + 30);
    Laid laid = lay(runs, Print{}, 0);
    uint32_t values[MERVO_RAWSIZE] = {};
    EXPECT_EQ(ops::ean.decode(values, laid.start, laid.end, 0xFF, kDefaultStruc), laid.start);
    laid = lay(std::vector<double>(80, 3.0), Print{}, 0);
    EXPECT_EQ(ops::ean.decode(values, laid.start, laid.end, 0xFF, kDefaultStruc), laid.start);
    EXPECT_EQ(values[0], 0u);
}

// UPC-E modules drawn from the number sets: digit 1 to 6 in set A (odd) or
// B (even) by the number system and check digit, between the normal start
// guard and the UPC-E end guard. libzint refuses the invalid forms.
std::vector<double> upce_runs(int ns, const char *six, int check) {
    static const char *kSetA[10] = {"0001101", "0011001", "0010011", "0111101", "0100011",
                                    "0110001", "0101111", "0111011", "0110111", "0001011"};
    static constexpr int kOddDigits[10] = {7, 11, 13, 14, 19, 25, 28, 21, 22, 26};  // digits 2-6
    const int odd = ns ? kOddDigits[check] ^ 31 : kOddDigits[check];
    std::string modules = "101";
    for (int i = 0; i < 6; ++i) {
        std::string a = kSetA[six[i] - '0'];
        const bool is_odd = i == 0 ? ns == 1 : ((odd >> (5 - i)) & 1) != 0;
        if (!is_odd) {  // set B: set A complemented and reversed
            for (char &m : a) m = m == '1' ? '0' : '1';
            std::reverse(a.begin(), a.end());
        }
        modules += a;
    }
    modules += "010101";
    std::vector<double> runs;
    for (size_t i = 0; i < modules.size(); ++i) {
        if (i > 0 && modules[i] == modules[i - 1])
            runs.back() += 1;
        else
            runs.push_back(1);
    }
    return runs;
}

TEST(EanDecode, UpceInvalidFormsDecodeWithQuestionMark) {
    // The drawn symbol matches libzint's for a valid form.
    const Encoded valid = encode(BARCODE_UPCE, "0123453");
    ASSERT_EQ(valid.text, "01234531");
    EXPECT_EQ(upce_runs(0, "123453", 1), valid.runs);

    struct Case {
        int ns;
        const char *six;
        int check;
        const char *text;
    } cases[] = {
        {0, "121453", 2, "0012100000?52"},  // last digit 3, third digit 1
        {1, "123004", 7, "01123000000?7"},  // last digit 4, fourth digit 0
        {0, "123407", 4, "00123400000?4"},  // last digit 7, fifth digit 0
    };
    for (const Case &c : cases) {
        for (bool backwards : {false, true}) {
            const std::vector<double> runs = upce_runs(c.ns, c.six, c.check);
            const Result r = read(lay(backwards ? reversed(runs) : runs, Print{}, 77), kDefaultStart, kDefaultStruc);
            EXPECT_EQ(r.text, c.text) << c.six << (backwards ? " backwards" : "");
            EXPECT_EQ(r.cook, ESTRUCT) << c.six;
            EXPECT_EQ(r.verify, 0) << c.six;
        }
    }
}

// A misprinted check digit still decodes, both ways; the check-digit method
// then disagrees.
TEST(EanDecode, WrongCheckDigitStillDecodes) {
    const Encoded right = encode(BARCODE_EANX, "590123412345");  // check digit 7
    const Encoded other = encode(BARCODE_EANX, "590123412346");  // check digit 4
    ASSERT_EQ(right.text, "5901234123457");
    ASSERT_EQ(other.text, "5901234123464");
    std::vector<double> runs = right.runs;
    std::copy(other.runs.begin() + 52, other.runs.begin() + 56, runs.begin() + 52);  // last right digit
    for (bool backwards : {false, true}) {
        const Result r = read(lay(backwards ? reversed(runs) : runs, Print{}, 600), kDefaultStart, kDefaultStruc);
        EXPECT_EQ(r.text, "5901234123454") << backwards;
        EXPECT_EQ(r.verify, 0);
        std::vector<uint32_t> raw(r.raw);
        raw.resize(MERVO_RAWSIZE);
        char text[MERVO_TEXTSIZE] = {13};
        std::memcpy(text + 1, r.text.data(), 13);
        EXPECT_NE(cd_ean_compute(raw.data(), text), cd_ean_read(raw.data(), text));
    }
}

// ---- Verification on crafted values --------------------------------------------------

// EAN-13 5901234123457 with the add-on 12, as the decoder stores it.
std::vector<uint32_t> good_ean13_addon() {
    std::vector<uint32_t> v(MERVO_RAWSIZE, 0);
    const uint32_t words[] = {19,     42,     16 + 9, 0,      1,      16 + 2, 16 + 3, 4,      43, 48 + 1,
                              48 + 2, 48 + 3, 48 + 4, 48 + 5, 48 + 7, 44,     46,     16 + 1, 47, 16 + 2};
    std::copy(std::begin(words), std::end(words), v.begin());
    return v;
}

TEST(EanVerify, ErrorCodes) {
    struct Case {
        const char *what;
        int word;
        uint32_t value;
        int32_t code;
    } cases[] = {
        {"good", 0, 19, 0},
        {"empty", 0, 0, ENOCODE},
        {"start undecodable", 1, BADCHAR, BADSTART},
        {"no start", 1, 44, ESTART},
        {"left digit undecodable", 3, BADCHAR, EBADCHAR},
        {"left digit not a digit", 3, 16 + 12, ENDIGIT},
        {"right digit undecodable", 10, BADCHAR, EBADCHAR},
        {"right digit even", 10, 32 + 2, EPARITY},
        {"end undecodable", 15, BADCHAR, EBADSTOP},
        {"no end", 15, 42, ESTOP},
        {"main symbol alone", 0, 15, 0},
        {"three-digit add-on", 0, 21, EADDLEN},
        {"add-on guard undecodable", 16, BADCHAR, BADSTART},
        {"add-on guard", 16, 47, EADDELIM},
        {"add-on digit of set C", 19, 48 + 2, EPARITY},
        {"add-on delineator", 18, 58, EADDELIM},
    };
    for (const Case &c : cases) {
        std::vector<uint32_t> v = good_ean13_addon();
        v[static_cast<size_t>(c.word)] = c.value;
        if (c.value == 21) v[20] = 47, v[21] = 16 + 3;
        EXPECT_EQ(ops::ean.verify(v.data()), c.code) << c.what;
    }
}

TEST(EanVerify, Ean8AndUpce) {
    std::vector<uint32_t> ean8(MERVO_RAWSIZE, 0);
    const uint32_t e8[] = {11, 42, 16 + 9, 16 + 6, 16 + 3, 16 + 8, 43, 48 + 5, 48, 48 + 7, 48 + 4, 44};
    std::copy(std::begin(e8), std::end(e8), ean8.begin());
    EXPECT_EQ(ops::ean.verify(ean8.data()), 0);
    ean8[3] = 6;  // an EAN-8 has no even left digits
    EXPECT_EQ(ops::ean.verify(ean8.data()), EPARITY);
    ean8[3] = 16 + 6;
    ean8[6] = BADCHAR;
    EXPECT_EQ(ops::ean.verify(ean8.data()), EBADCENTRE);

    std::vector<uint32_t> upce(MERVO_RAWSIZE, 0);
    const uint32_t ue[] = {8, 42, 1, 2, 16 + 3, 16 + 4, 16 + 5, 3, 45};
    std::copy(std::begin(ue), std::end(ue), upce.begin());
    EXPECT_EQ(ops::ean.verify(upce.data()), 0);
    // Its add-on is checked too.
    for (int i = 9; i < 16; ++i) upce[static_cast<size_t>(i)] = 58;
    const uint32_t add[] = {46, 16 + 1, 47, 16 + 2, 47, 3};
    std::copy(std::begin(add), std::end(add), upce.begin() + 16);
    upce[0] = 21;
    EXPECT_EQ(ops::ean.verify(upce.data()), EADDLEN);
}

// ---- Text on crafted values ------------------------------------------------------------

// UPC-E values for six digits with number system `ns` and check digit `cd`:
// the parity of digits 2 to 6 carries the check digit (the add-on table),
// inverted for number system 1, and digit 1 is even for number system 0.
std::vector<uint32_t> upce_values(const char *six, int ns, int cd) {
    static constexpr int kTable[10] = {7, 11, 13, 14, 19, 25, 28, 21, 22, 26};
    std::vector<uint32_t> v(MERVO_RAWSIZE, 0);
    v[0] = 8;
    v[1] = 42;
    v[8] = 45;
    const int odd = ns ? kTable[cd] ^ 31 : kTable[cd];
    v[2] = static_cast<uint32_t>(six[0] - '0') + (ns ? 16u : 0u);
    for (int i = 1; i < 6; ++i)
        v[static_cast<size_t>(i + 2)] = static_cast<uint32_t>(six[i] - '0') + (((odd >> (5 - i)) & 1) ? 16u : 0u);
    return v;
}

std::pair<std::string, int32_t> cook(const std::vector<uint32_t> &v) {
    char text[MERVO_TEXTSIZE] = {};
    const int32_t code = ops::ean.cook(text, v.data());
    return {std::string(text + 1, static_cast<size_t>(static_cast<uint8_t>(text[0]))), code};
}

TEST(EanCook, UpceExpansion) {
    struct Case {
        const char *six;
        int ns, cd;
        const char *text;
        int32_t code;
    } cases[] = {
        {"123450", 0, 5, "0012000003455", 0},       {"123453", 0, 1, "0012300000451", 0},
        {"123414", 1, 9, "0112340000019", 0},       {"123457", 0, 3, "0012345000073", 0},
        {"121453", 0, 2, "0012100000?52", ESTRUCT},  // third digit 1 with last digit 3
        {"123004", 0, 2, "00123000000?2", ESTRUCT}, {"123407", 0, 2, "00123400000?2", ESTRUCT},
    };
    for (const Case &c : cases) {
        const auto [text, code] = cook(upce_values(c.six, c.ns, c.cd));
        EXPECT_EQ(text, c.text) << c.six;
        EXPECT_EQ(code, c.code) << c.six;
    }
}

TEST(EanCook, UndecodableCharacters) {
    std::vector<uint32_t> v = good_ean13_addon();
    EXPECT_EQ(cook(v), std::make_pair(std::string("5901234123457 12"), 0));

    v[10] = BADCHAR;
    auto [text, code] = cook(v);
    EXPECT_EQ(text, std::string("59012341\xFF") + "3457 12");
    EXPECT_EQ(code, EBADCHAR);

    // Left parity odd-odd-odd-even-even-even is no first digit.
    v = good_ean13_addon();
    v[2] = 16 + 9, v[3] = 16, v[4] = 16 + 1, v[5] = 2, v[6] = 3, v[7] = 4;
    std::tie(text, code) = cook(v);
    EXPECT_EQ(text[0], '\xFF');
    EXPECT_EQ(code, EPARITY);

    v = upce_values("123453", 0, 1);
    v[5] = BADCHAR;  // no digit, and no check digit from the parity either
    std::tie(text, code) = cook(v);
    EXPECT_EQ(text, std::string("0012300000\xFF") + "5\xFF");
    EXPECT_EQ(code, EBADCHAR);
}

// The traditional measurement's character patterns (1 = light module), from
// number set A as the symbology tables list it (1 = dark): set A light where
// A is dark's complement, set C its complement (A's dark modules light), set B
// A mirrored, and the right-hand B its complement. Digits 1, 2, 7 and 8 carry
// 2/13 module of bar-width adjustment, added for sets B and C and taken away
// for A, the other way round for 7 and 8. Every other value: guards by their
// own rows, anything else covers four elements undecoded.
TEST(EanCharpattern, EveryValue) {
    constexpr uint32_t kSetADark[10] = {0b0001101, 0b0011001, 0b0010011, 0b0111101, 0b0100011,
                                        0b0110001, 0b0101111, 0b0111011, 0b0110111, 0b0001011};
    auto mirror = [](uint32_t v) {
        uint32_t r = 0;
        for (int i = 0; i < 7; ++i)
            if ((v >> i) & 1u) r |= 1u << (6 - i);
        return r;
    };
    // value, then what charpattern writes: COUNT, SELEM, PATT, CMODS, DKTOT
    struct Marker {
        uint32_t value;
        uint16_t count, selem;
        uint32_t patt;
        uint16_t cmods;
        float dktot;
    };
    const std::vector<Marker> markers = {
        {42, 3, 3, 2, 3, 2.0f}, {44, 3, 3, 2, 3, 2.0f}, {43, 5, 5, 21, 5, 2.0f}, {45, 6, 6, 42, 6, 3.0f},
        {46, 4, 3, 4, 4, 3.0f}, {47, 2, 2, 2, 2, 1.0f}, {58, 0, 0, 0, 0, 0.0f},
    };
    for (uint32_t value = 0; value < 300; ++value) {
        CHARGAIN_T cg{};
        cg.CMODS = 99, cg.PATT = 99, cg.DKTOT = 99.0f;  // left alone where not set
        ops::ean.charpattern(&cg, value);
        const uint32_t d = value & 0xFu;
        const auto marker =
            std::find_if(markers.begin(), markers.end(), [&](const Marker &m) { return m.value == value; });
        if (marker != markers.end()) {
            EXPECT_EQ(cg.COUNT, marker->count) << value;
            EXPECT_EQ(cg.SELEM, marker->selem) << value;
            EXPECT_EQ(cg.PATT, marker->patt) << value;
            EXPECT_EQ(cg.CMODS, marker->cmods) << value;
            EXPECT_EQ(cg.DKTOT, marker->dktot) << value;
        } else if (value >= 64 || d > 9) {
            EXPECT_EQ(cg.COUNT, 4) << value;
            EXPECT_EQ(cg.SELEM, 0) << value;
            EXPECT_EQ(cg.PATT, 99u) << value;
            EXPECT_EQ(cg.CMODS, 99) << value;
            EXPECT_EQ(cg.DKTOT, 99.0f) << value;
        } else {
            const bool odd = (value & 16) != 0, right = (value & 32) != 0;
            const uint32_t a = kSetADark[d];
            const uint32_t light = odd ? (right ? a : ~a & 0x7Fu) : (right ? ~mirror(a) & 0x7Fu : mirror(a));
            float adjust = odd == right ? 2.0f / 13.0f : -2.0f / 13.0f;
            if (d == 7 || d == 8) adjust = -adjust;
            const float dark =
                static_cast<float>(7 - std::popcount(light)) + (d == 1 || d == 2 || d == 7 || d == 8 ? adjust : 0.0f);
            EXPECT_EQ(cg.COUNT, 4) << value;
            EXPECT_EQ(cg.SELEM, 4) << value;
            EXPECT_EQ(cg.CMODS, 7) << value;
            EXPECT_EQ(cg.PATT, light) << value;
            EXPECT_EQ(cg.DKTOT, dark) << value;
        }
    }
}

// ---- Through the engine: rendered sweeps, live and stored ----------------------

using host::Feed;

struct Mode {
    Feed feed;
    int32_t flags;
    const char *name;
    double noise;  // the derivative detector wants a quiet signal
};

// Live: derivative detector (1) and peak detector with running averages
// (33); stored: the default methods and the peak detector (method 5).
constexpr Mode kLiveModes[] = {{Feed::Live16, 33, "live16 peak averaged", 0.01},
                               {Feed::Live8, 1, "live8 derivative", 0.002}};
constexpr Mode kStoredModes[] = {{Feed::Stored16, 0, "stored default", 0.002},
                                 {Feed::Stored8, 1 << 5, "stored method 5", 0.01}};

struct EngineRead {
    bool decoded = false;
    std::string text;
    uint16_t flags = 0;
    std::vector<uint32_t> raw;
    int32_t formerr = 1;
    CHKDIGIT_T check[MAX_CDFUNC]{};
};

EngineRead sweep(const testkit::Profile &profile, Feed feed, int32_t flags) {
    EngineRead r;
    if (const BARCODE_T *b = host::feed_sweep(profile, feed, flags)) {
        r.decoded = b->SYMB == EAN;
        r.text = host::text(b->COOKED);
        r.flags = b->FLAGS;
        r.raw.assign(b->RAW, b->RAW + 1 + std::min<uint32_t>(b->RAW[0], MERVO_RAWSIZE - 1));
        r.formerr = b->FORMERR;
        std::copy(b->CHKDIGIT, b->CHKDIGIT + MAX_CDFUNC, r.check);
    }
    return r;
}

class EanLive : public ::testing::TestWithParam<SweepCase> {
  protected:
    void SetUp() override {
        host::start();
        mervo_scanupto(1);
    }
};

TEST_P(EanLive, RenderedSymbolsLiveAndStored) {
    const SweepCase c = GetParam();
    std::mt19937 rng(77u + static_cast<uint32_t>(c.form) * 31u + static_cast<uint32_t>(c.addon));
    static constexpr double kSpread[] = {-0.15, -0.08, 0.0, 0.08, 0.15};
    const size_t main_words = c.form == Form::Ean8 ? 11 : c.form == Form::Upce ? 8 : 15;
    const size_t count = c.addon ? 16 + 2 * static_cast<size_t>(c.addon) - 1 : main_words;
    const int32_t cook_code = c.form == Form::Ean8 && c.addon ? EUADDON : 0;
    for (int i = 0; i < 20; ++i) {
        std::string data = random_data(c.form, rng);
        if (c.addon) data += "+" + digits(rng, c.addon);
        testkit::EncodeOptions options;
        if (c.addon) options.option_2 = 7 + i % 6;  // add-on gap
        const testkit::Symbol sym = testkit::encode(zint_symbology(c.form), data, options);
        ASSERT_TRUE(sym.ok()) << data << ": " << sym.error;
        const std::string want = expected_text(c.form, sym.text);
        for (bool backwards : {false, true}) {
            for (const Mode &m : {kLiveModes[i % 2], kStoredModes[i % 2]}) {
                testkit::RenderParams params;
                params.samples_per_module = 4 + (i + (backwards ? 3 : 0)) % 7;  // 4 .. 10
                params.ink_spread = kSpread[(i + (backwards ? 2 : 0)) % 5];
                params.blur_sigma = 0.25;
                params.noise = m.noise;
                params.seed = static_cast<uint32_t>(i + 1);
                params.quiet_left = params.quiet_right = 12;
                params.backwards = backwards;
                const testkit::Profile profile = testkit::render(sym.pattern(), params);
                ASSERT_TRUE(profile.ok()) << profile.error;
                EngineRead r = sweep(profile, m.feed, m.flags);
                SCOPED_TRACE(std::string(m.name) + " " + data + (backwards ? " backwards" : "") + " spm " +
                             std::to_string(params.samples_per_module) + " spread " +
                             std::to_string(params.ink_spread));
                ASSERT_TRUE(r.decoded);
                EXPECT_EQ(r.text, want);
                EXPECT_EQ((r.flags & BARCODE_REVERSED) != 0, backwards);
                EXPECT_EQ(r.formerr, cook_code);
                ASSERT_EQ(r.raw.size(), count + 1);
                r.raw.resize(MERVO_RAWSIZE);
                EXPECT_EQ(ops::ean.verify(r.raw.data()), 0);
                for (const CHKDIGIT_T &cd : r.check) EXPECT_EQ(cd.CDR, cd.CDC);
            }
        }
    }
}

std::vector<SweepCase> live_cases() {
    std::vector<SweepCase> v;
    for (Form f : {Form::Ean13, Form::UpcA, Form::Ean8, Form::Upce})
        for (int addon : {0, 2, 5}) v.push_back({f, addon, kDefaultStart, kDefaultStruc});
    return v;
}

INSTANTIATE_TEST_SUITE_P(Forms, EanLive, ::testing::ValuesIn(live_cases()),
                         [](const ::testing::TestParamInfo<SweepCase> &info) {
                             std::string n = form_name(info.param.form);
                             n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                             return n + "_addon" + std::to_string(info.param.addon);
                         });

}  // namespace
}  // namespace tarnix
