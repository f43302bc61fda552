// The launcher and the shell text it builds: quoting checked by a real
// /bin/sh, the program lookups, the failures it reports, and runs through a
// stub terminal that proves what prosil receives as its arguments.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "commandline.h"
#include "fakes.h"
#include "launcher.h"
#include "prosilconfig.h"
#include "stubs.h"

using namespace prosilconf;
using namespace prosilconf::testing;

namespace {

// Names that a shell would take apart or run if they were not quoted.
const QString kHostileName = QStringLiteral("it's \"one\" $(touch INJECTED1) `touch INJECTED2` \\ two\nlines.scn");

// What /bin/sh makes of `word`: each resulting argument, as printf sees it.
QStringList shellWords(const QString &word, const QString &workingFolder) {
    // Runs a real /bin/sh in workingFolder, so any command that leaks out of the quoting creates
    // its marker file there, where the callers check that the folder stays empty.
    QProcess sh;
    sh.setWorkingDirectory(workingFolder);
    // The word goes after the printf format unquoted, so the shell splits, expands and runs it
    // just as it would inside the launcher's command line; printf then prints each argument it
    // got, followed by a NUL.
    sh.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf '%s\\0' ") + word});
    // On a timeout or a nonzero exit, one marker word takes the place of the parse, so the
    // caller's comparison fails and shows it.
    if (!sh.waitForFinished(10000) || sh.exitCode() != 0) return {QStringLiteral("<sh failed>")};
    QStringList words;
    const QList<QByteArray> parts = sh.readAllStandardOutput().split('\0');
    // Each argument ends in a NUL, so the split leaves an empty last part, which the bound skips:
    // "a\0b\0" gives {"a", "b", ""} and yields a and b. An empty argument, "\0", gives {"", ""}
    // and still yields one empty word.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) words << QString::fromUtf8(parts[i]);
    return words;
}

}  // namespace

