#pragma once

#include <QDateTime>
#include <QDir>
#include <QMainWindow>
#include <QMap>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>

#include "app/storepassword.h"
#include "engine/package/packagestamp.h"
#include "ui/metainfo.h"
#include "ui/preferences.h"
#include "ui/tlprinter.h"
#include "ui/tlsongmodel.h"
#include "ui/tltableview.h"
#include "ui_tunelark2.h"

class AboutDialog;
class AlbumArchive;
class ListingCache;
class QAbstractItemView;
class CMidiFileParser;
class QAction;
class QCloseEvent;
class QDialog;
class QFileInfo;
class QItemSelectionModel;
class QToolBar;
class QTreeWidgetItem;

namespace windowtesting {
class Probe;
}

// The main window: the library of albums, General MIDI songs, downloads and playlists, and the
// slots behind every menu entry and tool bar button. It is built whole, library read, before it is
// first shown. The long actions run one worker thread at a time and wait for it in the window's
// own slot, so a slot returns only when its work is done.
//
// The window's slots are implemented by area: tunelark2.cpp (life, form, settings, help, welcome),
// tunelark2library.cpp (song records, album and General MIDI library), tunelark2playlists.cpp
// (media bar, playlists, Edit menu), tunelark2sync.cpp (conversion and sync), tunelark2store.cpp
// (import and store downloads) and tunelark2printing.cpp (printing).
class Tunelark2 : public QMainWindow
{
    Q_OBJECT
    // The window tests reach the private operations through it.
    friend class windowtesting::Probe;

public:
    // Every step that needs a person. The real program shows the boxes; tests answer them. A
    // member left empty in setPrompts keeps what it was.
    struct Prompts {
        // A modal message box with the window as parent: icon Question, Warning, Critical or
        // Information, the given buttons and no default button. The text is read in the given
        // format, never guessed: Qt::RichText for a text with markup of ours, whose outside parts
        // are escaped, Qt::PlainText for every other. Returns the button pressed, or NoButton (or
        // the escape button) when the box was closed another way.
        std::function<QMessageBox::StandardButton(QMessageBox::Icon icon, QWidget *parent, const QString &title,
            const QString &text, Qt::TextFormat format, QMessageBox::StandardButtons buttons)>
            messageBox;
        // A one-line text question; *ok tells whether it was accepted.
        std::function<QString(QWidget *parent, const QString &title, const QString &label, bool *ok)> getText;
        // Existing files to open, several or one; empty when the dialog was cancelled.
        std::function<QStringList(QWidget *parent, const QString &caption, const QString &folder,
                                  const QString &filter)>
            openFileNames;
        std::function<QString(QWidget *parent, const QString &caption, const QString &folder,
                              const QString &filter)>
            openFileName;
        // Runs a dialog modally (the Preferences, the label position dialog) and returns its result.
        std::function<int(QDialog *dialog)> runDialog;
        // Handed to every label printer; the platform's print dialog when empty.
        TLPrinter::PrintDialog printDialog;
        // Opens a web address in the desktop's browser; false when none could be started.
        std::function<bool(const QUrl &url)> openUrl;
        // Carries songs dragged out of SongTable or playlistView to where they are dropped;
        // the window system's drag when empty.
        TLTableView::DragRunner drag;
        // Holds the store password; the desktop's keyring, which may first ask the person to
        // unlock it. Taken in setPrompts when its read is set; either is asked no more for the
        // rest of the run once it has refused.
        StorePassword::Keyring keyring;
    };

    explicit Tunelark2(QWidget *parent = nullptr);
    ~Tunelark2() override;

    void setPrompts(const Prompts &prompts);

    // An outside text (an album's title, artist or catalog id, a song, file, playlist or store
    // name, an error string) as a part of a box text with markup of ours: it shows as the text it
    // is, whatever markup it looks like, and a long one shortened (OutsideText). A title such as
    // <img src="/dev/zero"> would otherwise have the box load that file as a picture. A plain box
    // takes its outside parts through OutsideText::shortened.
    static QString asText(const QString &outside);

public slots:
    // Shows the window, then the welcome screen when its option is on.
    void show();

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    void albumSelected(QModelIndex index);
    void cancel();
    void criticalMessage(QString title, QString message);
    void mediaBarItemActivated(QTreeWidgetItem *item, int column);
    void mediaBarItemChanged(QTreeWidgetItem *item, int column);
    void mediaBarItemDoubleClicked(QTreeWidgetItem *item, int column);
    void menuActionsCheckForDownloads();
    void menuActionsDownloadSelectedAlbum();
    void menuActionsPrintCdInsert();
    void menuActionsPrintCdLabel();
    void menuActionsSyncToiTunes();
    void menuEditDelete();
    void menuEditSelectAll();
    void menuEditSelectNone();
    void menuFileAddPlaylist();
    void menuFileImportToLibrary();
    void menuHelpAbout();
    void menuHelpHelp();
    void menuHelpKeyharborStore();
    void menuHelpKeyharborWebsite();
    void menuWindowMinimize();
    void menuWindowPreferences();
    void playlistGotSongInfo(QString playlistName, QVariant songInfo);
    void removeSelectedPlaylist();
    void showWelcomeChanged(int state);
    void warningMessage(QString title, QString message);

private:
    // Form and connections.
    void connectMenuActions();
    void createActions();
    void connectPlaylistButtons();
    void setupTables();
    void connectMediaBar();

