// scanutils: readable forms of what the engine's scan records hold.
//
// Decoded text and codewords as a reader of a report sees them, symbology
// names, reflectance in percent, letter grades, wavelengths, structure and
// polarity verdicts, and the local time of a scan. Every function is a pure
// function of the records it is given (the scan time also reads the time
// zone), and none of them reads past the buffers of a record, whatever counts
// the record holds.
//
// Texts are 8-bit. The marks for function characters, undecodable characters
// and control-name brackets are single bytes of the Windows-1252 code page
// (listed below); every other byte of decoded data is passed through as it is.
#ifndef SCANUTILS_H
#define SCANUTILS_H

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "mervo.h"

namespace scanutils {

// Bytes used in readable texts (Windows-1252).
inline constexpr char kFnc1Mark = '\xB9';     // superscript one
inline constexpr char kFnc2Mark = '\xB2';     // superscript two
inline constexpr char kFnc3Mark = '\xB3';     // superscript three
inline constexpr char kFnc4Mark = '\x83';     // small f with hook
inline constexpr char kBadCharMark = '\x81';  // undefined in the code page
inline constexpr char kNameOpen = '\xAB';     // left guillemet
inline constexpr char kNameClose = '\xBB';    // right guillemet

// The ASCII names of the control codes 0 .. 31.
std::string_view control_name(unsigned code);

// The text of a COOKED buffer (length byte, then the characters), never more
// than the buffer holds.
std::string_view cooked_text(const char *cooked);

// The codewords of a RAW buffer (count, then the values), never more than
// the buffer holds.
struct RawWords {
    const uint32_t *words = nullptr;  // words[0] is the first codeword
    uint32_t count = 0;
    uint32_t operator[](uint32_t k) const { return words[k]; }
};
RawWords raw_words(const uint32_t *raw);

// Decoded text made displayable: control codes as their names in guillemets
// (29 gives «GS»), the function characters 0x80 .. 0x83 as their marks, 0xFF
// as the bad-character mark, "&" doubled when `double_ampersand` is set.
std::string display_c128_string(std::string_view text, bool double_ampersand);

// One readable item per codeword, in the form of the symbology (EAN/UPC
// digits with their parity letter, Code 128 by code set, GS1 DataBar values
// with their finder flags, ...); hexadecimal for symbologies without a form.
std::vector<std::string> display_raw_dim(SYMB_E symbology, const uint32_t *raw);

// A codeword as at least two upper-case hexadecimal digits; "BadChar" for
// an undecodable one.
std::string show_raw_hex_char(uint32_t value);

// The name of the symbology one scan was read as, from its decode (element
// count, text, codewords, check digits). `genspec` applies the GS1 General
// Specifications (ITF-14).
std::string sub_symbology_name(const SCANINFO_T &scan, bool genspec);

// Reflectance of an A/D value as a fraction of the reader's A/D range, and
// in percent. Differences of A/D values (contrasts) go through the _span
// forms, which do not remove the range's offset.
double ad_to_real(uint16_t value, const TNEWREADERINFO &reader);
double ad_to_percent(uint16_t value, const TNEWREADERINFO &reader);
double ad_span_to_percent(uint16_t value, const TNEWREADERINFO &reader);

// True when the decode verified, cooked and carries none of the error-mask
// bits that make the symbol's structure wrong.
inline constexpr uint32_t kStructureErrors = ERRMASK_EADDELIM | ERRMASK_BADCHAR | ERRMASK_FORMAT | ERRMASK_SYMB |
                                             ERRMASK_MISMATCH | ERRMASK_REFFAIL | ERRMASK_NEGATIVE |
                                             ERRMASK_WAVELENGTH | ERRMASK_NODECODE | ERRMASK_GLOBTHRESH;
static_assert(kStructureErrors == 0x3FB04000u);
bool is_structure_ok(int32_t llverr, int32_t formerr, uint32_t errmask);

// "Negative" for a symbol printed light on dark, else "Positive".
const char *image_polarity(uint32_t errmask);

// The ANSI letter of a grade 0.0 .. 4.0: A from 3.45, B from 2.45, C from
// 1.45, D from 0.45, F below.
const char *ansi_letter(float grade);

// "Unknown", "Transmitted light mode" or the wavelength in nanometres.
std::string wavelength_desc(uint16_t wavelength);

// Local date and time of a scan time (seconds since 1970 UTC), with the
// time-zone rules in force at that moment.
std::tm scan_date_time(int32_t seconds);

}  // namespace scanutils

#endif  // SCANUTILS_H
