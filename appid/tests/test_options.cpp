// The option word of AI_AnalyseStart: it only ever gains bits.
#include "tagvet_test_util.h"

namespace tagvet::test {
namespace {

TEST(Options, SuppressOrderingRemarksForGood) {
    const std::string in = std::string("10ABC") + kF + "0109506000134352";
    Analysed a = analyse(in);
    EXPECT_EQ(a.records[0].FLAGS, AI_FLAG_VARIABLE_FIRST);
    EXPECT_EQ(a.records[1].FLAGS, AI_FLAG_FIXED_AFTER);

    AIRESULT_T results[32] = {};
    AIFIELDS_T fields[32] = {};
    unsigned char out[256];
    ASSERT_EQ(AI_AnalyseStart(in.c_str(), results, fields, out, AI_OPT_NO_FIXED_AFTER), 2);
    EXPECT_EQ(results[0].FLAGS, AI_FLAG_VARIABLE_FIRST);
    EXPECT_EQ(results[1].FLAGS, 0u);

    // Options are never cleared: passing 0 keeps the earlier one.
    ASSERT_EQ(AI_AnalyseStart(in.c_str(), results, fields, out, 0), 2);
    EXPECT_EQ(results[1].FLAGS, 0u);
    ASSERT_EQ(AI_AnalyseStart(in.c_str(), results, fields, out, AI_OPT_NO_VARIABLE_FIRST), 2);
    EXPECT_EQ(results[0].FLAGS, 0u);
    EXPECT_EQ(results[1].FLAGS, 0u);
    for (auto &f : fields) std::free(f.FIELDS);
}

}  // namespace
}  // namespace tagvet::test
