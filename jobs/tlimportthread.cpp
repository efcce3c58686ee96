#include "jobs/tlimportthread.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "engine/package/albumarchive.h"
#include "engine/package/regularfile.h"
#include "engine/package/workfile.h"
#include "jobs/curlwrapper.h"
#include "jobs/outsidetext.h"
#include "jobs/tlextractthread.h"

namespace {

Qt::CaseSensitivity fileNameCase()
{
#if defined(Q_OS_WIN) || defined(Q_OS_DARWIN)
    return Qt::CaseInsensitive;
#else
    return Qt::CaseSensitive;
#endif
}

QString reasonOf(const QFileDevice &file)
{
    return file.error() == QFileDevice::NoError || file.errorString().isEmpty()
        ? QStringLiteral("Unknown error")
        : file.errorString();
}

// A short write is tried again for the rest, so that a full disk ends in an error that says so.
bool writeAll(QFile &file, const char *data, qint64 length)
{
    while (length > 0) {
        const qint64 written = file.write(data, length);
        if (written <= 0)
            return false;
        data += written;
        length -= written;
    }
    return true;
}

// Copies the package into the Library folder. The data goes to a hidden file there first and
// takes the library name only when it is complete, so a full disk or a vanished package never
// leaves a cut-off album for the library scan. On failure, reason says what went wrong.
bool copyData(QFile &source, QFile &copy, QString &reason)
{
    // A pipe or a device under a package's name would hold a plain open, or the reading, and the
    // window's import with it, for ever; a folder could only fail it. A link to a package is
    // followed.
    const int descriptor = openRegularFile(QFile::encodeName(source.fileName()).toStdString(), LinkAtPath::Followed);
    if (descriptor < 0) {
        reason = errno == EINVAL ? QStringLiteral("It is no regular file")
                                 : QStringLiteral("The album file could not be read: %1")
                                       .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (!source.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        reason = QStringLiteral("The album file could not be read: %1").arg(reasonOf(source));
        return false;
    }
    // Unbuffered, so every failed write is seen with its reason here rather than at close.
    if (!copy.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        reason = QStringLiteral("No file could be made in the library folder: %1").arg(reasonOf(copy));
        return false;
    }
    QByteArray block(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 got = source.read(block.data(), block.size());
        if (got < 0) {
            reason = QStringLiteral("The album file could not be read: %1").arg(reasonOf(source));
            return false;
        }
        if (got == 0)
            break;
        if (!writeAll(copy, block.constData(), got)) {
            reason = QStringLiteral("The library file could not be written: %1").arg(reasonOf(copy));
            return false;
        }
    }
    // The copy keeps the package's permissions, made writable so the library can replace it later.
    const QFileDevice::Permissions writable = QFileDevice::WriteOwner | QFileDevice::WriteUser | QFileDevice::WriteGroup;
    if (!copy.setPermissions(source.permissions() | writable)) {
        reason = QStringLiteral("The library file's permissions could not be set: %1").arg(reasonOf(copy));
        return false;
    }
    copy.close();
    return true;
}

// Why a copied package is no album the library could show, or an empty text when it is one. Random
// bytes, a gzip file that holds no tar archive or an empty download would otherwise become an album
// of no songs, whose fault shows only when it is synced.
QString albumProblem(const QString &copy)
{
    if (QFileInfo(copy).size() == 0)
        return QStringLiteral("The file is empty");
    AlbumArchive archive(QFile::encodeName(copy).constData());
    if (archive.songCount() == 0)
        return QStringLiteral("The file is no album package that the library can read, or it holds no songs");
    return QString();
}

// The copy is checked, not the package: the package is read once (it may be a pipe or a slow
// disk), and what is checked is what the library gets.
bool copyIntoLibrary(const QString &package, const QString &folder, const QString &name, QString &reason)
{
    const QString target = folder + QLatin1Char('/') + name;
    QFile source(package);
    // The library file's work file: one that a killed import left goes at the window's next start,
    // and one of this process's id is an earlier process's, since one import runs at a time.
    QFile copy(QFile::decodeName(QByteArray::fromStdString(workFilePath(QFile::encodeName(target).toStdString()))));
    QFile::remove(copy.fileName());
    bool copied = copyData(source, copy, reason);
    if (copied) {
        reason = albumProblem(copy.fileName());
        copied = reason.isEmpty();
    }
    if (copied) {
        // In one step, so that no moment is without a library file when one was there.
        copied =
            std::rename(QFile::encodeName(copy.fileName()).constData(), QFile::encodeName(target).constData()) == 0;
        if (!copied)
            reason = QStringLiteral("The library file could not be given its name: %1")
                         .arg(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!copied && copy.exists())
        copy.remove();
    return copied;
}

} // namespace

TLImportThread::TLImportThread(QObject *parent)
    : QThread(parent), libraryDir(QString())
{
}

TLImportThread::~TLImportThread() = default;

void TLImportThread::setFileName(const QString &fileName)
{
    QMutexLocker locker(&mutex);
    packageFile = fileName;
}

void TLImportThread::setLibraryDir(const QDir &dir)
{
    QMutexLocker locker(&mutex);
    libraryDir = dir;
}

QString TLImportThread::errorString() const
{
    QMutexLocker locker(&mutex);
    return failure;
}

bool TLImportThread::alreadyInLibrary() const
{
    QMutexLocker locker(&mutex);
    return skipped;
}

void TLImportThread::cancel()
{
    QMutexLocker locker(&mutex);
    cancelled = true;
}

QString TLImportThread::libraryFileName(const QString &packageFileName)
{
    return QString(packageFileName).replace(QLatin1String(".bin"), QLatin1String(".lbin"), Qt::CaseInsensitive);
}

QString TLImportThread::albumKeyOf(const QString &libraryFileName)
{
    const int dot = libraryFileName.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? libraryFileName : libraryFileName.left(dot);
}

bool TLImportThread::keyNamesFolder(const QString &libraryFileName)
{
    return TLExtractThread::isAlbumFolderName(albumKeyOf(libraryFileName));
}

QString TLImportThread::libraryNamePattern()
{
    return QStringLiteral("*.lbin");
}

bool TLImportThread::isListedName(const QString &libraryFileName)
{
    // QDir::match compares as the scan's name filter does, so the two cannot come to differ.
    return QDir::match(libraryNamePattern(), libraryFileName);
}

void TLImportThread::fail(const QString &packageName, const QString &libraryPath, const QString &reason)
{
    {
        QMutexLocker locker(&mutex);
        failure = reason + QLatin1Char('.');
    }
    // Plain text: the names are the person's and the reason the system's, with no markup of ours.
    // The library folder is ours, and shown whole.
    emit criticalMessage(QStringLiteral("Import Failed!"),
        QStringLiteral("Unable to import the Keyharbor album \"%1\" into the library folder \"%2\". %3.")
            .arg(OutsideText::shortened(packageName), QDir::toNativeSeparators(libraryPath),
                OutsideText::shortened(reason)));
}

void TLImportThread::run()
{
    QString package;
    QDir library;
    {
        QMutexLocker locker(&mutex);
        package = packageFile;
        library = libraryDir;
    }
    if (package.isEmpty())
        return;

    const QFileInfo packageInfo(package);
    const QString packageName = packageInfo.fileName();
    emit newProgressText(OutsideText::progressLabel(QStringLiteral("Importing Keyharbor album %1 ..."), packageName));
    emit newProgressRange(0, 100);
    emit newProgressValue(0);

    const QString libraryPath = QDir::cleanPath(library.absolutePath());
    const QString name = libraryFileName(packageName);
    const bool inLibrary = QDir::cleanPath(packageInfo.absolutePath()).compare(libraryPath, fileNameCase()) == 0;
    if (!isListedName(name)) {
        // Such a file would lie in the folder unseen: the window could neither show nor delete it,
        // and a later import of a corrected package would be told the album is there already.
        fail(packageName, libraryPath,
            QStringLiteral("Its name does not end in \".bin\", so the album table could not list it"));
    } else if (!keyNamesFolder(name)) {
        // The album would be listed, yet its songs could never be synced nor its cover printed, and
        // the sync could not say why.
        fail(packageName, libraryPath,
            QStringLiteral("Its name gives no album name that can be a folder of the library"));
    } else if (!CurlWrapper::fitsFileName(name)) {
        // ".lbin" is a byte longer than ".bin": a name that just fits outside would fail only at
        // the rename, after the whole copy.
        fail(packageName, libraryPath, QStringLiteral("Its name in the library would be longer than a file name may be"));
    } else if (inLibrary || library.exists(name)) {
        QMutexLocker locker(&mutex);
        skipped = true;
    } else {
        QString reason;
        if (copyIntoLibrary(package, libraryPath, name, reason))
            emit newProgressValue(25);
        else
            fail(packageName, libraryPath, reason);
    }
    emit newProgressValue(75);
    emit newProgressValue(100);
}
