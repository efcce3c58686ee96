#include "jobs/tlconvertorthread.h"

#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QProcess>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "engine/audio/audiodelayfilter.h"
#include "engine/audio/audiomuxer.h"
#include "engine/audio/audiotomonofilter.h"
#include "engine/audio/audiowavfilesource.h"
#include "engine/audio/audiowavwriter.h"
#include "engine/audio/wavheader.h"
#include "engine/midifile/midifileparser.h"
#include "engine/midifile/midifilewriter.h"
#include "engine/midifile/midipianoextractor.h"
#include "engine/midifile/midivelocityprocessor.h"
#include "engine/pianodata/khconverter.h"
#include "engine/pianodata/khsignalsource.h"
#include "engine/quicktime/quicktimewrapper.h"
#include "engine/package/workfile.h"
#include "jobs/processrun.h"
#include "jobs/wavlayout.h"

// The piano decodes its signal a little later than a player starts the audio; this many frames of
// silence ahead of the user's own recording put the two back in step (0.2748 s at 44100 Hz).
static const int syncDelayFrames = 12120;

// The most frames a converted WAV (16-bit stereo) can state the size of.
static const uint64_t convertedWavFrames = WavMaxDataBytes / (2 * sizeof(int16_t));

TLConvertorThread::TLConvertorThread(QObject *parent)
    : QThread(parent), audioDir(QString())
{
}

TLConvertorThread::~TLConvertorThread() = default;

void TLConvertorThread::setMode(int value)
{
    QMutexLocker locker(&mutex);
    mode = value;
}

void TLConvertorThread::setInputPath(const QString &path)
{
    QMutexLocker locker(&mutex);
    inputPath = path;
}

void TLConvertorThread::setOutputPath(const QString &path)
{
    QMutexLocker locker(&mutex);
    outputPath = path;
}

void TLConvertorThread::setVolumeConsistencyAdjust(bool on)
{
    QMutexLocker locker(&mutex);
    volumeConsistencyAdjust = on;
}

void TLConvertorThread::setAlwaysPlay(bool on)
{
    QMutexLocker locker(&mutex);
    alwaysPlay = on;
}

void TLConvertorThread::setAudioDir(const QDir &dir)
{
    QMutexLocker locker(&mutex);
    audioDir = dir;
}

void TLConvertorThread::setAudioFileName(const QString &fileName)
{
    QMutexLocker locker(&mutex);
    audioFileName = fileName;
}

int TLConvertorThread::errorCode()
{
    QMutexLocker locker(&mutex);
    return error;
}

void TLConvertorThread::setWaveGainTimeout(int milliseconds)
{
    QMutexLocker locker(&mutex);
    waveGainTimeout = milliseconds;
}

void TLConvertorThread::setSignalThroughFile(bool on)
{
    QMutexLocker locker(&mutex);
    signalThroughFile = on;
}

void TLConvertorThread::setMediaLayer(MediaLayer *layer)
{
    QMutexLocker locker(&mutex);
    mediaLayer = layer;
}

std::unique_ptr<QuickTimeWrapper> TLConvertorThread::quickTimeWrapper() const
{
    if (mediaLayer)
        return std::make_unique<QuickTimeWrapper>(*mediaLayer);
    return std::make_unique<QuickTimeWrapper>();
}

void TLConvertorThread::run()
{
    QMutexLocker locker(&mutex);
    error = NoError;
    switch (mode) {
    case AudioSyncMode:
        if (audioDir.exists() && !audioFileName.isEmpty())
            convertAudioSync();
        else
            error = InputError;
        break;
    case GeneralMidiMode:
        convertGeneralMidi();
        break;
    case AlbumSongMode:
        convertAlbumSong();
        break;
    default:
        error = UnknownModeError;
        break;
    }
}

// The engine's file streams take 8-bit paths; on Linux that is the file system's own encoding.
static std::string eightBitPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

static std::wstring widePath(const QString &path)
{
    return path.toStdWString();
}

