#pragma once

#include <QDialog>

#include "ui_metainfo.h"

// The "Song Information" dialog: fields for a song's artist, titles, genre, type, catalog number
// and library location. The main window builds one and keeps it; nothing fills or shows it yet.
class MetaInfo : public QDialog
{
    Q_OBJECT

public:
    MetaInfo();
    ~MetaInfo() override;

private:
    Ui_MetaInfoDialog ui;
};

