// Stand-ins for the user at the dialogs and for the terminal start, so the
// tests drive the real form without waiting for anyone.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <utility>

#include "dialogs.h"
#include "launcher.h"

namespace prosilconf::testing {

// Answers file and folder questions from queues (an empty answer cancels;
// an empty queue cancels too) and records every question and message.
class FakeDialogs final : public Dialogs {
  public:
    QStringList fileAnswers;
    QStringList folderAnswers;

    QList<FileChoice> filesAsked;
    QStringList foldersAsked;  // the titles
    QStringList messages;

    QString chooseFile(QWidget *, FileChoice purpose) override {
        filesAsked.append(purpose);
        return fileAnswers.isEmpty() ? QString() : fileAnswers.takeFirst();
    }
    QString chooseFolder(QWidget *, const QString &title) override {
        foldersAsked.append(title);
        return folderAnswers.isEmpty() ? QString() : folderAnswers.takeFirst();
    }
    void showMessage(QWidget *, const QString &text) override { messages.append(text); }
};

// Records what it was asked to run and answers with `result`.
class FakeLauncher final : public Launcher {
  public:
    LaunchResult result{true, 4242, QStringLiteral("/usr/bin/xterm"), {}};
    QList<std::pair<QString, QString>> runs;  // options, target

    LaunchResult run(const QString &options, const QString &target) override {
        runs.append({options, target});
        return result;
    }
};

}  // namespace prosilconf::testing
