#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The media services the converter is written against: start and stop, a version attribute, file
// handles, movies opened from media files, and conversion of a movie to a file (AIFF
// directly, WAV through an exporter that takes a sound description). Every operation that can fail
// returns a 16-bit error number, 0 meaning success. SystemMediaLayer performs them with the
// system's decoding and synthesis libraries; tests put a layer of their own underneath.

// A four-character code as one 32-bit number, first character in the high byte.
constexpr quint32 fourCharCode(const char (&code)[5])
{
    return (quint32(quint8(code[0])) << 24) | (quint32(quint8(code[1])) << 16)
        | (quint32(quint8(code[2])) << 8) | quint32(quint8(code[3]));
}

// A file the layer has accepted by path; only the layer that made it reads it.
struct MediaFileSpec
{
    QString path;
};

// A block of memory the layer hands out and takes back (the sound description lives in one).
struct MediaHandle
{
    QByteArray bytes;
};

// The sound description an exporter takes: 36 bytes, numbers in the machine's byte order. The
// data format 'sowt' is signed 16-bit little-endian samples; the rate is 16.16 fixed point.
struct SoundDescription
{
    qint32 size;
    quint32 dataFormat;
    char reserved[16];
    qint16 channels;
    qint16 sampleSize;
    qint32 unused;
    quint32 sampleRate;
};
static_assert(sizeof(SoundDescription) == 36, "the description is a fixed 36-byte block");

// Opaque to the converter: each layer derives its own.
class MediaMovie
{
public:
    virtual ~MediaMovie() = default;
};

class MediaComponent
{
public:
    virtual ~MediaComponent() = default;
};

class MediaLayer
{
public:
    virtual ~MediaLayer() = default;

    virtual qint16 start() = 0;
    virtual void enterToolbox() = 0;
    virtual qint16 systemAttribute(quint32 selector, qint32 *value) = 0;
    virtual void leaveToolbox() = 0;
    virtual void terminate() = 0;

    // nativePath: the path with the platform's separators, UTF-8 encoded.
    virtual qint16 fileSpecFromPath(const QByteArray &nativePath, MediaFileSpec *fileSpec) = 0;

    virtual qint16 openMediaFile(const MediaFileSpec &fileSpec, qint16 *fileRef) = 0;
    virtual qint16 movieFromFile(qint16 fileRef, MediaMovie **movie) = 0;
    virtual void closeMediaFile(qint16 fileRef) = 0;
    // exporter may be null: the layer then writes fileType by itself.
    virtual qint16 writeMovie(MediaMovie *movie, const MediaFileSpec &target, quint32 fileType, quint32 creator,
                              MediaComponent *exporter) = 0;
    virtual void releaseMovie(MediaMovie *movie) = 0;

    // Null when no component of that type and subtype exists.
    virtual MediaComponent *openComponent(quint32 type, quint32 subtype) = 0;
    // Null when the memory cannot be had.
    virtual MediaHandle *clearedHandle(int size) = 0;
    virtual qint16 setSoundDescription(MediaComponent *exporter, MediaHandle *description, quint32 mediaType) = 0;
    virtual void releaseComponent(MediaComponent *component) = 0;
    virtual void releaseHandle(MediaHandle *handle) = 0;
};
