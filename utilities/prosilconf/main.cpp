// prosilconf: a window that assembles a prosil command line and runs it in a
// terminal. It takes no arguments of its own.
#include <QApplication>

#include "dialogs.h"
#include "launcher.h"
#include "prosilconfig.h"

int main(int argc, char *argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("prosilconf"));

    prosilconf::QtDialogs dialogs;
    prosilconf::TerminalLauncher launcher;
    prosilconf::TProsilConfig form(dialogs, launcher);
    form.show();
    return QApplication::exec();
}
