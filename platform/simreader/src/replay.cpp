// The stored scan file is line-oriented text: two header lines, the version
// text, "key=value" lines, "[sipN]" lines opening the scans, and an
// "extra=N" line after which an opaque block follows. A scan's profile is
// its "anp=start,count total:" line followed by `total` samples written as
// hexadecimal numbers separated by white space over as many lines as it
// takes; the valid samples are those from `start` on.
#include "replay.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace simreader {
namespace {

constexpr std::string_view kMagic = "Zanmor Verifier 2.0 Stored Scan";

// Walks the text line by line, and inside a line token by token.
class Cursor {
  public:
    explicit Cursor(std::string_view text) : rest_(text) {}

    bool done() const { return rest_.empty(); }

    // The next line without its line end.
    std::string_view line() {
        const size_t end = rest_.find('\n');
        std::string_view l = rest_.substr(0, end);
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        return l;
    }

    // The next run of characters that are not white space, across lines.
    std::string_view token() {
        size_t at = 0;
        while (at < rest_.size() && is_space(rest_[at])) ++at;
        size_t end = at;
        while (end < rest_.size() && !is_space(rest_[end])) ++end;
        const std::string_view t = rest_.substr(at, end - at);
        rest_.remove_prefix(end);
        return t;
    }

  private:
    static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
    std::string_view rest_;
};

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Decimal numbers separated by ',' or blanks, as many as there are.
std::vector<long long> numbers(std::string_view s) {
    std::vector<long long> out;
    size_t at = 0;
    while (at < s.size()) {
        while (at < s.size() && (s[at] == ',' || s[at] == ' ' || s[at] == '\t' || s[at] == ':')) ++at;
        if (at >= s.size()) break;
        const std::string piece(s.substr(at, std::min<size_t>(24, s.size() - at)));
        char *end = nullptr;
        errno = 0;
        const long long v = std::strtoll(piece.c_str(), &end, 10);
        if (end == piece.c_str() || errno == ERANGE) break;
        out.push_back(v);
        at += static_cast<size_t>(end - piece.c_str());
    }
    return out;
}

bool hex_sample(std::string_view t, uint16_t &out) {
    if (t.empty() || t.size() > 8) return false;
    uint32_t v = 0;
    for (char c : t) {
        int d = 0;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return false;
        }
        v = v * 16 + static_cast<uint32_t>(d);
    }
    out = static_cast<uint16_t>(v > 65280 ? 65280 : v);
    return true;
}

}  // namespace

std::optional<StoredSweeps> read_stored_sweeps(std::string_view text, std::string *error) {
    auto fail = [&](const std::string &why) -> std::optional<StoredSweeps> {
        if (error != nullptr) *error = why;
        return std::nullopt;
    };
    Cursor cursor(text);
    if (!starts_with(cursor.line(), "!?") || !starts_with(cursor.line(), kMagic))
        return fail("not a stored scan file (its first lines are not \"!?\" and \"" + std::string(kMagic) + "\")");

    StoredSweeps out;
    int scan = -1;             // the scan being read
    bool profile_read = true;  // the current scan's profile has been read
    int scans = 0;
    while (!cursor.done()) {
        const std::string_view line = cursor.line();
        if (starts_with(line, "extra=")) break;  // an opaque block follows
        if (starts_with(line, "rip=") && scan < 0) {
            const std::vector<long long> v = numbers(line.substr(4));
            if (v.size() >= 7 && v[6] > 0 && v[6] <= INT32_MAX) out.sample_nanometres = static_cast<int32_t>(v[6]);
            continue;
        }
        if (starts_with(line, "[sip")) {
            if (!profile_read) return fail("scan " + std::to_string(scan) + " has no profile");
            ++scan;
            ++scans;
            profile_read = false;
            continue;
        }
        if (!starts_with(line, "anp=") || scan < 0 || profile_read) continue;
        profile_read = true;
        const size_t colon = line.find(':');
        const std::vector<long long> head =
            numbers(line.substr(4, colon == std::string_view::npos ? colon : colon - 4));
        const std::string where = "the profile of scan " + std::to_string(scan);
        if (colon == std::string_view::npos || head.size() != 3 || head[0] < 0 || head[1] < 0)
            return fail(where + " has a malformed \"anp=\" line");
        if (head[0] > kMaxStoredSamples || head[1] > kMaxStoredSamples || head[2] > kMaxStoredSamples)
            return fail(where + " claims more than " + std::to_string(kMaxStoredSamples) + " samples");
        if (head[2] != head[0] + head[1])
            return fail(where + " has a malformed \"anp=\" line (its total is not start + count)");
        // The samples start right after the colon and run on over the next lines.
        Cursor samples(line.substr(colon + 1));
        std::vector<uint16_t> profile;
        for (long long i = 0; i < head[2]; ++i) {
            std::string_view t = samples.token();
            if (t.empty()) t = cursor.token();
            uint16_t v = 0;
            if (t.empty()) return fail(where + " is cut short after " + std::to_string(i) + " samples");
            if (!hex_sample(t, v))
                return fail(where + " has a sample \"" + std::string(t.substr(0, 16)) + "\" that is not hexadecimal");
            if (i >= head[0]) profile.push_back(v);
        }
        if (!samples.token().empty()) return fail(where + " has more samples than it claims");
        if (!profile.empty()) out.profiles.push_back(std::move(profile));
    }
    if (!profile_read) return fail("scan " + std::to_string(scan) + " has no profile");
    if (out.profiles.empty())
        return fail(scans == 0 ? "the file holds no scans" : "none of the file's scans has a profile with samples");
    return out;
}

std::optional<StoredSweeps> load_stored_sweeps(const std::string &path, std::string *error) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        if (error != nullptr) *error = "cannot read \"" + path + "\": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text;
    char buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    const int read_errno = errno;
    std::fclose(f);
    if (failed) {
        if (error != nullptr) *error = "cannot read \"" + path + "\": " + std::strerror(read_errno);
        return std::nullopt;
    }
    std::optional<StoredSweeps> sweeps = read_stored_sweeps(text, error);
    if (!sweeps && error != nullptr) *error = "\"" + path + "\": " + *error;
    return sweeps;
}

}  // namespace simreader
