/*
 * Tests the audio filters over an in-memory source: bytes-per-sample rounding, that unopened
 * filters deliver nothing, how the delay filter prepends silence and sizes its reads, and how the
 * mono filter reduces or passes channels and refuses other depths. Including
 * nullonfailedallocation lets the huge allocation in failedDelayGrowLeavesNoBlock come back null
 * under the sanitizer instead of ending the run.
 */
#include <QTest>

#include <cstdlib>

#include "engine/audio/audiodelayfilter.h"
#include "engine/audio/audiotomonofilter.h"
#include "tests/engine/audio/memorysource.h"
#include "tests/engine/audio/nullonfailedallocation.h"

class TestAudioFilters : public QObject
{
    Q_OBJECT
private slots:
    void bytesForBitsRoundsUp_data();
    void bytesForBitsRoundsUp();
    void unopenedFilterDeliversNothing();
    void defaultDelayPrependsSilence();
    void delayOverEmptySourceIsSilenceOnce();
    void zeroDelayPassesThrough();
    void reopenInsertsDelayAgain();
    void failedDelayGrowLeavesNoBlock();
    void monoReducesStereo_data();
    void monoReducesStereo();
    void monoPassesOneChannelUnchanged();
    void monoRefusesOtherDepths();
};

void TestAudioFilters::bytesForBitsRoundsUp_data()
{
    QTest::addColumn<int>("bits");
    QTest::addColumn<int>("bytes");
    // Bits round up to whole bytes, so 12 gives 2 and 1 gives 1, while 0 and negative counts give
    // 0.
    QTest::newRow("16 bits") << 16 << 2;
    QTest::newRow("12 bits") << 12 << 2;
    QTest::newRow("8 bits") << 8 << 1;
    QTest::newRow("24 bits") << 24 << 3;
    QTest::newRow("1 bit") << 1 << 1;
    QTest::newRow("0 bits") << 0 << 0;
    QTest::newRow("negative") << -1 << 0;
}

void TestAudioFilters::bytesForBitsRoundsUp()
{
    QFETCH(int, bits);
    QFETCH(int, bytes);
    QCOMPARE(bytesForBits(bits), bytes);
}

void TestAudioFilters::unopenedFilterDeliversNothing()
{
    MemorySource source(2, QVector<qint16>{1, 2, 3, 4});
    CAudioFilter plain(&source);
    CAudioDelayFilter delay(&source);
    CAudioToMonoFilter mono(&source);
    for (CAudioSource *filter : {static_cast<CAudioSource *>(&plain), static_cast<CAudioSource *>(&delay),
                                 static_cast<CAudioSource *>(&mono)}) {
        void *block = nullptr;
        // Without open, read returns 0 and leaves the block null for the base filter and both
        // subclasses alike.
        QCOMPARE(filter->read(&block, 2), int64_t(0));
        QVERIFY(!block);
    }
}

void TestAudioFilters::defaultDelayPrependsSilence()
{
    QVector<qint16> samples;
    // i % 20011 + 1 runs from 1 to 20011, never 0 and within qint16, so the silent prefix can't be
    // mistaken for data.
    for (int i = 0; i < 200000 * 2; ++i)
        samples << qint16(i % 20011 + 1);
    MemorySource source(2, samples);
    CAudioDelayFilter delay(&source);
    QVERIFY(delay.open());
    // With no setDelay the filter adds 8820 frames, 0.2 s at the source's default 44100 Hz, and
    // length reports source plus delay.
    QCOMPARE(delay.length(), int64_t(200000 + 8820));

    QVector<int64_t> counts;
    const QVector<qint16> out = fixture::samples16(readAll(delay, 100000, &counts));
    // The silence rides on the first read: a request of 100000 returns 8820 + 100000 frames, then
    // the remaining 100000, then 0 at the end.
    QCOMPARE(counts, (QVector<int64_t>{8820 + 100000, 100000, 0}));
    QCOMPARE(out.mid(0, 8820 * 2), QVector<qint16>(8820 * 2, 0));
    QCOMPARE(out.mid(8820 * 2), samples);
}

void TestAudioFilters::delayOverEmptySourceIsSilenceOnce()
{
    MemorySource source(1, QVector<qint16>());
    CAudioDelayFilter delay(&source);
    delay.setDelay(5);
    QVERIFY(delay.open());
    QVector<int64_t> counts;
    QCOMPARE(fixture::samples16(readAll(delay, 100, &counts)), QVector<qint16>(5, 0));
    // Over an empty source the 5 silent frames arrive in one read and the end follows at once.
    QCOMPARE(counts, (QVector<int64_t>{5, 0}));
}

