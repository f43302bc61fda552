// Rendering a module pattern into the reflectance profile a reader sees.
//
// The printed symbol is an ideal, piecewise-constant reflectance along the
// scan line (positions in modules, 0 at the leading edge of the first bar).
// Each sample is the exact mean of that function over its sample period; the
// aperture is a Gaussian applied to the samples by convolution; noise comes
// last, then the direction.
#include "testkit/testkit.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

namespace testkit {

namespace {

// 2^26 samples is the limit for one profile, checked before any allocation; render_stream applies
// the same limit to the joined stream.
constexpr std::size_t kMaxSamples = std::size_t{1} << 26;

// Half-open span in modules: from is inside, to is not, as ideal_level's x < to test relies on.
struct Interval {
    double from;
    double to;
};

bool finite(double v) { return std::isfinite(v); }

// Returns an empty string when everything is valid, otherwise the first problem found.
// render_forward assumes these rules hold. A negative ink_spread is allowed and narrows the bars.
// A negative dark_left or dark_right turns that dark area off.
std::string check(const Pattern &pattern, const RenderParams &p) {
    if (pattern.empty()) {
        return "empty pattern";
    }
    if (pattern.size() % 2 == 0) {
        return "pattern must begin and end with a bar (odd element count)";
    }
    for (double w : pattern.widths) {
        if (!(w > 0.0) || !finite(w)) {
            return "pattern has a width that is not a positive number";
        }
    }
    if (!(p.samples_per_module > 0.0) || !finite(p.samples_per_module)) {
        return "samples_per_module must be a positive number";
    }
    if (!(p.quiet_left >= 0.0) || !(p.quiet_right >= 0.0) || !finite(p.quiet_left) || !finite(p.quiet_right)) {
        return "quiet zones must be finite and not negative";
    }
    for (double r : {p.bar_reflectance, p.space_reflectance, p.dark_reflectance}) {
        if (!(r >= 0.0 && r <= 1.0)) {
            return "reflectances must lie between 0 and 1";
        }
    }
    if (!finite(p.ink_spread)) {
        return "ink_spread must be finite";
    }
    if (!(p.blur_sigma >= 0.0) || !finite(p.blur_sigma)) {
        return "blur_sigma must be finite and not negative";
    }
    if (!(p.noise >= 0.0) || !finite(p.noise)) {
        return "noise must be finite and not negative";
    }
    if (!finite(p.dark_left) || !finite(p.dark_right)) {
        return "dark area distances must be finite";
    }
    // A dark area must start inside the rendered quiet zone, or it would never show.
    if (p.dark_left > p.quiet_left) {
        return "dark_left lies beyond the left quiet zone";
    }
    if (p.dark_right > p.quiet_right) {
        return "dark_right lies beyond the right quiet zone";
    }
    for (const Mark &m : p.marks) {
        if (!finite(m.position) || !(m.width >= 0.0) || !finite(m.width)) {
            return "a mark needs a finite position and a width that is not negative";
        }
        if (!(m.depth >= 0.0 && m.depth <= 1.0)) {
            return "a mark's depth must lie between 0 and 1";
        }
    }
    return {};
}

// Level of the ideal print at x (modules), as a fraction of full scale.
double ideal_level(double x, double symbol_width, const std::vector<Interval> &bars, const RenderParams &p) {
    double v;
    // The dark areas lie dark_left modules before the symbol and dark_right modules after it, and
    // they cover everything beyond.
    if ((p.dark_left >= 0.0 && x < -p.dark_left) || (p.dark_right >= 0.0 && x > symbol_width + p.dark_right)) {
        v = p.dark_reflectance;
    } else {
        // bars are disjoint and sorted: the last one starting at or before x
        auto it = std::upper_bound(bars.begin(), bars.end(), x,
                                   [](double value, const Interval &b) { return value < b.from; });
        // Example: with bars [0, 2) and [3, 4), x = 2.5 finds [3, 4), steps back to [0, 2), and
        // 2.5 < 2 fails, so x is in a space.
        const bool in_bar = it != bars.begin() && x < std::prev(it)->to;
        v = in_bar ? p.bar_reflectance : p.space_reflectance;
    }
    // A Spot darkens to at most space_reflectance minus depth, floored at 0; any other mark
    // lightens to at least bar_reflectance plus depth, capped at 1. Where marks overlap, min and
    // max keep the strongest one.
    for (const Mark &m : p.marks) {
        if (x >= m.position && x < m.position + m.width) {
            if (m.kind == Mark::Spot) {
                v = std::min(v, std::max(0.0, p.space_reflectance - m.depth));
            } else {
                v = std::max(v, std::min(1.0, p.bar_reflectance + m.depth));
            }
        }
    }
    return v;
}

// Gaussian weights, each the aperture's share of one sample period.
std::vector<double> gaussian_kernel(double sigma) {
    // Covers 5 sigma plus one sample on each side. For example, sigma 1.2 samples gives radius 7
    // and 15 weights.
    const int radius = static_cast<int>(std::ceil(5.0 * sigma)) + 1;
    std::vector<double> k(static_cast<std::size_t>(2 * radius + 1));
    const double scale = 1.0 / (sigma * std::sqrt(2.0));
    double sum = 0.0;
    for (int j = -radius; j <= radius; ++j) {
        // Each weight is the normal's integral over one sample period centred on j. Weights are
        // normalised afterwards so the cut tails do not dim the profile.
        const double w = 0.5 * (std::erf((j + 0.5) * scale) - std::erf((j - 0.5) * scale));
        k[static_cast<std::size_t>(j + radius)] = w;
        sum += w;
    }
    for (double &w : k) {
        w /= sum;
    }
    return k;
}

std::vector<double> convolve(const std::vector<double> &in, const std::vector<double> &kernel) {
    const long n = static_cast<long>(in.size());
    const long radius = static_cast<long>(kernel.size() / 2);
    std::vector<double> out(in.size());
    for (long i = 0; i < n; ++i) {
        double acc = 0.0;
        for (long j = -radius; j <= radius; ++j) {
            // Out-of-range indices reuse the end samples.
            const long src = std::clamp(i + j, 0L, n - 1);  // the ends continue flat
            acc += kernel[static_cast<std::size_t>(j + radius)] * in[static_cast<std::size_t>(src)];
        }
        out[static_cast<std::size_t>(i)] = acc;
    }
    return out;
}

// Standard normal values from mt19937, whose output sequence is fixed by the
// C++ standard, so a seed gives the same noise with any library.
class Normal {
  public:
    explicit Normal(std::uint32_t seed) : gen_(seed) {}
    // Box–Muller makes two values from each pair of draws; the second is kept for the next call,
    // so a seed gives a fixed sequence only when calls come in the same order.
    double next() {
        if (have_spare_) {
            have_spare_ = false;
            return spare_;
        }
        // Adding 0.5 keeps u1 strictly between 0 and 1, so the log is never taken of 0.
        const double u1 = (static_cast<double>(gen_()) + 0.5) / 4294967296.0;
        const double u2 = (static_cast<double>(gen_()) + 0.5) / 4294967296.0;
        const double r = std::sqrt(-2.0 * std::log(u1));
        const double a = 2.0 * 3.14159265358979323846 * u2;
        spare_ = r * std::sin(a);
        have_spare_ = true;
        return r * std::cos(a);
    }

