// One scan's records with buffers of the engine's capacities, for tests that
// measure a scan without a container.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "mervo.h"

namespace testscan {

struct Scan {
    BARCODE_T b{};
    ANALOGUE_T a{};
    TRADSCAN_T t{};
    ANSISCAN_T s{};
    CODEINFO_T c{};
    TRADINFO_T trad{};
    ANSIINFO_T ansi{};
    ANSIPARM_T grades{};
    std::array<uint16_t, MERVO_BARSIZE> bars{};
    std::array<uint32_t, MERVO_RAWSIZE> raw{};
    std::array<char, MERVO_TEXTSIZE> text{};
    std::array<uint16_t, ABUFSIZE> mem{};
    std::array<CHARGAIN_T, MERVO_CHARSIZE> cgp{};
    std::array<CHARINFO_T, MERVO_CHARSIZE> cip{};
    std::array<BARINFO_T, MERVO_BARSIZE> bip{};
    SCANINFO_T scan{};

    Scan() {
        b.BARS = bars.data();
        b.RAW = raw.data();
        b.COOKED = text.data();
        b.SYMB = NOSYMB;
        a.MEM = mem.data();
        a.SIZ = ABUFSIZE;
        t.CGP = cgp.data();
        s.CIP = cip.data();
        s.BIP = bip.data();
        c.SYMP = &b.SYMB;
        c.RAW = raw.data();
        c.COOKED = text.data();
        c.CDP = b.CHKDIGIT;
        c.TIP = &trad;
        c.AIP = &ansi;
        c.APP = &grades;
        scan = {&b, &a, &t, &s, &c, 65535};
    }
    Scan(const Scan &) = delete;
    Scan &operator=(const Scan &) = delete;

    void set_raw(std::initializer_list<uint32_t> values) {
        raw[0] = 0;
        for (uint32_t v : values) raw[++raw[0]] = v;
    }
    // BARS from a list of widths, element 0 first; BC = the last index.
    void set_bars(std::initializer_list<uint16_t> widths) {
        uint16_t n = 0;
        for (uint16_t w : widths) bars[n++] = w;
        b.BC = static_cast<uint16_t>(n - 1);
    }
};

}  // namespace testscan
