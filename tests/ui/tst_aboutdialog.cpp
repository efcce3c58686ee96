/*
 * Tests the about dialog from outside: its form properties through the shared property table, its
 * label fonts, its logo scaling, the credits text after repeated shows, link handling, the OK
 * button and a grabbed picture. Each test builds its own dialog, so no state carries from one test
 * to the next. The link test swaps the https URL handler for a recording object and removes it
 * again before it checks what was opened.
 */
#include <QDesktopServices>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>

#include "tests/ui/dialogtesting.h"
#include "ui/aboutdialog.h"

using dialogtesting::child;

// Stands in for the default web browser.
class BrowserStandIn : public QObject
{
    Q_OBJECT

public:
    // Every URL handed to the handler, in order; the link test expects exactly one.
    QList<QUrl> opened;

public slots:
    // This has to be a slot, because QDesktopServices invokes the handler by method name through
    // the meta-object system.
    void openUrl(const QUrl &url) { opened << url; }
};

class TestAboutDialog : public QObject
{
    Q_OBJECT

private slots:
    void form_data();
    void form();
    void windowIcon();
    void labelFonts_data();
    void labelFonts();
    void logoIsScaledToTwoHundredPixels();
    void twoShowsLeaveOneCopyOfTheCredits();
    void creditsCarryTheBuildStamp();
    void linkOpensInTheBrowser();
    void okCloses();
    void lookAtIt();
};

void TestAboutDialog::form_data()
{
    using dialogtesting::propertyRow;
    dialogtesting::propertyColumns();
    // Enum properties are given as ints, and compareProperty converts the value it reads to int to
    // match.
    propertyRow("AboutDialog", "windowTitle", QStringLiteral("About"));
    propertyRow("AboutDialog", "windowModality", int(Qt::ApplicationModal));
    propertyRow("AboutDialog", "minimumSize", QSize(400, 300));
    propertyRow("AboutDialog", "maximumSize", QSize(400, 300));
    propertyRow("AboutDialog", "sizeGripEnabled", false);
    propertyRow("AppTitle", "text", QStringLiteral("Tunelark"));
    propertyRow("AppTitle", "alignment", int(Qt::AlignCenter));
    propertyRow("version", "text", QStringLiteral("Version 2.3"));
    propertyRow("version", "alignment", int(Qt::AlignCenter));
    propertyRow("CopyrightNotice", "text", QStringLiteral("Copyright \u00a9 Keyharbor. All rights reserved."));
    propertyRow("CopyrightNotice", "alignment", int(Qt::AlignCenter));
    propertyRow("creditsTextBrowser", "openExternalLinks", true);
    propertyRow("okButton", "text", QStringLiteral("OK"));
}

void TestAboutDialog::form()
{
    AboutDialog dialog;
    dialogtesting::compareProperty(&dialog);
}

void TestAboutDialog::windowIcon()
{
    AboutDialog dialog;
    QVERIFY(dialogtesting::hasWindowIcon(dialog));
}

void TestAboutDialog::labelFonts_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("pixels");

    // These are pixel sizes, not point sizes, which the test compares through pixelSize.
    QTest::newRow("title") << "AppTitle" << 23;
    QTest::newRow("version") << "version" << 12;
    QTest::newRow("rights line") << "CopyrightNotice" << 11;
}

void TestAboutDialog::labelFonts()
{
    QFETCH(QString, label);
    QFETCH(int, pixels);
    AboutDialog dialog;
    const QFont font = child<QLabel>(&dialog, label.toLatin1())->font();
    QCOMPARE(font.family(), QStringLiteral("Arial"));
    QCOMPARE(font.pixelSize(), pixels);
}

void TestAboutDialog::logoIsScaledToTwoHundredPixels()
{
    AboutDialog dialog;
    const QPixmap logo = child<QLabel>(&dialog, "logoLabel")->pixmap();
    QVERIFY(!logo.isNull());
    QCOMPARE(logo.width(), 200);
    const QImage original(QStringLiteral(":/images/khlogo.png"));
    // The height follows the source image's aspect ratio. For example, a 400 by 300 source gives
    // 200 * 300 / 400 = 150.
    QCOMPARE(logo.height(), qRound(200.0 * original.height() / original.width()));
}

