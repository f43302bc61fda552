// Feeding reader samples to the engine block by block.
#include "testkit/testkit.h"

#include <mervo.h>

#include <algorithm>
#include <climits>

namespace testkit {

namespace {

// The engine takes a 32-bit count per call.
constexpr std::size_t kMaxBlock = static_cast<std::size_t>(INT32_MAX);

template <typename Sample, typename Call>
std::vector<std::int32_t> feed(std::span<const Sample> samples, std::size_t block, std::int32_t flags,
                               std::int32_t genspec, Call call) {
    std::vector<std::int32_t> results;
    const std::size_t step = block == 0 ? std::max<std::size_t>(samples.size(), 1) : block;
    const std::size_t chunk = std::min(step, kMaxBlock);
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
        const std::size_t count = std::min(chunk, samples.size() - at);
        results.push_back(call(samples.data() + at, static_cast<std::int32_t>(count), flags, genspec));
    }
    // A block of no samples ends the sweep: a live sweep gets its end marker,
    // a stored sweep is analysed.
    static const Sample none[1] = {};
    results.push_back(call(none, 0, flags, genspec));
    return results;
}

}  // namespace

std::vector<std::int32_t> feed_live16(std::span<const std::uint16_t> samples, std::size_t block, std::int32_t flags,
                                      std::int32_t genspec) {
    return feed(samples, block, flags | 1, genspec, mervo_inwd);
}

std::vector<std::int32_t> feed_live8(std::span<const std::uint8_t> samples, std::size_t block, std::int32_t flags,
                                     std::int32_t genspec) {
    return feed(samples, block, flags | 1, genspec, mervo_inch);
}

std::vector<std::int32_t> feed_stored16(std::span<const std::uint16_t> samples, std::size_t block, std::int32_t flags,
                                        std::int32_t genspec) {
    return feed(samples, block, flags & ~1, genspec, mervo_inwd);
}

std::vector<std::int32_t> feed_stored8(std::span<const std::uint8_t> samples, std::size_t block, std::int32_t flags,
                                       std::int32_t genspec) {
    return feed(samples, block, flags & ~1, genspec, mervo_inch);
}

}  // namespace testkit
