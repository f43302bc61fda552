/*
 * Starts prosil inside a terminal window. run() takes the terminal and prosil as configured, or
 * looks them up at that moment, and joins prosil's quoted path, the options as shell text and the
 * quoted target into one command line. It then starts the terminal detached, with arguments that
 * run that line through /bin/sh and afterwards keep an interactive shell. A program that is not
 * found or does not start is reported as text in the result, and launchMessage turns that result
 * into the form's message.
 */
#include "launcher.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <utility>

#include "commandline.h"

namespace prosilconf {

namespace {

// Runs the command line (the first argument) in a shell of its own, so that a
// mistake typed into it ends only that shell, then replaces itself with the
// user's interactive shell: the window stays open, as a console would.
constexpr const char *kStayOpenScript = "/bin/sh -c \"$1\"; exec \"${SHELL:-/bin/sh}\"";

// Empty unless the name in that folder is a regular file the user may execute; the answer is an
// absolute path.
QString executableIn(const QString &folder, const QString &name) {
    const QFileInfo file(folder + QLatin1Char('/') + name);
    return file.isFile() && file.isExecutable() ? file.absoluteFilePath() : QString();
}

QString findExecutable(const QString &name, const QStringList &searchPaths) {
    // An empty list searches the PATH.
    return searchPaths.isEmpty() ? QStandardPaths::findExecutable(name)
                                 : QStandardPaths::findExecutable(name, searchPaths);
}

}  // namespace

QString launchMessage(const LaunchResult &result) {
    if (result.started) {
        return QStringLiteral("Started the terminal %1 (process id %2) to run prosil.")
            .arg(result.terminal, QString::number(result.pid));
    }
    return QStringLiteral("prosil was not started: %1.").arg(result.error);
}

TerminalLauncher::TerminalLauncher(Programs programs) : programs_(std::move(programs)) {}

QString TerminalLauncher::findTerminal(const QStringList &searchPaths) {
    // x-terminal-emulator is preferred; xterm is tried only when it is not found.
    for (const char *name : {"x-terminal-emulator", "xterm"}) {
        const QString found = findExecutable(QString::fromLatin1(name), searchPaths);
        if (!found.isEmpty()) return found;
    }
    return {};
}

QString TerminalLauncher::findProsil(const QString &ownFolder, const QStringList &searchPaths) {
    // A prosil next to this program wins over one on the PATH.
    const QString beside = executableIn(ownFolder, QStringLiteral("prosil"));
    return beside.isEmpty() ? findExecutable(QStringLiteral("prosil"), searchPaths) : beside;
}

QString TerminalLauncher::commandLine(const QString &prosil, const QString &options, const QString &target) {
    // The options go in unquoted because they are already shell text, and they begin with a blank.
    // So prosil /usr/bin/prosil, options -t "a" and target /s give "/usr/bin/prosil" followed by
    // two blanks, then -t "a" "/s".
    return shellQuoted(prosil) + QLatin1Char(' ') + options + QLatin1Char(' ') + shellQuoted(target);
}

QStringList TerminalLauncher::terminalArguments(const QString &commandLine) {
    // Every x-terminal-emulator takes "-e program arguments..." (as xterm
    // does), each argument as its own word.
    return {QStringLiteral("-e"),           QStringLiteral("/bin/sh"),    QStringLiteral("-c"),
            QLatin1String(kStayOpenScript), QStringLiteral("prosilconf"), commandLine};
}

LaunchResult TerminalLauncher::run(const QString &options, const QString &target) {
    LaunchResult result;
    const Programs &p = programs_;
    // Empty settings are looked up afresh on every run.
    result.terminal = p.terminal.isEmpty() ? findTerminal(p.searchPaths) : p.terminal;
    if (result.terminal.isEmpty()) {
        result.error = QStringLiteral("no terminal emulator was found (x-terminal-emulator or xterm)");
        return result;
    }
    const QString ownFolder = p.ownFolder.isEmpty() ? QCoreApplication::applicationDirPath() : p.ownFolder;
    const QString prosil = p.prosil.isEmpty() ? findProsil(ownFolder, p.searchPaths) : p.prosil;
    if (prosil.isEmpty()) {
        result.error = QStringLiteral("prosil was found neither next to prosilconf nor on the PATH");
        return result;
    }

    QProcess terminal;
    terminal.setProgram(result.terminal);
    terminal.setArguments(terminalArguments(commandLine(prosil, options, target)));
    // Started detached, the terminal keeps running after this program ends; pid is filled in only
    // on success.
    result.started = terminal.startDetached(&result.pid);
    if (!result.started) {
        result.error =
            QStringLiteral("the terminal %1 could not be started (%2)").arg(result.terminal, terminal.errorString());
    }
    return result;
}

}  // namespace prosilconf
