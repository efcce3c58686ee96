/*
 * Lists the temporary download folder's entries by name, and empties it by deleting the folder and
 * making it again at the same path.
 */
#include "tests/support/downloadfolder.h"

#include <QDir>

namespace fixture {

QStringList DownloadFolder::entries() const
{
    return QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

void DownloadFolder::clear()
{
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
}

} // namespace fixture
