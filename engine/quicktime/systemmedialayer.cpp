/*
 * Implements the media layer over local files. File specs are absolute paths, and file references
 * are small numbers mapped to paths in m_openFiles. A movie is a MidiFileMovie or an
 * AudioFileMovie, chosen by the file's first four bytes. writeMovie has the movie render its
 * frames directly into a PcmFileWriter: AIFF at 44100 Hz stereo when no exporter is given, or WAV
 * at the rate and channel count that setSoundDescription set on a WavExporter. Movies, components
 * and handles are made with new and deleted by the matching release method.
 */
#include "engine/quicktime/systemmedialayer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

extern "C" {
#include <libavutil/log.h>
}
#include <fluidsynth.h>

#include <unistd.h>

#include <cstring>
#include <mutex>

#include "engine/package/regularfile.h"
#include "engine/quicktime/audiofilemovie.h"
#include "engine/quicktime/midifilemovie.h"
#include "engine/quicktime/pcmfilewriter.h"

namespace {

// Every failure is a nonzero code, which the wrapper reads as a refused call.
enum LayerError : qint16 {
    NoError = 0,
    NoSuchFile = -1,
    BadArgument = -2,
    NotMedia = -3,
    RenderFailed = -4,
    WriteFailed = -5,
    Unsupported = -6,
    UnknownSelector = -7,
};

const int DefaultRate = 44100;
const int DefaultChannels = 2;

class WavExporter : public MediaComponent
{
public:
    // 44100 Hz stereo holds until setSoundDescription accepts another format.
    int sampleRate = DefaultRate;
    int channels = DefaultChannels;
};

void ignoreSynthMessage(int, const char *, void *) {}

// Conversions report by result code alone, so the libraries' own diagnostics are kept quiet.
void silenceLibraries()
{
    static std::once_flag once;
    // call_once quiets the libraries only once, however many times or layers start.
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        for (int level = FLUID_PANIC; level < LAST_LOG_LEVEL; ++level)
            fluid_set_log_function(level, ignoreSynthMessage, nullptr);
    });
}

// Opens path for reading when it is a regular file or a link to one. A source may be anything the
// person picked by name; a pipe or a device there would hold a plain open, and the conversion with
// it, for ever, so it is turned away without waiting.
bool openRegular(QFile &file, const QString &path)
{
    const int descriptor = openRegularFile(QFile::encodeName(path).toStdString(), LinkAtPath::Followed);
    if (descriptor < 0)
        return false;
    // When QFile cannot take over the descriptor, it is closed here, because nothing else owns it.
    if (file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return true;
    ::close(descriptor);
    return false;
}

} // namespace

qint16 SystemMediaLayer::start()
{
    silenceLibraries();
    return NoError;
}

qint16 SystemMediaLayer::systemAttribute(quint32 selector, qint32 *value)
{
    if (selector != fourCharCode("qtim"))
        return UnknownSelector;
    *value = Version;
    return NoError;
}

void SystemMediaLayer::terminate()
{
    // Open references are forgotten, but m_nextFileRef keeps counting.
    m_openFiles.clear();
}

qint16 SystemMediaLayer::fileSpecFromPath(const QByteArray &nativePath, MediaFileSpec *fileSpec)
{
    const QFileInfo info(QDir::fromNativeSeparators(QString::fromUtf8(nativePath)));
    if (nativePath.isEmpty() || !info.exists())
        return NoSuchFile;
    fileSpec->path = info.absoluteFilePath();
    return NoError;
}

qint16 SystemMediaLayer::openMediaFile(const MediaFileSpec &fileSpec, qint16 *fileRef)
{
    QFile file;
    // The file is opened only to check that it can be read as a regular file. It closes on return,
    // and the reference records only the path.
    if (!openRegular(file, fileSpec.path))
        return NoSuchFile;
    // References skip any number still open. A counter that has wrapped past 32767 to a value of 0
    // or below starts over at 1.
    while (m_nextFileRef <= 0 || m_openFiles.contains(m_nextFileRef))
        m_nextFileRef = m_nextFileRef <= 0 ? 1 : qint16(m_nextFileRef + 1);
    *fileRef = m_nextFileRef++;
    m_openFiles.insert(*fileRef, fileSpec.path);
    return NoError;
}

