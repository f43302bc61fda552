// testkit - real symbols as reader samples, for tests, benchmarks, the
// simulated reader and the demo.
//
// Three steps, each usable on its own:
//   1. encode():  libzint encodes the data; the symbol's module rows become
//                 patterns of element widths in modules (bar first).
//   2. render():  a pattern becomes a reflectance profile as a reader would
//                 sample it: quiet zones, bar and space reflectance, ink
//                 spread, aperture blur, noise, spots and voids, direction.
//   3. feed_*():  the samples go to the engine through mervo_inch/mervo_inwd,
//                 block by block, as a live sweep or as a stored sweep.
//
// Nothing here throws across its interface on bad input: a failed step
// returns an empty result together with a message.
#ifndef TESTKIT_TESTKIT_H
#define TESTKIT_TESTKIT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace testkit {

// Full scale of a reflectance sample: an 8-bit sample b stands for b * 256.
inline constexpr std::uint16_t kFullScale = 65280;

// ---- Module patterns ------------------------------------------------------

// Element widths in modules, alternating bar, space, bar, ...: the first and
// the last element are bars. Widths from libzint are whole modules; a pattern
// re-scaled with with_ratio() may hold fractional widths.
struct Pattern {
    std::vector<double> widths;

    bool empty() const { return widths.empty(); }
    std::size_t size() const { return widths.size(); }
    double modules() const;  // sum of all widths
};

// Pattern of a module string such as "1011001": '1' a dark module, '0' a
// light one (anything else is refused). Light modules before the first and
// after the last dark one are dropped. Empty on bad input or no dark module.
Pattern pattern_from_modules(std::string_view modules, std::string *error = nullptr);

// The pattern as a module string ('1' dark, '0' light). Only whole-module
// widths can be written; empty otherwise.
std::string modules_of(const Pattern &pattern);

// A two-width pattern (Code 39, ITF, Codabar, MSI Plessey, ...) with every
// wide element set to `ratio` times the narrow width. The narrow width is the
// smallest width in the pattern, the wide width the largest; a pattern with
// more than two distinct widths is refused. libzint 2.11 draws Code 39 and
// Codabar at 2:1 and ITF at 3:1, with no option to change it.
// Empty (and *error set) on bad input; ratio must be > 1.
Pattern with_ratio(const Pattern &pattern, double ratio, std::string *error = nullptr);

// ---- Encoding with libzint --------------------------------------------------

struct EncodeOptions {
    // Left unset, libzint's own defaults apply (option_1 -1, the others 0).
    // option_2 selects check characters for Code 39 / ITF / MSI Plessey /
    // Codabar and the add-on gap for EAN/UPC (see the libzint manual).
    std::optional<int> option_1;
    std::optional<int> option_2;
    std::optional<int> option_3;
    int input_mode = 0;  // DATA_MODE
    // When set, every row is redrawn with this wide-to-narrow ratio
    // (see with_ratio); a symbology with more than two widths is refused.
    std::optional<double> ratio;
    // libzint's symbol height in modules (e.g. 13 draws GS1 DataBar
    // Omnidirectional as DataBar Truncated); unset: libzint's default.
    std::optional<float> height;
};

// One module row of the symbol.
struct Row {
    Pattern pattern;         // empty when the row has no dark module
    int leading_space = 0;   // light modules libzint puts before the first bar
    int trailing_space = 0;  // light modules after the last bar
    float height = 0.0f;     // libzint's row height (0 when libzint leaves it free)
    // A separator row between the rows of a stacked symbol (GS1 DataBar
    // Stacked forms): libzint draws it one module high between taller rows.
    bool separator = false;
};

struct Symbol {
    int status = -1;        // libzint's result: 0 clean, 1..4 warning, >= 5 error;
                            // -1 when testkit refused the request itself
    std::string error;      // libzint's message (or testkit's); empty when clean
    std::string text;       // human-readable text libzint made (e.g. "*A*")
    int width = 0;          // modules of libzint's rows
    std::vector<Row> rows;  // top to bottom; stacked symbols have separator rows

    // Encoded, possibly with a warning, and with at least one bar.
    bool ok() const;
    // The first row's pattern; an empty pattern when !ok().
    const Pattern &pattern() const;
    // The rows of the symbol proper, without separator rows: 1 for a linear
    // symbol, 2 for GS1 DataBar Stacked and Stacked Omnidirectional. 0 when
    // !ok().
    std::size_t bar_rows() const;
    // The pattern of bar row i (0 is the top row), to sweep one row of a
    // stacked symbol; an empty pattern when there is no such row or !ok().
    const Pattern &row_pattern(std::size_t i) const;
};

// Encodes `data` as libzint symbology `symbology` (a BARCODE_* id from
// zint.h) and reads each row's modules from the encoded symbol (not from a
// rendered image). EAN/UPC add-ons ("+" in the data) come back in the same
// row, the add-on gap being one space element.
Symbol encode(int symbology, std::string_view data, const EncodeOptions &options = {});

