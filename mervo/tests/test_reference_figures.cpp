// Every scan keeps the thresholds, sums and module counts of its own
// reference decode, however many scans follow it and wherever it is copied.
#include <gtest/gtest.h>
#include <zint.h>

#include <vector>

#include "engine_host.h"
#include "testkit/testkit.h"

namespace {

struct Figures {
    std::vector<float> rt, tn;
    std::vector<uint16_t> ti;
    bool operator==(const Figures &) const = default;
};

// The figures of the left digits (characters 1 to 6) of an EAN-13 scan.
Figures left_digits(const SCANINFO_T &scan) {
    Figures f;
    for (int c = 1; c <= 6; ++c) {
        const CHARINFO_T &ch = scan.ASP->CIP[c];
        f.rt.insert(f.rt.end(), ch.RT, ch.RT + 5);
        f.tn.insert(f.tn.end(), ch.TN, ch.TN + 2);
        f.ti.insert(f.ti.end(), ch.TI, ch.TI + 2);
    }
    return f;
}

void read_live(const char *data, double spread) {
    const testkit::Symbol symbol = testkit::encode(BARCODE_EANX, data);
    ASSERT_TRUE(symbol.ok()) << symbol.error;
    testkit::RenderParams r;
    r.samples_per_module = 8;
    r.quiet_left = r.quiet_right = 12;
    r.blur_sigma = 0.2;
    r.ink_spread = spread;
    const testkit::Profile profile = testkit::render(symbol.pattern(), r);
    ASSERT_TRUE(profile.ok()) << profile.error;
    testkit::feed_live16(profile.samples, 256, 33);
    mervo_thaw();
}

TEST(ReferenceFigures, EachScanKeepsItsOwn) {
    host::start();
    mervo_clear();
    mervo_scanupto(2);
    // Different digits, printed with different ink spread: different figures.
    read_live("501234567890", -0.1);
    const POLYSCAN_T &p = *mervo_data();
    ASSERT_EQ(p.NUMSCANS, 1);
    ASSERT_EQ(host::text(p.SIP[0].BCP->COOKED), "5012345678900");
    const Figures first = left_digits(p.SIP[0]);

    read_live("978020137962", 0.2);
    ASSERT_EQ(p.NUMSCANS, 2);
    ASSERT_EQ(host::text(p.SIP[1].BCP->COOKED), "9780201379624");
    const Figures second = left_digits(p.SIP[1]);
    EXPECT_NE(first, second);
    EXPECT_EQ(left_digits(p.SIP[0]), first) << "the first scan shows the newer scan's reference decode";
    EXPECT_NE(p.SIP[0].ASP->CIP[1].TN, p.SIP[1].ASP->CIP[1].TN);

    // A copy takes the figures into the destination's own arrays.
    POLYSCAN_T *copy = mervo_newpolyscan(1);
    const float *own = copy->SIP[0].ASP->CIP[1].TN;
    mervo_copyscaninfo(&copy->SIP[0], &p.SIP[1]);
    EXPECT_EQ(copy->SIP[0].ASP->CIP[1].TN, own);
    EXPECT_EQ(left_digits(copy->SIP[0]), second);
    mervo_freepolyscan(copy);
}

}  // namespace
