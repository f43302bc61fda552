#include "search.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <tuple>

#include "base/zero.h"
#include "decoders/symbology.h"
#include "engine.h"

namespace tarnix {
namespace {

constexpr int kMaxCount = MERVO_RAWSIZE - 1;  // values an accepted decode keeps
constexpr int kMaxText = MERVO_TEXTSIZE - 1;  // characters an accepted decode keeps

bool is_ending(uint8_t kind) { return kind == kTimeout || kind == kSweepEnd; }

// A decode of one symbology that passed every acceptance step, waiting to be
// copied into the barcode.
struct Accepted {
    int32_t symb;
    Decoded found;
    int32_t format_error;
    uint16_t polarity;
    CHKDIGIT_T digits[MAX_CDFUNC];
};

// The polarity bits of a decode whose leading margin is the element at
// `start`; false when the symbology refuses a symbol printed light on dark.
bool polarity_of(const Symbology &d, int start, uint16_t &polarity) {
    polarity = 0;
    if (elem_kind(start) != kBarEnded) return true;
    // The margin element is dark: a symbol printed light on dark.
    if (d.dark_margin == DarkMargin::kMarginOnly) {
        polarity = BARCODE_LMDARK;
        return true;
    }
    if (settings().general.failnegs) return false;
    polarity = BARCODE_NEGATIVE | BARCODE_LMDARK;
    return true;
}

// Decodes with symbology `symb`, whose start test succeeded at `start` and
// which has a decoder, and runs the acceptance chain: length, format,
// polarity, the symbology's own rule and the check digits. `ctx` is the
// symbology's context. The values and text are left in the search's work
// buffers.
// `zeroed`: the values are all zero already (on entry), as they are left
// (on return).
bool try_symbology(int32_t symb, const DecoderContext &ctx, int start, int end, Accepted &out, bool &zeroed) {
    SearchState &st = engine().search;
    const SymbologySettings &r = *ctx.own;
    const Symbology &d = symbology(symb);

    if (!zeroed) zero_array(st.values);
    const Decoded found = d.decode(ctx, st.values, start, end, r.startresult, r.struc);
    zeroed = ring_pos(found.end) == ring_pos(start) && d.failure_leaves_values_zero;
    if (ring_pos(found.end) == ring_pos(start)) return false;

    const uint32_t count = st.values[0];
    if (count < r.length[0] || count > r.length[1]) return false;

    // The text is read only from here on: cleared for the decodes that get
    // this far.
    zero_array(st.text);
    const int32_t f = d.cook ? d.cook(ctx, st.text, st.values) : 0;
    if (f != 0 && r.fmterr) return false;

    uint16_t polarity = 0;
    if (!polarity_of(d, start, polarity)) return false;

    if (d.accept && !d.accept(ctx, Candidate{start, found, st.values, st.text})) return false;

    for (int j = 0; j < MAX_CDFUNC; ++j)
        if (apply_method(out.digits[j], symb, j, st.values, st.text) != 0) return false;

    out.symb = symb;
    out.found = found;
    out.format_error = f;
    out.polarity = polarity;
    return true;
}

// Copies an accepted decode into the barcode, in reading order.
void fill_barcode(BARCODE_T &b, const Accepted &a, int start) {
    Engine &e = engine();
    const SearchState &st = e.search;
    const int p = a.found.end;
    b.FORMERR = a.format_error;
    b.SYMB = static_cast<SYMB_E>(a.symb);
    b.FLAGS = a.polarity;
    const uint32_t kept = std::min<uint32_t>(st.values[0], kMaxCount);
    b.RAW[0] = kept;
    std::copy(st.values + 1, st.values + 1 + kept, b.RAW + 1);
    const auto length = static_cast<uint8_t>(std::min<int>(static_cast<uint8_t>(st.text[0]), kMaxText));
    b.COOKED[0] = static_cast<char>(length);
    std::copy(st.text + 1, st.text + 1 + length, b.COOKED + 1);
    std::copy(a.digits, a.digits + MAX_CDFUNC, b.CHKDIGIT);
    const int bc = ring_distance(start, p);
    b.BC = static_cast<uint16_t>(bc);
    auto slot = [&](int q) { return &e.elements.width[static_cast<size_t>(ring_pos(q))]; };
    if (a.found.direction == 1) {
        b.FLAGS &= static_cast<uint16_t>(~BARCODE_REVERSED);
        b.BARCODE_START = slot(start);
        b.BARCODE_END = slot(p);
    } else {
        b.FLAGS |= BARCODE_REVERSED;
        b.BARCODE_START = slot(p);
        b.BARCODE_END = slot(start);
        // Read from the other end, the leading margin is of the other
        // colour when the symbol has an odd number of transitions.
        if (bc & 1) b.FLAGS ^= BARCODE_LMDARK;
    }
}

// Remembers the first failed candidate of the sweep with the symbology it
// most likely was: the last in decode order whose start test succeeded.
void remember_failure(int candidate, int newest) {
    SearchState &st = engine().search;
    st.failed = true;
    st.failed_start = candidate;
    st.failed_end = newest;
    st.failed_symb = NOSYMB;
    for (int32_t symb : settings().decorder)
        if (known_symbology(symb) && symbology(symb).named_when_failed &&
            settings().symb[static_cast<size_t>(symb)].startresult > 0)
            st.failed_symb = symb;
}

// Where the search goes on after a decode that ended at `p`.
void move_past_decode(int p, int newest) {
    SearchState &st = engine().search;
    switch (settings().general.skiptotmo) {
        case 0: st.candidate = ring_pos(p); break;
        case 1: st.candidate = newest; break;
        case 2:
            st.candidate = newest;
            st.blocked = true;
            break;
        default: break;
    }
    st.failed = false;
}

// What the search runs at a candidate, kept between candidates: the start
// tests of the enabled symbologies that have one, in slot order, each with
// its context and start word, and the symbologies of the decode order that
// have a decoder, in that order, each with its context. Each test knows
// which of those decode-order entries name its symbology, so that a start
// scan answers with the entries to try (see start_scan). It depends on the
// slots' settings, the decode order and the symbologies' state, and is looked
// at again after anything that may have written them: each block the host
// hands in, each time the host was called back (see
// settings_may_have_changed), and each start of the engine (the symbologies'
// state is made there); it is remade where one of them changed.
struct SearchPlan {
    struct Test {
        DecoderContext ctx{ElementView(g_engine.elements)};
        int32_t *result;  // the symbology's startresult
        uint32_t start;   // its start word
        uint32_t passed;  // what its success adds to start_scan's answer
        int32_t (*test)(const DecoderContext &, int32_t, uint32_t);
        StartFilter filter;  // null where the symbology has none for its settings
    };
    bool stale = true;
    // What the plan was made from: besides constant tables, remake_plan reads
    // nothing else, so a plan made from equal values is the same plan.
    struct Inputs {
        std::array<int32_t, std::tuple_size_v<decltype(Settings::decorder)>> decorder{};
        std::array<uint8_t, MAXSYMB> enable{};
        std::array<uint8_t, MAXSYMB> start{};
        std::array<void *, MAXSYMB> state{};
    };
    bool made = false;
    Inputs inputs;
    bool quiet_zones = false;  // a test asks for a quiet zone
    bool filtered = false;     // a test has a start filter
    int tests_count = 0;
    std::array<Test, MAXSYMB> tests{};
    int idle_count = 0;
    std::array<int32_t *, MAXSYMB> idle{};  // the startresults of the other symbologies
    struct Decoder {
        int32_t symb;
        const int32_t *startresult;  // its start test's result at the candidate
        DecoderContext ctx{ElementView(g_engine.elements)};
    };
    int decoders_count = 0;
    std::array<Decoder, std::tuple_size_v<decltype(Settings::decorder)>> decoders{};
};

SearchPlan g_plan;

// start_scan's answer: kStartFound when some start test succeeded, with the
// bit j of each decode-order entry j of the plan whose symbology's did.
constexpr uint32_t kStartFound = 1u << 31;
static_assert(std::tuple_size_v<decltype(SearchPlan::decoders)> < 31, "decode-order entries fit below kStartFound");

// The bits of the plan's decode-order entries that name `symb`.
uint32_t entries_naming(const SearchPlan &plan, int32_t symb) {
    uint32_t bits = 0;
    for (int j = 0; j < plan.decoders_count; ++j)
        if (plan.decoders[static_cast<size_t>(j)].symb == symb) bits |= 1u << j;
    return bits;
}

// Whether the plan was made from the settings and symbology states in force.
bool made_from_current(const SearchPlan &plan, const Engine &e) {
    if (!plan.made || plan.inputs.decorder != e.settings.decorder) return false;
    for (size_t i = 0; i < MAXSYMB; ++i) {
        const SymbologySettings &r = e.settings.symb[i];
        if (plan.inputs.enable[i] != r.enable || plan.inputs.start[i] != r.start ||
            plan.inputs.state[i] != e.symbology_state[i])
            return false;
    }
    return true;
}

__attribute__((noinline)) void remake_plan(Engine &e) {
    SearchPlan &plan = g_plan;
    plan.made = true;
    plan.inputs.decorder = e.settings.decorder;
    for (size_t i = 0; i < MAXSYMB; ++i) {
        plan.inputs.enable[i] = e.settings.symb[i].enable;
        plan.inputs.start[i] = e.settings.symb[i].start;
        plan.inputs.state[i] = e.symbology_state[i];
    }
    // A bad entry in the file names nothing; a symbology without a decoder
    // is never tried.
    plan.decoders_count = 0;
    for (int32_t symb : e.settings.decorder)
        if (known_symbology(symb) && symbology(symb).decode != nullptr)
            plan.decoders[static_cast<size_t>(plan.decoders_count++)] = {
                symb, &e.settings.symb[static_cast<size_t>(symb)].startresult, decoder_context(symb)};

    plan.tests_count = 0;
    plan.idle_count = 0;
    plan.quiet_zones = false;
    plan.filtered = false;
    for (size_t i = 0; i < MAXSYMB; ++i) {
        const Symbology &d = *kDescriptors[i];
        SymbologySettings &r = e.settings.symb[i];
        if (r.enable == 0 || d.starttest == nullptr) {
            plan.idle[static_cast<size_t>(plan.idle_count++)] = &r.startresult;
            continue;
        }
        // The test compiled for the start word where there is one: it
        // answers as the general one does with that word.
        auto test = d.starttest;
        if (d.starttest_for != nullptr)
            if (const auto compiled = d.starttest_for(r.start)) test = compiled;
        const StartFilter filter = d.start_filter_for != nullptr ? d.start_filter_for(r) : nullptr;
        plan.filtered = plan.filtered || filter != nullptr;
        plan.tests[static_cast<size_t>(plan.tests_count++)] = {
            DecoderContext{ElementView(e.elements), &r, &e.settings.general, e.symbology_state[i]},
            &r.startresult,
            r.start,
            kStartFound | entries_naming(plan, static_cast<int32_t>(i)),
            test,
            filter};
        plan.quiet_zones = plan.quiet_zones || (r.start & 3) != 0;
    }
}

// The plan, made again where what it is made from changed since it was made
// last.
const SearchPlan &search_plan(Engine &e) {
    if (g_plan.stale) [[unlikely]] {
        if (!made_from_current(g_plan, e)) remake_plan(e);
        g_plan.stale = false;
    }
    return g_plan;
}

// The start tests at `position` where some ask for a quiet zone. Quick
// quiet-zone filter: a margin narrower than the two elements after it cannot
// lead a symbol of a symbology that asks for one. Judged when the first such
// symbology comes up.
__attribute__((noinline)) uint32_t start_scan_with_quiet_zones(const SearchPlan &plan, int position) {
    int narrow_margin = -1;
    auto margin_too_narrow = [&] {
        if (narrow_margin < 0)
            narrow_margin = elem_width(position) < elem_width(position + 1) + elem_width(position + 2) &&
                            !is_ending(elem_kind(position));
        return narrow_margin != 0;
    };
    uint32_t found = 0;
    for (int i = 0; i < plan.tests_count; ++i) {
        const SearchPlan::Test &t = plan.tests[static_cast<size_t>(i)];
        if ((t.start & 3) != 0 && margin_too_narrow()) continue;
        *t.result = t.test(t.ctx, position, t.start);
        if (*t.result > 0) found |= t.passed;
    }
    return found;
}

// Eight bits spread over eight bytes: byte k holds bit k of the index.
constexpr std::array<std::array<uint8_t, 8>, 256> kSpreadBits = [] {
    std::array<std::array<uint8_t, 8>, 256> t{};
    for (unsigned b = 0; b < t.size(); ++b)
        for (unsigned k = 0; k < 8; ++k) t[b][k] = static_cast<uint8_t>((b >> k) & 1u);
    return t;
}();

// The start filters' answers for a run of candidates whose elements stay as
// they are while it is used: the walk at the end of a sweep, which writes
// nothing to the ring. Bit t of the byte of position first + i: the plan's
// test t answers 0 there.
struct Filtered {
    static_assert(MAXSYMB <= 8, "one bit a test in a byte");
    int first = 0;
    int count = 0;  // positions judged (none yet)
    std::array<uint8_t, kFilteredPositions> skipped;

