#include "app/tunelark2.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QMutex>
#include <QMutexLocker>
#include <QPixmap>
#include <QPointer>
#include <QSettings>
#include <QTextBrowser>
#include <QTextDocument>
#include <QToolBar>
#include <QVBoxLayout>

#include "app/storepassword.h"
#include "engine/package/albumarchive.h"
#include "engine/package/workfile.h"
#include "jobs/curlwrapper.h"
#include "jobs/outsidetext.h"
#include "ui/aboutdialog.h"

namespace {

// The conversion phase's cancel request: set by the progress dialog's Cancel through cancel(),
// read between songs.
QMutex cancelMutex;
bool cancelRequested = false;

// On/off options are stored as check states.
const int optionOn = Qt::Checked;

// The pictures of the help page, registered under the bare names the page uses.
const char *const helpPictures[] = {"add_playlist.png", "check_downloads.png", "import_to_lib.png",
                                    "itunes_example_album.png", "sync.png"};

// A line held together by <nobr> that is wider than the box can grow (a long album title) is
// broken anywhere by the label, which then reserves too little height and hides the lines after
// it. Such a text loses its <nobr>s, so that it wraps between words and is shown whole.
void keepWhole(QMessageBox &box)
{
    if (box.textFormat() != Qt::RichText || !box.text().contains(QLatin1String("<nobr>")))
        return;
    box.show(); // lays the box out at the width it will have
    const auto *label = box.findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
    if (!label)
        return;
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setDocumentMargin(0);
    document.setHtml(box.text());
    if (document.idealWidth() <= label->contentsRect().width())
        return;
    QString wrapping = box.text();
    wrapping.remove(QLatin1String("<nobr>")).remove(QLatin1String("</nobr>"));
    box.setText(wrapping);
}

Tunelark2::Prompts realPrompts()
{
    Tunelark2::Prompts real;
    real.messageBox = [](QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
                          Qt::TextFormat format, QMessageBox::StandardButtons buttons) {
        QMessageBox box(icon, title, QString(), buttons, parent);
        box.setTextFormat(format);
        box.setText(text);
        keepWhole(box);
        return QMessageBox::StandardButton(box.exec());
    };
    real.getText = [](QWidget *parent, const QString &title, const QString &label, bool *ok) {
        return QInputDialog::getText(parent, title, label, QLineEdit::Normal, QString(), ok);
    };
    real.openFileNames = [](QWidget *parent, const QString &caption, const QString &folder, const QString &filter) {
        return QFileDialog::getOpenFileNames(parent, caption, folder, filter);
    };
    real.openFileName = [](QWidget *parent, const QString &caption, const QString &folder, const QString &filter) {
        return QFileDialog::getOpenFileName(parent, caption, folder, filter);
    };
    // QDialog's own exec: the Preferences' exec comes back here through its own seam.
    real.runDialog = [](QDialog *dialog) { return dialog->QDialog::exec(); };
    real.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    real.keyring = StorePassword::untilRefused(StorePassword::desktopKeyring());
    return real;
}

QString welcomeHtml()
{
    return QStringLiteral("<html><head><style type=\"text/css\">"
                          "body { background-color: #fff6df; font-family: arial; font-size: 12px; }"
                          "li { margin: 10px 0px 10px 0px; }"
                          "p { font-size: 14px; font-weight: bold; margin-left: 10px; padding-top: 10px; "
                          "margin-right: 10px; }"
                          ".title { color: #107e96; font-size: 16px; font-weight: bold; }"
                          "</style></head><body>")
        + QStringLiteral("<p><br>") + Tunelark2::tr("Welcome to Tunelark - making it easy to get, manage, and use "
                                                    "Keyharbor music.")
        + QStringLiteral("</p><p>") + Tunelark2::tr("Ready to get started?") + QStringLiteral("</p><ol><li><span class=\"title\">")
        + Tunelark2::tr("Get your music.") + QStringLiteral("</span>")
        + Tunelark2::tr(" Purchase Keyharbor albums and then download or import them into Tunelark.")
        + QStringLiteral("</li><li><span class=\"title\">") + Tunelark2::tr("Sync an album to iTunes.")
        + QStringLiteral("</span>")
        + Tunelark2::tr(" Sync an album to create a playlist within iTunes. You can burn the playlist to CD, export "
                        "it to an iPod, or play it on your Keyharbor system from iTunes.")
        + QStringLiteral("</li></ol></body></html>");
}

// A window of the main window's own (help, welcome): it closes with the main window and is
// deleted when closed.
QDialog *newChildWindow(QWidget *parent, const QSize &size, const QString &title)
{
    QDialog *dialog = new QDialog(parent);
    dialog->resize(size);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    return dialog;
}

// Shown beside the main window, not modal, in front.
void present(QDialog *dialog)
{
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

// Only web pages leave the program: an address from the settings could otherwise name a local
// file or a script that the desktop would open or run.
bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

} // namespace

Tunelark2::Tunelark2(QWidget *parent)
    : QMainWindow(parent)
    , prompts(realPrompts())
{
    QCoreApplication::setOrganizationName(QStringLiteral("Keyharbor"));
    QCoreApplication::setApplicationName(QStringLiteral("Tunelark"));
    ui.setupUi(this);
    connectMenuActions();
    createActions();
    connectPlaylistButtons();

    Preferences::Prompts preferencePrompts;
    preferencePrompts.run = [this](QDialog *dialog) { return prompts.runDialog(dialog); };
    preferences.setPrompts(preferencePrompts);
    preferences.initialize();
    readSettings();
    createDataFolders();
    removeStaleWork();

    ui.splitter->setSizes({150, 523});
    ui.MediaBar->expandAll();
    setupTables();
    connectMediaBar();
    loadAlbumLibrary();
    loadMidiLibrary();
    readStoreSettings();
    CurlWrapper::globalInit();
    editedPlaylistName.clear();
}

Tunelark2::~Tunelark2()
{
    // A playlist name still being edited is handed over while the child widgets go, after this
    // window's members are gone.
    disconnect(ui.MediaBar, nullptr, this, nullptr);
    CurlWrapper::globalCleanup();
    qDeleteAll(playlists);
    playlists.clear();
    qDeleteAll(albumPackages);
    albumPackages.clear();
}

void Tunelark2::setPrompts(const Prompts &replacement)
{
    const auto take = [](auto &mine, const auto &given) {
        if (given)
            mine = given;
    };
    take(prompts.messageBox, replacement.messageBox);
    take(prompts.getText, replacement.getText);
    take(prompts.openFileNames, replacement.openFileNames);
    take(prompts.openFileName, replacement.openFileName);
    take(prompts.runDialog, replacement.runDialog);
    take(prompts.printDialog, replacement.printDialog);
    take(prompts.openUrl, replacement.openUrl);
    if (replacement.keyring.read)
        prompts.keyring = StorePassword::untilRefused(replacement.keyring);
    if (replacement.drag) {
        prompts.drag = replacement.drag;
        ui.SongTable->setDragRunner(prompts.drag);
        ui.playlistView->setDragRunner(prompts.drag);
    }
}

QMessageBox::StandardButton Tunelark2::askPerson(QMessageBox::Icon icon, const QString &title, const QString &text,
    QMessageBox::StandardButtons buttons, Qt::TextFormat format)
{
    return prompts.messageBox(icon, this, title, text, format, buttons);
}

QString Tunelark2::asText(const QString &outside)
{
    // Shortened before it is escaped: the cut counts what the box shows, and never parts an entity.
    QString text = OutsideText::shortened(outside).toHtmlEscaped();
    // Rich text folds runs of blanks into one and takes line ends for blanks.
    text.replace(QLatin1String("  "), QLatin1String(" &nbsp;"));
    text.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return text;
}

Tunelark2::OneByOne Tunelark2::askOneByOne(const QString &title, const QString &text, bool &yesToAll)
{
    if (yesToAll)
        return OneByOne::Delete;
    switch (askPerson(QMessageBox::Question, title, text,
        QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll, Qt::RichText)) {
    case QMessageBox::YesToAll:
        yesToAll = true;
        return OneByOne::Delete;
    case QMessageBox::Yes:
        return OneByOne::Delete;
    case QMessageBox::NoToAll:
        return OneByOne::Stop;
    default:
        return OneByOne::Skip;
    }
}

// ---- life of the window

void Tunelark2::show()
{
    QWidget::show();
    showWelcomeScreen();
}

void Tunelark2::closeEvent(QCloseEvent *event)
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("generaloptions"));
    QMessageBox::StandardButton answer = QMessageBox::Ok;
    if (settings.value(QStringLiteral("confirmquit")).toInt() == optionOn)
        answer = askPerson(QMessageBox::Question, QStringLiteral(" "), tr("Quit Tunelark?"),
                           QMessageBox::Ok | QMessageBox::Cancel);
    settings.endGroup();
    if (answer != QMessageBox::Ok) {
        event->ignore();
        return;
    }
    // The help and welcome windows are ours; the About box and the Preferences are windows of
    // their own and stay. Closing a dialog may delete it, so the list is held by guarded pointers.
    QList<QPointer<QDialog>> dialogs;
    for (QDialog *dialog : findChildren<QDialog *>())
        dialogs << dialog;
    for (const QPointer<QDialog> &dialog : dialogs) {
        if (dialog)
            dialog->close();
    }
    event->accept();
}

