#pragma once

#include <QDir>
#include <QMutex>
#include <QString>
#include <QThread>

// Adds one album package to the album library: copies it into the Library folder under its own
// name with every ".bin" made ".lbin", the form the library scan lists. A package that is already
// there is left alone, and one that the package reader cannot list, that holds no songs, whose
// library name the scan would not list or whose album key can name no folder, never takes its
// library name. A started import always runs to its end; the window stops between files.
class TLImportThread : public QThread
{
    Q_OBJECT

public:
    explicit TLImportThread(QObject *parent = nullptr);
    ~TLImportThread() override;

    void setFileName(const QString &fileName);
    void setLibraryDir(const QDir &dir);

    // Read after the thread has finished: why the package could not be copied into the library,
    // in words for the user; empty when it was copied or was there already.
    QString errorString() const;
    // Read after the thread has finished: the library held the album already, so nothing was
    // copied and the library keeps its own copy.
    bool alreadyInLibrary() const;

    // The name under which a package lies in the Library folder.
    static QString libraryFileName(const QString &packageFileName);
    // The album key of a library file, by which the window and the sync know its album: the name
    // without its last extension ("Best.Of" for "Best.Of.lbin").
    static QString albumKeyOf(const QString &libraryFileName);
    // Whether the album key of a library file by that name can name the album's folders, by the
    // sync's own rule: ".lbin", "..lbin" and "...lbin" give keys that name none.
    static bool keyNamesFolder(const QString &libraryFileName);
    // The files of the Library folder that the album table lists, as a pattern for QDir, whose
    // letter case does not count.
    static QString libraryNamePattern();
    // Whether the album table lists a file of the Library folder by that name.
    static bool isListedName(const QString &libraryFileName);

public slots:
    void cancel();

signals:
    // A copy that failed, for the window's critical slot: title and plain text.
    void criticalMessage(QString title, QString message);
    void newProgressRange(int min, int max);
    void newProgressText(QString text);
    void newProgressValue(int value);
    void warningMessage(QString title, QString message);

protected:
    void run() override;

private:
    void fail(const QString &packageName, const QString &libraryPath, const QString &reason);

    bool cancelled = false;
    QString packageFile;
    QDir libraryDir;
    QString failure;
    bool skipped = false;
    mutable QMutex mutex;
};
