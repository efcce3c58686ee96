#pragma once

#include <QString>

// The media library that syncs fill is a plain folder on Linux. Nothing installs it the way the
// platform's own media library comes with its folder, so an account that never started Tunelark
// has none, and its first sync would find the library out of reach. The first start makes it.
class MediaLibraryFolder
{
public:
    // On an account whose settings name no media library folder yet, and when TUNELARK_MEDIA_LIBRARY
    // names none either, makes the default folder (the music folder's "iTunes/iTunes Music") with
    // its parents. Call it before the main window writes its settings. Returns the folder made, or
    // an empty string when none was made. A folder named by the settings is the user's: one that is
    // missing there stays missing, and the sync says so.
    static QString prepareOnFirstStart();
};
