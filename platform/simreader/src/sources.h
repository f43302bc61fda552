// Where the simulated reader's sweeps come from: symbols rendered from their
// libzint encoding, rows of an image of a printed symbol, or the profiles of
// a stored scan file.
#ifndef SIMREADER_SOURCES_H
#define SIMREADER_SOURCES_H

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "settings.h"

namespace simreader {

class Source {
  public:
    virtual ~Source() = default;
    // The reflectance profile (0 .. 65280, in reading order, at most
    // kMaxSweepSamples samples) of sweep number `index` over symbol `symbol`
    // (0 = A; only the synthetic source has more than one).
    virtual std::vector<uint16_t> sweep(uint64_t index, int symbol) const = 0;
    // Nanometres of the print covered by one sample.
    virtual int32_t sample_nanometres() const = 0;
};

// The source the settings choose, checked: every symbol encodes and renders,
// the image or stored scan file reads, and no sweep is longer than
// kMaxSweepSamples. No value, and *error, otherwise.
std::unique_ptr<Source> make_source(const Settings &settings, std::string *error);

// Decides what each sweep shows: the script's steps in turn, over and over;
// without a script symbol A, missed at random with the settings' miss
// fraction.
class SweepPlan {
  public:
    explicit SweepPlan(const Settings &settings);
    ScriptStep next();

  private:
    std::vector<ScriptStep> script_;
    size_t step_ = 0;
    int taken_ = 0;  // sweeps taken from the current step
    double miss_ = 0.0;
    std::mt19937 random_;
};

// A sweep that misses the symbol: the reader's spot came onto the symbol
// only partway through it, so the sweep holds the last 55 % of the profile.
std::vector<uint16_t> missed(const std::vector<uint16_t> &profile);

}  // namespace simreader

#endif
