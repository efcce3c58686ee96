#include <QSettings>
#include <QTest>

#include "app/storepassword.h"
#include "tests/app/fakekeyring.h"
#include "tests/ui/dialogtesting.h"

// The store password: taken from the keyring, handed in through the settings, and never left in
// the settings file where a keyring can hold it.
class TestStorePassword : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void read_data();
    void read();
    void noDesktopKeyringReadsTheSettingsAndWritesNothing();

private:
    std::unique_ptr<dialogtesting::ScratchSettings> settings;
};

namespace {

const QString key = QStringLiteral("store/password");

} // namespace

void TestStorePassword::init()
{
    settings = std::make_unique<dialogtesting::ScratchSettings>();
    QVERIFY(settings->isValid());
}

void TestStorePassword::cleanup()
{
    settings.reset();
}

void TestStorePassword::read_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<QString>("inKeyring");   // empty: no entry
    QTest::addColumn<QString>("inSettings");  // empty: no key
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("keyringAfter");
    QTest::addColumn<bool>("settingsKeepIt");

    QTest::newRow("kept in the keyring") << true << "s3cret" << "" << "s3cret" << "s3cret" << false;
    QTest::newRow("handed in through the settings moves into the keyring")
        << true << "" << "n%41ew@pw" << "n%41ew@pw" << "n%41ew@pw" << false;
    QTest::newRow("a newer one in the settings replaces the keyring's") << true << "old" << "new" << "new" << "new"
                                                                        << false;
    QTest::newRow("no keyring: the settings' one, left where it is")
        << false << "" << "s3cret" << "s3cret" << "" << true;
    QTest::newRow("known nowhere") << true << "" << "" << "" << "" << false;
    QTest::newRow("no keyring and no setting") << false << "" << "" << "" << "" << false;
}

void TestStorePassword::read()
{
    QFETCH(bool, available);
    QFETCH(QString, inKeyring);
    QFETCH(QString, inSettings);
    QFETCH(QString, password);
    QFETCH(QString, keyringAfter);
    QFETCH(bool, settingsKeepIt);
    windowtesting::FakeKeyring keyring;
    if (!inKeyring.isEmpty())
        keyring.entries.insert(key, inKeyring);
    keyring.available = available;
    if (!inSettings.isEmpty())
        QSettings().setValue(key, inSettings);

    QCOMPARE(StorePassword::read(keyring.keyring()), password);
    QCOMPARE(keyring.entries.value(key), keyringAfter);
    QCOMPARE(QSettings().contains(key), settingsKeepIt);
    if (settingsKeepIt)
        QCOMPARE(QSettings().value(key).toString(), inSettings);
}

void TestStorePassword::noDesktopKeyringReadsTheSettingsAndWritesNothing()
{
    // The tests run without a session bus, as a build machine does: no secret service answers.
    QSettings().setValue(key, "s3cret");
    QSettings().setValue("store/username", "customer");
    QCOMPARE(StorePassword::read(StorePassword::desktopKeyring()), QStringLiteral("s3cret"));
    QSettings after;
    QCOMPARE(after.allKeys(), (QStringList{"store/password", "store/username"}));
    QCOMPARE(after.value(key).toString(), QStringLiteral("s3cret"));
}

QTEST_MAIN(TestStorePassword)
#include "tst_storepassword.moc"
