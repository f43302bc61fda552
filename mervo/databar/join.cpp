// The symbol's decode of a set of GS1 DataBar scans. Each row of a stacked
// symbol decodes on its own, as a partial decode; when the set holds an upper
// and a lower row, the two are joined into the decode of the whole symbol.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "databar.h"

namespace tarnix::databar {
namespace {

constexpr int32_t kComplete = 0;
constexpr int32_t kIncomplete = 2;
// Why two rows could not be joined.
constexpr int32_t kRowMissing = -9;    // no upper row, or no lower row
constexpr int32_t kSameScan = -12;     // one scan taken for both rows
constexpr int32_t kBadUpperRow = -10;  // the upper row fails the row test
constexpr int32_t kBadLowerRow = -11;  // the lower row fails the row test
// What the row test finds wrong with a row.
constexpr int32_t kRowLength = -6;  // not exactly 5 entries
constexpr int32_t kRowFinder = -5;  // no finder in the middle
constexpr int32_t kRowGuards = -7;  // no guard at either end

constexpr int kRowEntries = 5;
constexpr int kSymbolEntries = 8;

void copy_decode(CODEINFO_T &to, const CODEINFO_T &from) {
    const uint32_t n = std::min<uint32_t>(from.RAW[0], MERVO_RAWSIZE - 1);
    std::memcpy(to.RAW, from.RAW, (n + 1) * sizeof(uint32_t));
    const auto length = static_cast<uint8_t>(from.COOKED[0]);
    std::memcpy(to.COOKED, from.COOKED, std::min<size_t>(length + 1u, MERVO_TEXTSIZE));
    std::copy(from.CDP, from.CDP + MAX_CDFUNC, to.CDP);
    *to.SYMP = *from.SYMP;
}

bool ends_partial(const char *cooked) {
    const auto length = static_cast<uint8_t>(cooked[0]);
    return length > 0 && cooked[length] == '|';
}

int32_t row_test(const uint32_t *raw) {
    if (raw[0] != kRowEntries) return kRowLength;
    if (!is_finder(raw[3])) return kRowFinder;
    if (!is_guard(raw[1]) || !is_guard(raw[kRowEntries])) return kRowGuards;
    return 0;
}

// The first scan whose first guard is dark (`upper`) or light, or -1.
int first_row(const CODEINFO_T *const *scans, int count, bool upper) {
    for (int i = 0; i < count; ++i) {
        const uint32_t *raw = scans[i]->RAW;
        if (raw[0] >= 1 && ((raw[1] & kDarkFirstFlag) != 0) == upper) return i;
    }
    return -1;
}

// The upper row holds the left half of the symbol (guard, outer left, left
// finder, inner left), the lower row the right half (inner right, right
// finder, outer right, guard).
int32_t join_omni_rows(const DecoderContext &ctx, CODEINFO_T &average, bool *used, const CODEINFO_T *const *scans,
                       int count) {
    if (scans[0]->RAW[0] >= kSymbolEntries) return kComplete;
    const int upper = first_row(scans, count, true);
    const int lower = first_row(scans, count, false);
    if (upper < 0 || lower < 0) return kRowMissing;
    if (upper == lower) return kSameScan;
    if (row_test(scans[upper]->RAW) != 0) return kBadUpperRow;
    if (row_test(scans[lower]->RAW) != 0) return kBadLowerRow;
    used[upper] = used[lower] = true;
    uint32_t *raw = average.RAW;
    raw[0] = kSymbolEntries;
    std::copy(scans[upper]->RAW + 1, scans[upper]->RAW + 5, raw + 1);
    std::copy(scans[lower]->RAW + 2, scans[lower]->RAW + 6, raw + 5);
    return cook(ctx, average.COOKED, raw);
}

}  // namespace

int32_t join_rows(const DecoderContext &ctx, CODEINFO_T &average, bool *used, const CODEINFO_T *const *scans,
                  int count) {
    if (count < 1) return kIncomplete;
    copy_decode(average, *scans[0]);
    used[0] = true;
    if (count == 1) return ends_partial(average.COOKED) ? kIncomplete : kComplete;

    const uint32_t *first = scans[0]->RAW;
    int32_t result = kComplete;
    // Limited symbols and anything without a finder in the middle are whole
    // in every scan. Expanded rows may start with a finder or a character.
    if (first[0] >= 3 && has(first[3], kExpandedFlag))
        result = join_expanded(ctx, average, used, scans, count);
    else if (first[0] >= 3 && is_finder(first[3]) && !has(first[3], kLimitedFlag))
        result = join_omni_rows(ctx, average, used, scans, count);

    // The check digits of the symbol's decode, as the search would give them.
    const Symbology &d = symbology(RSS);
    for (int k = 0; k < MAX_CDFUNC; ++k)
        apply_check_method(average.CDP[k], d.method[k], ctx.own->cdmthd[static_cast<size_t>(k)], average.RAW,
                           average.COOKED);
    return result;
}

DecodeChoice choose_decode(const DecoderContext &ctx, POLYSCAN_T &p, int, bool *chosen) {
    // The groups' decodes stand for their scans: one per distinct decode,
    // in the order of the scans.
    const int groups = p.NOUNIQUE;
    std::vector<const CODEINFO_T *> decodes;
    std::vector<int> group_of;
    for (int g = 0; g < groups; ++g) {
        if (*p.AVGE[1 + g].SYMP != RSS) continue;
        decodes.push_back(&p.AVGE[1 + g]);
        group_of.push_back(g);
    }
    const int count = static_cast<int>(decodes.size());
    if (count == 0) return {0, 0};
    const std::unique_ptr<bool[]> used(new bool[decodes.size()]());
    const int32_t status = join_rows(ctx, p.AVGE[0], used.get(), decodes.data(), count);
    for (int i = 0; i < count; ++i)
        if (used[static_cast<size_t>(i)]) chosen[group_of[static_cast<size_t>(i)]] = true;
    return {kDecodeWritten, status};
}

}  // namespace tarnix::databar
