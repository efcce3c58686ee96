#pragma once

#include <QString>

#include <memory>

#include "engine/quicktime/medialayer.h"

// Turns media files into 16-bit 44100 Hz stereo PCM WAV files through a media layer: audio files of
// any kind the layer opens, and MIDI files, which are rendered to an AIFF file first and exported
// from it. The layer is started on first use and stopped when the wrapper goes.
class QuickTimeWrapper
{
public:
    enum ResultCode {
        Converted = 0,
        UnexpectedException = 1,
        NotStarted = 2,
        SourceMissing = 3,
        NoFileSpec = 4,
        MovieNotOpened = 7,
        AiffNotWritten = 9,
        WavExportFailed = 10,
    };

    // Raised inside a conversion and caught by it: carries 7, 9 or 10.
    struct Error_t
    {
        explicit Error_t(ResultCode code) : code(code) {}
        ResultCode code;
    };

    // Works on the system's media layer.
    QuickTimeWrapper();
    // Works on the given layer, which must outlive the wrapper.
    explicit QuickTimeWrapper(MediaLayer &layer);
    ~QuickTimeWrapper();

    QuickTimeWrapper(const QuickTimeWrapper &) = delete;
    QuickTimeWrapper &operator=(const QuickTimeWrapper &) = delete;

    bool initialize();
    int version();
    bool isVersion7OrLater();
    bool isAvailable();

    int convertMidiToWav(const QString &src, const QString &dst);
    int convertToWav(const QString &src, const QString &dst);

    // The MIDI conversion's intermediate file for dst: song.WAV gives song.aiff, song.out song.out.aiff.
    static QString intermediateAiffPath(const QString &dst);

private:
    struct Resources;

    int renderMidi(Resources &res, const QString &src, const QString &aiff, const QString &dst);
    int exportAudio(Resources &res, const QString &src, const QString &target);
    bool makeSpec(const QString &path, MediaFileSpec *fileSpec);
    MediaMovie *openMovie(const MediaFileSpec &fileSpec);
    qint16 prepareExporter(Resources &res);
    void release(Resources &res);

    std::unique_ptr<MediaLayer> m_ownLayer;
    MediaLayer *m_layer;
    bool m_started = false;
};