void Tunelark2::warningMessage(QString title, QString message)
{
    askPerson(QMessageBox::Warning, title, message, QMessageBox::Ok);
}

void Tunelark2::criticalMessage(QString title, QString message)
{
    askPerson(QMessageBox::Critical, title, message, QMessageBox::Ok);
}

void Tunelark2::cancel()
{
    QMutexLocker lock(&cancelMutex);
    cancelRequested = true;
}

bool Tunelark2::isCancelRequested()
{
    QMutexLocker lock(&cancelMutex);
    return cancelRequested;
}

void Tunelark2::clearCancelRequest()
{
    QMutexLocker lock(&cancelMutex);
    cancelRequested = false;
}

void Tunelark2::menuWindowMinimize()
{
    setWindowState(Qt::WindowMinimized);
}

void Tunelark2::menuWindowPreferences()
{
    if (preferences.exec() != QDialog::Accepted)
        return;
    readSettings();
    createDataFolders();
    loadAlbumLibrary();
    // The General MIDI list lives in the data folder too: left as it was, it would go on showing
    // (and deleting) the songs of the old folder.
    loadMidiLibrary();
    QHeaderView *header = ui.AlbumTable->horizontalHeader();
    header->resizeSections(header->sectionResizeMode(0));
}

void Tunelark2::createDataFolders()
{
    if (!dataDir.exists())
        QDir().mkpath(dataDir.absolutePath());
    for (const char *name : {"Download", "Library", "SongLibrary", "WavLibrary"}) {
        if (!dataDir.exists(QLatin1String(name)))
            dataDir.mkpath(QLatin1String(name));
    }
    const QString base = dataDir.path();
    downloadDir.setPath(base + QLatin1String("/Download"));
    libraryDir.setPath(base + QLatin1String("/Library"));
    songLibraryDir.setPath(base + QLatin1String("/SongLibrary"));
    wavLibraryDir.setPath(base + QLatin1String("/WavLibrary"));
}

