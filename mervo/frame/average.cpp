// Averaging the scans of a container: decode groups, the symbol's decode,
// marking of disagreeing scans, overall grades and penalties.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "base/numeric.h"
#include "decoders/symbology.h"
#include "engine.h"
#include "measure/measure.h"

namespace tarnix {

int32_t compare_scans(const SCANINFO_T &a, const SCANINFO_T &b);

namespace {

constexpr uint16_t kMismatchStatus = DECODEMISMATCH;
constexpr int32_t kNewestDisagrees = 1;    // averaging result: the newest scan is good and disagrees
constexpr int32_t kCombinationFailed = 2;  // averaging result: the symbology's combination step failed

// Error bits that make a scan count as failed; warnings such as quiet zones
// or the reader's wavelength do not.
constexpr uint32_t kFailureBits = ERRMASK_EPARITY | ERRMASK_ENDIGIT | ERRMASK_EADDLEN | ERRMASK_ENOCHARS |
                                  ERRMASK_EBADCHAR | ERRMASK_ESTART | ERRMASK_ESTOP | ERRMASK_BADSTART |
                                  ERRMASK_EBADCENTRE | ERRMASK_EBADSTOP | ERRMASK_EADDELIM | ERRMASK_EUSS |
                                  ERRMASK_ESTRUCT | ERRMASK_ENOCODE | ERRMASK_EDECFAIL | ERRMASK_CD | ERRMASK_BADCHAR |
                                  ERRMASK_REFFAIL | ERRMASK_NODECODE;
static_assert(kFailureBits == 0x121FFFD8);

bool failed(const SCANINFO_T &s) { return (s.BCP->ERRMASK & kFailureBits) != 0; }

uint32_t raw_count(const uint32_t *raw) { return std::min<uint32_t>(raw[0], MERVO_RAWSIZE - 1); }

// Copies a decode's few leading bytes through the library's copy. Knowing
// only that the length is bounded, the compiler would otherwise expand the
// copy in place as a string instruction, whose start-up costs more than
// the library's short-copy path on the lengths a decode has.
void copy_bytes(void *dst, const void *src, size_t bytes) {
    asm("" : "+r"(bytes));  // hides the bound
    std::memcpy(dst, src, bytes);
}

// Mean traditional figures of several records, each figure taken as a stored
// file holds it; the tolerance follows from the mean module width.
void mean_traditional(TRADINFO_T &out, const std::vector<const TRADINFO_T *> &in, const std::vector<int> &symb,
                      int first_symb) {
    TRADINFO_T m{};
    m.PCSMIN = 1.0f;
    for (size_t i = 0; i < in.size(); ++i) {
        m.GAIN += as_stored(in[i]->GAIN);
        m.WNR += as_stored(in[i]->WNR);
        m.Z += as_stored(in[i]->Z);
        m.PCS += as_stored(in[i]->PCS);
        m.NBW += as_stored(in[i]->NBW);
        if (symb[i] == first_symb) m.PCSMIN = std::min(m.PCSMIN, in[i]->PCSMIN);
    }
    if (!in.empty()) {
        const auto n = static_cast<float>(in.size());
        m.GAIN /= n;
        m.WNR /= n;
        m.Z /= n;
        m.PCS /= n;
        m.NBW /= n;
    }
    m.TOL = tolerance(m, first_symb, m.NBW);
    out = m;
}

// The records of a set of scans or groups that one mean or worst value is
// taken over. Its lists keep their room from one averaging to the next.
struct Figures {
    std::vector<const ANSIPARM_T *> grades;
    std::vector<const ANSIINFO_T *> info;
    std::vector<const TRADINFO_T *> trad;
    std::vector<int> symb;

    void clear() {
        grades.clear();
        info.clear();
        trad.clear();
        symb.clear();
    }
    void add(const CODEINFO_T &c, int symbology) {
        grades.push_back(c.APP);
        info.push_back(c.AIP);
        trad.push_back(c.TIP);
        symb.push_back(symbology);
    }
    int count() const { return static_cast<int>(grades.size()); }
    int first_symbology() const { return symb.empty() ? NOSYMB : symb.front(); }
};

// Working room of averaging, kept between calls so that averaging a set
// allocates nothing once sets of its size have been seen.
struct Scratch {
    Figures figures;
    std::unique_ptr<bool[]> chosen;
    size_t chosen_size = 0;

