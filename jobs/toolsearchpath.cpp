#include "jobs/toolsearchpath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString addToolsToSearchPath()
{
    QString folder = qEnvironmentVariable("TUNELARK_TOOLS_DIR");
    if (folder.isEmpty() && QCoreApplication::instance())
        folder = QCoreApplication::applicationDirPath() + "/../tools/bin";
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return QString();
    folder = QDir(folder).canonicalPath();
    const QString separator(QDir::listSeparator());
    const QString path = qEnvironmentVariable("PATH");
    if (!path.split(separator).contains(folder))
        qputenv("PATH", QFile::encodeName(path.isEmpty() ? folder : folder + separator + path));
    return folder;
}