// A killed download, import, extraction or conversion leaves its hidden work file beside its target:
// in Download, in Library, in an album's folder under SongLibrary, in WavLibrary or an album's
// folder there; a sync killed while it wrote the media library's script leaves it in the data
// folder itself. Nothing else looks for them, so they would lie there for good. None of this
// process's work has begun yet, so a file of its own id is an earlier process's that had that id.
void Tunelark2::removeStaleWork()
{
    QStringList folders { dataDir.path(), downloadDir.path(), libraryDir.path() };
    for (const QDir &parent : { songLibraryDir, wavLibraryDir }) {
        folders << parent.path();
        // Not through links: what lies beyond one is not the data folder's.
        for (const QString &album :
            parent.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::NoSymLinks))
            folders << parent.filePath(album);
    }
    for (const QString &folder : folders)
        removeStaleWorkFiles(QFile::encodeName(folder).toStdString(), OwnWork::NotBegun);
}

// ---- settings

void Tunelark2::readSettings()
{
    QSettings settings;
    dataDir.setPath(settings.value(QStringLiteral("folder/tunelark")).toString());
    itunesDir.setPath(settings.value(QStringLiteral("folder/itunes")).toString());
    outputFormat = settings.value(QStringLiteral("output/format")).toInt();
}

void Tunelark2::readStoreSettings()
{
    QSettings settings;
    storeUrl = QUrl(settings.value(QStringLiteral("store/url")).toString());
    // Taken as typed: a "%" in a password is a percent sign, not the start of an escape.
    storeUrl.setUserName(settings.value(QStringLiteral("store/username")).toString(), QUrl::DecodedMode);
    storePasswordRead = false;
}

