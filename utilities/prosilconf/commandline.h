// The prosil option string that the form assembles, and the text helpers it
// needs: shell quoting of paths and the extension and folder parts of a path.
#pragma once

#include <QString>

#include <optional>

namespace prosilconf {

// The three ways of choosing scan files, in the order the form lists them.
enum class ProcessChoice {
    IndividualFile = 0,
    EntireFolder = 1,
    FolderAndSubfolders = 2,
};

// Everything on the form that goes into prosil's options.
struct OptionChoices {
    QString templateFile;
    QString mervoIni;
    QString output;
    QString extension;
    bool append = false;
    ProcessChoice process = ProcessChoice::IndividualFile;
    bool keepGoing = false;
    bool verbose = false;
};

// The option string, each option preceded by a blank:
//   -t "template" [-c "ini"] [-o "output"] [-a | -e ext] [-r] [-k] [-v]
// No value without a template: prosil cannot run without one.
std::optional<QString> buildOptionString(const OptionChoices &choices);

// `text` in double quotes for a POSIX shell, with the four characters that
// keep a meaning inside double quotes (\ " $ `) escaped by a backslash, so
// that the shell hands it on as exactly one word and expands nothing in it.
QString shellQuoted(const QString &text);

// `text` as it is when it is one plain shell word (ASCII letters, digits and
// . _ - + , : @ / =), otherwise shellQuoted(text).
QString shellWord(const QString &text);

// The extension of a path's file name, with its dot ("/a/b.html" -> ".html");
// empty when the name has no dot.
QString fileExtension(const QString &path);

// The path up to and including its last "/" ("/a/b.txt" -> "/a/"); empty
// when it has no "/".
QString folderPart(const QString &path);

// `folder` ending in exactly the one "/" it needs ("/a" -> "/a/", "/" -> "/").
QString withTrailingSlash(const QString &folder);

}  // namespace prosilconf