// Every file a conversion writes is a work file named after the output WAV, so that a conversion
// cut off by a kill leaves nothing that passes for the output, and nothing that outlives the
// next start.
static QString workFileBeside(const QString &target, const char *suffix)
{
    return QFile::decodeName(QByteArray::fromStdString(workFilePath(eightBitPath(target), suffix)));
}

static void takeTiming(CMidiFileWriter &writer, const CMidiFileParser &parser)
{
    writer.setSmpte(parser.smpte());
    writer.setFormat(parser.format());
    writer.setDivision(parser.division());
    writer.setSmpteFormat(parser.smpteFormat());
}

// A whole WAV, written into a work file beside the output, becomes the output: rename() replaces an
// earlier output in one step, so the earlier one stays until the new one is complete, and stays
// when this fails. False when it failed; the caller then reports the mode's mix failure.
static bool moveToOutput(const QString &from, const QString &to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

bool TLConvertorThread::runKHConverter(const QString &input, const QString &wav, const QString &midi)
{
    const auto converter = std::make_unique<CKHConverter>();
    converter->openInput(eightBitPath(input));
    converter->openWav(eightBitPath(wav));
    if (!midi.isEmpty())
        converter->openMidi(eightBitPath(midi));
    // The noise on a channel without audio is then the same series in every conversion, so two
    // conversions of one song are byte-identical.
    srand(1);
    const int result = converter->convert();
    // A WAV or MIDI file that could not be finished (a full disk, a song past the WAV's sizes)
    // is no conversion, whatever convert() said.
    const bool wavComplete = converter->closeWav();
    const bool midiComplete = midi.isEmpty() || converter->closeMidi();
    converter->closeInput();
    return result == 0 && wavComplete && midiComplete;
}

int TLConvertorThread::normaliseInto(const QString &midi, const QString &enhanced, QStringList &files)
{
    CMidiFileParser parser(midi);
    if (parser.parse() != 0)
        return InputError;
    CMidiVelocityProcessor processor;
    processor.setTracks(parser.tracks());
    processor.enableNormalize();
    processor.process();
    files << enhanced;
    CMidiFileWriter writer(enhanced);
    takeTiming(writer, parser);
    return writer.write(processor.tracks()) == 0 ? NoError : MidiWriteError;
}

int TLConvertorThread::renderSignal(const QString &midi, const QString &wav, QStringList &files)
{
    files << wav;
    return runKHConverter(midi, wav) ? NoError : PianoDataError;
}

int TLConvertorThread::prepareSignal(
    const QString &midi, const QString &wav, std::unique_ptr<CKHSignalSource> &signal, QStringList &files)
{
    // The signal of a Standard MIDI file goes straight into the mix: the converter's WAV of it would
    // be written only to be read back for its second channel. An Ogg song's goes through that WAV.
    if (signalThroughFile || !CKHSignalSource::takes(eightBitPath(midi)))
        return renderSignal(midi, wav, files);
    signal = std::make_unique<CKHSignalSource>(eightBitPath(midi));
    // A signal too long for the WAV fails here, before the audio beside it is rendered or read.
    return signal->open() && !signal->failed() ? NoError : PianoDataError;
}

void TLConvertorThread::fail(int code, const QStringList &files)
{
    error = code;
    removeFiles(files);
}

QString TLConvertorThread::workFile(const char *suffix) const
{
    return workFileBeside(outputPath, suffix);
}

bool TLConvertorThread::isOggSong() const
{
    return inputPath.endsWith(QLatin1String(".ogg"), Qt::CaseInsensitive);
}

bool TLConvertorThread::demultiplex(QString &midi, QString &audio, QStringList &files)
{
    midi = workFile(".sourceM");
    audio = workFile(".sourceA");
    files << midi << audio;
    return runKHConverter(inputPath, audio, midi);
}

void TLConvertorThread::convertAlbumSong()
{
    QStringList files;
    QString midi = inputPath;
    QString audio;
    const bool ogg = isOggSong() && volumeConsistencyAdjust;

    if (ogg) {
        if (!demultiplex(midi, audio, files))
            return fail(PianoDataError, files);
        applyWaveGain(audio);
    }
    if (volumeConsistencyAdjust) {
        const QString enhanced = workFile(".enhanced");
        const int result = normaliseInto(midi, enhanced, files);
        if (result != NoError)
            return fail(result, files);
        midi = enhanced;
    }
    const QString sd = workFile(".SD");
    std::unique_ptr<CKHSignalSource> signal;
    // Without audio the converter's WAV is the output as it is.
    const int rendered = ogg ? prepareSignal(midi, sd, signal, files) : renderSignal(midi, sd, files);
    if (rendered != NoError)
        return fail(rendered, files);
    if (signal)
        mixSignal(*signal, audio, 0, MixError);
    else if (ogg)
        mux(sd, audio, outputPath);
    else if (!moveToOutput(sd, outputPath))
        error = MixError;
    removeFiles(files);
}

void TLConvertorThread::convertAudioSync()
{
    QStringList files;
    QString midi = inputPath;
    if (volumeConsistencyAdjust) {
        // The velocities are evened out on a Standard MIDI file: an Ogg song's MIDI stream is
        // taken out of it first. The person's recording is the accompaniment, so the song's own
        // audio, written beside it, goes unused.
        if (isOggSong()) {
            QString songAudio;
            if (!demultiplex(midi, songAudio, files))
                return fail(PianoDataError, files);
        }
        const QString enhanced = workFile(".enhanced");
        const int result = normaliseInto(midi, enhanced, files);
        if (result != NoError)
            return fail(result, files);
        midi = enhanced;
    }
    // The signal is read before the audio is looked at, so that a song the converter refuses fails
    // first.
    const QString sd = workFile(".SD");
    std::unique_ptr<CKHSignalSource> signal;
    const int rendered = prepareSignal(midi, sd, signal, files);
    if (rendered != NoError)
        return fail(rendered, files);

    QString audio = audioDir.filePath(audioFileName);
    bool usersOwnFile = true;
    if (QFileInfo(audio).suffix().toLower() != QLatin1String("wav")) {
        const std::unique_ptr<QuickTimeWrapper> quickTime = quickTimeWrapper();
        if (!quickTime->isVersion7OrLater())
            return fail(QuickTimeMissingError, files);
        const QString accomp = workFile(".accomp.wav");
        // Listed before the conversion so that a half-written file goes too.
        files << accomp;
        if (quickTime->convertToWav(audio, accomp) != 0)
            return fail(AudioConvertError, files);
        audio = accomp;
        usersOwnFile = false;
    }
    if (volumeConsistencyAdjust) {
        if (usersOwnFile) {
            // The replay-gain tool only reads the user's recording, and its output goes into a work
            // file, which the mix takes in place of the recording; when the tool fails, the mix
            // takes the recording as it is. A recording that itself bears the work file's name is
            // left alone.
            const QString gained = workFile(".CA.wav");
            if (QFileInfo(gained) != QFileInfo(audio)) {
                files << gained;
                if (waveGainInto(audio, gained))
                    audio = gained;
            }
        } else {
            applyWaveGain(audio);
        }
    }
    if (signal)
        mixSignal(*signal, audio, syncDelayFrames, DelayedMixError);
    else
        muxWithDelay(sd, audio, outputPath);
    removeFiles(files);
}

void TLConvertorThread::convertGeneralMidi()
{
    error = NoError;
    QStringList files;
    CMidiFileParser parser(inputPath);
    if (parser.parse() != 0) {
        error = InputError;
        return;
    }
    CMidiPianoExtractor extractor;
    extractor.setAutoDetect(alwaysPlay);
    extractor.setTracks(parser.tracks());
    extractor.process();
    QList<QList<CMidiTrackEvent>> piano = extractor.pianoTracks();

    QString title = parser.title();
    if (title.isEmpty())
        title = QFileInfo(inputPath).baseName();
    if (piano.isEmpty())
        piano.append(QList<CMidiTrackEvent>());
    piano.first().prepend(titleSysEx(title));

    if (volumeConsistencyAdjust) {
        CMidiVelocityProcessor processor;
        processor.setTracks(piano);
        processor.enableNormalize();
        processor.process();
        piano = processor.tracks();
    }

    const QString pm = workFile(".piano.mid");
    files << pm;
    CMidiFileWriter writer(pm);
    takeTiming(writer, parser);
    if (writer.write(piano) != 0)
        return fail(MidiWriteError, files);

    const QString om = workFile(".other.mid");
    const bool others = extractor.otherMidiEventCount() > 0;
    if (others) {
        files << om;
        writer.setFileName(om);
        if (writer.write(extractor.otherTracks()) != 0)
            return fail(OtherMidiWriteError, files);
        // The synthesizer plays the other instruments for as long as the song lasts, and the mix
        // delays them: a song too long for the WAV is refused before hours of them are rendered,
        // with the code the converter gives a piano part too long for it.
        const int64_t song = CKHConverter::songSamples(eightBitPath(om));
        if (song >= 0 && uint64_t(song) + syncDelayFrames > convertedWavFrames)
            return fail(PianoDataError, files);
    }

    // Without other instruments the converter's WAV is the output as it is.
    const QString pw = workFile(".piano.wav");
    std::unique_ptr<CKHSignalSource> signal;
    const int rendered = others ? prepareSignal(pm, pw, signal, files) : renderSignal(pm, pw, files);
    if (rendered != NoError)
        return fail(rendered, files);

    if (others) {
        const std::unique_ptr<QuickTimeWrapper> quickTime = quickTimeWrapper();
        if (!quickTime->isVersion7OrLater())
            return fail(QuickTimeMissingError, files);
        const QString ow = workFile(".other.wav");
        files << ow;
        if (quickTime->convertMidiToWav(om, ow) != 0)
            return fail(MidiRenderError, files);
        if (volumeConsistencyAdjust)
            applyWaveGain(ow);
        if (signal)
            mixSignal(*signal, ow, syncDelayFrames, DelayedMixError);
        else
            muxWithDelay(pw, ow, outputPath);
    } else if (!moveToOutput(pw, outputPath)) {
        error = DelayedMixError;
    }
    removeFiles(files);
}

bool TLConvertorThread::waveGainInto(const QString &wavPath, const QString &gained)
{
    // A file of that name is one an earlier process of this id left, and may be a link: the
    // output goes into a file of its own.
    QFile::remove(gained);
    bool finishedWell = false;
    {
        QProcess process;
        process.setStandardOutputFile(gained, QIODevice::Truncate);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // One that overruns is stopped before anything of its output is looked at, so it can
        // write no more.
        if (finishedWithin(process, QStringLiteral("wavegain"),
                           {"--stdout", "-y", "-g", "+5.53", QDir::toNativeSeparators(wavPath)}, waveGainTimeout))
            finishedWell = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
    // Only a tool that ended normally and wrote the same audio in another level is taken: not
    // what a crash, a time-out or garbage on standard output left.
    if (finishedWell && WavLayout::read(gained).sameAudioAs(WavLayout::read(wavPath)))
        return true;
    QFile::remove(gained);
    return false;
}

void TLConvertorThread::applyWaveGain(const QString &wavPath)
{
    // rename() replaces the file in one step, so the audio is never lost on the way.
    const QString gained = wavPath + ".WG";
    if (waveGainInto(wavPath, gained) &&
        std::rename(QFile::encodeName(gained).constData(), QFile::encodeName(wavPath).constData()) == 0)
        return;
    QFile::remove(gained);
}

bool TLConvertorThread::writeMix(CAudioSource &signal, const QString &audioWav, const QString &mixed, int delayFrames)
{
    const std::wstring audioPath = widePath(audioWav);
    const std::wstring mixedPath = widePath(mixed);
    CAudioWavFileSource audioReader(audioPath.c_str());
    bool written = false;
    if (audioReader.open()) {
        // Left: the audio reduced to mono, delayed or not; right: the signal. The muxer refuses
        // inputs of another sample size or rate.
        CAudioToMonoFilter audioMono(&audioReader);
        audioMono.open();
        std::unique_ptr<CAudioDelayFilter> delay;
        CAudioSource *left = &audioMono;
        if (delayFrames > 0) {
            delay = std::make_unique<CAudioDelayFilter>(&audioMono);
            delay->setDelay(delayFrames);
            left = delay.get();
        }
        CAudioMuxer muxer;
        muxer.addSource(left);
        muxer.addSource(&signal);
        if (left->open() && signal.open() && muxer.open()) {
            CAudioWavWriter writer(mixedPath.c_str());
            writer.setSource(&muxer);
            written = writer.write() == 0;
        }
    }
    audioReader.close();
    return written;
}

bool TLConvertorThread::mixInto(
    const QString &pianoDataWav, const QString &audioWav, const QString &outputWav, int delayFrames)
{
    const QString mixed = workFileBeside(outputWav, ".wav");
    const std::wstring pianoPath = widePath(pianoDataWav);
    CAudioWavFileSource pianoReader(pianoPath.c_str());
    // The signal is the second channel of the piano-data WAV.
    CAudioToMonoFilter pianoMono(&pianoReader);
    pianoMono.setMode(2);
    bool written = pianoReader.open() && writeMix(pianoMono, audioWav, mixed, delayFrames);
    pianoReader.close();
    written = written && moveToOutput(mixed, outputWav);
    if (!written)
        QFile::remove(mixed);
    return written;
}

void TLConvertorThread::mixSignal(CKHSignalSource &signal, const QString &audioWav, int delayFrames, int mixError)
{
    const QString mixed = workFile(".wav");
    const bool written = writeMix(signal, audioWav, mixed, delayFrames);
    // A signal cut short is padded with silence by the muxer, so the mix alone does not show it.
    if (signal.failed())
        error = PianoDataError;
    else if (!written || !moveToOutput(mixed, outputPath))
        error = mixError;
    else
        error = NoError;
    if (error != NoError)
        QFile::remove(mixed);
}

void TLConvertorThread::muxWithDelay(const QString &pianoDataWav, const QString &audioWav, const QString &outputWav)
{
    error = DelayedMixError;
    if (mixInto(pianoDataWav, audioWav, outputWav, syncDelayFrames))
        error = NoError;
}

void TLConvertorThread::mux(const QString &pianoDataWav, const QString &audioWav, const QString &outputWav)
{
    error = MixError;
    if (mixInto(pianoDataWav, audioWav, outputWav, 0))
        error = NoError;
}

CMidiTrackEvent TLConvertorThread::titleSysEx(const QString &title)
{
    static const char head[] = {char(0xF0), 0x00, 0x00, 0x2A, 0x00, 0x01, 0x01};
    QByteArray data(head, sizeof head);
    // Every byte between F0 and F7 must stay below 80 hex: the signal generator takes such a byte
    // for a status byte and the piano would receive the rest of the title as stray messages.
    QByteArray text;
    for (char32_t c : title.toUcs4()) {
        if (text.size() == 20)
            break;
        text.append(c < 0x80 ? char(c) : '?');
    }
    data += text.leftJustified(21, '\0');
    data += char(0xF7);

    CMidiTrackEvent event;
    event.setType(3);
    event.setDeltaTime(0);
    event.setTime(0);
    event.setTrack(0);
    event.setData(data);
    return event;
}

bool TLConvertorThread::removeFiles(const QStringList &files)
{
    bool all = true;
    for (const QString &file : files)
        all = QFile::remove(file) && all;
    return all;
}
