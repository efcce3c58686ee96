#include "ui/tlprinter.h"

#include <QDate>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QPrintDialog>
#include <QPrinter>
#include <QVariantMap>

namespace {

const char *const defaultLogoPath = ":/images/khlogo.png";
const char *const fontFamily = "Arial";

// The label carries the rights line under the logo in a narrow box, hence two lines; the insert
// runs it across the foot of a panel in one.
const char *const labelRightsTemplate = "Copyright %1 %2 Keyharbor.\nAll rights reserved.";
const char *const insertRightsTemplate = "Copyright %1 %2 Keyharbor. All rights reserved.";

// A box in inches, turned into device units when painted.
struct InchBox
{
    qreal left;
    qreal top;
    qreal width;
    qreal height;

    QRectF at(qreal inch) const { return QRectF(left * inch, top * inch, width * inch, height * inch); }
};

// The round labels of the sheet, each by the top-left corner of the square around it: centred
// across a letter page, one above the other.
const qreal labelLeft = 1.9375;
const qreal upperLabelTop = 0.6875;
const qreal lowerLabelTop = 5.6875;

// Inside a label's square; the centre hole spans 1.5 to 3.125 inches both ways, so the header
// stands above it, the tracks below it and the logo with the rights line to its left.
const InchBox headerBox{1.0625, 0.4375, 2.5, 1.0};
const InchBox trackBox{1.0625, 3.1875, 2.5, 1.0};
const InchBox labelLogoBox{0.0625, 1.625, 1.375, 0.6875};
const InchBox labelRightsBox{0.0625, 2.3125, 1.375, 0.6875};

// The insert: two square panels that fold into the lid of a CD case.
const qreal panelSide = 4.75;
const qreal panelMargin = 0.5;
const qreal coverMargin = 0.25; // also the height of the logo on a panel
const qreal rightsGap = 1.0 / 32;
const qreal cellInset = 1.0 / 16;
const qreal coverShare = 0.7; // the cover picture takes this much of the front, the title block the rest

struct Column
{
    const char *heading;
    qreal left; // of the panel's side
    qreal width;
    const char *key; // of the song record; none for the song number
    int flags;
    bool inset;
};

const Column columns[] = {
    {"#", 0.0, 0.05, nullptr, Qt::AlignCenter, false},
    {"Title", 0.05, 0.45, "title", Qt::AlignLeft | Qt::AlignVCenter, true},
    {"Artist", 0.5, 0.35, "artist", Qt::AlignLeft | Qt::AlignVCenter, true},
    {"From Album", 0.85, 0.15, "catalogId", Qt::AlignCenter, false},
};
const int columnCount = int(sizeof columns / sizeof columns[0]);

QString field(const QVariant &song, const char *key)
{
    return song.toMap().value(QLatin1String(key)).toString();
}

// The value every song shares, or the replacement as soon as one song differs.
QString sharedValue(const QVariantList &songs, const char *key, const QString &otherwise)
{
    const QString first = field(songs.first(), key);
    for (const QVariant &song : songs) {
        if (field(song, key) != first)
            return otherwise;
    }
    return first;
}

QString rightsLine(const char *rightsTemplate)
{
    return QString::fromUtf8(rightsTemplate)
        .arg(QString(QChar(0x00A9)), QString::number(QDate::currentDate().year()));
}

QFont printFont(int pointSize)
{
    return QFont(QString::fromLatin1(fontFamily), pointSize);
}

int lineHeight(const QPainter &painter)
{
    const QFontMetrics metrics = painter.fontMetrics();
    return metrics.ascent() + metrics.descent() + 1;
}

// The picture's size scaled to the box's width or, when it would then be taller than the box, to
// the box's height, to the nearest device unit.
QSize fittedSize(const QSize &picture, const QSizeF &box)
{
    const qreal aspect = qreal(picture.height()) / picture.width();
    QSize size(qRound(box.width()), qRound(box.width() * aspect));
    if (size.height() > box.height())
        size = QSize(qRound(box.height() / aspect), qRound(box.height()));
    return size.expandedTo(QSize(1, 1));
}

// Reads the picture file at the size it takes in the box; null when it cannot be read. The size is
// worked out first and the picture scaled once: a picture first stretched to the width of a panel
// at printer resolution can take hundreds of megabytes before it is shrunk again. One larger than
// the box is read at the smaller size, which a JPEG decodes at a fraction of its own cheaply, so
// that a cover of thousands of pixels a side prints, where reading it whole runs into the
// allocation limit of Qt's image reader.
QPixmap readFitted(const QString &path, const QSizeF &box)
{
    QImageReader reader(path);
    const QSize stated = reader.size();
    QSize size = stated.isEmpty() ? QSize() : fittedSize(stated, box);
    if (size.isValid() && size.width() < stated.width())
        reader.setScaledSize(size);
    QImage picture = reader.read();
    if (picture.isNull())
        return QPixmap();
    if (!size.isValid())
        size = fittedSize(picture.size(), box);
    if (picture.size() != size)
        picture = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return QPixmap::fromImage(std::move(picture));
}

struct LabelContent
{
    QString header;
    QString tracks;
    QString rights;
    QPixmap logo;
};

void paintLabel(QPainter &painter, qreal inch, const QPointF &corner, const LabelContent &content)
{
    painter.save();
    painter.translate(corner);
    painter.setFont(printFont(8));
    painter.drawText(headerBox.at(inch), Qt::AlignCenter | Qt::TextWordWrap, content.header);
    painter.setFont(printFont(5));
    painter.drawText(trackBox.at(inch), Qt::AlignCenter | Qt::TextWordWrap, content.tracks);
    if (!content.logo.isNull()) {
        const QRectF box = labelLogoBox.at(inch);
        painter.drawPixmap(QPointF(box.left() + (box.width() - content.logo.width()) / 2,
                                   box.top() + (box.height() - content.logo.height()) / 2),
                           content.logo);
    }
    painter.setFont(printFont(6));
    painter.drawText(labelRightsBox.at(inch), Qt::AlignHCenter | Qt::AlignTop, content.rights);
    painter.restore();
}

// Panel coordinates run from the panel's top-right corner down the page, so that the sheet,
// turned a quarter to the left, shows both panels upright on either side of the fold.
void enterPanel(QPainter &painter, const QPointF &topLeft, qreal side)
{
    painter.translate(topLeft);
    painter.rotate(90);
    painter.translate(0, -side);
}

} // namespace

