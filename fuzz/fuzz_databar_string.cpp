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
//   2  element widths: a byte to an element after a light margin, dark
//      first, (1 + (b & 7)) modules of 32 ticks give or take a few, ending
//      in a margin and the sweep's end. Every position the DataBar start
//      test takes is decoded, and every decode checked, cooked (a complete
//      Expanded symbol through its element string), checksummed and laid
//      out as character patterns;
//   3  data characters as in feed 1, drawn as the element widths of a whole
//      Expanded symbol (check character computed, finders of the symbol's
//      sequence), forwards or backwards by the top bit of the second byte,
//      and read back through the decoder: it must find the same entries
//      and cook the text the element-string decode gives them.
//
// Other first bytes do nothing. The element-string decode must answer
// 0 or one of its codes, write only inside the text buffer, and on success
// leave a terminated text of the characters a GS1 field may hold and FNC1.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "databar/databar.h"
#include "databar/element_string.h"
#include "databar/expanded_tables.h"
#include "frame/engine.h"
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

// ---- Element widths through the decoder -----------------------------------------------

using namespace tarnix;

// Lays `widths` (ticks, dark first) into the element ring after a margin and
// ends the sweep; the newest position.
int lay(const uint32_t *widths, size_t n) {
    ElementRing &ring = engine().elements;
    ring.width.fill(0);
    ring.kind.fill(kSpaceEnded);
    n = std::min<size_t>(n, kRingSize - 3);
    ring.width[0] = 4000;
    for (size_t i = 0; i < n; ++i) {
        ring.width[1 + i] = static_cast<uint16_t>(std::min<uint32_t>(widths[i], 65535));
        ring.kind[1 + i] = i % 2 == 0 ? kBarEnded : kSpaceEnded;
    }
    ring.width[1 + n] = 4000;
    ring.kind[1 + n] = kSweepEnd;
    return static_cast<int>(1 + n);
}

// Everything a decode leads to stays within its buffers; a complete
// Expanded symbol cooks to its element string.
void use_decode(const DecoderContext &ctx, const uint32_t *values) {
    require(values[0] >= 3 && values[0] < MERVO_RAWSIZE);
    std::array<char, MERVO_TEXTSIZE + 1> text;
    text.fill('\x55');
    const int32_t formerr = databar::cook(ctx, text.data(), values);
    require(text[MERVO_TEXTSIZE] == '\x55');
    databar::verify(ctx, values);
    const int32_t computed = databar::parity_compute(values, text.data());
    databar::parity_read(values, text.data());
    for (uint32_t i = 1; i <= values[0]; ++i) {
        CHARGAIN_T cg{};
        databar::charpattern(ctx, &cg, values[i]);
        require(cg.COUNT == cg.SELEM && cg.SELEM <= 14 && cg.CMODS <= 26);
    }
    if (values[0] >= 3 && (values[3] & databar::kExpandedFlag) && databar::validate_expanded(values) == 0) {
        Raw raw{};
        std::copy(values, values + 1 + values[0], raw.begin());
        std::array<char, MERVO_TEXTSIZE> cooked{};
        const int32_t r = databar::decode_element_string(raw.data(), cooked.data(), nullptr);
        require(r == formerr);
        if (r == 0) require(std::memcmp(cooked.data(), text.data(), 1 + static_cast<uint8_t>(cooked[0])) == 0);
        require(computed != CDNOCHK);
    }
}

void decode_everywhere(int newest) {
    const DecoderContext ctx = decoder_context(RSS);
    for (int s = 0; s < newest; ++s) {
        const int32_t hint = databar::starttest(ctx, s, 0);
        if (hint <= 0) continue;
        uint32_t values[MERVO_RAWSIZE] = {};
        const Decoded found = databar::decode(ctx, values, s, newest, hint, 9);
        if (found.end == s) continue;
        require(ring_distance(s, found.end) <= ring_distance(s, newest));
        use_decode(ctx, values);
    }
}

void feed_element_widths(const uint8_t *data, size_t size) {
    uint32_t widths[kRingSize];
    size = std::min<size_t>(size, kRingSize - 3);
    for (size_t i = 0; i < size; ++i) widths[i] = (1u + (data[i] & 7u)) * 32u + ((data[i] >> 3) & 7u) - 3u;
    decode_everywhere(lay(widths, size));
}

