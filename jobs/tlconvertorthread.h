#pragma once

#include <QDir>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

#include "engine/midifile/miditrackevent.h"

class CAudioSource;
class CKHSignalSource;
class MediaLayer;
class QuickTimeWrapper;

// Turns one song into a converted WAV: the accompaniment mixed to mono on the left, the KH
// piano-data signal on the right. The drivers set every input, start the thread, wait for it and
// read errorCode(); run() holds the mutex for the whole conversion. Everything it writes goes into
// work files beside the output, and the new WAV takes the output's name only once it is whole: a
// failed or killed conversion leaves an earlier WAV as it was.
class TLConvertorThread : public QThread
{
    Q_OBJECT

public:
    enum Mode {
        AlbumSongMode = 1,
        AudioSyncMode = 2,
        GeneralMidiMode = 3,
    };

    enum ResultCode {
        NoError = 0,
        UnknownModeError = 19,
        InputError = 20,
        PianoDataError = 21,
        DelayedMixError = 22,
        QuickTimeMissingError = 24,
        MidiWriteError = 25,
        OtherMidiWriteError = 26,
        MidiRenderError = 27,
        MixError = 28,
        AudioConvertError = 29,
    };

    explicit TLConvertorThread(QObject *parent = nullptr);
    ~TLConvertorThread() override;

    void setMode(int mode);
    void setInputPath(const QString &path);
    void setOutputPath(const QString &path);
    void setVolumeConsistencyAdjust(bool on);
    void setAlwaysPlay(bool on);
    void setAudioDir(const QDir &dir);
    void setAudioFileName(const QString &fileName);
    int errorCode();

    // How long the replay-gain tool may run per file; tests shorten it to see a hanging tool.
    void setWaveGainTimeout(int milliseconds);
    // The signal written into the converter's WAV and read back for the mix, as it is for an Ogg
    // song, instead of rendered as the mix takes it; tests compare the two.
    void setSignalThroughFile(bool on);
    // The media layer under the QuickTime converter; null (the default) is the system's own.
    // Tests give a layer that cannot start, as on a system without one. It must outlive run().
    void setMediaLayer(MediaLayer *layer);

protected:
    void run() override;

private:
    void convertAlbumSong();
    void convertAudioSync();
    void convertGeneralMidi();

    // The replay-gain tool's output of wavPath written into gained: true when it holds the same
    // audio in another level; gained is removed otherwise. wavPath is only read.
    bool waveGainInto(const QString &wavPath, const QString &gained);
    // The work file at wavPath replaced by its replay-gain output, or left as it is when the tool
    // fails.
    void applyWaveGain(const QString &wavPath);
    void muxWithDelay(const QString &pianoDataWav, const QString &audioWav, const QString &outputWav);
    void mux(const QString &pianoDataWav, const QString &audioWav, const QString &outputWav);
    CMidiTrackEvent titleSysEx(const QString &title);
    bool removeFiles(const QStringList &files);

    // Writes the audio reduced to mono (delayed by delayFrames) beside the signal into mixed; true
    // when the writer finished.
    bool writeMix(CAudioSource &signal, const QString &audioWav, const QString &mixed, int delayFrames);
    // The mix with the second channel of a piano-data WAV, renamed to outputWav once whole.
    bool mixInto(const QString &pianoDataWav, const QString &audioWav, const QString &outputWav, int delayFrames);
    // The mix with a signal rendered as it is taken, which becomes the output once whole; error is
    // then NoError, PianoDataError when the signal failed, or mixError.
    void mixSignal(CKHSignalSource &signal, const QString &audioWav, int delayFrames, int mixError);
    // True when the converter returned 0 and finished every file it wrote.
    bool runKHConverter(const QString &input, const QString &wav, const QString &midi = QString());
    int normaliseInto(const QString &midi, const QString &enhanced, QStringList &files);
    // The converter's WAV of midi written to wav: NoError or PianoDataError.
    int renderSignal(const QString &midi, const QString &wav, QStringList &files);
    // The signal of midi made ready for a mix: rendered as the mix takes it into signal, or written
    // to wav (as renderSignal) for an Ogg song; NoError or PianoDataError.
    int prepareSignal(
        const QString &midi, const QString &wav, std::unique_ptr<CKHSignalSource> &signal, QStringList &files);
    void fail(int code, const QStringList &files);
    // Whether the input is an Ogg song: a Vorbis stream beside a MIDI stream.
    bool isOggSong() const;
    // The input Ogg song's MIDI stream written as a Standard MIDI file to midi and its audio as a
    // WAV to audio, both work files of this conversion; true when the converter finished both.
    bool demultiplex(QString &midi, QString &audio, QStringList &files);
    // The work file of this conversion with the suffix: a hidden file beside the output, named
    // after it.
    QString workFile(const char *suffix) const;
    std::unique_ptr<QuickTimeWrapper> quickTimeWrapper() const;

    bool alwaysPlay = false;
    QDir audioDir;
    bool volumeConsistencyAdjust = true;
    QString inputPath;
    QMutex mutex;
    QString outputPath;
    int error = NoError;
    QString audioFileName;
    int mode = 0;
    int waveGainTimeout = 600000;
    MediaLayer *mediaLayer = nullptr;
    bool signalThroughFile = false;
};