TLPrinter::TLPrinter(QWidget *parent)
    : m_parent(parent)
    , m_logoPath(QString::fromLatin1(defaultLogoPath))
{
}

TLPrinter::~TLPrinter() = default;

void TLPrinter::setTitle(const QString &title)
{
    m_title = title;
}

void TLPrinter::setLabelOption(int option)
{
    m_labelOption = option;
}

void TLPrinter::setCoverImage(const QString &path)
{
    m_coverImagePath = path;
}

void TLPrinter::setSongs(const QVariantList &songs)
{
    m_songs = songs;
    // An empty playlist, or an album whose songs could not be read, has no first record to take
    // the fields from: they stay empty and the title stays as it was.
    QString album;
    m_artist.clear();
    m_catalogId.clear();
    m_genre.clear();
    if (!songs.isEmpty()) {
        album = sharedValue(songs, "album", QStringLiteral("My Album"));
        m_artist = sharedValue(songs, "artist", QStringLiteral("Various Artists"));
        m_catalogId = sharedValue(songs, "catalogId", QString());
        m_genre = sharedValue(songs, "genre", QString());
    }
    if (m_title.isEmpty())
        m_title = album;
}

void TLPrinter::setLogoPath(const QString &path)
{
    m_logoPath = path;
}

void TLPrinter::setPrintDialog(PrintDialog dialog)
{
    m_printDialog = std::move(dialog);
}

bool TLPrinter::runPrintDialog(QPrinter &printer, const QString &windowTitle) const
{
    if (m_printDialog)
        return m_printDialog(printer, m_parent, windowTitle);
    QPrintDialog dialog(&printer, m_parent);
    dialog.setWindowTitle(windowTitle);
    return dialog.exec() == QDialog::Accepted;
}

