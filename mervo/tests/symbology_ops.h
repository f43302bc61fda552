// The operations of one symbology called the way the search calls them, with
// the engine's context for that symbology.
#pragma once

#include "decoders/symbology.h"
#include "frame/engine.h"

namespace ops {

// Holds only a symbology number; every wrapper below looks the decoder table entry and the
// engine's context up again on each call, so nothing is cached between calls.
struct Symbology {
    int symb;

    const tarnix::Symbology &d() const { return tarnix::symbology(symb); }
    // Built afresh per call, so a test that changes engine settings between calls sees the new
    // values in the next call.
    tarnix::DecoderContext ctx() const { return tarnix::decoder_context(symb); }

    int32_t starttest(int32_t position, uint32_t start_word) const {
        return d().starttest(ctx(), position, start_word);
    }
    tarnix::Decoded read(uint32_t *values, int32_t start, int32_t end, int32_t hint, uint32_t struc) const {
        // Passes `values` unchanged to the decoder, so whatever the decoder writes there lands in
        // the caller's array.
        return d().decode(ctx(), values, start, end, hint, struc);
    }
    // The margin position after the symbol, or `start`.
    int32_t decode(uint32_t *values, int32_t start, int32_t end, int32_t hint, uint32_t struc) const {
        return read(values, start, end, hint, struc).end;
    }
    int32_t verify(const uint32_t *raw) const { return d().verify(ctx(), raw); }
    int32_t cook(char *text, const uint32_t *raw) const { return d().cook(ctx(), text, raw); }
    int32_t refdecode(ANSISCAN_T *asp, ANSIINFO_T *aip) const { return d().refdecode(ctx(), asp, aip); }
    void charpattern(CHARGAIN_T *cg, uint32_t value) const { d().charpattern(ctx(), cg, value); }
};

// Only the number is stored at compile time; the lookup happens at call time, so these can be used
// before the engine is set up.
inline constexpr Symbology ean{EAN};
inline constexpr Symbology code39{C39};
inline constexpr Symbology code128{C128};
inline constexpr Symbology code93{C93};
inline constexpr Symbology itf{ITF};
inline constexpr Symbology codabar{CBAR};
inline constexpr Symbology msi{MSI};
inline constexpr Symbology databar{RSS};

}  // namespace ops
