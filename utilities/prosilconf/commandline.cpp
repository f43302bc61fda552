/*
 * Turns the form's choices into the option string prosil is started with, and supplies the text
 * helpers that the form and the launcher use on paths. Paths in the options go through shellQuoted
 * and the extension through shellWord, so each reaches prosil as one shell word. fileExtension,
 * folderPart and withTrailingSlash only cut or extend path text and never look at the file system.
 */
#include "commandline.h"

namespace prosilconf {

// Example: template /t/a b.html, extension .html, no append and folder and subfolders chosen give
// -t "/t/a b.html" -e .html -r, each option after a blank. The text .html is all plain characters,
// so it stays unquoted.
std::optional<QString> buildOptionString(const OptionChoices &c) {
    if (c.templateFile.isEmpty()) return std::nullopt;

    QString options = QStringLiteral(" -t ") + shellQuoted(c.templateFile);
    if (!c.mervoIni.isEmpty()) options += QStringLiteral(" -c ") + shellQuoted(c.mervoIni);
    if (!c.output.isEmpty()) options += QStringLiteral(" -o ") + shellQuoted(c.output);
    // Appending writes every report into the one output file, so a per-file
    // extension means nothing then.
    if (c.append) {
        options += QStringLiteral(" -a");
    } else if (!c.extension.isEmpty()) {
        options += QStringLiteral(" -e ") + shellWord(c.extension);
    }
    if (c.process == ProcessChoice::FolderAndSubfolders) options += QStringLiteral(" -r");
    if (c.keepGoing) options += QStringLiteral(" -k");
    if (c.verbose) options += QStringLiteral(" -v");
    return options;
}

// Only the four characters that keep a meaning inside double quotes get a backslash, so a$b
// becomes "a\$b". A blank or a single quote passes through as it is.
QString shellQuoted(const QString &text) {
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar ch : text) {
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('"') || ch == QLatin1Char('$') || ch == QLatin1Char('`')) {
            quoted += QLatin1Char('\\');
        }
        quoted += ch;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

namespace {

bool isPlainWordCharacter(QChar ch) {
    // Anything beyond ASCII is not plain, which sends the whole word to shellQuoted.
    if (ch.unicode() >= 0x80) return false;
    const char c = static_cast<char>(ch.unicode());
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           QByteArrayView("._-+,:@/=").contains(c);
}

}  // namespace

QString shellWord(const QString &text) {
    // An empty word would vanish from the command line, so it is written as a pair of quotes.
    if (text.isEmpty()) return shellQuoted(text);
    for (const QChar ch : text) {
        if (!isPlainWordCharacter(ch)) return shellQuoted(text);
    }
    return text;
}

QString fileExtension(const QString &path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot before the last slash belongs to a folder name, so /a.d/b has no extension. With no
    // slash at all, lastIndexOf gives -1 and any dot counts.
    if (dot < 0 || dot < path.lastIndexOf(QLatin1Char('/'))) return {};
    return path.mid(dot);
}

// With no slash, lastIndexOf gives -1, so left(0) returns empty text.
QString folderPart(const QString &path) { return path.left(path.lastIndexOf(QLatin1Char('/')) + 1); }

QString withTrailingSlash(const QString &folder) {
    // An empty folder becomes "/".
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

}  // namespace prosilconf
