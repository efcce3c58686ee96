#include "app/storefilename.h"

#include <QTest>

class TestStoreFileName : public QObject
{
    Q_OBJECT

private slots:
    void isPlain_data();
    void isPlain();
    void downloadUrl_data();
    void downloadUrl();
};

void TestStoreFileName::isPlain_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("plain");

    QTest::newRow("package") << "Best Of.bin" << true;
    QTest::newRow("marks a URL would take apart") << "Hits #1 100% ?;type=a.bin" << true;
    QTest::newRow("letters beyond ASCII") << QString::fromUtf8("Für Elise – Étude.bin") << true;
    QTest::newRow("leading dot") << ".hidden.bin" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
    QTest::newRow("parent folder") << "../Library/Evil.lbin" << false;
    QTest::newRow("absolute path") << "/etc/passwd" << false;
    QTest::newRow("folder below") << "Albums/One.bin" << false;
    QTest::newRow("backslash") << "..\\Evil.bin" << false;
    QTest::newRow("tab") << "Evil\t.bin" << false;
    QTest::newRow("escape") << "Evil\x1b[2J.bin" << false;
    QTest::newRow("delete") << "Evil\x7f.bin" << false;
    QTest::newRow("control character beyond ASCII") << QString("Evil") + QChar(0x85) + ".bin" << false;
    // Such names used to be downloaded and imported as "Spaced.lbin ", which the library never lists.
    QTest::newRow("blank at the end") << "Spaced.bin " << false;
    QTest::newRow("blank at the start") << " Spaced.bin" << false;
    QTest::newRow("tab at the end") << "Spaced.bin\t" << false;
    QTest::newRow("dot at the end") << "Dotted.bin." << false;
    QTest::newRow("three dots") << "..." << false;
    QTest::newRow("blank inside") << "Spaced Out.bin" << true;
    QTest::newRow("symbol beyond the first plane") << "Clef " + QString::fromUcs4(U"\U0001D11E") + ".bin" << true;
    // Such names used to be downloaded as "Album.lbin" with an unseen character behind it, which
    // the library never lists and which then blocked every later download of the album.
    QTest::newRow("zero-width space at the end") << "Album.bin" + QString(QChar(0x200B)) << false;
    QTest::newRow("zero-width space inside") << "Al" + QString(QChar(0x200B)) + "bum.bin" << false;
    QTest::newRow("left-to-right mark") << "Album" + QString(QChar(0x200E)) + ".bin" << false;
    QTest::newRow("right-to-left override") << QString(QChar(0x202E)) + "nib.mublA" << false;
    QTest::newRow("word joiner") << "Album" + QString(QChar(0x2060)) + ".bin" << false;
    QTest::newRow("byte order mark") << QString(QChar(0xFEFF)) + "Album.bin" << false;
    QTest::newRow("format character beyond the first plane") << "Album.bin" + QString::fromUcs4(U"\U000E0001") << false;
    // A name longer than a file name may be used to go on to the download, the progress label
    // working through all of it.
    QTest::newRow("255 bytes in two-byte characters") << QString(125, QChar(0xE9)) + "x.bin" << true;
    QTest::newRow("256 bytes in two-byte characters") << QString(126, QChar(0xE9)) + ".bin" << false;
    QTest::newRow("256 bytes of ASCII") << QString(252, QLatin1Char('a')) + ".bin" << false;
    QTest::newRow("a mebibyte") << QString(1024 * 1024, QLatin1Char('a')) + ".bin" << false;
}

void TestStoreFileName::isPlain()
{
    QFETCH(QString, name);
    QFETCH(bool, plain);
    QCOMPARE(StoreFileName::isPlain(name), plain);
}

void TestStoreFileName::downloadUrl_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("encoded");

    QTest::newRow("blank") << "ftp://customer:secret@store.example/music/" << "Best Of.bin"
                           << QByteArray("ftp://customer:secret@store.example/music/Best%20Of.bin");
    QTest::newRow("marks that would end the path or change the transfer")
        << "ftp://store.example/music/" << "Hits #1 100% ?;type=a.bin"
        << QByteArray("ftp://store.example/music/Hits%20%231%20100%25%20%3F%3Btype%3Da.bin");
    QTest::newRow("letters beyond ASCII") << "ftp://store.example/" << QString::fromUtf8("Für.bin")
                                          << QByteArray("ftp://store.example/F%C3%BCr.bin");
    QTest::newRow("folder without its closing slash") << "ftp://store.example/music" << "One.bin"
                                                      << QByteArray("ftp://store.example/music/One.bin");
    QTest::newRow("folder with an encoded blank") << "ftp://store.example/my%20music/" << "One.bin"
                                                  << QByteArray("ftp://store.example/my%20music/One.bin");
}

void TestStoreFileName::downloadUrl()
{
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(QByteArray, encoded);
    const QUrl url = StoreFileName::downloadUrl(QUrl(folder), name);
    QCOMPARE(url.toEncoded(), encoded);
    // The name is the last segment, whole.
    QCOMPARE(url.fileName(QUrl::FullyDecoded), name);
}

QTEST_GUILESS_MAIN(TestStoreFileName)
#include "tst_storefilename.moc"
