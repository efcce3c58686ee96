/*
 * Runs TLExtractThread over a QStandardItemModel whose rows hold song records under
 * songRecordRole. The album packages it reads are written in init() into a temporary Library
 * folder and opened as AlbumArchive objects. Each test fills the model, starts the job through
 * runJob() or by hand and waits for it. It then compares the songs the job returns, the progress
 * texts, ranges and values caught by directly connected lambdas, and the files left below
 * Data/SongLibrary. init() and cleanup() give every test a fresh folder, model, package map and
 * signal lists, so no test sees what another one wrote.
 */
#include "jobs/tlextractthread.h"

#include <QSignalSpy>
#include <QTest>

#include <QStandardItemModel>

#include <memory>

#include "engine/package/albumarchive.h"
#include "tests/support/albumpackagewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/oggsongwriter.h"
#include "tests/support/smfbuilder.h"

using fixture::AlbumPackageWriter;
using fixture::filesBelow;
using fixture::readFile;

namespace {

// Qt's own item roles all lie below Qt::UserRole, so this role cannot clash with the display text
// that addSongs() sets.
const int songRecordRole = Qt::UserRole + 1;

// The note argument is the only thing that differs between the two songs of the Keys package, so a
// byte comparison shows which song was written under which name.
QByteArray midiSong(int note)
{
    return fixture::smfFile(0, 480, QList<fixture::SmfTrack>{fixture::SmfTrack()
                                                                 .event(0, fixture::bytes({0x90, note, 0x50}))
                                                                 .event(480, fixture::bytes({0x80, note, 0x40}))
                                                                 .endOfTrack()});
}

// mixedPlaylistInOrder compares the extracted file with a fresh call, so two calls must give the
// same bytes.
QByteArray oggSong()
{
    fixture::OggSong song;
    song.seconds = 0.1;
    song.midiTrack = fixture::bytes({0x00, 0x90, 0x3C, 0x50, 0x83, 0x60, 0x80, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00});
    return fixture::oggSong(song);
}

// key must match an entry of m_packages and becomes the song's folder below the song library. An
// index the package lacks makes the row fail, as index 9 does in cancel(). The title is
// QFileInfo::baseName(), so "Moon River~1.mid" gives "Moon River~1", the name the skip message in
// hostileAlbumKeyWritesNothing quotes.
QVariant binRecord(const QString &key, int index, const QString &fileName, int type = KeyharborAlbum)
{
    QVariantMap record;
    record["infoType"] = "bin";
    record["sourceFileBase"] = key;
    record["index"] = index;
    record["fileName"] = fileName;
    record["title"] = QFileInfo(fileName).baseName();
    record["type"] = type;
    return record;
}

// No package stands behind this record. The job returns it unchanged, and mixedPlaylistInOrder
// finds no folder for it below the song library.
QVariant midiRecord(const QString &name)
{
    QVariantMap record;
    record["infoType"] = "midi";
    record["sourceFileBase"] = name;
    record["fileName"] = name + ".mid";
    record["title"] = name;
    record["artist"] = QString();
    return record;
}

} // namespace

// Per-test state: the temporary tree, the model, the packages keyed by album name, and the signals
// caught during the last runJob().
class TestExtractThread : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void preparingText_data();
    void preparingText();

    void mixedPlaylistInOrder();
    void emptyModel();
    void noModelEmitsNothing();
    void cancel_data();
    void cancel();
    void existingAlbumFolderReused();
    void failedSongStillGetsPictures();
    void albumTakenApartInOneWalk();
    void songsSkipped_data();
    void songsSkipped();
    void hostileAlbumKeyWritesNothing_data();
    void hostileAlbumKeyWritesNothing();

