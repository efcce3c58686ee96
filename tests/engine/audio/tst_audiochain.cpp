/*
 * Builds the conversion's mix end to end from real files: two stereo 16-bit WAV fixtures are read
 * back, the accompaniment is averaged to mono and delayed, and the signal is reduced to its right
 * channel. Both streams are muxed into one stereo stream and written to a WAV file. Each stage is
 * opened before the next is built on it, and the muxer only after both of its inputs. The test
 * then predicts every output sample and compares header fields and data.
 */
#include <QTest>

#include "engine/audio/audiodelayfilter.h"
#include "engine/audio/audiomuxer.h"
#include "engine/audio/audiotomonofilter.h"
#include "engine/audio/audiowavfilesource.h"
#include "engine/audio/audiowavwriter.h"
#include "tests/support/smfbuilder.h"
#include "tests/support/wavfixture.h"

// The conversion's mix, built in its calling order: accompaniment to mono and delayed on the left,
// the signal's second channel on the right, written as one WAV file.
class TestAudioChain : public QObject
{
    Q_OBJECT
private slots:
    void mixesSampleBySample_data();
    void mixesSampleBySample();
};

void TestAudioChain::mixesSampleBySample_data()
{
    QTest::addColumn<int>("audioFrames");
    QTest::addColumn<int>("signalFrames");
    QTest::addColumn<int>("delay");
    QTest::addColumn<int>("blockSize");
    QTest::newRow("signal outlasts the delayed audio") << 10 << 20 << 3 << 4;
    QTest::newRow("delayed audio outlasts the signal") << 17 << 9 << 5 << 4;
    // A block size above every row's frame count lets the writer take the whole stream in one
    // request.
    QTest::newRow("one block for everything") << 30 << 30 << 7 << 100000;
}

void TestAudioChain::mixesSampleBySample()
{
    QFETCH(int, audioFrames);
    QFETCH(int, signalFrames);
    QFETCH(int, delay);
    QFETCH(int, blockSize);
    QTemporaryDir dir;
    QVector<qint16> audio;
    // Left and right differ at every frame, so an average can't pass for either channel; audio
    // frame 2 holds -2001 and 1400.
    for (int f = 0; f < audioFrames; ++f)
        audio << qint16(-1000 * f - 1) << qint16(700 * f);
    QVector<qint16> signal;
    // The right channel counts up from 3000 while the left stays -5, so picking the wrong channel
    // shows at once.
    for (int f = 0; f < signalFrames; ++f)
        signal << qint16(-5) << qint16(3000 + f);
    const QString audioPath = dir.filePath("audio.wav");
    const QString signalPath = dir.filePath("signal.wav");
    const QString outPath = dir.filePath("out.wav");
    QVERIFY(fixture::writeFile(audioPath, fixture::wavFile(fixture::WavFormat(2), fixture::pcm16(audio))));
    QVERIFY(fixture::writeFile(signalPath, fixture::wavFile(fixture::WavFormat(2), fixture::pcm16(signal))));

    CAudioWavFileSource audioReader(audioPath.toStdWString().c_str());
    CAudioWavFileSource signalReader(signalPath.toStdWString().c_str());
    QVERIFY(audioReader.open());
    QVERIFY(signalReader.open());
    CAudioToMonoFilter audioMono(&audioReader);
    QVERIFY(audioMono.open());
    CAudioDelayFilter delayed(&audioMono);
    delayed.setDelay(delay);
    CAudioToMonoFilter signalMono(&signalReader);
    signalMono.setMode(2);
    QVERIFY(delayed.open());
    QVERIFY(signalMono.open());
    CAudioMuxer muxer;
    muxer.addSource(&delayed);
    muxer.addSource(&signalMono);
    QVERIFY(muxer.open());
    CAudioWavWriter writer(outPath.toStdWString().c_str());
    writer.setSource(&muxer);
    writer.setBlockSize(blockSize);
    QCOMPARE(writer.write(), 0);
    audioReader.close();
    signalReader.close();

    QVector<qint16> expected;
    // The output lasts as long as the longer input: the first row gives max(10 + 3, 20) = 20
    // frames, the second max(17 + 5, 9) = 22.
    const int frames = qMax(audioFrames + delay, signalFrames);
    for (int f = 0; f < frames; ++f) {
        const int a = f - delay;
        // The >> 1 on the int sum rounds down, so audio frame 2 mixes to -601 >> 1 = -301; frames
        // before the delay or past the audio are 0.
        expected << qint16(a >= 0 && a < audioFrames ? (audio[2 * a] + audio[2 * a + 1]) >> 1 : 0);
        expected << qint16(f < signalFrames ? signal[2 * f + 1] : 0);
    }
    QFile out(outPath);
    QVERIFY(out.open(QIODevice::ReadOnly));
    const QByteArray bytes = out.readAll();
    // In the 44-byte WAV header, offset 22 holds the channel count and offset 40 the data size,
    // here frames times two channels times two bytes; samples start at 44.
    QCOMPARE(fixture::little16At(bytes, 22), quint16(2));
    QCOMPARE(fixture::little32At(bytes, 40), quint32(frames * 4));
    QCOMPARE(fixture::samples16(bytes.mid(44)), expected);
}

QTEST_APPLESS_MAIN(TestAudioChain)
#include "tst_audiochain.moc"
