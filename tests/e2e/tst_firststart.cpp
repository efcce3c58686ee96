#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include "tests/e2e/shots.h"
#include "tests/support/xserver.h"

namespace {

const QString test = QStringLiteral("firststart");

// Waits while the events of this process run; true as soon as the condition holds.
bool waitFor(const std::function<bool()> &condition, int milliseconds)
{
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

} // namespace

// The README's first command on an account that never ran the program, on a display of its own:
// the window and the welcome screen come up, the data folder, the media library and the settings
// are made.
class TestFirstStart : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsFromNothing();

private:
    fixture::XServer display;
};

void TestFirstStart::initTestCase()
{
    QVERIFY(shots::prepare(test));
    QVERIFY2(display.start(), qPrintable(display.errorString()));
}

void TestFirstStart::startsFromNothing()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString runtime = home.filePath(QStringLiteral(".run"));
    QVERIFY(QDir().mkpath(runtime));
    QVERIFY(QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_MUSIC_DIR",
             "TUNELARK_MEDIA_LIBRARY", "TUNELARK_TOOLS_DIR", "QT_QPA_PLATFORM", "WAYLAND_DISPLAY" })
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    // The build folder CTest runs in is the one the command builds in, so it finds nothing to do.
    program.start(
        QStringLiteral("bash"), { qEnvironmentVariable("TUNELARK_SOURCE_DIR") + QLatin1String("/scripts/run") });
    QVERIFY(program.waitForStarted());

    fixture::XWindow window;
    fixture::XWindow welcome;
    const bool shown = waitFor(
        [&] {
            window = display.viewableWindow(QStringLiteral("Keyharbor Tunelark"));
            welcome = display.viewableWindow(QStringLiteral("Welcome"));
            return (window.id && welcome.id) || program.state() == QProcess::NotRunning;
        },
        90000);
    // A moment for both to paint before the picture.
    QTest::qWait(shown ? 1000 : 0);
    const QImage screen = display.screenshot();
    QVERIFY(shots::save(test, screen, QStringLiteral("first-start")));
    program.terminate();
    program.waitForFinished(10000);
    QVERIFY2(shown, "the main window and the welcome screen did not both come up");

    QVERIFY2(shots::colours(screen, window.geometry) > 30, "the main window shows no drawing");
    QVERIFY2(shots::colours(screen, welcome.geometry) > 10, "the welcome screen shows no drawing");
    QVERIFY(window.geometry.width() >= 640 && window.geometry.height() >= 400);
    // The desktop puts the window under its menu entry by this class.
    QSettings entry(qEnvironmentVariable("TUNELARK_SOURCE_DIR") + QLatin1String("/resources/tunelark.desktop"),
        QSettings::IniFormat);
    QCOMPARE(window.windowClass.value(1), entry.value(QStringLiteral("Desktop Entry/StartupWMClass")).toString());

    const QString music = home.filePath(QStringLiteral("Music"));
    for (const char *folder : { "Download", "Library", "SongLibrary", "WavLibrary" })
        QVERIFY2(QFileInfo(music + QLatin1String("/Tunelark/") + QLatin1String(folder)).isDir(), folder);
    QVERIFY(QFileInfo(music + QLatin1String("/iTunes/iTunes Music")).isDir());

    const QString settingsFile = home.filePath(QStringLiteral(".config/Keyharbor/Tunelark.conf"));
    QVERIFY2(QFileInfo::exists(settingsFile), qPrintable(settingsFile));
    QSettings settings(settingsFile, QSettings::IniFormat);
    QCOMPARE(settings.value(QStringLiteral("folder/tunelark")).toString(), music + QLatin1String("/Tunelark"));
    QCOMPARE(settings.value(QStringLiteral("folder/itunes")).toString(), music + QLatin1String("/iTunes/iTunes Music"));
    QCOMPARE(settings.value(QStringLiteral("generaloptions/showwelcomescreen")).toInt(), int(Qt::Checked));
    QCOMPARE(settings.value(QStringLiteral("generaloptions/confirmquit")).toInt(), int(Qt::Checked));
}

QTEST_GUILESS_MAIN(TestFirstStart)
#include "tst_firststart.moc"
