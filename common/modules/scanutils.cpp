/*
 * Turns the engine's decoded scan results into report text. It covers control-code names,
 * length-prefixed text and raw codeword buffers read with capped counts, one item list of
 * codewords per symbology, the name of a scan's symbology variant, A/D level conversions, and
 * small labels and verdicts. display_raw_dim reads a raw buffer through raw_words and passes it to
 * the builder for its symbology, which appends one item per codeword (EAN ':' adds none). Only
 * constant tables are shared. The one state carried across codewords is the Code 128 builder's
 * current set and pending shift, and it lasts for a single call.
 */
#include "scanutils.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace scanutils {
namespace {

// Names of ASCII codes 0 to 31, indexed by the code itself. Code 128 set A reaches them as v - 64
// for codewords 64 to 95.
constexpr std::array<std::string_view, 32> kControlNames = {
    "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS",  "HT", "LF",  "VT",  "FF", "CR", "SO", "SI",
    "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM", "SUB", "ESC", "FS", "GS", "RS", "US"};

// Shared by Code 39, ITF, Code 128 and show_raw_hex_char, so every symbology shows an unreadable
// codeword the same way.
constexpr const char *kBadCharDesc = "BadChar";
constexpr const char *kStartDesc = "Start";
constexpr const char *kStopDesc = "Stop";

template <class... Args>
std::string format(const char *fmt, Args... args) {
    // Any result longer than 95 characters is cut at 95. A negative snprintf result (an encoding
    // error) gives an empty string through the clamp.
    char buf[96];
    const int n = std::snprintf(buf, sizeof buf, fmt, args...);
    return std::string(buf, static_cast<size_t>(std::clamp(n, 0, static_cast<int>(sizeof buf) - 1)));
}

// Only the low byte of the codeword is kept.
std::string one_char(uint32_t value) { return std::string(1, static_cast<char>(value & 0xFFu)); }

// ---- Codeword forms, one per symbology ---------------------------------------------

// EAN/UPC: a digit with the letter of its parity set, or a guard.
void ean_items(const RawWords &raw, std::vector<std::string> &items) {
    // The high nibble of a codeword picks the parity letter and the low nibble is the digit. For
    // example, 0x17 gives "7a" and 0x32 gives "2c". A set above 3 shows "?".
    static constexpr const char *kParity = "badc";  // sets 0 .. 3
    for (uint32_t k = 0; k < raw.count; ++k) {
        const unsigned b = raw[k] & 0xFFu;
        // Every guard mark below has a low nibble of 10 or more, so it can never be taken for a
        // digit here.
        if (b % 16 < 10) {
            std::string item(1, static_cast<char>('0' + b % 16));
            item.push_back(b / 16 < 4 ? kParity[b / 16] : '?');
            items.push_back(std::move(item));
            continue;
        }
        switch (b) {
            case '*': items.emplace_back("<||"); break;   // left guard
            case '+': items.emplace_back("||"); break;    // centre guard
            case ',': items.emplace_back("||>"); break;   // right guard
            case '-': items.emplace_back("|||>"); break;  // UPC-E right guard
            case '.': items.emplace_back(" +"); break;    // add-on gap
            case '/': items.emplace_back("."); break;     // add-on delineator
            case ':': break;                              // nothing to show
            default: items.push_back(format("%.2X", b)); break;
        }
    }
}

void code39_items(const RawWords &raw, std::vector<std::string> &items) {
    for (uint32_t k = 0; k < raw.count; ++k) items.push_back(raw[k] == BADCHAR ? kBadCharDesc : one_char(raw[k]));
}

void itf_items(const RawWords &raw, std::vector<std::string> &items) {
    for (uint32_t k = 0; k < raw.count; ++k) {
        const uint32_t v = raw[k];
        // Codewords 10 and 11 are the start and stop patterns, because an ITF digit is 0 to 9.
        // Anything else, including BADCHAR, goes through show_raw_hex_char.
        items.push_back(v == 10 ? kStartDesc : v == 11 ? kStopDesc : show_raw_hex_char(v));
    }
}

void codabar_items(const RawWords &raw, std::vector<std::string> &items) {
    for (uint32_t k = 0; k < raw.count; ++k) items.push_back(one_char(raw[k]));
}

// Code 128: the start character chooses the code set; each later codeword is
// read in the current set. A shift reads the next codeword only in the other
// of sets A and B.
enum class CodeSet {
    A,
    B,
    C
};

// What a codeword means in every set alike, or null.
const char *code128_common(uint32_t v) {
    // These codewords are checked before the set is looked at. A start code after the first
    // codeword is therefore shown as "BadStart" in any set.
    if (v >= 103 && v <= 105) return "BadStart";
    if (v == 106 || v == 107) return "Stop";
    if (v == BADCHAR) return kBadCharDesc;
    if (v == 102) return "F1";
    return nullptr;
}

void code128_items(const RawWords &raw, std::vector<std::string> &items) {
    if (raw.count == 0) return;
    // An unknown start code leaves the reading in set A.
    CodeSet set = CodeSet::A;
    switch (raw[0]) {
        case 103: items.emplace_back("StartA"); break;
        case 104:
            items.emplace_back("StartB");
            set = CodeSet::B;
            break;
        case 105:
            items.emplace_back("StartC");
            set = CodeSet::C;
            break;
        case 208:  // the proprietary start reads in set C
            // The shown name is kNameOpen followed by 'K'. The closing half, 'K' with kNameClose,
            // comes from codeword 209 in set C (below).
            items.push_back(std::string{kNameOpen, 'K'});
            set = CodeSet::C;
            break;
        default: items.push_back(format("BadStart(%d)", static_cast<int32_t>(raw[0]))); break;
    }
    bool shifted = false;
    for (uint32_t k = 1; k < raw.count; ++k) {
        const uint32_t v = raw[k];
        CodeSet read_in = set;
        // A shift applies to exactly one codeword and swaps sets A and B. The flag is cleared
        // before the codeword is read, so two Shifts in a row each affect only the word right
        // after them.
        if (shifted) read_in = set == CodeSet::A ? CodeSet::B : CodeSet::A;
        shifted = false;
        if (const char *common = code128_common(v)) {
            items.emplace_back(common);
            continue;
        }
        switch (read_in) {
            case CodeSet::A:
                // Set A shows codewords 1 to 63 as the characters 33 to 95 ("!" to "_") and
                // codewords 64 to 95 as control names. For example, 65 gives "SOH".
                if (v == 0)
                    items.emplace_back("SP");
                else if (v <= 63)
                    items.push_back(one_char(v + 32));
                else if (v <= 95)
                    items.emplace_back(kControlNames[v - 64]);
                else if (v == 96)
                    items.emplace_back("F3");
                else if (v == 97)
                    items.emplace_back("F2");
                else if (v == 98) {
                    items.emplace_back("Shift");
                    shifted = true;
                } else if (v == 99) {
                    items.emplace_back("SubsetC");
                    // A subset change moves the set for all later codewords. A pending shift does
                    // not come back afterwards.
                    set = CodeSet::C;
                } else if (v == 100) {
                    items.emplace_back("SubsetB");
                    set = CodeSet::B;
                } else if (v == 101)
                    items.emplace_back("F4");
                else
                    items.push_back(format("A{%d}", static_cast<int32_t>(v)));
                break;
            case CodeSet::B:
                // In set B, codewords 1 to 94 are the characters 33 to 126, and 95 is DEL.
                if (v == 0)
                    items.emplace_back("SP");
                else if (v <= 94)
                    items.push_back(one_char(v + 32));
                else if (v == 95)
                    items.emplace_back("DEL");
                else if (v == 96)
                    items.emplace_back("F3");
                else if (v == 97)
                    items.emplace_back("F2");
                else if (v == 98) {
                    items.emplace_back("Shift");
                    shifted = true;
                } else if (v == 99) {
                    items.emplace_back("SubsetC");
                    set = CodeSet::C;
                } else if (v == 100)
                    items.emplace_back("F4");
                else if (v == 101) {
                    items.emplace_back("SubsetA");
                    set = CodeSet::A;
                } else
                    items.push_back(format("B{%d}", static_cast<int32_t>(v)));
                break;
            case CodeSet::C:
                // Set C shows each codeword 0 to 99 as two digits, so 7 becomes "07".
                if (v <= 99)
                    items.push_back(format("%.2d", static_cast<int>(v)));
                else if (v == 100) {
                    items.emplace_back("SubsetB");
                    set = CodeSet::B;
                } else if (v == 101) {
                    items.emplace_back("SubsetA");
                    set = CodeSet::A;
                } else if (v == 209)
                    items.push_back(std::string{'K', kNameClose});
                else
                    items.push_back(format("C{%d}", static_cast<int32_t>(v)));
                break;
        }
    }
}

// GS1 DataBar: a value in bits 0 .. 23 with flags above it: 31 finder,
// 30 continues a row, 29 dark first (left-hand), 28 Expanded, 27 Limited.
void databar_items(const RawWords &raw, std::vector<std::string> &items) {
    // Example: kFinder | kExpanded | kLeft with value 2 gives "<C2". A Limited data word of 17
    // read from the right gives "L17>".
    constexpr uint32_t kFinder = 1u << 31, kJoined = 1u << 30, kLeft = 1u << 29, kExpanded = 1u << 28,
                       kLimited = 1u << 27, kValue = 0xFFFFFFu;
    for (uint32_t k = 0; k < raw.count; ++k) {
        const uint32_t v = raw[k];
        const uint32_t n = v & kValue;
        std::string item;
        if (n == kValue) {
            if (v == BADCHAR) {
                items.emplace_back("???");
                continue;
            }
            item = "|";
        } else if (v & kExpanded) {
            if (v & kFinder) {
                // An Expanded finder shows its value as a letter counted from 'A'.
                const std::string letter = one_char(65 + n);
                item = (v & kLeft) ? "<" + letter + "2" : letter + "1>";
            } else {
                item = (v & kLeft) ? format("<%u", n) : format("%u>", n);
            }
        } else {
            std::string prefix;
            if (v & kFinder) prefix += 'F';
            if (v & kLimited) prefix += 'L';
            item = (v & kLeft) ? format("<%s%u", prefix.c_str(), n) : format("%s%u>", prefix.c_str(), n);
        }
        // A word that continues a row gets a leading '.' after its own text is built.
        if (v & kJoined) item.insert(item.begin(), '.');
        items.push_back(std::move(item));
    }
}

}  // namespace