private:
    QString songLibrary() const { return m_dir->filePath("Data/SongLibrary"); }
    // Returns null if the package could not be written, and then leaves m_packages unchanged.
    AlbumArchive *addPackage(const QString &key, const QByteArray &bytes);
    void addSongs(const QVariantList &records);
    // Runs the job on the model and waits for it; the spies see every signal it sent.
    QVariantList runJob(bool withPackages = true, bool cancelFirst = false, int cancelAtRow = -1);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QStandardItemModel> m_model;
    // The job is given this map by address and reads its raw pointers, which stay valid only while
    // m_archives still owns the archives.
    QMap<QString, AlbumArchive *> m_packages;
    QList<std::shared_ptr<AlbumArchive>> m_archives;
    // Filled from the job's thread through direct connections and read only after wait(), so no
    // lock is taken.
    QList<QVariantList> m_ranges;
    QList<int> m_values;
    QStringList m_texts;
};

void TestExtractThread::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Made beforehand, so the job writes into a song library that already exists.
    QVERIFY(QDir().mkpath(songLibrary()));
    QVERIFY(QDir().mkpath(m_dir->filePath("Library")));
    m_model = std::make_unique<QStandardItemModel>();
    m_ranges.clear();
    m_values.clear();
    m_texts.clear();

    // The second song is stored as "Night: Train~2.mid", yet mixedPlaylistInOrder expects its
    // bytes under Keys/Night Train~2.mid. The name written therefore is not the one stored in the
    // package.
    addPackage("Keys", AlbumPackageWriter()
                           .folder("vk/")
                           .folder("vk/Catalog/")
                           .folder("vk/Jazz/")
                           .file("vk/Catalog/12345 Greatest Hits.khl", "")
                           .file("vk/Jazz/Moon River~1.mid", midiSong(60))
                           .file("vk/Jazz/cover12345.jpg", "front picture")
                           .file("vk/Jazz/Night: Train~2.mid", midiSong(62))
                           .gzip());
    // The dot in the key stays in the folder name, Late.Show. back.jpg is copied next to the song
    // even though no record names it.
    addPackage("Late.Show", AlbumPackageWriter()
                                .folder("sync/")
                                .file("sync/CDSONGS", "Train~1\n")
                                .file("sync/CDTITLE", "Late Show\nThe Trio\nJazz\nDT-42\n")
                                .file("sync/01 Train.ogg", oggSong())
                                .file("sync/back.jpg", "back picture")
                                .gzip());
}

void TestExtractThread::cleanup()
{
    // The map of raw pointers goes before the archives that own them, and the folder goes last
    // because the archives read files in it.
    m_packages.clear();
    m_archives.clear();
    m_model.reset();
    m_dir.reset();
}

AlbumArchive *TestExtractThread::addPackage(const QString &key, const QByteArray &bytes)
{
    const QString path = m_dir->filePath("Library/" + key + ".lbin");
    if (!fixture::writeFile(path, bytes))
        return nullptr;
    // The path is handed over in the local 8-bit file-name encoding, so names outside ASCII reach
    // the archive as the file system spells them.
    auto archive = std::make_shared<AlbumArchive>(QFile::encodeName(path).constData());
    m_archives << archive;
    m_packages.insert(key, archive.get());
    return archive.get();
}

void TestExtractThread::addSongs(const QVariantList &records)
{
    for (const QVariant &record : records) {
        // A null QVariant gives an empty map, so "no record in the row" still adds a row, with an
        // empty title.
        auto *item = new QStandardItem(record.toMap().value("title").toString());
        item->setData(record, songRecordRole);
        m_model->appendRow(item);
    }
}

// cancelAtRow -1 never matches, because the values the job sends start at 0. A cancel sent from
// the value slot runs in the job's thread while the job is between steps.
QVariantList TestExtractThread::runJob(bool withPackages, bool cancelFirst, int cancelAtRow)
{
    TLExtractThread job;
    // The title is the name that preparingText() shows, so the tests expect preparingText("Mixed",
    // 1, 3).
    job.setTitle("Mixed");
    job.setSongLibraryPath(songLibrary());
    if (withPackages)
        job.setAlbumPackages(&m_packages);
    job.setSongModel(m_model.get());
    // Direct connections: the lists are filled in the job's thread while this one only waits.
    connect(&job, &TLExtractThread::newProgressRange, &job,
            [this](int min, int max) { m_ranges << QVariantList{min, max}; }, Qt::DirectConnection);
    connect(&job, &TLExtractThread::newProgressText, &job,
            [this](const QString &text) { m_texts << text; }, Qt::DirectConnection);
    connect(&job, &TLExtractThread::newProgressValue, &job, [this, &job, cancelAtRow](int value) {
        m_values << value;
        if (value == cancelAtRow)
            job.cancel();
    }, Qt::DirectConnection);
    if (cancelFirst)
        job.cancel();
    job.start();
    // wait() blocks this thread with no event loop, which only works because every slot above is a
    // direct connection.
    job.wait();
    return job.songs();
}