  private:
    std::mt19937 gen_;
    double spare_ = 0.0;
    bool have_spare_ = false;
};

// Rounds to the nearest level and clamps to 0 through kFullScale; NaN gives 0.
std::uint16_t quantise(double v) {
    if (!(v > 0.0)) {
        return 0;
    }
    if (v >= kFullScale) {
        return kFullScale;
    }
    return static_cast<std::uint16_t>(std::lround(v));
}

// Renders in printed order (left to right); the caller applies the direction.
Profile render_forward(const Pattern &pattern, const RenderParams &p) {
    Profile out;
    const double spm = p.samples_per_module;
    const double symbol_width = pattern.modules();
    const double x0 = -p.quiet_left;
    const double extent = p.quiet_left + symbol_width + p.quiet_right;
    // The 1e-9 stops an exact product from gaining an extra sample. For example, 30 modules at 2.5
    // samples per module gives 75 samples.
    const double wanted = std::ceil(extent * spm - 1e-9);
    if (!(wanted <= static_cast<double>(kMaxSamples))) {
        out.error = "profile would exceed " + std::to_string(kMaxSamples) + " samples";
        return out;
    }
    // There is at least one sample even when the extent is zero.
    const std::size_t n = std::max<std::size_t>(1, static_cast<std::size_t>(wanted));
    // x_end can pass the right quiet zone by up to one sample period, because n was rounded up.
    const double x_end = x0 + static_cast<double>(n) / spm;
    auto to_sample = [&](double x) { return (x - x0) * spm; };

    // Bars after ink spread, merged where the spread closes a space.
    std::vector<Interval> bars;
    // Half the spread goes to each side of a bar. A bar that spreads to zero width or less is left
    // out of bars, but its edges are still recorded.
    const double half = p.ink_spread / 2.0;
    double x = 0.0;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const double w = pattern.widths[i];
        if (i % 2 == 0) {
            const Interval b{x - half, x + w + half};
            out.edges.push_back(to_sample(b.from));
            out.edges.push_back(to_sample(b.to));
            if (b.to > b.from) {
                // A bar that reaches the previous one is merged with it, so bars stays sorted and
                // disjoint for ideal_level's binary search.
                if (!bars.empty() && b.from <= bars.back().to) {
                    bars.back().to = std::max(bars.back().to, b.to);
                } else {
                    bars.push_back(b);
                }
            }
        }
        x += w;
    }
    out.symbol_start = to_sample(0.0);
    out.symbol_end = to_sample(symbol_width);

