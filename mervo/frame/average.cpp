// Averaging the scans of a container: decode groups, the symbol's decode,
// marking of disagreeing scans, overall grades and penalties.
#include <algorithm>
#include <cstring>
#include <vector>

#include "decoders/symbology.h"
#include "engine.h"
#include "measure/measure.h"

namespace tarnix {

int32_t compare_scans(const SCANINFO_T &a, const SCANINFO_T &b);

namespace {

constexpr uint16_t kMismatchStatus = DECODEMISMATCH;
constexpr int32_t kEanShortLosesDecode = 2;  // [EAN/UPC] flags: a shorter match loses its decode grade
constexpr uint32_t kEanLongDecode = 16;      // codewords of an EAN/UPC decode with add-on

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

// Copies a decode: codewords, text and check digits; the symbology too when asked.
void copy_decode(CODEINFO_T &dst, const CODEINFO_T &src, bool with_symbology) {
    std::memcpy(dst.RAW, src.RAW, (raw_count(src.RAW) + 1) * sizeof(uint32_t));
    const auto length = static_cast<uint8_t>(src.COOKED[0]);
    std::memcpy(dst.COOKED, src.COOKED, std::min<size_t>(length + 1u, MERVO_TEXTSIZE));
    std::copy(src.CDP, src.CDP + MAX_CDFUNC, dst.CDP);
    if (with_symbology) *dst.SYMP = *src.SYMP;
}

// Mean traditional figures of several records; the tolerance follows from
// the mean module width.
void mean_traditional(TRADINFO_T &out, const std::vector<const TRADINFO_T *> &in, const std::vector<int> &symb,
                      int first_symb) {
    TRADINFO_T m{};
    m.PCSMIN = 1.0f;
    for (size_t i = 0; i < in.size(); ++i) {
        m.GAIN += in[i]->GAIN;
        m.WNR += in[i]->WNR;
        m.Z += in[i]->Z;
        m.PCS += in[i]->PCS;
        m.NBW += in[i]->NBW;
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

}  // namespace

int32_t average_container(POLYSCAN_T *p) {
    if (p == nullptr || p->SIP == nullptr || p->AVGE == nullptr) return 0;
    const int n = std::min<int>(p->NUMSCANS, p->MAXSCANS);
    if (n == 0) return 0;
    SCANINFO_T *scans = p->SIP;
    CODEINFO_T &overall = p->AVGE[0];

    // 1. Unit size.
    overall.UNITSIZE = scans[0].COP->UNITSIZE;
    for (int i = 1; i < n; ++i)
        if (scans[i].COP->UNITSIZE != overall.UNITSIZE) scans[i].COP->UNITSIZE = 0.0f;

    // 2-3. Decode groups, in order of first appearance.
    for (int i = 0; i < n; ++i) scans[i].ROW = kNoRow;
    int groups = 0;
    int failures = 0;
    for (int i = 0; i < n; ++i) {
        if (failed(scans[i])) ++failures;
        for (int j = 0; j < i; ++j)
            if (compare_scans(scans[i], scans[j]) == 0) {
                scans[i].ROW = scans[j].ROW;
                break;
            }
        if (scans[i].ROW == kNoRow) {
            scans[i].ROW = static_cast<uint16_t>(groups);
            copy_decode(p->AVGE[1 + groups], *scans[i].COP, true);
            ++groups;
        }
    }
    p->NOUNIQUE = static_cast<uint16_t>(groups);

    // 5. The symbol's decode and the groups that carry it.
    std::vector<bool> chosen(static_cast<size_t>(groups), false);
    const SYMB_E symbol = scans[0].BCP->SYMB;
    *overall.SYMP = symbol;
    int decode_from = 0;
    if (symbol == EAN) {
        int long_scan = -1;
        int short_scan = -1;
        const uint32_t *first = scans[0].BCP->RAW;
        for (int i = 0; i < n && (long_scan < 0 || short_scan < 0); ++i) {
            const BARCODE_T &b = *scans[i].BCP;
            if (b.SYMB != EAN) continue;
            const uint32_t common = std::min(raw_count(first), raw_count(b.RAW));
            // Agreeing takes at least one value: an undecoded scan has none.
            if (common == 0 || !std::equal(first + 1, first + 1 + common, b.RAW + 1)) continue;
            if (raw_count(b.RAW) >= kEanLongDecode) {
                if (long_scan < 0) long_scan = i;
            } else if (short_scan < 0) {
                short_scan = i;
            }
        }
        if (long_scan >= 0) {
            decode_from = long_scan;
            if (short_scan >= 0) {
                chosen[scans[short_scan].ROW] = true;
                if (settings().symb[EAN].flags & kEanShortLosesDecode) {
                    scans[short_scan].COP->APP->DECODE = 0.0f;
                    scans[short_scan].COP->APP->OVERALL = 0.0f;
                }
            }
        }
    }
    // GS1 DataBar rows and segments are combined by the DataBar decoder once
    // it exists; until then a DataBar set is treated like any other.
    copy_decode(overall, *scans[decode_from].COP, false);
    chosen[scans[decode_from].ROW] = true;

    // 6. Marking.
    int matching = 0;
    int last_disagreeing = -1;
    for (int i = 0; i < n; ++i) {
        SCANINFO_T &s = scans[i];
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

    // 4. Each group's averages, taken after the marking has settled the
    // scans' own decode grades, so that averaging the same set again finds
    // the same values (a stored set is averaged again when it is loaded).
    for (int g = 0; g < groups; ++g) {
        std::vector<const ANSIPARM_T *> grades;
        std::vector<const ANSIINFO_T *> info;
        std::vector<const TRADINFO_T *> trad;
        std::vector<int> symb;
        for (int i = 0; i < n; ++i)
            if (scans[i].ROW == g) {
                grades.push_back(scans[i].COP->APP);
                info.push_back(scans[i].COP->AIP);
                trad.push_back(scans[i].COP->TIP);
                symb.push_back(scans[i].BCP->SYMB);
            }
        CODEINFO_T &avg = p->AVGE[1 + g];
        mean_grades(*avg.APP, grades.data(), static_cast<int>(grades.size()));
        mean_parameters(*avg.AIP, info.data(), static_cast<int>(info.size()));
        mean_traditional(*avg.TIP, trad, symb, symb.front());
    }

    // 7. Overall values: the worst of the chosen groups.
    std::vector<const ANSIPARM_T *> grades;
    std::vector<const ANSIINFO_T *> info;
    std::vector<const TRADINFO_T *> trad;
    std::vector<int> symb;
    for (int g = 0; g < groups; ++g)
        if (chosen[static_cast<size_t>(g)]) {
            grades.push_back(p->AVGE[1 + g].APP);
            info.push_back(p->AVGE[1 + g].AIP);
            trad.push_back(p->AVGE[1 + g].TIP);
            symb.push_back(*p->AVGE[1 + g].SYMP);
        }
    worst_grades(*overall.APP, grades.data(), static_cast<int>(grades.size()));
    worst_parameters(*overall.AIP, info.data(), static_cast<int>(info.size()));
    mean_traditional(*overall.TIP, trad, symb, symb.front());
    if (grades.size() > 1 && symbol >= 0 && symbol < MAXSYMB) {
        const Symbology &d = symbology(symbol);
        for (int k = 0; k < MAX_CDFUNC; ++k)
            if ((d.method[k].flags & kMethodMandatory) && overall.CDP[k].CDR != overall.CDP[k].CDC) {
                overall.APP->DECODE = 0.0f;
                overall.APP->OVERALL = 0.0f;
            }
    }

    // 8. Penalty for scans that do not carry the symbol's decode.
    if (n > matching) {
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

    // 9. Whether the newest scan is a good scan that disagrees.
    return last_disagreeing == n - 1 ? 1 : 0;
}

}  // namespace tarnix

extern "C" int32_t mervo_average(POLYSCAN_T *p) { return tarnix::average_container(p); }
