// Sample acquisition: the sample ring, the edge detectors and the scan driver
// that turns a decoded sweep into an appended scan.
#pragma once

#include <cstdint>

#include "mervo.h"

namespace tarnix {

// Detection flag bits of mervo_inch / mervo_inwd.
inline constexpr int32_t kLiveDetection = 1;
inline constexpr int32_t kPeakNoAverage = 16;    // live: peak detector, no running averages
inline constexpr int32_t kPeakAverage = 32;      // live: peak detector averaging over avgedecay
inline constexpr int32_t kDefaultMethods = 114;  // stored sweep with flags 0: methods 1, 4, 5, 6

// Accepts one block of samples (already on the 0..65280 scale when `wide`,
// else 8-bit levels). Returns what mervo_inch / mervo_inwd return.
int32_t accept_block(const void *samples, int32_t count, bool wide, int32_t flags, int32_t genspec);

// Turns the derivative detector's fast path off (the plain rule alone looks
// at every sample) or on, as it is by default, and its vectors wider than the
// baseline's (AVX2, where the processor has it) off or on. For tests that
// compare them.
void set_derivative_fast_path(bool on, bool wide_vectors = true);

// The peak detector takes a block of samples in which no edge can lie in one
// step (on by default); tests turn this off to compare it with the plain
// sample-by-sample rule.
void set_peak_block_skipping(bool on);

// Ring slot of an element pointer taken from BARCODE_START / BARCODE_END.
int element_slot(const uint16_t *width_ptr);

// The per-scan analysis of the working slot before it is offered to the host:
// the preparation step, then the verdict step.
void analyse_scan(POLYSCAN_T &p, int slot, const TNEWREADERINFO &reader, bool not_first);
void preparation_step(POLYSCAN_T &p, SCANINFO_T &scan, const TNEWREADERINFO &reader, bool not_first);
void verdict_step(SCANINFO_T &scan, const TNEWREADERINFO &reader);

// Aperture helpers of the preparation step. The required aperture
// (micrometres) follows from the scan's symbology, decoded text and module
// width (TRADINFO_T Z times UNITSIZE). The box filter takes wider vectors
// where the processor has them, unless `wide_vectors` is false (tests).
uint16_t required_aperture(const SCANINFO_T &scan);
int filter_taps(const TNEWREADERINFO &reader, float aperture);
float effective_aperture(uint16_t resolution, float sample_length, int taps);
void box_filter(ANALOGUE_T &profile, int taps, bool wide_vectors = true);

// 8-bit samples on the 16-bit scale (times 256), with wider vectors where
// the processor has them unless `wide_vectors` is false (tests).
void widen_samples(const uint8_t *in, int32_t n, uint16_t *out, bool wide_vectors = true);

// The reader's calibration of n samples in[0], in[step], in[2 * step], ...
// (step +1 or -1) into out: 0 up to CALMIN, then scaled from the CALMIN ..
// CALMAX range to the A/D range, at most full scale (65280). Wider vectors
// where the processor has them, unless `wide_vectors` is false (tests).
void calibrate_samples(const TNEWREADERINFO &reader, const uint16_t *in, int step, int n, uint16_t *out,
                       bool wide_vectors = true);

// sum / taps for taps up to 32 and a sum of at most taps 16-bit samples, by
// a float multiplication with inverse = 1.0f / taps: (sum + 0.5) / taps lies
// at least 1/64 from a whole number, and the two roundings move it by less
// than 1/128.
uint32_t box_quotient(uint32_t sum, float inverse);

}  // namespace tarnix
