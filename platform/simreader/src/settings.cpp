/*
 * Turns a parsed settings file into a Settings value, checking each value it reads against its
 * allowed range. A Reader wraps the ini file: its integer, real and flag helpers leave a field at
 * its default when the key is absent, and only the first problem reaches *error as "[section] key:
 * why". Reading goes on after a failure, but later problems are dropped. parse_settings reads the
 * sections in a fixed order and then checks the sweep script against the chosen source. Only when
 * every check passes does it list unknown keys and sections as warnings. symbology_from_name asks
 * libzint which symbology a name or number stands for.
 */
#include "settings.h"

#include <zint.h>

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace simreader {
namespace {

// Letters of the sweep script: A .. H name the symbols, M a missed sweep.
constexpr int kMaxSymbols = 8;
// 'M' lies past the last symbol letter ('A' + kMaxSymbols - 1 is 'H'), so parse_script cannot take
// a miss for a symbol.
constexpr char kMissLetter = 'M';

// These tables are used only to warn about unknown keys, not to read values, so a key that
// parse_settings reads but that is missing here would be reported as unknown and ignored.
constexpr std::string_view kReaderKeys[] = {"kind",     "present",    "serial", "firmware",
                                            "aperture", "wavelength", "block",  "source"};
// data_B to data_H are the seven symbols after A that kMaxSymbols allows.
constexpr std::string_view kSyntheticKeys[] = {
    "symbology",   "data",   "data_B", "data_C", "data_D", "data_E",
    "data_F",      "data_G", "data_H", "ratio",  "module", "samples_per_module",
    "ink_spread",  "blur",   "noise",  "bar",    "space",  "quiet_left",
    "quiet_right", "spots",  "voids"};
constexpr std::string_view kImageKeys[] = {"file", "dpi", "heights"};
constexpr std::string_view kReplayKeys[] = {"file"};
constexpr std::string_view kSweepKeys[] = {"rate", "miss", "seed", "script", "limit"};
constexpr std::string_view kFailureKeys[] = {"no_reader", "refuse_activation", "uncalibrated", "fail_after",
                                             "fail_code"};

// A section name with a pointer to its key table and the table's length.
struct SectionKeys {
    std::string_view name;
    const std::string_view *keys;
    size_t count;
};

// N is deduced from the array reference, so the count always matches the table it points at.
template <size_t N>
constexpr SectionKeys section(std::string_view name, const std::string_view (&keys)[N]) {
    return {name, keys, N};
}

// The warning pass walks the sections in this order.
constexpr SectionKeys kSections[] = {
    section("Reader", kReaderKeys), section("Synthetic", kSyntheticKeys), section("Image", kImageKeys),
    section("Replay", kReplayKeys), section("Sweeps", kSweepKeys),        section("Failures", kFailureKeys),
};

// Case-insensitive ASCII comparison of equal lengths, so "sweeps" matches "Sweeps" but "Sweep"
// does not; the length check lets strncasecmp work on views that have no terminator.
bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Only blanks and tabs are trimmed, not line ends.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Empty pieces are kept: "a,,b" gives "a", "", "b", and an empty text gives one empty piece, which
// callers then reject.
std::vector<std::string_view> split(std::string_view s, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const size_t at = s.find(separator);
        parts.push_back(trim(s.substr(0, at)));
        if (at == std::string_view::npos) break;
        s.remove_prefix(at + 1);
    }
    return parts;
}

// Copies into a std::string so strtod sees a terminator; the whole trimmed text must be used, so
// "1.5x" fails, and overflow, "inf" and "nan" are refused.
bool to_double(std::string_view text, double &out) {
    const std::string s(trim(text));
    if (s.empty()) return false;
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || errno == ERANGE || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// Base 0 lets strtoll read prefixes: "0x1F" is 31 and "010" is 8, while "09" fails because parsing
// stops at the '9'.
bool to_integer(std::string_view text, int64_t &out) {
    const std::string s(trim(text));
    if (s.empty()) return false;
    char *end = nullptr;
    errno = 0;
    const long long v = std::strtoll(s.c_str(), &end, 0);
    if (end != s.c_str() + s.size() || errno == ERANGE) return false;
    out = v;
    return true;
}

// Reads the settings of one section, remembering the first problem.
class Reader {
  public:
    // Holds a reference, so the IniFile must outlive the Reader.
    Reader(const inifile::IniFile &ini, std::string *error) : ini_(ini), error_(error) {}

    bool ok() const { return ok_; }
    bool has(std::string_view section, std::string_view key) const { return ini_.has(section, key); }
    std::string text(std::string_view section, std::string_view key, std::string_view fallback) const {
        return ini_.get(section, key, fallback);
    }

    // Only the first call records a message; *error may be null, and then only ok() reports the
    // failure.
    void fail(std::string_view section, std::string_view key, const std::string &why) {
        if (!ok_) return;
        ok_ = false;
        if (error_ != nullptr) *error_ = "[" + std::string(section) + "] " + std::string(key) + ": " + why;
    }

    // An absent key leaves `out` untouched; the range is checked in int64_t before the cast, so
    // with bounds that fit T the cast cannot wrap (e.g. serial 0..0xFFFF into uint16_t).
    template <typename T>
    void integer(std::string_view section, std::string_view key, T &out, int64_t low, int64_t high) {
        if (!ini_.has(section, key)) return;
        int64_t v = 0;
        if (!to_integer(ini_.get(section, key), v) || v < low || v > high) {
            fail(section, key,
                 "\"" + ini_.get(section, key) + "\" is not a whole number from " + std::to_string(low) + " to " +
                     std::to_string(high));
            return;
        }
        out = static_cast<T>(v);
    }

    // Same pattern as integer: an absent key keeps the default, and a value out of range or
    // unreadable fails without changing `out`.
    void real(std::string_view section, std::string_view key, double &out, double low, double high) {
        if (!ini_.has(section, key)) return;
        double v = 0;
        if (!to_double(ini_.get(section, key), v) || v < low || v > high) {
            fail(section, key,
                 "\"" + ini_.get(section, key) + "\" is not a number from " + number(low) + " to " + number(high));
            return;
        }
        out = v;
    }

    // Accepts 1, yes, true, on and 0, no, false, off in any case; anything else fails.
    void flag(std::string_view section, std::string_view key, bool &out) {
        if (!ini_.has(section, key)) return;
        const std::string v = ini_.get(section, key);
        for (const char *yes : {"1", "yes", "true", "on"})
            if (same_name(v, yes)) {
                out = true;
                return;
            }
        for (const char *no : {"0", "no", "false", "off"})
            if (same_name(v, no)) {
                out = false;
                return;
            }
        fail(section, key, "\"" + v + "\" is neither 1 nor 0");
    }

  private:
    // %g keeps the bounds short in messages: 1.0001 prints as "1.0001" and 1000000 as "1e+06".
    static std::string number(double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v);
        return buf;
    }

    const inifile::IniFile &ini_;
    std::string *error_;
    bool ok_ = true;
};

// "at:width:depth, ..." in modules and fractions of full scale.
bool parse_marks(const std::string &text, testkit::Mark::Kind kind, std::vector<testkit::Mark> &out) {
    // A missing or blank key gives an empty text, which means no marks.
    if (trim(text).empty()) return true;
    // Each item needs exactly three numbers, e.g. "12:0.5:0.3"; the width must be above 0 and the
    // depth in (0, 1], while the position may be any finite number.
    for (std::string_view item : split(text, ',')) {
        const std::vector<std::string_view> f = split(item, ':');
        testkit::Mark m;
        m.kind = kind;
        if (f.size() != 3 || !to_double(f[0], m.position) || !to_double(f[1], m.width) || !to_double(f[2], m.depth) ||
            m.width <= 0 || m.depth <= 0 || m.depth > 1)
            return false;
        out.push_back(m);
    }
    return true;
}

// "2A,1B,6M": counts (1 when left out) and letters.
bool parse_script(const std::string &text, std::vector<ScriptStep> &out) {
    // The last character of an item is the letter and the rest its count: "10B" is ten sweeps of
    // symbol 1, "m" is one miss, and "010A" is eight sweeps, since the count is read with base 0.
    for (std::string_view item : split(text, ',')) {
        // An empty item, as from "2A,,1B" or a trailing comma, makes the whole script invalid.
        if (item.empty()) return false;
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(item.back())));
        item.remove_suffix(1);
        ScriptStep step;
        int64_t count = 1;
        if (!item.empty() && (!to_integer(item, count) || count < 1 || count > 1000000)) return false;
        step.count = static_cast<int>(count);
        if (letter == kMissLetter) {
            step.miss = true;
        } else if (letter >= 'A' && letter < 'A' + kMaxSymbols) {
            step.symbol = letter - 'A';
        } else {
            return false;
        }
        out.push_back(step);
    }
    return !out.empty();
}

}  // namespace

