#pragma once

#include <QStandardItemModel>
#include <QVariant>
#include <QVariantList>

// One row per song (Title, Artist, File) with the whole song record kept in the row's first item.
// The model also owns the one drag format of the program, "application/song.list": the records of
// a drag written one after the other as variants, with no count and no terminator.
class TLSongModel : public QStandardItemModel
{
    Q_OBJECT

public:
    // The role under which column 0 holds the song record.
    static constexpr int SongInfoRole = Qt::UserRole + 1;
    static const char *const SongListMimeType;

    explicit TLSongModel(QObject *parent = nullptr);
    ~TLSongModel() override;

    void insertSong(int row, const QVariant &songInfo, Qt::ItemFlags flags);
    void appendSong(const QVariant &songInfo, Qt::ItemFlags flags);
    void setSupportedDropActions(Qt::DropActions actions);

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    Qt::DropActions supportedDropActions() const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The payload of a drag, and the records back out of one. Any program can offer data under
    // our type, so the reader stops at the first record it cannot read and keeps only maps.
    static QByteArray writeSongList(const QVariantList &songs);
    static QVariantList readSongList(const QByteArray &payload);

private:
    Qt::DropActions dropActions;
};
