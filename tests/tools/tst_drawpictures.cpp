#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QTest>

#include "tests/support/imagecompare.h"
#include "tools/drawpictures/picturebook.h"

// The committed pictures under resources/ are what the drawings give, and every one is compiled in.
class TestDrawPictures : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void committedPictureIsTheDrawing_data();
    void committedPictureIsTheDrawing();
    void resourceFileListsEveryPicture();
    void logoIsSharpOnAPrintedLabel();
};

namespace {

const QString resources = QStringLiteral(TUNELARK_SOURCE_DIR "/resources/");

} // namespace

void TestDrawPictures::initTestCase()
{
    QString error;
    QVERIFY2(PictureBook::fontsAvailable(&error), qPrintable(error));
}

void TestDrawPictures::committedPictureIsTheDrawing_data()
{
    QTest::addColumn<int>("index");
    const QList<Picture> pictures = PictureBook::pictures();
    for (int i = 0; i < pictures.size(); ++i)
        QTest::newRow(qPrintable(pictures[i].name)) << i;
}

void TestDrawPictures::committedPictureIsTheDrawing()
{
    QFETCH(int, index);
    const Picture picture = PictureBook::pictures().at(index);
    const QImage committed(resources + QLatin1String("images/") + picture.name);
    QVERIFY2(!committed.isNull(), "not committed: run drawpictures on the resources folder");
    QCOMPARE(committed.size(), picture.size);
    // A drawing changed without the picture being drawn again shows up as a large difference;
    // a different rasteriser release may move edges by a shade.
    QVERIFY2(fixture::meanDifference(committed, PictureBook::render(picture)) < 0.5,
        "differs from its drawing: run drawpictures on the resources folder");
    const QImage compiledIn(QLatin1String(":/images/") + picture.name);
    QCOMPARE(compiledIn.size(), picture.size);
}

void TestDrawPictures::resourceFileListsEveryPicture()
{
    QFile file(resources + QLatin1String("images.qrc"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), PictureBook::resourceFile(PictureBook::pictures()));
}

void TestDrawPictures::logoIsSharpOnAPrintedLabel()
{
    // The label printer prints the logo 1.375 inches wide, at up to 1200 dots per inch, at most
    // 0.6875 inches high.
    const QImage logo(QStringLiteral(":/images/khlogo.png"));
    QVERIFY(logo.width() >= 1650);
    QVERIFY(logo.height() * 1.375 / logo.width() <= 0.6875);
    QVERIFY(logo.hasAlphaChannel());
    QCOMPARE(qAlpha(logo.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(logo.pixel(logo.width() - 1, logo.height() - 1)), 0);
}

QTEST_MAIN(TestDrawPictures)
#include "tst_drawpictures.moc"
