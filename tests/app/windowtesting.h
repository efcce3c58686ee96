#pragma once

#include <QDir>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QMap>
#include <QMessageBox>
#include <QModelIndex>
#include <QObject>
#include <QSettings>
#include <QStandardItemModel>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/tunelark2.h"
#include "tests/support/albumpackagewriter.h"
#include "tests/support/smfbuilder.h"
#include "tests/ui/dialogtesting.h"

// What the window tests share: a home folder and a settings store of their own, and a person who
// answers the window's prompts from a script and remembers what was asked.
namespace windowtesting {

struct Box {
    QMessageBox::Icon icon;
    QWidget *parent;
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format = Qt::PlainText;

    // The text as the box shows it: rich text rendered, plain text as it is.
    QString shown() const
    {
        if (format != Qt::RichText)
            return text;
        QTextDocument document;
        document.setHtml(text);
        return document.toPlainText();
    }
};

struct TextQuestion {
    QWidget *parent;
    QString title;
    QString label;
};

// A temporary home folder (so the music folder, and with it the default data folder, lies in it)
// and a temporary settings store. Keep it alive while the window lives.
class ScratchHome
{
public:
    ScratchHome()
    {
        qputenv("HOME", QFile::encodeName(home.path()));
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_MUSIC_DIR");
    }

    bool isValid() const { return home.isValid() && settings.isValid(); }
    QString path() const { return home.path(); }
    QString filePath(const QString &name) const { return home.filePath(name); }

private:
    QTemporaryDir home;
    dialogtesting::ScratchSettings settings;
};

// Stands in for the person at the window. Answers are used in order; a box asked for when no
// answer is left gets Cancel, so a forgotten question never closes anything.
class Person
{
public:
    QList<Box> boxes;
    QList<QMessageBox::StandardButton> answers;
    QList<QUrl> openedUrls;
    // Typed into one-line text questions in order; with none left the question is cancelled.
    QStringList texts;
    QList<TextQuestion> textQuestions;
    // Runs a modal dialog: what the person does in it, then the dialog's result.
    std::function<void(QDialog *)> inDialog;
    QList<QDialog *> dialogsRun;

    Tunelark2::Prompts prompts()
    {
        Tunelark2::Prompts answered;
        answered.messageBox = [this](QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
                                  Qt::TextFormat format, QMessageBox::StandardButtons buttons) {
            boxes << Box { icon, parent, title, text, buttons, format };
            return answers.isEmpty() ? QMessageBox::Cancel : answers.takeFirst();
        };
        answered.getText = [this](QWidget *parent, const QString &title, const QString &label, bool *ok) {
            textQuestions << TextQuestion{parent, title, label};
            *ok = !texts.isEmpty();
            return texts.isEmpty() ? QString() : texts.takeFirst();
        };
        answered.openFileNames = [](QWidget *, const QString &, const QString &, const QString &) {
            return QStringList();
        };
        answered.openFileName = [](QWidget *, const QString &, const QString &, const QString &) {
            return QString();
        };
        answered.runDialog = [this](QDialog *dialog) {
            dialogsRun << dialog;
            if (inDialog)
                inDialog(dialog);
            return dialog->result();
        };
        answered.printDialog = [](QPrinter &, QWidget *, const QString &) { return false; };
        answered.openUrl = [this](const QUrl &url) {
            openedUrls << url;
            return true;
        };
        return answered;
    }
};

// A General MIDI song: one track with the title as its track name (none when empty) and one note.
inline QByteArray midiSong(const QByteArray &title, int note = 60)
{
    fixture::SmfTrack track;
    if (!title.isEmpty())
        track.event(0, QByteArray::fromHex("ff03") + fixture::varLen(quint32(title.size())) + title);
    track.event(0, fixture::bytes({0x90, note, 100})).event(480, fixture::bytes({0x80, note, 0})).endOfTrack();
    return fixture::smfFile(0, 480, QList<fixture::SmfTrack>{track});
}

// The window's data folder, named in the settings before the window starts, with its Library and
// SongLibrary folders. fill() puts in the standard library: a Keyharbor album whose file name
// holds a dot, a Duotrack album whose extension is in capitals, and General MIDI files with a
// track name and without one.
class DataFolder
{
public:
    static constexpr const char *keyharborKey = "Best.Of";
    static constexpr const char *duotrackKey = "Live";

