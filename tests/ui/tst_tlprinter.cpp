/*
 * Tests TLPrinter, which sums up a song list into header fields and paints a CD label sheet or a
 * folded case insert, either onto a QPainter at a given resolution or, through a print dialog
 * hook, into a QPrinter. Paint tests run the printer against a PaintRecorder and rebuild each
 * text's box from its baseline. They pick items by where the painter's origin stood and by point
 * size, and compare them with the sheet's lengths in inches scaled to device units. PDF tests
 * print for real and read word positions back through fixture helpers. initTestCase must run
 * first, because it makes the pictures the other tests load from the temporary directory.
 */
#include <QDate>
#include <QFile>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPrinter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "tests/support/pdfpages.h"
#include "tests/ui/paintrecorder.h"
#include "ui/tlprinter.h"

using Op = PaintRecorder::Op;

namespace {

// The same lengths the label sheet and the case insert are made of, in inches.
const qreal labelLeft = 1.9375;
// Top edge of each label on the sheet; both labels share labelLeft.
const qreal upperTop = 0.6875;
const qreal lowerTop = 5.6875;
// Header, track and rights boxes are relative to a label's corner, so they hold for either label;
// at 300 dpi the header box becomes (318.75, 131.25, 750, 300).
const QRectF headerBox(1.0625, 0.4375, 2.5, 1.0);
const QRectF trackBox(1.0625, 3.1875, 2.5, 1.0);
// The logo's box ends where this one begins: 1.625 + 0.6875 = 2.3125.
const QRectF rightsBox(0.0625, 2.3125, 1.375, 0.6875);
// Each insert panel is a square this many inches a side, set this far in from the paper's edge.
const qreal side = 4.75;
const qreal margin = 0.5;

// Device units are inches times dots per inch.
QRectF scaled(const QRectF &inches, qreal resolution)
{
    return QRectF(inches.topLeft() * resolution, inches.size() * resolution);
}

// Builds a song as the map setSongs reads; a title left out is still present as an empty string,
// not a missing key.
QVariant song(const QString &album, const QString &artist, const QString &catalogId, const QString &genre,
              const QString &title = QString())
{
    return QVariantMap{{"album", album}, {"artist", artist}, {"catalogId", catalogId}, {"genre", genre},
                       {"title", title}, {"infoType", "bin"}};
}

// All songs share one album, artist, catalog id and genre, so the header shows them unchanged;
// only the titles Song 1 to Song count differ.
QVariantList numberedSongs(int count)
{
    QVariantList songs;
    for (int i = 1; i <= count; ++i)
        songs << song("Harbour Lights", "Ada Quill", "KH-1001", "Jazz", QStringLiteral("Song %1").arg(i));
    return songs;
}

// One painted line of text and the box its glyphs stand in, from the baseline, in the painter's
// coordinates at the time.
struct TextLine
{
    QString text;
    QFont font;
    QRectF box;
    QTransform transform;
    bool clipped;
    QRectF clip;
};

// Each Text op is measured with the recorder as the device, so the metrics match the resolution
// the page was painted at: the top is the baseline's y less the ascent, the height is ascent plus
// descent, and the width is the advance.
QList<TextLine> textLines(const PaintRecorder &recorder)
{
    QList<TextLine> lines;
    for (const Op &op : recorder.ofKind(Op::Text)) {
        const QFontMetricsF metrics(op.font, &recorder);
        const QRectF box(op.point.x(), op.point.y() - metrics.ascent(), metrics.horizontalAdvance(op.text),
                         metrics.ascent() + metrics.descent());
        lines << TextLine{op.text, op.font, box, op.transform, op.clipped, op.clip};
    }
    return lines;
}

// Where the painter's origin stood when the item was painted: a label's corner, or for a panel
// the page point that its panel origin maps to.
QPointF origin(const QTransform &transform)
{
    return transform.map(QPointF(0, 0));
}

// Keeps the items whose painter origin lies within half a device unit of where on both axes; it
// serves both TextLine and Op, which each carry a transform.
template<typename Item>
QList<Item> at(const QList<Item> &items, const QPointF &where)
{
    QList<Item> found;
    for (const Item &item : items) {
        const QPointF o = origin(item.transform);
        if (qAbs(o.x() - where.x()) < 0.5 && qAbs(o.y() - where.y()) < 0.5)
            found << item;
    }
    return found;
}

// Point size tells a page's parts apart: on the label 8 for the header, 5 for the tracks and 6 for
// the rights; on the insert 12 for the front, 7 for the table and 5 for the rights.
QList<TextLine> ofSize(const QList<TextLine> &lines, int pointSize)
{
    QList<TextLine> found;
    for (const TextLine &line : lines) {
        if (line.font.pointSize() == pointSize)
            found << line;
    }
    return found;
}

QStringList texts(const QList<TextLine> &lines)
{
    QStringList found;
    for (const TextLine &line : lines)
        found << line.text;
    return found;
}

bool near(qreal a, qreal b, qreal slack)
{
    return qAbs(a - b) <= slack;
}

// Checks that the painted lines are the non-empty ones of `lines`, laid out as one block of all
// of them centred in box, the way a centred multi-line text is set: each line one line spacing
// below the one before, an empty line keeping its place.
void verifyCentredBlock(const QList<TextLine> &painted, const QStringList &lines, const QRectF &box,
                        const PaintRecorder &recorder, qreal slack)
{
    QStringList shown;
    QList<int> rows;
    // Empty lines are dropped from the expected texts, but their index is kept in rows, so later
    // lines must still sit where a full block would put them; Nocturnes with an empty artist makes
    // a two-line block with only row 0 painted.
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).isEmpty()) {
            shown << lines.at(i);
            rows << i;
        }
    }
    QCOMPARE(texts(painted), shown);
    if (painted.isEmpty())
        return;
    // Pitch is a line's height plus its leading, and the block has one leading fewer than it has
    // lines; the first line's top is then the box top plus half the height to spare.
    const QFontMetricsF metrics(painted.first().font, &recorder);
    const qreal pitch = metrics.height() + metrics.leading();
    const qreal blockHeight = lines.size() * pitch - metrics.leading();
    const qreal top = box.top() + (box.height() - blockHeight) / 2;
    for (int i = 0; i < painted.size(); ++i) {
        const QRectF line = painted.at(i).box;
        // Slack absorbs rounding in the text layout; callers pass resolution / 200, which is 6
        // units at 1200 dpi.
        QVERIFY2(near(line.center().x(), box.center().x(), slack), qPrintable(painted.at(i).text));
        QVERIFY2(near(line.top(), top + rows.at(i) * pitch, slack), qPrintable(painted.at(i).text));
    }
}

