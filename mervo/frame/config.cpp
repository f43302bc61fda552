// Reader of the engine configuration file.
//
// The format is a small ini dialect: lines of at most 79 characters (longer
// lines are read in pieces, each piece a line of its own), ";" comments,
// "[name]" section headers matched exactly, and "key=v1,v2,..." lines whose
// values are C integers (decimal, 0x hex, leading-zero octal). A key line is
// applied only when it carries exactly as many values as the key takes.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "base/settings.h"
#include "config.h"
#include "decoders/symbology.h"

namespace tarnix {
namespace {

constexpr int kLinePiece = 79;  // characters per line piece
constexpr int kMaxValues = 8;   // most values any key takes

// A key of the file: its name, how many values it takes and where they go.
struct GeneralKey {
    std::string_view name;
    int count;
    void (*apply)(Settings &, const int32_t *values);
};
struct SymbologyKey {
    std::string_view name;
    int count;
    void (*apply)(SymbologySettings &, const int32_t *values);
};

// [General] keys.
constexpr GeneralKey kGeneralKeys[] = {
    {"timeout", 1, [](Settings &s, const int32_t *v) { s.general.timeout = static_cast<uint16_t>(v[0]); }},
    {"timerdiv", 1, [](Settings &s, const int32_t *v) { s.general.timerdiv = static_cast<uint16_t>(v[0]); }},
    {"minbars", 1, [](Settings &s, const int32_t *v) { s.general.minbars = static_cast<uint16_t>(v[0]); }},
    {"average", 1, [](Settings &s, const int32_t *v) { s.general.average = v[0]; }},
    {"pcsbars", 1, [](Settings &s, const int32_t *v) { s.general.pcsbars = v[0]; }},
    {"marginz", 1, [](Settings &s, const int32_t *v) { s.general.marginz = v[0]; }},
    {"decorder", 8, [](Settings &s, const int32_t *v) { std::copy(v, v + 8, s.decorder.begin()); }},
    {"nfilt", 1, [](Settings &s, const int32_t *v) { s.general.nfilt = v[0]; }},
    {"skiptotmo", 1, [](Settings &s, const int32_t *v) { s.general.skiptotmo = v[0]; }},
    {"smallbar", 1, [](Settings &s, const int32_t *v) { s.general.smallbar = v[0]; }},
    {"avgedecay", 1, [](Settings &s, const int32_t *v) { s.general.avgedecay = v[0]; }},
    {"factor", 1, [](Settings &s, const int32_t *v) { s.general.factor = v[0]; }},
    {"offset", 1, [](Settings &s, const int32_t *v) { s.general.offset = v[0]; }},
    {"lothresh", 1, [](Settings &s, const int32_t *v) { s.general.lothresh = v[0]; }},
    {"hithresh", 1, [](Settings &s, const int32_t *v) { s.general.hithresh = v[0]; }},
    {"search_w", 1, [](Settings &s, const int32_t *v) { s.general.search_w = v[0]; }},
    {"threshold", 1, [](Settings &s, const int32_t *v) { s.general.threshold = v[0]; }},
    {"stupidthresh", 1, [](Settings &s, const int32_t *v) { s.general.stupidthresh = v[0]; }},
    {"useglobth", 1, [](Settings &s, const int32_t *v) { s.general.useglobth = v[0]; }},
    {"failnegs", 1, [](Settings &s, const int32_t *v) { s.general.failnegs = v[0]; }},
    {"marmodex", 1, [](Settings &s, const int32_t *v) { s.general.marmodex = v[0]; }},
    {"recalc", 1, [](Settings &s, const int32_t *v) { s.general.recalc = v[0]; }},
    {"dflags", 1, [](Settings &s, const int32_t *v) { s.general.dflags = v[0]; }},
    {"genspec", 1, [](Settings &s, const int32_t *v) { s.general.genspec = v[0]; }},
    {"dorder", 8, [](Settings &s, const int32_t *v) { std::copy(v, v + 8, s.dorder.begin()); }},
};

// Keys of every symbology section.
constexpr SymbologyKey kSymbologyKeys[] = {
    {"enable", 1, [](SymbologySettings &r, const int32_t *v) { r.enable = static_cast<uint8_t>(v[0] & 1); }},
    {"start", 3, [](SymbologySettings &r, const int32_t *v) { r.start = pack_start(v[0], v[1], v[2]); }},
    {"struc", 5, [](SymbologySettings &r, const int32_t *v) { r.struc = pack_struc(v[0], v[1], v[2], v[3], v[4]); }},
    {"cdmthd", 2,
     [](SymbologySettings &r, const int32_t *v) {
         r.cdmthd = {v[0], v[1]};
     }},
    {"length", 2,
     [](SymbologySettings &r, const int32_t *v) {
         r.length = {static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1])};
     }},
    {"fmterr", 1, [](SymbologySettings &r, const int32_t *v) { r.fmterr = static_cast<uint8_t>(v[0] & 1); }},
    {"flags", 1, [](SymbologySettings &r, const int32_t *v) { r.flags = v[0]; }},
};

constexpr std::string_view kFileFormatKey = "fileformat";
constexpr int32_t kFileFormat = 4;

