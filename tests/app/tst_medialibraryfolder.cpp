/*
 * Tests MediaLibraryFolder::prepareOnFirstStart in a scratch home, where a row may give a folder
 * in the settings, one in the environment, or something already at the default place. Each row
 * says whether the call should make and return the default folder. The test then checks the
 * folder, its contents, the folders named elsewhere and the settings.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTest>

#include "app/medialibraryfolder.h"
#include "tests/app/windowtesting.h"

namespace {

const QString defaultFolder = QStringLiteral("Music/iTunes/iTunes Music");

} // namespace

class TestMediaLibraryFolder : public QObject
{
    Q_OBJECT

private slots:
    // Clears the environment variable after each row, so a row that sets it does not leak into the
    // next.
    void cleanup() { qunsetenv("TUNELARK_MEDIA_LIBRARY"); }

    void firstStart_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("alreadyThere");
        QTest::addColumn<bool>("made");

        // The default folder is made only with nothing set and nothing in its way.
        QTest::newRow("fresh account") << QString() << QString() << QString() << true;
        // A folder the user named is theirs: when it is gone the sync says so, nothing makes it.
        QTest::newRow("settings name a missing folder") << "Gone" << QString() << QString() << false;
        QTest::newRow("environment names a missing folder") << QString() << "Elsewhere" << QString() << false;
        QTest::newRow("default folder there") << QString() << QString() << "folder" << false;
        QTest::newRow("a file in the default folder's place") << QString() << QString() << "file" << false;
    }

    void firstStart()
    {
        QFETCH(QString, setting);
        QFETCH(QString, environment);
        QFETCH(QString, alreadyThere);
        QFETCH(bool, made);

        windowtesting::ScratchHome home;
        QVERIFY(home.isValid());
        if (!setting.isEmpty())
            QSettings().setValue(QStringLiteral("folder/itunes"), home.filePath(setting));
        if (!environment.isEmpty())
            qputenv("TUNELARK_MEDIA_LIBRARY", QFile::encodeName(home.filePath(environment)));
        const QString library = home.filePath(defaultFolder);
        // The default's parent is made in every row, so rows differ only in what lies at the
        // default place itself.
        QVERIFY(QDir().mkpath(QFileInfo(library).path()));
        if (alreadyThere == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(library) && fixture::writeFile(library + QLatin1String("/Song.wav"), "RIFF"));
        if (alreadyThere == QLatin1String("file"))
            QVERIFY(fixture::writeFile(library, "not a folder"));

        // An empty string means nothing was made.
        QCOMPARE(MediaLibraryFolder::prepareOnFirstStart(), made ? library : QString());

        // Afterwards the default is a folder when it was made or when a folder was there already.
        // A file in its place stays a file.
        QCOMPARE(
            QFileInfo(library).isDir(), alreadyThere != QLatin1String("file") && (made || !alreadyThere.isEmpty()));
        if (alreadyThere == QLatin1String("folder"))
            QVERIFY(QFileInfo::exists(library + QLatin1String("/Song.wav")));
        if (alreadyThere == QLatin1String("file"))
            QVERIFY(QFileInfo(library).isFile());
        // Folders named by the settings or the environment are never made.
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("Gone"))));
        QVERIFY(!QFileInfo::exists(home.filePath(QStringLiteral("Elsewhere"))));
        // The window writes the settings later, with every default; this leaves them alone.
        QCOMPARE(QSettings().allKeys(), setting.isEmpty() ? QStringList() : QStringList { "folder/itunes" });
    }
};

QTEST_MAIN(TestMediaLibraryFolder)
#include "tst_medialibraryfolder.moc"