// Every checked line must be plain Arial: regular weight, not italic.
void verifyArial(const QList<TextLine> &lines)
{
    for (const TextLine &line : lines) {
        QCOMPARE(line.font.family(), QStringLiteral("Arial"));
        QCOMPARE(line.font.weight(), QFont::Normal);
        QVERIFY(!line.font.italic());
    }
}

QString copyrightYear()
{
    return QString(QChar(0x00A9)) + QLatin1Char(' ') + QString::number(QDate::currentDate().year());
}

// Integer height, ascent plus descent plus one, which the insert's table rows and rights box are
// expected to use.
int lineHeight(int pointSize, const PaintRecorder &recorder)
{
    const QFontMetrics metrics(QFont("Arial", pointSize), &recorder);
    return metrics.ascent() + metrics.descent() + 1;
}

// Pairs the point where the pixmap was drawn with the pixmap's own size, so a check covers how far
// the picture was scaled as well as where it went.
QRectF pixmapRect(const Op &op)
{
    return QRectF(op.rect.topLeft(), QSizeF(op.pixmapSize));
}

bool nearRect(const QRectF &a, const QRectF &b, qreal slack)
{
    return near(a.left(), b.left(), slack) && near(a.top(), b.top(), slack) && near(a.width(), b.width(), slack)
        && near(a.height(), b.height(), slack);
}

enum class Page { Label, Insert };

// The painter is destroyed, and so ended, when this function returns, so every op is in the
// recorder before the caller reads it.
std::unique_ptr<PaintRecorder> record(const TLPrinter &printer, Page page, int resolution)
{
    auto recorder = std::make_unique<PaintRecorder>(resolution);
    QPainter painter(recorder.get());
    page == Page::Label ? printer.paintCdLabel(painter, resolution) : printer.paintCdCaseInsert(painter, resolution);
    return recorder;
}

// Draws a filled ellipse inset by an eighth of each side on a plain background, in the given size.
bool savePicture(const QString &path, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(30, 60, 120));
    QPainter painter(&image);
    painter.setBrush(QColor(230, 190, 60));
    painter.drawEllipse(QRectF(QPointF(0, 0), size).adjusted(size.width() / 8.0, size.height() / 8.0,
                                                             -size.width() / 8.0, -size.height() / 8.0));
    painter.end();
    return image.save(path);
}

// A JPEG of one colour, held at one bit a pixel until the JPEG writer turns it into rows of colour,
// so that a picture of thousands of pixels a side costs the test little memory.
bool saveFlatJpeg(const QString &path, const QSize &size)
{
    // Index 0 of the two-entry colour table fills every pixel.
    QImage image(size, QImage::Format_Mono);
    image.setColorTable({ qRgb(30, 60, 120), qRgb(230, 190, 60) });
    image.fill(0);
    return image.save(path, "JPG");
}

} // namespace

class TestTLPrinter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void defaults();
    void setSongs_data();
    void setSongs();

    void labelOption_data();
    void labelOption();
    void labelLayout_data();
    void labelLayout();
    void headerText_data();
    void headerText();
    void trackText_data();
    void trackText();
    void longTrackListIsCut();
    void labelLogo_data();
    void labelLogo();

    void insertOutline();
    void insertFront_data();
    void insertFront();
    void insertTable();
    void insertRows_data();
    void insertRows();
    void wideTitleShrinks();
    void drawFittedText_data();
    void drawFittedText();
    void rightEdge();

    void cancelledDialogPrintsNothing_data();
    void cancelledDialogPrintsNothing();
    void printPdf_data();
    void printPdf();

private:
    // Resolves every picture made in initTestCase.
    QString file(const QString &name) const { return m_dir.filePath(name); }
    std::unique_ptr<TLPrinter> newPrinter(const QVariantList &songs, const QString &title = QString()) const;

    // Holds the pictures for the whole run and is removed with the test object.
    QTemporaryDir m_dir;
};

void TestTLPrinter::initTestCase()
{
    // Widths, fitting and cut-off depend on the font's metrics: Arial, or the metric-compatible
    // family that fontconfig offers under its name.
    const QString family = QFontInfo(QFont("Arial")).family();
    QVERIFY2(family == "Arial" || family == "Liberation Sans",
             qPrintable("Arial resolves to " + family + "; install fonts-liberation2"));
    QVERIFY(!QStandardPaths::findExecutable("pdftotext").isEmpty());
    QVERIFY(m_dir.isValid());
    // Logos of 2:1, 4:1 and 1:1, and covers of 2:1, 1:2 and 1:1, drive the fitting cases below.
    QVERIFY(savePicture(file("logo.png"), QSize(400, 200)));
    QVERIFY(savePicture(file("logo-wide.png"), QSize(400, 100)));
    QVERIFY(savePicture(file("logo-square.png"), QSize(300, 300)));
    QVERIFY(savePicture(file("cover-wide.jpg"), QSize(600, 300)));
    QVERIFY(savePicture(file("cover-tall.jpg"), QSize(300, 600)));
    QVERIFY(saveFlatJpeg(file("cover-square.jpg"), QSize(600, 600)));
    // Read whole, in colour, it would take 256 MB, more than Qt's image reader lets a picture take.
    QVERIFY(saveFlatJpeg(file("cover-huge.jpg"), QSize(8000, 8000)));
    // Confirms that the reader would decode the mono JPEG as 32-bit colour, so the size named in
    // the comment above really applies.
    QCOMPARE(QImageReader(file("cover-huge.jpg")).imageFormat(), QImage::Format_RGB32);
    // Text bytes under a .jpg name give a cover path that exists but doesn't decode.
    QFile garbage(file("cover-garbage.jpg"));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    garbage.write("this is not a picture");
}

