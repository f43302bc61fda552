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

#include "decoders/symbology.h"
#include "settings.h"

namespace tarnix {
namespace {

constexpr int kLinePiece = 79;  // characters per line piece
constexpr int kMaxValues = 8;   // most values any key takes

struct KeySpec {
    std::string_view name;
    int count;
};

// [General] keys; the index of a key is its position here.
constexpr KeySpec kGeneralKeys[] = {
    {"timeout", 1},   {"timerdiv", 1},  {"minbars", 1},      {"average", 1},   {"pcsbars", 1},
    {"marginz", 1},   {"decorder", 8},  {"nfilt", 1},        {"skiptotmo", 1}, {"smallbar", 1},
    {"avgedecay", 1}, {"factor", 1},    {"offset", 1},       {"lothresh", 1},  {"hithresh", 1},
    {"search_w", 1},  {"threshold", 1}, {"stupidthresh", 1}, {"useglobth", 1}, {"failnegs", 1},
    {"marmodex", 1},  {"recalc", 1},    {"dflags", 1},       {"genspec", 1},   {"dorder", 8},
};

// Keys of every symbology section.
constexpr KeySpec kSymbologyKeys[] = {
    {"enable", 1}, {"start", 3}, {"struc", 5}, {"cdmthd", 2}, {"length", 2}, {"fmterr", 1}, {"flags", 1},
};

constexpr KeySpec kVersionKeys[] = {{"fileformat", 1}};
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

int find_key(std::string_view key, const KeySpec *table, int size) {
    for (int i = 0; i < size; ++i)
        if (table[i].name == key) return i;
    return -1;
}

void apply_general(Settings &s, int index, const int32_t *v) {
    GeneralSettings &g = s.general;
    switch (index) {
        case 0: g.timeout = static_cast<uint16_t>(v[0]); break;
        case 1: g.timerdiv = static_cast<uint16_t>(v[0]); break;
        case 2: g.minbars = static_cast<uint16_t>(v[0]); break;
        case 3: g.average = v[0]; break;
        case 4: g.pcsbars = v[0]; break;
        case 5: g.marginz = v[0]; break;
        case 6: std::copy(v, v + 8, s.decorder.begin()); break;
        case 7: g.nfilt = v[0]; break;
        case 8: g.skiptotmo = v[0]; break;
        case 9: g.smallbar = v[0]; break;
        case 10: g.avgedecay = v[0]; break;
        case 11: g.factor = v[0]; break;
        case 12: g.offset = v[0]; break;
        case 13: g.lothresh = v[0]; break;
        case 14: g.hithresh = v[0]; break;
        case 15: g.search_w = v[0]; break;
        case 16: g.threshold = v[0]; break;
        case 17: g.stupidthresh = v[0]; break;
        case 18: g.useglobth = v[0]; break;
        case 19: g.failnegs = v[0]; break;
        case 20: g.marmodex = v[0]; break;
        case 21: g.recalc = v[0]; break;
        case 22: g.dflags = v[0]; break;
        case 23: g.genspec = v[0]; break;
        case 24: std::copy(v, v + 8, s.dorder.begin()); break;
        default: break;
    }
}

void apply_symbology(SymbologySettings &r, int index, const int32_t *v) {
    switch (index) {
        case 0: r.enable = static_cast<uint8_t>(v[0] & 1); break;
        case 1: r.start = pack_start(v[0], v[1], v[2]); break;
        case 2: r.struc = pack_struc(v[0], v[1], v[2], v[3], v[4]); break;
        case 3: r.cdmthd = {v[0], v[1]}; break;
        case 4: r.length = {static_cast<uint16_t>(v[0]), static_cast<uint16_t>(v[1])}; break;
        case 5: r.fmterr = static_cast<uint8_t>(v[0] & 1); break;
        case 6: r.flags = v[0]; break;
        default: break;
    }
}

}  // namespace

std::array<SymbologySettings, kSymbologies> Settings::default_symbology_settings() {
    std::array<SymbologySettings, kSymbologies> a{};
    for (int i = 0; i < kSymbologies; ++i) {
        SymbologySettings &r = a[static_cast<size_t>(i)];
        r.struc = pack_struc(1, 0, 0, 1, 0);
        r.length = {static_cast<uint16_t>(i == EAN ? 0 : 3), 100};
        switch (i) {
            case EAN: r.start = pack_start(0, 3, 4); break;
            case C39:
            case C128:
            case RSS: r.start = pack_start(0, 3, 1); break;
            default: r.start = pack_start(0, 3, 2); break;
        }
    }
    return a;
}

int read_config(const char *path, Settings &s) {
    if (path == nullptr) return -1;
    std::FILE *f = std::fopen(path, "r");
    if (f == nullptr) return -1;

    Section section = Section::None;
    int symbology = -1;
    bool version_seen = false;
    int result = 0;
    char line[kLinePiece + 1];

    while (read_piece(f, line)) {
        const char *p = line;
        while (is_blank(*p)) ++p;
        if (*p == ';') continue;

        if (const char *open = std::strchr(line, '[')) {
            if (const char *close = std::strchr(open + 1, ']')) {
                const std::string_view name(open + 1, static_cast<size_t>(close - open - 1));
                symbology = -1;
                if (name == "Version") {
                    section = Section::Version;
                } else if (name == "General") {
                    section = Section::General;
                } else if ((symbology = symbology_by_name(name)) >= 0) {
                    section = Section::Symbology;
                } else {
                    section = Section::None;
                }
                continue;
            }
        }

        const char *eq = std::strchr(p, '=');
        if (eq == nullptr || section == Section::None) continue;
        const std::string_view key(p, static_cast<size_t>(eq - p));

        const KeySpec *table = nullptr;
        int size = 0;
        switch (section) {
            case Section::Version:
                table = kVersionKeys;
                size = std::size(kVersionKeys);
                break;
            case Section::General:
                table = kGeneralKeys;
                size = std::size(kGeneralKeys);
                break;
            case Section::Symbology:
                table = kSymbologyKeys;
                size = std::size(kSymbologyKeys);
                break;
            case Section::None: break;
        }
        const int index = find_key(key, table, size);
        if (index < 0) continue;

        int32_t values[kMaxValues] = {};
        const int want = table[index].count;
        if (parse_values(eq + 1, want, values) != want) continue;

        if (section == Section::Version) {
            version_seen = true;
            if (values[0] != kFileFormat) {
                result = 1;
                break;
            }
        } else if (section == Section::General) {
            apply_general(s, index, values);
        } else {
            apply_symbology(s.symb[static_cast<size_t>(symbology)], index, values);
        }
    }

    const bool read_error = std::ferror(f) != 0;
    std::fclose(f);
    if (result != 0) return result;
    if (read_error || !version_seen) return -1;
    return 0;
}

}  // namespace tarnix
