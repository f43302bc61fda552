// GS1 DataBar Expanded element strings: the data characters of a complete
// Expanded symbol carry one bit string (12 bits per character, most
// significant first). Its head names the encodation method; the method's
// compressed fields (GTIN, weight, price, date) and the general-purpose field
// that follows them become the element string.
//
// The text has no brackets and no spaces: each application identifier is
// followed by its data, and the FNC1 that ends a variable-length field before
// the next identifier is the byte 0x80 (kFnc1). A trailing FNC1 is dropped.
#pragma once

#include <cstdint>
#include <cstdio>

namespace tarnix::databar {

// The FNC1 separator as it stands in the text.
inline constexpr char kFnc1 = static_cast<char>(0x80);

// Results of decode_element_string besides 0.
inline constexpr int32_t kErrSizeBit = -393;       // the size bit disagrees with 15 or more symbol characters
inline constexpr int32_t kErrParityBit = -394;     // the parity bit disagrees with the symbol-character count
inline constexpr int32_t kErrCharCount = -395;     // symbol-character count outside the method's range
inline constexpr int32_t kErrGeneralField = -396;  // the data cannot be decoded (e.g. "~" in ISO/IEC 646 mode)

// Decodes the element string of a complete Expanded symbol.
//
// `raw` is the symbol's value form: raw[0] the entry count n, then the
// entries in left-to-right order as the Expanded decode stores them (opening
// guard, check character, finder A1, first data character, ..., closing
// guard). Entry 4 is the first data character; every entry from 5 to n - 1
// that is not a finder adds its low 12 bits (an undecodable BADCHAR entry
// adds 0xFFF). The check character only counts. A count above 99 is taken
// as 99.
//
// `cooked` is a text buffer of MERVO_TEXTSIZE (100) bytes: byte 0 the length,
// then the text, and a 0 byte after it when there is room. It is written on
// success; on failure its length is 0.
//
// Returns 0 or one of the kErr* codes. A data error (kErrGeneralField) also
// writes "\ndecode error!\n" to `diagnostics` unless it is null; the
// two-argument form writes to the process's standard output.
int32_t decode_element_string(const uint32_t *raw, char *cooked, std::FILE *diagnostics);
int32_t decode_element_string(const uint32_t *raw, char *cooked);

}  // namespace tarnix::databar