// Every printer built here uses the 400×200 logo from the temporary directory instead of the
// default resource, so the logo sizes in the tests are known.
std::unique_ptr<TLPrinter> TestTLPrinter::newPrinter(const QVariantList &songs, const QString &title) const
{
    auto printer = std::make_unique<TLPrinter>(nullptr);
    printer->setLogoPath(file("logo.png"));
    printer->setTitle(title);
    printer->setSongs(songs);
    return printer;
}

void TestTLPrinter::defaults()
{
    const TLPrinter printer(nullptr);
    QCOMPARE(printer.labelOption(), int(TLPrinter::BothLabels));
    QCOMPARE(printer.logoPath(), QStringLiteral(":/images/khlogo.png"));
    QVERIFY(printer.title().isEmpty());
}

// A field is taken from the songs only when every song agrees on it, compared case-sensitively;
// otherwise the title becomes My Album, the artist Various Artists, and the catalog id and genre
// empty. A title set beforehand overrides the album.
void TestTLPrinter::setSongs_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QVariantList>("songs");
    QTest::addColumn<QString>("expectedTitle");
    QTest::addColumn<QString>("expectedArtist");
    QTest::addColumn<QString>("expectedCatalogId");
    QTest::addColumn<QString>("expectedGenre");

    const QVariant a = song("Harbour Lights", "Ada Quill", "KH-1001", "Jazz");
    QTest::newRow("single song") << QString() << QVariantList{a} << "Harbour Lights" << "Ada Quill" << "KH-1001"
                                 << "Jazz";
    QTest::newRow("one album") << QString() << QVariantList{a, a, a} << "Harbour Lights" << "Ada Quill"
                               << "KH-1001" << "Jazz";
    QTest::newRow("two albums") << QString()
                                << QVariantList{a, song("Night Ferry", "Ada Quill", "KH-1001", "Jazz")}
                                << "My Album" << "Ada Quill" << "KH-1001" << "Jazz";
    QTest::newRow("two artists") << QString()
                                 << QVariantList{a, song("Harbour Lights", "Cleo Marsh", "KH-1001", "Jazz")}
                                 << "Harbour Lights" << "Various Artists" << "KH-1001" << "Jazz";
    QTest::newRow("two catalog ids") << QString()
                                     << QVariantList{a, song("Harbour Lights", "Ada Quill", "KH-1002", "Jazz")}
                                     << "Harbour Lights" << "Ada Quill" << "" << "Jazz";
    QTest::newRow("two genres") << QString()
                                << QVariantList{a, song("Harbour Lights", "Ada Quill", "KH-1001", "Bop")}
                                << "Harbour Lights" << "Ada Quill" << "KH-1001" << "";
    QTest::newRow("letter case differs") << QString()
                                         << QVariantList{a, song("harbour lights", "ada quill", "kh-1001", "jazz")}
                                         << "My Album" << "Various Artists" << "" << "";
    QTest::newRow("third song differs") << QString()
                                        << QVariantList{a, a, song("Night Ferry", "Ben Rook", "KH-2", "Bop")}
                                        << "My Album" << "Various Artists" << "" << "";
    QTest::newRow("album song without artist")
        << QString() << QVariantList{song("Nocturnes", "", "KH-3", "Classical")} << "Nocturnes" << ""
        << "KH-3" << "Classical";
    QTest::newRow("playlist keeps its name")
        << "Road Trip" << QVariantList{a, song("Night Ferry", "Ben Rook", "KH-2", "Bop")} << "Road Trip"
        << "Various Artists" << "" << "";
    // Missing keys read as empty strings, and the two empty albums agree.
    QTest::newRow("missing keys read as empty")
        << QString() << QVariantList{QVariantMap(), QVariantMap{{"album", ""}, {"title", "Song"}}} << "" << ""
        << "" << "";
    // An empty song list used to read a first record that is not there.
    QTest::newRow("no songs") << QString() << QVariantList() << "" << "" << "" << "";
    // The title set beforehand survives an empty list.
    QTest::newRow("empty playlist") << "Road Trip" << QVariantList() << "Road Trip" << "" << "" << "";
}

void TestTLPrinter::setSongs()
{
    QFETCH(QString, title);
    QFETCH(QVariantList, songs);
    TLPrinter printer(nullptr);
    printer.setTitle(title);
    printer.setSongs(songs);
    QTEST(printer.title(), "expectedTitle");
    QTEST(printer.artist(), "expectedArtist");
    QTEST(printer.catalogId(), "expectedCatalogId");
    QTEST(printer.genre(), "expectedGenre");
}

void TestTLPrinter::labelOption_data()
{
    QTest::addColumn<int>("option");
    QTest::addColumn<QList<qreal>>("labelTops");

    // A printer given no choice used to print a blank page.
    QTest::newRow("not chosen: both") << 0 << QList<qreal>{upperTop, lowerTop};
    QTest::newRow("upper") << int(TLPrinter::UpperLabel) << QList<qreal>{upperTop};
    QTest::newRow("lower") << int(TLPrinter::LowerLabel) << QList<qreal>{lowerTop};
    QTest::newRow("both") << int(TLPrinter::BothLabels) << QList<qreal>{upperTop, lowerTop};
    QTest::newRow("other value: blank") << 4 << QList<qreal>();
}

void TestTLPrinter::labelOption()
{
    QFETCH(int, option);
    QFETCH(QList<qreal>, labelTops);
    const int resolution = 300;
    auto printer = newPrinter(numberedSongs(3));
    // Zero leaves the default in place, which defaults() shows is BothLabels.
    if (option)
        printer->setLabelOption(option);

    const auto recorded = record(*printer, Page::Label, resolution);
    const PaintRecorder &recorder = *recorded;

    const QList<TextLine> lines = textLines(recorder);
    int found = 0;
    // Each chosen label must hold the album and exactly one logo at its corner; summing their
    // lines and matching the total proves nothing was painted anywhere else.
    for (qreal top : labelTops) {
        const QPointF corner = QPointF(labelLeft, top) * resolution;
        const QList<TextLine> label = at(lines, corner);
        QVERIFY(texts(label).contains("Harbour Lights"));
        QCOMPARE(at(recorder.ofKind(Op::Pixmap), corner).size(), 1);
        found += label.size();
    }
    QCOMPARE(found, lines.size());
}