void TestExtractThread::preparingText_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("phase");
    QTest::addColumn<int>("phases");
    QTest::addColumn<QString>("expected");

    // The name is quoted in square brackets, followed by two spaces when no phase is shown. "Phase
    // x of y" appears only when both numbers are non-zero: 3 of 0 and 0 of 3 both leave it out.
    QTest::newRow("nothing to show") << "" << 0 << 0 << "Preparing Keyharbor files ...";
    QTest::newRow("name only") << "Blue" << 0 << 0 << "Preparing Keyharbor files [ \"Blue\"  ] ...";
    QTest::newRow("phase only") << "" << 1 << 3 << "Preparing Keyharbor files [ Phase 1 of 3 ] ...";
    QTest::newRow("name and phase") << "10234" << 2 << 3 << "Preparing Keyharbor files [ \"10234\" Phase 2 of 3 ] ...";
    QTest::newRow("phase without a count") << "" << 3 << 0 << "Preparing Keyharbor files ...";
    QTest::newRow("count without a phase") << "Blue" << 0 << 3 << "Preparing Keyharbor files [ \"Blue\"  ] ...";
    // A catalog id of a mebibyte made the label, and the dialog, a mebibyte wide.
    const QString start = "KH-" + QString(147, '1'), end = QString(149, '9');
    QTest::newRow("a mebibyte name shortened")
        << start + QString(1 << 20, '5') + end << 1 << 3
        << "Preparing Keyharbor files [ \"" + start + QChar(0x2026) + end + "\" Phase 1 of 3 ] ...";
}

void TestExtractThread::preparingText()
{
    QFETCH(QString, name);
    QFETCH(int, phase);
    QFETCH(int, phases);
    QFETCH(QString, expected);
    // leftJustified(80) pads to 80 characters but never truncates, so the 300-character case is
    // compared at its full length.
    QCOMPARE(TLExtractThread::preparingText(name, phase, phases), expected.leftJustified(80));
}

void TestExtractThread::mixedPlaylistInOrder()
{
    const QVariantList records{midiRecord("First"), binRecord("Keys", 1, "Night Train~2.mid"),
                               binRecord("Late.Show", 0, "01 Train.ogg", DuotrackAlbum), midiRecord("Last"),
                               binRecord("Keys", 0, "Moon River~1.mid")};
    addSongs(records);

    // Songs come back in model order, whatever package each one is read from.
    QCOMPARE(runJob(), records);
    QCOMPARE(m_texts, QStringList{TLExtractThread::preparingText("Mixed", 1, 3)});
    // The range runs from 0 to the row count, 5. The values are an opening 0 and then one per row,
    // ending at 5.
    QCOMPARE(m_ranges, QList<QVariantList>{QVariantList({0, 5})});
    QCOMPARE(m_values, QList<int>({0, 1, 2, 3, 4, 5}));
    QCOMPARE(filesBelow(songLibrary()),
             QStringList({"Keys", "Keys/Moon River~1.mid", "Keys/Night Train~2.mid", "Keys/cover12345.jpg",
                          "Late.Show", "Late.Show/01 Train.ogg", "Late.Show/back.jpg"}));
    QCOMPARE(readFile(songLibrary() + "/Keys/Night Train~2.mid"), midiSong(62));
    QCOMPARE(readFile(songLibrary() + "/Late.Show/01 Train.ogg"), oggSong());
}

void TestExtractThread::emptyModel()
{
    // An empty model still produces the label, a range of 0 to 0 and the value 0.
    QVERIFY(runJob().isEmpty());
    QCOMPARE(m_texts, QStringList{TLExtractThread::preparingText("Mixed", 1, 3)});
    QCOMPARE(m_ranges, QList<QVariantList>{QVariantList({0, 0})});
    QCOMPARE(m_values, QList<int>{0});
}