void TLPrinter::printCdLabel()
{
    QPrinter printer(QPrinter::HighResolution);
    if (!runPrintDialog(printer, QStringLiteral("Print CD Label")))
        return;
    // The label sheet is die-cut from the paper's corner, so the printer's margins must not move
    // the origin.
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setFullPage(true);
    QPainter painter;
    if (!painter.begin(&printer))
        return;
    paintCdLabel(painter, printer.resolution());
    painter.end();
}

void TLPrinter::printCdCaseInsert()
{
    QPrinter printer(QPrinter::HighResolution);
    if (!runPrintDialog(printer, QStringLiteral("Print CD Case Insert")))
        return;
    // The insert is cut out by hand, so it may sit inside the printer's margins.
    printer.setPageOrientation(QPageLayout::Portrait);
    QPainter painter;
    if (!painter.begin(&printer))
        return;
    paintCdCaseInsert(painter, printer.resolution());
    painter.end();
}

QString TLPrinter::titleBlock(const QString &afterArtist) const
{
    QString text = m_title.isEmpty() ? QStringLiteral("<No Title>") : m_title;
    text += QLatin1Char('\n') + m_artist + afterArtist;
    if (!m_catalogId.isEmpty())
        text += QStringLiteral("\nCatalog ID: ") + m_catalogId;
    if (!m_genre.isEmpty())
        text += QStringLiteral("\nGenre: ") + m_genre;
    return text;
}

QString TLPrinter::trackText() const
{
    QString text;
    int number = 0;
    for (const QVariant &song : m_songs)
        text += QStringLiteral(" (%1) ").arg(++number) + field(song, "title");
    return text;
}

void TLPrinter::paintCdLabel(QPainter &painter, int resolution) const
{
    const qreal inch = resolution;
    LabelContent content;
    content.header = titleBlock(QString());
    content.tracks = trackText();
    content.rights = rightsLine(labelRightsTemplate);
    content.logo = readFitted(m_logoPath, labelLogoBox.at(inch).size());

    painter.setPen(QPen(Qt::black));
    if (m_labelOption == UpperLabel || m_labelOption == BothLabels)
        paintLabel(painter, inch, QPointF(labelLeft * inch, upperLabelTop * inch), content);
    if (m_labelOption == LowerLabel || m_labelOption == BothLabels)
        paintLabel(painter, inch, QPointF(labelLeft * inch, lowerLabelTop * inch), content);
}

void TLPrinter::paintCdCaseInsert(QPainter &painter, int resolution) const
{
    const qreal inch = resolution;
    const qreal side = panelSide * inch;
    const qreal margin = panelMargin * inch;
    // One device unit between the panels keeps their outlines from sharing a line.
    const QRectF inside(margin, margin, side, side);
    const QRectF front(margin, margin + side + 1, side, side);

    painter.setPen(QPen(QBrush(Qt::black), 1, Qt::SolidLine));
    painter.drawRect(inside);
    painter.drawRect(front);

    painter.setFont(printFont(8));
    const qreal noteLeft = 2 * margin + side;
    painter.drawText(QPointF(noteLeft, inside.top()), QStringLiteral("Cut around both rectangles"));
    painter.drawText(QPointF(noteLeft, inside.center().y()), QStringLiteral("(Inside of front label)"));
    painter.drawText(QPointF(noteLeft, inside.bottom()), QStringLiteral("<-- Fold here"));
    painter.drawText(QPointF(noteLeft, front.center().y()), QStringLiteral("(Front label)"));

    const bool withCover = hasCoverImage();
    painter.save();
    enterPanel(painter, front.topLeft(), side);
    paintFrontPanel(painter, inch, withCover);
    painter.restore();

    painter.save();
    enterPanel(painter, inside.topLeft(), side);
    paintInsidePanel(painter, inch, withCover);
    painter.restore();
}

bool TLPrinter::hasCoverImage() const
{
    return !m_coverImagePath.isEmpty() && QFileInfo::exists(m_coverImagePath);
}