// The print that [Synthetic] keys override; fields not set here keep testkit::RenderParams' own
// defaults.
testkit::RenderParams Settings::default_print() {
    testkit::RenderParams p;
    p.samples_per_module = 6.0;
    p.quiet_left = 15.0;
    p.quiet_right = 15.0;
    p.bar_reflectance = 0.05;
    p.space_reflectance = 0.80;
    p.blur_sigma = 0.15;
    p.noise = 0.002;
    return p;
}

// Text that reads as a number is judged only as a number and never falls back to a name lookup.
int symbology_from_name(const std::string &name) {
    int64_t number = 0;
    if (to_integer(name, number))
        return number > 0 && number < 1000 && ZBarcode_ValidID(static_cast<int>(number)) ? static_cast<int>(number) : 0;
    std::string_view wanted = trim(name);
    // The prefix is removed only when something follows it, so "barcode_eanx" and "EANX" are the
    // same request.
    if (wanted.size() > 8 && same_name(wanted.substr(0, 8), "BARCODE_")) wanted.remove_prefix(8);
    if (wanted.empty()) return 0;
    // Linear scan of ids 1 to 999 that skips ids libzint rejects or cannot name, compares the rest
    // of libzint's name after its first eight characters, and returns the first match.
    for (int id = 1; id < 1000; ++id) {
        char zint_name[32] = {};
        if (!ZBarcode_ValidID(id) || ZBarcode_BarcodeName(id, zint_name) != 0) continue;
        if (same_name(std::string_view(zint_name).substr(8), wanted)) return id;
    }
    return 0;
}

