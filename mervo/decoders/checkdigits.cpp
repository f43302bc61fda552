#include "checkdigits.h"

#include "ean.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace tarnix {
namespace {

// A value buffer holds at most 99 values and a text at most 99 characters;
// a larger count in word 0 or byte 0 is read as the most there can be.
constexpr int kMaxValues = MERVO_RAWSIZE - 1;
constexpr int kMaxText = MERVO_TEXTSIZE - 1;

int value_count(const uint32_t *raw) { return static_cast<int>(std::min<uint32_t>(raw[0], kMaxValues)); }

// Value at 1-based position i, low 16 bits.
uint32_t value_at(const uint32_t *raw, int i) { return raw[i] & 0xFFFFu; }

int text_length(const char *text) { return std::min(static_cast<int>(static_cast<unsigned char>(text[0])), kMaxText); }

// Character at 1-based position i.
int char_at(const char *text, int i) { return static_cast<unsigned char>(text[i]); }

// A text-form result: one character as a signed 8-bit value.
int32_t as_char_result(int c) { return static_cast<int8_t>(static_cast<uint8_t>(c)); }

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Index of `c` in `set`, or -1.
int index_in(std::string_view set, uint32_t c) {
    if (c > 0xFF) return -1;
    const size_t i = set.find(static_cast<char>(c));
    return i == std::string_view::npos ? -1 : static_cast<int>(i);
}

// The Code 39 character set in check-value order 0..42.
constexpr std::string_view kCode39Set = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%";
static_assert(kCode39Set.size() == 43);

// The Codabar character set in check-value order 0..19.
constexpr std::string_view kCodabarSet = "0123456789-$:/.+ABCD";
static_assert(kCodabarSet.size() == 20);

// Code 39 modulo 43 over the data between the start character (position 1)
// and the check character (n - 1). `weighted`: the weight is 1 next to the
// check character and grows by one per position to the left, modulo 43.
int32_t mod43(const uint32_t *raw, bool weighted) {
    const int n = value_count(raw);
    if (n - 2 < 2) return '0';
    int sum = 0;
    int weight = 1;
    for (int i = n - 2; i >= 2; --i) {
        const int number = std::max(index_in(kCode39Set, value_at(raw, i)), 0);
        sum = (sum + number * (weighted ? weight : 1)) % 43;
        weight = (weight + 1) % 43;
    }
    return kCode39Set[static_cast<size_t>(sum)];
}

// Modulo-10 sum with weights 3, 1, 3 ... over text characters `last` down to 1,
// the weight 3 on `last`. The digit that completes it to a multiple of 10.
int weighted_mod10(const char *text, int last) {
    int sum = 0;
    int weight = 3;
    for (int i = last; i >= 1; --i) {
        sum = ((sum + (char_at(text, i) - '0') * weight) % 10 + 10) % 10;
        weight = 4 - weight;
    }
    return (10 - sum) % 10;
}

// Code 93: modulo 47 over positions `last` down to 2, weight 1 on `last`,
// growing up to `max_weight` and starting again at 1.
int32_t mod47(const uint32_t *raw, int last, int max_weight) {
    int sum = 0;
    int weight = 1;
    for (int i = last; i >= 2; --i) {
        sum = static_cast<int>((sum + value_at(raw, i) * static_cast<uint32_t>(weight)) % 47);
        weight = weight == max_weight ? 1 : weight + 1;
    }
    return sum;
}

// MSI Plessey modulo 11 (IBM weights 2, 3, 4, 5, 6, 7, 2 ... from the right)
// over positions `last` down to 2: the number that completes the weighted
// sum to a multiple of 11 (0..10).
int msi_mod11(const uint32_t *raw, int last) {
    uint32_t sum = 0;
    int weight = 2;
    for (int i = last; i >= 2; --i) {
        sum = (sum + value_at(raw, i) * static_cast<uint32_t>(weight)) % 11;
        weight = weight == 7 ? 2 : weight + 1;
    }
    return static_cast<int>((11 - sum) % 11);
}

struct Msi11 {
    int32_t computed;
    int32_t read;
};

// The modulo-11 digit stands at n - 2, after the data (2 .. n - 3) and before
// the modulo-10 digit at n - 1. A check of 10 is carried as the two digits
// 1 0 at n - 3 and n - 2, the data then ending at n - 4.
Msi11 msi11_layout(const uint32_t *raw) {
    const int n = value_count(raw);
    if (n < 4) return {CDNOCHK, CDNOCHK};
    if (n >= 6 && value_at(raw, n - 3) == 1 && value_at(raw, n - 2) == 0 && msi_mod11(raw, n - 4) == 10)
        return {10, 10};
    return {msi_mod11(raw, n - 3), static_cast<int32_t>(value_at(raw, n - 2))};
}

}  // namespace

int32_t value_from_end(const uint32_t *raw, int k) {
    const int i = value_count(raw) - k;
    return i >= 1 ? static_cast<int32_t>(value_at(raw, i)) : kNoValue;
}

int32_t cd_value_last1(const uint32_t *raw, const char *) { return value_from_end(raw, 1); }
int32_t cd_value_last2(const uint32_t *raw, const char *) { return value_from_end(raw, 2); }

int32_t cd_ean_compute(const uint32_t *, const char *text) {
    const int len = text_length(text);
    if (len < 2) return -1;
    int sum_odd = 0, sum_even = 0;
    int i = 1;
    // Positions run up to the one before the check digit; a blank ends the
    // main symbol (an add-on follows it).
    for (; i <= len - 1 && char_at(text, i + 1) != ' '; ++i) {
        const int c = char_at(text, i);
        if (!is_digit(c)) continue;
        (i % 2 ? sum_odd : sum_even) += c - '0';
    }
    const int taken = i - 1;
    // The digit next to the check digit carries weight 3.
    if (taken % 2)
        sum_odd *= 3;
    else
        sum_even *= 3;
    const int r = (sum_odd + sum_even) % 10;
    return '0' + (10 - r) % 10;
}

