// Containers of scans: creation, release, copying one scan into another,
// choosing how many scans are kept, deleting a scan and clearing.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <type_traits>

#include "base/alloc.h"
#include "engine.h"
#include "measure/measure.h"

namespace tarnix {
namespace {

void init_barcode(BARCODE_T &b) {
    b.RAW = zalloc_array<uint32_t>(MERVO_RAWSIZE);
    b.COOKED = zalloc_array<char>(MERVO_TEXTSIZE);
    b.BARS = zalloc_array<uint16_t>(MERVO_BARSIZE);
    b.SYMB = NOSYMB;
    for (CHKDIGIT_T &cd : b.CHKDIGIT) cd = {static_cast<int16_t>(CDNOCHK), static_cast<int16_t>(CDNOCHK)};
}

void init_analogue(ANALOGUE_T &a) {
    a.MEM = zalloc_array<uint16_t>(ABUFSIZE);
    a.SIZ = ABUFSIZE;
}

// A scan's character records with the storage behind their RT, TN and TI
// arrays, in one block that starts with the records (freeing CIP frees it).
struct CharacterBlock {
    CHARINFO_T records[MERVO_CHARSIZE];
    float thresholds[MERVO_CHARSIZE][kReferenceThresholds];
    float sums[MERVO_CHARSIZE][kReferenceSums];
    uint16_t counts[MERVO_CHARSIZE][kReferenceSums];
};
static_assert(std::is_standard_layout_v<CharacterBlock> && offsetof(CharacterBlock, records) == 0);

CHARINFO_T *new_character_records() {
    CharacterBlock *block = zalloc_array<CharacterBlock>(1);
    for (int i = 0; i < MERVO_CHARSIZE; ++i) {
        CHARINFO_T &c = block->records[i];
        c.RT = block->thresholds[i];
        c.TN = block->sums[i];
        c.TI = block->counts[i];
    }
    return block->records;
}

// Copies character records without their RT, TN and TI pointers: each scan
// keeps its own arrays, and the figures are copied into them.
void copy_characters(CHARINFO_T *dst, const CHARINFO_T *src) {
    for (int i = 0; i < MERVO_CHARSIZE; ++i) {
        CHARINFO_T &d = dst[i];
        const CHARINFO_T &s = src[i];
        float *rt = d.RT;
        float *tn = d.TN;
        uint16_t *ti = d.TI;
        d = s;
        d.RT = rt;
        d.TN = tn;
        d.TI = ti;
        if (rt && s.RT) std::copy(s.RT, s.RT + kReferenceThresholds, rt);
        if (tn && s.TN) std::copy(s.TN, s.TN + kReferenceSums, tn);
        if (ti && s.TI) std::copy(s.TI, s.TI + kReferenceSums, ti);
    }
}

// A scan's summary: its decode fields alias the scan's own BARCODE_T.
CODEINFO_T *new_scan_summary(BARCODE_T &b) {
    CODEINFO_T *c = zalloc_array<CODEINFO_T>(1);
    c->SYMP = &b.SYMB;
    c->RAW = b.RAW;
    c->COOKED = b.COOKED;
    c->CDP = b.CHKDIGIT;
    c->TIP = zalloc_array<TRADINFO_T>(1);
    c->AIP = zalloc_array<ANSIINFO_T>(1);
    c->APP = zalloc_array<ANSIPARM_T>(1);
    return c;
}

// An average owns all seven of its buffers.
void init_average(CODEINFO_T &c) {
    c.SYMP = zalloc_array<SYMB_E>(1);
    *c.SYMP = NOSYMB;
    c.RAW = zalloc_array<uint32_t>(MERVO_RAWSIZE);
    c.COOKED = zalloc_array<char>(MERVO_TEXTSIZE);
    c.CDP = zalloc_array<CHKDIGIT_T>(MAX_CDFUNC);
    for (int k = 0; k < MAX_CDFUNC; ++k) c.CDP[k] = {static_cast<int16_t>(CDNOCHK), static_cast<int16_t>(CDNOCHK)};
    c.TIP = zalloc_array<TRADINFO_T>(1);
    c.AIP = zalloc_array<ANSIINFO_T>(1);
    c.APP = zalloc_array<ANSIPARM_T>(1);
}

// Builds n empty slots (one allocation per record pool) and n+1 averages.
void build_slots(POLYSCAN_T &p, int32_t n) {
    const auto count = static_cast<size_t>(n);
    p.SIP = zalloc_array<SCANINFO_T>(count);
    p.AVGE = zalloc_array<CODEINFO_T>(count + 1);
    for (size_t i = 0; i <= count; ++i) init_average(p.AVGE[i]);
    if (count == 0) return;
    BARCODE_T *barcodes = zalloc_array<BARCODE_T>(count);
    ANALOGUE_T *analogues = zalloc_array<ANALOGUE_T>(count);
    TRADSCAN_T *trads = zalloc_array<TRADSCAN_T>(count);
    ANSISCAN_T *ansis = zalloc_array<ANSISCAN_T>(count);
    for (size_t i = 0; i < count; ++i) {
        SCANINFO_T &s = p.SIP[i];
        s.BCP = &barcodes[i];
        s.ANP = &analogues[i];
        s.TSP = &trads[i];
        s.ASP = &ansis[i];
        s.ROW = kNoRow;
        init_barcode(*s.BCP);
        init_analogue(*s.ANP);
        s.TSP->CGP = zalloc_array<CHARGAIN_T>(MERVO_CHARSIZE);
        s.ASP->CIP = new_character_records();
        s.ASP->BIP = zalloc_array<BARINFO_T>(MERVO_BARSIZE);
        s.COP = new_scan_summary(*s.BCP);
    }
}

void release_slots(POLYSCAN_T &p) {
    const auto count = static_cast<size_t>(p.MAXSCANS);
    if (p.AVGE) {
        for (size_t i = 0; i <= count; ++i) {
            CODEINFO_T &c = p.AVGE[i];
            std::free(c.SYMP);
            std::free(c.RAW);
            std::free(c.COOKED);
            std::free(c.CDP);
            std::free(c.TIP);
            std::free(c.AIP);
            std::free(c.APP);
        }
        std::free(p.AVGE);
        p.AVGE = nullptr;
    }
    if (!p.SIP) return;
    for (size_t i = 0; i < count; ++i) {
        SCANINFO_T &s = p.SIP[i];
        std::free(s.BCP->RAW);
        std::free(s.BCP->COOKED);
        std::free(s.BCP->BARS);
        std::free(s.ANP->MEM);
        std::free(s.TSP->CGP);
        std::free(s.ASP->CIP);
        std::free(s.ASP->BIP);
        std::free(s.COP->TIP);
        std::free(s.COP->AIP);
        std::free(s.COP->APP);
        std::free(s.COP);
    }
    // Deleting scans rotates the slots, so the pool bases are the lowest
    // record addresses among them, whichever slot holds them now.
    if (count > 0) {
        const SCANINFO_T *lowest = p.SIP;
        for (size_t i = 1; i < count; ++i)
            if (std::less<const BARCODE_T *>()(p.SIP[i].BCP, lowest->BCP)) lowest = &p.SIP[i];
        std::free(lowest->BCP);
        std::free(lowest->ANP);
        std::free(lowest->TSP);
        std::free(lowest->ASP);
    }
    std::free(p.SIP);
    p.SIP = nullptr;
}

}  // namespace

POLYSCAN_T *new_container(int32_t n) {
    if (n < 0) n = 0;
    if (n > 65535) n = 65535;  // MAXSCANS is a 16-bit field
    POLYSCAN_T *p = zalloc_array<POLYSCAN_T>(1);
    p->MAXSCANS = static_cast<uint16_t>(n);
    p->NUMSCANS = 0;
    p->SCANUPTO = 1;
    p->READER = zalloc_array<TNEWREADERINFO>(1);
    p->VERSION = zalloc_array<char>(VERSIONLENGTH);
    build_slots(*p, n);
    return p;
}

void free_container(POLYSCAN_T *p) {
    if (p == nullptr) return;
    std::free(p->VERSION);
    release_slots(*p);
    std::free(p->READER);
    std::free(p);
}

void copy_scan(SCANINFO_T *dst, const SCANINFO_T *src) {
    if (dst == nullptr || src == nullptr || dst == src) return;

    BARCODE_T &db = *dst->BCP;
    const BARCODE_T &sb = *src->BCP;
    std::memcpy(db.RAW, sb.RAW, MERVO_RAWSIZE * sizeof(uint32_t));
    std::memcpy(db.COOKED, sb.COOKED, MERVO_TEXTSIZE);
    std::memcpy(db.BARS, sb.BARS, MERVO_BARSIZE * sizeof(uint16_t));
    db.BARCODE_START = sb.BARCODE_START;
    db.BARCODE_END = sb.BARCODE_END;
    db.FLAGS = sb.FLAGS;
    db.LLVERR = sb.LLVERR;
    db.FORMERR = sb.FORMERR;
    db.BC = sb.BC;
    db.SYMB = sb.SYMB;
    std::copy(std::begin(sb.CHKDIGIT), std::end(sb.CHKDIGIT), db.CHKDIGIT);
    db.ERRMASK = sb.ERRMASK;
    db.DMASK = sb.DMASK;
    db.DTYPE = sb.DTYPE;

    // A profile may hold more than ABUFSIZE samples only when a stored file
    // enlarged it; the destination keeps as many as its own buffer holds.
    ANALOGUE_T &da = *dst->ANP;
    const ANALOGUE_T &sa = *src->ANP;
    const uint32_t samples = std::min(da.SIZ, sa.SIZ);
    std::memcpy(da.MEM, sa.MEM, samples * sizeof(uint16_t));
    da.ANALOGUE_START = sa.ANALOGUE_START;
    da.ANALOGUE_COUNT = sa.ANALOGUE_COUNT;
    if (static_cast<int64_t>(da.ANALOGUE_START) + da.ANALOGUE_COUNT > static_cast<int64_t>(da.SIZ)) {
        da.ANALOGUE_START = std::clamp<int32_t>(da.ANALOGUE_START, 0, static_cast<int32_t>(da.SIZ));
        da.ANALOGUE_COUNT = static_cast<int32_t>(da.SIZ) - da.ANALOGUE_START;
    }
    da.FIRST_BAR_OFFSET = sa.FIRST_BAR_OFFSET;
    da.LAST_BAR_OFFSET = sa.LAST_BAR_OFFSET;

    CODEINFO_T &dc = *dst->COP;
    const CODEINFO_T &sc = *src->COP;
    *dc.SYMP = *sc.SYMP;
    std::memcpy(dc.RAW, sc.RAW, MERVO_RAWSIZE * sizeof(uint32_t));
    std::memcpy(dc.COOKED, sc.COOKED, MERVO_TEXTSIZE);
    std::copy(sc.CDP, sc.CDP + MAX_CDFUNC, dc.CDP);
    *dc.TIP = *sc.TIP;
    *dc.AIP = *sc.AIP;
    *dc.APP = *sc.APP;
    dc.UNITSIZE = sc.UNITSIZE;
    dc.APERTURE = sc.APERTURE;

    TRADSCAN_T &dt = *dst->TSP;
    const TRADSCAN_T &st = *src->TSP;
    std::copy(st.CGP, st.CGP + MERVO_CHARSIZE, dt.CGP);
    dt.LMAR = st.LMAR;
    dt.RMAR = st.RMAR;
    dt.CC = st.CC;

    ANSISCAN_T &ds = *dst->ASP;
    const ANSISCAN_T &ss = *src->ASP;
    copy_characters(ds.CIP, ss.CIP);
    std::copy(ss.BIP, ss.BIP + MERVO_BARSIZE, ds.BIP);
    ds.STRU = ss.STRU;
    ds.CC = ss.CC;
    ds.BC = ss.BC;
}

// Grows the scan storage of a container to n+1 slots; scan contents are not
// kept, the scan count is.
static void grow_container(POLYSCAN_T &p, int32_t n) {
    release_slots(p);
    build_slots(p, n + 1);
    p.MAXSCANS = static_cast<uint16_t>(n + 1);
}

int32_t delete_scan(POLYSCAN_T &p, int32_t i) {
    if (i < 0 || i >= p.NUMSCANS) return -1;
    const SCANINFO_T saved = p.SIP[i];
    --p.NUMSCANS;
    std::copy(p.SIP + i + 1, p.SIP + p.NUMSCANS + 1, p.SIP + i);
    p.SIP[p.NUMSCANS] = saved;  // the removed scan's records become the working slot
    // With no scan left the averages keep their old values.
    if (p.NUMSCANS > 0) average_container(&p);
    return p.NUMSCANS;
}

int32_t keep_scans(POLYSCAN_T &p, int32_t n) {
    n = std::max(n, 1);
    // MAXSCANS is 16-bit: the largest set it can describe with its working slot.
    n = std::min(n, 65534);
    if (n > p.MAXSCANS - 1) grow_container(p, n);
    p.SCANUPTO = static_cast<uint16_t>(n);
    if (n < p.NUMSCANS) p.NUMSCANS = static_cast<uint16_t>(n);
    return p.SCANUPTO;
}

}  // namespace tarnix

using namespace tarnix;

extern "C" {

POLYSCAN_T *mervo_newpolyscan(int32_t n) { return new_container(n); }

void mervo_freepolyscan(POLYSCAN_T *p) { free_container(p); }

void mervo_copyscaninfo(SCANINFO_T *dst, SCANINFO_T *src) { copy_scan(dst, src); }

int32_t mervo_scanupto(int32_t n) {
    POLYSCAN_T *p = engine().container;
    return p ? keep_scans(*p, n) : -1;
}

int32_t mervo_delscan(int32_t i) {
    POLYSCAN_T *p = engine().container;
    return p ? delete_scan(*p, i) : -1;
}

int32_t mervo_clear() {
    POLYSCAN_T *p = engine().container;
    if (p == nullptr) return -1;
    p->NUMSCANS = 0;
    clear_plugin_results();
    return 0;
}

}  // extern "C"
