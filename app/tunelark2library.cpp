// The song records, the album library and the General MIDI library of the main window.

#include "app/tunelark2.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QProgressDialog>
#include <QSet>
#include <QStandardItem>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/midifile/midifileparser.h"
#include "engine/package/albumarchive.h"
#include "engine/package/listingcache.h"
#include "engine/package/workfile.h"
#include "jobs/outsidetext.h"
#include "jobs/tlextractthread.h"
#include "jobs/tlimportthread.h"

namespace {

// Album rows are chosen, never edited or dragged; songs of the library are dragged out as copies.
constexpr Qt::ItemFlags albumRowFlags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
constexpr Qt::ItemFlags librarySongFlags = Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled;

// The package reader keeps its texts as bytes, one character each.
QString fromPackage(const std::string &text)
{
    return QString::fromLatin1(text.data(), int(text.size()));
}

QString albumTypeName(int type)
{
    switch (type) {
    case KeyharborAlbum:
        return QStringLiteral("Keyharbor");
    case DuotrackAlbum:
        return QStringLiteral("Duotrack");
    default:
        return QString();
    }
}

// The files of a library folder in character-code order (capitals first), whatever order the
// file system keeps.
QFileInfoList listFiles(const QDir &folder, const QString &filter, QDir::Filters extra = QDir::Filters())
{
    QFileInfoList files = folder.entryInfoList({filter}, QDir::Files | extra, QDir::Unsorted);
    std::sort(files.begin(), files.end(),
              [](const QFileInfo &a, const QFileInfo &b) { return a.fileName() < b.fileName(); });
    return files;
}

// The progress of reading the library: one step per file, shown at once and modal to the window.
// Its Cancel button stops nothing; every file is read.
class ReadingProgress
{
public:
    ReadingProgress(QWidget *window, const QString &text, int files)
        : dialog(window)
    {
        dialog.setLabelText(OutsideText::progressLabel(text));
        dialog.setRange(0, files + 1);
        dialog.setMinimumDuration(0);
        dialog.setWindowModality(Qt::WindowModal);
    }

    ~ReadingProgress() { dialog.close(); }

    // Before the file-th file, counting from 1.
    void beforeFile(int file)
    {
        dialog.setValue(file);
        QCoreApplication::processEvents();
    }

private:
    QProgressDialog dialog;
};

// Reads the listings of packages on every core, in the order given, while the interface thread
// takes them in that order. Each package object is walked by one reader only, and by nobody else
// until waitFor has seen it read; the destructor waits for every reader.
class ListingReaders
{
public:
    explicit ListingReaders(std::vector<AlbumArchive *> packages)
        : archives(std::move(packages))
        , done(archives.size(), false)
    {
        const size_t wanted = std::min(archives.size(), size_t(std::max(1, QThread::idealThreadCount())));
        try {
            while (readers.size() < wanted)
                readers.emplace_back([this] { readAll(); });
        } catch (const std::system_error &) {
            // Without a thread of its own, the interface thread reads what is left.
            if (readers.empty())
                readAll();
        }
    }

    ~ListingReaders()
    {
        for (std::thread &reader : readers)
            reader.join();
    }

    ListingReaders(const ListingReaders &) = delete;
    ListingReaders &operator=(const ListingReaders &) = delete;

    // Returns once archive is read, when it is one of those given.
    void waitFor(const AlbumArchive *archive)
    {
        const auto found = std::find(archives.begin(), archives.end(), archive);
        if (found == archives.end())
            return;
        const size_t index = size_t(found - archives.begin());
        std::unique_lock<std::mutex> lock(mutex);
        oneRead.wait(lock, [this, index] { return bool(done[index]); });
    }

private:
    void readAll()
    {
        for (size_t index; (index = next++) < archives.size();) {
            // What the reading finds, a fault included, the getters report as ever.
            archives[index]->readListing();
            {
                std::lock_guard<std::mutex> lock(mutex);
                done[index] = true;
            }
            oneRead.notify_all();
        }
    }

    std::vector<AlbumArchive *> archives;
    std::vector<bool> done;
    std::atomic<size_t> next { 0 };
    std::mutex mutex;
    std::condition_variable oneRead;
    std::vector<std::thread> readers;
};

} // namespace

