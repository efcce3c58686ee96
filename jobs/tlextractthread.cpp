/*
 * Makes the song records of a model ready in a worker thread and publishes the ready ones through
 * songs(). The setters and cancel() take the mutex from the interface thread, and run() copies the
 * inputs once, so the loop holds the lock only to check the cancel flag. Records of type "midi"
 * pass through as they are. A "bin" record is extracted from its package into library/key, with
 * one open walk shared by a run of rows from the same package. Progress goes out as signals in row
 * order.
 */
#include "jobs/tlextractthread.h"

#include <QDir>
#include <QFile>
#include <QMutexLocker>
#include <QStandardItemModel>

#include <memory>

#include "engine/package/albumarchive.h"
#include "jobs/outsidetext.h"

namespace {

// The role under which each model row's first column holds its song record as a QVariantMap.
const int songRecordRole = Qt::UserRole + 1;

} // namespace

TLExtractThread::TLExtractThread(QObject *parent)
    : QThread(parent)
{
}

TLExtractThread::~TLExtractThread()
{
    // Keeps the members alive until run() has returned, since the loop reads them until its last
    // row.
    wait();
}

void TLExtractThread::setSongModel(QStandardItemModel *model)
{
    QMutexLocker locker(&mutex);
    songModel = model;
}

void TLExtractThread::setAlbumPackages(QMap<QString, AlbumArchive *> *packages)
{
    QMutexLocker locker(&mutex);
    albumPackages = packages;
}

void TLExtractThread::setSongLibraryPath(const QString &path)
{
    QMutexLocker locker(&mutex);
    songLibraryPath = path;
}

void TLExtractThread::setTitle(const QString &title)
{
    QMutexLocker locker(&mutex);
    labelTitle = title;
}

QVariantList TLExtractThread::songs()
{
    QMutexLocker locker(&mutex);
    // Stays empty until a run reaches its end, and keeps its old value when run() returns early on
    // a null model.
    return preparedSongs;
}

void TLExtractThread::cancel()
{
    QMutexLocker locker(&mutex);
    // Seen only at the start of the next row: the current extraction finishes, and the rows
    // prepared so far are still published.
    cancelled = true;
}

bool TLExtractThread::isCancelled()
{
    QMutexLocker locker(&mutex);
    return cancelled;
}

bool TLExtractThread::isAlbumFolderName(const QString &key)
{
    // QDir::separator() is the native separator, a backslash on Windows, so keys that hold either
    // separator are refused.
    return !key.isEmpty() && key != QLatin1String(".") && key != QLatin1String("..") &&
        !key.contains(QLatin1Char('/')) && !key.contains(QDir::separator()) &&
        !key.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive);
}

QString TLExtractThread::preparingText(const QString &name, int phase, int phases)
{
    QString text = QStringLiteral("Preparing Keyharbor files");
    // A zero phase or phase count hides the phase. With no name, 1 and 3 give "Preparing Keyharbor
    // files [ Phase 1 of 3 ] ...".
    const bool showPhase = phase != 0 && phases != 0;
    if (!name.isEmpty() || showPhase) {
        text += QLatin1String(" [ ");
        if (!name.isEmpty())
            text += QLatin1Char('"') + OutsideText::shortened(name) + QLatin1String("\" ");
        if (showPhase)
            text += QStringLiteral("Phase %1 of %2").arg(phase).arg(phases);
        text += QLatin1String(" ]");
    }
    text += QLatin1String(" ...");
    return OutsideText::progressLabel(text);
}

void TLExtractThread::run()
{
    prepareSongs();
}

void TLExtractThread::prepareSongs()
{
    QString title;
    QMap<QString, AlbumArchive *> *packages = nullptr;
    QStandardItemModel *model = nullptr;
    QString library;
    {
        QMutexLocker locker(&mutex);
        title = labelTitle;
        packages = albumPackages;
        model = songModel;
        library = songLibraryPath;
    }
    // With no model nothing is emitted and songs() stays unchanged.
    if (!model)
        return;

    const QString label = preparingText(title, 1, 3);
    emit newProgressText(label);
    emit newProgressRange(0, model->rowCount());

    QVariantList prepared;
    bool labelReplaced = false;
    // The walk of the package met last stays open: the songs of an album taken in its order, and its
    // pictures, cost one walk of the package together. Its pictures are all written before the
    // next package's walk starts.
    std::unique_ptr<AlbumArchive::Extraction> extraction;
    AlbumArchive *walked = nullptr;
    for (int row = 0; row < model->rowCount(); ++row) {
        if (isCancelled())
            break;
        emit newProgressValue(row);
        // A skip message replaced the phase label on an earlier row, so the label is put back
        // before the bar moves on.
        if (labelReplaced) {
            emit newProgressText(label);
            labelReplaced = false;
        }

        const QVariant song = model->index(row, 0).data(songRecordRole);
        const QVariantMap record = song.toMap();
        const QString infoType = record.value(QStringLiteral("infoType")).toString();
        if (infoType == QLatin1String("midi")) {
            prepared.append(song);
            continue;
        }
        // Without a package map no album song can be found, as when its key is missing.
        if (infoType != QLatin1String("bin") || !packages)
            continue;
        const QString key = record.value(QStringLiteral("sourceFileBase")).toString();
        // A key that the map lacks yields null and the row is dropped.
        AlbumArchive *package = packages->value(key);
        if (!package)
            continue;
        if (!isAlbumFolderName(key)) {
            emit newProgressText(OutsideText::progressLabel(
                QStringLiteral("Skipping \"%1\": the album name \"%2\" cannot be a folder of the song library"),
                record.value(QStringLiteral("title")).toString(), key));
            labelReplaced = true;
            continue;
        }
        const QString folder = library + QLatin1Char('/') + key;
        if (!QDir(folder).exists())
            QDir().mkpath(folder);
        // Packages are compared by pointer: returning to a package that was left earlier opens a
        // fresh walk of it.
        if (package != walked) {
            if (extraction)
                extraction->finish();
            // The package reader takes 8-bit paths: the file system's own encoding.
            const QByteArray dir = QFile::encodeName(QDir::toNativeSeparators(folder));
            extraction = std::make_unique<AlbumArchive::Extraction>(*package, dir.constData());
            walked = package;
        }
        // Only a result of 0 counts as ready; a failed song is left out of songs() without a
        // message.
        if (extraction->extractSong(record.value(QStringLiteral("index")).toInt()) == 0)
            prepared.append(song);
    }
    // The cover pictures are wanted for the labels even when a song itself failed.
    if (extraction)
        extraction->finish();

    // Fills the bar even after a cancel, since the last row's value is one less than the count.
    emit newProgressValue(model->rowCount());
    QMutexLocker locker(&mutex);
    preparedSongs = prepared;
}
