#pragma once

#include <QMap>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QVariantList>

class AlbumArchive;
class QStandardItemModel;

// Phase 1 of a sync: makes every song of a song model available as a file. A General MIDI song is
// one already; an album song is taken out of its package, with the album's cover pictures, into
// the album's folder under SongLibrary. songs() lists the records that are ready, in row order.
// The window sets every input, starts the thread, waits for it and then reads songs().
class TLExtractThread : public QThread
{
    Q_OBJECT

public:
    explicit TLExtractThread(QObject *parent = nullptr);
    ~TLExtractThread() override;

    // Any model that keeps a song record in its first column under Qt::UserRole + 1; the song
    // models of the window are such models. Neither the model nor the packages are owned: both
    // must outlive the thread.
    void setSongModel(QStandardItemModel *model);
    void setAlbumPackages(QMap<QString, AlbumArchive *> *packages);
    void setSongLibraryPath(const QString &path);
    void setTitle(const QString &title);
    QVariantList songs();

    // The progress label of all three sync phases, left-aligned in 80 characters; a long name is
    // shortened.
    static QString preparingText(const QString &name, int phase, int phases);

    // Whether an album key names one folder directly under SongLibrary (or WavLibrary). A key that
    // is empty, "." or "..", or that holds a separator, would name the library itself, its parent
    // or a folder further down, where the other phases never look or that is no album's at all;
    // one that ends in ".wav" could be the name of a General MIDI song's WAV beside the album
    // folders in WavLibrary.
    static bool isAlbumFolderName(const QString &key);

public slots:
    void cancel();

signals:
    void newProgressRange(int min, int max);
    void newProgressText(QString text);
    void newProgressValue(int value);
    // For the window's warning slot; nothing the job meets is worth a box of its own.
    void warningMessage(QString title, QString message);

protected:
    void run() override;

private:
    void prepareSongs();
    bool isCancelled();

    bool cancelled = false;
    QString labelTitle;
    QMap<QString, AlbumArchive *> *albumPackages = nullptr;
    QStandardItemModel *songModel = nullptr;
    QMutex mutex;
    QVariantList preparedSongs;
    QString songLibraryPath;
};
