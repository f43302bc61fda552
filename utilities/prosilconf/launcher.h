// Starting prosil in a terminal window that stays open after the report.
#pragma once

#include <QString>
#include <QStringList>

namespace prosilconf {

// What happened when the terminal was asked to start.
struct LaunchResult {
    bool started = false;
    qint64 pid = 0;    // the terminal's process id when started
    QString terminal;  // the terminal program started or tried
    QString error;     // why nothing was started
};

// The message the form shows after "Execute".
QString launchMessage(const LaunchResult &result);

class Launcher {
  public:
    virtual ~Launcher() = default;
    // Runs prosil with `options` and then `target`. The options are shell
    // text and run as they stand (the user may have edited them); the target,
    // the chosen scan file or folder, reaches prosil as exactly one argument
    // whatever characters it holds.
    virtual LaunchResult run(const QString &options, const QString &target) = 0;
};

// Starts a terminal emulator that runs prosil through /bin/sh and then the
// user's shell, so the window stays open with the report on screen.
class TerminalLauncher final : public Launcher {
  public:
    // Where the programs are. Whatever is left empty is looked up at every
    // run, so a prosil installed while the window is open is found.
    struct Programs {
        QString terminal;         // empty: findTerminal(searchPaths)
        QString prosil;           // empty: findProsil(ownFolder, searchPaths)
        QString ownFolder;        // empty: the folder of this program
        QStringList searchPaths;  // empty: the PATH
    };

    explicit TerminalLauncher(Programs programs = {});

    LaunchResult run(const QString &options, const QString &target) override;

    // x-terminal-emulator, else xterm, in `searchPaths` (empty: the PATH);
    // empty when there is neither.
    static QString findTerminal(const QStringList &searchPaths = {});
    // The executable "prosil" in `ownFolder`, else in `searchPaths` (empty:
    // the PATH); empty when there is none.
    static QString findProsil(const QString &ownFolder, const QStringList &searchPaths = {});

    // The shell command line: prosil's path (quoted), the options, the
    // target (quoted).
    static QString commandLine(const QString &prosil, const QString &options, const QString &target);
    // The terminal's arguments that run `commandLine` and then keep the
    // window open with an interactive shell.
    static QStringList terminalArguments(const QString &commandLine);

  private:
    Programs programs_;
};

}  // namespace prosilconf
