/*
 * Tests the dialog that asks which label on the sheet to print: upper, lower or both, offered as
 * three picture buttons. Helpers find widgets by their shown text rather than by object name, and
 * stop the test at once when one is missing. A picture button is reached through the label whose
 * buddy it is. The tests cover the texts and pictures, and check that each picture button,
 * mnemonic, Cancel and closing sets result and labelOption. They also check that exec returns
 * after the first click and that a grabbed picture shows the three sheet images from left to
 * right.
 */
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "tests/ui/dialogtesting.h"
#include "ui/labelprintdialog.h"

namespace {

// The whole text is compared, markup included, so a label must match exactly. qFatal does not
// return, so nothing follows the loop.
QLabel *labelWithText(QDialog &dialog, const QString &text)
{
    for (QLabel *label : dialog.findChildren<QLabel *>()) {
        if (label->text() == text)
            return label;
    }
    qFatal("no label %s", qPrintable(text));
}

// The picture button is found through its label, the buddy that its mnemonic reaches.
QPushButton *pictureButton(QDialog &dialog, const QString &labelText)
{
    // qobject_cast gives null both when there is no buddy and when the buddy is not a push button.
    // Either case stops the test.
    auto *button = qobject_cast<QPushButton *>(labelWithText(dialog, labelText)->buddy());
    if (!button)
        qFatal("the label %s has no button as buddy", qPrintable(labelText));
    return button;
}

QPushButton *cancelButton(QDialog &dialog)
{
    for (QPushButton *button : dialog.findChildren<QPushButton *>()) {
        // The text is matched with its ampersand, as the dialog sets it for the Alt+C mnemonic.
        if (button->text() == QLatin1String("&Cancel"))
            return button;
    }
    qFatal("no cancel button");
}

} // namespace

class TestLabelPrintDialog : public QObject
{
    Q_OBJECT

private slots:
    void texts();
    void pictures_data();
    void pictures();
    void pictureButtonAccepts_data();
    void pictureButtonAccepts();
    void mnemonics_data();
    void mnemonics();
    void cancelRejects();
    void closingRejects();
    void execReturnsAtTheFirstClick();
    void lookAtIt();
};

void TestLabelPrintDialog::texts()
{
    QWidget parent;
    LabelPrintDialog dialog(&parent);
    QCOMPARE(dialog.parentWidget(), &parent);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Choose Label Option"));
    // The text holds HTML entities and line-break markup, so it is matched as written, not as
    // shown.
    QLabel *question = labelWithText(
        dialog, QStringLiteral("The following printed label is designed for use with the AVERY&#0174; 8692&#0153;, "
                               "or compatible, self-adhesive label sheet.<br><br>Which CD Label should be printed "
                               "to on the label sheet?"));
    QVERIFY(question->wordWrap());
    QVERIFY(cancelButton(dialog));
}

void TestLabelPrintDialog::pictures_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("picture");

    QTest::newRow("upper") << "&Upper Label" << ":/images/cd_label_sheet_upper.png";
    QTest::newRow("lower") << "&Lower Label" << ":/images/cd_label_sheet_lower.png";
    QTest::newRow("both") << "&Both Labels" << ":/images/cd_label_sheet_both.png";
}

void TestLabelPrintDialog::pictures()
{
    QFETCH(QString, label);
    QFETCH(QString, picture);
    LabelPrintDialog dialog(nullptr);
    QPushButton *button = pictureButton(dialog, label);
    // The button shows only its icon, with no text.
    QVERIFY(button->text().isEmpty());
    QCOMPARE(button->iconSize(), QSize(64, 64));
    const QImage sheet(picture);
    QCOMPARE(sheet.size(), QSize(128, 128));
    // The icon is asked for at 128 pixels, twice its 64 display size, so the comparison is against
    // the source image at full size. Both sides are converted to ARGB32 so a difference in format
    // alone cannot fail the check.
    const QImage shown = button->icon().pixmap(128, 128).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shown, sheet.convertToFormat(QImage::Format_ARGB32));

    QLabel *printer = nullptr;
    // The last label holding a pixmap is kept; the test requires one such label, sized 32 by 32.
    for (QLabel *candidate : dialog.findChildren<QLabel *>()) {
        if (!candidate->pixmap().isNull())
            printer = candidate;
    }
    QVERIFY(printer);
    QCOMPARE(printer->pixmap().size(), QSize(32, 32));
}

