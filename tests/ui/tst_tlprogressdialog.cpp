#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <functional>

#include "tests/ui/dialogtesting.h"
#include "ui/tlprogressdialog.h"

namespace {

QProgressBar *bar(TLProgressDialog &dialog, const char *name)
{
    return dialog.findChild<QProgressBar *>(QLatin1String(name));
}

QPushButton *cancelButton(TLProgressDialog &dialog)
{
    return dialog.findChild<QPushButton *>();
}

// Whether `report` lets the interface thread process the events pending when it is called.
bool processesEvents(const std::function<void()> &report)
{
    QObject receiver;
    bool delivered = false;
    QMetaObject::invokeMethod(&receiver, [&delivered] { delivered = true; }, Qt::QueuedConnection);
    report();
    return delivered;
}

// A job that reports its progress as fast as it can, from its own thread, as the store client does.
class FastJob : public QThread
{
    Q_OBJECT

public:
    explicit FastJob(int values)
        : values(values)
    {
    }

signals:
    void newProgressValue(int value);

protected:
    void run() override
    {
        for (int value = 0; value < values; ++value)
            emit newProgressValue(value);
    }

private:
    const int values;
};

} // namespace

class TestTLProgressDialog : public QObject
{
    Q_OBJECT

public:
    static void initMain()
    {
        // The GLib event loop never re-enters its posted events from a nested processEvents,
        // which hides nesting that every other event loop shows: take Qt's own loop.
        qputenv("QT_NO_GLIB", "1");
    }

private slots:
    void widgets()
    {
        TLProgressDialog dialog;
        QVERIFY(!dialog.isVisible());
        QVERIFY(dialog.testAttribute(Qt::WA_ShowModal));
        QVERIFY(dialog.windowFlags().testFlag(Qt::WindowTitleHint));
        QVERIFY(dialog.windowFlags().testFlag(Qt::CustomizeWindowHint));
        QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowCloseButtonHint));
        QStringList texts;
        for (QLabel *label : dialog.findChildren<QLabel *>())
            texts << label->text();
        QCOMPARE(texts, QStringList({"", "Current:", "Overall:"}));
        QCOMPARE(cancelButton(dialog)->text(), QStringLiteral("&Cancel"));
        QVERIFY(cancelButton(dialog)->isEnabled());
        QVERIFY(!dialog.wasCanceled());
        dialog.setLabelText(QStringLiteral("Importing Best.Of.bin"));
        QCOMPARE(dialog.findChildren<QLabel *>().first()->text(), QStringLiteral("Importing Best.Of.bin"));
    }

    // The line showed package and store file names as rich text: a name such as
    // <h1 style='color:red'>FREE</h1>.bin became a red heading.
    void labelShowsTextAsWritten()
    {
        TLProgressDialog dialog;
        const QString name =
            QStringLiteral("Importing Keyharbor album <h1 style='color:red'>FREE</h1>.bin <!-- &amp; ...");
        dialog.setLabelText(name);
        QLabel *line = dialog.findChildren<QLabel *>().first();
        QCOMPARE(line->textFormat(), Qt::PlainText);
        QCOMPARE(line->text(), name);
        dialog.setRange(0, 100);
        dialog.setValue(40);
        const QImage image = dialogtesting::grab(&dialog, QStringLiteral("tlprogressdialog-outside-name"));
        // Not a pixel of the heading's red.
        int red = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor colour = image.pixelColor(x, y);
                red += colour.red() > 200 && colour.green() < 80 && colour.blue() < 80;
            }
        }
        QCOMPARE(red, 0);
    }

    void overallCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("maximum");
        QTest::newRow("three items") << 3 << 300;
        QTest::newRow("no items") << 0 << 0;
    }

    void overallCount()
    {
        QFETCH(int, count);
        QFETCH(int, maximum);
        TLProgressDialog dialog;
        dialog.setOverallCount(count);
        QCOMPARE(bar(dialog, "overallBar")->minimum(), 0);
        QCOMPARE(bar(dialog, "overallBar")->maximum(), maximum);
    }

    void autoAdvance_data()
    {
        QTest::addColumn<QList<int>>("values");
        QTest::addColumn<QList<int>>("overall");
        QTest::addColumn<int>("completed"); // read as where the next item's 0 lands
        QTest::newRow("two items finished") << QList<int>{0, 50, 100, 0, 100} << QList<int>{0, 50, 100, 100, 200} << 2;
        QTest::newRow("item ending on 99") << QList<int>{0, 50, 99, 0, 40} << QList<int>{0, 50, 99, 0, 40} << 0;
        QTest::newRow("99 after a finished item") << QList<int>{0, 100, 0, 99} << QList<int>{0, 100, 100, 199} << 1;
    }

    void autoAdvance()
    {
        QFETCH(QList<int>, values);
        QFETCH(QList<int>, overall);
        QFETCH(int, completed);
        TLProgressDialog dialog;
        dialog.setAutoAdvanceOverall(true);
        dialog.setOverallCount(3);
        dialog.setRange(0, 100);
        for (int i = 0; i < values.size(); ++i) {
            dialog.setValue(values[i]);
            QCOMPARE(bar(dialog, "currentBar")->value(), values[i]);
            QCOMPARE(dialog.overallValue(), overall[i]);
        }
        dialog.setValue(0);
        QCOMPARE(dialog.overallValue(), completed * 100);
    }

    void withoutAutoAdvanceOverallStays()
    {
        TLProgressDialog dialog;
        dialog.setOverallRange(0, 4);
        dialog.setOverallValue(1);
        dialog.setRange(0, 100);
        dialog.setValue(100);
        dialog.setValue(50);
        QCOMPARE(dialog.overallValue(), 1);
        QCOMPARE(bar(dialog, "currentBar")->value(), 50);
    }

    void showsFirstThenProcesses_data()
    {
        QTest::addColumn<bool>("overall");
        QTest::newRow("setValue") << false;
        QTest::newRow("setOverallValue") << true;
    }

    void showsFirstThenProcesses()
    {
        QFETCH(bool, overall);
        TLProgressDialog dialog;
        const auto report = [&](int value) { overall ? dialog.setOverallValue(value) : dialog.setValue(value); };
        QVERIFY(!processesEvents([&] { report(1); }));
        QVERIFY(dialog.isVisible());
        QVERIFY(processesEvents([&] { report(2); }));
    }

    void resetShowsAgainInsteadOfProcessing()
    {
        TLProgressDialog dialog;
        dialog.setValue(1);
        dialog.reset();
        QVERIFY(dialog.isVisible());
        QVERIFY(!processesEvents([&] { dialog.setValue(2); }));
        QVERIFY(dialog.isVisible());
        QVERIFY(processesEvents([&] { dialog.setValue(3); }));
    }

    void cancel_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("stillShown");
        QTest::newRow("Cancel button") << "button" << true;
        QTest::newRow("closed by the window system") << "close" << false;
        // Escape used to hide the dialog without cancelling: the job ran on, the window was no
        // longer blocked and the dialog never showed again.
        QTest::newRow("Escape") << "escape" << true;
        QTest::newRow("Escape twice") << "escape twice" << true;
    }

    void cancel()
    {
        QFETCH(QString, how);
        QFETCH(bool, stillShown);
        TLProgressDialog dialog;
        QSignalSpy canceled(&dialog, &TLProgressDialog::canceled);
        dialog.setOverallRange(0, 3);
        dialog.setOverallValue(1);
        dialog.setRange(0, 100);
        dialog.setValue(40);
        if (how == "close")
            QVERIFY(dialog.close());
        else if (how == "button")
            QTest::mouseClick(cancelButton(dialog), Qt::LeftButton);
        else
            for (int times = how == "escape" ? 1 : 2; times > 0; --times)
                QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(canceled.count(), 1);
        QVERIFY(dialog.wasCanceled());
        QVERIFY(!cancelButton(dialog)->isEnabled());
        QCOMPARE(dialog.isVisible(), stillShown);
        for (const char *name : {"currentBar", "overallBar"})
            QCOMPARE(bar(dialog, name)->value(), bar(dialog, name)->minimum() - 1);
        dialog.reset();
        QVERIFY(!dialog.wasCanceled());
        QVERIFY(cancelButton(dialog)->isEnabled());
        QCOMPARE(canceled.count(), 1);
    }

    // Each value used to process events, which delivered the job's next queued value into a nested
    // call, one level deeper per value, until a quick job ran the stack out.
    void fastJobDoesNotNest()
    {
        const int values = 10000;
        TLProgressDialog dialog;
        dialog.setRange(0, values - 1);
        FastJob job(values);
        int depth = 0;
        int deepest = 0;
        int delivered = 0;
        // The window connects the job straight to setValue; this counts how deep the calls nest.
        connect(&job, &FastJob::newProgressValue, &dialog, [&](int value) {
            ++delivered;
            deepest = qMax(deepest, ++depth);
            dialog.setValue(value);
            --depth;
        });
        bool finished = false;
        connect(&job, &QThread::finished, &dialog, [&finished] { finished = true; });
        job.start();
        // Every value is queued before the interface thread takes the first: the worst case.
        QVERIFY(job.wait());
        while (!finished)
            QCoreApplication::processEvents();
        QCOMPARE(delivered, values);
        QCOMPARE(bar(dialog, "currentBar")->value(), values - 1);
        // The first value shows the dialog, the second processes events, which delivers all the
        // others one level down, where they only move the bar.
        QCOMPARE(deepest, 2);
    }
};

QTEST_MAIN(TestTLProgressDialog)
#include "tst_tlprogressdialog.moc"