qint16 SystemMediaLayer::movieFromFile(qint16 fileRef, MediaMovie **movie)
{
    const QString path = m_openFiles.value(fileRef);
    QFile file;
    // The path is opened again by name, because the reference holds no open file.
    if (path.isEmpty() || !openRegular(file, path))
        return NoSuchFile;
    PcmMovie *made;
    // A file shorter than four bytes or not starting with MThd goes to AudioFileMovie, and its
    // open() decides whether it is media.
    if (file.read(4) == "MThd")
        made = new MidiFileMovie(path);
    else
        made = new AudioFileMovie(path);
    if (!made->open()) {
        delete made;
        return NotMedia;
    }
    *movie = made;
    return NoError;
}

void SystemMediaLayer::closeMediaFile(qint16 fileRef)
{
    m_openFiles.remove(fileRef);
}

qint16 SystemMediaLayer::writeMovie(MediaMovie *movie, const MediaFileSpec &target, quint32 fileType, quint32,
                                    MediaComponent *exporter)
{
    auto *pcm = dynamic_cast<PcmMovie *>(movie);
    if (!pcm)
        return BadArgument;

    PcmFileWriter::Container container;
    int sampleRate = DefaultRate;
    int channels = DefaultChannels;
    // An AIFF type is accepted only without an exporter, and a WAVE type only with one. The
    // creator code is ignored.
    if (fileType == fourCharCode("AIFF") && !exporter) {
        container = PcmFileWriter::Aiff;
    } else if (fileType == fourCharCode("WAVE") && exporter) {
        auto *wav = dynamic_cast<WavExporter *>(exporter);
        if (!wav)
            return BadArgument;
        container = PcmFileWriter::Wav;
        sampleRate = wav->sampleRate;
        channels = wav->channels;
    } else {
        return Unsupported;
    }

    PcmFileWriter writer(container, sampleRate, channels);
    if (!writer.open(target.path))
        return WriteFailed;
    // The writer refuses a block when the data would outgrow the container or the write fails. The
    // sink then returns false, and the render fails.
    if (!pcm->render(sampleRate, channels,
                     [&writer](const qint16 *frames, int count) { return writer.write(frames, count); }))
        return RenderFailed;
    return writer.finish() ? NoError : WriteFailed;
}

void SystemMediaLayer::releaseMovie(MediaMovie *movie)
{
    // Only movies made by movieFromFile may be passed here, since the pointer is deleted directly.
    delete movie;
}

MediaComponent *SystemMediaLayer::openComponent(quint32 type, quint32 subtype)
{
    if (type == fourCharCode("spit") && subtype == fourCharCode("WAVE"))
        return new WavExporter;
    return nullptr;
}

MediaHandle *SystemMediaLayer::clearedHandle(int size)
{
    if (size < 0)
        return nullptr;
    // The bytes are zeroed, so fields the caller leaves unset read as 0.
    return new MediaHandle{QByteArray(size, '\0')};
}

qint16 SystemMediaLayer::setSoundDescription(MediaComponent *exporter, MediaHandle *description, quint32 mediaType)
{
    auto *wav = dynamic_cast<WavExporter *>(exporter);
    if (!wav || !description || mediaType != fourCharCode("soun")
        || description->bytes.size() < int(sizeof(SoundDescription)))
        return BadArgument;
    SoundDescription sound;
    std::memcpy(&sound, description->bytes.constData(), sizeof sound);
    // The rate is stored in 16.16 fixed point, so 0xAC440000 shifted right by 16 gives 44100.
    const quint32 rate = sound.sampleRate >> 16;
    // The writer and the synthesizer take 16-bit mono or stereo at ordinary rates; nothing else.
    if (sound.size != int(sizeof sound) || sound.dataFormat != fourCharCode("sowt") || sound.sampleSize != 16
        || (sound.channels != 1 && sound.channels != 2) || rate < 8000 || rate > 96000)
        return Unsupported;
    wav->sampleRate = int(rate);
    wav->channels = sound.channels;
    return NoError;
}

void SystemMediaLayer::releaseComponent(MediaComponent *component)
{
    delete component;
}

void SystemMediaLayer::releaseHandle(MediaHandle *handle)
{
    delete handle;
}
