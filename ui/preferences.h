#pragma once

#include <QDialog>

#include <functional>

#include "ui_preferences.h"

// The Preferences dialog, and the one writer of the program's settings: the general options, the
// output format of synced songs and the two folders. The main window keeps one for its whole life.
class Preferences : public QDialog
{
    Q_OBJECT

public:
    // The steps that need a person. The real program shows the boxes; tests answer them.
    struct Prompts {
        // The folder the user picked, or an empty string when the chooser was cancelled.
        std::function<QString(QWidget *parent, const QString &title, const QString &startFolder)> chooseFolder;
        std::function<void(QWidget *parent, const QString &title, const QString &text)> warn;
        // Runs the dialog modally and returns its result.
        std::function<int(QDialog *dialog)> run;
    };

    Preferences();
    ~Preferences() override;

    // Shows the stored settings, or their defaults, writes them all back so that every key exists
    // before anyone else reads one, then connects the dialog's own controls. Call it once.
    void initialize();

    // Replaces the prompts that are set in prompts; the others stay as they are.
    void setPrompts(const Prompts &prompts);

    // The user's music folder: the folders' defaults lie in it.
    static QString musicFolder();

    // A folder as the person typed it, made whole: a leading "~" is the home folder. Empty when
    // the text names no folder of its own, being empty or relative, which would put the folder
    // wherever the program happened to be started.
    static QString typedFolder(const QString &text);
    // A folder as the settings hold it: a relative one, from an older settings file, lies in the
    // home folder; an empty one is the default.
    static QString storedFolder(const QString &stored, const QString &fallback);

public slots:
    // Shows the folders, the options and the output format anew from the store and runs the
    // dialog, so that each opening shows what the settings hold.
    int exec() override;
    // Save: refused, with a warning, while a folder is empty or relative; the dialog stays open.
    // Otherwise the folders are shown whole, the dialog closes and the settings are written.
    void accept() override;

private slots:
    void writeSettings();
    void browseForTunelarkDir();
    void browseForItunesDir();
    void formatOptionMp3Toggled(bool checked);
    void formatOptionAacToggled(bool checked);

private:
    void readFolderSettings();
    void readOutputSettings();
    void readGeneralSettings();
    void browseForDir(QLineEdit *edit, const QString &title);
    // False, after the warning, when the edit names no whole folder; else shows the whole one.
    bool takeFolder(QLineEdit *edit, const QString &name);

    Ui_Preferences ui;
    Prompts prompts;
};

