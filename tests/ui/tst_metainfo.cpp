#include <QComboBox>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>

#include "tests/ui/dialogtesting.h"
#include "ui/metainfo.h"

class TestMetaInfo : public QObject
{
    Q_OBJECT

private slots:
    void form_data();
    void form();
    void combosAreEmpty();
    void buttonsEndTheDialog_data();
    void buttonsEndTheDialog();
    void lookAtIt();
};

void TestMetaInfo::form_data()
{
    using dialogtesting::propertyRow;
    dialogtesting::propertyColumns();
    propertyRow("MetaInfoDialog", "windowTitle", QStringLiteral("Song Information"));
    propertyRow("MetaInfoDialog", "size", QSize(470, 448));
    propertyRow("groupBox", "title", QStringLiteral("Information"));
    propertyRow("label", "text", QStringLiteral("Artist"));
    propertyRow("label_2", "text", QStringLiteral("Song Title"));
    propertyRow("label_3", "text", QStringLiteral("Album Title"));
    propertyRow("label_4", "text", QStringLiteral("Genre"));
    propertyRow("label_5", "text", QStringLiteral("Music Type"));
    propertyRow("CatalogNumber", "text", QStringLiteral("Keyharbor Catalog Number: "));
    propertyRow("MusicLocation", "text", QStringLiteral("Library Location:"));
    propertyRow("Edit_Artist", "text", QString());
    propertyRow("Edit_SongTitle", "text", QString());
    propertyRow("Edit_AlbumTitle", "text", QString());
}

void TestMetaInfo::form()
{
    MetaInfo dialog;
    dialogtesting::compareProperty(&dialog);
}

void TestMetaInfo::combosAreEmpty()
{
    MetaInfo dialog;
    for (const char *name : {"Select_Genre", "Select_Type"}) {
        auto *combo = dialog.findChild<QComboBox *>(QLatin1String(name));
        QVERIFY(combo);
        QCOMPARE(combo->count(), 0);
    }
    // Placed at fixed positions, without layouts.
    QVERIFY(!dialog.layout());
}

void TestMetaInfo::buttonsEndTheDialog_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("result");

    QTest::newRow("OK") << int(QDialogButtonBox::Ok) << int(QDialog::Accepted);
    QTest::newRow("Cancel") << int(QDialogButtonBox::Cancel) << int(QDialog::Rejected);
}

void TestMetaInfo::buttonsEndTheDialog()
{
    QFETCH(int, button);
    QFETCH(int, result);
    MetaInfo dialog;
    dialog.show();
    dialog.findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"))
        ->button(QDialogButtonBox::StandardButton(button))
        ->click();
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.result(), result);
}

// The picture shows every text, field and button of the form whole where the form places it: the
// dialog has no layout, so nothing else keeps one widget off another or inside the dialog. A size
// of the picture used to be all this test looked at.
void TestMetaInfo::lookAtIt()
{
    MetaInfo dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The caret of the focused field blinks: two paintings of it may differ.
    if (QWidget *focused = dialog.focusWidget())
        focused->clearFocus();
    const QImage shown = dialogtesting::grab(&dialog, QStringLiteral("metainfo"));
    QCOMPARE(dialogtesting::firstWidgetNotShown(&dialog, shown), QString());
}

QTEST_MAIN(TestMetaInfo)
#include "tst_metainfo.moc"