void TestTLPrinter::labelLayout_data()
{
    QTest::addColumn<int>("resolution");
    QTest::newRow("300 dpi") << 300;
    QTest::newRow("1200 dpi") << 1200;
}

void TestTLPrinter::labelLayout()
{
    QFETCH(int, resolution);
    // Slack grows with resolution: 1.5 units at 300 dpi, 6 at 1200 dpi.
    const qreal slack = resolution / 200.0;
    auto printer = newPrinter(numberedSongs(3));
    printer->setLabelOption(TLPrinter::UpperLabel);
    const auto recorded = record(*printer, Page::Label, resolution);
    const PaintRecorder &recorder = *recorded;

    const QList<TextLine> lines = textLines(recorder);
    verifyArial(lines);
    const QPointF corner = QPointF(labelLeft, upperTop) * resolution;
    // Every text sits under the translation to the upper label's corner.
    QCOMPARE(at(lines, corner).size(), lines.size());

    verifyCentredBlock(ofSize(lines, 8), {"Harbour Lights", "Ada Quill", "Catalog ID: KH-1001", "Genre: Jazz"},
                       scaled(headerBox, resolution), recorder, slack);
    // The whole track list is one line of text, each number in parentheses and preceded by a
    // space.
    verifyCentredBlock(ofSize(lines, 5), {" (1) Song 1 (2) Song 2 (3) Song 3"}, scaled(trackBox, resolution),
                       recorder, slack);

    // The rights line: two lines, centred across its box, hanging from the box's top.
    const QList<TextLine> rights = ofSize(lines, 6);
    QCOMPARE(rights.size(), 2);
    QVERIFY2(rights.first().text.contains(copyrightYear()), qPrintable(rights.first().text));
    const QRectF rightsArea = scaled(rightsBox, resolution);
    QVERIFY(near(rights.first().box.top(), rightsArea.top(), slack));
    // The second line starts below the first line's bottom, within slack.
    QVERIFY(rights.last().box.top() > rights.first().box.bottom() - slack);
    for (const TextLine &line : rights)
        QVERIFY2(near(line.box.center().x(), rightsArea.center().x(), slack), qPrintable(line.text));

    // Header, tracks, logo, rights line: the order in which they are painted.
    QStringList order;
    for (const Op &op : recorder.ops)
        order << (op.kind == Op::Pixmap ? QStringLiteral("logo") : QString::number(op.font.pointSize()));
    // removeDuplicates keeps first occurrences, so the list gives the order in which each kind
    // first appears.
    order.removeDuplicates();
    QCOMPARE(order, QStringList({"8", "5", "logo", "6"}));
}

void TestTLPrinter::headerText_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QVariantList>("songs");
    QTest::addColumn<QStringList>("lines");

    const QString album = "Harbour Lights";
    // An empty catalog id or genre drops its whole line, an empty artist still holds its row, and
    // an empty title prints as <No Title>.
    QTest::newRow("catalog id and genre") << QString() << QVariantList{song(album, "Ada Quill", "KH-1", "Jazz")}
                                          << QStringList{album, "Ada Quill", "Catalog ID: KH-1", "Genre: Jazz"};
    QTest::newRow("no catalog id") << QString() << QVariantList{song(album, "Ada Quill", "", "Jazz")}
                                   << QStringList{album, "Ada Quill", "Genre: Jazz"};
    QTest::newRow("no genre") << QString() << QVariantList{song(album, "Ada Quill", "KH-1", "")}
                              << QStringList{album, "Ada Quill", "Catalog ID: KH-1"};
    QTest::newRow("empty artist keeps its line") << QString() << QVariantList{song("Nocturnes", "", "", "")}
                                                 << QStringList{"Nocturnes", ""};
    QTest::newRow("no title") << QString() << QVariantList{song("", "Ada Quill", "", "")}
                              << QStringList{"<No Title>", "Ada Quill"};
    // The two songs differ in album and catalog id but share artist and genre, so the playlist
    // title replaces the album and only the catalog line goes.
    QTest::newRow("playlist of two albums")
        << "Road Trip" << QVariantList{song("A", "Ada Quill", "KH-1", "Jazz"), song("B", "Ada Quill", "KH-2", "Jazz")}
        << QStringList{"Road Trip", "Ada Quill", "Genre: Jazz"};
}

void TestTLPrinter::headerText()
{
    QFETCH(QString, title);
    QFETCH(QVariantList, songs);
    QFETCH(QStringList, lines);
    const int resolution = 1200;
    auto printer = newPrinter(songs, title);
    printer->setLabelOption(TLPrinter::LowerLabel);

    const auto recorded = record(*printer, Page::Label, resolution);
    const PaintRecorder &recorder = *recorded;

    // Only the lower label is painted, and its 8 pt lines are taken at that label's corner.
    const QList<TextLine> header = at(ofSize(textLines(recorder), 8), QPointF(labelLeft, lowerTop) * resolution);
    verifyCentredBlock(header, lines, scaled(headerBox, resolution), recorder, resolution / 200.0);
}

void TestTLPrinter::trackText_data()
{
    QTest::addColumn<QVariantList>("songs");
    QTest::addColumn<QString>("text");

    QTest::newRow("numbered from one") << numberedSongs(2) << " (1) Song 1 (2) Song 2";
    // A song with no title keeps its number, leaving two spaces between (2) and (3).
    QTest::newRow("song without title")
        << QVariantList{song("A", "B", "C", "D", "First"), QVariantMap{{"album", "A"}},
                        song("A", "B", "C", "D", "Last")}
        << " (1) First (2)  (3) Last";
    // With no songs, no track line is painted at all.
    QTest::newRow("no songs") << QVariantList() << "";
}

void TestTLPrinter::trackText()
{
    QFETCH(QVariantList, songs);
    QFETCH(QString, text);
    const int resolution = 600;
    auto printer = newPrinter(songs);
    printer->setLabelOption(TLPrinter::UpperLabel);
    const auto recorded = record(*printer, Page::Label, resolution);
    const PaintRecorder &recorder = *recorded;

    verifyCentredBlock(ofSize(textLines(recorder), 5), text.isEmpty() ? QStringList() : QStringList{text},
                       scaled(trackBox, resolution), recorder, resolution / 200.0);
}