// A whole Expanded symbol of the data characters in `data`: its entries and
// its element widths in modules, left to right (guards included).
struct Drawn {
    Raw raw{};
    std::vector<uint32_t> modules;
};

bool draw_symbol(const uint8_t *data, size_t size, Drawn &d) {
    using namespace databar;
    const size_t chars = std::min<size_t>(size / 2, 21);
    if (chars < 1) return false;
    const size_t finders = 1 + chars / 2;  // A1 and one for every second data character
    if (finders < 2) return false;
    const FinderSequence &sequence = kFinderSequences[finders - 2];
    std::vector<uint32_t> e{kGuardEntry, kExpanded, kFinderEntry};
    for (size_t c = 0; c < chars; ++c) {
        // Even data characters stand right of a finder (mirrored), odd ones
        // left of the next finder.
        const uint32_t v = (static_cast<uint32_t>(data[2 * c]) << 8 | data[2 * c + 1]) % kExpandedValues;
        e.push_back(kExpanded | v | (c % 2 == 0 ? kMirroredFlag : 0u));
        if (c % 2 == 1) {
            const SequenceFinder f = sequence[(c + 1) / 2];
            e.push_back(kFinderEntry | (f.mirrored ? kMirroredFlag : 0u) | f.value);
        }
    }
    e.push_back(kGuardEntry);
    d.raw[0] = static_cast<uint32_t>(e.size());
    std::copy(e.begin(), e.end(), d.raw.begin() + 1);
    const int32_t check = parity_compute(d.raw.data(), nullptr);
    if (check < 0 || static_cast<uint32_t>(check) >= kExpandedValues) return false;
    d.raw[2] = kExpanded | static_cast<uint32_t>(check);
    d.modules.push_back(1);
    for (size_t i = 1; i + 1 < e.size(); ++i) {
        const uint32_t x = d.raw[1 + i];
        int w[8];
        if (is_finder(x)) {
            const FinderWidths &f = kExpandedFinders[entry_value(x)];
            for (int k = 0; k < 5; ++k) w[k] = f[static_cast<size_t>(has(x, kMirroredFlag) ? 4 - k : k)];
            d.modules.insert(d.modules.end(), w, w + 5);
            continue;
        }
        if (!character_widths(Kind::kExpanded, entry_value(x), w)) return false;
        if (has(x, kMirroredFlag)) std::reverse(w, w + 8);
        d.modules.insert(d.modules.end(), w, w + 8);
    }
    // The closing guard: a module of each colour, the second one dark or
    // the quiet zone.
    if (d.modules.size() % 2 == 1) d.modules.push_back(1);
    d.modules.push_back(1);
    return true;
}

void feed_drawn_symbol(const uint8_t *data, size_t size) {
    if (size < 1) return;
    const bool backwards = (data[0] & 0x80) != 0;
    Drawn d;
    if (!draw_symbol(data + 1, size - 1, d)) return;
    std::vector<uint32_t> widths;
    for (uint32_t m : d.modules) widths.push_back(m * 40);
    if (backwards) std::reverse(widths.begin(), widths.end());
    const int newest = lay(widths.data(), widths.size());
    const DecoderContext ctx = decoder_context(RSS);
    // Read from the end whose guard is a light and a dark module, the dark
    // one stands for the margin.
    uint32_t values[MERVO_RAWSIZE] = {};
    Decoded found{0, 0};
    for (int s = 0; s < 2 && found.direction == 0; ++s) {
        const int32_t hint = databar::starttest(ctx, s, 0);
        if (hint <= 0) continue;
        const Decoded d = databar::decode(ctx, values, s, newest, hint, 9);
        if (d.end != s) found = d;
    }
    require(found.direction == (backwards ? 2 : 1));
    require(values[0] == d.raw[0]);
    for (uint32_t i = 1; i <= values[0]; ++i)
        require((values[i] & ~databar::kDarkFirstFlag) == (d.raw[i] & ~databar::kDarkFirstFlag));
    use_decode(ctx, values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    switch (data[0]) {
        case 0: feed_value_form(data + 1, size - 1); break;
        case 1: feed_data_characters(data + 1, size - 1); break;
        case 2: feed_element_widths(data + 1, size - 1); break;
        case 3: feed_drawn_symbol(data + 1, size - 1); break;
        default: break;
    }
    return 0;
}
