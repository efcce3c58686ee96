#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QPointer>
#include <QProgressDialog>
#include <QSettings>
#include <QTableView>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "app/tunelark2.h"
#include "bench/benchcommand.h"
#include "jobs/toolsearchpath.h"

namespace {

// The three phases of a sync show one progress dialog each, one after the other, with the window
// as parent: a phase lasts from its dialog's first event to the dialog's end.
class PhaseClock : public QObject
{
public:
    struct Phase
    {
        double start = 0;
        double end = 0;
    };
    std::vector<Phase> phases;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        QProgressDialog *dialog = qobject_cast<QProgressDialog *>(watched);
        if (dialog && !seen.contains(dialog)) {
            seen << dialog;
            const size_t index = phases.size();
            phases.push_back({benchSeconds(), 0});
            connect(dialog, &QObject::destroyed, this, [this, index] { phases[index].end = benchSeconds(); });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QList<QPointer<QProgressDialog>> seen;
};

int outputFormatNamed(const QString &name)
{
    if (name == QLatin1String("wav"))
        return 0;
    if (name == QLatin1String("mp3"))
        return 1;
    if (name == QLatin1String("aac"))
        return 2;
    return -1;
}

} // namespace

// One album synced as the Sync action does it, through the window itself, built hidden from any
// person (offscreen) on a settings store of its own, every question answered OK.
static int sync(const QStringList &args)
{
    QStringList positional;
    QString format = QStringLiteral("mp3");
    QString libraryFolder;
    bool volumeConsistency = true;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--format") && i + 1 < args.size())
            format = args[++i];
        else if (args[i] == QLatin1String("--media-library") && i + 1 < args.size())
            libraryFolder = args[++i];
        else if (args[i] == QLatin1String("--no-volume-consistency"))
            volumeConsistency = false;
        else
            positional << args[i];
    }
    const int outputFormat = outputFormatNamed(format);
    if (positional.size() != 2 || outputFormat < 0) {
        fprintf(stderr, "sync: give DATAFOLDER ALBUM, and optionally --format wav|mp3|aac, "
                        "--media-library FOLDER, --no-volume-consistency\n");
        return 2;
    }
    const QString dataFolder = QFileInfo(positional[0]).absoluteFilePath();
    const QString album = positional[1];
    if (!QFileInfo::exists(dataFolder + QStringLiteral("/Library/") + album + QStringLiteral(".lbin"))) {
        fprintf(stderr, "sync: no album %s in %s/Library\n", qPrintable(album), qPrintable(dataFolder));
        return 2;
    }
    if (libraryFolder.isEmpty())
        libraryFolder = dataFolder + QStringLiteral("/MediaLibrary");
    libraryFolder = QFileInfo(libraryFolder).absoluteFilePath();
    QDir().mkpath(libraryFolder);
    addToolsToSearchPath();

    // The user's own settings stay untouched; the script host is told the library directly.
    QTemporaryDir settingsFolder;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsFolder.path());
    qputenv("TUNELARK_MEDIA_LIBRARY", QFile::encodeName(libraryFolder));
    {
        QSettings settings(QStringLiteral("Keyharbor"), QStringLiteral("Tunelark"));
        settings.setValue(QStringLiteral("folder/tunelark"), dataFolder);
        settings.setValue(QStringLiteral("folder/itunes"), libraryFolder);
        settings.setValue(QStringLiteral("output/format"), outputFormat);
        settings.setValue(QStringLiteral("generaloptions/showwelcomescreen"), 0);
        settings.setValue(QStringLiteral("generaloptions/confirmquit"), 0);
        settings.setValue(QStringLiteral("generaloptions/volumeconsistencyadjust"), volumeConsistency ? 2 : 0);
    }

    Tunelark2 window;
    QString summary;
    Tunelark2::Prompts prompts;
    prompts.messageBox = [&summary](QMessageBox::Icon icon, QWidget *, const QString &title, const QString &text,
                                    QMessageBox::StandardButtons) {
        if (icon != QMessageBox::Question)
            summary += title + QLatin1Char(' ') + text + QLatin1Char('\n');
        return QMessageBox::Ok;
    };
    prompts.openFileName = [](QWidget *, const QString &, const QString &, const QString &) { return QString(); };
    window.setPrompts(prompts);

    QTableView *albums = window.findChild<QTableView *>(QStringLiteral("AlbumTable"));
    QAction *syncAction = window.findChild<QAction *>(QStringLiteral("actionSync_iTunes"));
    int row = -1;
    for (int r = 0; albums && r < albums->model()->rowCount(); ++r) {
        if (albums->model()->index(r, 0).data().toString() == album)
            row = r;
    }
    if (row < 0 || !syncAction) {
        fprintf(stderr, "sync: the window does not list the album %s\n", qPrintable(album));
        return 1;
    }
    // The action syncs what the focused view has selected: the window must be the active one.
    window.show();
    window.activateWindow();
    for (int i = 0; i < 200 && !window.isActiveWindow(); ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    albums->selectionModel()->select(albums->model()->index(row, 0),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    albums->setFocus();
    QApplication::processEvents();

    PhaseClock clock;
    qApp->installEventFilter(&clock);
    const double start = benchSeconds();
    syncAction->trigger();
    const double end = benchSeconds();
    qApp->removeEventFilter(&clock);

    static const char *const names[] = {"extract", "convert", "media library"};
    printf("sync %s (%s%s):\n", qPrintable(album), qPrintable(format),
           volumeConsistency ? ", volume consistency" : "");
    for (size_t i = 0; i < clock.phases.size(); ++i) {
        const PhaseClock::Phase &phase = clock.phases[i];
        printf("  %-14s %8.3f s\n", i < 3 ? names[i] : "other", (phase.end ? phase.end : end) - phase.start);
    }
    printf("  %-14s %8.3f s\n", "total", end - start);
    printf("  peak memory: %ld KiB (the largest child process: %ld KiB)\n", benchPeakKiB(), benchChildrenPeakKiB());
    printf("  %s", qPrintable(summary.isEmpty() ? QStringLiteral("no summary\n") : summary));
    return summary.startsWith(QLatin1String("Info!")) ? 0 : 1;
}

static const BenchCommand command("sync", "DATAFOLDER ALBUM [--format wav|mp3|aac] [--media-library FOLDER] "
                                          "[--no-volume-consistency]",
                                  sync);