void TestTLPrinter::longTrackListIsCut()
{
    const int resolution = 600;
    auto printer = newPrinter(numberedSongs(200));
    printer->setLabelOption(TLPrinter::UpperLabel);
    const auto recorded = record(*printer, Page::Label, resolution);
    const PaintRecorder &recorder = *recorded;

    // Centred vertically, the wrapped list runs over both edges of its box, and the box clips it.
    const QList<TextLine> tracks = ofSize(textLines(recorder), 5);
    const QRectF box = scaled(trackBox, resolution);
    QVERIFY(tracks.size() > 1);
    QVERIFY(tracks.first().box.top() < box.top());
    QVERIFY(tracks.last().box.bottom() > box.bottom());
    for (const TextLine &line : tracks) {
        QVERIFY(line.clipped);
        // Each line is clipped to the track box within one unit, and none runs past the box
        // sideways.
        QVERIFY(nearRect(line.clip, box, 1));
        QVERIFY(line.box.left() >= box.left() - 1 && line.box.right() <= box.right() + 1);
    }
}

void TestTLPrinter::labelLogo_data()
{
    QTest::addColumn<QString>("logo");
    QTest::addColumn<QRectF>("expected"); // inches from the label's corner; null: no logo

    // The logo is fitted, aspect kept, into the 1.375 × 0.6875 inch box: 400×200 fills it; 400×100
    // is 0.34375 high and moves down (0.6875 − 0.34375) / 2 = 0.171875 to 1.796875; 300×300 is
    // 0.6875 wide and moves right (1.375 − 0.6875) / 2 = 0.34375 to 0.40625.
    QTest::newRow("as wide as the box") << "logo.png" << QRectF(0.0625, 1.625, 1.375, 0.6875);
    QTest::newRow("wider: centred vertically") << "logo-wide.png" << QRectF(0.0625, 1.796875, 1.375, 0.34375);
    QTest::newRow("square: centred across") << "logo-square.png" << QRectF(0.40625, 1.625, 0.6875, 0.6875);
    QTest::newRow("missing: nothing drawn") << "no-logo.png" << QRectF();
}

void TestTLPrinter::labelLogo()
{
    QFETCH(QString, logo);
    QFETCH(QRectF, expected);
    const int resolution = 1200;
    auto printer = newPrinter(numberedSongs(1));
    printer->setLogoPath(file(logo));
    printer->setLabelOption(TLPrinter::UpperLabel);
    const auto recorded = record(*printer, Page::Label, resolution);
    const PaintRecorder &recorder = *recorded;

    const QList<Op> pixmaps = recorder.ofKind(Op::Pixmap);
    // A logo path with no file draws no pixmap but still leaves both rights lines.
    if (expected.isNull()) {
        QVERIFY(pixmaps.isEmpty());
        QCOMPARE(ofSize(textLines(recorder), 6).size(), 2);
        return;
    }
    QCOMPARE(pixmaps.size(), 1);
    QVERIFY2(nearRect(pixmapRect(pixmaps.first()), scaled(expected, resolution), 1),
             qPrintable(QString("%1,%2 %3x%4")
                            .arg(pixmaps.first().rect.x())
                            .arg(pixmaps.first().rect.y())
                            .arg(pixmaps.first().pixmapSize.width())
                            .arg(pixmaps.first().pixmapSize.height())));
}

void TestTLPrinter::insertOutline()
{
    const int resolution = 1200;
    auto printer = newPrinter(numberedSongs(3));
    const auto recorded = record(*printer, Page::Insert, resolution);
    const PaintRecorder &recorder = *recorded;

    // At 1200 dpi s = 5700 and m = 600: the inside panel spans y 600 to 6300, and the front panel
    // starts one unit lower, at 6301.
    const qreal s = side * resolution;
    const qreal m = margin * resolution;
    const QList<Op> rects = recorder.ofKind(Op::Rect);
    QCOMPARE(rects.size(), 2);
    QCOMPARE(rects.at(0).rect, QRectF(m, m, s, s));
    QCOMPARE(rects.at(1).rect, QRectF(m, m + s + 1, s, s));
    for (const Op &op : rects)
        QVERIFY(op.transform.isIdentity());

    // The notes stand upright to the right of the panels, each baseline starting at the point.
    QList<TextLine> notes;
    for (const TextLine &line : textLines(recorder)) {
        if (line.transform.isIdentity())
            notes << line;
    }
    QCOMPARE(texts(notes), QStringList({"Cut around both rectangles", "(Inside of front label)", "<-- Fold here",
                                        "(Front label)"}));
    verifyArial(notes);
    // The four baselines mark the inside panel's top, its middle, the fold between the panels and
    // the front panel's middle, which at 1200 dpi are 600, 3450, 6300 and 9151; every note starts
    // at x = 2m + s = 6900.
    const QList<qreal> baselines{m, m + s / 2, m + s, m + s + 1 + s / 2};
    const QFontMetricsF metrics(QFont("Arial", 8), &recorder);
    for (int i = 0; i < notes.size(); ++i) {
        QCOMPARE(notes.at(i).font.pointSize(), 8);
        QCOMPARE(notes.at(i).box.left(), 2 * m + s);
        QCOMPARE(notes.at(i).box.top() + metrics.ascent(), baselines.at(i));
    }
}

void TestTLPrinter::insertFront_data()
{
    QTest::addColumn<QString>("cover");
    QTest::addColumn<QRectF>("picture"); // panel inches; null: none drawn
    QTest::addColumn<bool>("withCover");

    QTest::newRow("no cover") << QString() << QRectF() << false;
    QTest::newRow("cover path without file") << "cover-missing.jpg" << QRectF() << false;
    QTest::newRow("cover that is no picture") << "cover-garbage.jpg" << QRectF() << true;
    // Covers are fitted, aspect kept and centred, into (0.25, 0.25, 4.25, 3.075) inches, which
    // ends where the text box at 0.7 × 4.75 = 3.325 begins: the 2:1 cover is 4.25 × 2.125, moved
    // down 0.475; the 1:2 cover is 1.5375 × 3.075, moved right to 1.60625.
    QTest::newRow("wide cover") << "cover-wide.jpg" << QRectF(0.25, 0.725, 4.25, 2.125) << true;
    QTest::newRow("tall cover") << "cover-tall.jpg" << QRectF(1.60625, 0.25, 1.5375, 3.075) << true;
    QTest::newRow("square cover") << "cover-square.jpg" << QRectF(0.8375, 0.25, 3.075, 3.075) << true;
    // Loaded whole, such a cover was refused by Qt's image reader and the front printed without it.
    QTest::newRow("square cover of 8000 pixels a side")
        << "cover-huge.jpg" << QRectF(0.8375, 0.25, 3.075, 3.075) << true;
}

