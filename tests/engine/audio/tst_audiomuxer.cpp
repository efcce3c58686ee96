/*
 * Checks that CAudioMuxer joins several MemorySource inputs into one interleaved stream, with the
 * channels of the sources placed side by side in each frame in the order the sources were added.
 * Each test adds its sources, calls open() and then reads, either through readAll or directly with
 * read(), which hands back a block the test releases with free(). The tests cover zero padding
 * after a source runs out, short reads from a source, channel counts, sources that open() must
 * refuse, and source replacement. They also cover reads with no sources, at the end of the stream,
 * and after a failed allocation, which return 0 and leave the block null.
 */
#include <QTest>

#include <cstdlib>
#include <memory>

#include "engine/audio/audiomuxer.h"
#include "tests/engine/audio/memorysource.h"
#include "tests/engine/audio/nullonfailedallocation.h"

class TestAudioMuxer : public QObject
{
    Q_OBJECT
private slots:
    void padsShorterSource_data();
    void padsShorterSource();
    void topsUpShortReads();
    void joinsMonoAndStereo();
    void sourceOfNoChannelsAddsNone();
    void refusesSources_data();
    void refusesSources();
    void withoutSourcesFailsAndReadsNothing();
    void readAtEndGivesNoBlock();
    void replacesSourceByNumber();
    void failedAllocationEndsStream();
};

void TestAudioMuxer::padsShorterSource_data()
{
    QTest::addColumn<QVector<qint16>>("first");
    QTest::addColumn<QVector<qint16>>("second");
    QTest::addColumn<QVector<qint16>>("stereo");
    const QVector<qint16> five{1, 2, 3, 4, 5};
    const QVector<qint16> three{-1, -2, -3};
    // Here the left source has five frames and the right source three, so frames 4 and 5 get 0 on
    // the right and read as 4, 0 then 5, 0. The next row swaps the two sources, which moves the
    // zeros to the left.
    QTest::newRow("right channel shorter") << five << three << QVector<qint16>{1, -1, 2, -2, 3, -3, 4, 0, 5, 0};
    QTest::newRow("left channel shorter") << three << five << QVector<qint16>{-1, 1, -2, 2, -3, 3, 0, 4, 0, 5};
}

void TestAudioMuxer::padsShorterSource()
{
    QFETCH(QVector<qint16>, first);
    QFETCH(QVector<qint16>, second);
    QFETCH(QVector<qint16>, stereo);
    MemorySource left(1, first);
    MemorySource right(1, second);
    CAudioMuxer muxer;
    muxer.addSource(&left);
    muxer.addSource(&right);
    QVERIFY(muxer.open());
    QCOMPARE(muxer.channels(), 2);
    // length() is compared with the first source's frame count, which is 5 in the first row and 3
    // in the second, although five frames are read in both rows.
    QCOMPARE(muxer.length(), int64_t(first.size()));
    QVector<int64_t> counts;
    // counts receives the frame count of each read: one read delivers all five frames, then a read
    // of 0 ends the stream.
    QCOMPARE(fixture::samples16(readAll(muxer, 100, &counts)), stereo);
    QCOMPARE(counts, (QVector<int64_t>{5, 0}));
}

void TestAudioMuxer::topsUpShortReads()
{
    MemorySource left(1, QVector<qint16>{1, 2, 3, 4, 5});
    MemorySource right(1, QVector<qint16>{-1, -2, -3, -4, -5});
    // With the right source capped at two frames per read, a five-frame request needs three reads
    // of it. The expected output keeps the right channel in step with the left, so the muxer must
    // keep reading until the block is full.
    right.maxPerRead = 2;
    CAudioMuxer muxer;
    muxer.addSource(&left);
    muxer.addSource(&right);
    QVERIFY(muxer.open());
    QCOMPARE(fixture::samples16(readAll(muxer, 5)), (QVector<qint16>{1, -1, 2, -2, 3, -3, 4, -4, 5, -5}));
}

void TestAudioMuxer::joinsMonoAndStereo()
{
    MemorySource mono(1, QVector<qint16>{1, 2});
    MemorySource stereo(2, QVector<qint16>{10, 11, 20, 21});
    CAudioMuxer muxer;
    muxer.addSource(&mono);
    muxer.addSource(&stereo);
    QVERIFY(muxer.open());
    // The channel counts add up to 1 + 2 = 3, and each output frame puts the mono sample before
    // the stereo pair: 1, 10, 11 then 2, 20, 21.
    QCOMPARE(muxer.channels(), 3);
    QCOMPARE(mono.openCount, 1);
    QCOMPARE(stereo.openCount, 1);
    QCOMPARE(fixture::samples16(readAll(muxer, 10)), (QVector<qint16>{1, 10, 11, 2, 20, 21}));
}

