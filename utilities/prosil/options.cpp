/*
 * Parses prosil's command line into an Options record, checking on the way that named files exist
 * and filling in defaults. init_opts resets both the record and getopt's scanning state, walks the
 * words once with getopt, and collects bare words and the words after "--" as inputs. It then
 * applies the rules that span several options: a template is required, the ini falls back to
 * mervo.ini in the program folder, the first input must exist unless a list is used, and -o and -e
 * together decide whether output names are made automatically.
 */
#include "options.h"

#include <unistd.h>

#include "paths.h"

namespace prosil {
namespace {

// Options first, as getopt knows them. The leading "-" makes getopt hand
// back every other word in its place (code 1), so that options and inputs
// mix in any order whatever the environment says about permuting.
constexpr const char *kOptionString = "-c:t:o:e:l:i:p:rvakgdh";

// Wraps a name in double quotes for error messages.
std::string quoted(const std::string &s) { return "\"" + s + "\""; }

}  // namespace

// Prints the version and then the fixed help text to the given stream.
void show_usage(std::FILE *out) {
    std::fprintf(out, "Prosil, version %s\n", kVersion);
    std::fputs(
        "Report generator of the Zanmor barcode verification suite:\n"
        "fills a text template with the grades and measurements of stored scan files,\n"
        "one report per scan file.\n"
        "\n"
        "Usage: prosil [options] <scan file/s>\n"
        "\n"
        "Options:\n"
        "  -t <template file> the template file to process (required)\n"
        "  -c <mervo ini>  mervo ini file to use\n"
        "  -o <output file>   file to write the results to (default is standard output)\n"
        "  -e <extension>     output file extension (when using multiple scan files)\n"
        "  -l <log file>      log file to write to (use \"-\" to write to standard output)\n"
        "  -i <input list>    text file with list of scan files to process (one per line)\n"
        "\n"
        "  -r  recurse sub-directories\n"
        "  -v  verbose output (to standard error)\n"
        "  -a  append output file (when using multiple scan files)\n"
        "  -k  keep going when a scan file can not be opened\n"
        "  -g  show all available tags and their values\n"
        "  -d  Disable GS-1 General Specifications\n"
        "  -h  display these usage instructions\n",
        out);
}

// Returns false either with error set or, for -h, unknown options and missing arguments, after
// printing usage with error left empty.
bool init_opts(int argc, char **argv, Options &o, std::string &error) {
    o = Options{};
    error.clear();
    bool have_template = false, have_ini = false, have_output = false, have_ext = false;
    std::string ext;

    // Setting optind to 0 makes glibc's getopt reinitialise fully, including its internal position
    // within grouped options.
    optind = 0;  // a fresh scan, also when called again in one process
    opterr = 0;  // the parser prints nothing of its own
    for (int c; (c = getopt(argc, argv, kOptionString)) != -1;) {
        // Options without an argument leave optarg null; they get an empty string here.
        const std::string arg = optarg != nullptr ? optarg : "";
        switch (c) {
            case 1: o.inputs.push_back(arg); break;
            case 't':
            case 'c':
                // -t and -c are checked for existence as they are read; a repeated option
                // overrides the earlier one.
                if (!file_exists(arg)) {
                    error = quoted(arg) + " doesn't exist!";
                    return false;
                }
                (c == 't' ? o.template_file : o.mervo_ini) = arg;
                (c == 't' ? have_template : have_ini) = true;
                break;
            case 'o':
                if (arg.empty()) {
                    error = "Output file name must be given with -o!";
                    return false;
                }
                o.output = arg;
                have_output = true;
                break;
            case 'e':
                if (arg.empty()) {
                    error = "Extension must be given with -e!";
                    return false;
                }
                // The extension is normalised to start with a dot: "txt" and ".txt" both become
                // ".txt".
                ext = arg[0] == '.' ? arg : "." + arg;
                have_ext = true;
                break;
            case 'l':
                if (arg.empty()) {
                    error = "Log file name (or \"-\") must be given with -l!";
                    return false;
                }
                o.log = arg;
                o.log_enabled = true;
                break;
            case 'i':
                if (arg.empty()) {
                    error = "Input list file name must be given with -i!";
                    return false;
                }
                o.list_input = arg;
                o.list = true;
                break;
            case 'p': break;  // accepted for compatibility, without effect
            case 'r': o.recurse = true; break;
            case 'v': o.verbose = true; break;
            case 'a': o.append = true; break;
            case 'k': o.keep_going = true; break;
            case 'g': o.show_all = true; break;
            case 'd': o.apply_genspec = false; break;
            default:  // -h, an unknown option or a missing argument
                show_usage(stderr);
                return false;
        }
    }
    // Words after "--" are inputs too.
    for (int k = optind; k < argc; ++k) o.inputs.emplace_back(argv[k]);

    // Checked after parsing, so running with no words at all prints usage instead of a
    // missing-template error.
    if (argc <= 1) {
        show_usage(stderr);
        return false;
    }
    if (!have_template) {
        error = "Template file must be specified (use -t)";
        return false;
    }
    if (!have_ini) {
        o.mervo_ini = program_folder() + "mervo.ini";
        if (!file_exists(o.mervo_ini)) {
            error = "No mervo ini file found (use -c to specify)!";
            return false;
        }
    }
    // With -i the inputs come from the list file, and o.input stays empty here.
    if (!o.list) {
        // Only the first input is checked here; the others when their turn comes.
        if (o.inputs.empty()) {
            error = "No input file specified!";
            return false;
        }
        // A folder is accepted as well as a file, since inputs may name directories.
        if (!file_exists(o.inputs[0]) && !folder_exists(o.inputs[0])) {
            error = quoted(o.inputs[0]) + " doesn't exist!";
            return false;
        }
        o.input = o.inputs[0];
    }

    // Without -o, output goes to standard output unless -e asks for automatic names, so a log on
    // standard output conflicts with it.
    if (!have_output) {
        if (have_ext) {
            o.auto_out = true;
            o.out_ext = ext;
        } else if (o.log_enabled && o.log == kLogStdout) {
            error =
                "Cannot write both log and output to standard output, please specify a filename for one (or both) "
                "of them!";
            return false;
        }
    } else if (folder_exists(o.output)) {
        o.auto_out = true;
        // An output folder gets a trailing slash: "out" becomes "out/", and names take the -e
        // extension or else the template's own.
        o.out_path = o.output.ends_with('/') ? o.output : o.output + "/";
        o.out_ext = have_ext ? ext : extension_of(o.template_file);
    }
    return true;
}

}  // namespace prosil
