// tagvet-check: prints what libtagvet finds in GS1 element strings.
//
//   tagvet-check [-m MESSAGES] [ELEMENT-STRING...]
//
// Element strings are given in parenthesised form, "(01)09506000134352(10)ABC",
// or in transmitted form, where \F stands for FNC1 (byte 128) and \G for the
// group separator (byte 29); \\ is a backslash and \xHH any byte. Without
// arguments, one element string is read per line from standard input.
//
// Exit status: 0 when no element has an error (warnings allowed), 1 when one
// has, 2 for a usage error.
#include "tagvet.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Messages = std::map<int, std::string>;

// Finds the directory of the running executable through /proc/self/exe, a Linux path. readlink
// does not add a NUL, so one byte is kept free for it. A failed readlink or a path without a slash
// gives ".".
std::string program_dir() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string p(path);
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// Returns false only when the file cannot be opened. A trailing '\r' is dropped so files with CRLF
// line ends also load. A line is skipped unless strtol stops exactly at the tab, so "12x\tText" is
// ignored. A later line for the same id replaces the earlier one.
bool load_messages(const std::string &file, Messages &texts) {
    std::ifstream in(file);
    if (!in) return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        char *end = nullptr;
        const long id = std::strtol(line.c_str(), &end, 10);
        if (end != line.c_str() + tab) continue;
        texts[static_cast<int>(id)] = line.substr(tab + 1);
    }
    return true;
}

// A missing text shows as "[message N]", so the output stays readable without the table.
std::string text_of(const Messages &texts, int id) {
    const auto it = texts.find(id);
    return it != texts.end() ? it->second : "[message " + std::to_string(id) + "]";
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Turns the typed form into the bytes of the element string.
std::optional<std::string> unescape(const std::string &typed, std::string &error) {
    std::string s;
    for (size_t i = 0; i < typed.size(); ++i) {
        if (typed[i] != '\\') {
            s += typed[i];
            continue;
        }
        // A backslash as the last character has nothing to escape, so the whole string is
        // rejected.
        if (i + 1 >= typed.size()) {
            error = "a backslash at the end (use \\\\ for a backslash)";
            return std::nullopt;
        }
        const char c = typed[++i];
        if (c == 'F' || c == 'f') {
            s += static_cast<char>(0x80);
        } else if (c == 'G' || c == 'g') {
            s += static_cast<char>(0x1D);
        } else if (c == '\\') {
            s += '\\';
        } else if (c == 'x' && i + 2 < typed.size() && hex_value(typed[i + 1]) >= 0 && hex_value(typed[i + 2]) >= 0) {
            const int v = hex_value(typed[i + 1]) * 16 + hex_value(typed[i + 2]);
            // The bytes reach the library through c_str(), where a zero byte would end the string
            // early.
            if (v == 0) {
                error = "\\x00 cannot be part of an element string";
                return std::nullopt;
            }
            s += static_cast<char>(v);
            // This skips the two hex digits; the loop's ++i then moves past the second one.
            i += 2;
        } else {
            error = std::string("unknown escape \\") + c + " (use \\F, \\G, \\\\ or \\xHH)";
            return std::nullopt;
        }
    }
    return s;
}

// The bytes written back in the typed form.
std::string printable(const std::string &bytes) {
    std::string s;
    for (unsigned char c : bytes) {
        if (c == 0x80) {
            s += "\\F";
        } else if (c == 0x1D) {
            s += "\\G";
        } else if (c == '\\') {
            s += "\\\\";
        } else if (c < 32 || c > 126) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            s += hex;
        } else {
            s += static_cast<char>(c);
        }
    }
    return s;
}

const char *severity_word(int severity) { return severity == 0 ? "ok" : (severity == 1 ? "warning" : "error"); }

void line(const char *label, const std::string &text) { std::printf("    %-13s %s\n", label, text.c_str()); }

