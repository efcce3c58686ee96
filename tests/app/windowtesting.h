#pragma once

#include <QDir>
#include <QList>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/tunelark2.h"
#include "tests/ui/dialogtesting.h"

// What the window tests share: a home folder and a settings store of their own, and a person who
// answers the window's prompts from a script and remembers what was asked.
namespace windowtesting {

struct Box {
    QMessageBox::Icon icon;
    QWidget *parent;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
};

// A temporary home folder (so the music folder, and with it the default data folder, lies in it)
// and a temporary settings store. Keep it alive while the window lives.
class ScratchHome
{
public:
    ScratchHome()
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_MUSIC_DIR");
        // No desktop keyring in the tests: the store password is read from the settings.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

    bool isValid() const { return home.isValid() && settings.isValid(); }
    QString path() const { return home.path(); }
    QString filePath(const QString &name) const { return home.filePath(name); }

private:
    QTemporaryDir home;
    dialogtesting::ScratchSettings settings;
};

// Stands in for the person at the window. Answers are used in order; a box asked for when no
// answer is left gets Cancel, so a forgotten question never closes anything.
class Person
{
public:
    QList<Box> boxes;
    QList<QMessageBox::StandardButton> answers;
    QList<QUrl> openedUrls;
    // Runs a modal dialog: what the person does in it, then the dialog's result.
    std::function<void(QDialog *)> inDialog;
    QList<QDialog *> dialogsRun;

    Tunelark2::Prompts prompts()
    {
        Tunelark2::Prompts answered;
        answered.messageBox = [this](QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                     const QString &text, QMessageBox::StandardButtons buttons) {
            boxes << Box{icon, parent, title, text, buttons};
            return answers.isEmpty() ? QMessageBox::Cancel : answers.takeFirst();
        };
        answered.getText = [](QWidget *, const QString &, const QString &, bool *ok) {
            *ok = false;
            return QString();
        };
        answered.openFileNames = [](QWidget *, const QString &, const QString &, const QString &) {
            return QStringList();
        };
        answered.openFileName = [](QWidget *, const QString &, const QString &, const QString &) {
            return QString();
        };
        answered.runDialog = [this](QDialog *dialog) {
            dialogsRun << dialog;
            if (inDialog)
                inDialog(dialog);
            return dialog->result();
        };
        answered.printDialog = [](QPrinter &, QWidget *, const QString &) { return false; };
        answered.openUrl = [this](const QUrl &url) {
            openedUrls << url;
            return true;
        };
        return answered;
    }
};

} // namespace windowtesting
