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
#include "jobs/curlwrapper.h"
#include "jobs/tldownloadthread.h"
#include "jobs/tlimportthread.h"
#include "ui/tlprogressdialog.h"

namespace {

// libcurl's results for a server that cannot be reached and for one that does not answer in time.
const int couldNotConnect = 7;
const int timedOut = 28;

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
        return pattern.arg(fileName.toHtmlEscaped());
    return pattern.arg(fileName.toHtmlEscaped(), reason.toHtmlEscaped());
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
        const QString name = QFileInfo(*file).fileName();
        const QString target = songLibraryDir.path() + QLatin1Char('/') + name;
        // A song of that name in the library stays as it is.
        QString reason;
        if (!QFileInfo::exists(target) && !copyFile(*file, target, reason))
            problems << problem(tr("<b>%1</b> could not be copied into the song library: %2."), name, reason);
        file = files.erase(file);
    }
    problems += importAlbumPackages(files);
    loadAlbumLibrary();
    loadMidiLibrary();
    if (!problems.isEmpty())
        warningMessage(tr("Attention!"), problemReport(problems));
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
        if (!job.errorString().isEmpty())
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
    CurlWrapper client;
    const QMap<QString, QVariantList> listing = client.listDirectory(storeLoginUrl());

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
    if (code == couldNotConnect || code == timedOut)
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
        if (!StoreFileName::isPlain(name)) {
            problems << problem(tr("<b>%1</b> was not downloaded: the store lists it under a name that cannot be a "
                                   "file of the Download folder."),
                                name);
            dialog->setOverallValue(++done);
            continue;
        }

        const QString target = downloadDir.path() + QLatin1Char('/') + name;
        const QUrl account = storeLoginUrl();
        // One job per file, gone before the next one starts.
        TLDownloadThread job;
        job.setFileName(target);
        job.setUrl(StoreFileName::downloadUrl(account, name));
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
        warningMessage(tr("Attention!"), problemReport(problems));
}
