// Exports whose full behaviour is still being built. Each gives the answer
// that is true for what the engine can hold today and claims nothing more.
#include "engine.h"

using namespace tarnix;

namespace tarnix {

// Averaging comes with the measurement of scans; until then nothing is grouped.
int32_t average_container(POLYSCAN_T *) { return 0; }

}  // namespace tarnix

extern "C" {

int32_t mervo_average(POLYSCAN_T *p) { return p ? average_container(p) : 0; }


}  // extern "C"
