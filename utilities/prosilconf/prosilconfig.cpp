/*
 * Builds the configuration window, keeps its command line edit in step with the controls, and
 * hands that line to the launcher. Construction creates the controls, lays them out, connects them
 * and then chains the tab order. Every edit, switch or process change ends in
 * BBuildCommandLineClick, which rebuilds the options from choices() through buildOptionString.
 * Execute asks Dialogs for a scan file or folder and runs the command line edit's text as it
 * stands, so the user's edits there hold until the next rebuild overwrites them. Dialogs and
 * launcher are held by reference and must outlive the window.
 */
#include "prosilconfig.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFocusEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <iterator>
#include <utility>

#include "dialogs.h"
#include "launcher.h"

namespace prosilconf {

namespace {

// Widgets are made without a parent and get one when the layout on this window takes them in.
template <typename Widget, typename... Args>
Widget *named(const char *name, Args &&...args) {
    auto *widget = new Widget(std::forward<Args>(args)...);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// The buddy lets the label's & shortcut move focus to the edit.
QLabel *labelFor(const char *name, const QString &text, QWidget *buddy) {
    auto *label = named<QLabel>(name, text);
    label->setBuddy(buddy);
    return label;
}

QPushButton *browseButton(const char *name) {
    auto *button = named<QPushButton>(name, QStringLiteral("..."));
    // Wide enough for the dots and no wider: it belongs to the edit beside it.
    button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
    return button;
}

}  // namespace

// The steps must run in this order, because the later ones use the pointers that buildControls
// sets.
TProsilConfig::TProsilConfig(Dialogs &dialogs, Launcher &launcher, QWidget *parent)
    : QWidget(parent), dialogs_(dialogs), launcher_(launcher) {
    setObjectName(QStringLiteral("ProsilConfig"));
    setWindowTitle(QStringLiteral("Prosil Configuration"));
    buildControls();
    layOutControls();
    connectHandlers();
    chainTabOrder();
    resize(490, 321);
    // Focus starts on the append box.
    CBAppendOutputFile->setFocus();
}

void TProsilConfig::buildControls() {
    ETemplateFile = named<QLineEdit>("ETemplateFile");
    LTemplateFile = labelFor("LTemplateFile", QStringLiteral("&Template File:"), ETemplateFile);
    BBrowseTemplate = browseButton("BBrowseTemplate");

    EOutput = named<QLineEdit>("EOutput");
    LOutput = labelFor("LOutput", QStringLiteral("&Output:"), EOutput);
    BBrowseOutput = browseButton("BBrowseOutput");

    CBAppendOutputFile = named<QCheckBox>("CBAppendOutputFile", QStringLiteral("&Append to output file"));
    EFileExt = named<QLineEdit>("EFileExt");
    LFileExt = labelFor("LFileExt", QStringLiteral("Output file &extension:"), EFileExt);

    RGProcess = named<QGroupBox>("RGProcess", QStringLiteral("Process:"));
    // Button ids 0, 1 and 2 equal the ProcessChoice values, which processChoice() relies on when
    // it casts the checked id.
    processButtons_ = new QButtonGroup(RGProcess);
    const char *const items[] = {"Individual scan file", "Entire folder", "Entire folder and sub-folders"};
    auto *itemColumn = new QVBoxLayout(RGProcess);
    for (int i = 0; i < 3; ++i) {
        auto *item = new QRadioButton(QLatin1String(items[i]));
        item->setObjectName(QStringLiteral("RGProcessItem%1").arg(i));
        // The window watches each item's focus so that eventFilter can redirect Tab to the checked
        // item.
        item->installEventFilter(this);
        processButtons_->addButton(item, i);
        itemColumn->addWidget(item);
    }
    // This happens before connectHandlers runs, so building the window triggers neither a rebuild
    // nor the missing template message.
    processButtons_->button(static_cast<int>(ProcessChoice::IndividualFile))->setChecked(true);

    ECommandLine = named<QLineEdit>("ECommandLine");
    BExecute = named<QPushButton>("BExecute", QStringLiteral("Execute"));

    CBKeepGoing = named<QCheckBox>("CBKeepGoing", QStringLiteral("&Keep going (ignore errors)"));
    CBVerbose = named<QCheckBox>("CBVerbose", QStringLiteral("&Verbose mode"));

    EMervoIni = named<QLineEdit>("EMervoIni");
    LMervoIni = labelFor("LMervoIni", QStringLiteral("Mervo.ini:"), EMervoIni);
    BBrowseMervoIni = browseButton("BBrowseMervoIni");
}

void TProsilConfig::layOutControls() {
    // Top to bottom in the order Tab visits the controls: what to read and
    // write, how to pick the scans, the command and its Execute button, then
    // the switches and the engine configuration that are seldom changed.
    auto *grid = new QGridLayout(this);
    // Only the edit column grows with the window.
    grid->setColumnStretch(1, 1);
    int row = 0;
    // Puts the label, edit and browse button on one row, then moves to the next row.
    const auto pathRow = [&](QLabel *label, QLineEdit *edit, QPushButton *browse) {
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(browse, row, 2);
        ++row;
    };
    pathRow(LTemplateFile, ETemplateFile, BBrowseTemplate);
    pathRow(LOutput, EOutput, BBrowseOutput);

    auto *outputSwitches = new QHBoxLayout;
    outputSwitches->addWidget(CBAppendOutputFile);
    outputSwitches->addStretch(1);
    outputSwitches->addWidget(LFileExt);
    // About twelve characters wide, which is enough for an extension.
    EFileExt->setMaximumWidth(EFileExt->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 12);
    outputSwitches->addWidget(EFileExt);
    // Spans columns 1 and 2, under the edits and buttons; the process box below does the same.
    grid->addLayout(outputSwitches, row++, 1, 1, 2);

    grid->addWidget(RGProcess, row++, 1, 1, 2);

    auto *command = new QHBoxLayout;
    command->addWidget(ECommandLine, 1);
    command->addWidget(BExecute);
    grid->addLayout(command, row++, 0, 1, 3);

    auto *rule = new QFrame;
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);
    grid->addWidget(rule, row++, 0, 1, 3);

