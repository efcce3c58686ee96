/*
 * Walks a folder tree into a sorted list of relative paths, folders included, and reads whole
 * files, giving empty bytes when a file cannot be read.
 */
#include "tests/support/filetree.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>

namespace fixture {

QStringList filesBelow(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(root).relativeFilePath(it.next());
    // Sorted by string, so the order does not depend on the file system, and a folder "a" comes
    // right before "a/b".
    found.sort();
    return found;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace fixture
