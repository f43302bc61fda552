// GS1 DataBar Expanded element strings: from the data characters to the text.
//
// The bit string starts with the first data character, minus its head (the
// linkage flag, the method field and, for some methods, the two bits of the
// variable-length field), and continues with 12 bits per further data
// character. The method's compressed fields come first, then the
// general-purpose field, which switches between a numeric mode (two digits in
// 7 bits), an alphanumeric mode (5 or 6 bits a character) and an ISO/IEC 646
// mode (5 to 8 bits a character) through latch codes.
#include "element_string.h"

#include <array>
#include <cstddef>

#include "mervo.h"

namespace tarnix::databar {
namespace {

constexpr uint32_t kFinderFlag = 0x80000000u;
constexpr int kMaxEntries = MERVO_RAWSIZE - 1;
constexpr int kMaxText = MERVO_TEXTSIZE - 1;
// Most symbol characters of an Expanded symbol (the check character included).
constexpr int kMaxSymbolChars = 22;

bool is_finder(uint32_t entry) { return (entry & kFinderFlag) != 0 && entry != BADCHAR; }

// ---- Bits -------------------------------------------------------------------

// The bit string of one symbol: at most 21 data characters of 12 bits, held
// most significant bit first in 64-bit words, so that a field is one shift
// of a window.
class Bits {
  public:
    static constexpr int kCapacity = (kMaxSymbolChars - 1) * 12;

    // Appends the low `n` bits of `value` (n <= 16), most significant first;
    // nothing beyond the capacity.
    void append(uint32_t value, int n) {
        if (size_ + n > kCapacity) return;
        const uint64_t field = value & ((1u << n) - 1);
        const int word = size_ / 64;
        const int room = 64 - size_ % 64;  // bits left in that word
        if (n <= room) {
            words_[word] |= field << (room - n);
        } else {
            words_[word] |= field >> (n - room);
            words_[word + 1] |= field << (64 - (n - room));
        }
        size_ += n;
    }

    // The `n` bits (1 <= n <= 16) from bit `pos` as a number; bits past the
    // end read as 0.
    uint32_t read(int pos, int n) const {
        if (pos < 0 || pos >= kCapacity) return 0;
        const int word = pos / 64;
        const int offset = pos % 64;
        uint64_t window = words_[word] << offset;
        if (offset != 0) window |= words_[word + 1] >> (64 - offset);
        return static_cast<uint32_t>(window >> (64 - n));
    }

    int size() const { return size_; }

  private:
    // One word more than the bits need, for the window of a field that
    // starts in the last one.
    std::array<uint64_t, kCapacity / 64 + 2> words_{};
    int size_ = 0;
};

// ---- Text -------------------------------------------------------------------

// The growing element string. Writing past the buffer is refused (the
// longest element string of a 22-character symbol is far shorter).
class Text {
  public:
    void put(char c) {
        if (length_ == kMaxText) {
            overflow_ = true;
            return;
        }
        chars_[length_++] = c;
    }

    // A digit 0..9, or FNC1 for 10.
    void put_digit_or_fnc1(uint32_t d) { put(d == 10 ? kFnc1 : static_cast<char>('0' + d)); }

    // `value` as exactly `width` decimal digits; false when it does not fit.
    bool put_number(uint32_t value, int width) {
        char digits[10];
        for (int i = width - 1; i >= 0; --i, value /= 10) digits[i] = static_cast<char>('0' + value % 10);
        if (value != 0) return false;
        for (int i = 0; i < width; ++i) put(digits[i]);
        return true;
    }

    void drop_trailing_fnc1() {
        if (length_ > 0 && chars_[length_ - 1] == kFnc1) --length_;
    }

    bool overflow() const { return overflow_; }

    void copy_to(char *cooked) const {
        cooked[0] = static_cast<char>(length_);
        for (int i = 0; i < length_; ++i) cooked[1 + i] = chars_[i];
        if (length_ < kMaxText) cooked[1 + length_] = '\0';
    }

