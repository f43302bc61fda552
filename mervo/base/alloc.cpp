#include "base/alloc.h"

#include <cstdlib>

namespace tarnix {

void out_of_memory() { std::exit(kExitNoMemory); }

void *zalloc(std::size_t n, std::size_t size) {
    // calloc checks n * size for overflow; ask for at least one byte so that a
    // zero count still yields a distinct pointer.
    void *p = std::calloc(n == 0 ? 1 : n, size == 0 ? 1 : size);
    if (p == nullptr) out_of_memory();
    return p;
}

}  // namespace tarnix
