/*
 * Wraps C file calls so they take wide-character paths, each converted through QString into the
 * platform's file-name encoding. Null arguments are checked here and fail with EINVAL before any
 * call is made.
 */
#include "engine/audio/widefile.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

#include <cerrno>

#include "engine/package/regularfile.h"

static QByteArray encodedPath(const wchar_t *path)
{
    return QFile::encodeName(QString::fromWCharArray(path));
}

FILE *wideFopen(const wchar_t *path, const wchar_t *mode)
{
    if (!path || !mode) {
        errno = EINVAL;
        return nullptr;
    }
    // The mode goes through toLatin1, so only plain ASCII mode letters reach fopen unchanged.
    return fopen(encodedPath(path).constData(), QString::fromWCharArray(mode).toLatin1().constData());
}

FILE *wideFopenRegular(const wchar_t *path)
{
    if (!path) {
        errno = EINVAL;
        return nullptr;
    }
    const int descriptor = openRegularFile(encodedPath(path).toStdString(), LinkAtPath::Followed);
    if (descriptor < 0)
        return nullptr;
    FILE *file = fdopen(descriptor, "rb");
    // A failed fdopen leaves the descriptor with no owner, so it is closed here instead of leaked.
    if (!file)
        close(descriptor);
    return file;
}

int wideRename(const wchar_t *from, const wchar_t *to)
{
    if (!from || !to) {
        errno = EINVAL;
        return -1;
    }
    return rename(encodedPath(from).constData(), encodedPath(to).constData());
}

int wideRemove(const wchar_t *path)
{
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    return remove(encodedPath(path).constData());
}
