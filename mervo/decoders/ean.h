// EAN/UPC values: how the decoder encodes what it reads, shared by its files
// and by the EAN/UPC check-digit methods.
//
// Values are always kept in symbol order (left to right):
//   digits   bits 0-3 the digit, 16 = odd parity (sets A and C), 32 = right
//            half (set C), so 16 + d / d on the left, 48 + d on the right;
//   markers  42 start guard, 43 centre guard, 44 end guard, 45 UPC-E end
//            guard, 46 add-on start guard, 47 add-on delineator, 58 filler;
//   BADCHAR  a character that could not be decoded.
// An add-on always starts at value 16; the words between the main symbol and
// it hold the filler.
#pragma once

#include <array>
#include <cstdint>

#include "symbology.h"

namespace tarnix::ean {

inline constexpr uint32_t kBad = BADCHAR;
inline constexpr uint32_t kStartGuard = 42;
inline constexpr uint32_t kCentreGuard = 43;
inline constexpr uint32_t kEndGuard = 44;
inline constexpr uint32_t kUpceEnd = 45;
inline constexpr uint32_t kAddonGuard = 46;
inline constexpr uint32_t kDelineator = 47;
inline constexpr uint32_t kFiller = 58;

inline constexpr uint32_t kOdd = 16;    // value bit: digit of set A or C
inline constexpr uint32_t kRight = 32;  // value bit: digit of set C (right half)

inline constexpr int kAddonWord = 16;  // first value of an add-on
inline constexpr int kWords = MERVO_RAWSIZE;

// Values of a decode that carries an add-on: 16 or more (the first add-on
// value is the add-on guard); 19 for two add-on digits, 25 for five.
inline constexpr uint32_t kAddonDecode = 16;
inline constexpr uint32_t kAddon2Values = 19;
inline constexpr uint32_t kAddon5Values = 25;

// Parity patterns, in digit order: the first digit of an EAN-13 (six left
// digits, 1 = even, first left digit in bit 5, which is always odd), the
// check digit of a UPC-E with number system 0 (digits 2 to 6, 1 = odd) and
// the check value of the five-digit add-on (1 = odd). All three share one
// table; index 0 of the EAN-13 case is the all-odd pattern 0, which the table
// does not hold.
inline constexpr std::array<int, 10> kParityTable{7, 11, 13, 14, 19, 25, 28, 21, 22, 26};

// Index of a parity pattern in kParityTable, or -1.
constexpr int parity_index(int pattern) {
    for (int i = 0; i < 10; ++i)
        if (kParityTable[static_cast<size_t>(i)] == pattern) return i;
    return -1;
}

// The text of EAN/UPC values; 0 or the first error in text order.
int32_t cook_values(char *text, const uint32_t *raw);

// Rules of EAN/UPC scans, in ean_rules.cpp.
int32_t refdecode(const DecoderContext &, ANSISCAN_T *asp, ANSIINFO_T *aip);
void charpattern(const DecoderContext &, CHARGAIN_T *cg, uint32_t value);
bool accept(const DecoderContext &ctx, const Candidate &c);
void module_width(const DecoderContext &, SCANINFO_T &scan, float unit_size);
float tolerance(const TRADINFO_T &, float nbw);
float pcs_minimum(float light, uint16_t admax);
void nominal_margins(const DecoderContext &, TRADSCAN_T &t);
float aperture(const DecoderContext &, const BARCODE_T &, float x);
uint32_t reference_check(const DecoderContext &, const SCANINFO_T &scan);
DecodeChoice choose_decode(const DecoderContext &ctx, POLYSCAN_T &p, int scans, bool *chosen);

}  // namespace tarnix::ean