    explicit DataFolder(const QString &path)
        : root(path)
    {
        QDir().mkpath(library());
        QDir().mkpath(songLibrary());
        QSettings().setValue(QStringLiteral("folder/tunelark"), path);
    }

    QString path() const { return root; }
    QString library() const { return root + QLatin1String("/Library"); }
    QString songLibrary() const { return root + QLatin1String("/SongLibrary"); }
    QString wavLibrary() const { return root + QLatin1String("/WavLibrary"); }

    // The file's path, or an empty text when it could not be written.
    QString addPackage(const QString &fileName, const QByteArray &bytes) const
    {
        return write(library() + QLatin1Char('/') + fileName, bytes);
    }
    QString addMidi(const QString &fileName, const QByteArray &title = QByteArray(), int note = 60) const
    {
        return write(songLibrary() + QLatin1Char('/') + fileName, midiSong(title, note));
    }

    bool fill() const
    {
        return !addPackage(QStringLiteral("Best.Of.lbin"),
                           fixture::keyharborAlbum("12345", "Greatest Hits", "Jazz", {"Moon River", "Night and Day",
                                                                                      "Misty"}))
                    .isEmpty()
            && !addPackage(QStringLiteral("Live.LBIN"),
                           fixture::duotrackAlbum("Live at the Quay", "The Harbour Band", "Pop", "DT-7",
                                                  {"Opening", "Encore"}))
                    .isEmpty()
            && !addMidi(QStringLiteral("Minuet.mid"), "Minuet in G", 62).isEmpty()
            && !addMidi(QStringLiteral("My.Song.mid"), QByteArray(), 64).isEmpty();
    }

private:
    static QString write(const QString &path, const QByteArray &bytes)
    {
        return fixture::writeFile(path, bytes) ? path : QString();
    }

    QString root;
};

// The window's private operations and members, for the tests that need more than its widgets.
class Probe
{
public:
    explicit Probe(Tunelark2 &window)
        : w(window)
    {
    }

    QVariant makeBinSongInfo(AlbumArchive *archive, int index) const { return w.makeBinSongInfo(archive, index); }
    QVariant makeMidiSongInfo(CMidiFileParser *reader) const { return w.makeMidiSongInfo(reader); }
    QVariantList songInfos(QStandardItemModel *model) const { return w.songInfos(model); }
    void loadAlbumLibrary() { w.loadAlbumLibrary(); }
    QString listingCacheFile() const { return w.listingCacheFile(); }
    void loadMidiLibrary() { w.loadMidiLibrary(); }
    void albumSelected(const QModelIndex &index) { w.albumSelected(index); }
    bool removeDirectoryTree(const QString &path) { return w.removeDirectoryTree(path); }
    void addPlaylist(const QString &name) { w.addPlaylist(name); }

    const QMap<QString, AlbumArchive *> &albumPackages() const { return w.albumPackages; }
    QStandardItemModel &albumModel() { return w.albumModel; }
    TLSongModel &albumSongModel() { return w.albumSongModel; }
    TLSongModel &generalMidiModel() { return w.generalMidiModel; }
    const QMap<QString, TLSongModel *> &playlists() const { return w.playlists; }

private:
    Tunelark2 &w;
};

// What a window test keeps from one test function to the next: a home with settings of its own, the
// welcome screen off, a data folder "Data" in that home, the person, and the window with its probe.
// A test class derives from it and calls startTest() in init() and endTest() in cleanup().
class WindowTest : public QObject
{
protected:
    void startTest()
    {
        home = std::make_unique<ScratchHome>();
        QVERIFY(home->isValid());
        QSettings().setValue(QStringLiteral("generaloptions/showwelcomescreen"), 0);
        data = std::make_unique<DataFolder>(home->filePath(QStringLiteral("Data")));
        person = Person();
    }

    void endTest()
    {
        probe.reset();
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        data.reset();
        home.reset();
    }

    // A window built on the current settings and data folder, its prompts answered by the person.
    Tunelark2 &buildWindow()
    {
        probe.reset();
        window = std::make_unique<Tunelark2>();
        window->setPrompts(person.prompts());
        probe = std::make_unique<Probe>(*window);
        return *window;
    }

    std::unique_ptr<ScratchHome> home;
    std::unique_ptr<DataFolder> data;
    Person person;
    std::unique_ptr<Tunelark2> window;
    std::unique_ptr<Probe> probe;
};

} // namespace windowtesting
