/*
 * Finds the folder of helper programs and puts it at the front of PATH. The folder comes from the
 * environment variable when it is set; otherwise toolsFolderBeside looks in the application's
 * folder, trying two layouts in turn.
 */
#include "jobs/toolsearchpath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString toolsFolderBeside(const QString &programFolder)
{
    // First the build tree's layout (build/app beside build/tools/bin), then the installed one.
    for (const char *relative : { "/../tools/bin", "/" TUNELARK_INSTALLED_TOOLS_DIR }) {
        const QString folder = programFolder + QLatin1String(relative);
        if (QFileInfo(folder).isDir())
            return QDir(folder).canonicalPath();
    }
    return QString();
}

QString addToolsToSearchPath()
{
    QString folder = qEnvironmentVariable("TUNELARK_TOOLS_DIR");
    // A set variable that names no folder yields none, and the application's folder is then not
    // tried.
    if (!folder.isEmpty())
        folder = QFileInfo(folder).isDir() ? QDir(folder).canonicalPath() : QString();
    else if (QCoreApplication::instance())
        folder = toolsFolderBeside(QCoreApplication::applicationDirPath());
    if (folder.isEmpty())
        return QString();
    const QString separator(QDir::listSeparator());
    const QString path = qEnvironmentVariable("PATH");
    // The folder is added only when it is not already an entry, and an empty PATH becomes just the
    // folder.
    if (!path.split(separator).contains(folder))
        qputenv("PATH", QFile::encodeName(path.isEmpty() ? folder : folder + separator + path));
    return folder;
}