void TestAudioFilters::zeroDelayPassesThrough()
{
    const QVector<qint16> samples{7, -7, 8, -8, 9, -9};
    MemorySource source(2, samples);
    CAudioDelayFilter delay(&source);
    QVERIFY(delay.open());
    // setDelay returns the resulting length, here the source's 3 frames; with requests of 2 the
    // reads come as 2, 1, 0.
    QCOMPARE(delay.setDelay(0), int64_t(3));
    QVector<int64_t> counts;
    QCOMPARE(fixture::samples16(readAll(delay, 2, &counts)), samples);
    QCOMPARE(counts, (QVector<int64_t>{2, 1, 0}));
}

void TestAudioFilters::reopenInsertsDelayAgain()
{
    MemorySource source(1, QVector<qint16>{4, 5});
    CAudioDelayFilter delay(&source);
    delay.setDelay(2);
    QVERIFY(delay.open());
    QCOMPARE(fixture::samples16(readAll(delay, 10)), (QVector<qint16>{0, 0, 4, 5}));
    source.rewind();
    // After the source is rewound, opening again resets the filter so the 2 frames of silence lead
    // the output a second time.
    QVERIFY(delay.open());
    QCOMPARE(fixture::samples16(readAll(delay, 10)), (QVector<qint16>{0, 0, 4, 5}));
}

void TestAudioFilters::failedDelayGrowLeavesNoBlock()
{
    // A block of 2^17 channels and a delay of 2^30 frames would need 2^48 bytes: no realloc gives that.
    MemorySource source(1 << 17, QByteArray((1 << 17) * 2, '\1'));
    CAudioDelayFilter delay(&source);
    QVERIFY(delay.open());
    delay.setDelay(1 << 30);
    void *block = nullptr;
    // The source's block used to stay allocated and unreachable after the failed grow.
    QCOMPARE(delay.read(&block, 1), int64_t(0));
    // When the grown block can't be allocated, read reports 0 and the caller's pointer is left
    // null.
    QVERIFY(!block);
}

void TestAudioFilters::monoReducesStereo_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<qint16>("left");
    QTest::addColumn<qint16>("right");
    QTest::addColumn<qint16>("mono");
    // Two maxima average to 32767 and two minima to -32768, so the sum doesn't overflow 16 bits;
    // halves round down, -1 and 0 giving -1.
    QTest::newRow("average of two maxima") << 0 << qint16(32767) << qint16(32767) << qint16(32767);
    QTest::newRow("average of two minima") << 0 << qint16(-32768) << qint16(-32768) << qint16(-32768);
    QTest::newRow("average of -1 and 0 rounds down") << 0 << qint16(-1) << qint16(0) << qint16(-1);
    QTest::newRow("average of 3 and 4 rounds down") << 0 << qint16(3) << qint16(4) << qint16(3);
    QTest::newRow("unknown mode averages") << 7 << qint16(10) << qint16(20) << qint16(15);
    QTest::newRow("mode 1 keeps the left channel") << 1 << qint16(-5) << qint16(9) << qint16(-5);
    QTest::newRow("mode 2 keeps the right channel") << 2 << qint16(-5) << qint16(9) << qint16(9);
}

void TestAudioFilters::monoReducesStereo()
{
    QFETCH(int, mode);
    QFETCH(qint16, left);
    QFETCH(qint16, right);
    QFETCH(qint16, mono);
    // A third channel is ignored.
    MemorySource source(3, QVector<qint16>{left, right, 1111, left, right, 2222});
    CAudioToMonoFilter filter(&source);
    filter.setMode(mode);
    QVERIFY(filter.open());
    QCOMPARE(filter.channels(), 1);
    QCOMPARE(fixture::samples16(readAll(filter, 10)), (QVector<qint16>{mono, mono}));
}

void TestAudioFilters::monoPassesOneChannelUnchanged()
{
    MemorySource source(1, QVector<qint16>{1, -2, 3});
    CAudioToMonoFilter filter(&source);
    // A one-channel source passes through unchanged even with mode 2, written into the caller's
    // block without replacing it.
    filter.setMode(2);
    QVERIFY(filter.open());
    void *block = malloc(3 * 2);
    void *given = block;
    QCOMPARE(filter.read(&block, 3), int64_t(3));
    QCOMPARE(block, given);
    QCOMPARE(fixture::samples16(QByteArray(static_cast<const char *>(block), 6)), (QVector<qint16>{1, -2, 3}));
    free(block);
}

void TestAudioFilters::monoRefusesOtherDepths()
{
    MemorySource source(2, QByteArray("\x01\x02\x03\x04", 4), 8);
    CAudioToMonoFilter filter(&source);
    // 8-bit samples make open fail, and the filter then behaves as unopened: read returns 0 with a
    // null block.
    QVERIFY(!filter.open());
    void *block = nullptr;
    QCOMPARE(filter.read(&block, 2), int64_t(0));
    QVERIFY(!block);
}

QTEST_APPLESS_MAIN(TestAudioFilters)
#include "tst_audiofilters.moc"
