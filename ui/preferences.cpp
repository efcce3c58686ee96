#include "ui/preferences.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>
#include <QStandardPaths>

namespace {

// Output formats as stored in "output/format".
enum OutputFormat { FormatWav = 0, FormatMp3 = 1, FormatAac = 2 };

// Every reader of an option takes it as on only when it holds Qt::Checked; the box shows the same,
// so that what the user sees is what the program does.
Qt::CheckState optionState(const QSettings &settings, const char *key)
{
    return settings.value(QLatin1String(key), int(Qt::Checked)).toInt() == Qt::Checked ? Qt::Checked
                                                                                        : Qt::Unchecked;
}

Preferences::Prompts realPrompts()
{
    Preferences::Prompts real;
    real.chooseFolder = [](QWidget *parent, const QString &title, const QString &start) {
        return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    };
    real.warn = [](QWidget *parent, const QString &title, const QString &text) {
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
    };
    real.run = [](QDialog *dialog) { return dialog->QDialog::exec(); };
    return real;
}

} // namespace

Preferences::Preferences()
    : QDialog(nullptr)
    , prompts(realPrompts())
{
    ui.setupUi(this);
}

Preferences::~Preferences() = default;

void Preferences::setPrompts(const Prompts &replacement)
{
    if (replacement.chooseFolder)
        prompts.chooseFolder = replacement.chooseFolder;
    if (replacement.warn)
        prompts.warn = replacement.warn;
    if (replacement.run)
        prompts.run = replacement.run;
}

QString Preferences::musicFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QLatin1String("/Music");
    return folder;
}

void Preferences::initialize()
{
    readFolderSettings();
    readOutputSettings();
    readGeneralSettings();
    writeSettings();
    // Connected only now that the stored format is on screen, so that the start shows no warning.
    connect(ui.buttonBox, &QDialogButtonBox::accepted, this, &Preferences::writeSettings);
    connect(ui.ChangeKHFolder, &QPushButton::clicked, this, &Preferences::browseForTunelarkDir);
    connect(ui.ChangeiTunesFolder, &QPushButton::clicked, this, &Preferences::browseForItunesDir);
    connect(ui.outputFormatRadioAAC, &QRadioButton::toggled, this, &Preferences::formatOptionAacToggled);
    connect(ui.outputFormatRadioMP3, &QRadioButton::toggled, this, &Preferences::formatOptionMp3Toggled);
}

int Preferences::exec()
{
    readFolderSettings();
    readGeneralSettings();
    return prompts.run(this);
}

void Preferences::readGeneralSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("generaloptions"));
    ui.checkBoxAlwaysPlay->setCheckState(optionState(settings, "alwaysplay"));
    ui.checkBoxConfirmQuit->setCheckState(optionState(settings, "confirmquit"));
    ui.checkBoxShowWelcomeScreen->setCheckState(optionState(settings, "showwelcomescreen"));
    ui.checkBoxVolumeConsistencyAdjust->setCheckState(optionState(settings, "volumeconsistencyadjust"));
}

void Preferences::readOutputSettings()
{
    QSettings settings;
    switch (settings.value(QStringLiteral("output/format"), int(FormatWav)).toInt()) {
    case FormatMp3:
        ui.outputFormatRadioMP3->setChecked(true);
        break;
    case FormatAac:
        ui.outputFormatRadioAAC->setChecked(true);
        break;
    default:
        ui.outputFormatRadioWav->setChecked(true);
        break;
    }
}

void Preferences::readFolderSettings()
{
    const QString music = musicFolder();
    QSettings settings;
    settings.beginGroup(QStringLiteral("folder"));
    const QString tunelark = settings.value(QStringLiteral("tunelark"), music + QLatin1String("/Tunelark")).toString();
    const QString itunes =
        settings.value(QStringLiteral("itunes"), music + QLatin1String("/iTunes/iTunes Music")).toString();
    ui.KHLibraryFolder->setText(QDir::toNativeSeparators(tunelark));
    ui.iTunesLibraryFolder->setText(QDir::toNativeSeparators(itunes));
}

void Preferences::writeSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("generaloptions"));
    settings.setValue(QStringLiteral("alwaysplay"), int(ui.checkBoxAlwaysPlay->checkState()));
    settings.setValue(QStringLiteral("confirmquit"), int(ui.checkBoxConfirmQuit->checkState()));
    settings.setValue(QStringLiteral("showwelcomescreen"), int(ui.checkBoxShowWelcomeScreen->checkState()));
    settings.setValue(QStringLiteral("volumeconsistencyadjust"),
                      int(ui.checkBoxVolumeConsistencyAdjust->checkState()));
    settings.endGroup();

    settings.beginGroup(QStringLiteral("folder"));
    settings.setValue(QStringLiteral("itunes"), ui.iTunesLibraryFolder->text());
    settings.setValue(QStringLiteral("tunelark"), ui.KHLibraryFolder->text());
    settings.endGroup();

    int format = FormatWav;
    if (ui.outputFormatRadioAAC->isChecked())
        format = FormatAac;
    else if (ui.outputFormatRadioMP3->isChecked())
        format = FormatMp3;
    settings.setValue(QStringLiteral("output/format"), format);
    settings.sync();
}

void Preferences::browseForDir(QLineEdit *edit, const QString &title)
{
    const QString folder = prompts.chooseFolder(this, title, edit->text());
    if (!folder.isEmpty())
        edit->setText(QDir::toNativeSeparators(folder));
}

void Preferences::browseForTunelarkDir()
{
    browseForDir(ui.KHLibraryFolder, tr("Select Keyharbor Tunelark Directory"));
}

void Preferences::browseForItunesDir()
{
    browseForDir(ui.iTunesLibraryFolder, tr("Select iTunes Music Library Directory"));
}

void Preferences::formatOptionMp3Toggled(bool checked)
{
    if (checked)
        prompts.warn(this, tr("WARNING"),
                     tr("Lossy audio compression formats may cause problems with piano playback if the bitrate "
                        "is too low.<br><br>Minimum recommended bitrate for MP3 is 192 kbps."));
}

void Preferences::formatOptionAacToggled(bool checked)
{
    if (checked)
        prompts.warn(this, tr("WARNING"),
                     tr("Lossy audio compression formats may cause problems with piano playback if the bitrate "
                        "is too low."));
}
