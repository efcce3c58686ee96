#include "app/storefilename.h"

#include <QByteArray>

bool StoreFileName::isPlain(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    // Windows drops blanks and dots at the end of a name and people never see blanks at its ends,
    // so the file that such a name makes is not the one the library lists ("Spaced.lbin ").
    if (name.front().isSpace() || name.back().isSpace() || name.endsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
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
