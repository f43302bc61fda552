// Paths as the report generator uses them: "/" separates folders, a folder
// part keeps its trailing "/", and a path is relative unless it starts with
// "/".
#ifndef PROSIL_PATHS_H
#define PROSIL_PATHS_H

#include <string>
#include <string_view>

namespace prosil {

// The folder part with its trailing "/" ("a/b/c.scn" -> "a/b/"), or "" when
// the path names no folder.
std::string folder_of(std::string_view path);
// The part after the last "/".
std::string name_of(std::string_view path);
// The final extension of the name with its dot ("a.b.txt" -> ".txt"); "" when
// the name has none. A name's leading dot starts no extension (".hidden").
std::string extension_of(std::string_view path);
// The path without the final extension of its name.
std::string without_extension(std::string_view path);

bool is_relative(std::string_view path);
// `path` made absolute against the current folder, with "." and ".." steps
// resolved in the text (links are not followed).
std::string absolute_path(std::string_view path);

// A file that exists and is not a folder.
bool file_exists(const std::string &path);
// A regular file (not a folder, device or pipe).
bool regular_file_exists(const std::string &path);
bool folder_exists(const std::string &path);

// Reads a whole file into `text`; 0, or the errno of the failure.
int read_whole_file(const std::string &path, std::string &text);

// The folder of the running program, absolute, with a trailing "/".
std::string program_folder();

}  // namespace prosil

#endif  // PROSIL_PATHS_H
