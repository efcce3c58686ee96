// Import into the library and the downloads from the store.

#include "app/tunelark2.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QTableWidgetItem>
#include <QThread>
#include <QTreeWidgetItem>

#include <memory>

#include "app/storefilename.h"
#include "engine/midifile/midifileparser.h"
#include "jobs/curlwrapper.h"
#include "jobs/outsidetext.h"
#include "jobs/tldownloadthread.h"
#include "jobs/tlimportthread.h"
#include "jobs/tllistingthread.h"
#include "ui/tlprogressdialog.h"

namespace {

// libcurl's results for a listing that arrived, for a server that cannot be reached and for one
// that does not answer in time, for a listing cut off at its limit, and for one the person
// cancelled.
const int transferred = 0;
const int couldNotConnect = 7;
const int timedOut = 28;
const int listingTooLong = 63;
const int listingCancelled = 42;

// The window waits for its one job in short steps, so that the interface goes on painting and the
// progress dialog takes its Cancel. The progress the job sent just before it ended still reaches
// the dialog before the next file begins.
void runToEnd(QThread &job)
{
    job.start(QThread::InheritPriority);
    while (!job.wait(10))
        QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// The copy's own error names the file by its whole path; opening it first gives the plain reason.
bool copyFile(const QString &source, const QString &target, QString &reason)
{
    QFile file(source);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
        return false;
    }
    file.close();
    if (file.copy(target))
        return true;
    reason = file.errorString();
    return false;
}

// One line of the report after a run. The pattern is filled in one pass, so that a "%2" in a
// file name stays as it is.
QString problem(const QString &pattern, const QString &fileName, const QString &reason = QString())
{
    if (reason.isNull())
        return pattern.arg(Tunelark2::asText(fileName));
    return pattern.arg(Tunelark2::asText(fileName), Tunelark2::asText(reason));
}

// The line for an album the library holds already: a corrected package would otherwise never reach
// the library, and nobody would know why.
QString alreadyInLibrary(const QString &fileName)
{
    return problem(Tunelark2::tr("<b>%1</b> was not imported: the library holds an album of that name already. "
                                 "Delete that album first to import this file in its place."),
        fileName);
}

// One message for a whole run, so that the run is never held up by a box per file.
QString problemReport(const QStringList &problems)
{
    return Tunelark2::tr("Some files could not be added to the library:") + QLatin1String("<ul><li>")
        + problems.join(QLatin1String("</li><li>")) + QLatin1String("</li></ul>");
}

// The tick of a store file that lies in the Download folder already.
QTableWidgetItem *downloadedItem()
{
    auto *item = new QTableWidgetItem;
    item->setIcon(QIcon(QPixmap(QStringLiteral(":/images/32x32/accept.png")).scaledToWidth(16, Qt::SmoothTransformation)));
    item->setTextAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return item;
}

} // namespace

void Tunelark2::menuFileImportToLibrary()
{
    QStringList files = prompts.openFileNames(this, tr("Select Keyharbor Album or General MIDI file(s)"), QString(),
                                              tr("Music (*.bin *.mid)"));
    if (files.isEmpty())
        return;

    QStringList problems;
    for (auto file = files.begin(); file != files.end();) {
        if (!file->endsWith(QLatin1String(".mid"), Qt::CaseInsensitive)) {
            ++file;
            continue;
        }
        const QFileInfo chosen(*file);
        const QString name = chosen.fileName();
        const QString target = songLibraryDir.path() + QLatin1Char('/') + name;
        // A song of that name in the library stays as it is. A file the MIDI reader refuses would
        // join the General MIDI list and fail only when it is synced.
        QString reason;
        if (QFileInfo::exists(target)) {
            problems << problem(tr("<b>%1</b> was not copied: the song library holds a song of that name already. "
                                   "Delete that song first to import this file in its place."),
                name);
        } else if (chosen.exists() && !chosen.isFile()) {
            // A pipe or a device under a song's name would hold the copy, and the window with it,
            // for ever; a folder could only fail it.
            problems << problem(tr("<b>%1</b> was not copied: it is no regular file."), name);
        } else if (chosen.isFile() && CMidiFileParser(*file).parse() != 0) {
            problems << problem(tr("<b>%1</b> was not copied: it is no MIDI file that the library can read."), name);
        } else if (!copyFile(*file, target, reason)) {
            problems << problem(tr("<b>%1</b> could not be copied into the song library: %2."), name, reason);
        }
        file = files.erase(file);
    }
    problems += importAlbumPackages(files);
    loadAlbumLibrary();
    loadMidiLibrary();
    if (!problems.isEmpty())
        askPerson(QMessageBox::Warning, tr("Attention!"), problemReport(problems), QMessageBox::Ok, Qt::RichText);
}