// Codes 32 and up give an empty view.
std::string_view control_name(unsigned code) { return code < kControlNames.size() ? kControlNames[code] : ""; }

std::string_view cooked_text(const char *cooked) {
    if (cooked == nullptr) return {};
    // The first byte holds the length. It is capped at MERVO_TEXTSIZE - 1, so a corrupt count
    // cannot read past the buffer.
    const size_t n = std::min<size_t>(static_cast<unsigned char>(cooked[0]), MERVO_TEXTSIZE - 1);
    return {cooked + 1, n};
}

RawWords raw_words(const uint32_t *raw) {
    if (raw == nullptr) return {};
    // Word 0 holds the count, capped at MERVO_RAWSIZE - 1, and the words follow it.
    return {raw + 1, std::min<uint32_t>(raw[0], MERVO_RAWSIZE - 1)};
}

std::string display_c128_string(std::string_view text, bool double_ampersand) {
    std::string out;
    out.reserve(text.size() + 8);
    for (const char ch : text) {
        const auto b = static_cast<unsigned char>(ch);
        // A control character becomes its name wrapped in kNameOpen and kNameClose. The bytes 0x80
        // to 0x83 become the FNC1 to FNC4 marks and 0xFF becomes the bad-character mark. Other
        // bytes, including the rest of 0x84 to 0xFE, are copied unchanged.
        if (b < 32) {
            out.push_back(kNameOpen);
            out += kControlNames[b];
            out.push_back(kNameClose);
        } else if (b == '&') {
            // Doubling lets a caller pass the text where '&' has a meaning of its own.
            out += double_ampersand ? "&&" : "&";
        } else if (b == 0x80) {
            out.push_back(kFnc1Mark);
        } else if (b == 0x81) {
            out.push_back(kFnc2Mark);
        } else if (b == 0x82) {
            out.push_back(kFnc3Mark);
        } else if (b == 0x83) {
            out.push_back(kFnc4Mark);
        } else if (b == 0xFF) {
            out.push_back(kBadCharMark);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::vector<std::string> display_raw_dim(SYMB_E symbology, const uint32_t *raw) {
    std::vector<std::string> items;
    const RawWords words = raw_words(raw);
    // No raw buffer, or a count of 0, gives an empty list before any builder runs.
    if (words.count == 0) return items;
    items.reserve(words.count);
    switch (symbology) {
        case EAN: ean_items(words, items); break;
        case C39: code39_items(words, items); break;
        case ITF: itf_items(words, items); break;
        case CBAR: codabar_items(words, items); break;
        case C128: code128_items(words, items); break;
        case RSS: databar_items(words, items); break;
        default:
            // Other symbologies show each word as plain hex with no padding.
            for (uint32_t k = 0; k < words.count; ++k) items.push_back(format("%X", words[k]));
            break;
    }
    return items;
}

std::string show_raw_hex_char(uint32_t value) { return value == BADCHAR ? kBadCharDesc : format("%.2X", value); }

std::string sub_symbology_name(const SCANINFO_T &scan, bool genspec) {
    const BARCODE_T *b = scan.BCP;
    const CODEINFO_T *c = scan.COP;
    if (b == nullptr || c == nullptr || c->SYMP == nullptr) return "Not decoded";
    const int32_t symbology = *c->SYMP;
    // The count of elements here is BC minus one.
    const int elements = static_cast<int>(b->BC) - 1;
    const std::string_view text = cooked_text(c->COOKED);
    const RawWords raw = raw_words(c->RAW);
    const auto first_byte = [&] { return text.empty() ? -1 : static_cast<unsigned char>(text[0]); };

    switch (symbology) {
        case EAN: {
            // The element count alone cannot tell UPC-A from EAN-13, so a first decoded character
            // of '0' picks the UPC name. For example, 59 elements with text "0361..." give
            // "UPC-A".
            const bool upc = first_byte() == '0';
            switch (elements) {
                case 33: return "UPC-E";
                case 43: return "EAN-8";
                case 47: return "UPC-E+2";
                case 57: return "EAN-8+2";
                case 59: return upc ? "UPC-A" : "EAN-13";
                case 65: return "UPC-E+5";
                case 73: return upc ? "UPC-A+2" : "EAN-13+2";
                case 75: return "EAN-8+5";
                case 91: return upc ? "UPC-A+5" : "EAN-13+5";
                default: return format("EAN/UPC (%d)", elements);
            }
        }
        // A first raw codeword of '$' marks the Trioptic variant.
        case C39: return raw.count > 0 && raw[0] == '$' ? "Code 39 Trioptic" : "Code 39";
        case ITF:
            // Only with genspec set and exactly 14 characters, giving "ITF-14".
            if (genspec && text.size() == 14) return format("ITF-%d", static_cast<int>(text.size()));
            return "ITF";
        case CBAR: return "Codabar";
        case C128: {
            if (raw.count > 0 && raw[0] == 208) {
                // The check digit comes from the summary's CDP when present, otherwise from the
                // barcode's own CHKDIGIT.
                const CHKDIGIT_T cd = c->CDP != nullptr ? c->CDP[0] : b->CHKDIGIT[0];
                if (cd.CDR == cd.CDC) return "Dorvan C128 (A)";
                // A variant is named by how the read check digit relates to the computed one. When
                // they are equal, it is the first name. When the read one is one above modulo 103,
                // it is the second name; for example, a computed 102 with a read 0 gives the
                // second.
                if ((cd.CDC + 1) % 103 == cd.CDR) return "Dorvan C128 (B)";
                return "Dorvan C128";
            }
            // A leading 0x80 (FNC1) in the text marks GS1-128.
            return first_byte() == 0x80 ? "GS1-128" : "Code 128";
        }
        case RSS: {
            // The raw buffer always holds the words looked at here.
            const uint32_t third = c->RAW != nullptr ? c->RAW[3] : 0;
            const uint32_t second = c->RAW != nullptr ? c->RAW[2] : 0;
            // Bit 31 of the third word must be set (the finder flag). Bits 27 and 28 then give the
            // type: neither is plain, 27 is Limited and 28 is Expanded.
            if (raw.count >= 3 && (third & 0x80000000u)) {
                switch (third & 0x18000000u) {
                    case 0: return "GS1 Databar (RSS-14)";
                    case 0x08000000u: return "GS1 Databar (RSS) Limited";
                    case 0x10000000u: return "GS1 Databar (RSS) Expanded";
                    default: return format("GS1 Databar (RSS): unknown finder type %X (%d elements)", third, elements);
                }
            }
            return format("GS1 Databar (RSS): no finder(%d,%.08X)", static_cast<int>(raw.count), second);
        }
        case MSI: return "MSI Plessey";
        case C93: return "Code 93";
        case NOSYMB: return "Not decoded";
        default: return format("Unknown symbology (%d)", symbology);
    }
}

double ad_to_real(uint16_t value, const TNEWREADERINFO &reader) {
    // A linear map that takes ADMIN to 0 and ADMAX to 1. For example, with ADMIN 100 and ADMAX
    // 900, the value 500 gives 0.5.
    return (static_cast<double>(value) - reader.ADMIN) / (static_cast<double>(reader.ADMAX) - reader.ADMIN);
}

double ad_to_percent(uint16_t value, const TNEWREADERINFO &reader) { return 100.0 * ad_to_real(value, reader); }

double ad_span_to_percent(uint16_t value, const TNEWREADERINFO &reader) {
    // For a difference of two levels, so ADMIN is not subtracted. With the range above, a span of
    // 400 gives 50.
    return 100.0 * (static_cast<double>(value) / (static_cast<double>(reader.ADMAX) - reader.ADMIN));
}

bool is_structure_ok(int32_t llverr, int32_t formerr, uint32_t errmask) {
    // Structure is fine only when both error counts are zero and no bit of kStructureErrors is set
    // in the mask.
    return llverr == 0 && formerr == 0 && (errmask & kStructureErrors) == 0;
}

const char *image_polarity(uint32_t errmask) { return (errmask & ERRMASK_NEGATIVE) ? "Negative" : "Positive"; }

const char *ansi_letter(float grade) {
    // The limits are decimal fractions: a grade stored as 0.45f lies just
    // below 0.45 and is an F, as its one-decimal form "0.4" says.
    const double g = grade;
    // Each letter covers a band one grade wide: below 0.45 is F, from 1.45 up is C and so on, and
    // 3.45 and above is A.
    if (g < 0.45) return "F";
    if (g < 1.45) return "D";
    if (g < 2.45) return "C";
    if (g < 3.45) return "B";
    return "A";
}

std::string wavelength_desc(uint16_t wavelength) {
    if (wavelength == 0) return "Unknown";
    // 0 and 65535 are reserved values. Any other value is printed as its plain number.
    if (wavelength == 65535) return "Transmitted light mode";
    return std::to_string(wavelength);
}

std::tm scan_date_time(int32_t seconds) {
    const std::time_t t = seconds;
    std::tm local{};
    // If the local conversion fails, the UTC breakdown is used instead.
    if (localtime_r(&t, &local) == nullptr) gmtime_r(&t, &local);
    return local;
}

}  // namespace scanutils
