/*
 * Covers the listing cache, which keeps package listings under a path and a file stamp, saves them
 * to one file and loads them back. Saved bytes are made by the cache itself. Tests then change
 * fields at fixed offsets of the 28-byte header or of the payload, and sealPayload rewrites length
 * and checksum so that only the deeper count and length checks can refuse the file. Other tests
 * cover the exact stamp match, whole-file replacement on save, refusal of oversized, missing and
 * non-regular files, keepOnly, and stampPackage.
 */
#include "engine/package/listingcache.h"

#include <QTest>

#include <zlib.h>

#include <unistd.h>

#include <cstring>

#include "tests/support/albumpackagewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/leftoverfile.h"
#include "tests/support/smfbuilder.h"
#include "tests/support/watchdog.h"

namespace {

// Only members are set, with titles and titleLines left empty, so empty lists go through a save
// and load beside the fuller duotrackListing.
AlbumArchive::Listing keyharborListing()
{
    AlbumArchive::Listing listing;
    listing.members = { { 0, "vk/" }, { 0, "vk/Catalog/" }, { 1, "vk/Catalog/12345 Greatest Hits.khl" },
        { 0, "vk/Jazz/" }, { 1, "vk/Jazz/Moon River~2.ogg" } };
    return listing;
}

AlbumArchive::Listing duotrackListing()
{
    AlbumArchive::Listing listing;
    listing.members = { { 0, "sync/" }, { 1, "sync/CDTITLE" }, { 1, "sync/CDSONGS" }, { 1, "sync/01 Train.ogg" } };
    // Built with an explicit length of 9 so the NUL byte and "Byte" stay in the title, and a round
    // trip must keep them.
    listing.titles = { "Train", std::string("Zero\0Byte", 9) };
    listing.titleLines = { "Late Show", "The Trio", "Jazz", "DT-42" };
    return listing;
}

PackageStamp someStamp()
{
    PackageStamp stamp;
    stamp.size = 4096;
    // Every field is non-zero and distinct, so the stamp test can bump each of the five by one and
    // see a miss.
    stamp.modifiedNs = 1700000000123456789;
    stamp.changedNs = 1700000001987654321;
    stamp.device = 2049;
    stamp.inode = 131;
    return stamp;
}

// The bytes of a saved cache of those listings, each under its path and someStamp().
QByteArray savedCache(const QList<QPair<std::string, AlbumArchive::Listing>> &listings)
{
    // QTemporaryDir removes the folder when it goes out of scope, so the saved bytes are read back
    // before this function returns.
    QTemporaryDir dir;
    const std::string file = QFile::encodeName(dir.filePath("cache")).toStdString();
    ListingCache cache;
    for (const auto &listing : listings)
        cache.put(listing.first, someStamp(), listing.second);
    // An empty array signals failure, which unusableFileIsIgnored_data checks with QVERIFY before
    // using it.
    if (!cache.save(file))
        return QByteArray();
    return fixture::readFile(dir.filePath("cache"));
}

QByteArray savedCache()
{
    return savedCache({ { "/library/Best.lbin", keyharborListing() }, { "/library/Live.lbin", duotrackListing() } });
}

bool sameListing(const AlbumArchive::Listing &a, const AlbumArchive::Listing &b)
{
    return a.members == b.members && a.titles == b.titles && a.titleLines == b.titleLines;
}

// Writes value little-endian, lowest byte first; putNumber(b, 12, 3, 4) stores 03 00 00 00 at
// offsets 12 to 15.
void putNumber(QByteArray &bytes, int at, quint64 value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

// The header's checksum made right again after a change to the payload, as a hostile file would.
void sealPayload(QByteArray &bytes)
{
    // Header as these tests use it: magic from 0, version at 8, entry count at 12, payload length
    // as 8 bytes at 16, CRC-32 as 4 bytes at 24, payload from 28.
    const int headerBytes = 28;
    putNumber(bytes, 16, quint64(bytes.size() - headerBytes), 8);
    // zlib's crc32, started from 0, taken over exactly the payload bytes.
    const uLong crc =
        crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()) + headerBytes, uInt(bytes.size() - headerBytes));
    putNumber(bytes, 24, crc, 4);
}

} // namespace

class TestListingCache : public QObject
{
    Q_OBJECT
private slots:
    void init();

    void keptListingIsFoundUnderItsStampOnly_data();
    void keptListingIsFoundUnderItsStampOnly();
    void saveReplacesTheFileWhole();
    void unusableFileIsIgnored_data();
    void unusableFileIsIgnored();
    void fileBeyondItsBoundIsNotRead();
    void onlyARegularFileIsRead_data();
    void onlyARegularFileIsRead();
    void keepOnlyForgetsOthers();
    void stampFollowsTheFile();

private:
    QString cacheFile() const { return m_dir->filePath("cache"); }
    std::string cachePath() const { return QFile::encodeName(cacheFile()).toStdString(); }