void TestExtractThread::noModelEmitsNothing()
{
    TLExtractThread job;
    job.setAlbumPackages(&m_packages);
    job.setSongLibraryPath(songLibrary());
    // QSignalSpy connects directly, so it counts the signals sent from the job's thread. Without a
    // model the job sends neither text nor value.
    QSignalSpy texts(&job, &TLExtractThread::newProgressText);
    QSignalSpy values(&job, &TLExtractThread::newProgressValue);
    job.start();
    job.wait();
    QVERIFY(job.songs().isEmpty());
    QCOMPARE(texts.count() + values.count(), 0);
}

void TestExtractThread::cancel_data()
{
    QTest::addColumn<bool>("cancelFirst");
    QTest::addColumn<int>("cancelAtRow");
    QTest::addColumn<QList<int>>("preparedRows");
    QTest::addColumn<QList<int>>("values");

    // Cancelled before start, the job prepares no row and sends only the final value, 10, the row
    // count.
    QTest::newRow("before the first row") << true << -1 << QList<int>() << QList<int>{10};
    // Row 2 names a song the package does not have, so only the rows that succeeded come back.
    QTest::newRow("during row 3 of 10") << false << 3 << QList<int>{0, 1, 3} << QList<int>{0, 1, 2, 3, 10};
}

void TestExtractThread::cancel()
{
    QFETCH(bool, cancelFirst);
    QFETCH(int, cancelAtRow);
    QFETCH(QList<int>, preparedRows);
    QFETCH(QList<int>, values);

    QVariantList records;
    for (int row = 0; row < 10; ++row)
        records << binRecord("Keys", row == 2 ? 9 : row % 2, row % 2 ? "Night Train~2.mid" : "Moon River~1.mid");
    addSongs(records);

    QVariantList expected;
    for (int row : preparedRows)
        expected << records.at(row);
    QCOMPARE(runJob(true, cancelFirst, cancelAtRow), expected);
    QCOMPARE(m_values, values);
}

void TestExtractThread::existingAlbumFolderReused()
{
    QVERIFY(QDir().mkpath(songLibrary() + "/Keys"));
    // notes.txt must survive, which shows the job writes into the existing Keys folder instead of
    // replacing it.
    QVERIFY(fixture::writeFile(songLibrary() + "/Keys/notes.txt", "kept"));
    const QVariant record = binRecord("Keys", 0, "Moon River~1.mid");
    addSongs({record});

    QCOMPARE(runJob(), QVariantList{record});
    QCOMPARE(filesBelow(songLibrary()),
             QStringList({"Keys", "Keys/Moon River~1.mid", "Keys/cover12345.jpg", "Keys/notes.txt"}));
}

void TestExtractThread::failedSongStillGetsPictures()
{
    // The song cannot be found, yet the package's cover is still copied and the song is left out
    // of the returned list.
    addSongs({binRecord("Keys", 7, "Missing.mid")});

    QVERIFY(runJob().isEmpty());
    QCOMPARE(filesBelow(songLibrary()), QStringList({"Keys", "Keys/cover12345.jpg"}));
}

// Each song used to be taken out in a walk of the package of its own, and the pictures in another
// walk of the whole package after every song.
void TestExtractThread::albumTakenApartInOneWalk()
{
    const QVariantList records { binRecord("Keys", 0, "Moon River~1.mid"), binRecord("Keys", 1, "Night Train~2.mid") };
    addSongs(records);
    TLExtractThread job;
    job.setSongLibraryPath(songLibrary());
    job.setAlbumPackages(&m_packages);
    job.setSongModel(m_model.get());
    // Once the first song is out, the package goes: only the walk under way can still read it.
    const QString package = m_dir->filePath("Library/Keys.lbin");
    bool removed = false;
    connect(
        &job, &TLExtractThread::newProgressValue, &job,
        [&](int value) {
            m_values << value;
            // Value 1 is sent once the first song is out. Removing the package then leaves the
            // second song and the cover reachable only from the walk already under way.
            if (value == 1)
                removed = QFile::remove(package);
        },
        Qt::DirectConnection);
    job.start();
    job.wait();
    // Makes sure the file was really gone while the job still had the second song to write.
    QVERIFY(removed);
    QCOMPARE(job.songs(), records);
    QCOMPARE(m_values, (QList<int> { 0, 1, 2 }));
    QCOMPARE(filesBelow(songLibrary()),
        QStringList({ "Keys", "Keys/Moon River~1.mid", "Keys/Night Train~2.mid", "Keys/cover12345.jpg" }));
    QCOMPARE(readFile(songLibrary() + "/Keys/cover12345.jpg"), QByteArray("front picture"));
}

