#pragma once

#include <QDialog>

// Asks which label of the two-label CD label sheet to print on: the upper one, the lower one or
// both. One of the three picture buttons accepts the dialog at once; labelOption() tells which.
class LabelPrintDialog : public QDialog
{
    Q_OBJECT

public:
    // The positions handed to the label printer.
    enum Option { NoLabel = 0, UpperLabel = 1, LowerLabel = 2, BothLabels = 3 };

    explicit LabelPrintDialog(QWidget *parent);
    ~LabelPrintDialog() override;

    // The last choice; NoLabel until a picture button was clicked.
    int labelOption() const;

private slots:
    void clickedBothButton();
    void clickedLowerButton();
    void clickedUpperButton();

private:
    int option = NoLabel;
};

