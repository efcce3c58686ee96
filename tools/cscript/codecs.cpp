#include "tools/cscript/codecs.h"

#include <QCoreApplication>
#include <QFile>
#include <QLibrary>

#include <cstdio>

#include "engine/audio/wavheader.h"
#include "tools/cscript/hostmodules.h"

namespace {

// The module's table, loaded once for the whole run; null when it cannot be, which is told.
template <typename Module> const Module *loadModule(const char *file, const char *entryName, const char *what)
{
    QLibrary library(QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(file));
    using Entry = const Module *(*)();
    const auto entry = reinterpret_cast<Entry>(library.resolve(entryName));
    if (!entry) {
        std::fprintf(stderr, "cscript: %s: %s\n", what, qPrintable(library.errorString()));
        return nullptr;
    }
    return entry();
}

const AudioModule *audio()
{
    static const AudioModule *const loaded = loadModule<AudioModule>(
        CSCRIPT_AUDIO_MODULE_FILE, CSCRIPT_AUDIO_MODULE_ENTRY, "no audio can be encoded or probed");
    return loaded;
}

const PictureModule *pictures()
{
    static const PictureModule *const loaded =
        loadModule<PictureModule>(CSCRIPT_PICTURE_MODULE_FILE, CSCRIPT_PICTURE_MODULE_ENTRY, "no picture can be read");
    return loaded;
}

// The probe of a file of integer PCM in the plain RIFF form that the converters write, read from
// its header as FFmpeg's reader would take it: its length from the samples its "data" chunk holds,
// in the microseconds FFmpeg counts. Anything else, or anything this cannot be sure of, is left to
// FFmpeg (false).
bool probePcmWav(const QString &path, TrackEncoder::Probe &probe)
{
    FILE *file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        return false;
    const WavChunks chunks = readWavChunks(file);
    const bool ended = fseeko(file, 0, SEEK_END) == 0;
    const off_t fileSize = ended ? ftello(file) : -1;
    std::fclose(file);
    const WavFormatBlock &format = chunks.format;
    const int bits = format.bitsPerSample;
    if (!chunks.riffWave || !chunks.formatComplete || chunks.formatSize < 16 || !chunks.formatBeforeData() ||
        format.formatTag != 1 || format.channels == 0 || format.sampleRate == 0 ||
        (bits != 8 && bits != 16 && bits != 24 && bits != 32) || format.blockAlign != format.channels * bits / 8 ||
        chunks.dataSize < format.blockAlign || fileSize < 0 ||
        chunks.dataPosition + 8 + chunks.dataSize > quint64(fileSize))
        return false;
    const qint64 frames = qint64(chunks.dataSize / format.blockAlign);
    const qint64 microseconds = (frames * 1000000 + format.sampleRate / 2) / format.sampleRate;
    probe.audio = true;
    probe.suffix = QStringLiteral("wav");
    probe.seconds = double(microseconds) / 1000000;
    return true;
}

} // namespace

TrackEncoder::Probe Codecs::probe(const QString &path)
{
    TrackEncoder::Probe probe;
    if (probePcmWav(path, probe))
        return probe;
    const AudioModule *codecs = audio();
    return codecs ? codecs->probe(path) : TrackEncoder::Probe();
}

double Codecs::encode(const QString &source, const QString &target, TrackEncoder::Codec codec, const QString &title)
{
    const AudioModule *codecs = audio();
    return codecs ? codecs->encode(source, target, codec, title) : -1.0;
}

QByteArray Codecs::readCover(const QString &path)
{
    const PictureModule *module = pictures();
    return module ? module->readCover(path) : QByteArray();
}