void TLPrinter::paintFrontPanel(QPainter &painter, qreal inch, bool withCover) const
{
    const qreal side = panelSide * inch;
    const qreal margin = coverMargin * inch;
    painter.setFont(printFont(12));
    const QString text = titleBlock(QStringLiteral("\n"));
    if (!withCover) {
        painter.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, text);
        paintRightsBlock(painter, inch);
        return;
    }

    const QRectF coverBox(margin, margin, side - 2 * margin, coverShare * side - margin);
    // A file that does not load as a picture leaves the box empty; the title block stays below it.
    const QPixmap cover = readFitted(m_coverImagePath, coverBox.size());
    if (!cover.isNull()) {
        painter.drawPixmap(QPointF(coverBox.left() + (coverBox.width() - cover.width()) / 2,
                                   coverBox.top() + (coverBox.height() - cover.height()) / 2),
                           cover);
    }
    painter.drawText(QRectF(0, coverShare * side, side, (1 - coverShare) * side), Qt::AlignCenter, text);
}

void TLPrinter::paintInsidePanel(QPainter &painter, qreal inch, bool withCover) const
{
    const qreal side = panelSide * inch;
    const qreal inset = cellInset * inch;
    painter.setFont(printFont(7));
    const int rowHeight = lineHeight(painter);

    QRectF cells[columnCount];
    for (int c = 0; c < columnCount; ++c)
        cells[c] = QRectF(columns[c].left * side, 0, columns[c].width * side, rowHeight);

    painter.drawLine(QLineF(0, rowHeight, int(side), rowHeight));
    // The panel's outline already closes the last column.
    for (int c = 0; c < columnCount - 1; ++c)
        painter.drawLine(rightEdge(cells[c]));
    for (int c = 0; c < columnCount; ++c)
        drawFittedText(&painter, cells[c], Qt::AlignCenter, QString::fromLatin1(columns[c].heading));

    // Rows that do not fit the panel run on past its edge: the table is never cut.
    int number = 0;
    for (const QVariant &song : m_songs) {
        ++number;
        for (QRectF &cell : cells) {
            cell.translate(0, rowHeight);
            painter.drawLine(rightEdge(cell));
        }
        for (int c = 0; c < columnCount; ++c) {
            const Column &column = columns[c];
            const QRectF cell = column.inset ? cells[c].adjusted(inset, 0, 0, 0) : cells[c];
            const QString text = column.key ? field(song, column.key) : QStringLiteral("%1").arg(number);
            drawFittedText(&painter, cell, column.flags, text);
        }
    }

    if (withCover)
        paintRightsBlock(painter, inch);
}

void TLPrinter::paintRightsBlock(QPainter &painter, qreal inch) const
{
    const qreal side = panelSide * inch;
    const qreal gap = rightsGap * inch;
    painter.setFont(printFont(5));
    const int height = lineHeight(painter);
    const QRectF rightsBox(0, side - height - gap, side, height);
    painter.drawText(rightsBox, Qt::AlignCenter, rightsLine(insertRightsTemplate));

    QPixmap logo(m_logoPath);
    if (logo.isNull())
        return;
    logo = logo.scaledToHeight(int(coverMargin * inch), Qt::SmoothTransformation);
    painter.drawPixmap(QPointF((side - logo.width()) / 2, rightsBox.top() - gap - logo.height()), logo);
}

void TLPrinter::drawFittedText(QPainter *painter, const QRectF &rect, int flags, const QString &text)
{
    const QFont original = painter->font();
    // Stop at 1 point: a text too wide even there would otherwise shrink the font forever.
    while (painter->font().pointSize() > 1
           && QFontMetricsF(painter->font(), painter->device()).horizontalAdvance(text) > rect.width()) {
        QFont smaller = painter->font();
        smaller.setPointSize(smaller.pointSize() - 1);
        painter->setFont(smaller);
    }
    painter->drawText(rect, flags, text);
    painter->setFont(original);
}

QLineF TLPrinter::rightEdge(const QRectF &rect)
{
    return QLineF(rect.x() + rect.width(), rect.y(), rect.x() + rect.width(), rect.y() + rect.height());
}
