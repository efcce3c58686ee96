/*
 * Checks that wideDuplicate returns a new buffer, apart from its argument, that holds the same
 * wide text and ends in a terminator, and that the test then releases it with free; a null
 * argument must give null.
 */
#include "engine/audio/wideduplicate.h"

#include <QTest>

#include <cstdlib>

class TestWideDuplicate : public QObject
{
    Q_OBJECT
private slots:
    void copiesIntoOwnStorage_data();
    void copiesIntoOwnStorage();
    void nullGivesNull();
};

void TestWideDuplicate::copiesIntoOwnStorage_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("path with non-Latin-1 letters") << QString::fromUtf8("/music/\u00e9t\u00e9 \u266b.wav");
}

void TestWideDuplicate::copiesIntoOwnStorage()
{
    QFETCH(QString, text);
    std::wstring original = text.toStdWString();
    wchar_t *copy = wideDuplicate(original.c_str());
    QVERIFY(copy);
    QVERIFY(copy != original.c_str());
    QCOMPARE(QString::fromWCharArray(copy), text);
    // The terminator must sit exactly at the source length; for the empty row that is index 0, so
    // even an empty string gets a one-element buffer.
    QCOMPARE(copy[original.size()], L'\0');
    free(copy);
}

void TestWideDuplicate::nullGivesNull()
{
    QCOMPARE(wideDuplicate(nullptr), static_cast<wchar_t *>(nullptr));
}

QTEST_APPLESS_MAIN(TestWideDuplicate)
#include "tst_wideduplicate.moc"
