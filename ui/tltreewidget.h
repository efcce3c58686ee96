#pragma once

#include <QTreeWidget>
#include <QVariant>

// The media bar: songs dragged from a song view can be dropped onto a playlist item, one signal
// per song, which the window turns into rows of that playlist.
class TLTreeWidget : public QTreeWidget
{
    Q_OBJECT

public:
    explicit TLTreeWidget(QWidget *parent = nullptr);
    ~TLTreeWidget() override;

signals:
    void songDroppedOnPlaylist(QString playlistName, QVariant songInfo);

protected:
    QStringList mimeTypes() const override;
    bool dropMimeData(QTreeWidgetItem *parent, int index, const QMimeData *data, Qt::DropAction action) override;
};