void TestTLPrinter::insertFront()
{
    QFETCH(QString, cover);
    QFETCH(QRectF, picture);
    QFETCH(bool, withCover);
    const int resolution = 1200;
    const qreal s = side * resolution;
    const qreal m = margin * resolution;
    auto printer = newPrinter(numberedSongs(3));
    if (!cover.isEmpty())
        printer->setCoverImage(file(cover));
    const auto recorded = record(*printer, Page::Insert, resolution);
    const PaintRecorder &recorder = *recorded;

    // A panel's origin lands on the page at its top-right corner.
    const QPointF front(m + s, m + s + 1);
    const QPointF inside(m + s, m);
    const QList<TextLine> lines = textLines(recorder);
    verifyArial(lines);
    // Each panel's painter turns its x axis onto the page's y axis: one unit along the panel's x
    // moves one unit down the page, so panel text stands a quarter turn round.
    for (const TextLine &line : lines) {
        if (!line.transform.isIdentity())
            QCOMPARE(line.transform.map(QPointF(1, 0)) - origin(line.transform), QPointF(0, 1));
    }

    // With a cover, the header fills the bottom 30% of the panel below the picture; without one it
    // is centred in the whole panel. A cover that exists but doesn't decode still gets the cover
    // layout.
    const QRectF textBox = withCover ? QRectF(0, 0.7 * s, s, 0.3 * s) : QRectF(0, 0, s, s);
    // The 12 pt header keeps an empty row between the artist and the catalog line.
    verifyCentredBlock(ofSize(at(lines, front), 12),
                       {"Harbour Lights", "Ada Quill", "", "Catalog ID: KH-1001", "Genre: Jazz"}, textBox, recorder,
                       resolution / 200.0);

    // With a cover the front shows nothing but it; without one the front carries the logo.
    const QList<Op> frontPixmaps = at(recorder.ofKind(Op::Pixmap), front);
    const QList<Op> insidePixmaps = at(recorder.ofKind(Op::Pixmap), inside);
    const QList<Op> covers = withCover ? frontPixmaps : QList<Op>();
    const QList<Op> logos = withCover ? insidePixmaps : frontPixmaps;
    if (picture.isNull()) {
        QVERIFY(covers.isEmpty());
    } else {
        QCOMPARE(covers.size(), 1);
        QVERIFY(nearRect(pixmapRect(covers.first()), scaled(picture, resolution), 1));
    }

    // The rights block goes to the foot of the front, or of the inside when a cover takes the front.
    const QPointF rightsPanel = withCover ? inside : front;
    // Exactly one 5 pt line, on the chosen panel only.
    const QList<TextLine> rights = ofSize(at(lines, rightsPanel), 5);
    QCOMPARE(rights.size(), 1);
    QVERIFY(rights.first().text.contains(copyrightYear()));
    QVERIFY(ofSize(at(lines, withCover ? front : inside), 5).isEmpty());
    const int h = lineHeight(5, recorder);
    // g is 1/32 inch, 37.5 units at 1200 dpi: the rights box sits that far above the panel's
    // bottom edge, and its text is centred within the box's h.
    const qreal g = resolution / 32.0;
    const QFontMetricsF metrics(rights.first().font, &recorder);
    const QRectF rightsBox(0, s - h - g, s, h);
    QVERIFY(near(rights.first().box.center().x(), s / 2, 1));
    QVERIFY(near(rights.first().box.top(), rightsBox.top() + (h - metrics.height()) / 2, 1));

    QCOMPARE(logos.size(), 1);
    // The logo is a quarter inch high and twice as wide, centred across the panel and g above the
    // rights box; at 1200 dpi that is 600×300 at x 2550.
    const int logoHeight = int(0.25 * resolution);
    const int logoWidth = 2 * logoHeight;
    QVERIFY(nearRect(pixmapRect(logos.first()),
                     QRectF((s - logoWidth) / 2, rightsBox.top() - g - logoHeight, logoWidth, logoHeight), 1));
}

void TestTLPrinter::insertTable()
{
    const int resolution = 1200;
    const qreal s = side * resolution;
    const qreal m = margin * resolution;
    QVariantList songs{song("Harbour Lights", "Ada Quill", "KH-1001", "Jazz", "Low Tide"),
                       song("Night Ferry", "Ben Rook", "KH-2002", "Jazz", "Lantern Song")};
    auto printer = newPrinter(songs, "Road Trip");
    const auto recorded = record(*printer, Page::Insert, resolution);
    const PaintRecorder &recorder = *recorded;

    const QPointF inside(m + s, m);
    // H is the row pitch: the headings take 0 to H, and song n takes n·H to (n+1)·H.
    const int H = lineHeight(7, recorder);
    const qreal inset = resolution / 16.0;
    const qreal slack = resolution / 200.0;

    // The rule under the headings, the column edges of the heading row and of each song's band.
    QList<QLineF> expectedLines{QLineF(0, H, int(s), H)};
    // Column edges fall at 5%, 50%, 85% and the full width, which is 285, 2850, 4845 and 5700 at
    // 1200 dpi; the heading row draws only the first three, each song's band all four.
    const QList<qreal> edges{0.05 * s, 0.5 * s, 0.85 * s, s};
    for (int c = 0; c < 3; ++c)
        expectedLines << QLineF(edges.at(c), 0, edges.at(c), H);
    for (int n = 1; n <= songs.size(); ++n) {
        for (qreal x : edges)
            expectedLines << QLineF(x, n * H, x, (n + 1) * H);
    }
    QList<QLineF> painted;
    for (const Op &op : at(recorder.ofKind(Op::Line), inside))
        painted << op.line;
    QCOMPARE(painted, expectedLines);

    struct Cell
    {
        QString text;
        qreal left;
        qreal width;
        bool centred;
    };
    const QList<QList<Cell>> rows{
        {{"#", 0, 0.05, true}, {"Title", 0.05, 0.45, true}, {"Artist", 0.5, 0.35, true},
         {"From Album", 0.85, 0.15, true}},
        {{"1", 0, 0.05, true}, {"Low Tide", 0.05, 0.45, false}, {"Ada Quill", 0.5, 0.35, false},
         {"KH-1001", 0.85, 0.15, true}},
        {{"2", 0, 0.05, true}, {"Lantern Song", 0.05, 0.45, false}, {"Ben Rook", 0.5, 0.35, false},
         {"KH-2002", 0.85, 0.15, true}},
    };
    const QList<TextLine> lines = at(textLines(recorder), inside);
    // Cells are painted row by row, four per row, from left to right.
    QCOMPARE(lines.size(), rows.size() * 4);
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < 4; ++c) {
            const Cell &cell = rows.at(r).at(c);
            const TextLine &line = lines.at(r * 4 + c);
            QCOMPARE(line.text, cell.text);
            QCOMPARE(line.font.pointSize(), 7);
            const qreal cellCentre = (cell.left + cell.width / 2) * s;
            // Number, heading and album cells are centred in their column; title and artist start
            // resolution / 16 in from the column's left edge, 75 units at 1200 dpi.
            QVERIFY2(cell.centred ? near(line.box.center().x(), cellCentre, slack)
                                  : near(line.box.left(), cell.left * s + inset, 0.01),
                     qPrintable(cell.text));
            QVERIFY2(near(line.box.center().y(), r * H + H / 2.0, slack), qPrintable(cell.text));
        }
    }

    // Songs of two albums: each row names its own album, the front names none.
    QVERIFY(!texts(textLines(recorder)).join('|').contains("Catalog ID"));
}

