#include "run.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "mervo.h"
#include "options.h"
#include "paths.h"
#include "psscript.h"
#include "pstypes.h"
#include "tags.h"
#include "template.h"

namespace prosil {
namespace {

std::string describe(int error) { return std::strerror(error != 0 ? error : EIO); }

std::string lower_ascii(std::string s) {
    for (char &c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

bool write_text(std::FILE *f, const std::string &text) {
    return text.empty() || std::fwrite(text.data(), 1, text.size(), f) == text.size();
}

// Whether two paths name the same existing file.
bool same_file(const std::string &a, const std::string &b) {
    struct stat sa {
    }, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// One run: its open files, the template, the engine's plug-in buffer and the
// tag table of the scan file being reported.
class Run {
  public:
    explicit Run(Options options) : o_(std::move(options)), plugin_buffer_(kPluginBufSize) {}
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;
    ~Run() { close(); }

    // Opens the template, the output, the log and the input list, and starts
    // the engine; false with a message.
    bool init_ps(std::string &error);

    // One input, a scan file or a folder; false when the run must stop
    // because a scan file did not load.
    bool process_input(const std::string &path);

    std::FILE *list() const { return list_; }

    // Closes the run's files; false when any report text could not be
    // written (a message has been given).
    bool close();

  private:
    bool process_folder(const std::string &path);
    bool process_file(const std::string &path);
    void read_plugins();
    std::string output_name(const std::string &scan_path) const;
    void note_write_failure(const std::string &name, int error);

    Options o_;
    Template template_;
    std::string template_folder_;
    std::string program_folder_;
    std::FILE *output_ = nullptr;  // the single output, or null with one output per scan file
    std::FILE *log_ = nullptr;
    std::FILE *list_ = nullptr;
    std::vector<char> plugin_buffer_;
    std::vector<PluginData> plugins_;
    std::vector<std::string> plugin_names_;
    TagTable tags_;
    std::string report_;
    std::vector<std::pair<dev_t, ino_t>> open_folders_;  // the folders being walked, outermost first
    bool write_failed_ = false;
};

bool Run::init_ps(std::string &error) {
    std::string text;
    if (const int e = read_whole_file(o_.template_file, text); e != 0) {
        error = "Could not open template file \"" + o_.template_file + "\" for reading (" + describe(e) + ")!";
        return false;
    }
    template_ = Template(text);
    template_folder_ = folder_of(o_.template_file);
    program_folder_ = program_folder();

    if (!o_.auto_out) {
        if (o_.output.empty()) {
            output_ = stdout;
        } else if ((output_ = std::fopen(o_.output.c_str(), o_.append ? "ab" : "wb")) == nullptr) {
            error = std::string(o_.append ? "Could not open output file \"" : "Could not create output file \"") +
                    o_.output + (o_.append ? "\" for appending (" : "\" for writing (") + describe(errno) + ")!";
            return false;
        }
    }
    if (o_.log_enabled) {
        if (o_.log == kLogStdout) {
            log_ = stdout;
        } else if ((log_ = std::fopen(o_.log.c_str(), "wb")) == nullptr) {
            error = "Could not create log file \"" + o_.log + "\" for writing (" + describe(errno) + ")!";
            return false;
        }
    }
    if (o_.list && (list_ = std::fopen(o_.list_input.c_str(), "rb")) == nullptr) {
        error = "Could not open input list file \"" + o_.list_input + "\" for reading (" + describe(errno) + ")!";
        return false;
    }
    if (const int32_t r = mervo_init(o_.mervo_ini.c_str(), nullptr, nullptr, nullptr, nullptr); r != 0) {
        error = "Mervo init(\"" + o_.mervo_ini + "\") failed (" + std::to_string(r) + ")!";
        return false;
    }
    if (const int32_t r = mervo_plugins_init(nullptr, 0); r != 0) {
        error = "Plugins init failed (" + std::to_string(r) + ")!";
        return false;
    }
    return true;
}

bool Run::process_input(const std::string &path) {
    return folder_exists(path) ? process_folder(path) : process_file(path);
}

bool Run::process_folder(const std::string &path) {
    const std::string folder = path.ends_with('/') ? path : path + "/";
    if (o_.verbose) std::fprintf(stderr, "Entering directory: %s\n", folder.c_str());

    // A link back to a folder that is being walked would lead round for ever.
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return true;
    for (const auto &[dev, ino] : open_folders_)
        if (dev == st.st_dev && ino == st.st_ino) return true;

    DIR *dir = opendir(folder.c_str());
    if (dir == nullptr) {
        std::fprintf(stderr, "Could not read folder \"%s\" (%s)!\n", folder.c_str(), describe(errno).c_str());
        return true;
    }
    // The entries as the file system lists them, taken before any is
    // processed, so that report files written into this folder now are not
    // read as scan files of this run.
    std::vector<std::string> names;
    while (const dirent *e = readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(dir);

    open_folders_.emplace_back(st.st_dev, st.st_ino);
    bool go_on = true;
    for (const std::string &name : names) {
        const std::string entry = folder + name;
        if (folder_exists(entry)) {
            if (o_.recurse) go_on = process_folder(entry);
        } else {
            go_on = process_file(entry);
        }
        if (!go_on) break;
    }
    open_folders_.pop_back();
    return go_on;
}

void Run::read_plugins() {
    plugins_.clear();
    plugin_names_.clear();
    const int32_t count = mervo_plugin_result_count();
    for (int32_t i = 0; i < count; ++i) {
        const char *name = nullptr, *desc = nullptr, *output = nullptr;
        int32_t result = 0;
        mervo_plugin_result(i, &name, &desc, &output, &result);
        plugins_.push_back(
            {name != nullptr ? name : "", output != nullptr ? output : "", desc != nullptr ? desc : "", result});
        plugin_names_.push_back(plugins_.back().name);
    }
}

std::string Run::output_name(const std::string &scan_path) const {
    const std::string folder = o_.out_path.empty() ? folder_of(scan_path) : o_.out_path;
    return folder + without_extension(name_of(scan_path)) + o_.out_ext;
}

void Run::note_write_failure(const std::string &name, int error) {
    std::fprintf(stderr, "Could not write output file \"%s\" (%s)!\n", name.c_str(), describe(error).c_str());
    write_failed_ = true;
}

bool Run::process_file(const std::string &path) {
    int32_t size = kPluginBufSize;
    const int32_t r = mervo_load(path.c_str(), &size, plugin_buffer_.data());
    if (r != 0) {
        if (o_.verbose || lower_ascii(extension_of(path)) == ".scn")
            std::fprintf(stderr, "Failed to load \"%s\" (%d)!\n", path.c_str(), r);
        return o_.keep_going;
    }
    if (o_.log_enabled) std::fprintf(log_, "%s\n", absolute_path(path).c_str());
    const POLYSCAN_T *p = mervo_data();
    if (size == kPluginBufSize) {
        // The block filled the whole buffer, so it may have been cut short.
        if (o_.verbose) std::fprintf(stderr, "\"%s\" insufficient plugin buffer size (%d)!\n", path.c_str(), size);
        return true;
    }

    read_plugins();
    tags_.clear();
    add_container_tags(tags_, *p, o_.apply_genspec);
    add_file_tags(tags_, path, o_.template_file, plugins_);

    std::FILE *out = output_;
    std::string out_name;
    if (o_.auto_out) {
        out_name = output_name(path);
        // A report must never take the place of the scan file it reports on
        // (an output extension of ".scn" beside the scan files).
        if (same_file(out_name, path)) {
            std::fprintf(stderr, "Could not create output file for writing (%s is the scan file itself)!\n",
                         out_name.c_str());
            tags_.clear();
            return true;
        }
        if ((out = std::fopen(out_name.c_str(), "wb")) == nullptr) {
            std::fprintf(stderr, "Could not create output file for writing (%s)!\n", describe(errno).c_str());
            tags_.clear();
            return true;
        }
    }

    init_script(&tags_);
    TemplateContext ctx;
    ctx.tags = &tags_;
    ctx.num_scans = p->NUMSCANS;
    ctx.plugins = &plugin_names_;
    ctx.verbose = o_.verbose;
    ctx.template_folder = template_folder_;
    ctx.program_folder = program_folder_;
    ctx.run_script = exec_script;
    report_.clear();
    const bool complete = run_template(template_, ctx, report_);
    if (!write_text(out, report_) && !o_.auto_out) note_write_failure(o_.output.empty() ? "-" : o_.output, errno);
    if (o_.show_all && complete) tags_.show_all(stdout);

    if (o_.auto_out) {
        const bool failed = std::ferror(out) != 0;
        const int error = errno;
        if (std::fclose(out) != 0 || failed) note_write_failure(out_name, error);
    }
    init_script(nullptr);
    tags_.clear();
    return true;
}

bool Run::close() {
    if (output_ != nullptr) {
        const std::string name = o_.output.empty() ? "-" : o_.output;
        if (output_ == stdout) {
            if (std::fflush(stdout) != 0 || std::ferror(stdout)) note_write_failure(name, errno);
        } else {
            const bool failed = std::ferror(output_) != 0;
            if (std::fclose(output_) != 0 || failed) note_write_failure(name, errno);
        }
        output_ = nullptr;
    }
    if (log_ != nullptr && log_ != stdout) std::fclose(log_);
    log_ = nullptr;
    if (list_ != nullptr) std::fclose(list_);
    list_ = nullptr;
    return !write_failed_;
}

// The next line of the input list, without its LF (or CR LF); false at the
// end of the list.
bool read_list_line(std::FILE *f, std::string &line) {
    line.clear();
    int c = 0;
    while ((c = std::fgetc(f)) != EOF && c != '\n') line.push_back(static_cast<char>(c));
    if (c == EOF && line.empty()) return false;
    if (line.ends_with('\r')) line.pop_back();
    return true;
}

}  // namespace

int prosil_main(int argc, char **argv) {
    // Dates follow the user's conventions; numbers keep their decimal point.
    std::setlocale(LC_TIME, "");

    Options o;
    std::string error;
    if (!init_opts(argc, argv, o, error)) {
        if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
        return kExitUsage;
    }
    if (o.verbose)
        std::fprintf(stderr, "InitOpts OK\n  Mervo ini: %s\n  Template: %s\n  Input: %s\n  Output: %s\n",
                     o.mervo_ini.c_str(), o.template_file.c_str(), o.input.c_str(), o.output.c_str());

    Run run(o);
    if (!run.init_ps(error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return kExitFiles;
    }
    if (o.verbose) std::fputs("InitPs OK\n", stderr);

    bool go_on = true;
    if (o.list) {
        std::string line;
        while (go_on && read_list_line(run.list(), line)) go_on = run.process_input(line);
    } else {
        for (size_t k = 0; go_on && k < o.inputs.size(); ++k) go_on = run.process_input(o.inputs[k]);
    }
    if (!go_on) {
        run.close();
        return kExitLoadFail;
    }
    if (o.verbose) std::fputs("Done\n", stderr);
    return run.close() ? kExitOk : kExitFiles;
}

}  // namespace prosil
