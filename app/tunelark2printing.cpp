// CD labels and CD case inserts for the selected albums or playlists.

#include "app/tunelark2.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QTreeWidgetItem>

#include "engine/package/albumarchive.h"
#include "ui/labelprintdialog.h"

namespace {

// The cover picture of an album is named after the digits of its catalog id: DG-2041 has
// cover2041.jpg.
QString catalogDigits(const QString &catalogId)
{
    static const QRegularExpression digits(QStringLiteral("(\\d+)"));
    return digits.match(catalogId).captured(1);
}

void print(TLPrinter &printer, bool cdLabel)
{
    if (cdLabel)
        printer.printCdLabel();
    else
        printer.printCdCaseInsert();
}

} // namespace

void Tunelark2::menuActionsPrintCdLabel()
{
    printFocusedSelection(true);
}

void Tunelark2::menuActionsPrintCdInsert()
{
    printFocusedSelection(false);
}

void Tunelark2::printFocusedSelection(bool cdLabel)
{
    const bool albums = ui.AlbumTable->hasFocus();
    if (!albums && !ui.MediaBar->hasFocus())
        return;

    int labelOption = 0;
    if (cdLabel) {
        LabelPrintDialog dialog(this);
        if (prompts.runDialog(&dialog) != QDialog::Accepted)
            return;
        labelOption = dialog.labelOption();
    }

    if (albums) {
        for (const QModelIndex &row : albumTableSelection->selectedRows()) {
            albumSelected(row);
            // An album whose package cannot be read has no songs, and so nothing to print.
            if (albumSongModel.rowCount() == 0)
                continue;
            const QVariantMap first = albumSongModel.item(0)->data(TLSongModel::SongInfoRole).toMap();
            const QString key = first.value(QStringLiteral("sourceFileBase")).toString();

            QString albumFolder;
            AlbumArchive *package = albumPackages.value(key);
            // A key that names no folder of its own would have the pictures written into the song
            // library or above it: the album is printed without its cover.
            if (package && albumKeyNamesFolder(key)) {
                if (!songLibraryDir.exists(key))
                    songLibraryDir.mkpath(key);
                albumFolder = songLibraryDir.path() + QLatin1Char('/') + key;
                // The package reader takes 8-bit paths: the file system's own encoding.
                package->extractImages(QFile::encodeName(QDir::toNativeSeparators(albumFolder)).constData());
            }

            TLPrinter printer(this);
            printer.setPrintDialog(prompts.printDialog);
            if (cdLabel)
                printer.setLabelOption(labelOption);
            const QString cover = albumFolder + QStringLiteral("/cover")
                + catalogDigits(first.value(QStringLiteral("catalogId")).toString()) + QStringLiteral(".jpg");
            if (!albumFolder.isEmpty() && QFileInfo::exists(cover))
                printer.setCoverImage(cover);
            printer.setSongs(songInfos(&albumSongModel));
            print(printer, cdLabel);
        }
        return;
    }

    for (QTreeWidgetItem *item : ui.MediaBar->selectedItems()) {
        if (!isPlaylistItem(item))
            continue;
        const QString name = item->text(0);
        TLSongModel *playlist = playlists.value(name);
        TLPrinter printer(this);
        printer.setPrintDialog(prompts.printDialog);
        printer.setTitle(name);
        if (cdLabel)
            printer.setLabelOption(labelOption);
        printer.setSongs(playlist ? songInfos(playlist) : QVariantList());
        print(printer, cdLabel);
    }
}