QUrl Tunelark2::storeLoginUrl()
{
    // The keyring is asked only now: a locked one asks the person to unlock it, which belongs to
    // going to the store, not to starting the program.
    if (!storePasswordRead) {
        storeUrl.setPassword(StorePassword::read(prompts.keyring), QUrl::DecodedMode);
        storePasswordRead = true;
    }
    return storeUrl;
}

bool Tunelark2::storeSettingsGiven(const QString &action)
{
    QStringList missing;
    if (storeUrl.isEmpty() || storeUrl.host().isEmpty())
        missing << tr("store/url: the address of the store's folder, beginning with ftp://");
    if (storeUrl.userName().isEmpty())
        missing << tr("store/username: the user name of the store account");
    // The keyring only for an action that can go on: a locked one asks the person to unlock it,
    // which is wasted on an action that stops for want of the address or the user name.
    const bool noPassword = missing.isEmpty() && storeLoginUrl().password().isEmpty();
    if (noPassword)
        missing << tr("store/password: the password of the store account");
    if (missing.isEmpty())
        return true;
    tellMissingSettings(action, missing, noPassword);
    return false;
}

void Tunelark2::tellMissingSettings(const QString &action, const QStringList &settings, bool password)
{
    QString text = tr("%1 needs these settings, which have no usable value yet:").arg(action) + QLatin1String("\n\n");
    for (const QString &setting : settings)
        text += QLatin1String("    ") + setting + QLatin1Char('\n');
    // The file on a line of its own, apart from the words around it; a plain-text box may still
    // break a long path after a slash.
    text += QLatin1Char('\n') + tr("The settings live in this file:") + QLatin1String("\n    ") +
        QDir::toNativeSeparators(QSettings().fileName()) + QLatin1Char('\n');
    if (password)
        text += QLatin1Char('\n') +
            tr("The password lives in the desktop's keyring, as %1 of %2; written into the settings file instead, "
               "it moves into the keyring the next time the store is used.")
                .arg(QLatin1String(StorePassword::key), QCoreApplication::applicationName());
    askPerson(QMessageBox::Information, tr("Missing setting"), text, QMessageBox::Ok);
}

// ---- form and connections

