/*
 * Converts a source file into a WAV file through a MediaLayer that is started once on first use.
 * convertToWav sends names ending in .mid or .midi to convertMidiToWav, which has renderMidi write
 * an AIFF file and export it again as WAV. Every other source goes through exportAudio, straight
 * to a .wav destination or to a fresh file that is then renamed onto the destination. Failures
 * inside a conversion are thrown as Error_t and caught by the convert method. After the try block,
 * release() returns whatever Resources holds, and the method deletes intermediate files and the
 * output of a failed conversion.
 */
#include "engine/quicktime/quicktimewrapper.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstring>

#include "engine/quicktime/systemmedialayer.h"

namespace {

bool sourceExists(const QString &path)
{
    return QFileInfo(path).isFile();
}

bool hasMidiSuffix(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("mid") || suffix == QLatin1String("midi");
}

// The layer makes file handles only for files that exist, so outputs are created before.
void createEmpty(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.close();
}

// A new, empty WAV file beside dst whose name nobody else uses; empty when none can be made.
QString createPrivateTarget(const QString &dst)
{
    const QFileInfo info(dst);
    QTemporaryFile file(info.absolutePath() + QLatin1Char('/') + info.fileName() + QLatin1String(".XXXXXX.wav"));
    file.setAutoRemove(false);
    if (!file.open())
        return QString();
    file.close();
    return file.fileName();
}

bool replaceFile(const QString &from, const QString &to)
{
    QFile::remove(to);
    return QFile::rename(from, to);
}

void fillSoundDescription(QByteArray &block)
{
    SoundDescription description = {};
    description.size = sizeof(SoundDescription);
    description.dataFormat = fourCharCode("sowt");
    description.channels = 2;
    description.sampleSize = 16;
    // The rate is 16.16 fixed point: 44100 << 16 is 0xAC440000, and setSoundDescription reads it
    // back as 44100.
    description.sampleRate = 44100u << 16;
    std::memcpy(block.data(), &description, sizeof description);
}

} // namespace

// Each pointer stays null until the layer makes that object. release() hands back the ones that
// were set, whether the conversion returned or threw.
struct QuickTimeWrapper::Resources
{
    MediaMovie *movie = nullptr;
    MediaComponent *exporter = nullptr;
    MediaHandle *description = nullptr;
};

// m_ownLayer is declared before m_layer, so it exists by the time m_layer takes its address.
QuickTimeWrapper::QuickTimeWrapper()
    : m_ownLayer(std::make_unique<SystemMediaLayer>())
    , m_layer(m_ownLayer.get())
{
}

QuickTimeWrapper::QuickTimeWrapper(MediaLayer &layer)
    : m_layer(&layer)
{
}

// Only a layer that this wrapper started is left and terminated.
QuickTimeWrapper::~QuickTimeWrapper()
{
    if (m_started) {
        m_layer->leaveToolbox();
        m_layer->terminate();
    }
}

bool QuickTimeWrapper::initialize()
{
    if (m_started)
        return true;
    // A failed start leaves m_started false, so the next call tries the start again.
    if (m_layer->start() == 0) {
        m_layer->enterToolbox();
        m_started = true;
    }
    return m_started;
}

int QuickTimeWrapper::version()
{
    // A layer that cannot start or does not answer 'qtim' gives 0.
    if (!initialize())
        return 0;
    qint32 value = 0;
    if (m_layer->systemAttribute(fourCharCode("qtim"), &value) != 0)
        return 0;
    return value;
}

bool QuickTimeWrapper::isVersion7OrLater()
{
    // SystemMediaLayer answers 0x07000000, the first value above 0x06FFFFFF.
    return version() > 0x06FFFFFF;
}

bool QuickTimeWrapper::isAvailable()
{
    qint32 value = 0;
    return initialize() && m_layer->systemAttribute(fourCharCode("qtim"), &value) == 0;
}

QString QuickTimeWrapper::intermediateAiffPath(const QString &dst)
{
    if (dst.endsWith(QLatin1String(".wav"), Qt::CaseInsensitive))
        return dst.left(dst.size() - 4) + QLatin1String(".aiff");
    return dst + QLatin1String(".aiff");
}

int QuickTimeWrapper::convertMidiToWav(const QString &src, const QString &dst)
{
    if (!initialize())
        return NotStarted;
    if (!sourceExists(src))
        return SourceMissing;

    const QString aiff = intermediateAiffPath(dst);
    Resources res;
    int result;
    try {
        result = renderMidi(res, src, aiff, dst);
    } catch (const Error_t &error) {
        result = error.code;
    } catch (...) {
        result = UnexpectedException;
    }
    // Resources are handed back before the files are removed. The AIFF file goes whatever the
    // result, and dst goes only after a failure.
    release(res);

    QFile::remove(aiff);
    if (result != Converted)
        QFile::remove(dst);
    return result;
}