void TestAudioMuxer::sourceOfNoChannelsAddsNone()
{
    // A WAV file may state 0 channels. Padding such a source used to clear zero bytes through a
    // null block, which the sanitizer build stops on.
    MemorySource mono(1, QVector<qint16>{1, 2});
    // A source of zero channels and no bytes adds no channel, so the output is the mono stream
    // alone.
    MemorySource none(0, QByteArray());
    CAudioMuxer muxer;
    muxer.addSource(&mono);
    muxer.addSource(&none);
    QVERIFY(muxer.open());
    QCOMPARE(muxer.channels(), 1);
    QCOMPARE(fixture::samples16(readAll(muxer, 10)), (QVector<qint16>{1, 2}));
}

void TestAudioMuxer::refusesSources_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("rate");
    QTest::addColumn<bool>("opens");
    // Each row spoils the second source in one way: 8 bits, 48000 Hz, or an open that fails while
    // bits and rate stay 16 and 44100. open() must fail for every row.
    QTest::newRow("8-bit second source") << 8 << 44100 << true;
    QTest::newRow("48000 Hz second source") << 16 << 48000 << true;
    QTest::newRow("second source fails to open") << 16 << 44100 << false;
}

void TestAudioMuxer::refusesSources()
{
    QFETCH(int, bits);
    QFETCH(int, rate);
    QFETCH(bool, opens);
    MemorySource first(1, fixture::pcm16({1, 2}));
    MemorySource second(1, QByteArray(4, '\0'), bits, rate);
    second.opens = opens;
    CAudioMuxer muxer;
    muxer.addSource(&first);
    muxer.addSource(&second);
    QVERIFY(!muxer.open());
}

void TestAudioMuxer::withoutSourcesFailsAndReadsNothing()
{
    CAudioMuxer muxer;
    QCOMPARE(muxer.sourceCount(), 0);
    QVERIFY(!muxer.open());
    // With no sources, read() returns 0 and leaves the block pointer null, so the caller has no
    // memory to free.
    void *block = nullptr;
    QCOMPARE(muxer.read(&block, 10), int64_t(0));
    QVERIFY(!block);
}

// The read at the end of the stream used to step through the null block it had just made, which
// clang's undefined-behaviour sanitizer reports.
void TestAudioMuxer::readAtEndGivesNoBlock()
{
    MemorySource left(1, QVector<qint16>{1, 2});
    MemorySource right(2, QVector<qint16>{3, 4});
    CAudioMuxer muxer;
    muxer.addSource(&left);
    muxer.addSource(&right);
    QVERIFY(muxer.open());
    void *block = nullptr;
    // The mono source has two frames and the stereo source one, so the first read gives 2 frames,
    // the second of them padded. The block belongs to the caller to free.
    QCOMPARE(muxer.read(&block, 10), int64_t(2));
    free(block);
    block = nullptr;
    // This read finds every source at its end, so it returns 0 and hands back no block.
    QCOMPARE(muxer.read(&block, 10), int64_t(0));
    QVERIFY(!block);
}

void TestAudioMuxer::replacesSourceByNumber()
{
    MemorySource a(1, QVector<qint16>{1});
    MemorySource b(1, QVector<qint16>{2});
    MemorySource c(1, QVector<qint16>{3});
    CAudioMuxer muxer;
    muxer.addSource(&a);
    muxer.addSource(&b);
    // Source numbers start at one here. 0 and 3 lie outside the two sources and change nothing,
    // while 2 replaces b with c, so the frames read are a's 1 then c's 3.
    muxer.setSourceAt(0, &c);
    muxer.setSourceAt(3, &c);
    muxer.setSourceAt(2, &c);
    QCOMPARE(muxer.sourceCount(), 2);
    QVERIFY(muxer.open());
    QCOMPARE(fixture::samples16(readAll(muxer, 10)), (QVector<qint16>{1, 3}));
}

void TestAudioMuxer::failedAllocationEndsStream()
{
    // Padding a silent source of 2^30 channels to 2^17 frames needs 2^48 bytes: no realloc gives that.
    std::unique_ptr<MemorySource> wide(MemorySource::silence(1 << 30, 0));
    MemorySource mono(1, QVector<qint16>(1 << 17, 1));
    CAudioMuxer muxer;
    muxer.addSource(&mono);
    muxer.addSource(wide.get());
    // open() accepts the wide source; the cost only shows up at the read.
    QVERIFY(muxer.open());
    void *block = nullptr;
    // The failed allocation makes read() return 0 with a null block, which a caller treats as the
    // end of the stream.
    QCOMPARE(muxer.read(&block, 1 << 17), int64_t(0));
    QVERIFY(!block);
}

// QTEST_APPLESS_MAIN runs each private slot in order without creating a QApplication.
QTEST_APPLESS_MAIN(TestAudioMuxer)
#include "tst_audiomuxer.moc"
