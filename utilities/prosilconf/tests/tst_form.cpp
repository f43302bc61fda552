// The form as a user drives it: controls and texts, focus and Tab, the
// accelerators, every handler, the option string at each change, and
// "Execute" with the dialogs and the terminal start answered by fakes.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <functional>
#include <memory>

#include "commandline.h"
#include "fakes.h"
#include "prosilconfig.h"

using namespace prosilconf;
using prosilconf::testing::FakeDialogs;
using prosilconf::testing::FakeLauncher;

// Registers ProcessChoice with Qt's meta-type system so it can be held in a QVariant.
Q_DECLARE_METATYPE(prosilconf::ProcessChoice)

namespace {

// The exact text that each rebuild shows while the template box is empty.
const QString kNoTemplate = QStringLiteral("You must choose a template file first");

}  // namespace

// Each test function gets a new form, built in init around fakes whose queues and records are
// reset there. Every control is reached by its object name, as the form header promises.
class FormTest : public QObject {
    Q_OBJECT

    FakeDialogs dialogs_;
    // The fakes are members, so they outlive the form built on references to them; cleanup
    // destroys the form first.
    FakeLauncher launcher_;
    std::unique_ptr<TProsilConfig> form_;

    // The lookup is by object name and type. A miss calls qFatal, which ends the whole run instead
    // of letting a null pointer crash a later line.
    template <typename T = QWidget>
    T *control(const char *name) const {
        T *found = form_->findChild<T *>(QLatin1String(name));
        if (!found) qFatal("no control %s", name);
        return found;
    }
    QLineEdit *edit(const char *name) const { return control<QLineEdit>(name); }
    QCheckBox *box(const char *name) const { return control<QCheckBox>(name); }
    QString commandLine() const { return edit("ECommandLine")->text(); }
    // The radio items are named RGProcessItem0 to RGProcessItem2, in the order individual file,
    // entire folder, folder and sub-folders.
    QRadioButton *processItem(int i) const {
        return control<QRadioButton>(QStringLiteral("RGProcessItem%1").arg(i).toLatin1().constData());
    }
    // Types a text into an edit as a user would, replacing what it held.
    void type(const char *name, const QString &text) {
        // Selecting everything first makes the typing replace the old text. Each keystroke is a
        // change the form reacts to, so typing "abc" rebuilds three times.
        QLineEdit *e = edit(name);
        e->selectAll();
        if (text.isEmpty()) {
            // An empty text is typed as one Delete on the selection, which clears it with exactly
            // one change.
            QTest::keyClick(e, Qt::Key_Delete);
        } else {
            QTest::keyClicks(e, text);
        }
    }
    // Clicks a button; a check box or a radio item on its indicator, since
    // the space after its text does not take clicks.
    void click(const char *name) {
        auto *button = control<QAbstractButton>(name);
        const bool indicator = qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button);
        // A check box or a radio item is hit 8 pixels from its left edge at mid-height. A push
        // button gets the default point, its centre.
        QTest::mouseClick(button, Qt::LeftButton, {}, indicator ? QPoint(8, button->height() / 2) : QPoint());
    }
    void showAndActivate() {
        // Focus, Tab and accelerator tests need the form to be the active window, or the key
        // events have no focused widget to go to.
        QApplication::setActiveWindow(form_.get());
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    }

  private slots:
    void init() {
        // The whole FakeDialogs is replaced, so queued answers and recorded questions and messages
        // from the previous test are gone.
        dialogs_ = FakeDialogs{};
        launcher_.runs.clear();
        // Restores the successful result, which executeSaysWhyNothingStarted replaces with a
        // failure.
        launcher_.result = {true, 4242, QStringLiteral("/usr/bin/xterm"), {}};
        form_ = std::make_unique<TProsilConfig>(dialogs_, launcher_);
        // Shown, so that clicks land on laid-out controls.
        form_->show();
        // Waiting for exposure means the layout has given every control its geometry before the
        // first click.
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }
    // Destroys the form before init swaps out the fakes it refers to.
    void cleanup() { form_.reset(); }

    void startsWithItsCaptionTextsAndSize() {
        QCOMPARE(form_->objectName(), QStringLiteral("ProsilConfig"));
        QCOMPARE(form_->windowTitle(), QStringLiteral("Prosil Configuration"));
        // The form opens at 490 × 321. Its minimum must fit inside that height and be no smaller
        // than 360 × 220.
        QCOMPARE(form_->size(), QSize(490, 321));
        QVERIFY(form_->minimumWidth() >= 360 && form_->minimumHeight() >= 220);
        QVERIFY(form_->minimumHeight() <= 321);

        // An "&" in a text marks the accelerator key. The Mervo.ini label has none, which the
        // accelerator test relies on when it starts from EMervoIni.
        const std::pair<const char *, const char *> texts[] = {
            {"LTemplateFile", "&Template File:"},
            {"LOutput", "&Output:"},
            {"LFileExt", "Output file &extension:"},
            {"LMervoIni", "Mervo.ini:"},
            {"BBrowseTemplate", "..."},
            {"BBrowseOutput", "..."},
            {"BBrowseMervoIni", "..."},
            {"BExecute", "Execute"},
            {"CBAppendOutputFile", "&Append to output file"},
            {"CBKeepGoing", "&Keep going (ignore errors)"},
            {"CBVerbose", "&Verbose mode"},
            {"RGProcessItem0", "Individual scan file"},
            {"RGProcessItem1", "Entire folder"},
            {"RGProcessItem2", "Entire folder and sub-folders"},
        };
        for (const auto &[name, text] : texts) {
            QWidget *w = control(name);
            // Labels and buttons keep their text in unrelated classes, so the widget is cast by
            // what it turns out to be.
            const QString shown = qobject_cast<QLabel *>(w) ? static_cast<QLabel *>(w)->text()
                                                            : static_cast<QAbstractButton *>(w)->text();
            QCOMPARE(shown, QLatin1String(text));
        }
        QCOMPARE(control<QGroupBox>("RGProcess")->title(), QStringLiteral("Process:"));
        // The first radio item is checked from the start, and processChoice reports it.
        QCOMPARE(form_->processChoice(), ProcessChoice::IndividualFile);
        QVERIFY(processItem(0)->isChecked());

        // The labels hand their focus to their edits.
        const std::pair<const char *, const char *> buddies[] = {{"LTemplateFile", "ETemplateFile"},
                                                                 {"LOutput", "EOutput"},
                                                                 {"LFileExt", "EFileExt"},
                                                                 {"LMervoIni", "EMervoIni"}};
        // Each label must hand its accelerator focus to the edit beside it.
        for (const auto &[label, buddy] : buddies) QCOMPARE(control<QLabel>(label)->buddy(), control(buddy));

        for (const char *name : {"ETemplateFile", "EOutput", "EFileExt", "EMervoIni", "ECommandLine"})
            QVERIFY(edit(name)->text().isEmpty());
        for (const char *name : {"CBAppendOutputFile", "CBKeepGoing", "CBVerbose"}) QVERIFY(!box(name)->isChecked());
        QVERIFY(dialogs_.messages.isEmpty());
    }

    void appendBoxHasTheFocusAtStart() {
        showAndActivate();
        QCOMPARE(QApplication::focusWidget(), control("CBAppendOutputFile"));
    }

    void tabVisitsTheControlsInOrder_data() {
        QTest::addColumn<int>("selected");
        QTest::newRow("first process item") << 0;
        QTest::newRow("last process item") << 2;
    }
    void tabVisitsTheControlsInOrder() {
        QFETCH(int, selected);
        // Only the checked radio item is a Tab stop, so each row expects its own item in the
        // chain.
        processItem(selected)->setChecked(true);
        showAndActivate();
        const QString item = QStringLiteral("RGProcessItem%1").arg(selected);
        const QStringList order = {"ETemplateFile",      "BBrowseTemplate", "EOutput",   "BBrowseOutput",
                                   "CBAppendOutputFile", "EFileExt",        item,        "ECommandLine",
                                   "BExecute",           "CBKeepGoing",     "CBVerbose", "EMervoIni",
                                   "BBrowseMervoIni"};

        edit("ETemplateFile")->setFocus();
        QStringList forward{QApplication::focusWidget()->objectName()};
        // The chain has 13 stops, so 13 Tab presses from ETemplateFile visit every control and
        // arrive back at ETemplateFile.
        for (int i = 0; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            forward << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(forward, order + QStringList{order.first()});  // and round again

        QStringList backward{QApplication::focusWidget()->objectName()};
        for (int i = 0; i < order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            backward << QApplication::focusWidget()->objectName();
        }
        // Going backward from the same start visits the chain in reverse, starting with
        // BBrowseMervoIni.
        QStringList reversed(order.rbegin(), order.rend());
        QCOMPARE(backward, QStringList{order.first()} + reversed);
    }

    void arrowKeysMoveThroughTheProcessChoices() {
        // A template is typed first, so the rebuilds caused by the arrow keys show no message.
        type("ETemplateFile", QStringLiteral("t"));
        showAndActivate();
        processItem(0)->setFocus();
        // Down moves the check from item 0 to item 1 and then to item 2. Only item 2 adds -r.
        QTest::keyClick(processItem(0), Qt::Key_Down);
        QCOMPARE(form_->processChoice(), ProcessChoice::EntireFolder);
        QTest::keyClick(processItem(1), Qt::Key_Down);
        QCOMPARE(form_->processChoice(), ProcessChoice::FolderAndSubfolders);
        QCOMPARE(commandLine(), QStringLiteral(" -t \"t\" -r"));
    }

    void acceleratorsReachTheirControls_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("focused");
        QTest::addColumn<QString>("toggled");  // the check box the key switches, if any
        QTest::newRow("Alt+T") << int(Qt::Key_T) << "ETemplateFile"
                               << "";
        QTest::newRow("Alt+O") << int(Qt::Key_O) << "EOutput"
                               << "";
        QTest::newRow("Alt+E") << int(Qt::Key_E) << "EFileExt"
                               << "";
        QTest::newRow("Alt+A") << int(Qt::Key_A) << "CBAppendOutputFile"
                               << "CBAppendOutputFile";
        QTest::newRow("Alt+K") << int(Qt::Key_K) << "CBKeepGoing"
                               << "CBKeepGoing";
        QTest::newRow("Alt+V") << int(Qt::Key_V) << "CBVerbose"
                               << "CBVerbose";
    }
    void acceleratorsReachTheirControls() {
        QFETCH(int, key);
        QFETCH(QString, focused);
        QFETCH(QString, toggled);
        showAndActivate();
        // EMervoIni has no accelerator of its own, so each key must move the focus away from it.
        edit("EMervoIni")->setFocus();
        QTest::keyClick(form_.get(), Qt::Key(key), Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), focused);
        // A check box's accelerator clicks it, after the button's short press.
        if (!toggled.isEmpty()) QTRY_VERIFY(box(toggled.toLatin1().constData())->isChecked());
    }

    // Each change rebuilds; the order of the options is fixed.
    void optionStringFollowsTheForm() {
        // Only the template option is present. A path is always wrapped in double quotes.
        type("ETemplateFile", QStringLiteral("/home/qa/templates/report.html"));
        QCOMPARE(commandLine(), QStringLiteral(" -t \"/home/qa/templates/report.html\""));

        type("EOutput", QStringLiteral("/srv/out/"));
        type("EFileExt", QStringLiteral(".txt"));
        click("CBKeepGoing");
        click("CBVerbose");
        // The order is fixed: -t, -c, -o, -e, then -r, -k, -v. A plain extension such as ".txt" is
        // not quoted.
        QCOMPARE(commandLine(),
                 QStringLiteral(" -t \"/home/qa/templates/report.html\" -o \"/srv/out/\" -e .txt -k -v"));

        type("EMervoIni", QStringLiteral("/etc/zanmor/mervo.ini"));
        click("RGProcessItem2");
        QCOMPARE(commandLine(), QStringLiteral(" -t \"/home/qa/templates/report.html\" -c \"/etc/zanmor/mervo.ini\" -o "
                                               "\"/srv/out/\" -e .txt -r -k -v"));
        click("CBKeepGoing");
        // Unchecking keep-going drops -k, and item 1 drops -r, while the other options keep their
        // places.
        click("RGProcessItem1");
        QCOMPARE(commandLine(), QStringLiteral(" -t \"/home/qa/templates/report.html\" -c \"/etc/zanmor/mervo.ini\" -o "
                                               "\"/srv/out/\" -e .txt -v"));
        QVERIFY(dialogs_.messages.isEmpty());
    }

    void browsingTheTemplate_data() {
        QTest::addColumn<QString>("extensionBefore");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("extensionAfter");
        QTest::addColumn<QString>("options");
        // The template's extension fills the extension box only when that box is empty. A dot in a
        // folder name, as in "/home/qa.d/report", is not taken as an extension.
        QTest::newRow("html, no extension yet") << ""
                                                << "/home/qa/report.html"
                                                << ".html"
                                                << " -t \"/home/qa/report.html\" -e .html";
        QTest::newRow("extension kept") << ".txt"
                                        << "/home/qa/report.html"
                                        << ".txt"
                                        << " -t \"/home/qa/report.html\" -e .txt";
        QTest::newRow("no extension") << ""
                                      << "/home/qa.d/report"
                                      << ""
                                      << " -t \"/home/qa.d/report\"";
        // A cancelled browse changes no text and causes no rebuild. The command line stays empty
        // without the message, because there is no template.
        QTest::newRow("cancelled") << ".txt"
                                   << ""
                                   << ".txt"
                                   << "";
    }
    void browsingTheTemplate() {
        QFETCH(QString, extensionBefore);
        QFETCH(QString, chosen);
        QFETCH(QString, extensionAfter);
        QFETCH(QString, options);
        {
            // The blocker sets the starting extension without a rebuild, which would otherwise
            // report the missing template.
            const QSignalBlocker quiet(edit("EFileExt"));
            edit("EFileExt")->setText(extensionBefore);
        }
        dialogs_.fileAnswers = {chosen};
        click("BBrowseTemplate");
        QCOMPARE(dialogs_.filesAsked, QList<FileChoice>{FileChoice::Template});
        QCOMPARE(edit("ETemplateFile")->text(), chosen);
        QCOMPARE(edit("EFileExt")->text(), extensionAfter);
        QCOMPARE(commandLine(), options);
        QVERIFY(dialogs_.messages.isEmpty());
    }

    void browsingTheIniFile() {
        type("ETemplateFile", QStringLiteral("t.txt"));
        // The second answer is empty, so the second browse is cancelled.
        dialogs_.fileAnswers = {QStringLiteral("/opt/zanmor/mervo.ini"), QString()};
        click("BBrowseMervoIni");
        QCOMPARE(edit("EMervoIni")->text(), QStringLiteral("/opt/zanmor/mervo.ini"));
        QCOMPARE(commandLine(), QStringLiteral(" -t \"t.txt\" -c \"/opt/zanmor/mervo.ini\""));
        click("BBrowseMervoIni");  // cancelled: nothing changes
        QCOMPARE(edit("EMervoIni")->text(), QStringLiteral("/opt/zanmor/mervo.ini"));
        QCOMPARE(dialogs_.filesAsked, (QList<FileChoice>{FileChoice::MervoIni, FileChoice::MervoIni}));
    }

    void browsingTheOutput_data() {
        QTest::addColumn<bool>("append");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("extension");
        // A folder gets a trailing "/", except "/", which already ends in one. A cancelled folder
        // browse leaves "/old/".
        QTest::newRow("folder") << false << "/srv/out"
                                << "/srv/out/"
                                << ".txt";
        QTest::newRow("root folder") << false << "/"
                                     << "/"
                                     << ".txt";
        QTest::newRow("folder cancelled") << false << ""
                                          << "/old/"
                                          << ".txt";
        // In append mode the chosen file's extension replaces the one in the box, or empties the
        // box when the file has none.
        QTest::newRow("append: file") << true << "/srv/out/all.csv"
                                      << "/srv/out/all.csv"
                                      << ".csv";
        QTest::newRow("append: file without extension") << true << "/srv/out/all"
                                                        << "/srv/out/all"
                                                        << "";
        // "/old/report.txt" comes from checking append at the start of the test, which turned
        // "/old/" into a report file; cancelling leaves it that way.
        QTest::newRow("append: cancelled") << true << ""
                                           << "/old/report.txt"
                                           << ".txt";
    }
    void browsingTheOutput() {
        QFETCH(bool, append);
        QFETCH(QString, answer);
        QFETCH(QString, output);
        QFETCH(QString, extension);
        type("ETemplateFile", QStringLiteral("t"));
        type("EFileExt", QStringLiteral(".txt"));
        type("EOutput", QStringLiteral("/old/"));
        if (append) click("CBAppendOutputFile");
        (append ? dialogs_.fileAnswers : dialogs_.folderAnswers) = {answer};
        click("BBrowseOutput");
        if (append) {
            QCOMPARE(dialogs_.filesAsked, QList<FileChoice>{FileChoice::Output});
            QVERIFY(dialogs_.foldersAsked.isEmpty());
        } else {
            QCOMPARE(dialogs_.foldersAsked, QStringList{"Select output directory"});
            QVERIFY(dialogs_.filesAsked.isEmpty());
        }
        QCOMPARE(edit("EOutput")->text(), output);
        QCOMPARE(edit("EFileExt")->text(), extension);
        // In append mode -a takes the place of -e, and without append an empty extension adds no
        // option.
        const QString expected = QStringLiteral(" -t \"t\" -o \"%1\"").arg(output) +
                                 (append                ? QStringLiteral(" -a")
                                  : extension.isEmpty() ? QString()
                                                        : QStringLiteral(" -e ") + extension);
        QCOMPARE(commandLine(), expected);
    }

    // Appending makes the output a report file in the output folder and back.
    void appendToggleBothWays_data() {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("appended");
        QTest::addColumn<QString>("restored");
        // Checking append adds "report" and the extension to the output as plain text. Unchecking
        // keeps everything up to and including the last "/".
        QTest::newRow("folder") << "/srv/out/"
                                << ".txt"
                                << "/srv/out/report.txt"
                                << "/srv/out/";
        QTest::newRow("no output") << ""
                                   << ".txt"
                                   << "report.txt"
                                   << "";
        QTest::newRow("no extension") << "/srv/out/"
                                      << ""
                                      << "/srv/out/report"
                                      << "/srv/out/";
        // Because no "/" is inserted, "/srv/out" becomes "/srv/outreport.txt", and unchecking cuts
        // that back to "/srv/".
        QTest::newRow("folder without slash") << "/srv/out"
                                              << ".txt"
                                              << "/srv/outreport.txt"
                                              << "/srv/";
    }
    void appendToggleBothWays() {
        QFETCH(QString, output);
        QFETCH(QString, extension);
        QFETCH(QString, appended);
        QFETCH(QString, restored);
        type("ETemplateFile", QStringLiteral("/t/r.txt"));
        type("EOutput", output);
        type("EFileExt", extension);

        click("CBAppendOutputFile");
        QCOMPARE(edit("EOutput")->text(), appended);
        QCOMPARE(commandLine(), QStringLiteral(" -t \"/t/r.txt\" -o \"%1\" -a").arg(appended));

        click("CBAppendOutputFile");
        QCOMPARE(edit("EOutput")->text(), restored);
        QString back = QStringLiteral(" -t \"/t/r.txt\"");
        if (!restored.isEmpty()) back += QStringLiteral(" -o \"%1\"").arg(restored);
        if (!extension.isEmpty()) back += QStringLiteral(" -e ") + extension;
        QCOMPARE(commandLine(), back);
        QVERIFY(dialogs_.messages.isEmpty());
    }

    // Unchecking when the output is already a folder leaves the text as it
    // is; the option string must still lose its -a.
    void uncheckingAppendAlwaysDropsTheAppendOption() {
        type("ETemplateFile", QStringLiteral("t"));
        click("CBAppendOutputFile");
        // The output is typed after append was checked, so it is a folder while append is on.
        type("EOutput", QStringLiteral("/srv/out/"));
        QCOMPARE(commandLine(), QStringLiteral(" -t \"t\" -o \"/srv/out/\" -a"));
        click("CBAppendOutputFile");
        // The text already ends in "/", so unchecking has nothing to cut off.
        QCOMPARE(edit("EOutput")->text(), QStringLiteral("/srv/out/"));
        QCOMPARE(commandLine(), QStringLiteral(" -t \"t\" -o \"/srv/out/\""));
    }

    void executeAsksForWhatTheProcessChoiceNeeds_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("options");
        // Item 0 asks for a scan file. Items 1 and 2 ask for a folder, and only item 2 adds -r.
        // The target reaches the launcher apart from the options.
        QTest::newRow("individual scan file") << 0 << "/scans/a.scn"
                                              << " -t \"t\"";
        QTest::newRow("entire folder") << 1 << "/scans"
                                       << " -t \"t\"";
        QTest::newRow("folder and sub-folders") << 2 << "/scans"
                                                << " -t \"t\" -r";
    }
    void executeAsksForWhatTheProcessChoiceNeeds() {
        QFETCH(int, item);
        QFETCH(QString, target);
        QFETCH(QString, options);
        type("ETemplateFile", QStringLiteral("t"));
        click(QStringLiteral("RGProcessItem%1").arg(item).toLatin1().constData());
        QCOMPARE(commandLine(), options);
        dialogs_.fileAnswers = {target};
        dialogs_.folderAnswers = {target};
        click("BExecute");
        if (item == 0) {
            QCOMPARE(dialogs_.filesAsked, QList<FileChoice>{FileChoice::ScanFile});
            QVERIFY(dialogs_.foldersAsked.isEmpty());
        } else {
            QCOMPARE(dialogs_.foldersAsked, QStringList{"Select scan files directory"});
            QVERIFY(dialogs_.filesAsked.isEmpty());
        }
        QCOMPARE(launcher_.runs.size(), 1);
        // The launcher receives the command-line text and the chosen target as two separate
        // arguments.
        QCOMPARE(launcher_.runs.first(), std::make_pair(options, target));
        // The message names the terminal and the process id from the launcher's result.
        QCOMPARE(dialogs_.messages,
                 QStringList{"Started the terminal /usr/bin/xterm (process id 4242) to run prosil."});
    }

    void cancellingExecuteRunsNothing() {
        type("ETemplateFile", QStringLiteral("t"));
        // Both queues are empty, so the file question for item 0 and the folder question for item
        // 2 both come back cancelled.
        for (int item : {0, 2}) {
            click(QStringLiteral("RGProcessItem%1").arg(item).toLatin1().constData());
            click("BExecute");
        }
        QCOMPARE(dialogs_.filesAsked.size(), 1);
        QCOMPARE(dialogs_.foldersAsked.size(), 1);
        QVERIFY(launcher_.runs.isEmpty());
        QVERIFY(dialogs_.messages.isEmpty());
    }

    void executeSaysWhyNothingStarted() {
        type("ETemplateFile", QStringLiteral("t"));
        launcher_.result = {false, 0, QStringLiteral("/usr/bin/xterm"), QStringLiteral("the reason")};
        dialogs_.fileAnswers = {QStringLiteral("/scans/a.scn")};
        click("BExecute");
        // A failed start shows the launcher's reason inside "prosil was not started: ...".
        QCOMPARE(dialogs_.messages, QStringList{"prosil was not started: the reason."});
    }

    // A command line edited by hand is what runs, until a change rebuilds it.
    void handEditedCommandLineRunsUntilTheNextRebuild() {
        type("ETemplateFile", QStringLiteral("/t/r.txt"));
        // Keys typed into the command line itself change it without a rebuild.
        QTest::keyClick(edit("ECommandLine"), Qt::Key_End);
        QTest::keyClicks(edit("ECommandLine"), QStringLiteral(" -g -d"));
        const QString edited = QStringLiteral(" -t \"/t/r.txt\" -g -d");
        dialogs_.fileAnswers = {QStringLiteral("/scans/a.scn"), QStringLiteral("/scans/b.scn"),
                                QStringLiteral("/scans/c.scn")};
        click("BExecute");
        // A second Execute still sends the hand-edited text.
        click("BExecute");
        // Checking Verbose rebuilds the line, which discards " -g -d".
        click("CBVerbose");
        click("BExecute");
        const QList<std::pair<QString, QString>> runs = {
            {edited, "/scans/a.scn"}, {edited, "/scans/b.scn"}, {" -t \"/t/r.txt\" -v", "/scans/c.scn"}};
        QCOMPARE(launcher_.runs, runs);
    }

    // While there is no template, every rebuild says so and empties the
    // command line.
    void everyRebuildWithoutTemplateSaysSo() {
        // Each change is a single key or click, so it causes exactly one rebuild, and exactly one
        // message is expected.
        const std::pair<const char *, std::function<void()>> changes[] = {
            {"template cleared", [&] { type("ETemplateFile", QString()); }},
            {"output typed", [&] { type("EOutput", QStringLiteral("o")); }},
            {"extension typed", [&] { type("EFileExt", QStringLiteral("x")); }},
            {"ini typed", [&] { type("EMervoIni", QStringLiteral("i")); }},
            {"keep going", [&] { click("CBKeepGoing"); }},
            {"verbose", [&] { click("CBVerbose"); }},
            {"process choice", [&] { click("RGProcessItem1"); }},
            {"append", [&] { click("CBAppendOutputFile"); }},
            {"append off", [&] { click("CBAppendOutputFile"); }},
        };
        // The first change clears this template, and every later change happens while the template
        // box is still empty.
        type("ETemplateFile", QStringLiteral("t"));
        QVERIFY(!commandLine().isEmpty());
        for (const auto &[what, change] : changes) {
            dialogs_.messages.clear();
            // "stale" is written in first, so the test shows that each rebuild empties the line
            // rather than leaving it alone.
            edit("ECommandLine")->setText(QStringLiteral("stale"));
            change();
            QVERIFY2(dialogs_.messages == QStringList{kNoTemplate}, what);
            QVERIFY2(commandLine().isEmpty(), what);
        }
    }

    void everythingTheFormPutsInTheStringIsQuotedForTheShell() {
        type("ETemplateFile", QStringLiteral("/t/a \"b\" $(c) `d` \\e.txt"));
        type("EFileExt", QStringLiteral(".$(x)"));
        QCOMPARE(commandLine(), QStringLiteral(" -t \"/t/a \\\"b\\\" \\$(c) \\`d\\` \\\\e.txt\" -e \".\\$(x)\""));
    }
};

// QTEST_MAIN creates the QApplication that the shown form needs.
QTEST_MAIN(FormTest)
#include "tst_form.moc"