// ---- song records

QVariant Tunelark2::makeBinSongInfo(AlbumArchive *archive, int index) const
{
    const QString path = QFile::decodeName(QByteArray::fromStdString(archive->fileName()));
    QVariantMap record;
    record.insert(QStringLiteral("album"), fromPackage(archive->album()));
    record.insert(QStringLiteral("artist"), fromPackage(archive->artist()));
    record.insert(QStringLiteral("catalogId"), fromPackage(archive->catalogId()));
    record.insert(QStringLiteral("fileName"), fromPackage(archive->songFileName(index)));
    record.insert(QStringLiteral("genre"), fromPackage(archive->genre()));
    record.insert(QStringLiteral("index"), index);
    record.insert(QStringLiteral("infoType"), QStringLiteral("bin"));
    record.insert(QStringLiteral("sourceFileBase"), TLImportThread::albumKeyOf(QFileInfo(path).fileName()));
    record.insert(QStringLiteral("sourceFilePath"), path);
    record.insert(QStringLiteral("title"), fromPackage(archive->songTitle(index)));
    record.insert(QStringLiteral("type"), archive->type());
    return record;
}

QVariant Tunelark2::makeMidiSongInfo(CMidiFileParser *reader) const
{
    const QString path = reader->fileName();
    const QFileInfo file(path);
    // Up to the first dot: My for My.Song.mid.
    const QString base = file.baseName();
    const QString title = reader->title();
    QVariantMap record;
    record.insert(QStringLiteral("artist"), QString());
    record.insert(QStringLiteral("fileName"), file.fileName());
    record.insert(QStringLiteral("infoType"), QStringLiteral("midi"));
    record.insert(QStringLiteral("sourceFileBase"), base);
    record.insert(QStringLiteral("sourceFilePath"), path);
    record.insert(QStringLiteral("title"), title.isEmpty() ? base : title);
    return record;
}

QVariantList Tunelark2::songInfos(QStandardItemModel *model) const
{
    QVariantList records;
    for (int row = 0; row < model->rowCount(); ++row)
        records << model->index(row, 0).data(TLSongModel::SongInfoRole);
    return records;
}

// ---- album library

void Tunelark2::loadAlbumLibrary()
{
    albumModel.removeRows(0, albumModel.rowCount());
    albumSongModel.removeRows(0, albumSongModel.rowCount());
    // Hidden files too: a package whose name makes no usable album key is shown, so the person
    // sees why it cannot be used, instead of lying unseen in the folder.
    const QFileInfoList files = listFiles(libraryDir, TLImportThread::libraryNamePattern(), QDir::Hidden);

    ReadingProgress progress(this, tr("Reading album information ..."), int(files.size()));
    // The key and the object of each file, in list order. Two files may give one key (Live.lbin
    // beside Live.LBIN): the first listed keeps it.
    QStringList keys;
    QSet<QString> listed;
    std::vector<AlbumArchive *> archives;
    for (const QFileInfo &file : files) {
        const QString key = TLImportThread::albumKeyOf(file.fileName());
        archives.push_back(listed.contains(key) ? albumPackages.value(key) : albumPackageFor(key, file));
        keys << key;
        listed.insert(key);
    }

    // A package read at an earlier start and unchanged since is not read again; the others are read
    // on every core, while the rows are filled in order.
    ListingCache cache;
    const QString cacheFile = listingCacheFile();
    if (!cacheFile.isEmpty())
        cache.load(QFile::encodeName(cacheFile).toStdString());
    std::vector<AlbumArchive *> unread;
    for (int i = 0; i < keys.size(); ++i) {
        AlbumArchive *archive = archives[size_t(i)];
        if (archive->isListed() || std::find(unread.begin(), unread.end(), archive) != unread.end())
            continue;
        const PackageFile &file = albumPackageFiles[keys[i]];
        const AlbumArchive::Listing *kept =
            file.stamped ? cache.find(QFile::encodeName(file.path).toStdString(), file.stamp) : nullptr;
        if (!kept || !archive->adoptListing(*kept))
            unread.push_back(archive);
    }
    {
        ListingReaders readers(unread);
        for (int i = 0; i < keys.size(); ++i) {
            progress.beforeFile(i + 1);
            AlbumArchive *archive = archives[size_t(i)];
            readers.waitFor(archive);
            QList<QStandardItem *> row { new QStandardItem(keys[i]), new QStandardItem(fromPackage(archive->album())),
                new QStandardItem(fromPackage(archive->artist())), new QStandardItem(fromPackage(archive->genre())),
                new QStandardItem(QString::number(archive->songCount())),
                new QStandardItem(albumTypeName(archive->type())) };
            row[4]->setTextAlignment(Qt::AlignCenter);
            for (QStandardItem *item : row)
                item->setFlags(albumRowFlags);
            albumModel.appendRow(row);
        }
    }

    // An object whose file has gone would go on answering for an album that is no longer there.
    for (auto it = albumPackages.begin(); it != albumPackages.end();) {
        if (listed.contains(it.key())) {
            ++it;
            continue;
        }
        delete it.value();
        albumPackageFiles.remove(it.key());
        it = albumPackages.erase(it);
    }
    if (!cacheFile.isEmpty())
        keepListings(cache, cacheFile);
}

