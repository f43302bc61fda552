/*
 * Fills a template line by line from the tag table in a TemplateContext. run_template looks for a
 * block begin tag in each line. Lines without one go to process_str; otherwise it gathers the
 * lines up to the end tag and either repeats them per scan or per plug-in name, or hands them to
 * the script runner. process_str replaces each "%name%" pair, and an error rolls back only the
 * piece it was given. exec_script_file finds an %IncludeScript% file and runs it through the same
 * runner.
 */
#include "template.h"

#include <cstring>

#include "paths.h"

namespace prosil {
namespace {

// Only ASCII letters are folded, with no locale, so tag names match case-insensitively only in
// ASCII.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

bool istarts_with(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

bool iends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && iequals(s.substr(s.size() - suffix.size()), suffix);
}

// Blanks and control characters at either end removed.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
    while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
    return s;
}

void message(const TemplateContext &ctx, const std::string &text) {
    // A null stream drops every message silently.
    if (ctx.messages == nullptr) return;
    std::fwrite(text.data(), 1, text.size(), ctx.messages);
    std::fputc('\n', ctx.messages);
}

// A run without a script host writes nothing for its scripts.
std::string run(const TemplateContext &ctx, const std::string &script) {
    return ctx.run_script ? ctx.run_script(script) : std::string();
}

// Text split into lines at LF or CR LF, each line given to `f`.
template <class F>
void for_each_line(std::string_view text, F f) {
    while (!text.empty()) {
        const size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        // A CR is removed only when an LF follows it. "a\r\nb\n" gives "a" and "b"; a text ending
        // in LF gives no empty last line, and an empty text gives no lines.
        if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        f(line);
        if (lf == std::string_view::npos) break;
        text.remove_prefix(lf + 1);
    }
}

struct BlockKind {
    std::string_view begin;
    std::string_view end;
};
constexpr BlockKind kScans{"beginscans", "endscans"};
constexpr BlockKind kPlugins{"beginplugins", "endplugins"};
constexpr BlockKind kScript{"beginscript", "endscript"};

// A tag's length with its two percent signs.
size_t tag_length(std::string_view name) { return name.size() + 2; }

}  // namespace

Template::Template(std::string_view text) {
    for_each_line(text, [&](std::string_view line) { lines_.emplace_back(line); });
}

// Uses the same strict left-to-right pairing as process_str, so a name that sits between two tags
// is not mistaken for one. It returns open + 1 so that 0 can mean "not found": in "x %beginscans%"
// the result is 3.
size_t where_contains_tag(std::string_view tag, std::string_view line) {
    size_t at = 0;
    for (;;) {
        const size_t open = line.find('%', at);
        if (open == std::string_view::npos) return 0;
        const size_t close = line.find('%', open + 1);
        if (close == std::string_view::npos) return 0;
        const std::string_view name = line.substr(open + 1, close - open - 1);
        // "%%" gives an empty name and is skipped, never matched.
        if (!name.empty() && iequals(name, tag)) return open + 1;
        at = close + 1;
    }
}

bool process_str(const TemplateContext &ctx, std::string_view text, int scan, std::string_view plugin,
                 std::string &out) {
    // Everything this call appends starts at `start`. abandon cuts back to it, so text already
    // written by earlier calls is kept.
    const size_t start = out.size();
    const auto abandon = [&](const std::string &why) {
        message(ctx, why);
        out.resize(start);
        return false;
    };
    std::string name;
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('%', at);
        if (open == std::string_view::npos) {
            out.append(text.substr(at));
            break;
        }
        out.append(text.substr(at, open - at));
        const size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(open));  // an unpaired "%" and what follows it
            break;
        }
        at = close + 1;
        if (close == open + 1) {
            out.push_back('%');
            continue;
        }
        name.assign(text.substr(open + 1, close - open - 1));
        // With scan 2, "Grade_n" becomes "Grade_2". The result no longer ends in "_n", so the
        // plug-in step below leaves it alone.
        if (scan > 0 && iends_with(name, "_n")) {
            name.resize(name.size() - 2);
            name.push_back('_');
            name += std::to_string(scan);
        }
        if (!plugin.empty() && iends_with(name, "_n")) {
            name.resize(name.size() - 2);
            name.push_back('_');
            name += plugin;
        }
        // Handled before the table is searched, so a table entry named ScanIndex is never used
        // here. Outside a scans block this abandons the piece.
        if (iequals(name, "scanindex")) {
            if (scan <= 0) return abandon("Error in template file: %scanindex% used outside %beginscans%/%endscans%");
            out += std::to_string(scan);
        } else if (iequals(name, "pluginindex")) {
            if (plugin.empty())
                return abandon("Error in template file: %pluginindex% used outside %beginplugins%/%endplugins%");
            out += plugin;
        } else if (istarts_with(name, "IncludeScript")) {
            // 13 is the length of "IncludeScript", and the rest is trimmed to a file name. The
            // script runs at once, so its effects remain even if a later tag in the same piece
            // abandons it.
            out += exec_script_file(ctx, trimmed(std::string_view(name).substr(13)));
        } else if (const std::string *value = ctx.tags != nullptr ? ctx.tags->find(name) : nullptr) {
            out += *value;
        } else if (!istarts_with(name, "plugin_")) {
            return abandon("Error in template file: Unmatched tag \"%" + name + "%\"");
        }
    }
    return true;
}