void TestLabelPrintDialog::pictureButtonAccepts_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("option");

    QTest::newRow("upper") << "&Upper Label" << int(LabelPrintDialog::UpperLabel);
    QTest::newRow("lower") << "&Lower Label" << int(LabelPrintDialog::LowerLabel);
    QTest::newRow("both") << "&Both Labels" << int(LabelPrintDialog::BothLabels);
}

void TestLabelPrintDialog::pictureButtonAccepts()
{
    QFETCH(QString, label);
    QFETCH(int, option);
    LabelPrintDialog dialog(nullptr);
    dialog.show();
    // click runs at once, so the dialog is already hidden and its option set when the next checks
    // run.
    pictureButton(dialog, label)->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.labelOption(), option);
}

void TestLabelPrintDialog::mnemonics_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("option");

    QTest::newRow("Alt+U") << int(Qt::Key_U) << int(QDialog::Accepted) << int(LabelPrintDialog::UpperLabel);
    QTest::newRow("Alt+L") << int(Qt::Key_L) << int(QDialog::Accepted) << int(LabelPrintDialog::LowerLabel);
    QTest::newRow("Alt+B") << int(Qt::Key_B) << int(QDialog::Accepted) << int(LabelPrintDialog::BothLabels);
    // Alt+C reaches Cancel, which rejects the dialog and leaves the option at NoLabel.
    QTest::newRow("Alt+C") << int(Qt::Key_C) << int(QDialog::Rejected) << int(LabelPrintDialog::NoLabel);
}

void TestLabelPrintDialog::mnemonics()
{
    QFETCH(int, key);
    QFETCH(int, result);
    QFETCH(int, option);
    LabelPrintDialog dialog(nullptr);
    dialog.show();
    // Key events reach the mnemonics only in the active window, so the test waits for activation,
    // not just exposure.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(&dialog, Qt::Key(key), Qt::AltModifier);
    // A mnemonic clicks its button with a short press animation.
    QTRY_VERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), result);
    QCOMPARE(dialog.labelOption(), option);
}

void TestLabelPrintDialog::cancelRejects()
{
    LabelPrintDialog dialog(nullptr);
    dialog.show();
    cancelButton(dialog)->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // A rejected dialog used to leave the choice unset, so that reading it read garbage.
    QCOMPARE(dialog.labelOption(), int(LabelPrintDialog::NoLabel));
}

void TestLabelPrintDialog::closingRejects()
{
    LabelPrintDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Closing a visible dialog goes through reject, so the result is Rejected and no option is
    // chosen.
    dialog.close();
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    QCOMPARE(dialog.labelOption(), int(LabelPrintDialog::NoLabel));
}

void TestLabelPrintDialog::execReturnsAtTheFirstClick()
{
    LabelPrintDialog dialog(nullptr);
    int clicks = 0;
    // The timer fires inside exec's event loop, so the click happens while the dialog runs
    // modally. clicks shows that the timer fired exactly once before exec returned.
    QTimer::singleShot(0, &dialog, [&] {
        ++clicks;
        pictureButton(dialog, QStringLiteral("&Lower Label"))->click();
    });
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(clicks, 1);
    QCOMPARE(dialog.labelOption(), int(LabelPrintDialog::LowerLabel));
}

// The picture of the dialog shows each label sheet whole on its button, the three in a row from the
// left: upper, lower, both. That the picture was taken used to be all this test looked at.
void TestLabelPrintDialog::lookAtIt()
{
    LabelPrintDialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage shown = dialogtesting::grab(&dialog, QStringLiteral("labelprintdialog"));

    const QList<QPair<QString, QString>> sheets { { "&Upper Label", ":/images/cd_label_sheet_upper.png" },
        { "&Lower Label", ":/images/cd_label_sheet_lower.png" },
        { "&Both Labels", ":/images/cd_label_sheet_both.png" } };
    // Starting at -1 lets the first button begin at column 0.
    int rightOfLast = -1;
    for (const auto &[label, picture] : sheets) {
        QPushButton *button = pictureButton(dialog, label);
        const QRect place(button->mapTo(&dialog, QPoint(0, 0)), button->size());
        // Each button must start to the right of the previous one's right edge, which gives the
        // upper, lower, both order with no overlap.
        QVERIFY2(place.left() > rightOfLast, qPrintable(label));
        // The 64 by 64 sheet image must be found inside the button's area of the picture; a
        // negative x from placeOf counts as not found.
        QVERIFY2(fixture::placeOf(QIcon(picture).pixmap(64, 64).toImage(), shown, place).x() >= 0, qPrintable(label));
        rightOfLast = place.right();
    }
}

QTEST_MAIN(TestLabelPrintDialog)
#include "tst_labelprintdialog.moc"
