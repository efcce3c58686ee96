/*
 * Tests the preferences dialog against a settings store made fresh for each test. It checks what
 * initialize reads and writes back, the format warnings, what Save and Cancel store, the folder
 * checks and browsing, and the default music folder. init replaces the dialog's warning and
 * folder-chooser prompts with recorders. runDoes sets the run prompt, so that whatever the dialog
 * runs through it carries out a scripted act instead of waiting for a person. cleanup destroys the
 * dialog before the store, and tests call initialized before looking at controls or settings,
 * because initialize loads and writes back the stored values.
 */
#include <QCheckBox>
#include <QDir>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "tests/ui/dialogtesting.h"
#include "ui/preferences.h"

using dialogtesting::child;

namespace {

// These are the expected warning texts. The MP3 warning is the AAC text with a bitrate note
// appended.
const QString warningTitle = QStringLiteral("WARNING");
const QString aacWarning = QStringLiteral(
    "Lossy audio compression formats may cause problems with piano playback if the bitrate is too low.");
const QString mp3Warning = aacWarning + QStringLiteral("<br><br>Minimum recommended bitrate for MP3 is 192 kbps.");

// Save and Cancel live in the dialog's button box, which is found by object name.
QPushButton *standardButton(Preferences &dialog, QDialogButtonBox::StandardButton which)
{
    return child<QDialogButtonBox>(&dialog, "buttonBox")->button(which);
}

} // namespace

class TestPreferences : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void form_data();
    void form();
    void windowIcon();
    void firstInitializeWritesEveryKey();
    void storedFormat_data();
    void storedFormat();
    void storedOption_data();
    void storedOption();
    void formatWarnings_data();
    void formatWarnings();
    void saveStoresEveryControl();
    void typedFolder_data();
    void typedFolder();
    void storedFolder_data();
    void storedFolder();
    void cancelWritesNothing();
    void realExecRunsModally();
    void browse_data();
    void browse();
    void musicFolder_data();
    void musicFolder();
    void lookAtIt();

private:
    // The settings are created before the dialog in init and released after it in cleanup, so the
    // dialog only reads and writes the temporary store.
    std::unique_ptr<dialogtesting::ScratchSettings> settings;
    std::unique_ptr<Preferences> dialog;
    // The texts passed to the warn prompt, in call order.
    QStringList warnings;
    // Each chooser call is kept as title, a bar, then the start folder, so one string comparison
    // checks both.
    QStringList chooserCalls;
    // What the chooser prompt returns. An empty answer stands for a cancelled chooser.
    QString chooserAnswer;

    // The dialog after initialize, its prompts answered by the test.
    Preferences &initialized();
    // Running the dialog is doing what act does to it, the way a person would.
    void runDoes(std::function<void(Preferences &)> act);
    // The default folders are expected below Preferences::musicFolder.
    QString defaultFolder(const char *below) const { return Preferences::musicFolder() + QLatin1String(below); }
};

void TestPreferences::init()
{
    // This runs before every data row, so each row starts with an empty store and a new dialog.
    settings = std::make_unique<dialogtesting::ScratchSettings>();
    QVERIFY(settings->isValid());
    dialog = std::make_unique<Preferences>();
    warnings.clear();
    chooserCalls.clear();
    chooserAnswer.clear();
    Preferences::Prompts prompts;
    prompts.warn = [this](QWidget *parent, const QString &title, const QString &text) {
        // A failing QCOMPARE here returns only from the lambda, but it still marks the test as
        // failed.
        QCOMPARE(parent, dialog.get());
        QCOMPARE(title, warningTitle);
        warnings << text;
    };
    prompts.chooseFolder = [this](QWidget *, const QString &title, const QString &start) {
        chooserCalls << title + QLatin1Char('|') + start;
        // The chooser answers with whatever the test set in chooserAnswer, empty unless the test
        // says otherwise.
        return chooserAnswer;
    };
    dialog->setPrompts(prompts);
    // Unless a test says otherwise, running the dialog is pressing Cancel at once.
    runDoes([](Preferences &p) { p.reject(); });
}

void TestPreferences::cleanup()
{
    dialog.reset();
    settings.reset();
}

Preferences &TestPreferences::initialized()
{
    dialog->initialize();
    return *dialog;
}

