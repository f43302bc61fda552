// The real-time search: every new element of the ring is offered to
// decode_step, which looks for a start pattern of an enabled symbology and,
// once the sweep ends (timeout or end marker), decodes from there.
#pragma once

#include <cstdint>

#include "mervo.h"

namespace tarnix {

// Results of decode_step.
enum SearchStatus : int32_t {
    kDecoded = 0,         // a symbol was decoded into the barcode
    kNeedMore = 1,        // fewer than `minbars` elements since the candidate
    kFollowing = 2,       // a start was found, the sweep has not ended yet
    kEndedUndecoded = 3,  // the sweep ended with a failed candidate remembered
    kBlocked = 7,         // skipping to the next sweep end
};

// Offers the element at ring position `newest`; `passes_left` is the number
// of detection passes still to come over the same stored sweep (0 live).
int32_t decode_step(BARCODE_T *barcode, int newest, int passes_left);

// Tells the search that the settings may have been written since it last
// looked (a block from the host, a return from a host callback): what it
// keeps of them is made afresh before the next candidate.
void settings_may_have_changed();

// Fills `barcode` with the remembered failed candidate of the sweep and
// forgets it: 0, or -1 when none is remembered.
int failed_candidate(BARCODE_T *barcode);

// Applies one check-digit method; -1 when an enforced mandatory method
// disagrees (then `out` is left as it was).
int apply_method(CHKDIGIT_T &out, int symbology, int method, const uint32_t *values, const char *text);

}  // namespace tarnix
