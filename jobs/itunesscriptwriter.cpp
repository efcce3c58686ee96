#include "jobs/itunesscriptwriter.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

namespace {

// The error numbers a script tells apart, as the unsigned hexadecimal text its catch block makes
// of them, and the exit codes they become.
struct ErrorExit
{
    const char *hex;
    int exitCode;
};

const ErrorExit libraryUnreachable = {"80070003", 3};
const ErrorExit indexUnreadable = { "80070570", 9 };
const ErrorExit libraryLocked = { "80070021", 10 };
const ErrorExit indexTooLarge = { "800700DF", 11 };
const ErrorExit missingObject = {"800A01A8", 1};
const ErrorExit trackNotModifiable = {"A0040203", 7};
const ErrorExit songWaitTimeout = {"102", 2};
const int otherErrorExit = 8;

// The song script's own wait for an add or a conversion, and its steps.
const int songWaitMsecs = 300000;
const int songWaitStepMsecs = 50;
const int retrySleepMsecs = 1000;
const int propertyRetries = 5;

class Script
{
public:
    Script &line(const QString &text)
    {
        lines << QString(depth * 4, QLatin1Char(' ')) + text;
        return *this;
    }
    Script &open(const QString &text)
    {
        line(text + QStringLiteral(" {"));
        ++depth;
        return *this;
    }
    Script &close(const QString &text = QString())
    {
        --depth;
        return line(QStringLiteral("}") + text);
    }
    // "} else {" and the like: ends one block and opens the next.
    Script &reopen(const QString &text)
    {
        --depth;
        line(QStringLiteral("} ") + text + QStringLiteral(" {"));
        ++depth;
        return *this;
    }
    QString text() const { return lines.join(QLatin1Char('\n')) + QLatin1Char('\n'); }

private:
    QStringList lines;
    int depth = 0;
};

// Numbers learn toHex, unless they know it already.
void toHexBlock(Script &script)
{
    script.open(QStringLiteral("if (!Number.prototype.toHex)"))
        .open(QStringLiteral("Number.prototype.toHex = function ()"))
        .line(QStringLiteral("var value = Number(this);"))
        .open(QStringLiteral("if (value < 0)"))
        .line(QStringLiteral("value += 4294967296;"))
        .close()
        .line(QStringLiteral("return value.toString(16).toUpperCase();"))
        .close(QStringLiteral(";"))
        .line(QStringLiteral("Number.prototype.toHex._funcName = \"Number#toHex\";"))
        .close();
}

// The whole program: the body inside the try block, the catch block turning the error number
// into the exit code, and the quit. The version and delete scripts convert with Int2Hex, defined
// after the quit; the others with toHex, which numbers learn first.
QString program(const Script &body, const QList<ErrorExit> &errors, bool withInt2Hex)
{
    Script script;
    if (!withInt2Hex)
        toHexBlock(script);
    script.line(QStringLiteral("var eCode = 0;")).open(QStringLiteral("try"));
    for (const QString &bodyLine : body.text().split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        script.line(bodyLine);
    // A thrown value without a number counts as any other error, never as success.
    script.reopen(QStringLiteral("catch (e)"))
        .line(QStringLiteral("var errorNumber = (e && typeof e.number == \"number\") ? e.number : 0;"))
        .line(withInt2Hex ? QStringLiteral("var errorHex = Int2Hex(errorNumber);")
                          : QStringLiteral("var errorHex = errorNumber.toHex();"));
    for (int i = 0; i < errors.size(); ++i) {
        const QString test = QStringLiteral("if (errorHex == \"%1\")").arg(QLatin1String(errors[i].hex));
        if (i == 0)
            script.open(test);
        else
            script.reopen(QStringLiteral("else ") + test);
        script.line(QStringLiteral("eCode = %1;").arg(errors[i].exitCode));
    }
    script.reopen(QStringLiteral("else"))
        .line(QStringLiteral("eCode = %1;").arg(otherErrorExit))
        .close()
        .close()
        .line(QStringLiteral("WScript.Quit(eCode);"));
    if (withInt2Hex) {
        script.open(QStringLiteral("function Int2Hex(num)"))
            .open(QStringLiteral("if (num < 0)"))
            .line(QStringLiteral("num += 4294967296;"))
            .close()
            .line(QStringLiteral("return num.toString(16).toUpperCase();"))
            .close();
    }
    return script.text();
}

void createApplication(Script &body)
{
    body.line(QStringLiteral("var iTunesApp = WScript.CreateObject(\"iTunes.Application\");"));
}

void findPlaylist(Script &body, const ITunesScriptWriter::ObjectIds &ids)
{
    body.line(QStringLiteral("var newPlaylist = iTunesApp.GetITObjectByID(%1, %2, %3, %4);")
                  .arg(ids.sourceId)
                  .arg(ids.playlistId)
                  .arg(ids.trackId)
                  .arg(ids.trackDatabaseId));
}

// One property of the new track, tried five times a second apart; a property the library keeps
// refusing is given up without failing the song.
void retried(Script &body, const QString &statement)
{
    body.line(QStringLiteral("retries = %1;").arg(propertyRetries))
        .open(QStringLiteral("while (retries > 0)"))
        .open(QStringLiteral("try"))
        .line(statement)
        .line(QStringLiteral("break;"))
        .reopen(QStringLiteral("catch (retryError)"))
        .line(QStringLiteral("retries--;"))
        .line(QStringLiteral("WScript.Sleep(retrySleep);"))
        .close()
        .close();
}

QString nativePath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

} // namespace

QString ITunesScriptWriter::quoted(const QString &text)
{
    QString literal;
    literal.reserve(text.size() + 2);
    literal += QLatin1Char('"');
    for (const QChar c : text) {
        const ushort code = c.unicode();
        if (c == QLatin1Char('\\'))
            literal += QStringLiteral("\\\\");
        else if (c == QLatin1Char('"'))
            literal += QStringLiteral("\\\"");
        else if (c == QLatin1Char('\r'))
            literal += QStringLiteral("\\r");
        else if (c == QLatin1Char('\n'))
            literal += QStringLiteral("\\n");
        else if (code < 0x20 || code > 0x7E)
            literal += QStringLiteral("\\u") + QStringLiteral("%1").arg(code, 4, 16, QLatin1Char('0')).toUpper();
        else
            literal += c;
    }
    literal += QLatin1Char('"');
    return literal;
}

QString ITunesScriptWriter::versionScript()
{
    Script body;
    createApplication(body);
    body.line(QStringLiteral("WScript.Echo(iTunesApp.Version);"));
    return program(body, { libraryUnreachable, indexUnreadable, libraryLocked, indexTooLarge }, true);
}

QString ITunesScriptWriter::deleteScript(const QString &playlistName)
{
    // The playlists are collected first and deleted afterwards, so the deletions cannot disturb
    // the walk through the collection.
    Script body;
    createApplication(body);
    body.line(QStringLiteral("var playlists = iTunesApp.LibrarySource.Playlists;"))
        .line(QStringLiteral("var playlistName = %1;").arg(quoted(playlistName)))
        .line(QStringLiteral("var doomed = new Array();"))
        .open(QStringLiteral("for (var i = 1; i <= playlists.Count; i++)"))
        .line(QStringLiteral("var playlist = playlists.Item(i);"))
        .open(QStringLiteral("if (playlist.Name == playlistName)"))
        .line(QStringLiteral("doomed.push(playlist);"))
        .close()
        .close()
        .open(QStringLiteral("for (var j = 0; j < doomed.length; j++)"))
        .line(QStringLiteral("doomed[j].Delete();"))
        .close();
    return program(body, { libraryUnreachable, indexUnreadable, libraryLocked, indexTooLarge }, true);
}

QString ITunesScriptWriter::createScript(const QString &playlistName)
{
    // The encoder selected now is printed first: the final script selects it again.
    Script body;
    createApplication(body);
    body.line(QStringLiteral("var newPlaylist = iTunesApp.CreatePlaylist(%1);").arg(quoted(playlistName)))
        .line(QStringLiteral("WScript.Echo(iTunesApp.CurrentEncoder.Name + \"|\" + newPlaylist.SourceID + \"|\" "
                             "+ newPlaylist.PlaylistID + \"|\" + newPlaylist.TrackID + \"|\" "
                             "+ newPlaylist.TrackDatabaseID);"));
    return program(body, { libraryUnreachable, indexUnreadable, libraryLocked, indexTooLarge }, false);
}

QString ITunesScriptWriter::coverPath(const QVariantMap &song, const QString &dataFolder)
{
    static const QRegularExpression digits(QStringLiteral("(\\d+)"));
    const QRegularExpressionMatch match = digits.match(song.value(QStringLiteral("catalogId")).toString());
    if (!match.hasMatch())
        return QString();
    const QString path = dataFolder + QStringLiteral("/SongLibrary/") + song.value(QStringLiteral("sourceFileBase")).toString()
        + QStringLiteral("/cover") + match.captured(1) + QStringLiteral(".jpg");
    return QFileInfo(path).isFile() ? path : QString();
}

QString ITunesScriptWriter::songScript(const ObjectIds &playlist, int encoderMode, const QVariantMap &song,
                                       const QString &dataFolder)
{
    const bool converting = encoderMode == 1 || encoderMode == 2;
    Script body;
    createApplication(body);
    findPlaylist(body, playlist);
    body.line(QStringLiteral("var newFilePath = %1;").arg(quoted(nativePath(song.value(QStringLiteral("output")).toString()))))
        .line(QStringLiteral("var operationStatus;"));
    if (converting) {
        const QString encoder = encoderMode == 1 ? QStringLiteral("MP3 Encoder") : QStringLiteral("AAC Encoder");
        body.line(QStringLiteral("iTunesApp.CurrentEncoder = iTunesApp.Encoders.ItemByName(%1);").arg(quoted(encoder)))
            .line(QStringLiteral("operationStatus = iTunesApp.ConvertFile(newFilePath);"));
    } else {
        body.line(QStringLiteral("operationStatus = newPlaylist.AddFile(newFilePath);"));
    }
    // The library adds and converts in the background; the script waits for it in small steps.
    body.line(QStringLiteral("var waitLeft = %1;").arg(songWaitMsecs))
        .open(QStringLiteral("while (operationStatus.InProgress)"))
        .open(QStringLiteral("if (waitLeft <= 0)"))
        .line(QStringLiteral("var timeoutError = new Error(\"Wait timeout.\");"))
        .line(QStringLiteral("timeoutError.number = 258;"))
        .line(QStringLiteral("timeoutError.description = \"Wait timeout.\";"))
        .line(QStringLiteral("throw timeoutError;"))
        .close()
        .line(QStringLiteral("WScript.Sleep(%1);").arg(songWaitStepMsecs))
        .line(QStringLiteral("waitLeft -= %1;").arg(songWaitStepMsecs))
        .close()
        .line(QStringLiteral("WScript.Sleep(%1);").arg(songWaitStepMsecs))
        .line(QStringLiteral("var newTrack = operationStatus.Tracks.Item(1);"));
    // A converted file lands in the library only; it joins the playlist here.
    if (converting)
        body.line(QStringLiteral("newPlaylist.AddTrack(newTrack);"));

    body.line(QStringLiteral("var retrySleep = %1;").arg(retrySleepMsecs)).line(QStringLiteral("var retries;"));
    retried(body, QStringLiteral("newTrack.Artist = %1;").arg(quoted(song.value(QStringLiteral("artist")).toString())));
    retried(body, QStringLiteral("newTrack.Genre = %1;").arg(quoted(song.value(QStringLiteral("genre")).toString())));
    retried(body, QStringLiteral("newTrack.ExcludeFromShuffle = true;"));
    if (song.value(QStringLiteral("infoType")).toString() == QLatin1String("bin")) {
        const QString album = song.value(QStringLiteral("album")).toString() + QStringLiteral(" (")
            + song.value(QStringLiteral("catalogId")).toString() + QLatin1Char(')');
        retried(body, QStringLiteral("newTrack.Album = %1;").arg(quoted(album)));
    }
    // A WAV added as it is gets no artwork.
    const QString cover = converting ? coverPath(song, dataFolder) : QString();
    if (!cover.isEmpty())
        retried(body, QStringLiteral("newTrack.AddArtworkFromFile(%1);").arg(quoted(nativePath(cover))));

    return program(body,
        { libraryUnreachable, indexUnreadable, libraryLocked, indexTooLarge, missingObject, trackNotModifiable,
            songWaitTimeout },
        false);
}

QString ITunesScriptWriter::finalScript(
    const ObjectIds &playlist, const QString &savedEncoderName, bool removeWhenEmpty)
{
    // The count goes out before the window and the encoder are touched: a failure there still
    // leaves the count on standard output. The removal of an empty playlist comes last, so a step
    // that fails has never removed it.
    Script body;
    createApplication(body);
    findPlaylist(body, playlist);
    body.open(QStringLiteral("if (newPlaylist)"))
        .line(QStringLiteral("WScript.Echo(newPlaylist.Tracks.Count);"))
        .reopen(QStringLiteral("else"))
        .line(QStringLiteral("WScript.Echo(\"0\");"))
        .close();
    body.line(
        QStringLiteral("iTunesApp.CurrentEncoder = iTunesApp.Encoders.ItemByName(%1);").arg(quoted(savedEncoderName)));
    if (removeWhenEmpty) {
        body.open(QStringLiteral("if (newPlaylist && newPlaylist.Tracks.Count == 0)"))
            .line(QStringLiteral("newPlaylist.Delete();"))
            .reopen(QStringLiteral("else"))
            .line(QStringLiteral("iTunesApp.BrowserWindow.SelectedPlaylist = newPlaylist;"))
            .close();
    } else {
        body.line(QStringLiteral("iTunesApp.BrowserWindow.SelectedPlaylist = newPlaylist;"));
    }
    return program(body, { libraryUnreachable, indexUnreadable, libraryLocked, indexTooLarge }, false);
}
