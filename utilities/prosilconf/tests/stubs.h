// Stand-ins for the terminal emulator and for prosil, written as shell
// scripts into a folder: the terminal records its arguments and runs what
// follows its "-e" without a window, prosil records its arguments, and the
// user's shell records that the window would have stayed open.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace prosilconf::testing {

// Writes an executable shell script; false when it cannot.
inline bool writeScript(const QString &path, const QByteArray &body) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    file.write("#!/bin/sh\n" + body);
    file.close();
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Arguments recorded by a stub (each ended by a zero byte); none when the
// stub never ran.
inline QStringList recordedArguments(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList arguments;
    const QList<QByteArray> parts = file.readAll().split('\0');
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) arguments << QString::fromUtf8(parts[i]);
    return arguments;
}

// The stubs live in one folder; each writes its records next to itself.
struct Stubs {
    QString folder;

    QString terminal() const { return folder + "/terminal"; }
    QString prosil() const { return folder + "/prosil"; }
    QString shell() const { return folder + "/shell"; }
    QString terminalArguments() const { return folder + "/terminal.args"; }
    QString prosilArguments() const { return folder + "/prosil.args"; }
    QString terminalDone() const { return folder + "/terminal.done"; }
    QString shellRan() const { return folder + "/shell.ran"; }

    bool write() const {
        const QByteArray record = "for a in \"$@\"; do printf '%s\\0' \"$a\"; done >\"$(dirname \"$0\")/";
        return writeScript(terminal(), record +
                                           "terminal.args\"\n"
                                           "[ \"$1\" = -e ] && shift\n"
                                           "\"$@\" </dev/null >\"$(dirname \"$0\")/terminal.out\" 2>&1\n"
                                           "touch \"$(dirname \"$0\")/terminal.done\"\n") &&
               writeScript(prosil(), record + "prosil.args\"\n") &&
               writeScript(shell(), "touch \"$(dirname \"$0\")/shell.ran\"\n");
    }
    // Forgets what the previous run recorded.
    void clear() const {
        for (const QString &record : {terminalArguments(), prosilArguments(), terminalDone(), shellRan()})
            QFile::remove(record);
    }
};

// Every file below `folder` named `name`.
inline QStringList filesNamed(const QString &folder, const QString &name) {
    QStringList found;
    const QDir dir(folder);
    for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (entry.fileName() == name) found << entry.filePath();
        if (entry.isDir() && !entry.isSymLink()) found << filesNamed(entry.filePath(), name);
    }
    return found;
}

}  // namespace prosilconf::testing