    // Every place where the ideal level may change.
    std::vector<double> breaks{x0, x_end};
    for (const Interval &b : bars) {
        breaks.push_back(b.from);
        breaks.push_back(b.to);
    }
    if (p.dark_left >= 0.0) {
        breaks.push_back(-p.dark_left);
    }
    if (p.dark_right >= 0.0) {
        breaks.push_back(symbol_width + p.dark_right);
    }
    for (const Mark &m : p.marks) {
        breaks.push_back(m.position);
        breaks.push_back(m.position + m.width);
    }
    // Clamping to the rendered range gives any piece outside it zero length.
    for (double &b : breaks) {
        b = std::clamp(b, x0, x_end);
    }
    std::sort(breaks.begin(), breaks.end());
    breaks.erase(std::unique(breaks.begin(), breaks.end()), breaks.end());

    // Area sampling: each constant piece adds its share to the samples it covers.
    std::vector<double> acc(n, 0.0);
    for (std::size_t j = 0; j + 1 < breaks.size(); ++j) {
        // The level is constant between two breaks, so its midpoint stands for the whole piece.
        const double level =
            ideal_level(0.5 * (breaks[j] + breaks[j + 1]), symbol_width, bars, p) * static_cast<double>(kFullScale);
        const double ua = std::clamp(to_sample(breaks[j]), 0.0, static_cast<double>(n));
        const double ub = std::clamp(to_sample(breaks[j + 1]), 0.0, static_cast<double>(n));
        if (!(ub > ua)) {
            continue;
        }
        std::size_t k = static_cast<std::size_t>(ua);
        for (; k < n && static_cast<double>(k) < ub; ++k) {
            // Each sample period is one unit long, so summing level × overlap gives the sample's
            // mean. For example, a piece over [1.3, 2.6) adds 0.7 of its level to sample 1 and 0.6
            // to sample 2.
            const double cover = std::min(ub, static_cast<double>(k + 1)) - std::max(ua, static_cast<double>(k));
            if (cover > 0.0) {
                acc[k] += level * cover;
            }
        }
    }

