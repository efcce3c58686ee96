/*
 * Builds the label-choice dialog in code, with no designer form. A printer icon and the question
 * sit on top, three picture buttons with mnemonic captions below them, and a centred Cancel button
 * at the foot. Each picture button's slot records its Option in option and then accepts, so exec()
 * returns Accepted and labelOption() reports the choice. Cancel only rejects and leaves option as
 * it was, which is NoLabel on a fresh dialog.
 */
#include "ui/labelprintdialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The button gets no text, so its caption label has to name it and carry its shortcut.
QPushButton *pictureButton(const QString &picture, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setIcon(QIcon(picture));
    button->setIconSize(QSize(64, 64));
    return button;
}

} // namespace

LabelPrintDialog::LabelPrintDialog(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Choose Label Option"));

    auto *topRow = new QHBoxLayout;
    auto *printerIcon = new QLabel(this);
    printerIcon->setPixmap(QPixmap(QStringLiteral(":/images/32x32/printer.png")));
    topRow->addWidget(printerIcon, 0, Qt::AlignTop | Qt::AlignHCenter);
    // The entities render as symbols only because the label treats this text as rich text, which
    // the <br> tags trigger; as plain text they would show literally.
    auto *question = new QLabel(
        tr("The following printed label is designed for use with the AVERY&#0174; 8692&#0153;, or compatible, "
           "self-adhesive label sheet.<br><br>Which CD Label should be printed to on the label sheet?"),
        this);
    question->setWordWrap(true);
    topRow->addWidget(question);

    QPushButton *upperButton = pictureButton(QStringLiteral(":/images/cd_label_sheet_upper.png"), this);
    QPushButton *lowerButton = pictureButton(QStringLiteral(":/images/cd_label_sheet_lower.png"), this);
    QPushButton *bothButton = pictureButton(QStringLiteral(":/images/cd_label_sheet_both.png"), this);
    auto *upperLabel = new QLabel(tr("&Upper Label"), this);
    auto *lowerLabel = new QLabel(tr("&Lower Label"), this);
    auto *bothLabel = new QLabel(tr("&Both Labels"), this);
    // The & in each caption makes Alt plus that letter move focus to its buddy button, which has
    // no text of its own; the key only focuses the button and does not click it.
    upperLabel->setBuddy(upperButton);
    lowerLabel->setBuddy(lowerButton);
    bothLabel->setBuddy(bothButton);

    auto *grid = new QGridLayout;
    grid->addWidget(upperButton, 0, 0);
    grid->addWidget(lowerButton, 0, 1);
    grid->addWidget(bothButton, 0, 2);
    // Each caption sits in row 1 under the button in the same column.
    grid->addWidget(upperLabel, 1, 0, Qt::AlignHCenter);
    grid->addWidget(lowerLabel, 1, 1, Qt::AlignHCenter);
    grid->addWidget(bothLabel, 1, 2, Qt::AlignHCenter);

    auto *bottomRow = new QHBoxLayout;
    auto *cancelButton = new QPushButton(tr("&Cancel"), this);
    // Stretches on both sides keep Cancel centred at any dialog width.
    bottomRow->addStretch();
    bottomRow->addWidget(cancelButton);
    bottomRow->addStretch();

    // Given this as parent, the layout becomes the dialog's own, and the rows added to it take
    // their widgets with them.
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(topRow);
    layout->addSpacing(20);
    layout->addLayout(grid);
    layout->addSpacing(20);
    layout->addLayout(bottomRow);

    connect(upperButton, &QPushButton::clicked, this, &LabelPrintDialog::clickedUpperButton);
    connect(lowerButton, &QPushButton::clicked, this, &LabelPrintDialog::clickedLowerButton);
    connect(bothButton, &QPushButton::clicked, this, &LabelPrintDialog::clickedBothButton);
    // Cancel goes straight to reject() and never touches option, so after a cancel labelOption()
    // still returns any earlier choice, or NoLabel.
    connect(cancelButton, &QPushButton::clicked, this, &LabelPrintDialog::reject);
}

LabelPrintDialog::~LabelPrintDialog() = default;

int LabelPrintDialog::labelOption() const
{
    return option;
}

void LabelPrintDialog::clickedBothButton()
{
    // Set before accept(), because accept() ends exec(); a caller that reads labelOption() right
    // after exec() returns sees the new value.
    option = BothLabels;
    accept();
}

void LabelPrintDialog::clickedLowerButton()
{
    option = LowerLabel;
    accept();
}

void LabelPrintDialog::clickedUpperButton()
{
    option = UpperLabel;
    accept();
}
