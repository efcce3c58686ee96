#pragma once

#include <QLineF>
#include <QRectF>
#include <QString>
#include <QVariantList>

#include <functional>

class QPainter;
class QPrinter;
class QWidget;

// Prints the paper goods of one album or playlist: the CD label on a sheet of two round
// self-adhesive labels, and the CD case insert. The window makes one per album or playlist, sets
// the title (playlists only), the label option, the cover picture and the songs, and prints.
class TLPrinter
{
public:
    // Shows the platform's print dialog on the printer with the given window title; true when the
    // user accepted it. Tests answer it and point the printer at a PDF file.
    using PrintDialog = std::function<bool(QPrinter &printer, QWidget *parent, const QString &windowTitle)>;

    enum LabelOption {
        UpperLabel = 1,
        LowerLabel = 2,
        BothLabels = 3,
    };

    explicit TLPrinter(QWidget *parent);
    ~TLPrinter();

    // Must come before setSongs, which titles an untitled page with the album title.
    void setTitle(const QString &title);
    void setLabelOption(int option);
    void setCoverImage(const QString &path);
    void setSongs(const QVariantList &songs);

    void printCdLabel();
    void printCdCaseInsert();

    QString title() const { return m_title; }
    QString artist() const { return m_artist; }
    QString catalogId() const { return m_catalogId; }
    QString genre() const { return m_genre; }
    int labelOption() const { return m_labelOption; }

    // The logo picture file, the compiled-in logo unless set; tests give a picture of their own.
    void setLogoPath(const QString &path);
    QString logoPath() const { return m_logoPath; }
    // Null (the default) shows the platform's print dialog.
    void setPrintDialog(PrintDialog dialog);

    // The pages, painted on any device whose resolution in dots per inch is given: the printer
    // after its dialog, or a recording device in tests.
    void paintCdLabel(QPainter &painter, int resolution) const;
    void paintCdCaseInsert(QPainter &painter, int resolution) const;

    // Draws the text in the painter's font made one point smaller at a time until it is no wider
    // than rect, but never below 1 point; the painter's font is unchanged afterwards.
    static void drawFittedText(QPainter *painter, const QRectF &rect, int flags, const QString &text);
    static QLineF rightEdge(const QRectF &rect);

private:
    bool runPrintDialog(QPrinter &printer, const QString &windowTitle) const;
    QString titleBlock(const QString &afterArtist) const;
    QString trackText() const;
    void paintFrontPanel(QPainter &painter, qreal inch, bool withCover) const;
    void paintInsidePanel(QPainter &painter, qreal inch, bool withCover) const;
    void paintRightsBlock(QPainter &painter, qreal inch) const;
    bool hasCoverImage() const;

    QString m_title;
    QString m_artist;
    QString m_catalogId;
    QString m_coverImagePath;
    QString m_genre;
    // Both labels unless the window chose one, so that a label printed without a choice is never
    // a blank page.
    int m_labelOption = BothLabels;
    QWidget *m_parent;
    QVariantList m_songs;

    QString m_logoPath;
    PrintDialog m_printDialog;
};
