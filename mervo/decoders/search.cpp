/*
 * Finds and decodes symbols in the engine's ring of element widths, one element at a time.
 * decode_step moves a candidate position along the ring. At each candidate, start_scan runs every
 * enabled symbology's start test and stores the result in that symbology's settings. Once an
 * ending element arrives, decode_all tries each symbology with a positive start result in the
 * configured order, and accepts the first one that passes decoding, length, formatting, polarity,
 * the UPC-E guard and the check-digit methods. The search state holds the candidate, the first
 * failed span and a block set by skiptotmo 2, and failed_candidate reports and then clears that
 * span.
 */
#include "search.h"

#include <algorithm>
#include <cstring>

#include "frame/engine.h"
#include "symbology.h"

namespace tarnix {
namespace {

// Accepted values and text are clipped to these limits, leaving index 0 for the count or length.
constexpr int kMaxCount = MERVO_RAWSIZE - 1;  // values an accepted decode keeps
constexpr int kMaxText = MERVO_TEXTSIZE - 1;  // characters an accepted decode keeps
constexpr uint32_t kEanNoUpceGuard = 1;       // [EAN/UPC] flags bit: no UPC-E quiet-zone guard

// Forward distance from `from` to `to` around the ring, wrapped by ring_pos.
int ring_distance(int from, int to) { return ring_pos(to - from); }

bool is_ending(uint8_t kind) { return kind == kTimeout || kind == kSweepEnd; }

// Address of the ring's width entry for p, as stored in the BARCODE_T start and end pointers.
uint16_t *width_slot(int p) { return &engine().elements.width[static_cast<size_t>(ring_pos(p))]; }

// 4/7 of the sum of four element widths, the bound a UPC-E margin must
// exceed. The sum is 16-bit on purpose: that is how the bound has always
// been computed, wrap included.
bool margin_exceeds(int margin, int first) {
    const uint16_t sum = static_cast<uint16_t>(elem_width(first) + elem_width(first + 1) + elem_width(first + 2) +
                                               elem_width(first + 3));
    // With four widths of 10 the sum is 40 and the bound is 160 / 7 = 22 in integer division, so
    // the margin must be 23 or wider; 4 * sum is computed in int, after any wrap of the sum.
    return elem_width(margin) > 4 * sum / 7;
}

// A UPC-E symbol with a narrow margin is accepted only when its check digit
// agrees: narrow margins are where UPC-E is confused with parts of other symbols.
bool upce_guard_passes(int start, int p, const uint32_t *values, const char *text) {
    // Both margins must pass: read forwards, the leading margin is measured against the four
    // elements from start + 4 and the trailing one against those from p - 10; read backwards, the
    // offsets are p - 5 and start + 7.
    bool wide;
    if (engine().direction == 1)
        wide = margin_exceeds(start, start + 4) && margin_exceeds(p, p - 10);
    else
        wide = margin_exceeds(p, p - 5) && margin_exceeds(start, start + 7);
    if (wide) return true;
    const CheckMethod &m = symbology(EAN).method[0];
    // Otherwise the first EAN check method decides, and a method lacking compute or read rejects
    // the symbol.
    return m.compute && m.read && m.compute(values, text) == m.read(values, text);
}

}  // namespace

int start_scan(int position) {
    Settings &s = settings();
    int found = 0;
    // Example for the quick filter: a margin of 5 followed by elements of 3 and 4 (sum 7) is
    // skipped whenever the start word's low two bits ask for a quiet zone.
    const uint16_t w = elem_width(position);
    const int next_two = elem_width(position + 1) + elem_width(position + 2);
    // An ending element (timeout or sweep end) at the position lets the quick filter pass whatever
    // the widths.
    const bool ending = is_ending(elem_kind(position));
    for (int i = 0; i < MAXSYMB; ++i) {
        SymbologySettings &r = s.symb[static_cast<size_t>(i)];
        // Every symbology's result is reset, so a disabled one or one without a test stays at 0
        // and decode_all skips it.
        r.startresult = 0;
        if (!r.enable) continue;
        // Quick quiet-zone filter: a margin narrower than the two elements
        // after it cannot lead a symbol.
        if ((r.start & 3) != 0 && w < next_two && !ending) continue;
        const Symbology &d = symbology(i);
        if (d.starttest == nullptr) continue;
        // A positive result is the reading direction, which decode_all later passes to the decoder
        // as its hint.
        r.startresult = d.starttest(position, r.start);
        if (r.startresult > 0) ++found;
    }
    return found;
}

// Returns -1 to reject the decode; otherwise fills out as {read, computed}. A method that is
// neither mandatory nor enabled in cdmthd, or that lacks either function, yields CDNOCHK for both.
int apply_method(CHKDIGIT_T &out, int symb, int method, const uint32_t *values, const char *text) {
    const CheckMethod &m = symbology(symb).method[method];
    const int32_t enforce = settings().symb[static_cast<size_t>(symb)].cdmthd[static_cast<size_t>(method)];
    const bool mandatory = (m.flags & kMethodMandatory) != 0;
    if ((!mandatory && enforce == 0) || m.compute == nullptr || m.read == nullptr) {
        out = {static_cast<int16_t>(CDNOCHK), static_cast<int16_t>(CDNOCHK)};
        return 0;
    }
    int16_t cdc;
    int16_t cdr;
    if (m.flags & kMethodText) {
        // Characters: signed 8-bit results widened to 16 bits.
        cdc = static_cast<int8_t>(m.compute(values, text));
        cdr = static_cast<int8_t>(m.read(values, text));
    } else {
        cdc = static_cast<int16_t>(static_cast<uint16_t>(m.compute(values, text)));
        cdr = static_cast<int16_t>(static_cast<uint16_t>(m.read(values, text)));
        // A computed CDNOCHK is copied to the read value, so the stored pair matches.
        if (static_cast<uint16_t>(cdc) == CDNOCHK) cdr = cdc;
    }
    const bool not_computed = !(m.flags & kMethodText) && static_cast<uint16_t>(cdc) == CDNOCHK;
    // Only a mandatory method that is also enabled rejects on a mismatch; a mandatory method left
    // at 0 still reports both values.
    if (!not_computed && enforce != 0 && mandatory && cdc != cdr) return -1;
    out = {cdr, cdc};
    return 0;
}

// Returns the position after the accepted symbol, or start when none is accepted; later
// symbologies in decorder are tried only when earlier ones fail.
int decode_all(BARCODE_T *barcode, int start, int end) {
    Engine &e = engine();
    Settings &s = e.settings;
    for (int32_t symb : s.decorder) {
        if (symb < 0 || symb >= MAXSYMB) continue;  // a bad entry in the file names nothing
        const SymbologySettings &r = s.symb[static_cast<size_t>(symb)];
        const Symbology &d = symbology(symb);
        if (r.startresult <= 0 || d.decode == nullptr) continue;

        // Cleared before each try, so values from a failed decoder cannot carry into the next one.
        std::memset(e.values, 0, sizeof e.values);
        std::memset(e.text, 0, sizeof e.text);
        e.direction = r.startresult;

        const int p = d.decode(e.values, start, end, r.startresult, r.struc);
        // A decoder signals failure by returning start itself.
        if (ring_pos(p) == ring_pos(start)) continue;

        const uint32_t count = e.values[0];
        if (count < r.length[0] || count > r.length[1]) continue;

        const int32_t f = d.cook ? d.cook(e.text, e.values) : 0;
        if (f != 0 && r.fmterr) continue;

        uint16_t polarity = 0;
        // MSI and RSS take a dark margin as normal; other symbologies count as negative prints,
        // which failnegs rejects.
        if (elem_kind(start) == kBarEnded) {
            // The margin element is dark: a symbol printed light on dark.
            if (symb == RSS || symb == MSI) {
                polarity = BARCODE_LMDARK;
            } else {
                if (s.general.failnegs) continue;
                polarity = BARCODE_NEGATIVE | BARCODE_LMDARK;
            }
        }

        // Eight values ending in '-' are a UPC-E read, and flags bit 1 turns this guard off.
        if (symb == EAN && !(r.flags & kEanNoUpceGuard) && count == 8 && e.values[8] == '-' &&
            !upce_guard_passes(start, p, e.values, e.text))
            continue;

        CHKDIGIT_T digits[MAX_CDFUNC];
        bool rejected = false;
        for (int j = 0; j < MAX_CDFUNC && !rejected; ++j)
            rejected = apply_method(digits[j], symb, j, e.values, e.text) != 0;
        if (rejected) continue;

        // Accepted.
        barcode->FORMERR = f;
        barcode->SYMB = static_cast<SYMB_E>(symb);
        barcode->FLAGS = polarity;
        // The text copy uses the length byte in text[0], clipped like the count.
        const uint32_t kept = std::min<uint32_t>(count, kMaxCount);
        barcode->RAW[0] = kept;
        std::copy(e.values + 1, e.values + 1 + kept, barcode->RAW + 1);
        const uint8_t length = static_cast<uint8_t>(std::min<int>(static_cast<uint8_t>(e.text[0]), kMaxText));
        barcode->COOKED[0] = static_cast<char>(length);
        std::copy(e.text + 1, e.text + 1 + length, barcode->COOKED + 1);
        std::copy(digits, digits + MAX_CDFUNC, barcode->CHKDIGIT);
        // bc counts elements from start to p; read backwards, the pointers swap so that start and
        // end follow the ring's forward order.
        const int bc = ring_distance(start, p);
        barcode->BC = static_cast<uint16_t>(bc);
        if (e.direction == 1) {
            barcode->FLAGS &= static_cast<uint16_t>(~BARCODE_REVERSED);
            barcode->BARCODE_START = width_slot(start);
            barcode->BARCODE_END = width_slot(p);
        } else {
            barcode->FLAGS |= BARCODE_REVERSED;
            barcode->BARCODE_START = width_slot(p);
            barcode->BARCODE_END = width_slot(start);
            // Read from the other end, the leading margin is of the other
            // colour when the symbol has an odd number of transitions.
            if (bc & 1) barcode->FLAGS ^= BARCODE_LMDARK;
        }
        return p;
    }
    return start;
}

// Advances the search up to newest and returns kBlocked, kNeedMore, kFollowing, kDecoded or
// kEndedUndecoded.
int32_t decode_step(BARCODE_T *barcode, int newest, int passes_left) {
    Engine &e = engine();
    SearchState &st = e.search;
    const GeneralSettings &g = e.settings.general;
    newest = ring_pos(newest);
    const uint8_t kind = elem_kind(newest);
    const bool ending = is_ending(kind);

    // A block set by skiptotmo 2 lasts until a sweep end arrives on the last pass.
    if (kind == kSweepEnd && passes_left == 0)
        st.blocked = false;
    else if (st.blocked)
        return kBlocked;

    // The candidate stops at the newest element at the latest: with minbars 0
    // it would otherwise go round the ring for ever.
    const int minbars = std::max<int>(g.minbars, 1);
    for (;;) {
        // The candidate needs minbars elements after it; on the last pass, an ending with a
        // recorded failure abandons the sweep and resets the candidate to newest.
        if (ring_distance(st.candidate, newest) < minbars) {
            if (passes_left == 0 && ending && st.failed) {
                st.candidate = newest;
                st.start_found = false;
                st.blocked = g.skiptotmo == 2;
                return kEndedUndecoded;
            }
            return kNeedMore;
        }
        // A start, once found, is kept while elements arrive, and kFollowing returns without
        // moving the candidate until an ending element closes the span for decode_all.
        if (!st.start_found && start_scan(st.candidate) > 0) st.start_found = true;
        if (st.start_found) {
            if (!ending) return kFollowing;
            st.start_found = false;
            const int p = decode_all(barcode, st.candidate, newest);
            if (ring_pos(p) != st.candidate) {
                // skiptotmo 0 resumes after the decoded symbol, 1 jumps to newest, and 2 also
                // blocks until the sweep end.
                switch (g.skiptotmo) {
                    case 0: st.candidate = ring_pos(p); break;
                    case 1: st.candidate = newest; break;
                    case 2:
                        st.candidate = newest;
                        st.blocked = true;
                        break;
                    default: break;
                }
                st.failed = false;
                return kDecoded;
            }
            // Only the first failure since the last success is recorded; failed_symb ends up as
            // the last symbology in decorder, RSS excluded, with a positive start result.
            if (!st.failed) {
                st.failed = true;
                st.failed_start = st.candidate;
                st.failed_end = newest;
                st.failed_symb = NOSYMB;
                for (int32_t symb : e.settings.decorder)
                    if (symb >= 0 && symb < MAXSYMB && symb != RSS &&
                        e.settings.symb[static_cast<size_t>(symb)].startresult > 0)
                        st.failed_symb = symb;
            }
        }
        // After a failed decode start_found is already cleared, so the next candidate is scanned
        // afresh.
        st.candidate = ring_pos(st.candidate + 1);
    }
}

// Fills barcode with the recorded failed span and its symbology, leaving raw and cooked data
// empty, then clears the record; returns -1 when nothing failed.
int failed_candidate(BARCODE_T *barcode) {
    SearchState &st = engine().search;
    if (!st.failed) return -1;
    barcode->BARCODE_START = width_slot(st.failed_start);
    barcode->BARCODE_END = width_slot(st.failed_end);
    barcode->BC = static_cast<uint16_t>(ring_distance(st.failed_start, st.failed_end));
    barcode->SYMB = static_cast<SYMB_E>(st.failed_symb);
    barcode->RAW[0] = 0;
    barcode->COOKED[0] = 0;
    st.failed = false;
    return 0;
}

}  // namespace tarnix
