#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace fixture {

// A temporary folder that downloads go into. entries() shows hidden files too, so a partial file
// left behind under a name of its own is seen; clear() empties it between tests.
class DownloadFolder
{
public:
    bool isValid() const { return dir.isValid(); }
    QString path() const { return dir.path(); }
    QString filePath(const QString &name) const { return dir.filePath(name); }
    QStringList entries() const;
    void clear();

private:
    QTemporaryDir dir;
};

} // namespace fixture
