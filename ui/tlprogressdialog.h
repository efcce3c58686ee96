#pragma once

#include <QDialog>

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

// Progress of work over several items: a text line, a "Current:" bar for the item in hand, an
// "Overall:" bar for the whole run and a Cancel button. It shows itself on the first value and
// from then on lets the interface thread process its events at every value, so that it repaints
// and its button works while the caller waits for the job.
class TLProgressDialog : public QDialog
{
    Q_OBJECT

public:
    explicit TLProgressDialog(QWidget *parent = nullptr);
    ~TLProgressDialog() override;

    // The overall bar follows the current one, 100 units per finished item.
    void setAutoAdvanceOverall(bool on);
    bool wasCanceled() const;
    int overallValue() const;

public slots:
    void cancel();
    // Escape: the same as the Cancel button. QDialog's own would hide the dialog and leave the job
    // running, with the window no longer blocked and the dialog never shown again.
    void reject() override;
    void reset();
    void setLabelText(const QString &text);
    void setOverallCount(int count);
    void setOverallRange(int min, int max);
    void setOverallValue(int progress);
    void setRange(int min, int max);
    void setValue(int progress);

signals:
    void canceled();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void createWidgets();
    void showOrProcessEvents();

    bool autoAdvanceOverall = false;
    int completed = 0;
    bool cancelled = false;
    bool shown = false;
    // Set while this dialog processes events: a value that arrives then must not process them again.
    bool processingEvents = false;
    QPushButton *cancelButton = nullptr;
    QProgressBar *currentBar = nullptr;
    QGridLayout *barGrid = nullptr;
    QHBoxLayout *buttonRow = nullptr;
    QLabel *label = nullptr;
    QLabel *currentLabel = nullptr;
    QLabel *overallLabel = nullptr;
    QVBoxLayout *mainLayout = nullptr;
    QProgressBar *overallBar = nullptr;
};
