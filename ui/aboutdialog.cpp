/*
 * Builds the About box from its designer form. The constructor sets the logo, the fonts, the
 * version line and the rights line once. show() rebuilds the credits HTML, with the build's date
 * and time taken from the compiler's stamps, before each display. creditsHtml() is static, so the
 * credits can be built without a dialog.
 */
#include "ui/aboutdialog.h"

#include <QFont>
#include <QPixmap>

namespace {

const char programVersion[] = "2.3";

// Our own drawings: the icons and the logo are drawn for this program by tools/drawpictures.
const char iconSite[] = "https://www.keyharbor.com/tunelark/";

// Sized in pixels, not points, so the text keeps the same pixel height whatever the screen's DPI
// setting.
QFont arial(int pixels)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    return font;
}

} // namespace

AboutDialog::AboutDialog()
    : QDialog(nullptr)
{
    ui.setupUi(this);
    // Scaled to 200 pixels wide with its aspect ratio kept and smoothed; a resource that fails to
    // load gives a null pixmap and an empty label.
    ui.logoLabel->setPixmap(
        QPixmap(QStringLiteral(":/images/khlogo.png")).scaledToWidth(200, Qt::SmoothTransformation));
    ui.AppTitle->setFont(arial(23));
    ui.version->setFont(arial(12));
    // Only the prefix goes through tr(), so translators never see or change the version number.
    ui.version->setText(tr("Version ") + QLatin1String(programVersion));
    ui.CopyrightNotice->setFont(arial(11));
    ui.CopyrightNotice->setText(tr("Copyright \u00a9 Keyharbor. All rights reserved."));
}

AboutDialog::~AboutDialog() = default;

QString AboutDialog::creditsHtml()
{
    // Each block of the credits opens with this margin-free paragraph, whose 11-pixel font
    // overrides the body's 8 pixels.
    const QString paragraph = QStringLiteral(
        "<p style=\" margin-top:0px; margin-bottom:0px; margin-left:0px; margin-right:0px; -qt-block-indent:0; "
        "text-indent:0px; font-size:11px;\">");
    const QString site = QLatin1String(iconSite);
    // __DATE__ and __TIME__ are the compiler's own stamps, "Mar 17 2009" and "17:18:12".
    return QStringLiteral("<html><head><meta name=\"qrichtext\" content=\"1\" /></head>"
                          "<body style=\" font-family:'Arial'; font-size:8px; font-weight:400; "
                          "font-style:normal;\">")
        + paragraph + QStringLiteral("<span style=\" font-weight:600;\">") + tr("Acknowledgements")
        + QStringLiteral("</span><br /><br />") + tr("Icons by the Tunelark developers, ") + QStringLiteral("<a href=\"")
        + site + QStringLiteral("\">") + site + QStringLiteral("</a></p><br /><br />") + paragraph
        + QStringLiteral("<span style=\" font-weight:600;\">") + tr("Additional Info")
        + QStringLiteral("</span><br /></p>") + paragraph + tr("Build Information:") + QStringLiteral("</p>")
        + QStringLiteral("<ul style=\" margin-top:0px; margin-bottom:0px; font-size:11px;\"><li>") + tr("Build Date: ")
        + QLatin1String(__DATE__) + QStringLiteral("</li><li>") + tr("Build Time: ") + QLatin1String(__TIME__)
        + QStringLiteral("</li></ul></body></html>");
}

void AboutDialog::show()
{
    // Filled before the base show(), so the credits are in place when the box is first painted.
    ui.creditsTextBrowser->setHtml(creditsHtml());
    QDialog::show();
}