void TestTLPrinter::insertRows_data()
{
    QTest::addColumn<int>("songCount");
    QTest::newRow("no songs: headings only") << 0;
    QTest::newRow("45 songs: past the panel's edge") << 45;
}

void TestTLPrinter::insertRows()
{
    QFETCH(int, songCount);
    const int resolution = 1200;
    const qreal s = side * resolution;
    const qreal m = margin * resolution;
    auto printer = newPrinter(numberedSongs(songCount));
    const auto recorded = record(*printer, Page::Insert, resolution);
    const PaintRecorder &recorder = *recorded;

    const QPointF inside(m + s, m);
    const int H = lineHeight(7, recorder);
    const QList<TextLine> lines = at(textLines(recorder), inside);
    // One heading row plus one four-cell row per song; the lines are the heading rule, three
    // heading edges and four per song, so 184 each for 45 songs.
    QCOMPARE(lines.size(), 4 * (songCount + 1));
    QCOMPARE(at(recorder.ofKind(Op::Line), inside).size(), 1 + 3 + 4 * songCount);
    QCOMPARE(texts(lines.mid(0, 4)), QStringList({"#", "Title", "Artist", "From Album"}));
    if (songCount == 0)
        return;
    const TextLine &last = lines.at(4 * songCount);
    QCOMPARE(last.text, QString::number(songCount));
    QVERIFY(last.box.top() >= songCount * H && last.box.bottom() <= (songCount + 1) * H);
    // The last row ends past the panel's side, so rows go on beyond its edge instead of stopping.
    QVERIFY((songCount + 1) * H > s);
}

void TestTLPrinter::wideTitleShrinks()
{
    const int resolution = 1200;
    const qreal s = side * resolution;
    const qreal m = margin * resolution;
    const QString title = "A Title Far Too Long For Its Cell Of The Song Table, Going On And On Without End";
    auto printer = newPrinter({song("Harbour Lights", "Ada Quill", "KH-1001", "Jazz", title)});
    const auto recorded = record(*printer, Page::Insert, resolution);
    const PaintRecorder &recorder = *recorded;

    const QList<TextLine> row = at(textLines(recorder), QPointF(m + s, m)).mid(4, 4);
    QCOMPARE(texts(row), QStringList({"1", title, "Ada Quill", "KH-1001"}));
    // Title column less its left inset: 0.45 × 5700 − 75 = 2490 units at 1200 dpi. The title must
    // shrink to the largest whole point size that fits, while the artist stays at 7 pt.
    const qreal cellWidth = 0.45 * s - resolution / 16.0;
    const int size = row.at(1).font.pointSize();
    QVERIFY(size < 7);
    QVERIFY(QFontMetricsF(QFont("Arial", size), &recorder).horizontalAdvance(title) <= cellWidth);
    QVERIFY(QFontMetricsF(QFont("Arial", size + 1), &recorder).horizontalAdvance(title) > cellWidth);
    QCOMPARE(row.at(2).font.pointSize(), 7);
}

void TestTLPrinter::drawFittedText_data()
{
    QTest::addColumn<int>("fitsAt");  // the rect is as wide as the text at this size; 0: one device unit
    QTest::addColumn<int>("expected");

    QTest::newRow("fits at its size") << 7 << 7;
    QTest::newRow("one point smaller") << 6 << 6;
    QTest::newRow("three points smaller") << 4 << 4;
    // A text that fitted at no size used to shrink the font for ever.
    QTest::newRow("fits nowhere: stops at one point") << 0 << 1;
}

void TestTLPrinter::drawFittedText()
{
    QFETCH(int, fitsAt);
    QFETCH(int, expected);
    const int resolution = 600;
    const QString text = "Low Tide";
    PaintRecorder recorder(resolution);
    // The rect is exactly as wide as the text at fitsAt points, so shrinking from 7 pt must stop
    // there; a width of one unit fits at no size.
    const qreal width =
        fitsAt ? QFontMetricsF(QFont("Arial", fitsAt), &recorder).horizontalAdvance(text) : 1.0;
    QPainter painter(&recorder);
    painter.setFont(QFont("Arial", 7));
    TLPrinter::drawFittedText(&painter, QRectF(100, 100, width, 100), Qt::AlignCenter, text);
    // drawFittedText hands the painter back with the font it was given.
    QCOMPARE(painter.font().pointSize(), 7);
    painter.end();

    const QList<TextLine> lines = textLines(recorder);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().text, text);
    QCOMPARE(lines.first().font.pointSize(), expected);
}