QString Tunelark2::listingCacheFile() const
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (folder.isEmpty())
        return QString();
    return folder + QLatin1String("/album-listings");
}

void Tunelark2::keepListings(ListingCache &cache, const QString &cacheFile)
{
    // The cache holds the albums of this library as they are now, and is written only when that
    // is not what it held.
    bool changed = false;
    std::set<std::string> paths;
    for (auto it = albumPackages.cbegin(); it != albumPackages.cend(); ++it) {
        const PackageFile file = albumPackageFiles.value(it.key());
        if (!file.stamped)
            continue;
        const std::string path = QFile::encodeName(file.path).toStdString();
        AlbumArchive::Listing listing;
        if (!it.value()->listing(listing))
            continue;
        paths.insert(path);
        if (!cache.find(path, file.stamp)) {
            cache.put(path, file.stamp, std::move(listing));
            changed = true;
        }
    }
    const size_t before = cache.size();
    cache.keepOnly([&paths](const std::string &path) { return paths.count(path) > 0; });
    changed = changed || cache.size() != before;
    if (!changed)
        return;
    const QString folder = QFileInfo(cacheFile).path();
    if (!QDir().mkpath(folder))
        return;
    // A work file of the cache is all a killed Tunelark can leave in its folder.
    removeStaleWorkFiles(QFile::encodeName(folder).toStdString());
    cache.save(QFile::encodeName(cacheFile).toStdString());
}

AlbumArchive *Tunelark2::albumPackageFor(const QString &key, const QFileInfo &file)
{
    PackageFile now;
    now.path = libraryDir.path() + QLatin1Char('/') + file.fileName();
    now.stamped = stampPackage(QFile::encodeName(now.path).toStdString(), now.stamp);
    AlbumArchive *&archive = albumPackages[key];
    const PackageFile before = albumPackageFiles.value(key);
    if (archive && before.path == now.path && now.stamped && before.stamped && before.stamp == now.stamp)
        return archive;

    // The reader caches what it read and assumes its file never changes: a new download or a
    // second import under the same name needs a reader of its own.
    delete archive;
    // The reader opens 8-bit paths as they are, so they go in the file system's own encoding.
    archive = new AlbumArchive(QFile::encodeName(now.path).constData());
    archive->setTempDir(QFile::encodeName(QDir::toNativeSeparators(QDir::tempPath() + QLatin1Char('/'))).constData());
    albumPackageFiles.insert(key, now);
    return archive;
}

void Tunelark2::albumSelected(QModelIndex index)
{
    albumSongModel.removeRows(0, albumSongModel.rowCount());
    if (!index.isValid() || index.model() != &albumModel)
        return;
    AlbumArchive *archive = albumPackages.value(index.sibling(index.row(), 0).data().toString());
    if (!archive)
        return;
    const int songs = archive->songCount();
    for (int song = 0; song < songs; ++song)
        albumSongModel.appendSong(makeBinSongInfo(archive, song), librarySongFlags);
}