QStringList Tunelark2::importAlbumPackages(const QStringList &files)
{
    QStringList problems;
    auto dialog = std::make_unique<TLProgressDialog>(this);
    dialog->setAutoAdvanceOverall(true);
    dialog->setOverallCount(files.size());
    dialog->setOverallValue(0);
    for (const QString &file : files) {
        TLImportThread job;
        job.setFileName(file);
        job.setLibraryDir(libraryDir);
        connect(&job, &TLImportThread::newProgressRange, dialog.get(), &TLProgressDialog::setRange);
        connect(&job, &TLImportThread::newProgressText, dialog.get(), &TLProgressDialog::setLabelText);
        connect(&job, &TLImportThread::newProgressValue, dialog.get(), &TLProgressDialog::setValue);
        runToEnd(job);
        disconnect(&job, nullptr, dialog.get(), nullptr);
        if (job.alreadyInLibrary())
            problems << alreadyInLibrary(QFileInfo(file).fileName());
        else if (!job.errorString().isEmpty())
            problems << problem(tr("<b>%1</b> could not be imported: %2"), QFileInfo(file).fileName(),
                                job.errorString());
        if (dialog->wasCanceled())
            break;
    }
    return problems;
}

void Tunelark2::menuActionsCheckForDownloads()
{
    TLTableWidget *table = ui.downloadTableWidget;
    table->clearContents();
    // Read anew, so that settings given after a first try count without a new start.
    readStoreSettings();
    if (!storeSettingsGiven(tr("Check for Downloads")))
        return;

    // The listing runs beside the interface: a slow or endless one can be cancelled, and the
    // window keeps painting meanwhile.
    TLListingThread job;
    job.setUrl(storeLoginUrl());
    {
        auto dialog = std::make_unique<TLProgressDialog>(this);
        dialog->setLabelText(OutsideText::progressLabel(tr("Checking the Keyharbor music store for downloads ...")));
        dialog->setRange(0, 0);
        dialog->setOverallRange(0, 0);
        connect(dialog.get(), &TLProgressDialog::canceled, &job, &TLListingThread::cancel);
        dialog->setOverallValue(0);
        runToEnd(job);
        disconnect(dialog.get(), nullptr, &job, nullptr);
    }
    const QMap<QString, QVariantList> listing = job.listing();

    if (listing.contains(QStringLiteral("files"))) {
        const QVariantList files = listing.value(QStringLiteral("files"));
        table->setRowCount(files.size());
        for (int row = 0; row < files.size(); ++row) {
            const QVariantList entry = files.at(row).toList();
            const QString name = entry.value(0).toString();
            // Only a plain name can be a file of the Download folder; any other would have the
            // tick tell of a file somewhere else.
            if (StoreFileName::isPlain(name) && QFileInfo::exists(downloadDir.path() + QLatin1Char('/') + name))
                table->setItem(row, 0, downloadedItem());
            table->setItem(row, 1, new QTableWidgetItem(name));
            table->setItem(row, 2, new QTableWidgetItem(entry.value(1).toString()));
        }
        table->repaint();

        ui.MediaBar->clearSelection();
        const QList<QTreeWidgetItem *> library =
            ui.MediaBar->findItems(QStringLiteral("LIBRARY"), Qt::MatchFixedString, 0);
        if (library.isEmpty())
            return;
        for (int i = 0; i < library.first()->childCount(); ++i) {
            QTreeWidgetItem *downloads = library.first()->child(i);
            if (downloads->text(0) == QLatin1String("Downloads")) {
                ui.MediaBar->setCurrentItem(downloads);
                mediaBarItemActivated(downloads, 0);
                return;
            }
        }
        return;
    }

    // The messages name no address: the store's address carries the account's password.
    const QString title = tr("Attention!");
    if (!listing.contains(QStringLiteral("status_code"))) {
        warningMessage(title, tr("A problem occurred while trying to connect to the Keyharbor music store."));
        return;
    }
    const int code = listing.value(QStringLiteral("status_code")).value(0).toInt();
    // The person cancelled: the empty table says what came of it.
    if (code == listingCancelled)
        return;
    // A listing came, but in no form the store client reads: an empty table would tell of an empty
    // store folder.
    if (code == transferred)
        warningMessage(title,
            tr("The listing of the Keyharbor music store's folder could not be read: none of its lines names a "
               "file or folder in the MS-DOS or Unix form that Tunelark reads."));
    else if (code == listingTooLong)
        warningMessage(title,
            tr("The Keyharbor music store sent a listing of more than %1 MB, far more than a store "
               "folder holds, so it was not read. Please try again later.")
                .arg(CurlWrapper::listingLimit / (1024 * 1024)));
    else if (code == couldNotConnect || code == timedOut)
        warningMessage(title, tr("A problem occurred connecting to the Keyharbor music store. Please ensure you are "
                                 "connected to the Internet and try again."));
    else
        warningMessage(title, tr("A problem occurred while trying to connect to the Keyharbor music store. Error "
                                 "code = %1")
                                  .arg(code));
}

