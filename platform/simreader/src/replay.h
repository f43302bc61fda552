// The recorded sweeps of a stored scan file: each scan's reflectance
// profile, read from the file's text without the analysis engine.
#ifndef SIMREADER_REPLAY_H
#define SIMREADER_REPLAY_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace simreader {

struct StoredSweeps {
    // One profile per scan that has samples, in the order of the file: the
    // calibrated reflectance (0 .. 65280) in reading order, from the first
    // valid sample on.
    std::vector<std::vector<uint16_t>> profiles;
    // Nanometres of symbol per sample of the reader that made the scans;
    // 0 when the file does not say.
    int32_t sample_nanometres = 0;
};

// The most samples one stored profile may claim (the sum of its start and
// count); larger claims are refused before anything is allocated.
inline constexpr int64_t kMaxStoredSamples = 1 << 20;

// Reads the text of a stored scan file. No value, and *error, when the text
// is not a stored scan file, a profile is malformed or cut short, or no
// scan has samples.
std::optional<StoredSweeps> read_stored_sweeps(std::string_view text, std::string *error);

// The same for the file at `path`.
std::optional<StoredSweeps> load_stored_sweeps(const std::string &path, std::string *error);

}  // namespace simreader

#endif
