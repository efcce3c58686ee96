#pragma once

#include <QAbstractItemModel>
#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QStringList>
#include <QVariant>

#include <memory>

// Song records and drag payloads in the song-list format, written here by hand so that the tests
// pin the format rather than the program's own writer: each record one variant, one after the
// other, no count and no terminator.
namespace fixture {

inline QVariantMap songRecord(const QString &title, const QString &artist = QStringLiteral("Artist"),
                              const QString &fileBase = QStringLiteral("Album"))
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("artist"), artist},
            {QStringLiteral("sourceFileBase"), fileBase},
            {QStringLiteral("infoType"), QStringLiteral("bin")},
            {QStringLiteral("index"), 0},
            {QStringLiteral("type"), 2}};
}

inline QVariantList songRecords(const QStringList &titles)
{
    QVariantList records;
    for (const QString &title : titles)
        records << songRecord(title);
    return records;
}

inline QByteArray songListPayload(const QVariantList &records)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    for (const QVariant &record : records)
        stream << record;
    return payload;
}

inline std::unique_ptr<QMimeData> songListMime(const QByteArray &payload)
{
    auto data = std::make_unique<QMimeData>();
    data->setData(QStringLiteral("application/song.list"), payload);
    return data;
}

// The song titles of a model, row by row, as its first column shows them.
inline QStringList titles(const QAbstractItemModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row, 0).data().toString();
    return out;
}

// The titles of the records in a payload or a signal list.
inline QStringList recordTitles(const QVariantList &records)
{
    QStringList out;
    for (const QVariant &record : records)
        out << record.toMap().value(QStringLiteral("title")).toString();
    return out;
}

} // namespace fixture