void TestPreferences::runDoes(std::function<void(Preferences &)> act)
{
    Preferences::Prompts prompts;
    // act drives the dialog, for example by clicking Save, and the dialog's result after that is
    // what the run prompt returns. act is captured by value, so it stays alive after runDoes
    // returns.
    prompts.run = [act](QDialog *d) {
        act(*static_cast<Preferences *>(d));
        return d->result();
    };
    dialog->setPrompts(prompts);
}

void TestPreferences::form_data()
{
    using dialogtesting::propertyRow;
    dialogtesting::propertyColumns();
    propertyRow("Preferences", "windowTitle", QStringLiteral("Tunelark Preferences"));
    propertyRow("Preferences", "size", QSize(553, 350));
    propertyRow("Preferences", "windowModality", int(Qt::ApplicationModal));
    propertyRow("PreferencesTabs", "currentIndex", 0);
    propertyRow("GroupGeneralAppearance", "title", QStringLiteral("Appearance"));
    propertyRow("checkBoxConfirmQuit", "text", QStringLiteral("Confirm quit when closing Tunelark"));
    propertyRow("checkBoxShowWelcomeScreen", "text", QStringLiteral("Show welcome screen at startup"));
    propertyRow("GroupGeneralGeneralMidi", "title", QStringLiteral("General MIDI"));
    propertyRow("checkBoxAlwaysPlay", "text", QStringLiteral("Enable AlwaysPlay"));
    propertyRow("checkBoxAlwaysPlay", "toolTip",
        QStringLiteral("Attempt to play the piano even if no piano instrument is present."));
    propertyRow("checkBoxVolumeConsistencyAdjust", "text", QStringLiteral("Enable Volume Consistency Adjustment"));
    propertyRow("groupBox", "title", QStringLiteral("Save songs in the following format:"));
    propertyRow("outputFormatRadioWav", "text", QStringLiteral("Uncompressed WAV - 16 bit PCM"));
    propertyRow("outputFormatRadioAAC", "text", QStringLiteral("AAC"));
    propertyRow("outputFormatRadioMP3", "text", QStringLiteral("MP3"));
    propertyRow("label_3", "text",
        QStringLiteral("For AAC and MP3 output, the encoder specific settings, such as bitrate, can be configured "
                       "via the iTunes preferences. In iTunes' preferences, go to the General tab, click \"Import "
                       "Settings...\", select the appropriate encoder in the \"Import Using\" drop-down field, and "
                       "configure as needed. The value selected in the \"Import Using\" drop-down field does not "
                       "affect the output format used by Tunelark."));
    propertyRow("label_3", "textFormat", int(Qt::PlainText));
    propertyRow("label_3", "wordWrap", true);
    propertyRow("GroupGeneralFolders", "title", QStringLiteral("Folders"));
    propertyRow("label", "text", QStringLiteral("Tunelark Data Location:"));
    propertyRow("label_2", "text", QStringLiteral("iTunes Music Library Location:"));
    propertyRow("KHLibraryFolder", "minimumWidth", 350);
    propertyRow("iTunesLibraryFolder", "minimumWidth", 350);
    propertyRow("ChangeKHFolder", "text", QStringLiteral("Browse..."));
    propertyRow("ChangeiTunesFolder", "text", QStringLiteral("Browse..."));
}

void TestPreferences::form()
{
    // Checks one row of the table above for each data row.
    dialogtesting::compareProperty(dialog.get());
}

void TestPreferences::windowIcon()
{
    QVERIFY(dialogtesting::hasWindowIcon(*dialog));
}

void TestPreferences::firstInitializeWritesEveryKey()
{
    initialized();
    const QSettings store;
    // Seven keys: the four general options, the output format and the two folders.
    QCOMPARE(store.allKeys().size(), 7);
    for (const char *option : {"alwaysplay", "confirmquit", "showwelcomescreen", "volumeconsistencyadjust"})
        QCOMPARE(store.value(QLatin1String("generaloptions/") + QLatin1String(option)).toInt(), int(Qt::Checked));
    // Format 0 is WAV, as the storedFormat table shows.
    QCOMPARE(store.value("output/format").toInt(), 0);
    QCOMPARE(store.value("folder/tunelark").toString(), defaultFolder("/Tunelark"));
    QCOMPARE(store.value("folder/itunes").toString(), defaultFolder("/iTunes/iTunes Music"));
    QCOMPARE(child<QLineEdit>(dialog.get(), "KHLibraryFolder")->text(), defaultFolder("/Tunelark"));
    QVERIFY(child<QRadioButton>(dialog.get(), "outputFormatRadioWav")->isChecked());
    QVERIFY(warnings.isEmpty());
}