  private:
    std::array<char, kMaxText> chars_{};
    int length_ = 0;
    bool overflow_ = false;
};

// ---- Encodation methods -------------------------------------------------------

// A method as its head names it: the method field read as a binary number
// (0 for "00", 1 for "1", 4 for "0100", 12 for "01100", 56..63 for
// "0111xxx"), how many bits of the first data character the head takes (the
// linkage flag included), where the two bits of its variable-length field
// stand in the first data character (parity bit, then size bit; 0 = none),
// and how many symbol characters it allows.
struct Method {
    int id;
    int head_bits;
    int field_shift;  // the size bit's position; the parity bit is one above
    int min_chars;
    int max_chars;
};

Method method_of(uint32_t first) {
    const uint32_t h = (first >> 4) & 0x7Fu;  // the 7 bits below the linkage flag
    if (h >= 64) return {1, 4, 8, 5, kMaxSymbolChars};
    if (h < 32) return {0, 5, 7, 4, kMaxSymbolChars};
    if (h < 48) return {static_cast<int>(h >> 3), 5, 0, 6, 6};
    if (h < 56) {
        const int id = static_cast<int>(h >> 2);
        return {id, 8, 4, id == 12 ? 6 : 7, kMaxSymbolChars};
    }
    return {static_cast<int>(h), 8, 0, 8, 8};
}

// ---- Compressed fields ----------------------------------------------------------

// "01" and a GTIN: `first` is its first digit, the 12 digits after it come
// from four 10-bit groups of three digits at `pos`, and its check digit
// follows. False when a group or the first digit is beyond its digits.
bool put_gtin(Text &text, uint32_t first, const Bits &bits, int pos) {
    if (first > 9) return false;
    std::array<uint32_t, 13> digits{first};
    for (int g = 0; g < 4; ++g) {
        const uint32_t group = bits.read(pos + 10 * g, 10);
        if (group > 999) return false;
        digits[1 + 3 * g] = group / 100;
        digits[2 + 3 * g] = group / 10 % 10;
        digits[3 + 3 * g] = group % 10;
    }
    text.put('0');
    text.put('1');
    // Weights 3, 1, 3, ... from the first digit.
    uint32_t sum = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) sum += digits[i] * (i % 2 == 0 ? 3 : 1);
    for (uint32_t d : digits) text.put(static_cast<char>('0' + d));
    text.put(static_cast<char>('0' + (10 - sum % 10) % 10));
    return true;
}

// The compressed fields of `method`; sets `gp` to the first bit of the
// general-purpose field. False when a field holds a value its digits cannot
// show.
bool put_compressed(Text &text, int method, const Bits &bits, int &gp) {
    switch (method) {
        case 0: gp = 0; return true;
        case 1: gp = 44; return put_gtin(text, bits.read(0, 4), bits, 4);
        case 4:
        case 5: {
            gp = 55;
            if (!put_gtin(text, 9, bits, 0)) return false;
            uint32_t weight = bits.read(40, 15);
            uint32_t ai = method == 4 ? 3103 : 3202;
            if (method == 5 && weight > 9999) {
                ai = 3203;
                weight -= 10000;
            }
            return text.put_number(ai, 4) && text.put_number(weight, 6);
        }
        case 12: gp = 42; return put_gtin(text, 9, bits, 0) && text.put_number(3920 + bits.read(40, 2), 4);
        case 13:
            gp = 52;
            return put_gtin(text, 9, bits, 0) && text.put_number(3930 + bits.read(40, 2), 4) &&
                   text.put_number(bits.read(42, 10), 3);
        default: break;
    }
    // 56..63: net weight in kg (even) or lb (odd) with its decimal position
    // as the 100000s of the 20-bit value, then an optional date.
    gp = 76;
    if (!put_gtin(text, 9, bits, 0)) return false;
    const uint32_t weight = bits.read(40, 4) << 16 | bits.read(44, 16);
    const uint32_t base = method % 2 == 0 ? 3100 : 3200;
    if (!text.put_number(base + weight / 100000, 4) || !text.put_number(weight % 100000, 6)) return false;
    // The date as YY * 384 + (MM - 1) * 32 + DD; 38400 and above: no date.
    const uint32_t date = bits.read(60, 16);
    if (date >= 38400) return true;
    const uint32_t ai = 11 + static_cast<uint32_t>(method & 6);  // 11, 13, 15 or 17
    return text.put_number(ai, 2) && text.put_number(date / 384, 2) && text.put_number(date % 384 / 32 + 1, 2) &&
           text.put_number(date % 32, 2);
}

// ---- General-purpose field --------------------------------------------------

enum class Mode {
    kNumeric,
    kAlphanumeric,
    kIso646,
};

// The 8-bit ISO/IEC 646 characters 232..255. '~' marks the values that
// stand for no character.
constexpr std::array<char, 24> kIso646Punctuation{'!', '"', '%', '&', '\'', '(', ')', '*', '+', ',', '-', '.',
                                                  '/', ':', ';', '<', '=',  '>', '?', '_', ' ', '^', '~', '~'};

// The 6-bit alphanumeric characters 58..63.
constexpr std::array<char, 6> kAlphanumericPunctuation{'*', ',', '-', '.', '/', '^'};

// Reads the general-purpose field from bit `pos` to the end of `bits`.
// Characters are read by their leading bits; a character is taken only when
// all of its bits are there, so the few bits left at the end (padding) add
// nothing. False on a value that is no character.
bool put_general(Text &text, const Bits &bits, int pos) {
    Mode mode = Mode::kNumeric;
    for (;;) {
        const int left = bits.size() - pos;
        switch (mode) {
            case Mode::kNumeric: {
                if (left < 4) return true;
                const uint32_t head = bits.read(pos, 4);
                if (head == 0) {  // latch to alphanumeric
                    pos += 4;
                    mode = Mode::kAlphanumeric;
                    break;
                }
                if (left < 7) {
                    // A last odd digit stands alone in 4 bits as digit + 1.
                    if (head <= 10) text.put(static_cast<char>('0' + head - 1));
                    return true;
                }
                // Two digits as 11 * first + second + 8; a "digit" 10 is FNC1.
                const uint32_t pair = bits.read(pos, 7) - 8;
                text.put_digit_or_fnc1(pair / 11);
                text.put_digit_or_fnc1(pair % 11);
                pos += 7;
                break;
            }
            case Mode::kAlphanumeric:
            case Mode::kIso646: {
                if (left < 3) return true;
                if (bits.read(pos, 3) == 0) {  // latch to numeric
                    pos += 3;
                    mode = Mode::kNumeric;
                    break;
                }
                if (left < 5) return true;
                const uint32_t v5 = bits.read(pos, 5);
                if (v5 == 4) {  // latch to the other of the two modes
                    pos += 5;
                    mode = mode == Mode::kAlphanumeric ? Mode::kIso646 : Mode::kAlphanumeric;
                    break;
                }
                if (v5 < 16) {  // 5..14 the digits, 15 FNC1 (back to numeric)
                    pos += 5;
                    if (v5 == 15) {
                        text.put(kFnc1);
                        mode = Mode::kNumeric;
                    } else {
                        text.put(static_cast<char>('0' + v5 - 5));
                    }
                    break;
                }
                if (mode == Mode::kAlphanumeric) {
                    if (left < 6) return true;
                    const uint32_t v6 = bits.read(pos, 6);
                    pos += 6;
                    if (v6 < 58) {
                        text.put(static_cast<char>('A' + v6 - 32));
                    } else {
                        const char c = kAlphanumericPunctuation[v6 - 58];
                        text.put(c);
                        if (c == '^') mode = Mode::kNumeric;
                    }
                    break;
                }
                if (left < 7) return true;
                const uint32_t v7 = bits.read(pos, 7);
                if (v7 < 116) {  // 64..89 "A".."Z", 90..115 "a".."z"
                    pos += 7;
                    text.put(static_cast<char>(v7 < 90 ? 'A' + v7 - 64 : 'a' + v7 - 90));
                    break;
                }
                if (left < 8) return true;
                const char c = kIso646Punctuation[bits.read(pos, 8) - 232];
                pos += 8;
                if (c == '~') return false;
                text.put(c);
                if (c == '^') mode = Mode::kNumeric;
                break;
            }
        }
    }
}

}  // namespace

