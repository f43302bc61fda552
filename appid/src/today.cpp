// Today's date for the date checks: the local clock, unless a test has fixed it.
#include "tagvet_internal.h"

#include <ctime>

namespace tagvet {

namespace {
Date g_fixed_today{0, 0, 0};
}

Date today() {
    if (g_fixed_today.year != 0) return g_fixed_today;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return Date{1970, 1, 1};
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

void set_today_for_testing(int year, int month, int day) { g_fixed_today = Date{year, month, day}; }

}  // namespace tagvet