void TestPreferences::storedFormat_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("checkedButton");
    QTest::addColumn<int>("written");

    QTest::newRow("WAV") << 0 << "outputFormatRadioWav" << 0;
    QTest::newRow("MP3") << 1 << "outputFormatRadioMP3" << 1;
    QTest::newRow("AAC") << 2 << "outputFormatRadioAAC" << 2;
    // Values outside 0 to 2 check the WAV button and are written back as 0 by initialize.
    QTest::newRow("unknown 5 becomes WAV") << 5 << "outputFormatRadioWav" << 0;
    QTest::newRow("negative becomes WAV") << -1 << "outputFormatRadioWav" << 0;
}

void TestPreferences::storedFormat()
{
    QFETCH(int, stored);
    QFETCH(QString, checkedButton);
    QFETCH(int, written);
    // The value is written before initialize, which reads it and writes back the value in force.
    QSettings().setValue("output/format", stored);
    initialized();
    QVERIFY(child<QRadioButton>(dialog.get(), checkedButton.toLatin1())->isChecked());
    QCOMPARE(QSettings().value("output/format").toInt(), written);
    // The stored format is applied before the warnings are connected: a start never warns.
    QVERIFY(warnings.isEmpty());
}

void TestPreferences::storedOption_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("shownChecked");
    QTest::addColumn<int>("written");

    // Stored values are Qt::CheckState numbers: 0 is unchecked and 2 is checked. Only 2 counts as
    // on.
    QTest::newRow("off") << QVariant(0) << false << 0;
    QTest::newRow("on") << QVariant(2) << true << 2;
    // A stored 1 used to turn the box into a half-checked three-state box and be written back as 1,
    // an option every reader takes as off.
    QTest::newRow("half-checked 1 is off") << QVariant(1) << false << 0;
    // A stored 5 used to show a checked box and be written back as 2, turning the option on.
    QTest::newRow("unknown 5 is off") << QVariant(5) << false << 0;
    QTest::newRow("text is off") << QVariant(QStringLiteral("yes")) << false << 0;
}

void TestPreferences::storedOption()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, shownChecked);
    QFETCH(int, written);
    QSettings().setValue("generaloptions/confirmquit", stored);
    initialized();
    auto *box = child<QCheckBox>(dialog.get(), "checkBoxConfirmQuit");
    QCOMPARE(box->isChecked(), shownChecked);
    // The box must stay two-state whatever was stored.
    QVERIFY(!box->isTristate());
    QCOMPARE(QSettings().value("generaloptions/confirmquit").toInt(), written);
}

void TestPreferences::formatWarnings_data()
{
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QStringList>("expected");

    // A switch to a lossy format warns with that format's text. Clicking the format already
    // chosen, or going back to WAV, adds no warning.
    QTest::newRow("WAV to MP3") << QStringList{"outputFormatRadioMP3"} << QStringList{mp3Warning};
    QTest::newRow("MP3 and back to WAV") << QStringList{"outputFormatRadioMP3", "outputFormatRadioWav"}
                                         << QStringList{mp3Warning};
    QTest::newRow("WAV to AAC") << QStringList{"outputFormatRadioAAC"} << QStringList{aacWarning};
    QTest::newRow("MP3 to AAC") << QStringList{"outputFormatRadioMP3", "outputFormatRadioAAC"}
                                << QStringList{mp3Warning, aacWarning};
    QTest::newRow("MP3 clicked twice") << QStringList{"outputFormatRadioMP3", "outputFormatRadioMP3"}
                                       << QStringList{mp3Warning};
    QTest::newRow("WAV again") << QStringList{"outputFormatRadioWav"} << QStringList{};
}

void TestPreferences::formatWarnings()
{
    QFETCH(QStringList, clicks);
    QFETCH(QStringList, expected);
    initialized();
    // click emits the button's signals at once, so any warning is recorded before the comparison.
    for (const QString &button : clicks)
        child<QRadioButton>(dialog.get(), button.toLatin1())->click();
    QCOMPARE(warnings, expected);
}

