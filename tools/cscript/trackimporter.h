#pragma once

#include <QJSValue>
#include <QString>

#include <atomic>

class AutomationContext;

// Brings a file into the library as a track: checks it at once, then copies or encodes it in the
// background into the library's folder and enters the track, while the script polls the status.
// A track's file lies in a folder named after the source's folder (the album's folder of the
// converted songs), so syncing an album again replaces its tracks instead of adding twins.
class TrackImporter
{
public:
    enum class Kind {
        AsItIs, // the file is copied: WAV, MP3 and MP4 audio
        Mp3,    // encoded to MP3
        Aac,    // encoded to AAC in an MP4 file
    };

    struct Progress
    {
        std::atomic<bool> done {false};
        // The new track once done, 0 when the work failed.
        std::atomic<int> databaseId {0};
    };

    // The status of the started work; null when the file is no audio that kind takes, or a raised
    // error when the library refuses it.
    static QJSValue start(AutomationContext *context, const QString &path, Kind kind, int playlistId);
};
