// Grades of a scan and the combinations of several scans.
#include <gtest/gtest.h>

#include "measure/measure.h"
#include "mervo.h"

namespace {

// Parameters of a scan that grades 4 in every respect.
ANSIINFO_T perfect() {
    // Zero-initialised, so every field not set below, such as TH and N, starts at 0. The boundary
    // cases treat 65280 as 100 % of SC and EC: 70 % is 45696, 20 % is 13056 and 15 % is 9792. SC
    // here, at 57000, is above the 70 % needed for grade 4.
    ANSIINFO_T a{};
    a.RMIN = 3000;
    a.RMAX = 60000;
    a.SC = 57000;
    a.EC = 50000;
    a.MODULATION = 0.9f;
    a.DEF = 0.0f;
    a.DEC = 0.9f;
    return a;
}

// The grade struct starts zeroed and grade_scan fills it. The mask defaults to no error bits, so
// only the measured parameters set the grade.
ANSIPARM_T grade(const ANSIINFO_T &a, uint32_t mask = 0) {
    ANSIPARM_T g{};
    tarnix::grade_scan(g, a, mask);
    return g;
}

TEST(Grading, Boundaries) {
    struct Case {
        const char *what;
        void (*change)(ANSIINFO_T &);
        // This is a pointer to member, so one table can check a different grade field in each
        // case.
        float ANSIPARM_T::*field;
        float expected;
    };
    const Case cases[] = {
        {"SC 70 %", [](ANSIINFO_T &a) { a.SC = 45696; }, &ANSIPARM_T::SYMBOLCONTRAST, 4},
        {"SC just under 70 %", [](ANSIINFO_T &a) { a.SC = 45695; }, &ANSIPARM_T::SYMBOLCONTRAST, 3},
        {"SC 55 %", [](ANSIINFO_T &a) { a.SC = 35904; }, &ANSIPARM_T::SYMBOLCONTRAST, 3},
        {"SC 40 %", [](ANSIINFO_T &a) { a.SC = 26112; }, &ANSIPARM_T::SYMBOLCONTRAST, 2},
        {"SC 20 %", [](ANSIINFO_T &a) { a.SC = 13056; }, &ANSIPARM_T::SYMBOLCONTRAST, 1},
        {"SC 19 %", [](ANSIINFO_T &a) { a.SC = 13055; }, &ANSIPARM_T::SYMBOLCONTRAST, 0},
        {"RMIN half RMAX",
         [](ANSIINFO_T &a) {
             // RMIN up to exactly half of RMAX still grades 4, while one count above that drops
             // straight to 0, with no grade in between.
             a.RMIN = 30000;
             a.RMAX = 60000;
         },
         &ANSIPARM_T::RMIN, 4},
        {"RMIN above half",
         [](ANSIINFO_T &a) {
             a.RMIN = 30001;
             a.RMAX = 60000;
         },
         &ANSIPARM_T::RMIN, 0},
        {"EC 14.998 %", [](ANSIINFO_T &a) { a.EC = 9791; }, &ANSIPARM_T::EDGECONTRAST, 0},
        {"EC 15 %", [](ANSIINFO_T &a) { a.EC = 9792; }, &ANSIPARM_T::EDGECONTRAST, 4},
        {"modulation 0.5", [](ANSIINFO_T &a) { a.MODULATION = 0.5f; }, &ANSIPARM_T::MODULATION, 2},
        {"modulation 0.7", [](ANSIINFO_T &a) { a.MODULATION = 0.7f; }, &ANSIPARM_T::MODULATION, 4},
        {"modulation 0.39", [](ANSIINFO_T &a) { a.MODULATION = 0.39f; }, &ANSIPARM_T::MODULATION, 0},
        {"defects 0.25", [](ANSIINFO_T &a) { a.DEF = 0.25f; }, &ANSIPARM_T::DEFECTS, 2},
        {"defects 0.15", [](ANSIINFO_T &a) { a.DEF = 0.15f; }, &ANSIPARM_T::DEFECTS, 4},
        {"defects 0.31", [](ANSIINFO_T &a) { a.DEF = 0.31f; }, &ANSIPARM_T::DEFECTS, 0},
        {"decodability 0.62", [](ANSIINFO_T &a) { a.DEC = 0.62f; }, &ANSIPARM_T::DECODABILITY, 4},
        {"decodability 0.37", [](ANSIINFO_T &a) { a.DEC = 0.37f; }, &ANSIPARM_T::DECODABILITY, 2},
        {"decodability 0.2", [](ANSIINFO_T &a) { a.DEC = 0.2f; }, &ANSIPARM_T::DECODABILITY, 0},
    };
    // Each case starts from a fresh perfect scan, so only the one parameter that the case changes
    // moves away from 4.
    for (const Case &c : cases) {
        ANSIINFO_T a = perfect();
        c.change(a);
        const ANSIPARM_T g = grade(a);
        EXPECT_EQ(g.*c.field, c.expected) << c.what;
        // Every other parameter stays at 4, so the overall grade must equal the changed one, which
        // is the lowest.
        EXPECT_EQ(g.OVERALL, c.expected < 4 ? c.expected : 4.0f) << c.what;
    }
}

TEST(Grading, DecodeGradeIgnoresOnlyShortAndPacking) {
    // Only these two error bits leave DECODE at 4. ERRMASK_MARGIN drops DECODE to 0, and OVERALL
    // follows it down.
    EXPECT_EQ(grade(perfect(), ERRMASK_ETOOSHORT | ERRMASK_ESUBOPTIMALPACK).DECODE, 4.0f);
    const ANSIPARM_T g = grade(perfect(), ERRMASK_MARGIN);
    EXPECT_EQ(g.DECODE, 0.0f);
    EXPECT_EQ(g.OVERALL, 0.0f);
}

TEST(Grading, Combinations) {
    // The values are given in field order. The expectations below read them this way: the mean of
    // the eighth field (2 and 0) is OVERALL 1, and the worst of the fourth (3 and 4) is MODULATION
    // 3.
    ANSIPARM_T a{4, 4, 4, 3, 2, 4, 4, 2};
    ANSIPARM_T b{4, 3, 4, 4, 4, 1, 0, 0};
    const ANSIPARM_T *both[] = {&a, &b};
    ANSIPARM_T mean{};
    tarnix::mean_grades(mean, both, 2);
    EXPECT_FLOAT_EQ(mean.SYMBOLCONTRAST, 3.5f);
    EXPECT_FLOAT_EQ(mean.DEFECTS, 2.5f);
    EXPECT_FLOAT_EQ(mean.OVERALL, 1.0f);
    ANSIPARM_T worst{};
    tarnix::worst_grades(worst, both, 2);
    EXPECT_FLOAT_EQ(worst.MODULATION, 3.0f);
    EXPECT_FLOAT_EQ(worst.DECODE, 0.0f);
    // With no grades to combine, every field ends at 4. This call reuses `worst`, so it also shows
    // that the earlier results are overwritten.
    tarnix::worst_grades(worst, nullptr, 0);
    EXPECT_FLOAT_EQ(worst.RMIN, 4.0f);
    EXPECT_FLOAT_EQ(worst.OVERALL, 4.0f);

    ANSIINFO_T x = perfect();
    ANSIINFO_T y = perfect();
    y.RMIN = 3001;
    y.SC = 50000;
    y.DEF = 0.2f;
    y.TH = 99;
    y.N = 3.0f;
    const ANSIINFO_T *infos[] = {&x, &y};
    ANSIINFO_T m{};
    tarnix::mean_parameters(m, infos, 2);
    // The mean of RMIN is (3000 + 3001) / 2 = 3000.5, cut to 3000. The mean of SC is (57000 +
    // 50000) / 2 = 53500, and the mean of DEF is (0 + 0.2) / 2 = 0.1.
    EXPECT_EQ(m.RMIN, 3000);  // integer mean truncates
    EXPECT_EQ(m.SC, 53500);
    EXPECT_FLOAT_EQ(m.DEF, 0.1f);
    ANSIINFO_T w{};
    // For the worst values, a higher RMIN, a lower SC and a higher DEF count as worse. TH and N
    // are not compared at all; they are copied from the first scan.
    tarnix::worst_parameters(w, infos, 2);
    EXPECT_EQ(w.RMIN, 3001);
    EXPECT_EQ(w.SC, 50000);
    EXPECT_FLOAT_EQ(w.DEF, 0.2f);
    EXPECT_EQ(w.TH, x.TH);  // the first scan's
    EXPECT_FLOAT_EQ(w.N, x.N);
}

}  // namespace
