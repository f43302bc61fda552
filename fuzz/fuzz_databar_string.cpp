// Fuzzes the GS1 DataBar decoding with what a sweep can hand it. The first
// byte of an input chooses the feed; the rest is its data:
//
//   0  value form: 4 bytes (little-endian) to a word, word 0 the entry
//      count, as a damaged or hostile value form may hold anything;
//   1  data characters: 2 bytes (big-endian) to a character, of which the
//      low 12 bits count, laid out as a whole Expanded symbol (guard, check
//      character, a finder before every other data character, guard), so
//      that most inputs pass the counts and reach the fields. The top bit
//      of a character's first byte makes it undecodable instead.
//
// Other first bytes are kept for further feeds (element widths through the
// symbol decoder) and do nothing yet. The element-string decode must answer
// 0 or one of its codes, write only inside the text buffer, and on success
// leave a terminated text of the characters a GS1 field may hold and FNC1.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "databar/element_string.h"
#include "mervo.h"

namespace {

// A broken expectation names itself before stopping the run.
void require_at(bool ok, const char *what, int line) {
    if (ok) return;
    std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, line, what);
    __builtin_trap();
}
#define require(x) require_at((x), #x, __LINE__)

using Raw = std::array<uint32_t, MERVO_RAWSIZE>;

constexpr uint32_t kFinderEntry = 0x90000000u;  // finder and Expanded flags
constexpr uint32_t kGuardEntry = 0x00FFFFFFu;
constexpr uint32_t kExpanded = 0x10000000u;

// Every character an element string may hold besides FNC1.
constexpr std::string_view kAllowed =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz!\"%&'()*+,-./:;<=>?_ ^";

void check_element_string(const Raw &raw) {
    // A canary byte past the buffer's end catches a write beyond it.
    std::array<char, MERVO_TEXTSIZE + 1> cooked;
    cooked.fill('\x55');
    const int32_t r = tarnix::databar::decode_element_string(raw.data(), cooked.data(), nullptr);
    require(cooked[MERVO_TEXTSIZE] == '\x55');
    const auto length = static_cast<uint8_t>(cooked[0]);
    if (r != 0) {
        require(r == tarnix::databar::kErrSizeBit || r == tarnix::databar::kErrParityBit ||
                r == tarnix::databar::kErrCharCount || r == tarnix::databar::kErrGeneralField);
        require(length == 0);
        return;
    }
    require(length <= MERVO_TEXTSIZE - 1);
    const std::string_view text(cooked.data() + 1, length);
    for (char c : text) require(c == tarnix::databar::kFnc1 || kAllowed.find(c) != std::string_view::npos);
    if (length < MERVO_TEXTSIZE - 1) require(cooked[1 + length] == '\0');
}

void feed_value_form(const uint8_t *data, size_t size) {
    Raw raw{};
    const size_t words = std::min(size / 4, raw.size());
    for (size_t i = 0; i < words; ++i)
        raw[i] = static_cast<uint32_t>(data[4 * i]) | static_cast<uint32_t>(data[4 * i + 1]) << 8 |
                 static_cast<uint32_t>(data[4 * i + 2]) << 16 | static_cast<uint32_t>(data[4 * i + 3]) << 24;
    check_element_string(raw);
}

void feed_data_characters(const uint8_t *data, size_t size) {
    Raw raw{};
    size_t n = 0;
    raw[++n] = kGuardEntry;
    raw[++n] = kExpanded;  // the check character only counts
    for (size_t c = 0; 2 * c + 1 < size && n + 3 < raw.size(); ++c) {
        if (c % 2 == 0) raw[++n] = kFinderEntry | static_cast<uint32_t>(c / 2 % 6);
        const uint32_t v = static_cast<uint32_t>(data[2 * c]) << 8 | data[2 * c + 1];
        raw[++n] = (v & 0x8000u) != 0 ? BADCHAR : kExpanded | (v & 0xFFFu);
    }
    raw[++n] = kGuardEntry;
    raw[0] = static_cast<uint32_t>(n);
    check_element_string(raw);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    switch (data[0]) {
        case 0: feed_value_form(data + 1, size - 1); break;
        case 1: feed_data_characters(data + 1, size - 1); break;
        default: break;
    }
    return 0;
}
