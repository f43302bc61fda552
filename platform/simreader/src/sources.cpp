/*
 * Builds the sweep source that the settings choose and decides what each sweep shows. make_source
 * creates a Synthetic, ImageRows or Replay source and runs its build, which loads, encodes and
 * checks everything up front so that sweep() only renders or looks up a profile. A failed build
 * gives null and a message. Each source also reports how many nanometres of print one sample
 * covers. SweepPlan walks the sweep script, or draws misses from a seeded mt19937 when there is
 * none, and missed cuts a profile to its last 55 percent.
 */
#include "sources.h"

#include <algorithm>
#include <cmath>

#include "image.h"
#include "replay.h"

namespace simreader {
namespace {

// 25.4 mm per inch in nanometres; 600 dpi gives 25.4e6 / 600, about 42333 nm per pixel.
constexpr double kNanometresPerInch = 25.4e6;

std::string too_long(size_t samples) {
    return "a sweep of " + std::to_string(samples) + " samples is longer than the " + std::to_string(kMaxSweepSamples) +
           " the reader delivers";
}

class Synthetic final : public Source {
  public:
    bool build(const Settings &s, std::string *error) {
        print_ = s.print;
        seed_ = s.seed;
        // One module spread over samples_per_module samples: 330 µm at 6 samples gives 330000 / 6
        // = 55000 nm.
        const double nm = std::round(s.module_um * 1000.0 / s.print.samples_per_module);
        if (nm < 1 || nm > INT32_MAX) {
            *error = "[Synthetic] module and samples_per_module give no usable sample size";
            return false;
        }
        sample_nm_ = static_cast<int32_t>(nm);
        testkit::EncodeOptions options;
        options.ratio = s.ratio;
        // Each symbol is encoded and rendered once here so that a symbol too long for a sweep
        // fails at build time and not at the first sweep; only the pattern is kept, and sweep()
        // renders it again.
        for (size_t i = 0; i < s.data.size(); ++i) {
            const char letter = static_cast<char>('A' + i);
            const testkit::Symbol symbol = testkit::encode(s.symbology, s.data[i], options);
            if (!symbol.ok()) {
                *error =
                    std::string("symbol ") + letter + " (\"" + s.data[i] + "\") cannot be encoded: " + symbol.error;
                return false;
            }
            // Pushed before rendering, since the render below reads patterns_.back().
            patterns_.push_back(symbol.pattern());
            const testkit::Profile profile = testkit::render(patterns_.back(), print_);
            if (!profile.ok()) {
                *error = std::string("symbol ") + letter + " cannot be rendered: " + profile.error;
                return false;
            }
            if (profile.samples.size() > static_cast<size_t>(kMaxSweepSamples)) {
                *error = std::string("symbol ") + letter + ": " + too_long(profile.samples.size()) +
                         "; use fewer samples_per_module or narrower quiet zones";
                return false;
            }
        }
        return true;
    }

    std::vector<uint16_t> sweep(uint64_t index, int symbol) const override {
        testkit::RenderParams p = print_;
        // The seed is offset by the index, so each sweep gets different noise that still repeats
        // for the same seed.
        p.backwards = index % 2 == 1;  // the spot goes back and forth
        p.seed = static_cast<uint32_t>(seed_ + index);
        // A symbol out of range falls back to pattern 0, symbol A.
        const size_t k =
            symbol >= 0 && static_cast<size_t>(symbol) < patterns_.size() ? static_cast<size_t>(symbol) : 0;
        return testkit::render(patterns_[k], p).samples;
    }

    int32_t sample_nanometres() const override { return sample_nm_; }

  private:
    std::vector<testkit::Pattern> patterns_;
    testkit::RenderParams print_;
    uint32_t seed_ = 1;
    int32_t sample_nm_ = 0;
};

class ImageRows final : public Source {
  public:
    bool build(const Settings &s, std::string *error) {
        // Called through built(), so `error` points at a local string and is never null.
        std::optional<Image> image = load_image(s.image, error);
        if (!image) return false;
        double pixel_nm = image->pixel_nanometres;
        // The file's own resolution wins; [Image] dpi is used only when the file gives none.
        if (pixel_nm <= 0 && s.dpi) pixel_nm = kNanometresPerInch / *s.dpi;
        if (pixel_nm <= 0) {
            *error = "\"" + s.image + "\" does not give its resolution; set [Image] dpi";
            return false;
        }
        if (pixel_nm < 1 || pixel_nm > INT32_MAX) {
            *error = "\"" + s.image + "\": its resolution gives no usable sample size";
            return false;
        }
        sample_nm_ = static_cast<int32_t>(std::lround(pixel_nm));
        if (image->width > kMaxSweepSamples) {
            *error = "\"" + s.image + "\" is " + std::to_string(image->width) +
                     " pixels wide: " + too_long(static_cast<size_t>(image->width));
            return false;
        }
        // The reader's spot is as tall as its aperture: each sweep averages
        // the pixel rows the spot covers, kept inside the image.
        const int band = std::max(1, static_cast<int>(std::lround(s.aperture * 1000.0 / pixel_nm)));
        // With a 200 µm aperture and 42333 nm pixels the band is round(200000 / 42333) = 5 rows,
        // and it is at least 1.
        for (double h : s.heights) {
            // Height 0.5 on a 101-row image puts the centre at row 50, so rows 48 to 52 are
            // averaged; at height 1 the clamp moves the top to 96, so rows 96 to 100 are used; an
            // image shorter than the band averages all its rows.
            const int centre = static_cast<int>(std::lround(h * (image->height - 1)));
            const int top = std::clamp(centre - (band - 1) / 2, 0, std::max(0, image->height - band));
            const int bottom = std::min(top + band - 1, image->height - 1);
            std::vector<uint16_t> row(static_cast<size_t>(image->width));
            for (int x = 0; x < image->width; ++x) {
                int sum = 0;
                for (int y = top; y <= bottom; ++y) sum += image->at(x, y);
                const double mean = static_cast<double>(sum) / (bottom - top + 1);
                // Pixel values 0 to 255 are scaled to 0 to testkit::kFullScale.
                row[static_cast<size_t>(x)] = static_cast<uint16_t>(std::lround(mean / 255.0 * testkit::kFullScale));
            }
            rows_.push_back(std::move(row));
        }
        return true;
    }

