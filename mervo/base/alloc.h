// Engine memory: every allocation goes through here. When memory cannot be
// had the process ends with status 7 after the end-of-process handlers ran;
// there is no error return to check.
#pragma once

#include <cstddef>

namespace tarnix {

inline constexpr int kExitNoMemory = 7;
inline constexpr int kExitSymbologyInit = 4;

[[noreturn]] void out_of_memory();

// Zero-filled storage for n objects of T (plain records only).
void *zalloc(std::size_t n, std::size_t size);

template <class T>
T *zalloc_array(std::size_t n) {
    return static_cast<T *>(zalloc(n, sizeof(T)));
}

}  // namespace tarnix