void Tunelark2::menuActionsDownloadSelectedAlbum()
{
    TLTableWidget *table = ui.downloadTableWidget;
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    if (!rows.isEmpty() && !storeSettingsGiven(tr("Download")))
        return;
    auto dialog = std::make_unique<TLProgressDialog>(this);
    dialog->setOverallRange(0, rows.size());
    dialog->setOverallValue(0);

    QStringList downloaded;
    QStringList problems;
    int done = 0;
    for (const QModelIndex &row : rows) {
        const QTableWidgetItem *item = table->item(row.row(), 1);
        if (!item) {
            dialog->setOverallValue(++done);
            continue;
        }
        const QString name = item->text();
        // The reason is ours and goes in as written; only the name is escaped.
        const auto refuse = [&](const QString &why) {
            problems << problem(tr("<b>%1</b> was not downloaded: ") + why + QLatin1Char('.'), name);
            dialog->setOverallValue(++done);
        };
        if (!StoreFileName::isPlain(name)) {
            refuse(tr("the store lists it under a name that cannot be a file of the Download folder"));
            continue;
        }
        // The import would refuse these afterwards: not fetched at all, they leave the Download
        // folder as it was and cost no transfer.
        const QString libraryName = TLImportThread::libraryFileName(name);
        if (!TLImportThread::isListedName(libraryName)) {
            refuse(tr("its name does not end in \".bin\", so the album table could not list it"));
            continue;
        }
        if (!TLImportThread::keyNamesFolder(libraryName)) {
            refuse(tr("its name gives no album name that can be a folder of the library"));
            continue;
        }
        if (!CurlWrapper::fitsFileName(libraryName)) {
            refuse(tr("its name in the library would be longer than a file name may be"));
            continue;
        }

        // The listed size bounds the transfer: a server that sends more cannot fill the disk.
        const QTableWidgetItem *sizeItem = table->item(row.row(), 2);
        bool sizeListed = false;
        const qint64 listedSize = sizeItem ? sizeItem->text().toLongLong(&sizeListed) : 0;
        if (!sizeListed || listedSize < 0) {
            refuse(tr("the store lists no size for it"));
            continue;
        }

        const QString target = downloadDir.path() + QLatin1Char('/') + name;
        const QUrl account = storeLoginUrl();
        // One job per file, gone before the next one starts.
        TLDownloadThread job;
        job.setFileName(target);
        job.setUrl(StoreFileName::downloadUrl(account, name));
        job.setListedSize(listedSize);
        connect(&job, &TLDownloadThread::newProgressRange, dialog.get(), &TLProgressDialog::setRange);
        connect(&job, &TLDownloadThread::newProgressText, dialog.get(), &TLProgressDialog::setLabelText);
        connect(&job, &TLDownloadThread::newProgressValue, dialog.get(), &TLProgressDialog::setValue);
        connect(dialog.get(), &TLProgressDialog::canceled, &job, &TLDownloadThread::cancel);
        runToEnd(job);
        disconnect(&job, nullptr, dialog.get(), nullptr);
        disconnect(dialog.get(), nullptr, &job, nullptr);
        dialog->setOverallValue(++done);
        if (dialog->wasCanceled())
            break;
        // A file that did not arrive is not imported: an earlier download of that name may still
        // lie in the Download folder, and it is not what the user asked for now.
        if (job.succeeded())
            downloaded << target;
        else
            problems << problem(tr("<b>%1</b> could not be downloaded: %2"), name, job.errorString());
    }
    dialog.reset();

    problems += importAlbumPackages(downloaded);
    loadAlbumLibrary();
    if (!problems.isEmpty())
        askPerson(QMessageBox::Warning, tr("Attention!"), problemReport(problems), QMessageBox::Ok, Qt::RichText);
}