    auto *runSwitches = new QHBoxLayout;
    runSwitches->addWidget(CBKeepGoing);
    runSwitches->addSpacing(24);
    runSwitches->addWidget(CBVerbose);
    runSwitches->addStretch(1);
    grid->addLayout(runSwitches, row++, 1, 1, 2);

    pathRow(LMervoIni, EMervoIni, BBrowseMervoIni);
    // A stretching empty row below the last one keeps the controls at the top of a taller window.
    grid->setRowStretch(row, 1);

    // Never smaller than 360 x 220, nor than the controls need to stay readable.
    setMinimumSize(QSize(360, 220).expandedTo(grid->minimumSize()));
}

void TProsilConfig::connectHandlers() {
    connect(BBrowseTemplate, &QPushButton::clicked, this, &TProsilConfig::BBrowseTemplateClick);
    connect(BBrowseOutput, &QPushButton::clicked, this, &TProsilConfig::BBrowseOutputClick);
    connect(BBrowseMervoIni, &QPushButton::clicked, this, &TProsilConfig::BBrowseMervoIniClick);
    connect(BExecute, &QPushButton::clicked, this, &TProsilConfig::BExecuteClick);
    connect(CBAppendOutputFile, &QCheckBox::toggled, this, &TProsilConfig::CBAppendOutputFileChange);
    // idToggled fires both for the item losing its check and for the one gaining it; acting only
    // on the gain gives one rebuild per change.
    connect(processButtons_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked) RGProcessClick();
    });
    // Whatever changes an edit or a switch, typing or a handler, rebuilds the
    // option string.
    for (QLineEdit *edit : {ETemplateFile, EOutput, EFileExt, EMervoIni}) {
        // While the template edit is empty, each such change also shows the missing template
        // message.
        connect(edit, &QLineEdit::textChanged, this, &TProsilConfig::BBuildCommandLineClick);
    }
    for (QCheckBox *box : {CBKeepGoing, CBVerbose}) {
        connect(box, &QCheckBox::toggled, this, &TProsilConfig::BBuildCommandLineClick);
    }
}

