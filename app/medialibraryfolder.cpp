/*
 * Makes the default media library folder on a first start, unless the environment variable or the
 * settings already name one.
 */
#include "app/medialibraryfolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include "ui/preferences.h"

QString MediaLibraryFolder::prepareOnFirstStart()
{
    if (!qEnvironmentVariableIsEmpty("TUNELARK_MEDIA_LIBRARY") || QSettings().contains(QStringLiteral("folder/itunes")))
        return QString();
    const QString folder = Preferences::musicFolder() + QLatin1String("/iTunes/iTunes Music");
    // An existing folder or a failed mkpath both give an empty string, so only a folder made by
    // this call is returned.
    if (QFileInfo(folder).isDir() || !QDir().mkpath(folder))
        return QString();
    return folder;
}
