#pragma once

#include <QDialog>

#include "ui_aboutdialog.h"

// The About box: the maker's logo, the program's name and version, the credits with the build's
// date and time, and the maker's rights line. The main window makes one when it is first asked
// for and keeps it.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    AboutDialog();
    ~AboutDialog() override;

    // The credits shown by show(), as HTML.
    static QString creditsHtml();

public slots:
    // Fills the credits anew and makes the box visible. The box is application-modal, so it blocks
    // the main window until it is closed, but show() itself returns at once.
    void show();

private:
    Ui_AboutDialog ui;
};