int32_t decode_element_string(const uint32_t *raw, char *cooked, std::FILE *diagnostics) {
    cooked[0] = 0;
    cooked[1] = 0;
    const int n = raw[0] > kMaxEntries ? kMaxEntries : static_cast<int>(raw[0]);
    if (n < 4) return kErrCharCount;  // not even a first data character

    // The check character and the first data character, then every further
    // data character up to the closing entry.
    int symbol_chars = 2;
    for (int i = 5; i < n; ++i)
        if (!is_finder(raw[i])) ++symbol_chars;

    const uint32_t first = raw[4] & 0xFFFu;
    const Method method = method_of(first);
    if (symbol_chars < method.min_chars || symbol_chars > method.max_chars) return kErrCharCount;
    if (method.field_shift != 0) {
        const uint32_t parity = (first >> (method.field_shift + 1)) & 1u;
        const uint32_t size = (first >> method.field_shift) & 1u;
        if (parity != static_cast<uint32_t>(symbol_chars % 2)) return kErrParityBit;
        if (size != (symbol_chars >= 15 ? 1u : 0u)) return kErrSizeBit;
    }

    Bits bits;
    bits.append(first, 12 - method.head_bits);
    for (int i = 5; i < n; ++i)
        if (!is_finder(raw[i])) bits.append(raw[i] & 0xFFFu, 12);

    Text text;
    int gp = 0;
    const bool ok = put_compressed(text, method.id, bits, gp) && put_general(text, bits, gp) && !text.overflow();
    if (!ok) {
        if (diagnostics != nullptr) {
            std::fputs("\ndecode error!\n", diagnostics);
            std::fflush(diagnostics);
        }
        return kErrGeneralField;
    }
    text.drop_trailing_fnc1();
    text.copy_to(cooked);
    return 0;
}

int32_t decode_element_string(const uint32_t *raw, char *cooked) { return decode_element_string(raw, cooked, stdout); }

}  // namespace tarnix::databar
