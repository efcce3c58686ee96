/*
 * Checks OutsideText's two text helpers with data-driven Qt tests. shortened must leave text of up
 * to 300 UTF-16 units as it is. Longer text keeps its first 150 and last 149 units around one
 * ellipsis, and either cut moves outward rather than split a surrogate pair. progressLabel fills
 * %1 and %2 with zero, one or two parts, shortens each part the same way, and pads the result to
 * 80 characters.
 */
#include "jobs/outsidetext.h"

#include <QTest>

namespace {

// A single UTF-16 unit, so a shortened text of 150 + 1 + 149 units is exactly 300 long.
const QString ellipsis(QChar(0x2026));
// A character of two UTF-16 halves.
const QString clef = QString::fromUcs4(U"\U0001D11E");

} // namespace

class TestOutsideText : public QObject
{
    Q_OBJECT

private slots:
    void shortened_data();
    void shortened();
    void progressLabel_data();
    void progressLabel();
};

void TestOutsideText::shortened_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");

    QTest::newRow("short text") << "Moon River" << "Moon River";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("at the bound") << QString(300, 'a') << QString(300, 'a');
    QTest::newRow("longest file name") << QString(255, 'f') + ".bin" << QString(255, 'f') + ".bin";
    // 301 units in all: the 150 'a's and the last 149 'z's stay, and the 'm' and one 'z' give way
    // to the ellipsis.
    QTest::newRow("one over the bound")
        << QString(150, 'a') + 'm' + QString(150, 'z') << QString(150, 'a') + ellipsis + QString(149, 'z');
    // 400 units; a cut after 150 units would keep only half of the clef, so both halves stay and
    // the result is 301 units long.
    QTest::newRow("pair at the start's cut kept whole")
        << QString(149, 'a') + clef + QString(100, 'm') + QString(149, 'z')
        << QString(149, 'a') + clef + ellipsis + QString(149, 'z');
    QTest::newRow("pair at the end's cut kept whole")
        << QString(150, 'a') + QString(100, 'm') + clef + QString(148, 'z')
        << QString(150, 'a') + ellipsis + clef + QString(148, 'z');
    // The start is 26 + 124 = 150 units and the end 140 + 9 = 149, so the text is exactly 2^20
    // units and shrinks to 300.
    const QString start = "The start of a track name " + QString(124, 'a');
    const QString end = QString(140, 'z') + " its end.";
    QTest::newRow("a mebibyte, its start and end kept")
        << start + QString((1 << 20) - 299, 'm') + end << start + ellipsis + end;
}

void TestOutsideText::shortened()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(OutsideText::shortened(text), shown);
}

void TestOutsideText::progressLabel_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("parts");
    QTest::addColumn<QString>("label");

    QTest::newRow("own words, in the field")
        << "Reading album information ..." << QStringList()
        << QString("Reading album information ...").leftJustified(80);
    // The parts go in at once, so the "%2" inside the first part is not replaced by the second
    // part.
    QTest::newRow("a place-marker in a part stays")
        << "Skipping \"%1\": the album name \"%2\"" << QStringList { "Take %2", "Late" }
        << QString("Skipping \"Take %2\": the album name \"Late\"").leftJustified(80);
    QTest::newRow("a mebibyte part shortened")
        << "Downloading %1 ..." << QStringList { QString(150, 'a') + QString(1 << 20, 'm') + QString(149, 'z') }
        << "Downloading " + QString(150, 'a') + ellipsis + QString(149, 'z') + " ...";
}

void TestOutsideText::progressLabel()
{
    QFETCH(QString, pattern);
    QFETCH(QStringList, parts);
    QFETCH(QString, label);
    if (parts.isEmpty())
        QCOMPARE(OutsideText::progressLabel(pattern), label);
    else if (parts.size() == 1)
        QCOMPARE(OutsideText::progressLabel(pattern, parts.at(0)), label);
    else
        QCOMPARE(OutsideText::progressLabel(pattern, parts.at(0), parts.at(1)), label);
}

QTEST_GUILESS_MAIN(TestOutsideText)
#include "tst_outsidetext.moc"
