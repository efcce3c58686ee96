#include <QAction>
#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QTableWidget>
#include <QTest>

#include <memory>

#include "app/tunelark2.h"
#include "tests/app/windowtesting.h"
#include "tests/support/albumpackagewriter.h"
#include "tests/support/filetree.h"
#include "tests/support/ftpstore.h"

using dialogtesting::child;

// The store password in a real secret service: CTest starts this test on a session bus of its own
// with a fresh, unlocked keyring (tests/support/keyringsession.sh), never the desktop's.
class TestDesktopKeyring : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void passwordMovesIntoTheKeyringAndIsReadBack();

private:
    // The store files the window lists, after Check for Downloads.
    QStringList listedFiles(Tunelark2 &window);

    QTemporaryDir storeRoot;
    std::unique_ptr<fixture::FtpStore> store;
};

namespace {

// What the keyring holds for the program's store password, read by the desktop's own tool.
QString keyringEntry()
{
    QProcess lookup;
    lookup.start(QStringLiteral("secret-tool"), { "lookup", "server", "Tunelark", "user", "store/password" });
    if (!lookup.waitForFinished(30000) || lookup.exitCode() != 0)
        return QString();
    return QString::fromUtf8(lookup.readAllStandardOutput());
}

} // namespace

void TestDesktopKeyring::initTestCase()
{
    QVERIFY2(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS").startsWith("unix:"),
        "not on a session bus of its own: run through tests/support/keyringsession.sh");
    QVERIFY(storeRoot.isValid());
    QVERIFY(QDir(storeRoot.path()).mkpath("shop"));
    QVERIFY(fixture::writeFile(
        storeRoot.filePath("shop/Best Of.bin"), fixture::keyharborAlbum("12345", "Best Of", "Jazz", { "Moon River" })));
    store = std::make_unique<fixture::FtpStore>(storeRoot.path());
    QVERIFY2(store->start(), qPrintable(store->errorString()));
}

QStringList TestDesktopKeyring::listedFiles(Tunelark2 &window)
{
    child<QAction>(&window, "actionCheck_For_Downloads")->trigger();
    auto *table = child<QTableWidget>(&window, "downloadTableWidget");
    QStringList names;
    for (int row = 0; row < table->rowCount(); ++row)
        names << (table->item(row, 1) ? table->item(row, 1)->text() : QString());
    return names;
}

void TestDesktopKeyring::passwordMovesIntoTheKeyringAndIsReadBack()
{
    windowtesting::ScratchHome home;
    QVERIFY(home.isValid());
    windowtesting::Person person;
    {
        QSettings settings;
        settings.setValue("generaloptions/showwelcomescreen", 0);
        settings.setValue("store/url", store->url("/shop/").toString());
        settings.setValue("store/username", store->user());
        settings.setValue("store/password", store->password());
    }
    QCOMPARE(keyringEntry(), QString());

    auto window = std::make_unique<Tunelark2>();
    window->setPrompts(person.prompts());
    // The window starts without asking the keyring: the password waits in the file until the
    // store needs it.
    QVERIFY(QSettings().contains("store/password"));
    QCOMPARE(listedFiles(*window), QStringList { "Best Of.bin" });
    QCOMPARE(keyringEntry(), store->password());
    QVERIFY(!QSettings().contains("store/password"));
    window.reset();

    // The next start finds the password in the keyring only.
    window = std::make_unique<Tunelark2>();
    window->setPrompts(person.prompts());
    QCOMPARE(listedFiles(*window), QStringList { "Best Of.bin" });
    QVERIFY(!QSettings().contains("store/password"));
    QCOMPARE(person.boxes.size(), 0);
}

QTEST_MAIN(TestDesktopKeyring)
#include "tst_desktopkeyring.moc"