void TestExtractThread::songsSkipped_data()
{
    QTest::addColumn<QVariant>("record");
    QTest::addColumn<bool>("withPackages");

    // Only infoType differs from a valid record, so the skip comes from the type alone.
    QVariantMap wav = binRecord("Keys", 0, "Moon River~1.mid").toMap();
    wav["infoType"] = "wav";
    QTest::newRow("album key without a package") << binRecord("Gone", 0, "Moon River~1.mid") << true;
    QTest::newRow("neither midi nor bin") << QVariant(wav) << true;
    QTest::newRow("no record in the row") << QVariant() << true;
    // A job started without a package map used to read the map through an unset pointer.
    QTest::newRow("no package map given") << binRecord("Keys", 0, "Moon River~1.mid") << false;
}

void TestExtractThread::songsSkipped()
{
    QFETCH(QVariant, record);
    QFETCH(bool, withPackages);
    addSongs({record});

    QVERIFY(runJob(withPackages).isEmpty());
    // The skipped row still moves progress from 0 to 1, and no folder is made for it.
    QCOMPARE(m_values, QList<int>({0, 1}));
    QCOMPARE(filesBelow(songLibrary()), QStringList());
}

void TestExtractThread::hostileAlbumKeyWritesNothing_data()
{
    QTest::addColumn<QString>("key");

    QTest::newRow("empty") << "";
    QTest::newRow("dot") << ".";
    QTest::newRow("dot dot") << "..";
    QTest::newRow("parent's sibling") << "../Escape";
    QTest::newRow("two levels up") << "../../Escape";
    QTest::newRow("absolute") << "/Escape";
    // A key with a path separator would put the album one folder deeper than SongLibrary's own
    // entries.
    QTest::newRow("folder below") << "Disc/One";
    // Its folder in WavLibrary could be a General MIDI song's WAV.
    QTest::newRow("name of a WAV") << "Piano.wav";
    // The WAV check ignores case, so "Piano.WAV" is refused like "Piano.wav".
    QTest::newRow("name of a WAV in capitals") << "Piano.WAV";
}

// An album key of ".." used to put the album's songs and pictures beside SongLibrary.
void TestExtractThread::hostileAlbumKeyWritesNothing()
{
    QFETCH(QString, key);
    // The key maps to the real Keys archive, so only the key itself stops the row.
    m_packages.insert(key, m_packages.value("Keys"));
    const QVariant after = midiRecord("After");
    addSongs({binRecord(key, 0, "Moon River~1.mid"), after});

    // The row after the refused one is still processed and returned.
    QCOMPARE(runJob(), QVariantList{after});
    const QString label = TLExtractThread::preparingText("Mixed", 1, 3);
    const QString skipped =
        QString("Skipping \"Moon River~1\": the album name \"%1\" cannot be a folder of the song library").arg(key);
    // The skip message is padded to 80 like the label, and the label is sent again after it.
    QCOMPARE(m_texts, QStringList({label, skipped.leftJustified(80), label}));
    // Lists the whole temporary tree, so a write beside or above SongLibrary would show here.
    QCOMPARE(filesBelow(m_dir->path()),
             QStringList({"Data", "Data/SongLibrary", "Library", "Library/Keys.lbin", "Library/Late.Show.lbin"}));
}

QTEST_GUILESS_MAIN(TestExtractThread)
#include "tst_tlextractthread.moc"
