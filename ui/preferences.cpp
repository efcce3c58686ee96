/*
 * Moves the program's settings between the store and the dialog's form. initialize() reads the
 * folders, the output format and the general options, writes them all back, and then wires the
 * controls. exec() reads the store again before every run. accept() checks both folder fields
 * through takeFolder(), and the accepted signal then calls writeSettings(). Every step that needs
 * a person goes through Prompts, which default to Qt's file and message boxes and can be replaced
 * one at a time with setPrompts().
 */
#include "ui/preferences.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QSettings>
#include <QSignalBlocker>
#include <QStandardPaths>

namespace {

// Output formats as stored in "output/format".
enum OutputFormat { FormatWav = 0, FormatMp3 = 1, FormatAac = 2 };

// Every reader of an option takes it as on only when it holds Qt::Checked; the box shows the same,
// so that what the user sees is what the program does.
Qt::CheckState optionState(const QSettings &settings, const char *key)
{
    // A missing key counts as Checked. Any other stored value reads as Unchecked, including
    // PartiallyChecked (1) and text that toInt() turns into 0.
    return settings.value(QLatin1String(key), int(Qt::Checked)).toInt() == Qt::Checked ? Qt::Checked
                                                                                        : Qt::Unchecked;
}

// "~" and "~/..." name the home folder and what lies in it.
QString expandHome(const QString &text)
{
    // Both "~/" and "~" with the native separator are accepted, so "~\Music" expands on Windows,
    // while "~user" is left alone. mid(1) keeps the separator: "~/Music" becomes the home path
    // plus "/Music".
    if (text == QLatin1String("~") || text.startsWith(QLatin1String("~/")) ||
        text.startsWith(QLatin1Char('~') + QDir::separator()))
        return QDir::homePath() + text.mid(1);
    return text;
}

Preferences::Prompts realPrompts()
{
    Preferences::Prompts real;
    // QFileDialog returns an empty string on cancel, which is what the Prompts contract promises.
    real.chooseFolder = [](QWidget *parent, const QString &title, const QString &start) {
        return QFileDialog::getExistingDirectory(parent, title, start, QFileDialog::ShowDirsOnly);
    };
    real.warn = [](QWidget *parent, const QString &title, const QString &text) {
        QMessageBox::warning(parent, title, text, QMessageBox::Ok);
    };
    // The qualified call skips the virtual Preferences::exec(). That override itself calls run, so
    // a plain exec() here would recurse without end.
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
    // Only functions that are set replace the current ones, so a test can answer warn alone and
    // keep the real chooser and runner.
    if (replacement.chooseFolder)
        prompts.chooseFolder = replacement.chooseFolder;
    if (replacement.warn)
        prompts.warn = replacement.warn;
    if (replacement.run)
        prompts.run = replacement.run;
}

QString Preferences::musicFolder()
{
    // Empty when the platform reports no music location; the fallback is then "Music" under the
    // home folder.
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
    // After accept(), which may refuse the folders and keep the dialog open: only a dialog that
    // really closed with Save writes.
    connect(this, &QDialog::accepted, this, &Preferences::writeSettings);
    connect(ui.ChangeKHFolder, &QPushButton::clicked, this, &Preferences::browseForTunelarkDir);
    connect(ui.ChangeiTunesFolder, &QPushButton::clicked, this, &Preferences::browseForItunesDir);
    // Connected only now that the stored format is on screen, so that the start shows no warning.
    connect(ui.outputFormatRadioAAC, &QRadioButton::toggled, this, &Preferences::formatOptionAacToggled);
    connect(ui.outputFormatRadioMP3, &QRadioButton::toggled, this, &Preferences::formatOptionMp3Toggled);
}

int Preferences::exec()
{
    readFolderSettings();
    readOutputSettings();
    readGeneralSettings();
    return prompts.run(this);
}

void Preferences::accept()
{
    // The checks run in order and stop at the first failure, so only one warning appears at a
    // time. A first folder that passes has already been rewritten in full even when the second
    // fails and nothing is saved.
    if (!takeFolder(ui.KHLibraryFolder, tr("Tunelark Data Location")) ||
        !takeFolder(ui.iTunesLibraryFolder, tr("iTunes Music Library Location")))
        return;
    QDialog::accept();
}

bool Preferences::takeFolder(QLineEdit *edit, const QString &name)
{
    const QString folder = typedFolder(edit->text());
    if (!folder.isEmpty()) {
        edit->setText(folder);
        return true;
    }
    prompts.warn(this, tr("WARNING"),
        tr("The %1 must name a folder by its whole path, from the top of the disk, or begin with ~ for "
           "your home folder. Nothing was saved.")
            .arg(name));
    // Brings forward the tab that holds the folder fields and focuses the bad field, so the person
    // lands on what to correct.
    ui.PreferencesTabs->setCurrentWidget(ui.MiscTab);
    edit->setFocus();
    return false;
}

QString Preferences::typedFolder(const QString &text)
{
    const QString folder = expandHome(text);
    // For example, "Music" is relative and gives an empty string, while "~" gives the home path.
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return QString();
    // Text that expansion left unchanged comes back exactly as typed. Only an expanded path is
    // cleaned and given native separators: "~/a/../b" becomes the home path plus "b".
    return folder == text ? text : QDir::toNativeSeparators(QDir::cleanPath(folder));
}

QString Preferences::storedFolder(const QString &stored, const QString &fallback)
{
    if (stored.isEmpty())
        return fallback;
    const QString folder = expandHome(stored);
    // A stored "Music/Songs" becomes the home path plus "/Music/Songs", cleaned.
    if (!QDir::isRelativePath(folder))
        return folder;
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + folder);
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
    // Showing what the store holds is no choice of the person's: no format warning for it.
    const QSignalBlocker wav(ui.outputFormatRadioWav);
    const QSignalBlocker aac(ui.outputFormatRadioAAC);
    const QSignalBlocker mp3(ui.outputFormatRadioMP3);
    QSettings settings;
    // The default is WAV, and any number other than the two listed also shows WAV.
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
    // The defaults are worked out again on every read, so they follow the current music folder
    // when nothing is stored.
    const QString music = musicFolder();
    QSettings settings;
    settings.beginGroup(QStringLiteral("folder"));
    const QString tunelark =
        storedFolder(settings.value(QStringLiteral("tunelark")).toString(), music + QLatin1String("/Tunelark"));
    const QString itunes = storedFolder(
        settings.value(QStringLiteral("itunes")).toString(), music + QLatin1String("/iTunes/iTunes Music"));
    // Shown with native separators, the same form that browsing and takeFolder() put in the edits.
    ui.KHLibraryFolder->setText(QDir::toNativeSeparators(tunelark));
    ui.iTunesLibraryFolder->setText(QDir::toNativeSeparators(itunes));
}

void Preferences::writeSettings()
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("generaloptions"));
    // Stored as the int of the check state, 0 or 2, the form optionState() compares against.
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
    // Written after endGroup(), so the key stays at "output/format" at the top level, where
    // readOutputSettings() reads it.
    settings.setValue(QStringLiteral("output/format"), format);
    // Flushed at once, so other readers of the store see the new values without waiting for the
    // settings object's own write.
    settings.sync();
}

void Preferences::browseForDir(QLineEdit *edit, const QString &title)
{
    // The chooser opens at the folder now shown; a cancel returns an empty string and leaves the
    // edit unchanged.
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
    // Only a switch to MP3 warns, since switching away sends toggled(false). Loading the stored
    // format cannot trigger it: readOutputSettings() blocks the signals, and initialize() connects
    // this slot only afterwards.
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