    // Made fresh in init() before every test function, so each test starts with an empty folder.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestListingCache::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestListingCache::keptListingIsFoundUnderItsStampOnly_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("found");
    // Field -1 leaves the stamp alone; 0 to 4 each bump one of its five fields by one.
    QTest::newRow("the same stamp") << -1 << true;
    QTest::newRow("another size") << 0 << false;
    QTest::newRow("another modification time") << 1 << false;
    QTest::newRow("another change time") << 2 << false;
    QTest::newRow("another device") << 3 << false;
    QTest::newRow("another inode") << 4 << false;
}

void TestListingCache::keptListingIsFoundUnderItsStampOnly()
{
    QFETCH(int, field);
    QFETCH(bool, found);
    QVERIFY(fixture::writeFile(cacheFile(), savedCache()));
    ListingCache cache;
    QVERIFY(cache.load(cachePath()));
    QCOMPARE(cache.size(), size_t(2));

    PackageStamp stamp = someStamp();
    switch (field) {
    case 0:
        ++stamp.size;
        break;
    case 1:
        ++stamp.modifiedNs;
        break;
    case 2:
        ++stamp.changedNs;
        break;
    case 3:
        ++stamp.device;
        break;
    case 4:
        ++stamp.inode;
        break;
    default:
        break;
    }
    const AlbumArchive::Listing *best = cache.find("/library/Best.lbin", stamp);
    const AlbumArchive::Listing *live = cache.find("/library/Live.lbin", stamp);
    QCOMPARE(best != nullptr, found);
    QCOMPARE(live != nullptr, found);
    if (found) {
        QVERIFY(sameListing(*best, keyharborListing()));
        QVERIFY(sameListing(*live, duotrackListing()));
    }
    // A path never put is absent even under the right stamp.
    QVERIFY(!cache.find("/library/Other.lbin", someStamp()));
}

void TestListingCache::saveReplacesTheFileWhole()
{
    // An unrelated file stands at the target first, so save must replace it rather than fail on
    // it.
    QVERIFY(fixture::writeFile(cacheFile(), "an earlier cache"));
    ListingCache cache;
    cache.put("/library/Best.lbin", someStamp(), keyharborListing());
    QVERIFY(cache.save(cachePath()));
    // Written beside it and renamed over it: nothing else is left in the folder.
    QCOMPARE(fixture::filesBelow(m_dir->path()), QStringList { "cache" });
    ListingCache again;
    QVERIFY(again.load(cachePath()));
    QCOMPARE(again.size(), size_t(1));
}

void TestListingCache::unusableFileIsIgnored_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QByteArray good = savedCache();
    QVERIFY(!good.isEmpty());

    QTest::newRow("empty") << QByteArray();
    // 20 bytes stop before the 28-byte header is complete.
    QTest::newRow("header only, cut") << good.left(20);
    // Dropping the last 7 bytes leaves the payload shorter than the length recorded at offset 16.
    QTest::newRow("cut in the payload") << good.left(good.size() - 7);
    QTest::newRow("one byte more") << good + 'x';
    QByteArray flipped = good;
    // Flipping bit 0x20 of a middle byte keeps every length right, so only the CRC can catch it.
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x20);
    QTest::newRow("a payload byte changed") << flipped;
    QByteArray magic = good;
    magic[0] = 'X';
    QTest::newRow("another magic") << magic;
    QByteArray version = good;
    putNumber(version, 8, ListingCache::Version + 1, 4);
    QTest::newRow("another version") << version;
    QByteArray entries = good;
    // A count of 3 when the payload holds 2 entries: the reader runs out of bytes for the third.
    putNumber(entries, 12, 3, 4);
    QTest::newRow("more entries than it holds") << entries;
    QByteArray manyEntries = good;
    putNumber(manyEntries, 12, 0xFFFFFFFF, 4);
    QTest::newRow("four billion entries") << manyEntries;

    // Hostile files whose checksum is right: every count and length is checked against what is left.
    QByteArray longPath = good;
    // The first 4 payload bytes, read here as the first path's length, are set near 4 GiB; after
    // resealing, only a check against the remaining bytes stops it.
    putNumber(longPath, 28, 0xFFFFFFF0, 4);
    sealPayload(longPath);
    QTest::newRow("a path longer than the file") << longPath;
    QByteArray manyMembers = good;
    const int firstPathLength = int(std::strlen("/library/Best.lbin"));
    // Sets the 4 bytes found 40 past the end of the first path, which this test treats as the
    // first listing's member count, to 0x7FFFFFFF.
    putNumber(manyMembers, 28 + 4 + firstPathLength + 40, 0x7FFFFFFF, 4);
    sealPayload(manyMembers);
    QTest::newRow("two billion members") << manyMembers;
    // A one-entry cache whose entry, everything after the 28-byte header, is appended again with
    // the count set to 2, so both entries parse but share a path.
    QByteArray duplicate = savedCache({ { "/library/Best.lbin", keyharborListing() } });
    const QByteArray entry = duplicate.mid(28);
    duplicate += entry;
    putNumber(duplicate, 12, 2, 4);
    sealPayload(duplicate);
    QTest::newRow("one path twice") << duplicate;
    // Three zero bytes after the last entry, resealed, so every counted entry parses but the
    // payload is not used up.
    QByteArray trailing = good + QByteArray(3, '\0');
    sealPayload(trailing);
    QTest::newRow("bytes after the last entry") << trailing;
}