void TestTLPrinter::rightEdge()
{
    // The right edge runs from the top-right to the bottom-right corner: x = 10 + 30, with y from
    // 20 to 20 + 40.
    QCOMPARE(TLPrinter::rightEdge(QRectF(10, 20, 30, 40)), QLineF(40, 20, 40, 60));
}

void TestTLPrinter::cancelledDialogPrintsNothing_data()
{
    QTest::addColumn<bool>("label");
    QTest::addColumn<QString>("windowTitle");
    QTest::newRow("label") << true << "Print CD Label";
    QTest::newRow("insert") << false << "Print CD Case Insert";
}

void TestTLPrinter::cancelledDialogPrintsNothing()
{
    QFETCH(bool, label);
    QFETCH(QString, windowTitle);
    QWidget window;
    TLPrinter printer(&window);
    printer.setSongs(numberedSongs(2));
    const QString pdf = file(QStringLiteral("cancelled-%1.pdf").arg(label));
    QStringList asked;
    QWidget *dialogParent = nullptr;
    // The hook records the title and parent it is handed, points the device at a PDF, and returns
    // false as a cancelled dialog would; no file may then appear.
    printer.setPrintDialog([&](QPrinter &device, QWidget *parent, const QString &title) {
        asked << title;
        dialogParent = parent;
        device.setOutputFormat(QPrinter::PdfFormat);
        device.setOutputFileName(pdf);
        return false;
    });
    label ? printer.printCdLabel() : printer.printCdCaseInsert();
    QCOMPARE(asked, QStringList{windowTitle});
    QCOMPARE(dialogParent, &window);
    QVERIFY(!QFile::exists(pdf));
}

void TestTLPrinter::printPdf_data()
{
    QTest::addColumn<bool>("label");
    QTest::addColumn<int>("option");
    QTest::addColumn<QString>("cover");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("songCount");

    QTest::newRow("label, upper") << true << int(TLPrinter::UpperLabel) << QString() << QString() << 12;
    QTest::newRow("label, lower") << true << int(TLPrinter::LowerLabel) << QString() << QString() << 12;
    QTest::newRow("label, both") << true << int(TLPrinter::BothLabels) << QString() << QString() << 12;
    QTest::newRow("insert without cover") << false << 0 << QString() << QString() << 12;
    QTest::newRow("insert with cover") << false << 0 << "cover-wide.jpg" << QString() << 12;
    QTest::newRow("insert, title too wide")
        << false << 0 << QString()
        << "A Title Far Too Long For Its Cell Of The Song Table, Going On And On Without End" << 12;
    QTest::newRow("insert, 45 songs") << false << 0 << QString() << QString() << 45;
}

void TestTLPrinter::printPdf()
{
    QFETCH(bool, label);
    QFETCH(int, option);
    QFETCH(QString, cover);
    QFETCH(QString, title);
    QFETCH(int, songCount);

    QVariantList songs = numberedSongs(songCount);
    if (!title.isEmpty())
        songs[0] = song("Harbour Lights", "Ada Quill", "KH-1001", "Jazz", title);
    auto printer = newPrinter(songs);
    if (option)
        printer->setLabelOption(option);
    if (!cover.isEmpty())
        printer->setCoverImage(file(cover));
    // The data tag, with each run of non-word characters turned into a hyphen, names the file, so
    // "label, upper" becomes label-upper.pdf.
    const QString pdf = file(QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-") + ".pdf");
    QRectF paintRect;
    printer->setPrintDialog([&](QPrinter &device, QWidget *, const QString &) {
        device.setOutputFormat(QPrinter::PdfFormat);
        device.setOutputFileName(pdf);
        device.setPageSize(QPageSize(QPageSize::Letter));
        // The page's paint rect in points, read after Letter is set, gives the origin that the
        // insert's positions are measured from.
        paintRect = device.pageLayout().paintRect(QPageLayout::Point);
        return true;
    });
    label ? printer->printCdLabel() : printer->printCdCaseInsert();
    QCOMPARE(fixture::pdfPageCount(pdf), 1);

    // Where the page really puts the first words, in points from the paper's corner.
    const QList<fixture::PdfWord> words = fixture::pdfWords(pdf);
    if (label) {
        // A recorder at 72 dpi only supplies font metrics in points, the unit the word boxes are
        // in.
        const PaintRecorder recorderAt72(72);
        QList<qreal> tops;
        if (option & TLPrinter::UpperLabel)
            tops << upperTop;
        if (option & TLPrinter::LowerLabel)
            tops << lowerTop;
        // The title line "Harbour Lights", first of the header's four lines, centred across the box.
        const QList<QRectF> harbour = fixture::pdfWordBoxes(words, "Harbour");
        const QList<QRectF> lights = fixture::pdfWordBoxes(words, "Lights");
        QCOMPARE(harbour.size(), tops.size());
        QCOMPARE(lights.size(), tops.size());
        const qreal pitch = QFontMetricsF(QFont("Arial", 8), &recorderAt72).lineSpacing();
        for (int i = 0; i < tops.size(); ++i) {
            const QRectF header = scaled(headerBox.translated(labelLeft, tops.at(i)), 72);
            const QRectF title = harbour.at(i).united(lights.at(i));
            QVERIFY(near(title.center().x(), header.center().x(), 1));
            // The title is the first of four centred lines, so its centre lies 1.5 line spacings
            // above the box's centre, the line centres being at −1.5, −0.5, 0.5 and 1.5 pitches.
            QVERIFY(near(title.center().y(), header.center().y() - 1.5 * pitch, 1.5));
        }
    } else {
        // The insert starts inside the printer's margins.
        const QList<QRectF> found = fixture::pdfWordBoxes(words, "Cut");
        QCOMPARE(found.size(), 1);
        // Cut begins the first note, at x = 2m + s = 5.75 inches = 414 points past the paint
        // rect's left edge; its baseline is the inside panel's top, margin inches down.
        QVERIFY(near(found.first().left(), paintRect.left() + 5.75 * 72, 1));
        const qreal baseline = paintRect.top() + margin * 72;
        QVERIFY(found.first().top() < baseline && found.first().bottom() > baseline);
    }
}

QTEST_MAIN(TestTLPrinter)
#include "tst_tlprinter.moc"
