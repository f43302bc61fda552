/*
 * Parses settings text into a flat list of entries, each tagged with the section header last seen,
 * plus a list of every header name in file order. Lookups scan these lists from the front and
 * compare names with ASCII case folding, so the earliest matching entry wins. sections() and
 * keys() remove case-insensitive repeats when called, keeping the first spelling. load reads the
 * whole file in binary mode and hands the bytes to parse.
 */
#include "inifile/inifile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace inifile {
namespace {

// '\n' is absent because parse splits lines on it first; '\r' is present so the CR of a CR LF line
// end is trimmed away.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

// Folds only ASCII A to Z, so other bytes, including UTF-8 sequences, must match exactly.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// A length mismatch returns false at once; "Sweeps" and "sWEEPS" compare equal letter by letter.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

}  // namespace

IniFile IniFile::parse(std::string_view text) {
    IniFile ini;
    std::string section;
    while (!text.empty()) {
        // On the last line without a newline, end is npos and substr takes the rest of the text.
        const size_t end = text.find('\n');
        std::string_view line = trim(text.substr(0, end));
        // Steps past the '\n', or past everything on the final line, so the loop always ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        // The comment test comes after trimming, so indented comment lines are skipped too.
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            if (close == std::string_view::npos) continue;
            // Text after ']' is ignored, so "[ A ]x" names section "A". close is at least 1
            // because line[0] is '['; "[]" gives the section "".
            section = std::string(trim(line.substr(1, close - 1)));
            // Repeated headers are all stored; sections() removes the repeats later.
            ini.sections_.push_back(section);
            continue;
        }
        // The first '=' splits the line, so "k=a=b" has the value "a=b".
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string_view key = trim(line.substr(0, eq));
        // A line such as "=3" has no key and is dropped.
        if (key.empty()) continue;
        std::string_view value = trim(line.substr(eq + 1));
        // Needs at least two characters, so a lone '"' stays as the value; inner quotes are kept.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        // Duplicate keys are appended as well; find returns the earliest, which makes the first
        // one count.
        ini.entries_.push_back({section, std::string(key), std::string(value)});
    }
    return ini;
}

std::optional<IniFile> IniFile::load(const std::string &path, std::string *error) {
    // Binary mode keeps CR bytes, which trim then removes.
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        if (error != nullptr) *error = std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    // errno is saved before fclose, which may change it.
    const int read_errno = errno;
    std::fclose(f);
    if (failed) {
        if (error != nullptr) *error = std::strerror(read_errno);
        return std::nullopt;
    }
    return parse(text);
}

// Linear scan in file order; the first entry whose section and key both match is returned.
const IniFile::Entry *IniFile::find(std::string_view section, std::string_view key) const {
    for (const Entry &e : entries_)
        if (same_name(e.section, section) && same_name(e.key, key)) return &e;
    return nullptr;
}

// An empty value and an absent key both give an empty string with the default fallback; has()
// tells them apart.
std::string IniFile::get(std::string_view section, std::string_view key, std::string_view fallback) const {
    const Entry *e = find(section, key);
    return e != nullptr ? e->value : std::string(fallback);
}

bool IniFile::has(std::string_view section, std::string_view key) const { return find(section, key) != nullptr; }

// Only headers count. Keys written before any header sit in section "", but has_section("") is
// true only if a "[]" header exists.
bool IniFile::has_section(std::string_view section) const {
    for (const std::string &s : sections_)
        if (same_name(s, section)) return true;
    return false;
}

// Each name is compared with every name kept so far, so "[Sweeps]" and "[sweeps]" give one entry
// spelled "Sweeps".
std::vector<std::string> IniFile::sections() const {
    std::vector<std::string> out;
    for (const std::string &s : sections_) {
        bool seen = false;
        for (const std::string &o : out) seen = seen || same_name(o, s);
        if (!seen) out.push_back(s);
    }
    return out;
}

// Takes keys from every header block with a matching name, dropping case-insensitive repeats and
// keeping the first spelling.
std::vector<std::string> IniFile::keys(std::string_view section) const {
    std::vector<std::string> out;
    for (const Entry &e : entries_) {
        if (!same_name(e.section, section)) continue;
        bool seen = false;
        for (const std::string &k : out) seen = seen || same_name(k, e.key);
        if (!seen) out.push_back(e.key);
    }
    return out;
}

}  // namespace inifile
