#include "app/storefilename.h"

#include <QByteArray>

#include "jobs/curlwrapper.h"

bool StoreFileName::isPlain(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // The listing drops such names already; a table filled another way must not send one to the
    // disk or into a progress label either. First, so that a long name is not walked below.
    if (!CurlWrapper::fitsFileName(name))
        return false;
    // Windows drops blanks and dots at the end of a name and people never see blanks at its ends,
    // so the file that such a name makes is not the one the library lists ("Spaced.lbin ").
    if (name.front().isSpace() || name.back().isSpace() || name.endsWith(QLatin1Char('.')))
        return false;
    // Format characters (a zero-width space, a direction mark) are as unseen as control characters:
    // "Album.bin" with one behind it reads as the plain name, yet becomes a library file that the
    // album table never lists. Some lie beyond the first plane, so whole code points are looked at.
    for (const uint c : name.toUcs4()) {
        const QChar::Category category = QChar::category(char32_t(c));
        if (c == '/' || c == '\\' || category == QChar::Other_Control || category == QChar::Other_Format)
            return false;
    }
    return true;
}

QUrl StoreFileName::downloadUrl(const QUrl &folder, const QString &name)
{
    QString path = folder.path(QUrl::FullyEncoded);
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    path += QString::fromLatin1(QUrl::toPercentEncoding(name));
    QUrl url = folder;
    url.setPath(path, QUrl::TolerantMode);
    return url;
}