void TestPreferences::saveStoresEveryControl()
{
    initialized();
    // The act runs inside exec, after initialize has loaded the defaults. Both boxes start
    // checked, so one click each turns them off.
    runDoes([](Preferences &p) {
        child<QCheckBox>(&p, "checkBoxConfirmQuit")->click();
        child<QCheckBox>(&p, "checkBoxVolumeConsistencyAdjust")->click();
        child<QRadioButton>(&p, "outputFormatRadioMP3")->click();
        child<QLineEdit>(&p, "KHLibraryFolder")->setText(QStringLiteral("/srv/piano data"));
        child<QLineEdit>(&p, "iTunesLibraryFolder")->setText(QStringLiteral("/srv/media"));
        standardButton(p, QDialogButtonBox::Save)->click();
    });
    QCOMPARE(dialog->exec(), int(QDialog::Accepted));

    const QSettings store;
    QCOMPARE(store.value("generaloptions/confirmquit").toInt(), int(Qt::Unchecked));
    QCOMPARE(store.value("generaloptions/volumeconsistencyadjust").toInt(), int(Qt::Unchecked));
    QCOMPARE(store.value("generaloptions/alwaysplay").toInt(), int(Qt::Checked));
    QCOMPARE(store.value("generaloptions/showwelcomescreen").toInt(), int(Qt::Checked));
    // MP3 is stored as 1, matching the storedFormat table.
    QCOMPARE(store.value("output/format").toInt(), 1);
    QCOMPARE(store.value("folder/tunelark").toString(), QStringLiteral("/srv/piano data"));
    QCOMPARE(store.value("folder/itunes").toString(), QStringLiteral("/srv/media"));
    // The MP3 click made during the run still warns.
    QCOMPARE(warnings, QStringList{mp3Warning});
}

void TestPreferences::typedFolder_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    // The value stored, relative to the home folder when it begins with "~"; empty when Save is refused.
    QTest::addColumn<QString>("stored");

    QTest::newRow("whole path") << "KHLibraryFolder"
                                << "/srv/piano data"
                                << "/srv/piano data";
    QTest::newRow("home folder") << "KHLibraryFolder"
                                 << "~"
                                 << "~";
    QTest::newRow("below the home folder") << "KHLibraryFolder"
                                           << "~/Tunes"
                                           << "~/Tunes";
    // A path below home is stored tidied: doubled slashes, dot parts and the trailing slash are
    // removed.
    QTest::newRow("below the home folder, untidy") << "iTunesLibraryFolder"
                                                   << "~//Media/./Songs/"
                                                   << "~/Media/Songs";
    // These used to be stored as typed and made in whatever folder the program was started from.
    QTest::newRow("relative") << "KHLibraryFolder"
                              << "Tunes"
                              << "";
    QTest::newRow("relative with a dot") << "iTunesLibraryFolder"
                                         << "./Media"
                                         << "";
    QTest::newRow("another user's home") << "KHLibraryFolder"
                                         << "~bob/Tunes"
                                         << "";
    QTest::newRow("empty") << "iTunesLibraryFolder"
                           << ""
                           << "";
}

void TestPreferences::typedFolder()
{
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    initialized();
    // Each folder field maps to its own settings key.
    const QString key = edit == QLatin1String("KHLibraryFolder") ? "folder/tunelark" : "folder/itunes";
    const QString before = QSettings().value(key).toString();
    bool stayedOpen = false;
    runDoes([&](Preferences &p) {
        // Starting on the first tab lets the test see that a refused Save switches the tabs to
        // MiscTab.
        child<QTabWidget>(&p, "PreferencesTabs")->setCurrentIndex(0);
        child<QLineEdit>(&p, edit.toLatin1())->setText(typed);
        standardButton(p, QDialogButtonBox::Save)->click();
        // An accepted Save ends the dialog with Accepted. Any other result means Save was refused
        // and the dialog is still running, so Cancel ends it.
        stayedOpen = p.result() != QDialog::Accepted;
        if (stayedOpen) {
            QCOMPARE(
                child<QTabWidget>(&p, "PreferencesTabs")->currentWidget()->objectName(), QStringLiteral("MiscTab"));
            standardButton(p, QDialogButtonBox::Cancel)->click();
        }
    });
    const int result = dialog->exec();

    const QString home = QDir::homePath();
    // An empty expected value marks a refused folder: the store keeps the value from initialize,
    // and one warning explains why.
    if (stored.isEmpty()) {
        QVERIFY(stayedOpen);
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(QSettings().value(key).toString(), before);
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings.first().contains("must name a folder by its whole path"), qPrintable(warnings.first()));
        return;
    }
    QCOMPARE(result, int(QDialog::Accepted));
    // "~" stands for the home folder. With home /home/u, "~/Tunes" is expected as /home/u/Tunes,
    // and a lone "~" as /home/u.
    const QString expected = stored.startsWith('~') ? home + stored.mid(1) : stored;
    QCOMPARE(QSettings().value(key).toString(), expected);
    // The field is updated to the expanded path too, so what is shown is what was stored.
    QCOMPARE(child<QLineEdit>(dialog.get(), edit.toLatin1())->text(), expected);
    QVERIFY(warnings.isEmpty());
}

