// ISO/IEC 15416 grades of a scan and the combinations of several scans.
#include <algorithm>
#include <array>
#include <cfloat>

#include "base/numeric.h"
#include "decoders/symbology.h"
#include "measure.h"

namespace tarnix {
namespace {

// Reflectances run from 0 to this full scale, so percent() maps 45696 to 70 and 45695 to 69, since
// integer division truncates.
constexpr int32_t kFullScale = 65280;
constexpr float kBest = 4.0f;

// A grade from descending limits: the first limit the value reaches gives
// 4, 3, 2, 1; none gives 0. The limits are single-precision constants and
// compare with the single-precision parameter, equality included.
float grade_at_least(float value, const std::array<float, 4> &limits) {
    // Limits are in descending order. For example, a modulation of 0.55 fails 0.7 and 0.6, then
    // meets 0.5 at i = 2, which gives grade 2.
    for (int i = 0; i < 4; ++i)
        if (value >= limits[static_cast<size_t>(i)]) return static_cast<float>(4 - i);
    return 0.0f;
}

// Limits are in ascending order because a lower value is better. A defects value of 0.22 first
// fits 0.25 at i = 2, which gives grade 2.
float grade_at_most(float value, const std::array<float, 4> &limits) {
    for (int i = 0; i < 4; ++i)
        if (value <= limits[static_cast<size_t>(i)]) return static_cast<float>(4 - i);
    return 0.0f;
}

// The uint16_t is promoted to int, so even 65535 * 100 fits before the division.
int32_t percent(uint16_t reflectance) { return reflectance * 100 / kFullScale; }

}  // namespace

void grade_scan(ANSIPARM_T &g, const ANSIINFO_T &info, uint32_t errmask) {
    // RMIN passes only when it is at most half of RMAX. With RMAX 50000, an RMIN of 25000 gives 4
    // and 25001 gives 0.
    g.RMIN = info.RMIN > info.RMAX / 2 ? 0.0f : kBest;
    const int32_t sc = percent(info.SC);
    g.SYMBOLCONTRAST = sc >= 70 ? 4.0f : sc >= 55 ? 3.0f : sc >= 40 ? 2.0f : sc >= 20 ? 1.0f : 0.0f;
    // Edge contrast is pass/fail: any EC below 15 percent gives 0.
    g.EDGECONTRAST = percent(info.EC) < 15 ? 0.0f : kBest;
    g.MODULATION = grade_at_least(info.MODULATION, {0.7f, 0.6f, 0.5f, 0.4f});
    g.DECODABILITY = grade_at_least(info.DEC, {0.62f, 0.5f, 0.37f, 0.25f});
    g.DEFECTS = grade_at_most(info.DEF, {0.15f, 0.2f, 0.25f, 0.3f});
    // Any set error bit outside kIgnoredErrors fails the decode grade.
    g.DECODE = (errmask & ~kIgnoredErrors) ? 0.0f : kBest;
    // OVERALL is the least of the seven parameter grades, so a single failing parameter makes it
    // 0.
    g.OVERALL = std::min({g.RMIN, g.SYMBOLCONTRAST, g.EDGECONTRAST, g.MODULATION, g.DECODABILITY, g.DEFECTS, g.DECODE});
}

namespace {

// The eight grades as an array, in record order.
constexpr float ANSIPARM_T::*kGradeFields[] = {
    &ANSIPARM_T::RMIN,         &ANSIPARM_T::SYMBOLCONTRAST, &ANSIPARM_T::EDGECONTRAST, &ANSIPARM_T::MODULATION,
    &ANSIPARM_T::DECODABILITY, &ANSIPARM_T::DEFECTS,        &ANSIPARM_T::DECODE,       &ANSIPARM_T::OVERALL,
};

}  // namespace

// Means over scans take each value as a stored file holds it (as_stored).
void mean_grades(ANSIPARM_T &out, const ANSIPARM_T *const *grades, int n) {
    // Each of the eight grades is reached through its member pointer, so every field gets the same
    // mean.
    for (auto field : kGradeFields) {
        float sum = 0.0f;
        for (int i = 0; i < n; ++i) sum += as_stored(grades[i]->*field);
        out.*field = n > 0 ? sum / static_cast<float>(n) : 0.0f;
    }
}

void worst_grades(ANSIPARM_T &out, const ANSIPARM_T *const *grades, int n) {
    for (auto field : kGradeFields) {
        // Starting at kBest means n <= 0 leaves every grade at 4, and no grade can come out above
        // 4.
        float worst = kBest;
        for (int i = 0; i < n; ++i) worst = std::min(worst, grades[i]->*field);
        out.*field = worst;
    }
}

void mean_parameters(ANSIINFO_T &out, const ANSIINFO_T *const *info, int n) {
    // With no scans the record is reset to its defaults rather than divided by zero.
    if (n <= 0) {
        out = ANSIINFO_T{};
        return;
    }
    // The 16-bit reflectances are summed in 32 bits and divided with truncation, so RMIN values of
    // 100 and 101 average to 100.
    uint32_t rmin = 0, rmax = 0, sc = 0, ec = 0, th = 0;
    float modulation = 0, def = 0, dec = 0, ratio = 0, gain = 0, z = 0, s = 0;
    for (int i = 0; i < n; ++i) {
        const ANSIINFO_T &a = *info[i];
        rmin += a.RMIN;
        rmax += a.RMAX;
        sc += a.SC;
        ec += a.EC;
        th += a.TH;
        modulation += as_stored(a.MODULATION);
        def += as_stored(a.DEF);
        dec += as_stored(a.DEC);
        ratio += as_stored(a.N);
        gain += as_stored(a.G);
        z += as_stored(a.Z);
        s += as_stored(a.S);
    }
    const auto count = static_cast<uint32_t>(n);
    const auto fn = static_cast<float>(n);
    out.RMIN = static_cast<uint16_t>(rmin / count);
    out.RMAX = static_cast<uint16_t>(rmax / count);
    out.SC = static_cast<uint16_t>(sc / count);
    out.EC = static_cast<uint16_t>(ec / count);
    out.TH = static_cast<uint16_t>(th / count);
    out.MODULATION = modulation / fn;
    out.DEF = def / fn;
    out.DEC = dec / fn;
    out.N = ratio / fn;
    out.G = gain / fn;
    out.Z = z / fn;
    out.S = s / fn;
}

void worst_parameters(ANSIINFO_T &out, const ANSIINFO_T *const *info, int n) {
    if (n <= 0) {
        out = ANSIINFO_T{};
        return;
    }
    // The first scan is the starting record, so TH, N, G, Z and S are never compared and keep its
    // values. RMIN and DEF take the highest value, the others the lowest.
    ANSIINFO_T w = *info[0];
    for (int i = 1; i < n; ++i) {
        const ANSIINFO_T &a = *info[i];
        w.RMIN = std::max(w.RMIN, a.RMIN);
        w.RMAX = std::min(w.RMAX, a.RMAX);
        w.SC = std::min(w.SC, a.SC);
        w.EC = std::min(w.EC, a.EC);
        w.MODULATION = std::min(w.MODULATION, a.MODULATION);
        w.DEF = std::max(w.DEF, a.DEF);
        w.DEC = std::min(w.DEC, a.DEC);
    }
    out = w;
}

}  // namespace tarnix
