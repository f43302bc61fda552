// prosilutils: the report's numbers and judgements.
//
// Fixed-point number texts that do not depend on the locale, dates in the
// report's fixed forms, magnification and its limits, quiet-zone verdicts
// over a set of scans, the element deviations of one symbol character, and
// the joining of an item list into one text.
#ifndef PROSILUTILS_H
#define PROSILUTILS_H

#include <cstdint>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "mervo.h"

namespace prosilutils {

// ---- Numbers ---------------------------------------------------------------------

// `value` with `decimals` decimals, rounded to the nearest and halves away
// from zero, with a decimal point whatever the locale and no thousands
// separator ("%.1f" with that rounding). A negative value that rounds to
// zero has no sign ("0.0", not "-0.0"). Appends to `out`.
void append_fixed(std::string &out, double value, int decimals);
std::string fixed(double value, int decimals);

inline std::string f0(double value) { return fixed(value, 0); }
inline std::string f1(double value) { return fixed(value, 1); }
inline std::string f4(double value) { return fixed(value, 4); }

// A whole-number deviation with its sign and at least three digits:
// " +012", " -007", and "  000" for anything that rounds to zero.
void append_signed_deviation(std::string &out, double value);

// A ratio with one decimal in brackets, "[2.1]".
void append_bracketed(std::string &out, double value);

// The nearest integer, halves to the even neighbour.
int64_t round_half_even(double value);

// ---- Dates -------------------------------------------------------------------------

enum class DateForm {
    UK,          // d/m/yy
    US,          // m/d/yy
    ISO,         // yyyy-mm-dd
    Compact,     // yyyymmdd-hhmmss
    LocaleDate,  // the user's short date format (LC_TIME)
    LocaleTime,  // the user's time format (LC_TIME)
};
std::string format_date(const std::tm &t, DateForm form);

// ---- Magnification ---------------------------------------------------------------------

// The module width of a summary in percent of its symbology's nominal (EAN/UPC
// 330 micrometres; ITF-14 under the GS1 rules and GS1-128 1016), 0 where no
// nominal applies.
double magnification(const CODEINFO_T &summary, bool genspec);
// Whether the module width lies within the symbology's limits; true where
// there are none.
bool is_magnification_ok(const CODEINFO_T &summary, bool genspec);

// ---- Quiet zones over all scans of a container --------------------------------------

// False as soon as one scan has the verdict MARGIN_BAD on that side; every
// other verdict counts as good.
bool is_left_margin_ok(const POLYSCAN_T &p);
bool is_right_margin_ok(const POLYSCAN_T &p);
bool are_light_margins_ok(const POLYSCAN_T &p);
// The smallest measured quiet zone in modules; 999 with no scans.
float worst_left_margin(const POLYSCAN_T &p);
float worst_right_margin(const POLYSCAN_T &p);

// ---- Element deviations -------------------------------------------------------------------

// The deviation text of one symbol character: `widths` are its COUNT element
// widths in timer ticks, `unit` converts a sample into the wanted length unit
// (micrometres: SIZEOFSAMPLE / 1000). Module symbologies show the leading
// elements as module ratios "[2.1]" and the character's own elements as
// deviations from their nominal widths; two-width symbologies show the
// character's elements first and the trailing gap as ratios. Empty for other
// symbologies.
std::string calculate_deviations(const CHARGAIN_T &c, SYMB_E symbology, std::span<const uint16_t> widths, float unit);

// ---- Lists -------------------------------------------------------------------------------

// Items separated by single blanks; an item holding a blank, a double quote or
// a control character is written in double quotes, with its double quotes
// doubled; a list of one empty item gives "".
std::string join_items(const std::vector<std::string> &items);

}  // namespace prosilutils

#endif  // PROSILUTILS_H