void TProsilConfig::chainTabOrder() {
    QWidget *const order[] = {ETemplateFile,
                              BBrowseTemplate,
                              EOutput,
                              BBrowseOutput,
                              CBAppendOutputFile,
                              EFileExt,
                              processButtons_->button(0),
                              processButtons_->button(1),
                              processButtons_->button(2),
                              ECommandLine,
                              BExecute,
                              CBKeepGoing,
                              CBVerbose,
                              EMervoIni,
                              BBrowseMervoIni};
    // Links each neighbouring pair: 15 widgets give 14 links.
    for (size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

// Example: the items are chained 0, 1, 2, so Tab from EFileExt reaches item 0 first. With item 2
// checked, focus moves on to item 2 and the original event is swallowed. Focus gained by a click,
// or for any other reason, passes through unchanged.
bool TProsilConfig::eventFilter(QObject *watched, QEvent *event) {
    // Tab enters the process choices at whichever item the chain reaches
    // first; send it on to the selected item, which is where a user expects
    // to land and where the arrow keys start from.
    if (event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        auto *item = qobject_cast<QAbstractButton *>(watched);
        QAbstractButton *selected = processButtons_->checkedButton();
        if (item && selected && item != selected &&
            (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)) {
            selected->setFocus(reason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The group is exclusive and an item is checked from construction on, so the id is always 0, 1 or
// 2.
ProcessChoice TProsilConfig::processChoice() const { return static_cast<ProcessChoice>(processButtons_->checkedId()); }

// A snapshot of the controls as they are now; nothing is cached between calls.
OptionChoices TProsilConfig::choices() const {
    OptionChoices c;
    c.templateFile = ETemplateFile->text();
    c.mervoIni = EMervoIni->text();
    c.output = EOutput->text();
    c.extension = EFileExt->text();
    c.append = CBAppendOutputFile->isChecked();
    c.process = processChoice();
    c.keepGoing = CBKeepGoing->isChecked();
    c.verbose = CBVerbose->isChecked();
    return c;
}

void TProsilConfig::BBrowseTemplateClick() {
    const QString file = dialogs_.chooseFile(this, FileChoice::Template);
    if (file.isEmpty()) return;
    ETemplateFile->setText(file);
    if (EFileExt->text().isEmpty()) EFileExt->setText(fileExtension(file));
}

void TProsilConfig::BBrowseMervoIniClick() {
    const QString file = dialogs_.chooseFile(this, FileChoice::MervoIni);
    if (!file.isEmpty()) EMervoIni->setText(file);
}

void TProsilConfig::BBrowseOutputClick() {
    // In append mode a single file is chosen. Otherwise a folder is chosen and kept with a
    // trailing slash, so that ticking append later can add a report name inside it.
    if (CBAppendOutputFile->isChecked()) {
        const QString file = dialogs_.chooseFile(this, FileChoice::Output);
        if (file.isEmpty()) return;
        EOutput->setText(file);
        // Here the extension always follows the chosen file, unlike with a template.
        EFileExt->setText(fileExtension(file));
    } else {
        const QString folder = dialogs_.chooseFolder(this, QStringLiteral("Select output directory"));
        if (!folder.isEmpty()) EOutput->setText(withTrailingSlash(folder));
    }
}

void TProsilConfig::CBAppendOutputFileChange() {
    {
        // One rebuild below, also when the output text stays as it was, so
        // that -a comes and goes with the box.
        const QSignalBlocker quiet(EOutput);
        // Example: output /out/ with extension .html becomes /out/report.html when the box is
        // ticked, and unticking cuts it back to /out/.
        if (CBAppendOutputFile->isChecked()) {
            EOutput->setText(EOutput->text() + QStringLiteral("report") + EFileExt->text());
        } else {
            EOutput->setText(folderPart(EOutput->text()));
        }
    }
    BBuildCommandLineClick();
}

void TProsilConfig::BBuildCommandLineClick() {
    const std::optional<QString> options = buildOptionString(choices());
    // With no template the user is told so, and the command line edit is emptied.
    if (!options) dialogs_.showMessage(this, QStringLiteral("You must choose a template file first"));
    ECommandLine->setText(options.value_or(QString()));
}

void TProsilConfig::RGProcessClick() { BBuildCommandLineClick(); }

void TProsilConfig::BExecuteClick() {
    // The process choice decides whether prosil gets a single scan file or a folder.
    const QString target = processChoice() == ProcessChoice::IndividualFile
                               ? dialogs_.chooseFile(this, FileChoice::ScanFile)
                               : dialogs_.chooseFolder(this, QStringLiteral("Select scan files directory"));
    if (target.isEmpty()) return;
    // Whatever text the command line edit holds is run, including changes typed after the last
    // rebuild.
    dialogs_.showMessage(this, launchMessage(launcher_.run(ECommandLine->text(), target)));
}

}  // namespace prosilconf
