#pragma once

#include <QString>
#include <QVariantMap>

// The texts of the five programs that the media-library bridge runs with the script host, one per
// step. Each program talks to the library's automation object, prints what the bridge reads back
// and ends with an exit code that names its outcome; the bridge writes one at a time into its
// script file.
class ITunesScriptWriter
{
public:
    // The four numbers by which the library finds an object again in a later script.
    struct ObjectIds
    {
        int sourceId = 0;
        int playlistId = 0;
        int trackId = 0;
        int trackDatabaseId = 0;
    };

    static QString versionScript();
    static QString deleteScript(const QString &playlistName);
    static QString createScript(const QString &playlistName);
    // encoderMode 0 adds the song's file as it is, 1 converts it to MP3, 2 to AAC. The cover
    // picture is looked for under dataFolder now, while the script is written.
    static QString songScript(const ObjectIds &playlist, int encoderMode, const QVariantMap &song,
                              const QString &dataFolder);
    // After a failed song, removeWhenEmpty: a playlist left without tracks is deleted rather than
    // shown.
    static QString finalScript(
        const ObjectIds &playlist, const QString &savedEncoderName, bool removeWhenEmpty = false);

    // text as a double-quoted string literal that ends nowhere but at its closing quote: besides
    // the backslash, the quote and the line ends, every character that is not printable ASCII is
    // written as a \uXXXX escape, so the script file is plain ASCII whatever the text holds.
    static QString quoted(const QString &text);

    // The cover picture of a converted song, or an empty string when the song's catalog id has no
    // digits or the picture does not exist.
    static QString coverPath(const QVariantMap &song, const QString &dataFolder);
};