void TestPreferences::storedFolder_data()
{
    QTest::addColumn<QVariant>("stored");
    // Below the home folder; empty for the default.
    QTest::addColumn<QString>("read");

    // An older settings file's relative folder used to be read against the working folder.
    QTest::newRow("relative") << QVariant("Tunes") << "/Tunes";
    // Relative stored folders are read below the home folder: "Music/Tunes" becomes home followed
    // by "/Music/Tunes".
    QTest::newRow("relative below") << QVariant("Music/Tunes") << "/Music/Tunes";
    QTest::newRow("home folder sign") << QVariant("~/Tunes") << "/Tunes";
    // An empty stored folder falls back to the default below the music folder.
    QTest::newRow("empty") << QVariant("") << "";
}

void TestPreferences::storedFolder()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, read);
    QSettings().setValue("folder/tunelark", stored);
    initialized();
    const QString expected = read.isEmpty() ? defaultFolder("/Tunelark") : QDir::homePath() + read;
    QCOMPARE(child<QLineEdit>(dialog.get(), "KHLibraryFolder")->text(), expected);
    // Written back whole at the start, before any other reader takes it.
    QCOMPARE(QSettings().value("folder/tunelark").toString(), expected);
}

void TestPreferences::cancelWritesNothing()
{
    initialized();
    runDoes([](Preferences &p) {
        child<QRadioButton>(&p, "outputFormatRadioAAC")->click();
        child<QCheckBox>(&p, "checkBoxConfirmQuit")->click();
        child<QLineEdit>(&p, "KHLibraryFolder")->setText(QStringLiteral("/elsewhere"));
        standardButton(p, QDialogButtonBox::Cancel)->click();
    });
    // Cancel ends the run with Rejected, and the store keeps every value from initialize.
    QCOMPARE(dialog->exec(), int(QDialog::Rejected));
    {
        const QSettings store;
        QCOMPARE(store.value("output/format").toInt(), 0);
        QCOMPARE(store.value("generaloptions/confirmquit").toInt(), int(Qt::Checked));
        QCOMPARE(store.value("folder/tunelark").toString(), defaultFolder("/Tunelark"));
    }

    // At the next run the options, folders and format come from the store again. The cancelled
    // format choice used to stay on screen, and the next Save stored it.
    QSettings().setValue("generaloptions/showwelcomescreen", int(Qt::Unchecked));
    // looked proves that the second run's act actually ran.
    bool looked = false;
    runDoes([&looked, this](Preferences &p) {
        looked = true;
        // The checks run in an immediately invoked lambda, so a failing check returns from that
        // lambda alone and p.reject still runs, ending exec.
        [&] {
            QVERIFY(child<QRadioButton>(&p, "outputFormatRadioWav")->isChecked());
            QVERIFY(!child<QRadioButton>(&p, "outputFormatRadioAAC")->isChecked());
            QVERIFY(child<QCheckBox>(&p, "checkBoxConfirmQuit")->isChecked());
            QVERIFY(!child<QCheckBox>(&p, "checkBoxShowWelcomeScreen")->isChecked());
            QCOMPARE(child<QLineEdit>(&p, "KHLibraryFolder")->text(), defaultFolder("/Tunelark"));
        }();
        p.reject();
    });
    QCOMPARE(dialog->exec(), int(QDialog::Rejected));
    QVERIFY(looked);
    QCOMPARE(QSettings().value("output/format").toInt(), 0);
    // Showing the stored format again is no choice of the person's: only the click warned.
    QCOMPARE(warnings, QStringList { aacWarning });
}