    if (p.blur_sigma > 0.0) {
        // blur_sigma is in modules; the kernel works in samples.
        acc = convolve(acc, gaussian_kernel(p.blur_sigma * spm));
    }
    if (p.noise > 0.0) {
        // Noise comes after blur, so it is not smoothed; the seed makes it repeatable.
        Normal normal(p.seed);
        const double sd = p.noise * static_cast<double>(kFullScale);
        for (double &v : acc) {
            v += sd * normal.next();
        }
    }
    out.samples.resize(n);
    std::transform(acc.begin(), acc.end(), out.samples.begin(), quantise);
    return out;
}

// A position e becomes n - e, and the symbol's start and end swap. For example, with n = 100,
// start 5 and end 80 become 20 and 95.
void reverse(Profile &profile) {
    const double n = static_cast<double>(profile.samples.size());
    std::reverse(profile.samples.begin(), profile.samples.end());
    std::reverse(profile.edges.begin(), profile.edges.end());
    for (double &e : profile.edges) {
        e = n - e;
    }
    const double start = n - profile.symbol_end;
    profile.symbol_end = n - profile.symbol_start;
    profile.symbol_start = start;
}

}  // namespace

// The profile is reversed only when it rendered without error.
Profile render(const Pattern &pattern, const RenderParams &params) {
    Profile out;
    out.error = check(pattern, params);
    if (!out.error.empty()) {
        return out;
    }
    out = render_forward(pattern, params);
    if (out.ok() && params.backwards) {
        reverse(out);
    }
    return out;
}

// Each symbol is rendered forward with its own quiet zones. All but the last get the gap added to
// their right quiet zone, and each uses seed plus its index. The pieces are joined with their
// edges shifted by the samples before them, and the whole stream is reversed at the end if asked.
// symbol_start comes from the first symbol and symbol_end from the last.
Profile render_stream(std::span<const Pattern> patterns, const RenderParams &params, double gap_modules) {
    Profile out;
    if (patterns.empty()) {
        out.error = "no symbols to render";
        return out;
    }
    if (!(gap_modules >= 0.0) || !finite(gap_modules)) {
        out.error = "gap must be finite and not negative";
        return out;
    }
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        RenderParams p = params;
        p.backwards = false;
        p.seed = params.seed + static_cast<std::uint32_t>(i);
        if (i + 1 < patterns.size()) {
            p.quiet_right += gap_modules;
            p.dark_right = -1.0;  // only the ends of the stream may be bounded
        }
        if (i > 0) {
            p.dark_left = -1.0;
        }
        std::string why = check(patterns[i], p);
        Profile one = why.empty() ? render_forward(patterns[i], p) : Profile{};
        if (!why.empty() || !one.ok()) {
            out = Profile{};
            out.error = "symbol " + std::to_string(i) + ": " + (why.empty() ? one.error : why);
            return out;
        }
        if (out.samples.size() + one.samples.size() > kMaxSamples) {
            out = Profile{};
            out.error = "stream would exceed " + std::to_string(kMaxSamples) + " samples";
            return out;
        }
        const double offset = static_cast<double>(out.samples.size());
        if (i == 0) {
            out.symbol_start = offset + one.symbol_start;
        }
        out.symbol_end = offset + one.symbol_end;
        for (double e : one.edges) {
            out.edges.push_back(offset + e);
        }
        out.samples.insert(out.samples.end(), one.samples.begin(), one.samples.end());
    }
    if (params.backwards) {
        reverse(out);
    }
    return out;
}

// Maps a reflectance from 0 to 1 to a sample level, the same way rendered samples are scaled.
std::uint16_t level(double reflectance) {
    if (!(reflectance > 0.0)) {
        return 0;
    }
    return quantise(reflectance * static_cast<double>(kFullScale));
}

std::vector<std::uint8_t> to_8bit(std::span<const std::uint16_t> samples) {
    std::vector<std::uint8_t> out(samples.size());
    std::transform(samples.begin(), samples.end(), out.begin(), [](std::uint16_t v) {
        // Rounds to the nearest of 256 steps. 65280 gives (65280 + 128) / 256 = 255, and anything
        // higher is held at 255.
        const unsigned r = (static_cast<unsigned>(v) + 128u) / 256u;
        return static_cast<std::uint8_t>(std::min(r, 255u));
    });
    return out;
}

}  // namespace testkit