void Tunelark2::connectMenuActions()
{
    connect(ui.actionAdd_Playlist, &QAction::triggered, this, &Tunelark2::menuFileAddPlaylist);
    connect(ui.actionImport_to_Library, &QAction::triggered, this, &Tunelark2::menuFileImportToLibrary);
    connect(ui.actionQuit_Tunelark, &QAction::triggered, this, &QWidget::close);
    connect(ui.actionDelete, &QAction::triggered, this, &Tunelark2::menuEditDelete);
    connect(ui.actionSelect_All, &QAction::triggered, this, &Tunelark2::menuEditSelectAll);
    connect(ui.actionSelect_None, &QAction::triggered, this, &Tunelark2::menuEditSelectNone);
    connect(ui.actionCheck_For_Downloads, &QAction::triggered, this, &Tunelark2::menuActionsCheckForDownloads);
    connect(ui.actionDownload_selected_item_s_from_Keyharbor_Store, &QAction::triggered, this,
            &Tunelark2::menuActionsDownloadSelectedAlbum);
    connect(ui.actionPrintCdInsert, &QAction::triggered, this, &Tunelark2::menuActionsPrintCdInsert);
    connect(ui.actionPrintCdLabel, &QAction::triggered, this, &Tunelark2::menuActionsPrintCdLabel);
    connect(ui.actionSync_iTunes, &QAction::triggered, this, &Tunelark2::menuActionsSyncToiTunes);
    connect(ui.actionMinimize, &QAction::triggered, this, &Tunelark2::menuWindowMinimize);
    connect(ui.actionPreferences, &QAction::triggered, this, &Tunelark2::menuWindowPreferences);
    connect(ui.actionTunelark_Help, &QAction::triggered, this, &Tunelark2::menuHelpHelp);
    connect(ui.actionKeyharbor_Website, &QAction::triggered, this, &Tunelark2::menuHelpKeyharborWebsite);
    connect(ui.actionKeyharbor_Music_Store, &QAction::triggered, this, &Tunelark2::menuHelpKeyharborStore);
    connect(ui.actionAbout_Tunelark, &QAction::triggered, this, &Tunelark2::menuHelpAbout);
}