int QuickTimeWrapper::convertToWav(const QString &src, const QString &dst)
{
    if (!initialize())
        return NotStarted;
    if (!sourceExists(src))
        return SourceMissing;
    // Only the suffix decides the MIDI path here. SystemMediaLayer also tells MIDI from other
    // audio by the file's first bytes.
    if (hasMidiSuffix(src))
        return convertMidiToWav(src, dst);

    // The exporter writes WAV files only; any other destination name is reached through a file of a
    // fresh name beside it, so that no file already there (song.wav beside song.mp3) is touched.
    const bool direct = QFileInfo(dst).suffix().toLower() == QLatin1String("wav");
    Resources res;
    QString target;
    int result;
    try {
        if (direct) {
            target = dst;
            createEmpty(target);
        } else {
            // This can be empty when no file can be made, and exportAudio then returns NoFileSpec.
            target = createPrivateTarget(dst);
        }
        result = exportAudio(res, src, target);
    } catch (const Error_t &error) {
        result = error.code;
    } catch (...) {
        result = UnexpectedException;
    }
    release(res);

    if (!direct) {
        // After a successful rename, target no longer exists and the remove finds nothing. After a
        // failure, the leftover private file is deleted.
        if (result == Converted && !replaceFile(target, dst))
            result = WavExportFailed;
        if (!target.isEmpty())
            QFile::remove(target);
    }
    // After any failure, nothing is left at dst.
    if (result != Converted)
        QFile::remove(dst);
    return result;
}

int QuickTimeWrapper::renderMidi(Resources &res, const QString &src, const QString &aiff, const QString &dst)
{
    // fileSpecFromPath accepts only paths that exist, so both outputs must be created before their
    // specs.
    createEmpty(aiff);
    createEmpty(dst);

    MediaFileSpec aiffSpec, srcSpec, dstSpec;
    if (!makeSpec(aiff, &aiffSpec) || !makeSpec(src, &srcSpec) || !makeSpec(dst, &dstSpec))
        return NoFileSpec;

    // The source movie is written with the 'AIFF' type and no exporter, which the layer renders as
    // a plain AIFF file.
    res.movie = openMovie(srcSpec);
    if (m_layer->writeMovie(res.movie, aiffSpec, fourCharCode("AIFF"), 0, nullptr) != 0)
        throw Error_t(AiffNotWritten);
    // The first movie is released before res.movie is reused, so release() never has two movies to
    // free.
    m_layer->releaseMovie(res.movie);
    res.movie = nullptr;

    res.movie = openMovie(aiffSpec);
    // The rendered AIFF is already in the target format, so a refused description changes nothing.
    prepareExporter(res);
    if (m_layer->writeMovie(res.movie, dstSpec, fourCharCode("WAVE"), fourCharCode("TVOD"), res.exporter) != 0)
        throw Error_t(WavExportFailed);
    return Converted;
}

int QuickTimeWrapper::exportAudio(Resources &res, const QString &src, const QString &target)
{
    MediaFileSpec srcSpec, targetSpec;
    if (target.isEmpty() || !makeSpec(src, &srcSpec) || !makeSpec(target, &targetSpec))
        return NoFileSpec;

    res.movie = openMovie(srcSpec);
    // In this path, unlike renderMidi, a refused description fails the conversion.
    if (prepareExporter(res) != 0)
        throw Error_t(WavExportFailed);
    if (m_layer->writeMovie(res.movie, targetSpec, fourCharCode("WAVE"), fourCharCode("TVOD"), res.exporter) != 0)
        throw Error_t(WavExportFailed);
    return Converted;
}

bool QuickTimeWrapper::makeSpec(const QString &path, MediaFileSpec *fileSpec)
{
    return m_layer->fileSpecFromPath(QDir::toNativeSeparators(path).toUtf8(), fileSpec) == 0;
}

MediaMovie *QuickTimeWrapper::openMovie(const MediaFileSpec &fileSpec)
{
    // The file reference is closed as soon as the movie is made, whether or not that succeeded.
    // After that, the movie needs only what it took from the reference.
    qint16 fileRef = -1;
    if (m_layer->openMediaFile(fileSpec, &fileRef) != 0)
        throw Error_t(MovieNotOpened);
    MediaMovie *movie = nullptr;
    const qint16 made = m_layer->movieFromFile(fileRef, &movie);
    m_layer->closeMediaFile(fileRef);
    if (made != 0 || !movie)
        throw Error_t(MovieNotOpened);
    return movie;
}

qint16 QuickTimeWrapper::prepareExporter(Resources &res)
{
    // The exporter is stored in res before it is checked, so even a conversion that throws later
    // still releases it.
    res.exporter = m_layer->openComponent(fourCharCode("spit"), fourCharCode("WAVE"));
    if (!res.exporter)
        throw Error_t(WavExportFailed);
    res.description = m_layer->clearedHandle(sizeof(SoundDescription));
    if (!res.description || res.description->bytes.size() < int(sizeof(SoundDescription)))
        throw Error_t(WavExportFailed);
    fillSoundDescription(res.description->bytes);
    return m_layer->setSoundDescription(res.exporter, res.description, fourCharCode("soun"));
}

void QuickTimeWrapper::release(Resources &res)
{
    if (res.exporter)
        m_layer->releaseComponent(res.exporter);
    if (res.description)
        m_layer->releaseHandle(res.description);
    if (res.movie)
        m_layer->releaseMovie(res.movie);
    // Resetting to nulls makes a second call do nothing.
    res = Resources();
}
