// The toolkit's dialogs as the form gets them: one file dialog with the
// saved-scan filter for every file choice, the folder chooser with its title,
// and the message box. A timer answers each dialog in place of a user.
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

#include "dialogs.h"

using namespace prosilconf;

namespace {

// Runs `answer` on the dialog about to be shown, once it is modal. Checks
// belong after the dialog has returned, so that a failure cannot leave it open.
template <typename Dialog>
void answerNextDialog(std::function<void(Dialog &)> answer) {
    QTimer::singleShot(0, [answer] {
        QWidget *shown = QApplication::activeModalWidget();
        if (auto *dialog = qobject_cast<Dialog *>(shown)) {
            answer(*dialog);
        } else if (shown) {
            shown->close();
        }
    });
}

// What a file dialog looked like while it was shown.
struct Seen {
    QString name, title, suffix;
    QStringList filters;
    int mode = -1;

    void note(const QFileDialog &d) {
        name = d.objectName();
        title = d.windowTitle();
        suffix = d.defaultSuffix();
        filters = d.nameFilters();
        mode = d.fileMode();
    }
};

}  // namespace

class DialogsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QWidget window_;

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        window_.setWindowTitle(QStringLiteral("Prosil Configuration"));
        QFile scan(dir_.filePath("a.scn"));
        QVERIFY(scan.open(QIODevice::WriteOnly));
    }

    void oneFileDialogServesEveryChoice_data() {
        QTest::addColumn<int>("purpose");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("chosen");
        QTest::newRow("scan file") << int(FileChoice::ScanFile) << int(QFileDialog::ExistingFile) << "a.scn"
                                   << "a.scn";
        QTest::newRow("template") << int(FileChoice::Template) << int(QFileDialog::ExistingFile) << "a.scn"
                                  << "a.scn";
        QTest::newRow("output, not there yet")
            << int(FileChoice::Output) << int(QFileDialog::AnyFile) << "new report.txt"
            << "new report.txt";
        QTest::newRow("cancelled") << int(FileChoice::MervoIni) << int(QFileDialog::ExistingFile) << ""
                                   << "";
    }
    void oneFileDialogServesEveryChoice() {
        QFETCH(int, purpose);
        QFETCH(int, mode);
        QFETCH(QString, typed);
        QFETCH(QString, chosen);
        QtDialogs dialogs;
        for (int round = 0; round < 2; ++round) {
            Seen seen;
            answerNextDialog<QFileDialog>([&](QFileDialog &dialog) {
                seen.note(dialog);
                if (typed.isEmpty()) {
                    dialog.reject();
                    return;
                }
                dialog.setDirectory(dir_.path());
                dialog.selectFile(typed);
                static_cast<QDialog &>(dialog).accept();  // as the Open button does
            });
            const QString answer = dialogs.chooseFile(&window_, FileChoice(purpose));
            QCOMPARE(answer, chosen.isEmpty() ? QString() : dir_.filePath(chosen));
            QCOMPARE(seen.name, QStringLiteral("OpenDialog1"));
            QCOMPARE(seen.filters, (QStringList{"Saved Scans (*.scn)", "All Files (*)"}));
            QCOMPARE(seen.suffix, QStringLiteral("scn"));
            QCOMPARE(seen.mode, mode);
        }
        QCOMPARE(window_.findChildren<QFileDialog *>().size(), 1);  // the same dialog both times
    }

    void folderChooserCarriesItsTitle() {
        QtDialogs dialogs;
        Seen seen;
        answerNextDialog<QFileDialog>([&](QFileDialog &dialog) {
            seen.note(dialog);
            dialog.setDirectory(dir_.path());
            dialog.selectFile(dir_.path());
            static_cast<QDialog &>(dialog).accept();
        });
        QCOMPARE(dialogs.chooseFolder(&window_, QStringLiteral("Select scan files directory")), dir_.path());
        QCOMPARE(seen.title, QStringLiteral("Select scan files directory"));
        QCOMPARE(seen.mode, int(QFileDialog::Directory));
    }

    void messagesShowInABoxTitledLikeTheWindow() {
        QtDialogs dialogs;
        QString text, title;
        answerNextDialog<QMessageBox>([&](QMessageBox &box) {
            text = box.text();
            title = box.windowTitle();
            box.accept();
        });
        dialogs.showMessage(&window_, QStringLiteral("You must choose a template file first"));
        QCOMPARE(text, QStringLiteral("You must choose a template file first"));
        QCOMPARE(title, QStringLiteral("Prosil Configuration"));
    }
};

QTEST_MAIN(DialogsTest)
#include "tst_dialogs.moc"
