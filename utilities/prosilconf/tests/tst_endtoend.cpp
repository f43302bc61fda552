// The whole way: the form builds the command line, the launcher runs it
// through a stub terminal that has no window, and the real prosil turns real
// scan files (read from rendered symbols by the engine) into reports.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <zint.h>

#include "fakes.h"
#include "launcher.h"
#include "mervo.h"
#include "prosilconfig.h"
#include "stubs.h"
#include "testkit/host.h"
#include "testkit/testkit.h"

using namespace prosilconf;
using namespace prosilconf::testing;

namespace {

// Each scan file holds this many reads, so every report line built from the template ends in
// "scans 3" through %NumScans%.
constexpr int kScansPerFile = 3;

// Reads a Code 39 symbol `kScansPerFile` times and stores the set in `path`.
bool writeScanFile(const QString &path, const char *data) {
    // A symbol that cannot be encoded writes no file and fails the set-up.
    const testkit::Symbol symbol = testkit::encode(BARCODE_CODE39, data);
    if (!symbol.ok()) return false;
    // Each file starts from mervo_clear and mervo_scanupto(kScansPerFile), and the check before
    // saving requires exactly kScansPerFile scans in NUMSCANS.
    mervo_clear();
    mervo_scanupto(kScansPerFile);
    for (int i = 0; i < kScansPerFile; ++i) {
        testkit::RenderParams print;
        print.samples_per_module = 6;
        print.quiet_left = print.quiet_right = 12;
        print.noise = 0.002;
        // The seed is i + 1, so each read gets its own noise. Odd indexes render backwards, so the
        // three reads are forward, backward, forward.
        print.seed = static_cast<uint32_t>(i + 1);
        print.backwards = i % 2 == 1;
        const testkit::Profile profile = testkit::render(symbol.pattern(), print);
        if (!profile.ok()) return false;
        testkit::feed_live16(profile.samples, 256, 33);
        mervo_thaw();
    }
    // Succeeds only when the scan count matches and mervo_save returns 0. The path goes through
    // QFile::encodeName so that names with quotes and spaces reach the file system in its own
    // encoding.
    return mervo_data()->NUMSCANS == kScansPerFile && mervo_save(QFile::encodeName(path).constData(), 0, nullptr) == 0;
}

// An unreadable file reads as an empty string, so a missing report fails the comparison that
// follows instead of stopping the run.
QString readAll(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

// One temporary folder holds the stubs, the scan files, the output and the template. The scan
// files are made once in initTestCase. Each test builds a real TerminalLauncher around the stub
// terminal and the built prosil.
class EndToEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    Stubs stubs_;
    QString templateFile_;
    QString scans_;  // a.scn, the hostile name, and sub/b.scn
    QString hostileScan_;
    QString out_;

    // Fills the form as a user would, executes, and waits for the terminal.
    void run(FakeDialogs &dialogs, const std::function<void(TProsilConfig &)> &fill) {
        // The stub terminal replaces the real one and the built prosil is the program it runs. The
        // two brace-initialised fields are left empty.
        TerminalLauncher launcher({stubs_.terminal(), QStringLiteral(PROSIL), {}, {}});
        TProsilConfig form(dialogs, launcher);
        fill(form);
        // Execute asks FakeDialogs for the scans to process. The caller must queue that answer
        // after the answers its own clicks consume.
        form.findChild<QPushButton *>("BExecute")->click();
        // Any other last message, or none at all, fails the test and prints every message the form
        // showed.
        QVERIFY2(!dialogs.messages.isEmpty() && dialogs.messages.last().startsWith("Started the terminal"),
                 qPrintable(dialogs.messages.join('\n')));
        // The stub terminal touches terminal.done only after the command it ran has returned, so
        // the reports are complete once it exists.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(stubs_.terminalDone()), 60000);
    }
    QString terminalOutput() const { return readAll(stubs_.folder + "/terminal.out"); }

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        stubs_.folder = dir_.filePath("stubs");
        scans_ = dir_.filePath("scans");
        out_ = dir_.filePath("out");
        for (const QString &folder : {stubs_.folder, scans_ + "/sub", out_}) QVERIFY(QDir().mkpath(folder));
        QVERIFY(stubs_.write());
        // The launched command ends by starting $SHELL, which here is the stub that touches
        // shell.ran; the check on that file depends on this line.
        qputenv("SHELL", stubs_.shell().toLocal8Bit());
        // A command substitution that did run would create INJECTED in the current folder, which
        // lies inside the tree that filesNamed searches.
        QVERIFY(QDir::setCurrent(dir_.path()));

        // The template folder's own name contains "$(x)", so the template path also has to survive
        // the shell unexpanded.
        QVERIFY(QDir().mkpath(dir_.filePath("templates $(x)")));
        templateFile_ = dir_.filePath("templates $(x)/report.txt");
        QFile tpl(templateFile_);
        QVERIFY(tpl.open(QIODevice::WriteOnly));
        tpl.write("file %Filename% scans %NumScans%\n");
        tpl.close();

        QCOMPARE(testkit::host::start(SHIPPED_INI), 0);
        // The name holds an apostrophe, double quotes, $(...) and backticks. Its last word is
        // "c.scn", which the folder test lists.
        hostileScan_ = scans_ + "/it's \"b\" $(touch INJECTED) `touch INJECTED` c.scn";
        QVERIFY(writeScanFile(scans_ + "/a.scn", "PROSIL-A"));
        QVERIFY(writeScanFile(hostileScan_, "PROSIL-B"));
        // This file lies one level down, so only the sub-folder choice reports it.
        QVERIFY(writeScanFile(scans_ + "/sub/d.scn", "PROSIL-D"));
    }
    void init() { stubs_.clear(); }

