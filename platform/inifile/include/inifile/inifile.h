// inifile - reads the settings files of the programs and of the simulated
// reader: "[Section]" headers and "key=value" lines.
//
// The dialect is the one settings files on the desktop have always used:
// section and key names are matched without regard to case, blanks around
// names and values are dropped, a value wrapped in double quotes loses the
// quotes, lines starting with ';' or '#' are comments, CR LF and LF line ends
// are both accepted, and where a key appears twice in a section the first
// one counts. Lines that are neither headers nor key lines are ignored, and
// keys before the first header belong to the section named "".
#ifndef INIFILE_INIFILE_H
#define INIFILE_INIFILE_H

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inifile {

class IniFile {
  public:
    // Parses the text of a file; never fails.
    static IniFile parse(std::string_view text);

    // Reads and parses the file at `path`. Without a value when the file
    // cannot be read; *error then says why (errno text).
    static std::optional<IniFile> load(const std::string &path, std::string *error = nullptr);

    // The value of `key` in `section`, or `fallback` when it is not there.
    std::string get(std::string_view section, std::string_view key, std::string_view fallback = {}) const;

    // Whether `key` is present in `section` (with any value, even empty).
    bool has(std::string_view section, std::string_view key) const;

    // Whether a header for `section` is present.
    bool has_section(std::string_view section) const;

    // The section names of the headers in the order of the file, each once.
    std::vector<std::string> sections() const;

    // The keys of `section` in the order of the file, each once.
    std::vector<std::string> keys(std::string_view section) const;

  private:
    struct Entry {
        std::string section;  // as written, compared without case
        std::string key;
        std::string value;
    };
    const Entry *find(std::string_view section, std::string_view key) const;

    std::vector<Entry> entries_;
    std::vector<std::string> sections_;
};

}  // namespace inifile

#endif  // INIFILE_INIFILE_H
