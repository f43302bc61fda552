/*
 * Backs the Dialogs interface with the toolkit's dialogs. One file dialog is created on the first
 * file choice, under that call's parent, and is kept for every later choice, so it reopens where
 * the last choice was made. Only its file mode changes from call to call. Folders and messages use
 * the toolkit's one-shot static dialogs.
 */
#include "dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace prosilconf {

// QPointer reads null once the dialog has been destroyed along with its parent, and deleting null
// does nothing.
QtDialogs::~QtDialogs() { delete OpenDialog1.data(); }

QString QtDialogs::chooseFile(QWidget *parent, FileChoice purpose) {
    if (!OpenDialog1) {
        OpenDialog1 = new QFileDialog(parent);
        OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
        OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
        OpenDialog1->setDefaultSuffix(QStringLiteral("scn"));
        OpenDialog1->setNameFilters({QStringLiteral("Saved Scans (*.scn)"), QStringLiteral("All Files (*)")});
    }
    OpenDialog1->setFileMode(purpose == FileChoice::Output ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (OpenDialog1->exec() != QDialog::Accepted) return {};
    const QStringList files = OpenDialog1->selectedFiles();
    // An accepted dialog with no selection yields empty text, the same answer as a cancel.
    return files.isEmpty() ? QString() : files.first();
}

QString QtDialogs::chooseFolder(QWidget *parent, const QString &title) {
    return QFileDialog::getExistingDirectory(parent, title);
}

void QtDialogs::showMessage(QWidget *parent, const QString &text) {
    QMessageBox::information(parent, parent ? parent->window()->windowTitle() : QString(), text);
}

}  // namespace prosilconf