std::string exec_script_file(const TemplateContext &ctx, std::string_view name) {
    const std::string file(name);
    std::string chosen = file;
    // A relative name is tried in the template's folder, then in the program's folder. If neither
    // exists, it is left as given and checked against the current folder. An absolute name is used
    // as given.
    if (is_relative(file)) {
        if (regular_file_exists(ctx.template_folder + file))
            chosen = ctx.template_folder + file;
        else if (regular_file_exists(ctx.program_folder + file))
            chosen = ctx.program_folder + file;
    }
    if (!regular_file_exists(chosen)) {
        message(ctx, "%IncludeScript " + file + "%: file " + chosen + " not found!");
        return {};
    }
    if (ctx.verbose) message(ctx, "%IncludeScript " + file + "%: loading " + absolute_path(chosen) + "...");
    std::string text;
    if (const int error = read_whole_file(chosen, text); error != 0) {
        message(ctx,
                "%IncludeScript " + file + "%: file " + chosen + " could not be read (" + std::strerror(error) + ")!");
        return {};
    }
    std::string script;
    script.reserve(text.size() + 1);
    // Rejoining the lines with LF turns a CR LF file into LF-only script text.
    for_each_line(text, [&](std::string_view line) {
        script += line;
        script.push_back('\n');
    });
    return run(ctx, script);
}

bool run_template(const Template &t, const TemplateContext &ctx, std::string &out) {
    // A context without a plug-in list repeats plug-in blocks zero times.
    static const std::vector<std::string> kNoPlugins;
    const std::vector<std::string> &plugins = ctx.plugins != nullptr ? *ctx.plugins : kNoPlugins;
    const std::vector<std::string> &lines = t.lines();
    std::vector<std::string_view> block;
    size_t next = 0;
    while (next < lines.size()) {
        const std::string_view line = lines[next++];
        const BlockKind *kind = nullptr;
        size_t k = 0;
        // The kinds are tried in this order, and the first one found wins, even when another begin
        // tag stands further left in the line.
        for (const BlockKind *candidate : {&kScans, &kPlugins, &kScript}) {
            if ((k = where_contains_tag(candidate->begin, line)) != 0) {
                kind = candidate;
                break;
            }
        }
        if (kind == nullptr) {
            // The result is ignored, so an abandoned line leaves just its LF and the run goes on.
            process_str(ctx, line, -1, {}, out);
            out.push_back('\n');
            continue;
        }

        // The text before the begin tag, once.
        if (k > 1) process_str(ctx, line.substr(0, k - 1), -1, {}, out);

        // The block: the template text up to the end tag, split at its line
        // breaks; `piece` ends as the line that holds the end tag.
        block.clear();
        // Text after the begin tag on the same line is the first piece of the block. Another begin
        // tag inside a block is read as an ordinary tag name, not as a new block.
        std::string_view piece = line.substr(k - 1 + tag_length(kind->begin));
        size_t m = 0;
        while ((m = where_contains_tag(kind->end, piece)) == 0 && next < lines.size()) {
            block.push_back(piece);
            piece = lines[next++];
        }
        if (m == 0) {
            // Output already appended stays in `out`, but nothing after the unclosed block is
            // processed.
            message(ctx, "Error in template file: \"%" + std::string(kind->end) + "%\" not found");
            return false;
        }
        // For "a%beginscans%b" and then "c%endscans%d", the block is "b" and "c" and the tail is
        // "d".
        const std::string_view tail = piece.substr(m - 1 + tag_length(kind->end));
        block.push_back(piece.substr(0, m - 1));

        if (kind == &kScript) {
            std::string script;
            for (const std::string_view l : block) {
                script += l;
                script.push_back('\n');
            }
            out += run(ctx, script);
            // An empty tail adds no extra line after the script's output.
            if (!tail.empty()) {
                process_str(ctx, tail, -1, {}, out);
                out.push_back('\n');
            }
            continue;
        }
        const auto repeat = [&](int scan, std::string_view plugin) {
            for (size_t j = 0; j < block.size(); ++j) {
                process_str(ctx, block[j], scan, plugin, out);
                // Pieces are joined with LF, and the last piece has none, so the tail continues
                // the last repetition's line.
                if (j + 1 < block.size()) out.push_back('\n');
            }
        };
        // Scans are numbered from 1. With no scans or no plug-ins, only the tail and its LF are
        // written.
        if (kind == &kScans)
            for (int s = 1; s <= ctx.num_scans; ++s) repeat(s, {});
        else
            for (const std::string &p : plugins) repeat(-1, p);
        process_str(ctx, tail, -1, {}, out);
        out.push_back('\n');
    }
    return true;
}

}  // namespace prosil