void TestPreferences::realExecRunsModally()
{
    initialized();
    Preferences::Prompts real;
    // The qualified call is a non-virtual call to QDialog's own exec, so the dialog really runs
    // its modal loop.
    real.run = [](QDialog *d) { return d->QDialog::exec(); };
    dialog->setPrompts(real);
    // The timer fires once the modal loop is running. It unchecks AlwaysPlay, which initialize
    // left checked, and then saves.
    QTimer::singleShot(0, dialog.get(), [this] {
        QVERIFY(dialog->isVisible());
        child<QCheckBox>(dialog.get(), "checkBoxAlwaysPlay")->click();
        standardButton(*dialog, QDialogButtonBox::Save)->click();
    });
    QCOMPARE(dialog->exec(), int(QDialog::Accepted));
    QVERIFY(!dialog->isVisible());
    QCOMPARE(QSettings().value("generaloptions/alwaysplay").toInt(), int(Qt::Unchecked));
}

void TestPreferences::browse_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("changed");

    const QString dataTitle = QStringLiteral("Select Keyharbor Tunelark Directory");
    const QString itunesTitle = QStringLiteral("Select iTunes Music Library Directory");
    QTest::newRow("data folder picked") << "ChangeKHFolder" << "KHLibraryFolder" << dataTitle << "/srv/piano" << true;
    // An empty answer acts as a cancelled chooser, so the field keeps its text.
    QTest::newRow("data folder cancelled") << "ChangeKHFolder" << "KHLibraryFolder" << dataTitle << "" << false;
    QTest::newRow("iTunes folder picked") << "ChangeiTunesFolder" << "iTunesLibraryFolder" << itunesTitle
                                          << "/srv/itunes" << true;
    QTest::newRow("iTunes folder cancelled") << "ChangeiTunesFolder" << "iTunesLibraryFolder" << itunesTitle << ""
                                             << false;
}

void TestPreferences::browse()
{
    QFETCH(QString, button);
    QFETCH(QString, edit);
    QFETCH(QString, title);
    QFETCH(QString, answer);
    QFETCH(bool, changed);
    initialized();
    auto *line = child<QLineEdit>(dialog.get(), edit.toLatin1());
    const QString before = line->text();
    chooserAnswer = answer;
    child<QPushButton>(dialog.get(), button.toLatin1())->click();
    // The chooser is opened once, with the field's current text as its start folder.
    QCOMPARE(chooserCalls, QStringList{title + QLatin1Char('|') + before});
    QCOMPARE(line->text(), changed ? answer : before);
    // Browsing stores nothing; only Save does.
    QCOMPARE(QSettings().value(edit == QLatin1String("KHLibraryFolder") ? "folder/tunelark" : "folder/itunes")
                 .toString(),
             before);
}

void TestPreferences::musicFolder_data()
{
    QTest::addColumn<QByteArray>("userDirs");
    QTest::addColumn<QString>("below");

    QTest::newRow("no music folder named") << QByteArray() << "/Music";
    // The line follows the freedesktop user-dirs format, which names the music folder relative to
    // $HOME.
    QTest::newRow("the user's music folder") << QByteArray("XDG_MUSIC_DIR=\"$HOME/Songs\"\n") << "/Songs";
}

void TestPreferences::musicFolder()
{
    QFETCH(QByteArray, userDirs);
    QFETCH(QString, below);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
    // HOME and the config folder point into a temporary folder, so the lookup reads only the
    // user-dirs file written here, if any.
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(".config")));
    // Test mode is switched off for this one lookup and back on right after it, for the rest of
    // the run.
    QStandardPaths::setTestModeEnabled(false);
    if (!userDirs.isEmpty()) {
        QVERIFY(QDir().mkpath(home.filePath(".config")));
        QFile file(home.filePath(".config/user-dirs.dirs"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(userDirs);
    }
    const QString folder = Preferences::musicFolder();
    QStandardPaths::setTestModeEnabled(true);
    // The environment is restored before the comparison, because a failing QCOMPARE returns at
    // once and would leave it changed.
    qputenv("HOME", oldHome);
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);
    QCOMPARE(folder, home.path() + below);
}

void TestPreferences::lookAtIt()
{
    initialized();
    auto *tabs = child<QTabWidget>(dialog.get(), "PreferencesTabs");
    // Names for the three tabs, in tab order, used for the saved pictures.
    const char *names[] = {"preferences-general", "preferences-output", "preferences-misc"};
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        const QImage image = dialogtesting::grab(dialog.get(), QLatin1String(names[tab]));
        // The dialog's fixed size must hold on every tab.
        QCOMPARE(image.size(), QSize(553, 350));
    }
}

QTEST_MAIN(TestPreferences)
#include "tst_preferences.moc"
