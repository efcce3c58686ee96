#include "ui/tlprogressdialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Units the overall bar moves on for each finished item while it follows the current bar.
constexpr int UnitsPerItem = 100;

} // namespace

TLProgressDialog::TLProgressDialog(QWidget *parent)
    : QDialog(parent, Qt::WindowTitleHint | Qt::CustomizeWindowHint)
{
    // Modal, so that no other action starts while the job runs; no close button, so that the
    // only ways out are Cancel and the window system's close, which cancels too.
    setAttribute(Qt::WA_ShowModal);
    createWidgets();
    reset();
}

TLProgressDialog::~TLProgressDialog() = default;

void TLProgressDialog::createWidgets()
{
    cancelButton = new QPushButton(tr("&Cancel"));
    currentBar = new QProgressBar;
    currentBar->setObjectName(QStringLiteral("currentBar"));
    barGrid = new QGridLayout;
    buttonRow = new QHBoxLayout;
    label = new QLabel;
    // The line names packages and store files, which come from elsewhere: shown as written.
    label->setTextFormat(Qt::PlainText);
    currentLabel = new QLabel(tr("Current:"));
    overallLabel = new QLabel(tr("Overall:"));
    mainLayout = new QVBoxLayout;
    overallBar = new QProgressBar;
    overallBar->setObjectName(QStringLiteral("overallBar"));

    // Bars no wider than their labels are hard to read at a glance: give them room for a file name.
    const int barWidth = fontMetrics().averageCharWidth() * 40;
    currentBar->setMinimumWidth(barWidth);
    overallBar->setMinimumWidth(barWidth);

    barGrid->addWidget(currentLabel, 0, 0);
    barGrid->addWidget(currentBar, 0, 1);
    barGrid->addWidget(overallLabel, 1, 0);
    barGrid->addWidget(overallBar, 1, 1);
    buttonRow->addStretch();
    buttonRow->addWidget(cancelButton);
    mainLayout->addWidget(label);
    mainLayout->addLayout(barGrid);
    mainLayout->addLayout(buttonRow);
    setLayout(mainLayout);

    connect(cancelButton, &QPushButton::clicked, this, &TLProgressDialog::cancel);
}

void TLProgressDialog::setAutoAdvanceOverall(bool on)
{
    autoAdvanceOverall = on;
}

bool TLProgressDialog::wasCanceled() const
{
    return cancelled;
}

int TLProgressDialog::overallValue() const
{
    return overallBar->value();
}

void TLProgressDialog::cancel()
{
    reset();
    cancelled = true;
    cancelButton->setEnabled(false);
    emit canceled();
}

void TLProgressDialog::reset()
{
    completed = 0;
    cancelled = false;
    shown = false;
    cancelButton->setEnabled(true);
    currentBar->reset();
    overallBar->reset();
}

void TLProgressDialog::setLabelText(const QString &text)
{
    label->setText(text);
}

void TLProgressDialog::setOverallCount(int count)
{
    completed = 0;
    overallBar->setRange(0, count * UnitsPerItem);
}

void TLProgressDialog::setOverallRange(int min, int max)
{
    overallBar->setRange(min, max);
}

void TLProgressDialog::setOverallValue(int progress)
{
    overallBar->setValue(progress);
    showOrProcessEvents();
}

void TLProgressDialog::setRange(int min, int max)
{
    currentBar->setRange(min, max);
}

void TLProgressDialog::setValue(int progress)
{
    // Each item reports 0 .. 100 and ends on exactly 100; one that stops short is drawn over by
    // the next item on the same stretch of the overall bar.
    if (autoAdvanceOverall) {
        overallBar->setValue(progress + completed * UnitsPerItem);
        if (progress == UnitsPerItem)
            ++completed;
    }
    currentBar->setValue(progress);
    showOrProcessEvents();
}

void TLProgressDialog::closeEvent(QCloseEvent *event)
{
    if (!cancelled)
        cancel();
    // Accepted here rather than by QDialog, whose handling goes through reject() again.
    event->accept();
}

void TLProgressDialog::reject()
{
    if (!cancelled)
        cancel();
}

void TLProgressDialog::showOrProcessEvents()
{
    if (!shown) {
        show();
        shown = true;
        return;
    }
    // Processing events delivers the job's further queued values into this same function. Each
    // of those only updates the bars: processing again from inside would nest one call deeper per
    // value, and a job that reports quickly would run the stack out.
    if (processingEvents)
        return;
    processingEvents = true;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    processingEvents = false;
}
