#pragma once

#include <QString>

#include <functional>

#include "tools/cscript/automationobject.h"
#include "tools/cscript/medialibrary.h"

// One track of the library, found by its database ID. Its texts are kept in the index and written
// into the file's own tags, where the user's player reads them, once the script is done.
class MediaTrack : public AutomationObject
{
    Q_OBJECT
    Q_PROPERTY(QString Artist READ artist WRITE setArtist)
    Q_PROPERTY(QString Genre READ genre WRITE setGenre)
    Q_PROPERTY(QString Album READ album WRITE setAlbum)
    Q_PROPERTY(bool ExcludeFromShuffle READ excludeFromShuffle WRITE setExcludeFromShuffle)

public:
    MediaTrack(AutomationContext *context, int databaseId);

    Q_INVOKABLE void AddArtworkFromFile(const QString &path);

    int databaseId() const { return id; }

    QString artist();
    void setArtist(const QString &value);
    QString genre();
    void setGenre(const QString &value);
    QString album();
    void setAlbum(const QString &value);
    bool excludeFromShuffle();
    void setExcludeFromShuffle(bool value);

private:
    MediaLibrary::Track current();
    // Changes the track when it is there, may be modified and its file can take tags; the tags
    // (with the picture, when one is given) reach the file when the script is done.
    void change(const std::function<void(MediaLibrary::Track &)> &edit, const QByteArray &picture = QByteArray());

    int id;
};
