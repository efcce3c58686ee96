/*
 * Runs cmake --install once into a temporary prefix, then each test slot checks what landed there
 * through installed(), which joins a relative path onto that prefix. installedFiles is driven by
 * rows that each give a path and whether it must carry the executable bit. menuEntry reads the
 * menu entry as INI and, when desktop-file-validate exists, lets it judge the file. The last two
 * slots start the installed cscript on a script written into the prefix and compare its standard
 * output. All slots share the one install, so they depend on initTestCase having passed.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "jobs/toolsearchpath.h"
#include "tests/support/smfbuilder.h"
#include "tests/support/wavfixture.h"

// The build's install step into a folder of its own: the program, the tools it starts, its menu
// entry and icon, laid out so that the installed program finds its tools.
class TestInstall : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installedFiles_data();
    void installedFiles();
    void menuEntry();
    void programFindsItsTools();
    void scriptHostFindsItsModules();

private:
    // Only joins the path; whether the file exists is left to each check.
    QString installed(const QString &path) const { return prefix.filePath(path); }

    // Lives as long as the test object, so the install stays in place for every slot.
    QTemporaryDir prefix;
};

void TestInstall::initTestCase()
{
    QVERIFY(prefix.isValid());
    QProcess install;
    // Merged channels put cmake's errors and output in one stream, which becomes the failure
    // message.
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("cmake"),
        { QStringLiteral("--install"), qEnvironmentVariable("TUNELARK_BUILD_DIR"), QStringLiteral("--prefix"),
            prefix.path() });
    QVERIFY(install.waitForFinished(120000));
    // A crash or a nonzero exit both fail here, with everything cmake printed.
    QVERIFY2(install.exitStatus() == QProcess::NormalExit && install.exitCode() == 0, install.readAll().constData());
}

void TestInstall::installedFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("executable");

    QTest::newRow("program") << "bin/tunelark" << true;
    QTest::newRow("replay-gain tool") << "libexec/tunelark/wavegain" << true;
    QTest::newRow("script host") << "libexec/tunelark/cscript" << true;
    // The modules and data files must lack the executable bit; the comparison fails in either
    // direction.
    QTest::newRow("script host's audio") << "libexec/tunelark/cscript-audio.so" << false;
    QTest::newRow("script host's pictures") << "libexec/tunelark/cscript-pictures.so" << false;
    QTest::newRow("menu entry") << "share/applications/tunelark.desktop" << false;
    QTest::newRow("icon") << "share/icons/hicolor/128x128/apps/tunelark.png" << false;
}

void TestInstall::installedFiles()
{
    QFETCH(QString, path);
    QFETCH(bool, executable);
    const QFileInfo file(installed(path));
    QVERIFY2(file.isFile(), qPrintable(file.filePath()));
    QCOMPARE(file.isExecutable(), executable);
}

void TestInstall::menuEntry()
{
    const QString entry = installed(QStringLiteral("share/applications/tunelark.desktop"));
    // A desktop entry reads as INI, and beginGroup keeps the lookups inside its Desktop Entry
    // group.
    QSettings desktop(entry, QSettings::IniFormat);
    desktop.beginGroup(QStringLiteral("Desktop Entry"));
    QCOMPARE(desktop.value("Type").toString(), QStringLiteral("Application"));
    QCOMPARE(desktop.value("Name").toString(), QStringLiteral("Tunelark"));
    // The program and the icon by the names they were installed under.
    QCOMPARE(desktop.value("Exec").toString(), QStringLiteral("tunelark"));
    QCOMPARE(desktop.value("Icon").toString(), QStringLiteral("tunelark"));
    const QImage icon(installed(QStringLiteral("share/icons/hicolor/128x128/apps/tunelark.png")));
    // A missing or unreadable file yields a null image of size 0 by 0, which fails this
    // comparison.
    QCOMPARE(icon.size(), QSize(128, 128));

    const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
    // The checks above still count when the validator is absent.
    if (validator.isEmpty())
        QSKIP("desktop-file-validate is not installed");
    QProcess validate;
    validate.setProcessChannelMode(QProcess::MergedChannels);
    validate.start(validator, { entry });
    QVERIFY(validate.waitForFinished(30000));
    const QByteArray said = validate.readAll();
    // Warnings can be printed with exit code 0, so any output at all fails the test and is shown.
    QVERIFY2(validate.exitCode() == 0 && said.trimmed().isEmpty(), said.constData());
}

void TestInstall::programFindsItsTools()
{
    // canonicalPath resolves links and is empty for a missing folder, so a missing
    // libexec/tunelark fails too.
    QCOMPARE(toolsFolderBeside(installed(QStringLiteral("bin"))), QDir(installed("libexec/tunelark")).canonicalPath());
    // The installed script host runs a script on its own, without the build tree.
    const QString script = prefix.filePath(QStringLiteral("sum.js"));
    QFile file(script);
    // The host must compute 42 rather than repeat the script's text.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write("WScript.Echo(20 + 22);\n") > 0);
    file.close();
    QProcess host;
    host.start(installed(QStringLiteral("libexec/tunelark/cscript")),
        { QStringLiteral("//Nologo"), QStringLiteral("//E:jscript"), script });
    QVERIFY(host.waitForFinished(30000));
    QCOMPARE(host.exitCode(), 0);
    QCOMPARE(host.readAllStandardOutput().trimmed(), QByteArray("42"));
}

// The installed host loads its audio and picture modules from beside itself: a song converted,
// with a cover.
void TestInstall::scriptHostFindsItsModules()
{
    const QString library = prefix.filePath(QStringLiteral("library"));
    const QString song = prefix.filePath(QStringLiteral("Album/Song.wav"));
    const QString cover = prefix.filePath(QStringLiteral("cover.png"));
    QVERIFY(QDir().mkpath(library) && QDir().mkpath(QFileInfo(song).path()));
    QVector<qint16> samples;
    // 4410 two-channel frames: the left a ramp from 0 to 299, the right a square wave flipping
    // every 11 frames; frame 11 gives 11 and -3800.
    for (int i = 0; i < 4410; ++i)
        samples << qint16(i % 300) << qint16(i % 22 < 11 ? 3800 : -3800);
    QVERIFY(fixture::writeFile(song, fixture::wavFile(fixture::WavFormat(2), fixture::pcm16(samples))));
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    QVERIFY(picture.save(cover));
    const QString script = prefix.filePath(QStringLiteral("convert.js"));
    // The script converts the song, polls every 20 ms until done, adds the cover to the first
    // track and echoes the track count.
    QVERIFY(fixture::writeFile(script,
        QStringLiteral("var app = WScript.CreateObject('iTunes.Application');\n"
                       "app.CurrentEncoder = app.Encoders.ItemByName('MP3 Encoder');\n"
                       "var status = app.ConvertFile('%1');\n"
                       "while (status.InProgress) WScript.Sleep(20);\n"
                       "status.Tracks.Item(1).AddArtworkFromFile('%2');\n"
                       "WScript.Echo(status.Tracks.Count);\n")
            .arg(song, cover)
            .toUtf8()));
    QProcess host;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The host writes converted files under this folder, where the last check looks for them.
    environment.insert(QStringLiteral("TUNELARK_MEDIA_LIBRARY"), library);
    host.setProcessEnvironment(environment);
    host.start(installed(QStringLiteral("libexec/tunelark/cscript")),
        { QStringLiteral("//Nologo"), QStringLiteral("//E:jscript"), script });
    QVERIFY(host.waitForFinished(60000));
    QVERIFY2(host.exitCode() == 0, host.readAllStandardError().constData());
    // One converted track means the audio module loaded; the artwork call needs the picture
    // module.
    QCOMPARE(host.readAllStandardOutput().trimmed(), QByteArray("1"));
    // The result keeps the source's album folder and takes the mp3 extension.
    QVERIFY(QFileInfo(library + QStringLiteral("/Album/Song.mp3")).size() > 0);
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