    std::vector<uint16_t> sweep(uint64_t index, int) const override {
        // The rows cycle through the heights, odd sweeps run backwards like the synthetic spot,
        // and the symbol is ignored.
        std::vector<uint16_t> row = rows_[index % rows_.size()];
        if (index % 2 == 1) std::reverse(row.begin(), row.end());
        return row;
    }

    int32_t sample_nanometres() const override { return sample_nm_; }

  private:
    std::vector<std::vector<uint16_t>> rows_;
    int32_t sample_nm_ = 0;
};

class Replay final : public Source {
  public:
    bool build(const Settings &s, std::string *error) {
        std::optional<StoredSweeps> stored = load_stored_sweeps(s.replay, error);
        if (!stored) return false;
        // The sample size comes only from the file's "rip=" line, so a file without it cannot be
        // replayed.
        if (stored->sample_nanometres <= 0) {
            *error = "\"" + s.replay + "\" does not give the sample size of its reader";
            return false;
        }
        for (const std::vector<uint16_t> &p : stored->profiles)
            if (p.size() > static_cast<size_t>(kMaxSweepSamples)) {
                *error = "\"" + s.replay + "\": " + too_long(p.size());
                return false;
            }
        profiles_ = std::move(stored->profiles);
        sample_nm_ = stored->sample_nanometres;
        return true;
    }

    // Profiles repeat in file order and are returned as stored, with no reversal.
    std::vector<uint16_t> sweep(uint64_t index, int) const override { return profiles_[index % profiles_.size()]; }

    int32_t sample_nanometres() const override { return sample_nm_; }

  private:
    std::vector<std::vector<uint16_t>> profiles_;
    int32_t sample_nm_ = 0;
};

// Builds into a local string so build() can write its message without null checks; the caller's
// *error changes only on failure.
template <typename T>
std::unique_ptr<Source> built(const Settings &settings, std::string *error) {
    auto source = std::make_unique<T>();
    std::string why;
    if (!source->build(settings, &why)) {
        if (error != nullptr) *error = why;
        return nullptr;
    }
    return source;
}

}  // namespace

std::unique_ptr<Source> make_source(const Settings &settings, std::string *error) {
    switch (settings.source) {
        case SourceKind::Synthetic: return built<Synthetic>(settings, error);
        case SourceKind::Image: return built<ImageRows>(settings, error);
        case SourceKind::Replay: return built<Replay>(settings, error);
    }
    // Reached only for a value outside the enum.
    return nullptr;
}

SweepPlan::SweepPlan(const Settings &settings)
    : script_(settings.script), miss_(settings.miss), random_(settings.seed) {}

// Without a script every sweep is symbol A, and a 32-bit draw divided by 2^32 lies in [0, 1), so
// it misses with probability miss_.
ScriptStep SweepPlan::next() {
    if (script_.empty()) {
        ScriptStep step;
        // mt19937's output is fixed by the standard, so a seed gives the same
        // misses everywhere.
        step.miss = miss_ > 0 && static_cast<double>(random_()) / 4294967296.0 < miss_;
        return step;
    }
    // taken_ counts sweeps of the current step; "2A,1B" gives A, A, B, A, A, B and so on, wrapping
    // to the first step.
    if (taken_ >= script_[step_].count) {
        taken_ = 0;
        step_ = (step_ + 1) % script_.size();
    }
    ++taken_;
    return script_[step_];
}

// Drops the first 45 percent, rounded down: 1000 samples keep the last 550, and 7 samples drop 7 *
// 45 / 100 = 3.
std::vector<uint16_t> missed(const std::vector<uint16_t> &profile) {
    return std::vector<uint16_t>(profile.begin() + static_cast<std::ptrdiff_t>(profile.size() * 45 / 100),
                                 profile.end());
}

}  // namespace simreader
