// The English message table beside the library has a text for every id the
// library can return, and nothing else.
#include "tagvet_test_util.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace tagvet::test {
namespace {

// Reads TAGVET_MESSAGES_FILE line by line and skips empty lines and lines starting with '#'. Every
// other line must be an id, a tab, then a non-empty text. If an id appears twice, the first text
// is kept and the id goes into duplicates. If the part before the tab is not a number, std::stoi
// throws, which fails the calling test.
std::map<int, std::string> load_messages(std::set<int> &duplicates) {
    std::map<int, std::string> texts;
    std::ifstream in(TAGVET_MESSAGES_FILE);
    EXPECT_TRUE(in.good()) << TAGVET_MESSAGES_FILE;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        EXPECT_NE(tab, std::string::npos) << line;
        // EXPECT_NE only records the failure and carries on, so a line with no tab is skipped here
        // instead of being parsed.
        if (tab == std::string::npos) continue;
        const int id = std::stoi(line.substr(0, tab));
        const std::string text = line.substr(tab + 1);
        EXPECT_FALSE(text.empty()) << id;
        // emplace never overwrites an existing entry, so a second line for the same id leaves the
        // map unchanged and only marks the id.
        if (!texts.emplace(id, text).second) duplicates.insert(id);
    }
    return texts;
}

TEST(Messages, EveryIdHasOneText) {
    std::set<int> duplicates;
    const auto texts = load_messages(duplicates);
    EXPECT_TRUE(duplicates.empty());

    std::set<int> ids;
    // The loop runs from -1 to AI_COUNT inclusive, so both out-of-range indexes are covered; they
    // give the fallback title id. An info id of 0 means no note and is left out.
    for (int i = -1; i <= AI_COUNT; ++i) {
        ids.insert(AI_GetAITitleID(i));
        if (AI_GetAIInfoID(i) != 0) ids.insert(AI_GetAIInfoID(i));
    }
    for (int r = 0; r < kSubFieldRowCount; ++r) {
        for (int k = 0; k < kSubFieldRows[r].count; ++k) ids.insert(kSubFieldRows[r].fields[k].msgid);
    }
    for (int id = 1301; id <= 1322; ++id) ids.insert(id);
    // Each single flag bit is looked up one at a time; the ranges 1701 to 1728 and 1301 to 1322
    // are listed whole.
    for (int bit = 0; bit < 32; ++bit) ids.insert(AI_GetErrMsgID(1u << bit));
    for (int id = 1701; id <= 1728; ++id) ids.insert(id);
    ids.insert(AI_GetErrMsgID(0));
    // Every byte value is passed, so each id the winding lookup can give, including its fallback
    // for other characters, is covered.
    for (int c = 0; c < 256; ++c) ids.insert(AI_GetWindDir(static_cast<char>(c)));
    for (int id = 1; id <= kUnknownCurrency; ++id)
        ids.insert(id);  // countries and currencies, the unknown ones included

    // The check runs both ways: every id returned needs a text, and every text needs an id the
    // library can return.
    for (int id : ids) EXPECT_TRUE(texts.count(id)) << "no text for message id " << id;
    for (const auto &[id, text] : texts)
        EXPECT_TRUE(ids.count(id)) << "text for an id the library never returns: " << id;
}

TEST(Messages, CountryAndCurrencyTextsNameTheirCode) {
    std::set<int> duplicates;
    const auto texts = load_messages(duplicates);
    // If the id has no text, texts.at throws, and gtest reports that as a failure of this test.
    EXPECT_NE(texts.at(country_id(reinterpret_cast<const unsigned char *>("276"), 3)).find("(276)"), std::string::npos);
    EXPECT_NE(texts.at(currency_id(reinterpret_cast<const unsigned char *>("978"), 3)).find("(978)"),
              std::string::npos);
}

}  // namespace
}  // namespace tagvet::test