// Each case works through a temporary folder holding the stub programs and a separate work folder
// that serves as the current folder of every run.
class LauncherTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // The stub programs for the terminal, prosil and the user's shell, and the files they write to
    // record their arguments and that they ran.
    Stubs stubs_;
    QString work_;                                  // the current folder of the runs
    static constexpr int kTerminalTimeout = 30000;  // ms; the stub ends as soon as prosil does

  private slots:
    // The folders must exist before the stubs are written into them. The current folder moves to
    // work_ so that any command that escapes its quoting leaves its files where the checks look.
    void initTestCase() {
        QVERIFY(dir_.isValid());
        stubs_.folder = dir_.filePath("stubs");
        work_ = dir_.filePath("work");
        QVERIFY(QDir().mkpath(stubs_.folder) && QDir().mkpath(work_));
        QVERIFY(stubs_.write());
        // The window that stays open runs the user's shell: here a stub that
        // notes it was reached.
        qputenv("SHELL", stubs_.shell().toLocal8Bit());
        QVERIFY(QDir::setCurrent(work_));
    }
    // Clears what the stubs recorded in the previous case and recreates an empty work folder, so
    // each isEmpty check sees only this case's output.
    void init() {
        stubs_.clear();
        // Each case judges the folder the commands run in by itself.
        QDir(work_).removeRecursively();
        QVERIFY(QDir().mkpath(work_) && QDir::setCurrent(work_));
    }

    // Each row carries characters that a shell would split, expand, glob or run. The "everything"
    // row combines them with a line break.
    void quotedTextReachesTheShellAsOneWord_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "/srv/scans/a.scn";
        QTest::newRow("empty") << "";
        QTest::newRow("blanks") << " two  blanks ";
        QTest::newRow("double quotes") << "\"quoted\"";
        QTest::newRow("single quote") << "it's";
        QTest::newRow("command substitution") << "$(touch INJECTED1)";
        QTest::newRow("backquotes") << "`touch INJECTED2`";
        QTest::newRow("variable") << "$HOME ${PATH}";
        QTest::newRow("backslashes") << "a\\b\\\\c\\";
        QTest::newRow("newline and tab") << "one\ntwo\tthree";
        QTest::newRow("globs and tilde") << "~/*.scn [ab]?";
        QTest::newRow("separators") << "a; touch INJECTED3 | b & c > d";
        QTest::newRow("not ASCII") << QStringLiteral("Pr\u00fcfung \u20ac.scn");
        QTest::newRow("everything") << kHostileName;
    }
    // Both quoting functions must give the text back as exactly one word. An empty work folder
    // shows that no touch command ran.
    void quotedTextReachesTheShellAsOneWord() {
        QFETCH(QString, text);
        QCOMPARE(shellWords(shellQuoted(text), work_), QStringList{text});
        QCOMPARE(shellWords(shellWord(text), work_), QStringList{text});
        QVERIFY(QDir(work_).isEmpty());
    }

    // shellWord leaves a word bare only when the shell would not change it; otherwise it
    // double-quotes it and escapes $. For example, ".$(x)" becomes ".\$(x)" inside double quotes.
    // The empty text becomes "" so it still counts as one argument.
    void plainWordsStayUnquoted_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("word");
        QTest::newRow("extension") << ".txt"
                                   << ".txt";
        QTest::newRow("without dot") << "html"
                                     << "html";
        QTest::newRow("blank") << ".t t"
                               << "\".t t\"";
        QTest::newRow("substitution") << ".$(x)"
                                      << "\".\\$(x)\"";
        QTest::newRow("tilde") << "~x"
                               << "\"~x\"";
        QTest::newRow("empty") << ""
                               << "\"\"";
    }
    void plainWordsStayUnquoted() {
        QFETCH(QString, text);
        QFETCH(QString, word);
        QCOMPARE(shellWord(text), word);
    }

    // The extension runs from the last dot of the final name, dot included, so "b.tar.gz" gives
    // ".gz" and a dot in a folder name gives none. The folder part keeps its trailing slash and is
    // empty for a bare name.
    void pathParts_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("folder");
        QTest::newRow("file") << "/home/qa/report.html"
                              << ".html"
                              << "/home/qa/";
        QTest::newRow("two dots") << "/a/b.tar.gz"
                                  << ".gz"
                                  << "/a/";
        QTest::newRow("dot in the folder only") << "/a.d/report"
                                                << ""
                                                << "/a.d/";
        QTest::newRow("hidden file") << "/a/.profile"
                                     << ".profile"
                                     << "/a/";
        QTest::newRow("folder") << "/srv/out/"
                                << ""
                                << "/srv/out/";
        QTest::newRow("bare name") << "report.txt"
                                   << ".txt"
                                   << "";
        QTest::newRow("root") << "/"
                              << ""
                              << "/";
        QTest::newRow("empty") << ""
                               << ""
                               << "";
    }
    void pathParts() {
        QFETCH(QString, path);
        QFETCH(QString, extension);
        QFETCH(QString, folder);
        QCOMPARE(fileExtension(path), extension);
        QCOMPARE(folderPart(path), folder);
    }

    // Builds two folders that hold prosil, one folder with a non-executable prosil, two folders
    // with terminals, and one empty folder.
    void programsAreFoundInTheirOrder() {
        const QString own = dir_.filePath("own"), ownPlain = dir_.filePath("own-plain");
        const QString path1 = dir_.filePath("path1"), path2 = dir_.filePath("path2"), none = dir_.filePath("none");
        for (const QString &folder : {own, ownPlain, path1, path2, none}) QVERIFY(QDir().mkpath(folder));
        // These files count as programs; the file at ownPlain is made without writeScript and
        // without execute rights.
        QVERIFY(writeScript(own + "/prosil", "") && writeScript(path1 + "/prosil", ""));
        QVERIFY(writeScript(path1 + "/xterm", "") && writeScript(path2 + "/x-terminal-emulator", ""));
        // A file with this name that cannot be run must be passed over, so the lookup falls back
        // to the PATH.
        QFile plain(ownPlain + "/prosil");  // not executable
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();

        QCOMPARE(TerminalLauncher::findProsil(own, {path1}), own + "/prosil");
        QCOMPARE(TerminalLauncher::findProsil(ownPlain, {path1}), path1 + "/prosil");
        QCOMPARE(TerminalLauncher::findProsil(none, {none}), QString());
        // path1 comes first and holds xterm, yet the result is the x-terminal-emulator in path2.
        // The program name takes priority over the order of the folders.
        QCOMPARE(TerminalLauncher::findTerminal({path1, path2}), path2 + "/x-terminal-emulator");
        QCOMPARE(TerminalLauncher::findTerminal({path1}), path1 + "/xterm");
        QCOMPARE(TerminalLauncher::findTerminal({none}), QString());
    }

    // Each row leaves out or breaks one of the two programs. The third row names a terminal in an
    // empty folder, so only the start of its message is fixed; the rest comes from the failed
    // start.
    void failuresSayWhy_data() {
        QTest::addColumn<QString>("terminal");
        QTest::addColumn<QString>("prosil");
        QTest::addColumn<QString>("message");
        const QString none = dir_.filePath("none");
        QTest::newRow("no terminal") << "" << stubs_.prosil()
                                     << "prosil was not started: no terminal emulator was found "
                                        "(x-terminal-emulator or xterm).";
        QTest::newRow("no prosil") << stubs_.terminal() << ""
                                   << "prosil was not started: prosil was found neither next to prosilconf nor on "
                                      "the PATH.";
        QTest::newRow("terminal missing")
            << none + "/xterm" << stubs_.prosil()
            << "prosil was not started: the terminal " + none + "/xterm could not be started (";
    }
    void failuresSayWhy() {
        QFETCH(QString, terminal);
        QFETCH(QString, prosil);
        QFETCH(QString, message);
        const QString none = dir_.filePath("none");
        QVERIFY(QDir().mkpath(none));
        TerminalLauncher launcher({terminal, prosil, none, {none}});
        // Only the start of the message is compared, because the third row's message ends in text
        // the launcher does not fix.
        const LaunchResult result = launcher.run(QStringLiteral(" -t \"t\""), QStringLiteral("/s/a.scn"));
        QVERIFY(!result.started);
        QVERIFY2(launchMessage(result).startsWith(message), qPrintable(launchMessage(result)));
    }

    // What the shell runs: the options as the user left them, the target as
    // one argument; and afterwards the user's shell, which keeps the window.
    void runsProsilInATerminalThatStaysOpen_data() {
        // The options are passed to the shell as written, while the target is quoted as one
        // argument.
        QTest::addColumn<QString>("options");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QStringList>("prosilArguments");  // empty: prosil does not run
        QTest::newRow("built") << " -t \"/t/r.txt\" -o \"/out/\" -e .txt -r"
                               << "/scans"
                               << QStringList{"-t", "/t/r.txt", "-o", "/out/", "-e", ".txt", "-r", "/scans"};
        QTest::newRow("typed by hand") << " -t /t/r.txt -g  -d"
                                       << "/s/a.scn" << QStringList{"-t", "/t/r.txt", "-g", "-d", "/s/a.scn"};
        QTest::newRow("no options") << ""
                                    << "/s/a.scn" << QStringList{"/s/a.scn"};
        QTest::newRow("hostile target") << " -t \"/t/r.txt\"" << kHostileName
                                        << QStringList{"-t", "/t/r.txt", kHostileName};
        // The unbalanced quote is a shell syntax error, so prosil never runs, but the terminal
        // still starts and the user's shell still keeps the window.
        QTest::newRow("typed mistake") << " -t \"/t/r.txt"
                                       << "/s/a.scn" << QStringList{};
    }
    // run returns as soon as the terminal has started, so the checks on what the stubs recorded
    // must wait for the stub's done file.
    void runsProsilInATerminalThatStaysOpen() {
        QFETCH(QString, options);
        QFETCH(QString, target);
        QFETCH(QStringList, prosilArguments);
        TerminalLauncher launcher({stubs_.terminal(), stubs_.prosil(), {}, {}});
        const LaunchResult result = launcher.run(options, target);
        QVERIFY2(result.started, qPrintable(result.error));
        QVERIFY(result.pid > 0);
        QCOMPARE(launchMessage(result), QStringLiteral("Started the terminal %1 (process id %2) to run prosil.")
                                            .arg(stubs_.terminal())
                                            .arg(result.pid));
        // Polls until the stub terminal writes its done file, or up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(stubs_.terminalDone()), kTerminalTimeout);

        // What the terminal received must equal what commandLine and terminalArguments build,
        // which ties run to those two functions.
        QCOMPARE(recordedArguments(stubs_.terminalArguments()),
                 TerminalLauncher::terminalArguments(TerminalLauncher::commandLine(stubs_.prosil(), options, target)));
        QCOMPARE(recordedArguments(stubs_.prosilArguments()), prosilArguments);
        // The user's shell ran after prosil, even in the row where prosil did not start.
        QVERIFY(QFile::exists(stubs_.shellRan()));
        QVERIFY(QDir(work_).isEmpty());
    }

    // The whole way from the form: a template and a scan file chosen in the
    // dialogs, whose names hold quotes, substitutions, backquotes, blanks
    // and a line break, each reach prosil as one argument and run nothing.
    void chosenNamesReachProsilWhole() {
        // The folder name is itself hostile, so the quoting has to hold for the whole path and not
        // just the file name.
        const QString folder = dir_.filePath("it's $(touch INJECTED3) `touch INJECTED4` \"x\"");
        QVERIFY(QDir().mkpath(folder));
        const QString templateFile = folder + "/report $(touch INJECTED5).txt";
        const QString scanFile = folder + "/" + kHostileName;
        for (const QString &path : {templateFile, scanFile}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        // The fake dialogs answer the file choices in order: first the template, then the scan
        // file.
        FakeDialogs dialogs;
        dialogs.fileAnswers = {templateFile, scanFile};
        TerminalLauncher launcher({stubs_.terminal(), stubs_.prosil(), {}, {}});
        TProsilConfig form(dialogs, launcher);
        form.findChild<QPushButton *>("BBrowseTemplate")->click();
        form.findChild<QCheckBox *>("CBVerbose")->click();
        form.findChild<QPushButton *>("BExecute")->click();
        // Exactly one message reaches the user, and it reports the start.
        QCOMPARE(dialogs.messages.size(), 1);
        QVERIFY2(dialogs.messages.first().startsWith("Started the terminal"), qPrintable(dialogs.messages.first()));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(stubs_.terminalDone()), kTerminalTimeout);

        // The -e .txt follows the template's extension, and -v comes from the Verbose check box.
        QCOMPARE(recordedArguments(stubs_.prosilArguments()),
                 (QStringList{"-t", templateFile, "-e", ".txt", "-v", scanFile}));
        // Searches the whole temporary folder, not only the work folder, because an escaped
        // command could run in another current folder.
        for (const char *injected : {"INJECTED1", "INJECTED2", "INJECTED3", "INJECTED4", "INJECTED5"})
            QVERIFY2(filesNamed(dir_.path(), injected).isEmpty(), injected);
        QVERIFY(QFile::exists(stubs_.shellRan()));
    }
};

// Supplies main, which runs every private slot above as a test case in order, with init before
// each one.
QTEST_MAIN(LauncherTest)
#include "tst_launcher.moc"
