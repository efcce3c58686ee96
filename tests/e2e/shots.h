#pragma once

#include <QDir>
#include <QImage>
#include <QRect>
#include <QSet>
#include <QString>
#include <QtGlobal>

// Where the desktop tests leave what a person should look at: TUNELARK_SHOTS_DIR (the build's
// e2e-shots) with one folder per test, emptied at the test's start.
namespace shots {

inline QString folder(const QString &test)
{
    const QString root = qEnvironmentVariable("TUNELARK_SHOTS_DIR", QDir::tempPath() + QLatin1String("/e2e-shots"));
    return root + QLatin1Char('/') + test;
}

inline bool prepare(const QString &test)
{
    QDir dir(folder(test));
    if (dir.exists() && !dir.removeRecursively())
        return false;
    if (!QDir().mkpath(dir.path()))
        return false;
    qInfo("pictures of this test: %s", qPrintable(dir.path()));
    return true;
}

// Saves the picture as name.png; false when there is nothing to save or it cannot be written.
inline bool save(const QString &test, const QImage &picture, const QString &name)
{
    return !picture.isNull() && picture.save(folder(test) + QLatin1Char('/') + name + QLatin1String(".png"));
}

// How many colours the part of the picture shows: a window drawn in it shows dozens, an empty
// screen or a window that never painted one or two.
inline int colours(const QImage &picture, const QRect &area)
{
    QSet<QRgb> seen;
    const QRect inside = area.intersected(picture.rect());
    for (int y = inside.top(); y <= inside.bottom(); y += 2) {
        for (int x = inside.left(); x <= inside.right(); x += 2)
            seen.insert(picture.pixel(x, y));
    }
    return int(seen.size());
}

} // namespace shots