    // One scan file with a hostile name, an output folder with the report
    // extension, and the shipped engine configuration: one report file.
    void individualScanFileIntoAnOutputFolder() {
        FakeDialogs dialogs;
        // The answers are consumed in order: the template browse, the ini browse, and then
        // Execute's scan file, which is asked for because "Individual scan file" is the default
        // choice. The output browse asks for a folder, because append is off.
        dialogs.fileAnswers = {templateFile_, QStringLiteral(SHIPPED_INI), hostileScan_};
        dialogs.folderAnswers = {out_};
        run(dialogs, [](TProsilConfig &form) {
            form.findChild<QPushButton *>("BBrowseTemplate")->click();
            form.findChild<QPushButton *>("BBrowseMervoIni")->click();
            form.findChild<QPushButton *>("BBrowseOutput")->click();
        });
        // The report takes the scan file's base name and ".txt", which the template browse put
        // into the empty extension box.
        const QString report = out_ + "/it's \"b\" $(touch INJECTED) `touch INJECTED` c.txt";
        QVERIFY2(QFile::exists(report), qPrintable(terminalOutput()));
        QCOMPARE(
            readAll(report).remove('\r'),
            QStringLiteral("file it's \"b\" $(touch INJECTED) `touch INJECTED` c.scn scans %1\n").arg(kScansPerFile));
        // The name went through as plain text: no substitution ran anywhere under the temporary
        // folder.
        QVERIFY(filesNamed(dir_.path(), "INJECTED").isEmpty());
        QVERIFY(QFile::exists(stubs_.shellRan()));
    }

    // A folder, with and without its sub-folders, appended to one report.
    void folderIntoOneAppendedReport_data() {
        QTest::addColumn<int>("process");
        QTest::addColumn<QStringList>("reported");
        // Items 1 and 2 are the folder choices. Only item 2 adds -r, and with it the report also
        // lists d.scn from sub.
        QTest::newRow("entire folder") << 1 << QStringList{"a.scn", "c.scn"};
        QTest::newRow("and sub-folders") << 2 << QStringList{"a.scn", "c.scn", "d.scn"};
    }
    void folderIntoOneAppendedReport() {
        QFETCH(int, process);
        QFETCH(QStringList, reported);
        const QString report = out_ + "/all.txt";
        // Both rows append to the same all.txt, so it is removed first. Otherwise the second row
        // would also count the first row's lines.
        QFile::remove(report);
        FakeDialogs dialogs;
        // With append checked, the output browse asks for a file and so takes the second file
        // answer. Execute, on a folder choice, takes the folder answer.
        dialogs.fileAnswers = {templateFile_, report};
        dialogs.folderAnswers = {scans_};
        run(dialogs, [process](TProsilConfig &form) {
            form.findChild<QPushButton *>("BBrowseTemplate")->click();
            // Append must be checked before the output browse, otherwise the browse asks for a
            // folder and takes the scans folder from the wrong queue.
            form.findChild<QCheckBox *>("CBAppendOutputFile")->click();
            form.findChild<QPushButton *>("BBrowseOutput")->click();
            form.findChild<QRadioButton *>(QStringLiteral("RGProcessItem%1").arg(process))->click();
        });
        QStringList lines = readAll(report).remove('\r').split('\n', Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty(), qPrintable(terminalOutput()));
        // Each line reads "file NAME scans 3", so the third word from the end is the name's last
        // word. For example, "file a.scn scans 3" gives "a.scn", and the long name gives "c.scn".
        for (QString &line : lines) line = line.section(' ', -3, -3);  // the file name's last word
        // The order in which prosil walks a folder is not fixed, so the names are sorted before
        // the comparison.
        lines.sort();
        QCOMPARE(lines, reported);
    }
};

QTEST_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
