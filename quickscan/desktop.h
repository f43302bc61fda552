// What lectra asks of the desktop: where the user's settings live, the
// temporary folder, its own folder, and opening a file with the application
// registered for it.
#ifndef LECTRA_DESKTOP_H
#define LECTRA_DESKTOP_H

#include <optional>
#include <string>

namespace lectra {

// The user's settings folder: $XDG_CONFIG_HOME when it is an absolute path,
// else ~/.config. Without a trailing '/'.
std::string config_folder();

// The temporary folder, with a trailing '/': $TMPDIR when it is set and not
// empty, else /tmp, with blanks and control characters trimmed from both
// ends. No value when that is not an existing folder.
std::optional<std::string> temp_folder();

// The folder of the running program, without a trailing '/'.
std::string program_folder();

// Opens `path` with the application registered for its kind of file
// (xdg-open). True when the opener reports success.
bool open_file(const std::string &path);

}  // namespace lectra

#endif