void TestAboutDialog::twoShowsLeaveOneCopyOfTheCredits()
{
    AboutDialog dialog;
    dialog.show();
    dialog.hide();
    dialog.show();
    QVERIFY(dialog.isVisible());
    const QString text = child<QTextBrowser>(&dialog, "creditsTextBrowser")->toPlainText();
    // Each heading appears exactly once, so a second show must not add the credit sections again.
    for (const char *heading : {"Acknowledgements", "Additional Info", "Build Information:", "Build Date: "})
        QCOMPARE(text.count(QLatin1String(heading)), 1);
}

void TestAboutDialog::creditsCarryTheBuildStamp()
{
    AboutDialog dialog;
    dialog.show();
    const QString text = child<QTextBrowser>(&dialog, "creditsTextBrowser")->toPlainText();
    // The compiler's own stamp forms: "Mar 17 2009" (a day below ten has a space before it), "17:18:12".
    const QRegularExpression date(QStringLiteral("Build Date: (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                                 "[ 123]\\d \\d{4}(\\n|$)"));
    // The hour is checked only as 00 to 29, and minutes and seconds as 00 to 59, enough to match
    // the stamp's shape.
    const QRegularExpression time(QStringLiteral("Build Time: [012]\\d:[0-5]\\d:[0-5]\\d(\\n|$)"));
    QVERIFY2(date.match(text).hasMatch(), qPrintable(text));
    QVERIFY2(time.match(text).hasMatch(), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("Icons by ")));
}

void TestAboutDialog::linkOpensInTheBrowser()
{
    BrowserStandIn browser;
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "openUrl");
    AboutDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto *credits = child<QTextBrowser>(&dialog, "creditsTextBrowser");

    // The icon credit's link shows its own address.
    QTextCursor link;
    // The outer loop stops once link is set, and the break ends the inner one, so only the first
    // anchor in the document is used.
    for (QTextBlock block = credits->document()->begin(); block.isValid() && link.isNull(); block = block.next()) {
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            if (fragment.fragment().charFormat().isAnchor()) {
                link = QTextCursor(credits->document());
                // The cursor is placed one character into the fragment, so the click point falls
                // within the linked text.
                link.setPosition(fragment.fragment().position() + 1);
                // The link's shown text equals its target address, which later lets the opened URL
                // be found in the plain text.
                QCOMPARE(fragment.fragment().text(), fragment.fragment().charFormat().anchorHref());
                break;
            }
        }
    }
    QVERIFY(!link.isNull());
    credits->ensureCursorVisible();
    const QPoint point = credits->cursorRect(link).center();
    // Mouse events for the text go to the browser's viewport, not the browser itself, and the
    // point is in viewport coordinates from cursorRect.
    QTest::mouseClick(credits->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    QCOMPARE(browser.opened.size(), 1);
    QCOMPARE(browser.opened.first().scheme(), QStringLiteral("https"));
    // Opening the link must not close the dialog.
    QVERIFY(dialog.isVisible());
    QVERIFY(credits->toPlainText().contains(browser.opened.first().toString()));
}

void TestAboutDialog::okCloses()
{
    AboutDialog dialog;
    dialog.show();
    child<QPushButton>(&dialog, "okButton")->click();
    QVERIFY(!dialog.isVisible());
    // Clicking OK accepts the dialog: it is hidden and its result is Accepted.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestAboutDialog::lookAtIt()
{
    AboutDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The fixed 400 by 300 size must hold for the painted picture too. grab also saves the picture
    // when the grab-folder variable names a folder.
    QCOMPARE(dialogtesting::grab(&dialog, QStringLiteral("about")).size(), QSize(400, 300));
}

QTEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
