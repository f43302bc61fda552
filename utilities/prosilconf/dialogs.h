// The dialogs the form asks questions with. The form sees only this
// interface, so tests answer in place of a user.
#pragma once

#include <QPointer>
#include <QString>

class QFileDialog;
class QWidget;

namespace prosilconf {

// What a file is chosen for.
enum class FileChoice {
    Template,
    MervoIni,
    Output,  // may name a file that does not exist yet
    ScanFile,
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;
    // A file, or an empty text when the user cancelled.
    virtual QString chooseFile(QWidget *parent, FileChoice purpose) = 0;
    // A folder, or an empty text when the user cancelled.
    virtual QString chooseFolder(QWidget *parent, const QString &title) = 0;
    virtual void showMessage(QWidget *parent, const QString &text) = 0;
};

// The toolkit's dialogs. One file dialog serves every file choice, so it
// opens where the previous choice was made.
class QtDialogs final : public Dialogs {
  public:
    QtDialogs() = default;
    ~QtDialogs() override;
    QtDialogs(const QtDialogs &) = delete;
    QtDialogs &operator=(const QtDialogs &) = delete;

    QString chooseFile(QWidget *parent, FileChoice purpose) override;
    QString chooseFolder(QWidget *parent, const QString &title) override;
    void showMessage(QWidget *parent, const QString &text) override;

  private:
    QPointer<QFileDialog> OpenDialog1;
};

}  // namespace prosilconf