bool Tunelark2::albumKeyNamesFolder(const QString &key)
{
    if (TLExtractThread::isAlbumFolderName(key))
        return true;
    warningMessage(tr("Warning"),
        tr("The album name \"%1\" cannot name a folder of the library, so no folder of "
           "this album is made, filled or deleted. Give its file in the Library folder "
           "another name to use it.")
            .arg(OutsideText::shortened(key)));
    return false;
}

void Tunelark2::deleteSelectedAlbums()
{
    bool yesToAll = false;
    for (;;) {
        const QModelIndexList rows = albumTableSelection->selectedRows(0);
        if (rows.isEmpty())
            return;
        const QModelIndex first = rows.first();
        const QString key = first.data().toString();
        const QString title = first.sibling(first.row(), 1).data().toString();
        const auto deselect = [this, &first] {
            albumTableSelection->select(first, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        };

        // Both texts come from the package's file, and in one call: filled one after the other, a
        // place-marker in the first would take the second.
        const QString question = QStringLiteral("<nobr>Delete %1: <b>%2</b> ?</nobr>").arg(asText(key), asText(title));
        const OneByOne answer = askOneByOne(QString(), question, yesToAll);
        if (answer == OneByOne::Stop)
            return;
        if (answer == OneByOne::Skip) {
            deselect();
            continue;
        }

        const QString packagePath = albumPackageFiles.contains(key)
            ? albumPackageFiles.value(key).path
            : libraryDir.path() + QLatin1Char('/') + key + QLatin1String(".lbin");
        // A package made read-only is one its owner protected; the file system here would remove
        // it all the same, since only the folder's permissions count.
        const bool readOnly = QFileInfo::exists(packagePath)
            && !(QFile::permissions(packagePath) & QFileDevice::WriteOwner);
        if (readOnly || !QFile::remove(packagePath)) {
            warningMessage(tr("Error"), tr("Unable to delete %1?").arg(OutsideText::shortened(key)));
            deselect();
            continue;
        }

        albumSongModel.removeRows(0, albumSongModel.rowCount());
        albumModel.removeRow(first.row());
        delete albumPackages.take(key);
        albumPackageFiles.remove(key);

        if (!albumKeyNamesFolder(key))
            continue;
        const QString folder = songLibraryDir.path() + QLatin1Char('/') + key;
        const QFileInfo folderInfo(folder);
        if ((folderInfo.exists() || folderInfo.isSymLink()) && !removeDirectoryTree(folder))
            warningMessage(tr("Warning"), tr("Unable to delete data folder for: %1?").arg(OutsideText::shortened(key)));
    }
}

bool Tunelark2::removeDirectoryTree(const QString &path)
{
    const QFileInfo folder(path);
    // A link is removed as the link it is: what it points at lies outside the album's folder.
    if (folder.isSymLink())
        return QFile::remove(path);
    if (!folder.isDir())
        return false;
    const QFileInfoList entries =
        QDir(path).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir() && !entry.isSymLink())
            removeDirectoryTree(folder.absoluteFilePath() + QLatin1Char('/') + entry.fileName());
        else
            QFile::remove(entry.absoluteFilePath());
    }
    // This folder alone: the folders above it belong to the library, however empty it leaves them.
    return QDir().rmdir(path);
}

// ---- General MIDI library

void Tunelark2::loadMidiLibrary()
{
    generalMidiModel.removeRows(0, generalMidiModel.rowCount());
    const QFileInfoList files = listFiles(songLibraryDir, QStringLiteral("*.mid"));

    ReadingProgress progress(this, tr("Reading general midi information ..."), int(files.size()));
    for (int i = 0; i < files.size(); ++i) {
        progress.beforeFile(i + 1);
        CMidiFileParser reader(songLibraryDir.path() + QLatin1Char('/') + files[i].fileName());
        // A file that does not parse is still listed, under its file name. Only the title is
        // needed here: the events are walked but not kept.
        reader.readTitle();
        generalMidiModel.appendSong(makeMidiSongInfo(&reader), librarySongFlags);
    }
}