// ---- Rendering a reflectance profile ----------------------------------------

// A print defect. A spot darkens: inside it the reflectance is at most
// space_reflectance - depth. A void lightens: inside it the reflectance is at
// least bar_reflectance + depth. So a spot of depth d lying wholly in a space
// (or a void in a bar) is an element reflectance non-uniformity of exactly d.
struct Mark {
    enum Kind {
        Spot,
        Void
    };
    Kind kind = Spot;
    double position = 0.0;  // modules from the leading edge of the first bar
                            // as printed (left to right), to the mark's start
    double width = 0.0;     // modules
    double depth = 0.0;     // fraction of full scale
};

struct RenderParams {
    double samples_per_module = 6.0;  // samples per narrow module
    double quiet_left = 10.0;         // light modules before the first bar
    double quiet_right = 10.0;        // light modules after the last bar
    double bar_reflectance = 0.05;    // fraction of full scale
    double space_reflectance = 0.80;  // fraction of full scale
    // Growth of every bar in modules, half of it on each edge; negative
    // shrinks the bars. Spaces shrink or grow by the same amount; a bar or
    // space pushed to zero width disappears.
    double ink_spread = 0.0;
    // Standard deviation of the Gaussian aperture, in modules (one module is
    // samples_per_module samples). 0 = no blur.
    double blur_sigma = 0.0;
    // Standard deviation of additive Gaussian noise, fraction of full scale.
    double noise = 0.0;
    std::uint32_t seed = 1;  // noise generator seed
    std::vector<Mark> marks;
    // Read right to left: the whole profile, noise included, is reversed.
    bool backwards = false;
    // Dark areas bounding the quiet zones: when >= 0, everything further than
    // this many modules before the first bar (dark_left) or after the last
    // bar (dark_right) is dark at dark_reflectance. Must lie inside the
    // quiet zone it bounds.
    double dark_left = -1.0;
    double dark_right = -1.0;
    double dark_reflectance = 0.05;
};

struct Profile {
    std::vector<std::uint16_t> samples;  // 0 .. kFullScale, in reading order
    // Sample positions, in reading order, of the symbol's nominal first and
    // last edge (leading edge of the first bar, trailing edge of the last bar
    // met while reading), before ink spread.
    double symbol_start = 0.0;
    double symbol_end = 0.0;
    // Sample positions, in reading order, of every element edge after ink
    // spread (2 per bar). With elements merged away by the spread some of
    // them coincide or cross.
    std::vector<double> edges;
    std::string error;  // why nothing was rendered; empty on success

    bool ok() const { return error.empty(); }
};

// Renders the pattern. Every sample is the mean of the ideal reflectance over
// its sample period (edges at fractional positions are exact), then the
// aperture blur is applied by convolution, then the noise, then the
// direction. The profile covers quiet_left + pattern + quiet_right modules,
// rounded up to whole samples.
Profile render(const Pattern &pattern, const RenderParams &params);

// Several symbols one after another, each rendered with `params` (the noise
// seed advanced by one per symbol), with `gap_modules` more light modules
// between one symbol's right quiet zone and the next one's left quiet zone.
// symbol_start/symbol_end are those of the first and last symbol; edges holds
// the edges of all of them. The direction applies to the whole stream.
Profile render_stream(std::span<const Pattern> patterns, const RenderParams &params, double gap_modules = 0.0);

// Reflectance as a fraction of full scale -> sample value (rounded, clamped).
std::uint16_t level(double reflectance);

// 16-bit samples -> 8-bit samples: value / 256 rounded, clamped to 0 .. 255.
std::vector<std::uint8_t> to_8bit(std::span<const std::uint16_t> samples);

// ---- Feeding the engine ---------------------------------------------------

// Each helper passes the samples in blocks of `block` samples (0 = all in
// one call) and returns the result of every call in order, the last one
// being the call that ends the sweep (count 0). Live helpers set flag bit 0,
// stored-sweep helpers clear it (flags 0 lets the engine choose its default
// methods). The engine must have been initialised for the results to mean
// anything; these helpers do not touch its state otherwise.
std::vector<std::int32_t> feed_live16(std::span<const std::uint16_t> samples, std::size_t block = 256,
                                      std::int32_t flags = 1, std::int32_t genspec = 0);
std::vector<std::int32_t> feed_live8(std::span<const std::uint8_t> samples, std::size_t block = 256,
                                     std::int32_t flags = 1, std::int32_t genspec = 0);
std::vector<std::int32_t> feed_stored16(std::span<const std::uint16_t> samples, std::size_t block = 256,
                                        std::int32_t flags = 0, std::int32_t genspec = 0);
std::vector<std::int32_t> feed_stored8(std::span<const std::uint8_t> samples, std::size_t block = 256,
                                       std::int32_t flags = 0, std::int32_t genspec = 0);

}  // namespace testkit

#endif  // TESTKIT_TESTKIT_H
