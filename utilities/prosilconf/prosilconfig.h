// The one window of prosilconf: a form that assembles a prosil command line
// and runs it. Every control carries the object name it is known by, so
// tests can find it.
#pragma once

#include <QWidget>

#include "commandline.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace prosilconf {

class Dialogs;
class Launcher;

class TProsilConfig : public QWidget {
    Q_OBJECT

  public:
    // The dialogs and the launcher must outlive the form.
    TProsilConfig(Dialogs &dialogs, Launcher &launcher, QWidget *parent = nullptr);

    ProcessChoice processChoice() const;

  public slots:
    void BBrowseTemplateClick();
    void BBrowseMervoIniClick();
    void BBrowseOutputClick();
    void CBAppendOutputFileChange();
    void BBuildCommandLineClick();
    void RGProcessClick();
    void BExecuteClick();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildControls();
    void layOutControls();
    void connectHandlers();
    void chainTabOrder();
    OptionChoices choices() const;

    Dialogs &dialogs_;
    Launcher &launcher_;

    QLabel *LTemplateFile = nullptr;
    QLineEdit *ETemplateFile = nullptr;
    QPushButton *BBrowseTemplate = nullptr;
    QLabel *LOutput = nullptr;
    QLineEdit *EOutput = nullptr;
    QPushButton *BBrowseOutput = nullptr;
    QCheckBox *CBAppendOutputFile = nullptr;
    QLabel *LFileExt = nullptr;
    QLineEdit *EFileExt = nullptr;
    QGroupBox *RGProcess = nullptr;
    QButtonGroup *processButtons_ = nullptr;
    QLineEdit *ECommandLine = nullptr;
    QPushButton *BExecute = nullptr;
    QCheckBox *CBKeepGoing = nullptr;
    QCheckBox *CBVerbose = nullptr;
    QLabel *LMervoIni = nullptr;
    QLineEdit *EMervoIni = nullptr;
    QPushButton *BBrowseMervoIni = nullptr;
};

}  // namespace prosilconf