std::optional<Settings> parse_settings(const inifile::IniFile &ini, std::string *error,
                                       std::vector<std::string> *warnings) {
    // Starts from the defaults in settings.h; each read overwrites a field only when its key is
    // present.
    Settings s;
    // Failures are recorded in the order of the reads below, so *error names the earliest problem
    // in this order, not in file order.
    Reader r(ini, error);

    r.integer("Reader", "kind", s.kind, 0, 255);
    r.flag("Reader", "present", s.present);
    r.integer("Reader", "serial", s.serial, 0, 0xFFFF);
    r.integer("Reader", "firmware", s.firmware, 0, 0xFFFF);
    r.integer("Reader", "aperture", s.aperture, 1, 0xFFFF);
    r.integer("Reader", "wavelength", s.wavelength, 0, 0xFFFF);
    r.integer("Reader", "block", s.block, 1, kMaxSweepSamples);
    // Compared case-insensitively, so "Image" and "IMAGE" both select the image source.
    if (r.has("Reader", "source")) {
        const std::string v = r.text("Reader", "source", "");
        if (same_name(v, "synthetic")) {
            s.source = SourceKind::Synthetic;
        } else if (same_name(v, "image")) {
            s.source = SourceKind::Image;
        } else if (same_name(v, "replay")) {
            s.source = SourceKind::Replay;
        } else {
            r.fail("Reader", "source", "\"" + v + "\" is none of synthetic, image, replay");
        }
    }

    // symbology_from_name returns 0 for anything it does not know, so 0 signals the failure here.
    if (r.has("Synthetic", "symbology")) {
        s.symbology = symbology_from_name(r.text("Synthetic", "symbology", ""));
        if (s.symbology == 0)
            r.fail("Synthetic", "symbology",
                   "\"" + r.text("Synthetic", "symbology", "") + "\" is no libzint symbology");
    }
    // An absent key keeps the default data, but a key present with an empty value fails.
    s.data.front() = r.text("Synthetic", "data", s.data.front());
    if (s.data.front().empty()) r.fail("Synthetic", "data", "empty");
    // Symbols are read in letter order and stop at the first missing key: with data_B and data_D
    // but no data_C, data_D is skipped, and being a known key it draws no warning either.
    for (int i = 1; i < kMaxSymbols; ++i) {
        const std::string key = std::string("data_") + static_cast<char>('A' + i);
        if (!r.has("Synthetic", key)) break;
        s.data.push_back(r.text("Synthetic", key, ""));
        if (s.data.back().empty()) r.fail("Synthetic", key, "empty");
    }
    // Read into a temporary so s.ratio stays empty unless a valid value is given; the lower bound
    // keeps the ratio above 1.
    if (r.has("Synthetic", "ratio")) {
        double ratio = 0;
        r.real("Synthetic", "ratio", ratio, 1.0001, 10);
        if (r.ok()) s.ratio = ratio;
    }
    r.real("Synthetic", "module", s.module_um, 1, 10000);
    r.real("Synthetic", "samples_per_module", s.print.samples_per_module, 1, 100);
    r.real("Synthetic", "ink_spread", s.print.ink_spread, -2, 2);
    r.real("Synthetic", "blur", s.print.blur_sigma, 0, 10);
    r.real("Synthetic", "noise", s.print.noise, 0, 1);
    r.real("Synthetic", "bar", s.print.bar_reflectance, 0, 1);
    r.real("Synthetic", "space", s.print.space_reflectance, 0, 1);
    r.real("Synthetic", "quiet_left", s.print.quiet_left, 0, 1000);
    r.real("Synthetic", "quiet_right", s.print.quiet_right, 0, 1000);
    // Spots and then voids are appended to the same list.
    if (!parse_marks(r.text("Synthetic", "spots", ""), testkit::Mark::Spot, s.print.marks))
        r.fail("Synthetic", "spots", "expected at:width:depth, ... (modules, modules, fraction 0..1)");
    if (!parse_marks(r.text("Synthetic", "voids", ""), testkit::Mark::Void, s.print.marks))
        r.fail("Synthetic", "voids", "expected at:width:depth, ... (modules, modules, fraction 0..1)");

    // An empty name is allowed here; it is refused below only when the image source is chosen.
    s.image = r.text("Image", "file", "");
    if (r.has("Image", "dpi")) {
        double dpi = 0;
        r.real("Image", "dpi", dpi, 1, 1000000);
        if (r.ok()) s.dpi = dpi;
    }
    // A present key replaces the default heights entirely; "heights=" gives one empty piece, which
    // to_double rejects, so an empty list is impossible.
    if (r.has("Image", "heights")) {
        s.heights.clear();
        const std::string heights = r.text("Image", "heights", "");
        for (std::string_view h : split(heights, ',')) {
            double v = 0;
            if (!to_double(h, v) || v < 0 || v > 1) {
                r.fail("Image", "heights", "expected fractions of the image height from 0 to 1, e.g. 0.3,0.5,0.7");
                break;
            }
            s.heights.push_back(v);
        }
    }
    s.replay = r.text("Replay", "file", "");

    r.real("Sweeps", "rate", s.rate, 0, 100000);
    r.real("Sweeps", "miss", s.miss, 0, 1);
    // The range matches uint32_t, so any accepted seed fits s.seed.
    r.integer("Sweeps", "seed", s.seed, 0, 0xFFFFFFFF);
    // Parsed only when present, so without the key the script stays empty and SweepPlan draws
    // misses at random.
    if (r.has("Sweeps", "script") && !parse_script(r.text("Sweeps", "script", ""), s.script))
        r.fail("Sweeps", "script", "expected counts and letters such as 2A,10B,6M (A to H a symbol, M a miss)");
    r.integer("Sweeps", "limit", s.limit, 0, INT64_MAX);

    r.flag("Failures", "no_reader", s.no_reader);
    r.flag("Failures", "refuse_activation", s.refuse_activation);
    r.flag("Failures", "uncalibrated", s.uncalibrated);
    // A present but blank value leaves fail_after unset; any number, 0 included, sets it.
    if (r.has("Failures", "fail_after") && !trim(r.text("Failures", "fail_after", "")).empty()) {
        int64_t n = 0;
        r.integer("Failures", "fail_after", n, 0, INT64_MAX);
        if (r.ok()) s.fail_after = n;
    }
    r.integer("Failures", "fail_code", s.fail_code, INT32_MIN, INT32_MAX);
    // Checked even when the key is absent, which the default of -1 passes.
    if (s.fail_code == 0 || s.fail_code == -4) r.fail("Failures", "fail_code", "0 and -4 are not failures");

    // What the chosen source needs.
    if (r.ok()) {
        // Each symbol step must have data: "2C" with only data and data_B fails, since that gives
        // two symbols.
        for (const ScriptStep &step : s.script)
            if (!step.miss && step.symbol >= static_cast<int>(s.data.size()))
                r.fail("Sweeps", "script",
                       std::string("symbol ") + static_cast<char>('A' + step.symbol) + " has no data_" +
                           static_cast<char>('A' + step.symbol) + " in [Synthetic]");
        // The image and replay sources disregard the symbol in sweep(), so only A and misses are
        // allowed with them.
        if (s.source != SourceKind::Synthetic)
            for (const ScriptStep &step : s.script)
                if (!step.miss && step.symbol != 0)
                    r.fail("Sweeps", "script", "only the synthetic source has symbols B to H");
        if (s.source == SourceKind::Image && s.image.empty()) r.fail("Image", "file", "the image source needs a file");
        if (s.source == SourceKind::Replay && s.replay.empty())
            r.fail("Replay", "file", "the replay source needs a stored scan file");
    }
    // Warnings are gathered only for settings that are otherwise usable.
    if (!r.ok()) return std::nullopt;

    if (warnings != nullptr) {
        // Unknown keys of known sections, matched case-insensitively.
        for (const SectionKeys &sk : kSections)
            for (const std::string &key : ini.keys(sk.name)) {
                bool known = false;
                for (size_t i = 0; i < sk.count; ++i) known = known || same_name(key, sk.keys[i]);
                if (!known) warnings->push_back("[" + std::string(sk.name) + "] " + key + ": unknown setting, ignored");
            }
        for (const std::string &name : ini.sections()) {
            bool known = false;
            for (const SectionKeys &sk : kSections) known = known || same_name(name, sk.name);
            if (!known) warnings->push_back("[" + name + "]: unknown section, ignored");
        }
        // Keys that come before the first section header.
        for (const std::string &key : ini.keys("")) warnings->push_back(key + ": setting outside any section, ignored");
    }
    return s;
}

}  // namespace simreader