    // The tests to pass over at `position`: judges the positions from there
    // on (at most `positions`) when it is not among those judged.
    uint32_t at(const SearchPlan &plan, int position, int positions) {
        int i = ring_distance(first, position);
        if (i >= count) {
            judge(plan, position, positions);
            i = 0;
        }
        return skipped[static_cast<size_t>(i)];
    }

    __attribute__((noinline)) void judge(const SearchPlan &plan, int position, int positions) {
        first = position;
        count = std::clamp(positions, 1, kFilteredPositions);
        const ElementView view(g_engine.elements);
        const uint64_t judged = count == 64 ? ~uint64_t{0} : (uint64_t{1} << count) - 1;
        skipped.fill(0);
        for (int t = 0; t < plan.tests_count; ++t) {
            const StartFilter filter = plan.tests[static_cast<size_t>(t)].filter;
            if (filter == nullptr) continue;
            const uint64_t refused = ~filter(view, first, count) & judged;
            // Eight positions at once: each byte is 0 or 1 before the shift,
            // so shifting the word by t < 8 moves bit 0 to bit t in every
            // byte, whatever the byte order.
            for (size_t j = 0; j < kFilteredPositions / 8; ++j) {
                uint64_t spread, bytes;
                std::memcpy(&spread, kSpreadBits[(refused >> (8 * j)) & 0xFF].data(), 8);
                std::memcpy(&bytes, skipped.data() + 8 * j, 8);
                bytes |= spread << t;
                std::memcpy(skipped.data() + 8 * j, &bytes, 8);
            }
        }
    }
};
static_assert(kFilteredPositions <= 64, "a filter answers in 64 bits");

// Runs the start tests of the enabled symbologies at `position`, each
// symbology's result kept in its startresult. 0 when none succeeds, else
// kStartFound with the decode-order entries whose symbology's test succeeded.
// The tests whose bits are set in `skipped` answer 0 there (their filters
// say so) and are not asked.
uint32_t start_scan(int position, uint32_t skipped) {
    Engine &e = engine();
    const SearchPlan &plan = search_plan(e);
    if (plan.quiet_zones) {
        for (SymbologySettings &r : e.settings.symb) r.startresult = 0;
        return start_scan_with_quiet_zones(plan, position);
    }
    // Every test writes its symbology's result, and no start test reads a
    // start result (the engine's tests check it): only the other
    // symbologies' need zeroing.
    for (int i = 0; i < plan.idle_count; ++i) *plan.idle[static_cast<size_t>(i)] = 0;
    uint32_t found = 0;
    auto run = [&](const SearchPlan::Test &t, int i) {
        if ((skipped >> i & 1) != 0) {
            *t.result = 0;
            return;
        }
        const int32_t result = t.test(t.ctx, position, t.start);
        *t.result = result;
        if (result > 0) found |= t.passed;
    };
    // Every symbology tested (as in the shipped files): a loop the compiler
    // lays out in full.
    if (plan.tests_count == MAXSYMB) {
#pragma GCC unroll 8
        for (int i = 0; i < MAXSYMB; ++i) run(plan.tests[static_cast<size_t>(i)], i);
        return found;
    }
    for (int i = 0; i < plan.tests_count; ++i) run(plan.tests[static_cast<size_t>(i)], i);
    return found;
}

// The decode-order entries whose symbology's startresult says its start test
// succeeded, as start_scan names them.
uint32_t entries_with_start() {
    const SearchPlan &plan = search_plan(engine());
    uint32_t entries = 0;
    for (int j = 0; j < plan.decoders_count; ++j)
        if (*plan.decoders[static_cast<size_t>(j)].startresult > 0) entries |= 1u << j;
    return entries;
}

// Tries the decode-order entries named in `entries` (start_scan's answer) in
// decode order; returns the margin position after an accepted symbol, or
// `start`. `zeroed` as try_symbology's, kept through a walk.
int decode_all(BARCODE_T *barcode, int start, int end, uint32_t entries, bool &zeroed) {
    const SearchPlan &plan = search_plan(engine());
    // Only the entries whose start test succeeded are tried, in decode order.
    for (entries &= ~kStartFound; entries != 0; entries &= entries - 1) {
        const SearchPlan::Decoder &d = plan.decoders[static_cast<size_t>(std::countr_zero(entries))];
        Accepted accepted;
        if (!try_symbology(d.symb, d.ctx, start, end, accepted, zeroed)) continue;
        fill_barcode(*barcode, accepted, start);
        return accepted.found.end;
    }
    return start;
}

// decode_step's walk of the candidate towards the newest element: start
// tests at each candidate until one succeeds, then, once the sweep has
// ended, the decodes.
__attribute__((noinline)) int32_t advance_candidate(BARCODE_T *barcode, int newest, int passes_left, bool ending) {
    SearchState &st = engine().search;
    const GeneralSettings &g = settings().general;
    // The candidate stops at the newest element at the latest: with minbars 0
    // it would otherwise go round the ring for ever.
    const int minbars = std::max<int>(g.minbars, 1);
    // At the sweep's end nothing is written to the ring through the whole
    // walk, so the start filters judge the candidates ahead many at a time:
    // those up to the last one minbars before the newest.
    Filtered filtered;
    // The decodes' values are all zero (nothing else writes them inside a
    // walk): not yet known.
    bool zeroed = false;
    for (;; st.candidate = ring_pos(st.candidate + 1)) {
        if (ring_distance(st.candidate, newest) < minbars) {
            if (passes_left == 0 && ending && st.failed) {
                st.candidate = newest;
                st.start_found = false;
                st.blocked = g.skiptotmo == 2;
                return kEndedUndecoded;
            }
            return kNeedMore;
        }
        // The decode-order entries to try: those start_scan has just found,
        // or, for a start found at an earlier element, those whose start
        // result still says so.
        uint32_t entries = 0;
        if (!st.start_found) {
            const SearchPlan &plan = search_plan(engine());
            const uint32_t skipped =
                ending && plan.filtered
                    ? filtered.at(plan, st.candidate, ring_distance(st.candidate, newest) - minbars + 1)
                    : 0;
            entries = start_scan(st.candidate, skipped);
            if (entries == 0) continue;
            st.start_found = true;
        } else if (ending) {
            entries = entries_with_start();
        }
        if (!ending) return kFollowing;
        st.start_found = false;
        const int p = decode_all(barcode, st.candidate, newest, entries, zeroed);
        if (ring_pos(p) != st.candidate) {
            move_past_decode(p, newest);
            return kDecoded;
        }
        if (!st.failed) remember_failure(st.candidate, newest);
    }
}

}  // namespace

void settings_may_have_changed() { g_plan.stale = true; }

int apply_method(CHKDIGIT_T &out, int symb, int method, const uint32_t *values, const char *text) {
    const int32_t enforce = settings().symb[static_cast<size_t>(symb)].cdmthd[static_cast<size_t>(method)];
    return apply_check_method(out, symbology(symb).method[method], enforce, values, text);
}

int32_t decode_step(BARCODE_T *barcode, int newest, int passes_left) {
    SearchState &st = engine().search;
    newest = ring_pos(newest);
    const uint8_t kind = elem_kind(newest);

    // Most elements are bars and spaces that arrive while a start is found
    // and the sweep goes on: the walk would only answer at its first step
    // (what the steps below come to for such an element).
    if (kind <= kSpaceEnded && st.start_found && !st.blocked)
        return ring_distance(st.candidate, newest) < std::max<int>(settings().general.minbars, 1) ? kNeedMore
                                                                                                  : kFollowing;

    const bool ending = is_ending(kind);

    // Each detection pass over a stored sweep finds its elements afresh, and
    // a new sweep has nothing to do with the last one: no symbol spans a
    // start marker, so the search starts again from it.
    if (kind == kSweepStart) {
        st.candidate = newest;
        st.start_found = false;
    }

    if (kind == kSweepEnd && passes_left == 0)
        st.blocked = false;
    else if (st.blocked)
        return kBlocked;

    const bool close = ring_distance(st.candidate, newest) < std::max<int>(settings().general.minbars, 1);
    if (st.start_found && !ending) return close ? kNeedMore : kFollowing;
    // The walk's first step, for a candidate still too close to the newest
    // element (the first elements of each pass): it would wait for more.
    if (close && !(passes_left == 0 && ending && st.failed)) return kNeedMore;
    return advance_candidate(barcode, newest, passes_left, ending);
}

int failed_candidate(BARCODE_T *barcode) {
    SearchState &st = engine().search;
    if (!st.failed) return -1;
    ElementRing &ring = engine().elements;
    barcode->BARCODE_START = &ring.width[static_cast<size_t>(ring_pos(st.failed_start))];
    barcode->BARCODE_END = &ring.width[static_cast<size_t>(ring_pos(st.failed_end))];
    barcode->BC = static_cast<uint16_t>(ring_distance(st.failed_start, st.failed_end));
    barcode->SYMB = static_cast<SYMB_E>(st.failed_symb);
    barcode->RAW[0] = 0;
    barcode->COOKED[0] = 0;
    st.failed = false;
    return 0;
}

}  // namespace tarnix
