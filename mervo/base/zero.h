// Zeroing small fixed-size buffers on hot paths.
#pragma once

#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnix {

// Zeroes kBytes bytes at p, the same as a memset, written as plain 16-byte
// stores: for buffers of a few hundred bytes the compiler's own choice (a
// string instruction) costs about twice the instructions. The empty asm hides
// that the stored value is zero, so that the stores are not merged back into
// a memset.
template <size_t kBytes>
inline void zero_bytes(void *p) {
    auto *bytes = static_cast<unsigned char *>(p);
    size_t i = 0;
#if defined(__SSE2__)
    __m128i zero = _mm_setzero_si128();
#if defined(__GNUC__)
    asm("" : "+x"(zero));
#endif
#pragma GCC unroll 32
    for (; i + 16 <= kBytes; i += 16) _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes + i), zero);
#endif
    std::memset(bytes + i, 0, kBytes - i);
}

// Zeroes a whole array.
template <class T, size_t N>
inline void zero_array(T (&buffer)[N]) {
    zero_bytes<sizeof buffer>(buffer);
}

}  // namespace tarnix