enum class Section {
    None,
    Version,
    General,
    Symbology
};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Reads the next line piece into buf (NUL-terminated, newline not kept).
// Returns false at end of file with nothing read.
bool read_piece(std::FILE *f, char (&buf)[kLinePiece + 1]) {
    int n = 0;
    int c = 0;
    while (n < kLinePiece && (c = std::getc(f)) != EOF) {
        if (c == '\n') {
            buf[n] = '\0';
            return true;
        }
        buf[n++] = static_cast<char>(c);
    }
    buf[n] = '\0';
    return n > 0;
}

// Parses one integer in the form of C's %i conversion; returns false when
// no digits follow. The value wraps to 32 bits like a plain int store.
bool parse_int(const char *&p, int32_t &out) {
    const char *s = p;
    while (std::isspace(static_cast<unsigned char>(*s))) ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');
    int base = 10;
    if (s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && std::isxdigit(static_cast<unsigned char>(s[2]))) {
        base = 16;
        s += 2;
    } else if (s[0] == '0') {
        base = 8;
    }
    uint32_t value = 0;
    const char *digits = s;
    for (;; ++s) {
        int d;
        const unsigned char c = static_cast<unsigned char>(*s);
        if (std::isdigit(c))
            d = c - '0';
        else if (std::isxdigit(c))
            d = std::tolower(c) - 'a' + 10;
        else
            break;
        if (d >= base) break;
        value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    }
    if (s == digits) return false;
    out = static_cast<int32_t>(negative ? 0u - value : value);
    p = s;
    return true;
}

// Reads up to `count` values after the "="; returns how many were read.
int parse_values(const char *p, int count, int32_t (&values)[kMaxValues]) {
    int n = 0;
    while (n < count) {
        if (!parse_int(p, values[n])) break;
        ++n;
        if (*p == '\0') break;
        ++p;  // exactly one separator character
    }
    return n;
}

// The row of `key` in a key table, or null.
template <class Key, size_t N>
const Key *find_key(std::string_view key, const Key (&table)[N]) {
    for (const Key &k : table)
        if (k.name == key) return &k;
    return nullptr;
}

}  // namespace

std::array<SymbologySettings, kSymbologies> Settings::default_symbology_settings() {
    std::array<SymbologySettings, kSymbologies> a{};
    for (int i = 0; i < kSymbologies; ++i) {
        const Symbology &d = symbology(i);
        SymbologySettings &r = a[static_cast<size_t>(i)];
        r.struc = kBuiltInStruc;
        r.start = d.default_start;
        r.length = {d.default_min_length, 100};
    }
    return a;
}

namespace {

// Applies one key line of `section` (the value text after "="); false when the
// line names the file format and it is not the one this reader knows.
bool apply_line(Settings &s, Section section, int symb, std::string_view key, const char *text, bool &version_seen) {
    int32_t values[kMaxValues] = {};
    auto read = [&](int want) { return parse_values(text, want, values) == want; };
    switch (section) {
        case Section::Version:
            if (key != kFileFormatKey || !read(1)) return true;
            version_seen = true;
            return values[0] == kFileFormat;
        case Section::General:
            if (const GeneralKey *k = find_key(key, kGeneralKeys); k && read(k->count)) k->apply(s, values);
            return true;
        case Section::Symbology:
            if (const SymbologyKey *k = find_key(key, kSymbologyKeys); k && read(k->count))
                k->apply(s.symb[static_cast<size_t>(symb)], values);
            return true;
        case Section::None: return true;
    }
    return true;
}

// The section a "[name]" header opens; `symb` is set for a symbology section.
Section section_of(std::string_view name, int &symb) {
    symb = -1;
    if (name == "Version") return Section::Version;
    if (name == "General") return Section::General;
    symb = symbology_by_name(name);
    return symb >= 0 ? Section::Symbology : Section::None;
}

}  // namespace

ConfigResult read_config(const char *path, Settings &s) {
    if (path == nullptr) return ConfigResult::kRefused;
    std::FILE *f = std::fopen(path, "r");
    if (f == nullptr) return ConfigResult::kRefused;

    Section section = Section::None;
    int symb = -1;
    bool version_seen = false;
    bool wrong_format = false;
    char line[kLinePiece + 1];

    while (!wrong_format && read_piece(f, line)) {
        const char *p = line;
        while (is_blank(*p)) ++p;
        if (*p == ';') continue;

        if (const char *open = std::strchr(line, '[')) {
            if (const char *close = std::strchr(open + 1, ']')) {
                section = section_of(std::string_view(open + 1, static_cast<size_t>(close - open - 1)), symb);
                continue;
            }
        }

        const char *eq = std::strchr(p, '=');
        if (eq == nullptr || section == Section::None) continue;
        const std::string_view key(p, static_cast<size_t>(eq - p));
        wrong_format = !apply_line(s, section, symb, key, eq + 1, version_seen);
    }

    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (wrong_format) return ConfigResult::kWrongFormat;
    if (read_error || !version_seen) return ConfigResult::kRefused;
    return ConfigResult::kRead;
}

}  // namespace tarnix