    // Settings, data folders, help and welcome.
    void readSettings();
    // The store's address and user name; the password is read when a store action needs it.
    void readStoreSettings();
    // The store's address with the account's user name and password.
    QUrl storeLoginUrl();
    // False, after one information box that names each store setting without a value and where
    // it lives, when the action cannot reach the store for want of one.
    bool storeSettingsGiven(const QString &action);
    // The information box of an action that needs settings which hold nothing usable: each line
    // names a setting and what belongs in it.
    void tellMissingSettings(const QString &action, const QStringList &settings, bool password);
    void createDataFolders();
    // Removes what killed work left in the data folder: the work files of downloads, imports,
    // extractions and conversions whose process no longer runs.
    void removeStaleWork();
    void showWelcomeScreen();
    void openWebPage(const QString &settingsKey);

    // The module-wide cancel request of the conversion phase.
    static bool isCancelRequested();
    static void clearCancelRequest();

    // The one way to every message box: the seam's box with the window as parent. A text is plain
    // unless it says otherwise; one with markup of ours is Qt::RichText, and every outside part of
    // it went through asText.
    QMessageBox::StandardButton askPerson(QMessageBox::Icon icon, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons, Qt::TextFormat format = Qt::PlainText);
    // One question of a deletion that goes item by item (Yes, Yes to All, No, No to All), asked
    // only until Yes to All was answered; its text is rich text. Yes to All sets yesToAll; No or a
    // closed box skip the item; No to All stops.
    enum class OneByOne { Delete, Skip, Stop };
    OneByOne askOneByOne(const QString &title, const QString &text, bool &yesToAll);

    // Song records.
    QVariant makeBinSongInfo(AlbumArchive *archive, int index) const;
    QVariant makeMidiSongInfo(CMidiFileParser *reader) const;
    QVariantList songInfos(QStandardItemModel *model) const;

    // Album library and General MIDI library.
    void loadAlbumLibrary();
    void loadMidiLibrary();
    void deleteSelectedAlbums();
    bool removeDirectoryTree(const QString &path);
    // The package object of an album file, kept only while the file stays the same one.
    AlbumArchive *albumPackageFor(const QString &key, const QFileInfo &file);
    // Where the listings of the packages read before are kept between starts; empty when the
    // platform gives no cache folder.
    QString listingCacheFile() const;
    // Puts the listings of the albums held now into the cache, forgets those of files gone and
    // writes the cache when that changed it.
    void keepListings(ListingCache &cache, const QString &cacheFile);
    // False, after telling the person, when the album key cannot name a folder of its own under
    // SongLibrary or WavLibrary: such an album's folders are never made, filled or deleted.
    bool albumKeyNamesFolder(const QString &key);

    // Playlists and the Edit menu.
    // A playlist of the media bar: a child of its "PLAYLISTS" item.
    static bool isPlaylistItem(const QTreeWidgetItem *item);
    void addPlaylist(QString name);
    void renamePlaylistModel(QString oldName, QString newName);
    void deleteSelectedSongs();
    // playlistView shows the General MIDI list, a playlist or nothing.
    void showInPlaylistView(QAbstractItemModel *model);
    // The first of AlbumTable, playlistView and SongTable that has the keyboard focus.
    QAbstractItemView *focusedSongView() const;

    // Conversion and sync.
    QVariantList convertSongsToWav(const QVariantList &songs, const QString &title);
    int convertAlbumSong(const QString &source, const QString &target);
    int convertMidiSong(const QString &source, const QString &target);
    int convertAudioSong(const QVariant &songInfo, const QString &source, const QString &target);
    int syncSongsToItunes(TLSongModel *model, const QString &playlistName, const QString &title);
    QVariantList extractSongs(TLSongModel *model, const QString &title);

    // Printing: CD labels (or else CD case inserts) for the albums or playlists of the focused view.
    void printFocusedSelection(bool cdLabel);

    // Import. Returns one line for each package that could not be imported, saying why.
    QStringList importAlbumPackages(const QStringList &files);

    Ui_Tunelark2Class ui;
    std::unique_ptr<AboutDialog> aboutDialog;
    Preferences preferences;
    MetaInfo metaInfo;
    QToolBar *actionsToolBar = nullptr;
    QAction *checkForDownloadsAction = nullptr;
    QAction *downloadAlbumAction = nullptr;
    QAction *helpAction = nullptr;
    QAction *importAction = nullptr;
    QAction *syncAction = nullptr;
    QMap<QString, AlbumArchive *> albumPackages;
    // The library file each package object was made from, as it was then: an album replaced under
    // the same name gets a new object.
    struct PackageFile {
        QString path;
        // Unset when the file could not be looked at; such a file is read afresh every time.
        bool stamped = false;
        PackageStamp stamp;
    };
    QMap<QString, PackageFile> albumPackageFiles;
    QDir downloadDir;
    QDir libraryDir;
    QDir dataDir;
    QDir songLibraryDir;
    QDir wavLibraryDir;
    QDir itunesDir;
    QStandardItemModel albumModel;
    TLSongModel generalMidiModel;
    TLSongModel albumSongModel;
    QItemSelectionModel *albumTableSelection = nullptr;
    QMap<QString, TLSongModel *> playlists;
    QString editedPlaylistName;
    QUrl storeUrl;
    bool storePasswordRead = false;
    QString lastAudioFolder;
    int outputFormat = 0;
    bool cancelled = false;
    // A lock that cannot be taken at all ended the sync: the albums after it are not tried, each
    // only to fail on the same lock with a box of its own.
    bool syncEnded = false;
    Prompts prompts;
};
