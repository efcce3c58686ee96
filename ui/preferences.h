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

public slots:
    // Shows the folders and the options anew from the store and runs the dialog. The output format
    // is not read again: the format buttons keep what they showed when the dialog last closed.
    int exec() override;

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

    Ui_Preferences ui;
    Prompts prompts;
};

