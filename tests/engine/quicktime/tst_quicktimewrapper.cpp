/*
 * Tests QuickTimeWrapper, which converts MIDI and other audio files to WAV through a MediaLayer,
 * against FakeMediaLayer, which writes one line of text per target, logs calls and counts
 * everything left open. Each fault makes one layer step fail. The tests check the result code each
 * fault gives, that only the source and, on success, the destination are left, that nothing stays
 * open, the .aiff intermediate of the MIDI path, how the version is judged, and when the layer is
 * started and stopped.
 */
#include "engine/quicktime/quicktimewrapper.h"

#include <QTest>

#include <stdexcept>

namespace {

// Holds the file name the movie was made from, which the fake writes into each target.
struct FakeMovie : MediaMovie
{
    QString source;
};

struct FakeExporter : MediaComponent
{
};

// Converts nothing: it writes a line naming the movie's source into each target, counts what is
// open, and fails wherever a test asks it to.
class FakeMediaLayer : public MediaLayer
{
public:
    // start() fails while this count is above zero, taking one off each call; 1000 makes it fail
    // throughout a test.
    int startFailures = 0;
    // A non-zero value is returned by systemAttribute as it stands, so a test can give an error
    // code.
    qint16 attributeResult = 0;
    // Returned for the "qtim" selector when attributeResult is 0.
    qint32 versionNumber = 0x07000000;
    // A file name for which fileSpecFromPath fails.
    QString specRefusedFor;
    QString unopenableSuffix;
    bool movieRefused = false;
    // writeMovie fails for this file type, after logging the attempt.
    quint32 failingFileType = 0;
    bool noExporter = false;
    bool noHandle = false;
    qint16 descriptionResult = 0;
    bool throwOnWrite = false;

    // Start and toolbox calls, in order.
    QStringList calls;
    QStringList written;
    // Files, movies, components and handles not yet given back; every test expects 0 once the
    // wrapper is done.
    int open = 0;

    qint16 start() override
    {
        calls << "start";
        // Post-decrement: with a count of 1 the first call fails and the next succeeds.
        return startFailures-- > 0 ? -1 : 0;
    }
    void enterToolbox() override { calls << "enterToolbox"; }
    qint16 systemAttribute(quint32 selector, qint32 *value) override
    {
        // Any other selector gets -1, or attributeResult when that is set.
        if (selector != fourCharCode("qtim") || attributeResult != 0)
            return attributeResult ? attributeResult : -1;
        *value = versionNumber;
        return 0;
    }
    void leaveToolbox() override { calls << "leaveToolbox"; }
    void terminate() override { calls << "terminate"; }

    qint16 fileSpecFromPath(const QByteArray &nativePath, MediaFileSpec *fileSpec) override
    {
        const QFileInfo info(QDir::fromNativeSeparators(QString::fromUtf8(nativePath)));
        // Only existing files get a spec.
        if (!info.exists() || info.fileName() == specRefusedFor)
            return -1;
        fileSpec->path = info.absoluteFilePath();
        return 0;
    }

