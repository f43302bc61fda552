// Integer arithmetic of the language, shared by constant folding and the
// machine so that both give the same results. Integer (32-bit) operations
// wrap around at 32 bits and Int64 ones at 64 bits, as Pascal does without
// overflow checks; shift counts are taken modulo the width.
#pragma once

#include <cstdint>

namespace pscript::detail {

inline std::int64_t wrap32(std::uint64_t x) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(x)); }
inline std::int64_t wrap64(std::uint64_t x) { return static_cast<std::int64_t>(x); }
inline std::uint64_t u(std::int64_t x) { return static_cast<std::uint64_t>(x); }

inline std::int64_t add32(std::int64_t a, std::int64_t b) { return wrap32(u(a) + u(b)); }
inline std::int64_t sub32(std::int64_t a, std::int64_t b) { return wrap32(u(a) - u(b)); }
inline std::int64_t mul32(std::int64_t a, std::int64_t b) { return wrap32(u(a) * u(b)); }
inline std::int64_t add64(std::int64_t a, std::int64_t b) { return wrap64(u(a) + u(b)); }
inline std::int64_t sub64(std::int64_t a, std::int64_t b) { return wrap64(u(a) - u(b)); }
inline std::int64_t mul64(std::int64_t a, std::int64_t b) { return wrap64(u(a) * u(b)); }

// Division truncates toward zero; the caller has ruled out b == 0. The one
// quotient that does not fit (the smallest value divided by -1) wraps.
inline std::int64_t div64(std::int64_t a, std::int64_t b) { return b == -1 ? wrap64(0 - u(a)) : a / b; }
inline std::int64_t mod64(std::int64_t a, std::int64_t b) { return b == -1 ? 0 : a % b; }
inline std::int64_t div32(std::int64_t a, std::int64_t b) { return wrap32(u(div64(a, b))); }
inline std::int64_t mod32(std::int64_t a, std::int64_t b) { return wrap32(u(mod64(a, b))); }

inline std::int64_t shl32(std::int64_t a, std::int64_t n) {
    return wrap32(static_cast<std::uint32_t>(a) << (static_cast<std::uint32_t>(n) & 31u));
}
inline std::int64_t shr32(std::int64_t a, std::int64_t n) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) >> (static_cast<std::uint32_t>(n) & 31u));
}
inline std::int64_t shl64(std::int64_t a, std::int64_t n) { return wrap64(u(a) << (u(n) & 63u)); }
inline std::int64_t shr64(std::int64_t a, std::int64_t n) { return wrap64(u(a) >> (u(n) & 63u)); }
inline std::int64_t neg32(std::int64_t a) { return wrap32(0 - u(a)); }
inline std::int64_t neg64(std::int64_t a) { return wrap64(0 - u(a)); }

// Narrows to a storage type, numbered as the NARROW instruction's kind:
// 0 ShortInt, 1 Byte, 2 SmallInt, 3 Word, 4 Integer, 5 Cardinal.
inline std::int64_t narrow(std::int64_t x, int kind) {
    switch (kind) {
        case 0: return static_cast<std::int8_t>(static_cast<std::uint8_t>(x));
        case 1: return static_cast<std::uint8_t>(x);
        case 2: return static_cast<std::int16_t>(static_cast<std::uint16_t>(x));
        case 3: return static_cast<std::uint16_t>(x);
        case 4: return wrap32(u(x));
        case 5: return static_cast<std::uint32_t>(x);
        default: return x;
    }
}

}  // namespace pscript::detail