// Prints one element string's findings; returns the worst severity.
int check(const std::string &input, const Messages &texts) {
    // AI_AnalyseStart takes no capacity argument, so both arrays get one slot per input byte plus
    // one.
    const size_t slots = input.size() + 1;
    std::vector<AIRESULT_T> results(slots);
    std::vector<AIFIELDS_T> fields(slots);
    // out holds a length byte followed by the normalised bytes. Zeroing it makes the length 0 if
    // nothing is written, and limits the normalised form to 255 bytes.
    unsigned char out[256] = {};
    // Options passed to AI_AnalyseStart are only ever added, never cleared. This tool always
    // passes 0, so no option is ever set.
    const int count = AI_AnalyseStart(input.c_str(), results.data(), fields.data(), out, 0);
    const std::string normalised(reinterpret_cast<const char *>(out) + 1, out[0]);

    std::printf("Element string  %s\n", printable(input).c_str());
    std::printf("Normalised      %s\n", printable(normalised).c_str());

    int worst = 0;
    int errors = 0;
    int warnings = 0;
    for (int i = 0; i < count; ++i) {
        const AIRESULT_T &r = results[i];
        const AIFIELDS_T &f = fields[i];
        // START and END give the record's raw bytes in the input. The AI and its data start START
        // + AILEN bytes in.
        const std::string written = input.substr(static_cast<size_t>(r.START), static_cast<size_t>(r.END - r.START));
        std::printf("\n#%d  ", i + 1);
        // A negative AIINDEX means no AI was recognised. The record is then either a separator or
        // unknown data, told apart by its flags.
        if (r.AIINDEX < 0) {
            std::printf("%s\n", r.FLAGS == AI_FLAG_SEPARATOR ? "separator" : "unknown data");
            line("data", printable(written));
        } else {
            std::printf("(%s) %s\n", f.AI, text_of(texts, AI_GetAITitleID(r.AIINDEX)).c_str());
            const std::string data = input.substr(static_cast<size_t>(r.START + r.AILEN), r.DATALEN);
            line("data", printable(data));
            if (r.HASVALUE) {
                // The last digit of the AI sets the number of decimals. For example, AI "3103"
                // with VALUE 1.5 prints "1.500"; a non-digit ending falls back to %g.
                const char decimals = f.AI[0] ? f.AI[std::strlen(f.AI) - 1] : '0';
                char value[64];
                if (decimals >= '0' && decimals <= '9')
                    std::snprintf(value, sizeof value, "%.*f", decimals - '0', r.VALUE);
                else
                    std::snprintf(value, sizeof value, "%g", r.VALUE);
                line("value", value);
            }
            // The check digit line is shown unless both the read and the computed digit are the
            // character '0'.
            if (r.CDREAD != '0' || r.CDCALC != '0')
                line("check digit", std::string(1, r.CDREAD) + " (computed " + r.CDCALC + ")");
            // Sub-fields worth showing: more than one, or one with a looked-up code.
            for (int k = 0; k < f.COUNT && f.FIELDS != nullptr; ++k) {
                const AIFIELD_T &e = f.FIELDS[k];
                // A single sub-field with no looked-up code would only repeat the data, so nothing
                // is listed.
                if (f.COUNT == 1 && e.EXTRA == 0) break;
                std::string part;
                // The sub-field may start past the end of shorter data, in which case it shows
                // empty. substr trims a length that runs past the end.
                if (e.OFFSET < data.size()) part = data.substr(e.OFFSET, e.LENGTH);
                std::string shown = printable(part);
                // A looked-up code's text takes precedence, then the winding text. For a splice
                // digit, only one that AI_GetNumOfSpl rejects gets a text, 1722.
                if (e.EXTRA != 0)
                    shown += "  " + text_of(texts, e.EXTRA);
                else if (e.CHECKKIND == AI_CHECK_WINDING && !part.empty())
                    shown += "  " + text_of(texts, AI_GetWindDir(part[0]));
                else if (e.CHECKKIND == AI_CHECK_SPLICES && !part.empty() && AI_GetNumOfSpl(part[0]) < 0)
                    shown += "  " + text_of(texts, 1722);
                std::printf("    - %-28s %s\n", text_of(texts, e.MSGID).c_str(), shown.c_str());
            }
            if (const int note = AI_GetAIInfoID(r.AIINDEX); note != 0) line("note", text_of(texts, note));
        }
        // The record's combined severity feeds the worst level. Errors and warnings are then
        // counted per set bit, so one record with two warning flags adds two warnings.
        const int severity = AI_GetErr(r.FLAGS);
        if (severity > worst) worst = severity;
        if (r.FLAGS == 0) line("ok", text_of(texts, AI_GetErrMsgID(0)));
        for (int bit = 0; bit < 32; ++bit) {
            const uint32_t flag = 1u << bit;
            if (r.FLAGS & flag) {
                const int s = AI_GetErr(flag);
                (s == 2 ? errors : warnings) += 1;
                line(severity_word(s), text_of(texts, AI_GetErrMsgID(flag)));
            }
        }
    }
    std::printf("\n%d element%s, %d error%s, %d warning%s\n", count, count == 1 ? "" : "s", errors,
                errors == 1 ? "" : "s", warnings, warnings == 1 ? "" : "s");
    // Each non-null FIELDS block is released here with std::free. Slots the call did not fill stay
    // value-initialised, with FIELDS null, and freeing null does nothing.
    for (AIFIELDS_T &f : fields) std::free(f.FIELDS);
    return worst;
}