    // `n` cleared group flags.
    bool *chosen_groups(size_t n) {
        if (n > chosen_size) {
            chosen.reset(new bool[n]);
            chosen_size = n;
        }
        std::fill(chosen.get(), chosen.get() + n, false);
        return chosen.get();
    }
};

Scratch &scratch() {
    thread_local Scratch s;
    return s;
}

// Every scan takes scan 0's unit size or none.
void share_unit_size(POLYSCAN_T &p, int n) {
    SCANINFO_T *scans = p.SIP;
    p.AVGE[0].UNITSIZE = scans[0].COP->UNITSIZE;
    for (int i = 1; i < n; ++i)
        if (scans[i].COP->UNITSIZE != p.AVGE[0].UNITSIZE) scans[i].COP->UNITSIZE = 0.0f;
}

// Puts scans with equal decodes into groups, numbered in order of first
// appearance, each group's decode copied from its first scan. Returns the
// number of groups; `failures` counts the failed scans.
int form_groups(POLYSCAN_T &p, int n, int &failures) {
    SCANINFO_T *scans = p.SIP;
    for (int i = 0; i < n; ++i) scans[i].ROW = kNoRow;
    int groups = 0;
    failures = 0;
    for (int i = 0; i < n; ++i) {
        if (failed(scans[i])) ++failures;
        for (int j = 0; j < i; ++j)
            if (compare_scans(scans[i], scans[j]) == 0) {
                scans[i].ROW = scans[j].ROW;
                break;
            }
        if (scans[i].ROW == kNoRow) {
            scans[i].ROW = static_cast<uint16_t>(groups);
            copy_decode(p.AVGE[1 + groups], *scans[i].COP, true);
            ++groups;
        }
    }
    p.NOUNIQUE = static_cast<uint16_t>(groups);
    return groups;
}

// Decides the symbol's decode and the groups that carry it, by the rule of
// scan 0's symbology: scan 0's decode and group unless the symbology has a
// rule of its own. Returns the rule's status.
int32_t choose_symbol_decode(POLYSCAN_T &p, int n, bool *chosen) {
    const SYMB_E symbol = p.SIP[0].BCP->SYMB;
    *p.AVGE[0].SYMP = symbol;
    DecodeChoice choice{0, 0};
    if (known_symbology(symbol)) {
        if (const Symbology &d = symbology(symbol); d.choose_decode)
            choice = d.choose_decode(decoder_context(symbol), p, n, chosen);
    }
    if (choice.from_scan != kDecodeWritten) {
        const int from = std::clamp(choice.from_scan, 0, n - 1);
        copy_decode(p.AVGE[0], *p.SIP[from].COP, false);
        chosen[p.SIP[from].ROW] = true;
    }
    return choice.status;
}

// Scans of the chosen groups match; a good scan outside them disagrees. Both
// failed and disagreeing scans lose their own decode and overall grades.
// Returns the number of matching scans; `last_disagreeing` is the index of
// the last disagreeing good scan, or -1.
int mark_scans(POLYSCAN_T &p, int n, const bool *chosen, int &last_disagreeing) {
    int matching = 0;
    last_disagreeing = -1;
    for (int i = 0; i < n; ++i) {
        SCANINFO_T &s = p.SIP[i];
        if (chosen[s.ROW]) {
            s.BCP->ERRMASK &= ~ERRMASK_MISMATCH;
            ++matching;
            s.ASP->STRU = decode_status(s.BCP->ERRMASK);
            continue;
        }
        if (!failed(s)) {
            s.BCP->ERRMASK |= ERRMASK_MISMATCH;
            s.ASP->STRU = kMismatchStatus;
            last_disagreeing = i;
        }
        s.COP->APP->DECODE = 0.0f;
        s.COP->APP->OVERALL = 0.0f;
    }
    return matching;
}

// Each group's averages. They are taken after the marking has settled the
// scans' own decode grades, so that averaging the same set again finds the
// same values (a stored set is averaged again when it is loaded).
void average_groups(POLYSCAN_T &p, int n, int groups) {
    for (int g = 0; g < groups; ++g) {
        Figures &f = scratch().figures;
        f.clear();
        for (int i = 0; i < n; ++i)
            if (p.SIP[i].ROW == g) f.add(*p.SIP[i].COP, p.SIP[i].BCP->SYMB);
        CODEINFO_T &avg = p.AVGE[1 + g];
        mean_grades(*avg.APP, f.grades.data(), f.count());
        mean_parameters(*avg.AIP, f.info.data(), f.count());
        mean_traditional(*avg.TIP, f.trad, f.symb, f.first_symbology());
    }
}

// The symbol's values: the worst of the chosen groups. With more than one
// group chosen, a mandatory check digit that the symbol's decode does not
// satisfy costs the decode and overall grades.
void overall_values(POLYSCAN_T &p, int groups, const bool *chosen) {
    CODEINFO_T &overall = p.AVGE[0];
    Figures &f = scratch().figures;
    f.clear();
    for (int g = 0; g < groups; ++g)
        if (chosen[g]) f.add(p.AVGE[1 + g], *p.AVGE[1 + g].SYMP);
    worst_grades(*overall.APP, f.grades.data(), f.count());
    worst_parameters(*overall.AIP, f.info.data(), f.count());
    mean_traditional(*overall.TIP, f.trad, f.symb, f.first_symbology());
    const SYMB_E symbol = *overall.SYMP;
    if (f.count() > 1 && known_symbology(symbol)) {
        const Symbology &d = symbology(symbol);
        for (int k = 0; k < MAX_CDFUNC; ++k)
            if ((d.method[k].flags & kMethodMandatory) && overall.CDP[k].CDR != overall.CDP[k].CDC) {
                overall.APP->DECODE = 0.0f;
                overall.APP->OVERALL = 0.0f;
            }
    }
}

// Scans that do not carry the symbol's decode lower its grades: in
// proportion when they failed, to 0 when a good scan disagrees.
void penalise(CODEINFO_T &overall, int n, int matching, int failures) {
    if (n <= matching) return;
    const float ratio = static_cast<float>(matching) / static_cast<float>(n);
    overall.APP->DECODABILITY *= ratio;
    if (n - failures > matching) {
        overall.APP->DECODE = 0.0f;
        overall.APP->OVERALL = 0.0f;
    } else {
        overall.APP->DECODE *= ratio;
        overall.APP->OVERALL *= ratio;
    }
}

}  // namespace

void copy_decode(CODEINFO_T &dst, const CODEINFO_T &src, bool with_symbology) {
    copy_bytes(dst.RAW, src.RAW, (raw_count(src.RAW) + 1) * sizeof(uint32_t));
    const auto length = static_cast<uint8_t>(src.COOKED[0]);
    copy_bytes(dst.COOKED, src.COOKED, std::min<size_t>(length + 1u, MERVO_TEXTSIZE));
    std::copy(src.CDP, src.CDP + MAX_CDFUNC, dst.CDP);
    if (with_symbology) *dst.SYMP = *src.SYMP;
}

int32_t average_container(POLYSCAN_T *p) {
    if (p == nullptr || p->SIP == nullptr || p->AVGE == nullptr) return 0;
    const int n = std::min<int>(p->NUMSCANS, p->MAXSCANS);
    if (n == 0) return 0;

    share_unit_size(*p, n);
    int failures = 0;
    const int groups = form_groups(*p, n, failures);
    bool *chosen = scratch().chosen_groups(static_cast<size_t>(groups));
    const int32_t status = choose_symbol_decode(*p, n, chosen);
    int last_disagreeing = -1;
    const int matching = mark_scans(*p, n, chosen, last_disagreeing);
    average_groups(*p, n, groups);
    overall_values(*p, groups, chosen);
    penalise(p->AVGE[0], n, matching, failures);

    return (last_disagreeing == n - 1 ? kNewestDisagrees : 0) | (status != 0 ? kCombinationFailed : 0);
}

}  // namespace tarnix

extern "C" int32_t mervo_average(POLYSCAN_T *p) { return tarnix::average_container(p); }