    qint16 openMediaFile(const MediaFileSpec &fileSpec, qint16 *fileRef) override
    {
        if (!unopenableSuffix.isEmpty() && QFileInfo(fileSpec.path).suffix() == unopenableSuffix)
            return -1;
        *fileRef = qint16(m_files.size() + 1);
        m_files.insert(*fileRef, fileSpec.path);
        ++open;
        return 0;
    }
    qint16 movieFromFile(qint16 fileRef, MediaMovie **movie) override
    {
        if (movieRefused)
            return -1;
        auto *made = new FakeMovie;
        // The movie is named after the file its ref was opened from, so a movie of song.aiff
        // writes "data from song.aiff".
        made->source = QFileInfo(m_files.value(fileRef)).fileName();
        *movie = made;
        ++open;
        return 0;
    }
    void closeMediaFile(qint16) override { --open; }
    qint16 writeMovie(MediaMovie *movie, const MediaFileSpec &target, quint32 fileType, quint32,
                      MediaComponent *) override
    {
        if (throwOnWrite)
            throw std::runtime_error("layer failure");
        // Any file type other than "AIFF" is logged as WAV.
        const QString type = fileType == fourCharCode("AIFF") ? "AIFF" : "WAV";
        written << type + " to " + QFileInfo(target.path).fileName();
        // The attempt is logged before the fault applies, so written still shows a write that
        // failed.
        if (fileType == failingFileType)
            return -1;
        QFile file(target.path);
        // A target that cannot be opened for writing, such as a directory, gives -1.
        return file.open(QIODevice::WriteOnly) && file.write(dataFrom(type, static_cast<FakeMovie *>(movie)->source)) > 0
            ? 0
            : -1;
    }
    void releaseMovie(MediaMovie *movie) override
    {
        delete movie;
        --open;
    }

    MediaComponent *openComponent(quint32 type, quint32 subtype) override
    {
        // Only the pair "spit" and "WAVE" yields an exporter.
        if (noExporter || type != fourCharCode("spit") || subtype != fourCharCode("WAVE"))
            return nullptr;
        ++open;
        return new FakeExporter;
    }
    MediaHandle *clearedHandle(int size) override
    {
        if (noHandle)
            return nullptr;
        ++open;
        return new MediaHandle{QByteArray(size, '\0')};
    }
    qint16 setSoundDescription(MediaComponent *, MediaHandle *, quint32) override { return descriptionResult; }
    void releaseComponent(MediaComponent *component) override
    {
        delete component;
        --open;
    }
    void releaseHandle(MediaHandle *handle) override
    {
        delete handle;
        --open;
    }