int32_t cd_ean_read(const uint32_t *, const char *text) {
    const int len = text_length(text);
    auto blank_at = [&](int i) { return len >= i && char_at(text, i) == ' '; };
    switch (len) {
        case 0: return -1;
        case 8: return as_char_result(char_at(text, 8));
        case 11:
        case 14: return blank_at(9) ? as_char_result(char_at(text, 8)) : -1;
        case 13: return as_char_result(char_at(text, 13));
        case 16:
        case 19: return blank_at(14) ? as_char_result(char_at(text, 13)) : -1;
        default:
            if (len >= 9 && blank_at(9)) return as_char_result(char_at(text, 8));
            if (len >= 14 && blank_at(14)) return as_char_result(char_at(text, 13));
            return as_char_result(char_at(text, len));
    }
}

// The add-on digits are values 17, 19 (, 21, 23, 25): each carries its digit in
// the low four bits and the odd-parity bit when it was encoded with odd parity.
int32_t cd_addon_compute(const uint32_t *raw, const char *) {
    const uint32_t n = static_cast<uint32_t>(value_count(raw));
    auto odd = [&](int i) { return (value_at(raw, i) & ean::kOdd) ? 1 : 0; };
    if (n == ean::kAddon2Values) return 3 - (2 * odd(17) + odd(19));
    if (n == ean::kAddon5Values) {
        const int p = (odd(17) << 4) | (odd(19) << 3) | (odd(21) << 2) | (odd(23) << 1) | odd(25);
        const int check = ean::parity_index(p);
        return check < 0 ? kNoValue : check;
    }
    return CDNOCHK;
}

int32_t cd_addon_read(const uint32_t *raw, const char *) {
    const uint32_t n = static_cast<uint32_t>(value_count(raw));
    auto digit = [&](int i) { return static_cast<int>(value_at(raw, i) & 0xFu); };
    if (n == ean::kAddon2Values) return (10 * digit(17) + digit(19)) % 4;
    if (n == ean::kAddon5Values) return (3 * (digit(17) + digit(21) + digit(25)) + 9 * (digit(19) + digit(23))) % 10;
    return CDNOCHK;
}

int32_t cd_mod43_compute(const uint32_t *raw, const char *) { return mod43(raw, false); }
int32_t cd_mod43w_compute(const uint32_t *raw, const char *) { return mod43(raw, true); }

int32_t cd_itf_compute(const uint32_t *, const char *text) {
    const int len = text_length(text);
    if (len < 2) return '0';
    return '0' + weighted_mod10(text, len - 1);
}

int32_t cd_itf_read(const uint32_t *, const char *text) {
    const int len = text_length(text);
    return len >= 1 ? as_char_result(char_at(text, len)) : -1;
}

int32_t cd_mod16_compute(const uint32_t *raw, const char *) {
    const int n = value_count(raw);
    int sum = 0;
    for (int i = 1; i <= n; ++i)
        if (i != n - 1) sum += std::max(index_in(kCodabarSet, value_at(raw, i)), 0);
    return kCodabarSet[static_cast<size_t>((16 - sum % 16) % 16)];
}

int32_t cd_mod103_compute(const uint32_t *raw, const char *) {
    const int n = value_count(raw);
    if (n < 1) return CDNOCHK;
    uint32_t sum = value_at(raw, 1) % 103;
    for (int i = 1; i <= n - 3; ++i) sum = (sum + static_cast<uint32_t>(i) * value_at(raw, i + 1)) % 103;
    return static_cast<int32_t>(sum);
}

int32_t cd_gs1_compute(const uint32_t *, const char *text) {
    if (text_length(text) != 14) return -2;
    return weighted_mod10(text, 13);
}

int32_t cd_gs1_read(const uint32_t *, const char *text) {
    if (text_length(text) != 14) return -2;
    return as_char_result(char_at(text, 14) - '0');
}

int32_t cd_msi10_compute(const uint32_t *raw, const char *) {
    const int n = value_count(raw);
    const int last = n - 2;  // rightmost data digit; the check digit follows
    // The digits in the positions of the rightmost one's parity, read as one
    // decimal number, doubled; the decimal digits of the product count.
    // Digits are kept least significant first so that any length fits.
    std::array<uint32_t, 64> number{};
    int top = 0;
    for (int i = last; i >= 2; i -= 2) number[static_cast<size_t>(top++)] = value_at(raw, i);
    uint32_t carry = 0;
    for (size_t d = 0; d < number.size(); ++d) {
        const uint32_t v = number[d] * 2 + carry;
        number[d] = v % 10;
        carry = v / 10;
    }
    uint32_t total = 0;
    for (uint32_t d : number) total += d;
    for (int i = last - 1; i >= 2; i -= 2) total += value_at(raw, i);
    return static_cast<int32_t>((10 - total % 10) % 10);
}

int32_t cd_msi11_compute(const uint32_t *raw, const char *) { return msi11_layout(raw).computed; }
int32_t cd_msi11_read(const uint32_t *raw, const char *) { return msi11_layout(raw).read; }

int32_t cd_mod47c_compute(const uint32_t *raw, const char *) { return mod47(raw, value_count(raw) - 3, 20); }
int32_t cd_mod47k_compute(const uint32_t *raw, const char *) { return mod47(raw, value_count(raw) - 2, 15); }

}  // namespace tarnix
