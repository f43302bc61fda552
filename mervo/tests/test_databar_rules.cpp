// GS1 DataBar rules: the number tables proven on libzint symbols laid into
// the element ring (every group of every character kind, every finder and
// every Limited check character), and the structure check, text, check
// values, character patterns and row joining on chosen entries.
#include <gtest/gtest.h>
#include <zint.h>

#include <array>
#include <bitset>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "databar/databar.h"
#include "databar_symbols.h"
#include "decoders/descriptors.h"
#include "engine_host.h"
#include "symbology_ops.h"

namespace tarnix {
namespace {

using namespace databar;

constexpr uint8_t kDefaultStruc = pack_struc(1, 0, 0, 1, 0);

// What the descriptor makes of a laid symbol, tried as the search tries it:
// from the margin on, at the first position whose start test leads to a
// decode.
struct Result {
    int32_t start = -1;  // where it decoded
    Decoded found{-1, 0};
    std::vector<uint32_t> raw;
    std::string text;
    int32_t cook = 1;
    int32_t verify = 1;
};

Result read(const dbsym::Laid &laid, uint8_t struc = kDefaultStruc) {
    Result r;
    for (int c = laid.start; ring_distance(c, laid.end) > 0 && ring_distance(laid.start, c) < 3; ++c) {
        const int32_t hint = ops::databar.starttest(ring_pos(c), 0);
        if (hint <= 0) continue;
        uint32_t values[MERVO_RAWSIZE] = {};
        const Decoded found = ops::databar.read(values, ring_pos(c), laid.end, hint, struc);
        if (found.end == ring_pos(c)) continue;
        r.start = ring_pos(c);
        r.found = found;
        r.raw.assign(values, values + 1 + values[0]);
        char text[MERVO_TEXTSIZE] = {};
        r.cook = ops::databar.cook(text, values);
        r.text.assign(text + 1, static_cast<size_t>(static_cast<uint8_t>(text[0])));
        r.verify = ops::databar.verify(values);
        return r;
    }
    return r;
}

// A RAW buffer of the given entries.
std::array<uint32_t, MERVO_RAWSIZE> raw_of(std::initializer_list<uint32_t> entries) {
    std::array<uint32_t, MERVO_RAWSIZE> raw{};
    raw[0] = static_cast<uint32_t>(entries.size());
    std::copy(entries.begin(), entries.end(), raw.begin() + 1);
    return raw;
}

std::string cooked(const std::array<uint32_t, MERVO_RAWSIZE> &raw, int32_t *result = nullptr) {
    char text[MERVO_TEXTSIZE] = {};
    const int32_t r = ops::databar.cook(text, raw.data());
    if (result) *result = r;
    return {text + 1, static_cast<size_t>(static_cast<uint8_t>(text[0]))};
}

// The entries of an Omnidirectional symbol with these four characters and
// the finders their checksum calls for.
std::array<uint32_t, MERVO_RAWSIZE> omni_raw(uint32_t outer_left, uint32_t inner_left, uint32_t inner_right,
                                             uint32_t outer_right, uint32_t left_finder, uint32_t right_finder) {
    return raw_of({guard_entry(true), outer_left, left_finder | kFinderFlag,
                   inner_left | kMirroredFlag | kDarkFirstFlag, inner_right | kDarkFirstFlag,
                   right_finder | kFinderFlag | kMirroredFlag | kDarkFirstFlag, outer_right | kMirroredFlag,
                   guard_entry(false)});
}

// ---- The tables, proven on libzint symbols ------------------------------------------

// A number of the symbol's characters: 4537077 * (1597 * outer left + inner
// left) + 1597 * outer right + inner right.
std::string omni_data(uint64_t ol, uint64_t il, uint64_t ir, uint64_t orr) {
    const uint64_t v = 4537077ull * (1597 * ol + il) + 1597 * orr + ir;
    std::string s = std::to_string(v);
    return std::string(13 - s.size(), '0') + s;
}

// The first or last value of group k of a table.
template <size_t N>
uint32_t group_end(const std::array<Group, N> &groups, size_t k, uint32_t values, bool last) {
    if (!last) return groups[k].first_value;
    return (k + 1 < N ? groups[k + 1].first_value : values) - 1;
}

TEST(DataBarTables, OmniCharacterGroupsAndFinders) {
    host::start();
    // Every outer group against every inner group, at both ends of each group
    // (below the linkage flag the outer left character reaches groups 0 to 2
    // only, the outer right one all five); then random numbers, which bring
    // every finder value to both sides.
    std::vector<std::string> data;
    for (size_t g = 0; g < kOuterGroups.size(); ++g)
        for (size_t h = 0; h < kInnerGroups.size(); ++h)
            for (bool last : {false, true}) {
                const uint32_t outer = group_end(kOuterGroups, g, kOuterValues, last);
                const uint32_t outer_left =
                    std::min(group_end(kOuterGroups, std::min<size_t>(g, 2), kOuterValues, last), 1379u);
                const uint32_t inner = group_end(kInnerGroups, h, kInnerValues, last);
                data.push_back(omni_data(outer_left, inner, kInnerValues - 1 - inner, outer));
            }
    std::mt19937 rng(2024);
    for (int i = 0; i < 150; ++i) data.push_back(dbsym::random_data(dbsym::kOmni, rng));

    std::set<uint32_t> outer_groups, inner_groups, left_finders, right_finders;
    auto group_of = [](const auto &groups, uint32_t v) {
        uint32_t k = 0;
        for (uint32_t i = 0; i < groups.size(); ++i)
            if (v >= groups[i].first_value) k = i;
        return k;
    };
    for (const std::string &d : data) {
        const testkit::Symbol s = dbsym::encode(dbsym::kOmni, d);
        ASSERT_TRUE(s.ok()) << d << ": " << s.error;
        const Result r = read(dbsym::lay(s.pattern(), 100, 300));
        ASSERT_EQ(r.raw.size(), 9u) << d;
        EXPECT_EQ(r.text, dbsym::gtin_of(s)) << d;
        EXPECT_EQ(r.cook, 0);
        EXPECT_EQ(r.verify, 0);
        EXPECT_EQ(parity_compute(r.raw.data(), nullptr), parity_read(r.raw.data(), nullptr)) << d;
        for (int i : {2, 7}) outer_groups.insert(group_of(kOuterGroups, entry_value(r.raw[static_cast<size_t>(i)])));
        for (int i : {4, 5}) inner_groups.insert(group_of(kInnerGroups, entry_value(r.raw[static_cast<size_t>(i)])));
        left_finders.insert(entry_value(r.raw[3]));
        right_finders.insert(entry_value(r.raw[6]));
    }
    EXPECT_EQ(outer_groups.size(), kOuterGroups.size());
    EXPECT_EQ(inner_groups.size(), kInnerGroups.size());
    EXPECT_EQ(left_finders.size(), kFinders.size());
    EXPECT_EQ(right_finders.size(), kFinders.size());
}

TEST(DataBarTables, LimitedGroupsAndCheckCharacters) {
    host::start();
    std::mt19937 rng(89);
    std::set<uint32_t> left_groups, right_groups, checks;
    auto group_of = [](uint32_t v) {
        uint32_t k = 0;
        for (uint32_t i = 0; i < kLimitedGroups.size(); ++i)
            if (v >= kLimitedGroups[i].first_value) k = i;
        return k;
    };
    // Random numbers cover the check characters; the first and last value
    // of each group as the right character, the left one as far as numbers
    // below the linkage flag reach (groups 0 to 2).
    std::vector<std::string> data;
    for (int i = 0; i < 900; ++i) data.push_back(dbsym::random_data(dbsym::kLimited, rng));
    for (size_t g = 0; g < kLimitedGroups.size(); ++g) {
        const uint64_t first = kLimitedGroups[g].first_value;
        const uint64_t last = (g + 1 < kLimitedGroups.size() ? kLimitedGroups[g + 1].first_value : kLimitedValues) - 1;
        const uint64_t left = g == 1 ? 183064 : g == 2 ? 993000 : 0;
        for (uint64_t right : {first, last}) {
            std::string s = std::to_string(kLimitedValues * left + right);
            data.push_back(std::string(13 - s.size(), '0') + s);
        }
    }
    for (const std::string &d : data) {
        const testkit::Symbol s = dbsym::encode(dbsym::kLimited, d);
        ASSERT_TRUE(s.ok()) << d << ": " << s.error;
        const Result r = read(dbsym::lay(s.pattern(), 100, 700));
        ASSERT_EQ(r.raw.size(), 6u) << d;
        EXPECT_EQ(r.text, dbsym::gtin_of(s)) << d;
        EXPECT_EQ(r.verify, 0);
        EXPECT_EQ(parity_compute(r.raw.data(), nullptr), parity_read(r.raw.data(), nullptr)) << d;
        left_groups.insert(group_of(entry_value(r.raw[2])));
        right_groups.insert(group_of(entry_value(r.raw[4])));
        checks.insert(entry_value(r.raw[3]));
    }
    EXPECT_EQ(left_groups.size(), 3u);
    EXPECT_EQ(right_groups.size(), kLimitedGroups.size());
    EXPECT_EQ(checks.size(), kLimitedChecks.size());
}

// Expanded characters and finders, read pair by pair from libzint's Expanded
// symbols: every character decodes, gives back its own widths, and every
// group and finder occurs.
TEST(DataBarTables, ExpandedCharactersAndFinders) {
    const char *data[] = {
        "[01]98898765432106[3202]012345[15]991231",
        "[01]90012345678908[3103]001750",
        "[10]ABCDEFGHIJKLMNOPQRST[21]UVWXYZ0123456789",
        "[90]abcdefghijklm[91]%&*+-./:;<=>?_",
        "[01]00012345678905[10]ABC123[21]12345678901234567890",
        "[8200]http://www.example.com/abc",
        "[11]991231[17]201231[3932]978123456[8008]2103111012",
        "[01]12345678901231[3922]1234567890123[7003]2103111012",
    };
    std::set<uint32_t> groups, finders;
    int characters = 0;
    for (const char *d : data) {
        testkit::EncodeOptions gs1;
        gs1.input_mode = GS1_MODE;
        const testkit::Symbol s = testkit::encode(BARCODE_DBAR_EXP, d, gs1);
        ASSERT_TRUE(s.ok()) << d << ": " << s.error;
        // In modules, as ticks of 100: the guard bar, then pairs of 21
        // elements with the finder 8 elements in.
        std::vector<uint32_t> w;
        for (double x : s.pattern().widths) w.push_back(static_cast<uint32_t>(x * 100));
        w.push_back(1200);
        for (size_t f = 9; f + 5 <= w.size(); f += 21) {
            const Finder finder = read_finder(&w[f]);
            ASSERT_TRUE(finder.valid && finder.expanded) << d << " at " << f;
            finders.insert(finder.value);
            const bool upright = finder.orientation == Orientation::kUpright;
            auto check = [&](const uint32_t *widths, int anchor) {
                const uint32_t v = read_character(Kind::kExpanded, widths, finder.sum, anchor);
                ASSERT_NE(v, BADCHAR) << d << " finder at " << f;
                int regenerated[8];
                ASSERT_TRUE(character_widths(Kind::kExpanded, v, regenerated));
                for (int i = 0; i < 8; ++i) EXPECT_EQ(regenerated[i] * 100u, widths[i]) << d << " value " << v;
                for (uint32_t g = 0; g < kExpandedGroups.size(); ++g)
                    if (v >= kExpandedGroups[g].first_value &&
                        (g + 1 == kExpandedGroups.size() || v < kExpandedGroups[g + 1].first_value))
                        groups.insert(g);
                ++characters;
            };
            check(&w[f - 8], upright ? finder.a : 1);
            // The last pair may lack its right character: then only the
            // guard's two elements follow the finder.
            if (s.pattern().size() - (f + 5) >= 10) {
                uint32_t right[9];
                for (int i = 0; i < 9; ++i) right[i] = w[f + 12 - static_cast<size_t>(i)];
                check(right, upright ? 1 : finder.a);
            }
        }
    }
    EXPECT_GT(characters, 40);
    EXPECT_EQ(groups.size(), kExpandedGroups.size());
    EXPECT_EQ(finders.size(), kExpandedFinders.size());
}

// Every set the rules of a kind let through numbers inside its group, and no
// two such sets share a number: the leading-element limits and widest
// elements keep out exactly what the numbering cannot place.
TEST(DataBarTables, EverySetTheRulesAcceptHasItsOwnValue) {
    struct KindCase {
        Kind kind;
        uint32_t values;
    } kinds[] = {{Kind::kOuter, kOuterValues}, {Kind::kInner, kInnerValues}, {Kind::kExpanded, kExpandedValues}};
    for (const KindCase &k : kinds) {
        std::vector<int> seen(k.values, 0);
        int m[8];
        // Every way of laying out the character's modules in 8 elements.
        auto walk = [&](auto &&self, int left, int at) -> void {
            if (at == 7) {
                m[7] = left;
                const uint32_t v = character_value(k.kind, m);
                if (v != BADCHAR) {
                    ASSERT_LT(v, k.values);
                    ++seen[v];
                }
                return;
            }
            for (int w = 1; w <= left - (7 - at); ++w) {
                m[at] = w;
                self(self, left - w, at + 1);
            }
        };
        walk(walk, modules_of(k.kind), 0);
        for (uint32_t v = 0; v < k.values; ++v) {
            ASSERT_EQ(seen[v], 1) << modules_of(k.kind) << "-module value " << v;
            int w[8];
            ASSERT_TRUE(character_widths(k.kind, v, w));
            EXPECT_EQ(character_value(k.kind, w), v);
        }
    }
    // Limited (14 elements, too many layouts to walk): every 97th value and
    // the ends of each group go there and back; numbers beyond the last value have no widths.
    int w[14];
    for (uint32_t v = 0; v < kLimitedValues; v += 97) {
        ASSERT_TRUE(character_widths(Kind::kLimited, v, w)) << v;
        ASSERT_EQ(character_value(Kind::kLimited, w), v);
    }
    for (const Group &g : kLimitedGroups) {
        for (uint32_t v : {g.first_value, g.first_value ? g.first_value - 1 : 0}) {
            ASSERT_TRUE(character_widths(Kind::kLimited, v, w)) << v;
            EXPECT_EQ(character_value(Kind::kLimited, w), v);
        }
    }
    EXPECT_FALSE(character_widths(Kind::kLimited, kLimitedValues, w));
    EXPECT_FALSE(character_widths(Kind::kOuter, kOuterValues, w));
    EXPECT_FALSE(character_widths(Kind::kInner, kInnerValues, w));
}

// ---- Edge cases of the decode ------------------------------------------------------

TEST(DataBarDecode, InnerCharacterLeadingWithFiveModulesIsRefused) {
    // 9 modules in the odd elements: a first element of 5 or 6 numbers past
    // the 48 odd sets of the group, onto the next group value's widths.
    const int leading4[8] = {4, 3, 3, 1, 1, 1, 1, 1};
    const int leading5[8] = {5, 3, 2, 1, 1, 1, 1, 1};
    const int leading6[8] = {6, 3, 1, 1, 1, 1, 1, 1};
    EXPECT_NE(character_value(Kind::kInner, leading4), BADCHAR);
    EXPECT_EQ(character_value(Kind::kInner, leading5), BADCHAR);
    EXPECT_EQ(character_value(Kind::kInner, leading6), BADCHAR);
    const int odd5[4] = {5, 2, 1, 1};
    EXPECT_GE(set_value(odd5, 4, 6, true), kInnerGroups[2].multiplier);

    // The same in a symbol: the inner left character (printed mirrored, its
    // first element at the middle of the symbol) redrawn with the refused
    // widths. It no longer decodes; without the structure rule against
    // undecodable characters the symbol reads with that entry BADCHAR.
    host::start();
    const testkit::Symbol s = dbsym::encode(dbsym::kOmni, "1234567890123");
    ASSERT_TRUE(s.ok());
    testkit::Pattern p = s.pattern();
    for (int i = 0; i < 8; ++i) p.widths[21 - static_cast<size_t>(i)] = leading5[i];
    EXPECT_EQ(read(dbsym::lay(p, 100, 10)).start, -1);
    const Result r = read(dbsym::lay(p, 100, 10), 0);
    ASSERT_EQ(r.raw.size(), 9u);
    EXPECT_EQ(r.raw[4], BADCHAR);
    EXPECT_NE(r.raw[2], BADCHAR);
    EXPECT_NE(r.raw[5], BADCHAR);
}

TEST(DataBarDecode, IncompleteFirstPairFails) {
    host::start();
    const testkit::Symbol s = dbsym::encode(dbsym::kStacked, "1234567890123");
    ASSERT_EQ(s.bar_rows(), 2u);
    // The upper row read forwards ends with the first pair's right character
    // (inner left) and the guard bar: with 2 or more of its elements gone,
    // fewer than 8 elements follow the finder, even counting the guard and the
    // trailing margin, and the pair is incomplete.
    const Result whole = read(dbsym::lay(s.row_pattern(0), 100, 40));
    ASSERT_NE(whole.start, -1);
    for (long cut : {2, 3, 7}) {
        testkit::Pattern p = s.row_pattern(0);
        p.widths.erase(p.widths.end() - cut - 1, p.widths.end() - 1);
        for (uint8_t struc : {kDefaultStruc, uint8_t{0}}) {
            const Result r = read(dbsym::lay(p, 100, 40), struc);
            EXPECT_EQ(r.start, -1) << "cut " << cut << ", struc " << int{struc} << ": " << r.text;
        }
    }
}

TEST(DataBarDecode, BothDirectionsGiveTheSameEntries) {
    host::start();
    for (const dbsym::Form &f : dbsym::kForms) {
        const testkit::Symbol s = dbsym::encode(f, f.limited ? "1987654321098" : "7612345678900");
        ASSERT_TRUE(s.ok()) << f.name;
        for (size_t row = 0; row < s.bar_rows(); ++row) {
            SCOPED_TRACE(std::string(f.name) + " row " + std::to_string(row));
            const Result fwd = read(dbsym::lay(s.row_pattern(row), 150, 500));
            const Result bwd = read(dbsym::lay(s.row_pattern(row), 150, 500, true));
            ASSERT_NE(fwd.start, -1);
            ASSERT_NE(bwd.start, -1);
            EXPECT_EQ(fwd.found.direction, 1);
            EXPECT_EQ(bwd.found.direction, 2);
            EXPECT_EQ(fwd.raw, bwd.raw);
            EXPECT_EQ(fwd.text, bwd.text);
            EXPECT_EQ(fwd.verify, 0);
        }
    }
}

// ---- Structure check -------------------------------------------------------------------

TEST(DataBarVerify, Structure) {
    const uint32_t g1 = guard_entry(true), g0 = guard_entry(false);
    const uint32_t c = 100, f = 3 | kFinderFlag;
    struct Case {
        std::array<uint32_t, MERVO_RAWSIZE> raw;
        int32_t expected;
    } cases[] = {
        {raw_of({g1, c, f, c | kMirroredFlag, c, f | kMirroredFlag, c, g0}), 0},
        {raw_of({g1, c, f, c, g1}), 0},
        {raw_of({g1, c | kLimitedFlag, 20 | kFinderFlag | kLimitedFlag, c | kLimitedFlag, g0}), 0},
        {raw_of({g1, c, f, c}), ETOOSHORT},
        {raw_of({f, c, f, c, g0}), EBADCENTRE},
        {raw_of({c, c, f, c, g0}), BADSTART},
        {raw_of({BADCHAR, c, f, c, g0}), BADSTART},
        {raw_of({g1, c, f, f, c, g0}), EBADCENTRE},
        {raw_of({g1, c, c, f, c, g0}), EBADCENTRE},
        {raw_of({g1, BADCHAR, f, c, g0}), 0},
        {raw_of({g1, c, f, c, c}), EBADSTOP},
        {raw_of({g1, c, f, c, BADCHAR}), EBADSTOP},
        {raw_of({g1, c, f, c, c, f, c}), EBADSTOP},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(ops::databar.verify(cases[i].raw.data()), cases[i].expected) << i;
}

// ---- Text ----------------------------------------------------------------------------

// The characters of a 13-digit number (with the linkage flag: 10^13 more).
std::array<uint32_t, MERVO_RAWSIZE> omni_of_number(uint64_t v) {
    const uint64_t left = v / 4537077, right = v % 4537077;
    return omni_raw(static_cast<uint32_t>(left / 1597), static_cast<uint32_t>(left % 1597),
                    static_cast<uint32_t>(right % 1597), static_cast<uint32_t>(right / 1597), 0, 0);
}

TEST(DataBarCook, Texts) {
    const uint32_t g1 = guard_entry(true), g0 = guard_entry(false);
    struct Case {
        const char *title;
        std::array<uint32_t, MERVO_RAWSIZE> raw;
        std::string text;
        int32_t result;
    } cases[] = {
        {"largest number", omni_of_number(9999999999999ull), dbsym::with_check_digit("9999999999999"), 0},
        {"10^13: the linkage flag", omni_of_number(10000000000000ull), dbsym::with_check_digit("0000000000000"), 0},
        {"linked 1234567890123", omni_of_number(11234567890123ull), "12345678901231", 0},
        {"zero", omni_of_number(0), "00000000000000", 0},
        {"Limited", raw_of({g1, 613123 | kLimitedFlag, 38 | kFinderFlag | kLimitedFlag, 1197890 | kLimitedFlag, g0}),
         dbsym::with_check_digit(std::to_string(613123ull * 2013571 + 1197890)), 0},
        {"Limited, linked",
         raw_of({g1, (613123 + 1000776) | kLimitedFlag, 38 | kFinderFlag | kLimitedFlag, 1197890 | kLimitedFlag, g0}),
         dbsym::with_check_digit(std::to_string(613123ull * 2013571 + 1197890)), 0},
        {"upper row", raw_of({g1, 170, 6 | kFinderFlag, 616 | kMirroredFlag | kDarkFirstFlag, g1}),
         "GS1 Databar upper, 170:6:616|", 0},
        {"lower row with an undecodable character",
         raw_of({g0, BADCHAR, 8 | kFinderFlag | kMirroredFlag | kDarkFirstFlag, 1262 | kMirroredFlag, g0}),
         "GS1 Databar lower, ???:8:1262|", 0},
        {"two pairs, no closing guard", raw_of({g1, 1, 2 | kFinderFlag, 3, 4, 5 | kFinderFlag, 6}), "Invalid RSS-14|",
         -1},
        {"one pair, no closing guard", raw_of({g1, 1, 2 | kFinderFlag, 3}), "Invalid RSS-14|", -1},
        {"nothing", raw_of({}), "Invalid RSS-14|", -1},
    };
    for (const Case &c : cases) {
        int32_t result = 99;
        EXPECT_EQ(cooked(c.raw, &result), c.text) << c.title;
        EXPECT_EQ(result, c.result) << c.title;
    }
    // A whole symbol holding an undecodable character: its number is unknown.
    auto raw = omni_of_number(1234567890123ull);
    raw[4] = BADCHAR;
    EXPECT_EQ(cooked(raw), std::string(13, '\xFF'));
}

// ---- Check values --------------------------------------------------------------------

TEST(DataBarParity, FinderCombinations) {
    struct Case {
        uint32_t left, right;
        int32_t read;
    } cases[] = {
        {0, 0, 0}, {0, 7, 7}, {0, 8, -1}, {1, 0, 8}, {1, 1, 9}, {7, 8, 70}, {8, 0, -1}, {8, 1, 71}, {8, 8, 78},
    };
    for (const Case &c : cases) {
        const auto raw = omni_raw(1, 2, 3, 4, c.left, c.right);
        EXPECT_EQ(parity_read(raw.data(), nullptr), c.read) << c.left << "," << c.right;
    }
    // No finder in the middle, or not a layout the method knows.
    const uint32_t g1 = guard_entry(true);
    EXPECT_EQ(parity_read(raw_of({g1, 1, 2, 3, g1}).data(), nullptr), CDNOCHK);
    EXPECT_EQ(parity_compute(raw_of({g1, 1, 2 | kFinderFlag, 3, g1}).data(), nullptr), CDNOCHK);
    EXPECT_EQ(parity_read(raw_of({g1, 1, 2 | kFinderFlag, 3, g1}).data(), nullptr), CDNOCHK);
    EXPECT_EQ(parity_compute(raw_of({g1, 1, 2 | kFinderFlag | kExpandedFlag, 3, g1}).data(), nullptr), CDNOCHK);
    // A Limited check character that did not decode reads as -1.
    EXPECT_EQ(parity_read(raw_of({g1, 1 | kLimitedFlag, BADCHAR, 3 | kLimitedFlag, g1}).data(), nullptr), CDNOCHK);
    EXPECT_EQ(parity_read(raw_of({g1, 1 | kLimitedFlag, 7 | kLimitedFlag | kFinderFlag, 3 | kLimitedFlag, g1}).data(),
                          nullptr),
              7);
}

// The GS1 check digit applies to the 14-digit texts only.
TEST(DataBarParity, CheckDigitMethod) {
    const CheckMethod &m = kDataBar.method[1];
    EXPECT_EQ(m.flags, kMethodMandatory | kMethodText);
    char text[MERVO_TEXTSIZE] = {14};
    std::memcpy(text + 1, "12345678901231", 14);
    EXPECT_EQ(m.compute(nullptr, text), 1);
    EXPECT_EQ(m.read(nullptr, text), 1);
    text[0] = 13;
    EXPECT_EQ(m.compute(nullptr, text), -2);
    EXPECT_EQ(m.read(nullptr, text), -2);
    EXPECT_STREQ(kDataBar.method[0].title, "GS-1 Databar Parity");
    EXPECT_EQ(kDataBar.method[0].flags, kMethodMandatory);
}

// ---- Character patterns ---------------------------------------------------------------

// The patterns of a decode's entries, laid end to end, are the symbol's
// modules as libzint drew them (1 a light module here, '1' dark there).
TEST(DataBarPattern, EntriesRebuildTheSymbol) {
    host::start();
    for (const dbsym::Form &f : dbsym::kForms) {
        const testkit::Symbol s = dbsym::encode(f, "0412345678903");
        ASSERT_TRUE(s.ok());
        for (size_t row = 0; row < s.bar_rows(); ++row) {
            SCOPED_TRACE(std::string(f.name) + " row " + std::to_string(row));
            const testkit::Pattern &drawn = s.row_pattern(row);
            constexpr int kAt = 50;
            const Result r = read(dbsym::lay(drawn, 100, kAt));
            ASSERT_GE(r.raw.size(), 6u);
            std::string modules;
            int elements = 0;
            for (uint32_t i = 1; i <= r.raw[0]; ++i) {
                CHARGAIN_T cg{};
                ops::databar.charpattern(&cg, r.raw[i]);
                ASSERT_EQ(cg.COUNT, cg.SELEM);
                elements += cg.SELEM;
                int dark = 0;
                for (int b = cg.CMODS - 1; b >= 0; --b) {
                    const bool light = (cg.PATT >> b) & 1u;
                    modules += light ? '0' : '1';
                    dark += light ? 0 : 1;
                }
                EXPECT_EQ(cg.DKTOT, static_cast<float>(dark));
            }
            // The entries cover the elements between the decode's two margins:
            // pattern elements from (start - kAt) up to (end - kAt - 2).
            const int first = r.start - kAt;
            EXPECT_EQ(elements, r.found.end - r.start - 1);
            int offset = 0;
            for (int i = 0; i < first; ++i) offset += static_cast<int>(drawn.widths[static_cast<size_t>(i)]);
            EXPECT_EQ(modules, testkit::modules_of(drawn).substr(static_cast<size_t>(offset), modules.size()));
        }
    }
}

// The same for Expanded symbols and the rows of Expanded Stacked symbols,
// whichever way round a row is printed, the last pair with and without its
// right character.
TEST(DataBarPattern, ExpandedEntriesRebuildTheRows) {
    host::start();
    struct Case {
        const char *data;
        int columns;  // 0: one row
    } cases[] = {
        {"[01]98712345678909[3103]001250[11]260315", 0},
        {"[01]98712345678909[3103]001250[11]260315", 1},
        {"[01]98712345678909[3103]001250", 0},
        {"[10]abc-XYZ.123[21]Z9", 2},
        {"[10]abc-XYZ.123[21]Z9", 3},
    };
    for (const Case &c : cases) {
        testkit::EncodeOptions o;
        o.input_mode = GS1_MODE;
        if (c.columns > 0) o.option_2 = c.columns;
        const testkit::Symbol s = testkit::encode(c.columns > 0 ? BARCODE_DBAR_EXPSTK : BARCODE_DBAR_EXP, c.data, o);
        ASSERT_TRUE(s.ok()) << s.error;
        for (size_t row = 0; row < s.bar_rows(); ++row) {
            SCOPED_TRACE(std::string(c.data) + ", " + std::to_string(c.columns) + " columns, row " +
                         std::to_string(row));
            const testkit::Pattern &drawn = s.row_pattern(row);
            constexpr int kAt = 50;
            const Result r = read(dbsym::lay(drawn, 100, kAt));
            ASSERT_GE(r.raw.size(), 4u);
            std::string modules;
            int elements = 0;
            for (uint32_t i = 1; i <= r.raw[0]; ++i) {
                CHARGAIN_T cg{};
                ops::databar.charpattern(&cg, r.raw[i]);
                ASSERT_EQ(cg.COUNT, cg.SELEM);
                elements += cg.SELEM;
                for (int b = cg.CMODS - 1; b >= 0; --b) modules += (cg.PATT >> b) & 1u ? '0' : '1';
            }
            EXPECT_EQ(elements, ring_distance(r.start, r.found.end) - 1);
            // A decode read against the symbol's order has its entries
            // turned round: its patterns run from the row's right end.
            const int first = ring_distance(ring_pos(kAt), r.start);
            int offset = 0;
            for (int i = 0; i < first; ++i) offset += static_cast<int>(drawn.widths[static_cast<size_t>(i)]);
            std::string expected = testkit::modules_of(drawn).substr(static_cast<size_t>(offset), modules.size());
            if (r.found.direction == 2) std::reverse(expected.begin(), expected.end());
            EXPECT_EQ(modules, expected) << r.text;
        }
    }
}

}  // namespace
}  // namespace tarnix