    // The text written into every target, also used by tests to predict a destination's contents.
    static QByteArray dataFrom(const QString &type, const QString &source)
    {
        return (type + " data from " + source).toUtf8();
    }

private:
    // Maps each file ref to the path it was opened from.
    QHash<qint16, QString> m_files;
};

// A fault is "key=value" or a bare key; an empty fault and "missing", which the test handles by
// writing no source, change nothing, and "write=" with anything but AIFF fails the WAVE type.
void applyFault(FakeMediaLayer &layer, const QString &fault)
{
    const QString key = fault.section('=', 0, 0);
    const QString value = fault.section('=', 1);
    if (key == "start")
        layer.startFailures = 1000;
    else if (key == "fileSpec")
        layer.specRefusedFor = value;
    else if (key == "unopenable")
        layer.unopenableSuffix = value;
    else if (key == "movie")
        layer.movieRefused = true;
    else if (key == "write")
        layer.failingFileType = value == "AIFF" ? fourCharCode("AIFF") : fourCharCode("WAVE");
    else if (key == "exporter")
        layer.noExporter = true;
    else if (key == "handle")
        layer.noHandle = true;
    else if (key == "description")
        layer.descriptionResult = -1;
    else if (key == "throw")
        layer.throwOnWrite = true;
}

QStringList filesIn(const QString &dir)
{
    // Directories are listed too, so a leftover directory shows, and names come sorted.
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be read gives "<missing>", which no expected content equals.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestQuickTimeWrapper : public QObject
{
    Q_OBJECT
private slots:
    void conversionResults_data();
    void conversionResults();
    void intermediateFile_data();
    void intermediateFile();
    void midiSuffixTakesMidiPath_data();
    void midiSuffixTakesMidiPath();
    void otherDestinationReceivesWavData();
    void destinationThatCannotBeReplaced();
    void versionBoundary_data();
    void versionBoundary();
    void notStarted();
    void failedStartIsRetried();
    void stopsOnlyWhatItStarted();
};

// Codes as the rows give them: 1 when the layer throws, 2 when it does not start, 3 for a missing
// source, 4 when a file spec is refused, 7 when a source or the intermediate does not open or
// gives no movie, 9 when the AIFF is not written, 10 when the WAV export or its setup fails.
void TestQuickTimeWrapper::conversionResults_data()
{
    QTest::addColumn<bool>("midi");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("result");

    const struct {
        const char *name;
        bool midi;
        const char *source, *destination, *fault;
        int result;
    } rows[] = {
        {"midi: converted", true, "song.mid", "song.wav", "", 0},
        {"midi: layer does not start", true, "song.mid", "song.wav", "start", 2},
        {"midi: source missing", true, "song.mid", "song.wav", "missing", 3},
        {"midi: no file handle for the intermediate", true, "song.mid", "song.wav", "fileSpec=song.aiff", 4},
        {"midi: no file handle for the source", true, "song.mid", "song.wav", "fileSpec=song.mid", 4},
        {"midi: no file handle for the destination", true, "song.mid", "song.wav", "fileSpec=song.wav", 4},
        {"midi: source does not open", true, "song.mid", "song.wav", "unopenable=mid", 7},
        {"midi: source gives no movie", true, "song.mid", "song.wav", "movie", 7},
        {"midi: AIFF not written", true, "song.mid", "song.wav", "write=AIFF", 9},
        {"midi: AIFF does not open", true, "song.mid", "song.wav", "unopenable=aiff", 7},
        {"midi: no exporter", true, "song.mid", "song.wav", "exporter", 10},
        {"midi: no description handle", true, "song.mid", "song.wav", "handle", 10},
        {"midi: refused description is not checked", true, "song.mid", "song.wav", "description", 0},
        {"midi: WAV export fails", true, "song.mid", "song.wav", "write=WAVE", 10},
        {"midi: layer throws", true, "song.mid", "song.wav", "throw", 1},
        {"audio: converted", false, "song.m4a", "song.wav", "", 0},
        {"audio: layer does not start", false, "song.m4a", "song.wav", "start", 2},
        {"audio: source missing", false, "song.m4a", "song.wav", "missing", 3},
        {"audio: no file handle for the source", false, "song.m4a", "song.wav", "fileSpec=song.m4a", 4},
        {"audio: no file handle for the destination", false, "song.m4a", "song.wav", "fileSpec=song.wav", 4},
        {"audio: source does not open", false, "song.m4a", "song.wav", "unopenable=m4a", 7},
        {"audio: source gives no movie", false, "song.m4a", "song.wav", "movie", 7},
        {"audio: no exporter", false, "song.m4a", "song.wav", "exporter", 10},
        {"audio: no description handle", false, "song.m4a", "song.wav", "handle", 10},
        {"audio: description refused", false, "song.m4a", "song.wav", "description", 10},
        {"audio: WAV export fails", false, "song.m4a", "song.wav", "write=WAVE", 10},
        {"audio: layer throws", false, "song.m4a", "song.wav", "throw", 1},
        {"audio to .mp3: converted", false, "song.m4a", "song.mp3", "", 0},
        {"audio to .mp3: WAV export fails", false, "song.m4a", "song.mp3", "write=WAVE", 10},
    };
    for (const auto &row : rows)
        QTest::newRow(row.name) << row.midi << row.source << row.destination << row.fault << row.result;
}

// After any failure only the source is left: no destination, no intermediate, no private target;
// and whatever the layer opened it has been given back.
void TestQuickTimeWrapper::conversionResults()
{
    QFETCH(bool, midi);
    QFETCH(QString, source);
    QFETCH(QString, destination);
    QFETCH(QString, fault);
    QFETCH(int, result);

    QTemporaryDir dir;
    const QString src = dir.filePath(source);
    if (fault != "missing")
        QVERIFY(writeText(src, "source"));
    FakeMediaLayer layer;
    applyFault(layer, fault);
    {
        // The wrapper lives in a block so that open is checked while it still exists: everything
        // must be given back by the end of each conversion, not by the destructor.
        QuickTimeWrapper wrapper(layer);
        const QString dst = dir.filePath(destination);
        QCOMPARE(midi ? wrapper.convertMidiToWav(src, dst) : wrapper.convertToWav(src, dst), result);
        QCOMPARE(layer.open, 0);
    }

    // The expected listing is the source, unless missing, plus the destination only on success;
    // any other leftover fails the comparison.
    QStringList expected;
    if (fault != "missing")
        expected << source;
    if (result == 0)
        expected << destination;
    expected.sort();
    QCOMPARE(filesIn(dir.path()), expected);
    if (result == 0)
        QCOMPARE(readAll(dir.filePath(destination)), FakeMediaLayer::dataFrom("WAV", midi ? "song.aiff" : source));
}

void TestQuickTimeWrapper::intermediateFile_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("intermediate");
    // A .WAV suffix, in any case, is replaced by .aiff; any other suffix stays and .aiff is added
    // after it.
    QTest::newRow("suffix .WAV replaced") << "song.WAV" << "song.aiff";
    QTest::newRow("other suffix kept") << "song.out" << "song.out.aiff";
}

void TestQuickTimeWrapper::intermediateFile()
{
    QFETCH(QString, destination);
    QFETCH(QString, intermediate);

    QTemporaryDir dir;
    QVERIFY(writeText(dir.filePath("song.mid"), "source"));
    FakeMediaLayer layer;
    QuickTimeWrapper wrapper(layer);
    QCOMPARE(wrapper.convertMidiToWav(dir.filePath("song.mid"), dir.filePath(destination)), 0);
    // The AIFF is written first and the WAV from it second.
    QCOMPARE(layer.written, QStringList({"AIFF to " + intermediate, "WAV to " + destination}));
    // The intermediate is gone once the conversion succeeds.
    QStringList expected = {destination, "song.mid"};
    expected.sort();
    QCOMPARE(filesIn(dir.path()), expected);
}

void TestQuickTimeWrapper::midiSuffixTakesMidiPath_data()
{
    QTest::addColumn<QString>("source");
    // Suffixes .MIDI and .Mid both send convertToWav through the MIDI path, so the suffix is
    // matched in any case.
    QTest::newRow("MIDI") << "song.MIDI";
    QTest::newRow("Mid") << "song.Mid";
}

void TestQuickTimeWrapper::midiSuffixTakesMidiPath()
{
    QFETCH(QString, source);

    QTemporaryDir dir;
    QVERIFY(writeText(dir.filePath(source), "source"));
    FakeMediaLayer layer;
    QuickTimeWrapper wrapper(layer);
    QCOMPARE(wrapper.convertToWav(dir.filePath(source), dir.filePath("song.wav")), 0);
    QCOMPARE(layer.written, QStringList({"AIFF to song.aiff", "WAV to song.wav"}));
}

void TestQuickTimeWrapper::otherDestinationReceivesWavData()
{
    QTemporaryDir dir;
    QVERIFY(writeText(dir.filePath("song.m4a"), "source"));
    QVERIFY(writeText(dir.filePath("song.mp3"), "old destination"));
    QVERIFY(writeText(dir.filePath("song.wav"), "the user's own file"));
    FakeMediaLayer layer;
    QuickTimeWrapper wrapper(layer);

    // An old song.mp3 used to survive with the result still 0, and song.wav was overwritten and removed.
    QCOMPARE(wrapper.convertToWav(dir.filePath("song.m4a"), dir.filePath("song.mp3")), 0);
    // The old song.mp3 is replaced by the WAV data.
    QCOMPARE(readAll(dir.filePath("song.mp3")), FakeMediaLayer::dataFrom("WAV", "song.m4a"));
    // A .wav beside the destination, sharing its base name, is left as it was.
    QCOMPARE(readAll(dir.filePath("song.wav")), QByteArray("the user's own file"));
    QCOMPARE(filesIn(dir.path()), QStringList({"song.m4a", "song.mp3", "song.wav"}));
}

void TestQuickTimeWrapper::destinationThatCannotBeReplaced()
{
    QTemporaryDir dir;
    QVERIFY(writeText(dir.filePath("song.m4a"), "source"));
    // A directory named like the destination, holding a file, cannot be replaced by a file.
    QVERIFY(QDir(dir.path()).mkpath("song.mp3"));
    QVERIFY(writeText(dir.filePath("song.mp3/kept.txt"), "kept"));
    FakeMediaLayer layer;
    QuickTimeWrapper wrapper(layer);

    // The result is 10, and the directory and its file are left as they were.
    QCOMPARE(wrapper.convertToWav(dir.filePath("song.m4a"), dir.filePath("song.mp3")), 10);
    QCOMPARE(filesIn(dir.path()), QStringList({"song.m4a", "song.mp3"}));
    QCOMPARE(readAll(dir.filePath("song.mp3/kept.txt")), QByteArray("kept"));
}

void TestQuickTimeWrapper::versionBoundary_data()
{
    QTest::addColumn<qint32>("number");
    QTest::addColumn<int>("attributeResult");
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("sevenOrLater");
    QTest::addColumn<bool>("available");
    // 7.0 or later means a number of at least 0x07000000; an attribute error gives version 0 and
    // counts as unavailable, while a version below 7 is still available.
    QTest::newRow("06FFFFFF is below 7.0") << 0x06FFFFFF << 0 << 0x06FFFFFF << false << true;
    QTest::newRow("07000000 is 7.0") << 0x07000000 << 0 << 0x07000000 << true << true;
    QTest::newRow("a later version") << 0x07798000 << 0 << 0x07798000 << true << true;
    QTest::newRow("attribute not answered") << 0x07000000 << -5 << 0 << false << false;
}

void TestQuickTimeWrapper::versionBoundary()
{
    QFETCH(qint32, number);
    QFETCH(int, attributeResult);
    QFETCH(int, version);
    QFETCH(bool, sevenOrLater);
    QFETCH(bool, available);

    FakeMediaLayer layer;
    layer.versionNumber = number;
    layer.attributeResult = qint16(attributeResult);
    QuickTimeWrapper wrapper(layer);
    QCOMPARE(wrapper.version(), version);
    QCOMPARE(wrapper.isVersion7OrLater(), sevenOrLater);
    QCOMPARE(wrapper.isAvailable(), available);
}

void TestQuickTimeWrapper::notStarted()
{
    FakeMediaLayer layer;
    layer.startFailures = 1000;
    QuickTimeWrapper wrapper(layer);
    QCOMPARE(wrapper.version(), 0);
    QVERIFY(!wrapper.isVersion7OrLater());
    QVERIFY(!wrapper.isAvailable());
}

void TestQuickTimeWrapper::failedStartIsRetried()
{
    FakeMediaLayer layer;
    layer.startFailures = 1;
    QuickTimeWrapper wrapper(layer);
    // The first initialize() fails; the second starts the layer and enters the toolbox; the third
    // finds it started and makes no further calls.
    QVERIFY(!wrapper.initialize());
    QVERIFY(wrapper.initialize());
    QVERIFY(wrapper.initialize());
    QCOMPARE(layer.calls, QStringList({"start", "start", "enterToolbox"}));
}

void TestQuickTimeWrapper::stopsOnlyWhatItStarted()
{
    FakeMediaLayer layer;
    { QuickTimeWrapper unused(layer); }
    QCOMPARE(layer.calls, QStringList());
    {
        QuickTimeWrapper wrapper(layer);
        QVERIFY(wrapper.isAvailable());
    }
    // One that did start leaves the toolbox and then terminates the layer when destroyed, the
    // reverse of starting.
    QCOMPARE(layer.calls, QStringList({"start", "enterToolbox", "leaveToolbox", "terminate"}));
}

QTEST_APPLESS_MAIN(TestQuickTimeWrapper)
#include "tst_quicktimewrapper.moc"