// A damaged or hostile cache is read once and left aside whole; the packages are then read.
void TestListingCache::unusableFileIsIgnored()
{
    QFETCH(QByteArray, bytes);
    QVERIFY(fixture::writeFile(cacheFile(), bytes));
    ListingCache cache;
    // An entry put before the failed load is gone afterwards, so a failed load leaves the cache
    // empty rather than keeping earlier entries.
    cache.put("/library/Earlier.lbin", someStamp(), keyharborListing());
    QVERIFY(!cache.load(cachePath()));
    QCOMPARE(cache.size(), size_t(0));
}

void TestListingCache::fileBeyondItsBoundIsNotRead()
{
    QVERIFY(fixture::writeFile(cacheFile(), savedCache()));
    // Sparse: what lies past the payload is never read.
    QFile file(cacheFile());
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Grown one byte past MostFileBytes without writing, so the file is sparse and the load must
    // fail on its size.
    QVERIFY(file.resize(qint64(ListingCache::MostFileBytes) + 1));
    file.close();
    ListingCache cache;
    QVERIFY(!cache.load(cachePath()));
    // A missing file and a folder fail to load as well.
    QVERIFY(!ListingCache().load(QFile::encodeName(m_dir->filePath("missing")).toStdString()));
    QVERIFY(!ListingCache().load(QFile::encodeName(m_dir->path()).toStdString()));
}

void TestListingCache::onlyARegularFileIsRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a pipe") << "pipe";
    QTest::newRow("a link to a pipe") << "link to a pipe";
    QTest::newRow("a link to a cache") << "link to a cache";
}

// A pipe in the cache's place, or a link to one, held the window's start for good: it was opened,
// waiting for a writer, before it was looked at.
void TestListingCache::onlyARegularFileIsRead()
{
    QFETCH(QString, kind);
    if (kind == "link to a cache") {
        QVERIFY(fixture::writeFile(m_dir->filePath("elsewhere"), savedCache()));
        QVERIFY(QFile::link(m_dir->filePath("elsewhere"), cacheFile()));
    } else {
        QVERIFY(fixture::writeLeftover(cacheFile(), kind));
    }
    // A 60-second watchdog guards the load, since opening a pipe that has no writer can block.
    const fixture::Watchdog watchdog("reading a cache that is no regular file", 60);
    ListingCache cache;
    // Refused even for a link to a valid cache, so only a regular file at the path itself is read.
    QVERIFY(!cache.load(cachePath()));
}

void TestListingCache::keepOnlyForgetsOthers()
{
    ListingCache cache;
    cache.put("/library/Best.lbin", someStamp(), keyharborListing());
    cache.put("/library/Live.lbin", someStamp(), duotrackListing());
    // keepOnly keeps only entries whose path the predicate accepts, here Live.lbin.
    cache.keepOnly([](const std::string &path) { return path == "/library/Live.lbin"; });
    QCOMPARE(cache.size(), size_t(1));
    QVERIFY(cache.find("/library/Live.lbin", someStamp()));
}

void TestListingCache::stampFollowsTheFile()
{
    const QString path = m_dir->filePath("album.lbin");
    QVERIFY(fixture::writeFile(path, "first"));
    const std::string name = QFile::encodeName(path).toStdString();
    PackageStamp before;
    QVERIFY(stampPackage(name, before));
    // 5 bytes, the length of "first".
    QCOMPARE(before.size, uint64_t(5));
    PackageStamp same;
    QVERIFY(stampPackage(name, same));
    QVERIFY(same == before);

    // Written again, of the same size and given back its modification time: still another state.
    const QDateTime modified = QFileInfo(path).lastModified();
    // The 20 ms wait lets the rewrite's change time differ from the first write's.
    QTest::qWait(20);
    QVERIFY(fixture::writeFile(path, "other"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Restoring the old modification time with the same size leaves only the change time or other
    // stamp fields to tell the two states apart.
    QVERIFY(file.setFileTime(modified, QFileDevice::FileModificationTime));
    file.close();
    PackageStamp after;
    QVERIFY(stampPackage(name, after));
    QCOMPARE(after.size, before.size);
    QVERIFY(after != before);

    PackageStamp none;
    QVERIFY(!stampPackage(QFile::encodeName(m_dir->filePath("missing")).toStdString(), none));
    // A folder is refused just as a missing path is.
    QVERIFY(!stampPackage(QFile::encodeName(m_dir->path()).toStdString(), none));
}

QTEST_GUILESS_MAIN(TestListingCache)
#include "tst_listingcache.moc"
