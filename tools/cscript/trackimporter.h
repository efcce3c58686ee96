#pragma once

#include <QJSValue>
#include <QString>

#include <condition_variable>
#include <mutex>

class AutomationContext;

// Brings a file into the library as a track: checks it at once, enters the track, and has its
// file made when the script's changes are written: a copy of the file, or an encoding made in the
// background while the script polls the status. A track's file lies in a folder named after the
// source's folder (the album's folder of the converted songs, "General MIDI" for the General MIDI
// songs, which lie in no album's), and the same source file always comes back to the same track,
// so syncing an album again replaces its tracks instead of adding twins, while two different files
// never share one.
class TrackImporter
{
public:
    enum class Kind {
        AsItIs, // the file is copied: WAV, MP3 and MP4 audio
        Mp3,    // encoded to MP3
        Aac,    // encoded to AAC in an MP4 file
    };

    class Progress
    {
    public:
        // The new track, 0 when the work failed.
        void finish(int databaseId);
        bool done() const;
        int databaseId() const;
        // Whether the work is done, waiting at most msecs for it.
        bool waitFor(int msecs) const;

    private:
        mutable std::mutex mutex;
        mutable std::condition_variable finished;
        bool isDone = false;
        int track = 0;
    };

    // The status of the started work; null when the file is no audio that kind takes, or a raised
    // error when the library refuses it.
    static QJSValue start(AutomationContext *context, const QString &path, Kind kind, int playlistId);
};