void usage(std::FILE *to) {
    std::fprintf(to,
                 "usage: tagvet-check [-m MESSAGES] [ELEMENT-STRING...]\n"
                 "  Element strings in parenthesised form, (01)09506000134352(10)ABC, or in\n"
                 "  transmitted form with \\F for FNC1 and \\G for the group separator;\n"
                 "  \\\\ is a backslash, \\xHH any byte. Without arguments one element\n"
                 "  string is read per line from standard input.\n"
                 "  -m MESSAGES  message text table (default: tagvet-messages.txt beside\n"
                 "               the program)\n");
}

}  // namespace

// -h exits at once with status 0. -m takes the next argument as the message file, and "--" makes
// every remaining argument an element string. Any element string on the command line turns off
// reading from standard input.
int main(int argc, char **argv) {
    std::string messages_file = program_dir() + "/tagvet-messages.txt";
    std::vector<std::string> strings;
    bool from_stdin = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage(stdout);
            return 0;
        }
        if (arg == "-m") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "tagvet-check: -m needs a file name\n");
                return 2;
            }
            messages_file = argv[++i];
            continue;
        }
        if (arg == "--") {
            for (++i; i < argc; ++i) strings.emplace_back(argv[i]);
            from_stdin = false;
            break;
        }
        // The length check lets a lone "-" through, so it is taken as an element string rather
        // than an option.
        if (arg.size() > 1 && arg[0] == '-') {
            std::fprintf(stderr, "tagvet-check: unknown option %s\n", arg.c_str());
            usage(stderr);
            return 2;
        }
        strings.push_back(arg);
        from_stdin = false;
    }
    if (from_stdin) {
        std::string l;
        while (std::getline(std::cin, l)) {
            if (!l.empty() && l.back() == '\r') l.pop_back();
            // Blank lines are skipped, so they produce no output.
            if (!l.empty()) strings.push_back(l);
        }
    }

    Messages texts;
    // A missing message table is not fatal: every text then prints as its id.
    if (!load_messages(messages_file, texts))
        std::fprintf(stderr, "tagvet-check: cannot read %s; showing message ids\n", messages_file.c_str());

    int worst = 0;
    for (size_t i = 0; i < strings.size(); ++i) {
        std::string error;
        const auto bytes = unescape(strings[i], error);
        if (!bytes) {
            std::fprintf(stderr, "tagvet-check: %s: %s\n", strings[i].c_str(), error.c_str());
            // The first string that fails to unescape ends the run with status 2. Strings before
            // it have already been printed.
            return 2;
        }
        if (i > 0) std::printf("\n");
        const int severity = check(*bytes, texts);
        if (severity > worst) worst = severity;
    }
    // Warnings alone, severity 1, still give exit status 0.
    return worst == 2 ? 1 : 0;
}