void Tunelark2::createActions()
{
    const auto makeAction = [this](const char *icon, const QString &text, const QString &statusTip,
                                   void (Tunelark2::*slot)()) {
        QAction *action = new QAction(QIcon(QLatin1String(icon)), text, this);
        action->setStatusTip(statusTip);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    checkForDownloadsAction = makeAction(":/images/32x32/shopping_cart_accept.png", tr("Check for Downloads ..."),
                                         tr("Check for downloads from the Keyharbor store."),
                                         &Tunelark2::menuActionsCheckForDownloads);
    downloadAlbumAction = makeAction(":/images/32x32/shopping_cart_down.png", tr("Download Album(s) from Store"),
                                     tr("Download selected item(s) from the Keyharbor store."),
                                     &Tunelark2::menuActionsDownloadSelectedAlbum);
    helpAction = makeAction(":/images/32x32/help.png", tr("Tunelark Help"), tr("Show the Tunelark Help."),
                            &Tunelark2::menuHelpHelp);
    importAction = makeAction(":/images/32x32/folder_add.png", tr("Import Keyharbor bin or General MIDI ..."),
                              tr("Import Keyharbor bin or General MIDI files. The associated music will then be "
                                 "available within Tunelark."),
                              &Tunelark2::menuFileImportToLibrary);
    syncAction = makeAction(":/images/32x32/cd_down.png", tr("Sync Album or Playlist to iTunes"),
                            tr("Synchronize the selected Keyharbor Album or user-defined Playlist to iTunes."),
                            &Tunelark2::menuActionsSyncToiTunes);

    actionsToolBar = addToolBar(tr("Actions"));
    actionsToolBar->setIconSize(QSize(32, 32));
    actionsToolBar->addAction(importAction);
    actionsToolBar->addSeparator();
    actionsToolBar->addAction(checkForDownloadsAction);
    actionsToolBar->addAction(downloadAlbumAction);
    actionsToolBar->addSeparator();
    actionsToolBar->addAction(syncAction);
    actionsToolBar->addSeparator();
    actionsToolBar->addAction(helpAction);

    // The logo takes the rest of the bar, so it sits at the bar's right end however wide it is.
    QLabel *logo = new QLabel(actionsToolBar);
    logo->setPixmap(
        QPixmap(QStringLiteral(":/images/khlogo.png")).scaledToHeight(28, Qt::SmoothTransformation));
    logo->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    logo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    actionsToolBar->addWidget(logo);
    QLabel *endGap = new QLabel(actionsToolBar);
    endGap->setFixedWidth(4);
    actionsToolBar->addWidget(endGap);
}

void Tunelark2::connectPlaylistButtons()
{
    connect(ui.addPlaylistPushButton, &QPushButton::clicked, this, &Tunelark2::menuFileAddPlaylist);
    connect(ui.deletePlaylistPushButton, &QPushButton::clicked, this, &Tunelark2::removeSelectedPlaylist);
}

void Tunelark2::setupTables()
{
    ui.AlbumTable->setModel(&albumModel);
    ui.SongTable->setModel(&albumSongModel);
    albumTableSelection = ui.AlbumTable->selectionModel();

    const int rowHeight = int(QFontMetrics(font()).height() * 1.5);
    albumModel.setHorizontalHeaderLabels({tr("File"), tr("Title"), tr("Artist"), tr("Genre"), tr("# Songs"),
                                          tr("Type")});
    // Column widths as runs of a wide capital, so they suit the window's font.
    const int letters[] = {12, 20, 15, 20, 9, 10};
    const QFontMetrics metrics(font());
    for (int column = 0; column < 6; ++column)
        ui.AlbumTable->setColumnWidth(column, metrics.horizontalAdvance(QString(letters[column], QLatin1Char('A'))));
    ui.AlbumTable->horizontalHeader()->setSectionsClickable(true);
    ui.AlbumTable->verticalHeader()->hide();
    ui.AlbumTable->verticalHeader()->setDefaultSectionSize(rowHeight);

    // Songs dragged out of an album or the General MIDI list are copies: the library keeps them.
    albumSongModel.setSupportedDropActions(Qt::CopyAction);
    for (TLTableView *view : {ui.SongTable, ui.playlistView}) {
        view->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        view->setColumnWidthRule(0, 45, TLColumnWidthRules::Percent);
        view->setColumnWidthRule(1, 30, TLColumnWidthRules::Percent);
        view->setColumnWidthRule(2, 25, TLColumnWidthRules::Percent);
        view->verticalHeader()->setDefaultSectionSize(rowHeight);
    }
    generalMidiModel.setSupportedDropActions(Qt::CopyAction);

    TLTableWidget *downloads = ui.downloadTableWidget;
    downloads->setColumnCount(3);
    downloads->setRowCount(0);
    downloads->setHorizontalHeaderLabels({QStringLiteral(" "), tr("Filename"), tr("Size")});
    downloads->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The tick column is narrower than the style's smallest section.
    downloads->horizontalHeader()->setMinimumSectionSize(qMin(downloads->horizontalHeader()->minimumSectionSize(), 25));
    downloads->setColumnWidthRule(0, 25, TLColumnWidthRules::Pixels);
    downloads->setColumnWidthRule(1, 50, TLColumnWidthRules::Percent);
    downloads->setColumnWidthRule(2, 50, TLColumnWidthRules::Percent);
    downloads->verticalHeader()->hide();
    downloads->verticalHeader()->setDefaultSectionSize(rowHeight);

    connect(ui.AlbumTable, &QTableView::clicked, this, &Tunelark2::albumSelected);
}

void Tunelark2::connectMediaBar()
{
    TLTreeWidget *bar = ui.MediaBar;
    bar->header()->hide();
    connect(bar, &QTreeWidget::itemActivated, this, &Tunelark2::mediaBarItemActivated);
    connect(bar, &QTreeWidget::itemClicked, this, &Tunelark2::mediaBarItemActivated);
    connect(bar, &QTreeWidget::itemChanged, this, &Tunelark2::mediaBarItemChanged);
    connect(bar, &QTreeWidget::itemDoubleClicked, this, &Tunelark2::mediaBarItemDoubleClicked);
    connect(bar, &TLTreeWidget::songDroppedOnPlaylist, this, &Tunelark2::playlistGotSongInfo);
}

// ---- help, web pages, About and the welcome screen

void Tunelark2::menuHelpHelp()
{
    QDialog *help = newChildWindow(this, QSize(410, 500), tr("Help"));
    QVBoxLayout *layout = new QVBoxLayout(help);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    QTextBrowser *browser = new QTextBrowser(help);
    layout->addWidget(browser);

    const QUrl page(QStringLiteral("qrc:/help/index.html"));
    QTextDocument *document = new QTextDocument(browser);
    // The page names its pictures and style sheet by bare file names, which the document looks
    // up resolved against the page's address: each goes in under both.
    const auto addResource = [document, &page](QTextDocument::ResourceType type, const char *name,
                                               const QVariant &value) {
        const QUrl bare{QLatin1String(name)};
        document->addResource(type, bare, value);
        document->addResource(type, page.resolved(bare), value);
    };
    for (const char *name : helpPictures)
        addResource(QTextDocument::ImageResource, name, QImage(QLatin1String(":/help/") + QLatin1String(name)));
    addResource(QTextDocument::ImageResource, "khlogo.png",
                QPixmap(QStringLiteral(":/images/khlogo.png")).scaledToWidth(100, Qt::SmoothTransformation).toImage());
    QFile styleSheet(QStringLiteral(":/help/stylesheet.css"));
    styleSheet.open(QIODevice::ReadOnly);
    addResource(QTextDocument::StyleSheetResource, "stylesheet.css", styleSheet.readAll());
    browser->setDocument(document);
    browser->setSource(page);
    present(help);
}

void Tunelark2::menuHelpKeyharborWebsite()
{
    openWebPage(QStringLiteral("web/website"));
}

void Tunelark2::menuHelpKeyharborStore()
{
    openWebPage(QStringLiteral("web/musicstore"));
}

void Tunelark2::openWebPage(const QString &settingsKey)
{
    const QString address = QSettings().value(settingsKey).toString().trimmed();
    const QUrl url(address, QUrl::StrictMode);
    if (isWebAddress(url)) {
        prompts.openUrl(url);
        return;
    }
    const QString action =
        settingsKey == QLatin1String("web/website") ? tr("Keyharbor Website") : tr("Keyharbor Music Store");
    tellMissingSettings(action,
        { settingsKey + tr(": the page's web address, beginning with https:// or http://") +
            (address.isEmpty() ? QString()
                               : tr(" (it holds \"%1\", which is none)").arg(OutsideText::shortened(address))) },
        false);
}

void Tunelark2::menuHelpAbout()
{
    // Made when first asked for: its logo is a large picture to decode and scale, which a start
    // should not wait for.
    if (!aboutDialog)
        aboutDialog = std::make_unique<AboutDialog>();
    aboutDialog->show();
}

void Tunelark2::showWelcomeScreen()
{
    const int state = QSettings().value(QStringLiteral("generaloptions/showwelcomescreen")).toInt();
    if (state != optionOn)
        return;
    QDialog *welcome = newChildWindow(this, QSize(410, 290), tr("Welcome"));
    QVBoxLayout *layout = new QVBoxLayout(welcome);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    QTextBrowser *browser = new QTextBrowser(welcome);
    QTextDocument *document = new QTextDocument(browser);
    document->setHtml(welcomeHtml());
    browser->setDocument(document);
    layout->addWidget(browser);

    QHBoxLayout *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    QCheckBox *showAgain = new QCheckBox(tr("Show welcome screen on startup"), welcome);
    row->addStretch();
    row->addWidget(showAgain);
    row->addStretch();
    layout->addLayout(row);
    showAgain->setCheckState(Qt::CheckState(state));
    connect(showAgain, &QCheckBox::stateChanged, this, &Tunelark2::showWelcomeChanged);
    present(welcome);
}

void Tunelark2::showWelcomeChanged(int state)
{
    QSettings().setValue(QStringLiteral("generaloptions/showwelcomescreen"), state);
}
