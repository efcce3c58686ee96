#include "engine/package/workfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "tests/support/filetree.h"
#include "tests/support/smfbuilder.h"

using fixture::filesBelow;

class TestWorkFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void pathBesideTheTarget_data();
    void pathBesideTheTarget();
    void longNameIsCutBetweenCharacters();
    void owner_data();
    void owner();
    void onlyStaleWorkFilesAreRemoved();

private:
    // The id of a process that has ended.
    long endedProcess = 0;
    QString ownId;
};

void TestWorkFile::initTestCase()
{
    ownId = QString::number(QCoreApplication::applicationPid());
    QProcess process;
    process.start("sh", { "-c", "exit 0" });
    QVERIFY(process.waitForStarted());
    endedProcess = long(process.processId());
    QVERIFY(process.waitForFinished());
    QVERIFY(endedProcess > 0);
}

void TestWorkFile::pathBesideTheTarget_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("path");
    QTest::newRow("in a folder, with a suffix") << "/music/Wav/Moon River.wav"
                                                << ".SD"
                                                << "/music/Wav/.Moon River.wav.tunelark-%1.SD";
    QTest::newRow("without a folder or suffix") << "Album.bin"
                                                << ""
                                                << ".Album.bin.tunelark-%1";
    QTest::newRow("hidden target") << "out/.hidden"
                                   << ".wav"
                                   << "out/..hidden.tunelark-%1.wav";
}

void TestWorkFile::pathBesideTheTarget()
{
    QFETCH(QString, target);
    QFETCH(QString, suffix);
    QFETCH(QString, path);
    const std::string made = workFilePath(target.toStdString(), suffix.toStdString());
    QCOMPARE(QString::fromStdString(made), path.arg(ownId));
    QCOMPARE(workFileOwner(QFileInfo(QString::fromStdString(made)).fileName().toStdString()),
        long(QCoreApplication::applicationPid()));
}

// A target of a long name used to give a work file that no file system takes.
void TestWorkFile::longNameIsCutBetweenCharacters()
{
    QTemporaryDir dir;
    // 200 bytes: "a" and then two-byte letters, so that byte 160 falls inside a letter.
    const QString name = "a" + QString(99, QChar(0xE9)) + "z";
    const std::string target = QFile::encodeName(dir.filePath(name)).toStdString();
    const std::string path = workFilePath(target, ".sourceA.WG");
    const QString made = QFileInfo(QFile::decodeName(QByteArray::fromStdString(path))).fileName();
    QCOMPARE(made, "." + name.left(80) + ".tunelark-" + ownId + ".sourceA.WG");
    QVERIFY(fixture::writeFile(QFile::decodeName(QByteArray::fromStdString(path)), "work"));
}

void TestWorkFile::owner_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<long>("owner");
    QTest::newRow("with a suffix") << ".Song.wav.tunelark-4711.SD" << 4711L;
    QTest::newRow("with a suffix of several parts") << ".Song.wav.tunelark-4711.sourceA.WG" << 4711L;
    QTest::newRow("without a suffix") << ".Album.bin.tunelark-12" << 12L;
    QTest::newRow("the marker in the target's own name") << ".a.tunelark-5.wav.tunelark-6.SD" << 6L;
    QTest::newRow("the last marker without an id") << ".a.tunelark-5.b.tunelark-x" << 5L;
    QTest::newRow("not hidden") << "Song.wav.tunelark-4711.SD" << 0L;
    QTest::newRow("no target name") << ".tunelark-4711" << 0L;
    QTest::newRow("no id") << ".Song.wav.tunelark-" << 0L;
    QTest::newRow("id with a leading zero") << ".Song.wav.tunelark-0471" << 0L;
    QTest::newRow("id 0") << ".Song.wav.tunelark-0" << 0L;
    QTest::newRow("id followed by letters") << ".Song.wav.tunelark-4711x" << 0L;
    QTest::newRow("id beyond any process") << ".Song.wav.tunelark-99999999999" << 0L;
    QTest::newRow("an older download's name") << ".Album.bin.5f3a9c.part" << 0L;
    QTest::newRow("an older extraction's name") << ".extracting-AbC123" << 0L;
    QTest::newRow("an older import's name") << ".Album.lbin.part" << 0L;
}

void TestWorkFile::owner()
{
    QFETCH(QString, name);
    QTEST(workFileOwner(name.toStdString()), "owner");
}

void TestWorkFile::onlyStaleWorkFilesAreRemoved()
{
    QTemporaryDir dir;
    const QString ended = QString::number(endedProcess);
    const QStringList stale { ".Song.wav.tunelark-" + ended + ".SD", ".Album.bin.tunelark-" + ended,
        ".Song.wav.tunelark-" + ended + ".sourceA.WG" };
    const QStringList kept { ".Song.wav.tunelark-" + ownId + ".SD", ".Album.bin.5f3a9c.part", ".extracting-AbC123",
        "Song.wav", "Song.wav.tunelark-" + ended };
    for (const QString &name : stale + kept)
        QVERIFY(fixture::writeFile(dir.filePath(name), "data"));
    // A folder of a stale name is nobody's work file; a link of one goes, but not what it names.
    const QString folder = ".Folder.tunelark-" + ended;
    QVERIFY(QDir(dir.path()).mkpath(folder + "/inside"));
    QVERIFY(QFile::link(dir.filePath("Song.wav"), dir.filePath(".Link.wav.tunelark-" + ended)));

    QCOMPARE(removeStaleWorkFiles(QFile::encodeName(dir.path()).toStdString()), 4);
    QStringList expected = kept;
    expected << folder << folder + "/inside";
    expected.sort();
    QCOMPARE(filesBelow(dir.path()), expected);
    QCOMPARE(fixture::readFile(dir.filePath("Song.wav")), QByteArray("data"));
    QCOMPARE(removeStaleWorkFiles(QFile::encodeName(dir.filePath("missing")).toStdString()), 0);
}

QTEST_GUILESS_MAIN(TestWorkFile)
#include "tst_workfile.moc"
