#include "tools/cscript/mediaindex.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// A JSON value of the index at hand, read from the text in place.
class Reader
{
public:
    explicit Reader(const QByteArray &json, qsizetype from = 0, qsizetype length = -1)
        : at(json.constData() + from)
        , end(length < 0 ? json.constData() + json.size() : at + length)
    {
    }

    bool failed() const { return broken; }
    const char *position() const { return at; }

    void skipSpace()
    {
        while (at < end && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t'))
            ++at;
    }

    bool take(char c)
    {
        skipSpace();
        if (at < end && *at == c) {
            ++at;
            return true;
        }
        return false;
    }

    bool expect(char c)
    {
        if (!take(c))
            broken = true;
        return !broken;
    }

    bool atEnd()
    {
        skipSpace();
        return at == end;
    }

    char peek()
    {
        skipSpace();
        return at < end ? *at : '\0';
    }

    // The members of an object, one call of member(key) for each, the key as UTF-8 bytes; member
    // reads the value.
    template <typename Member> void object(Member member)
    {
        if (!expect('{'))
            return;
        if (take('}'))
            return;
        do {
            QByteArray storage;
            QByteArrayView key;
            if (!stringBytes(storage, key) || !expect(':'))
                return;
            member(key);
            if (broken)
                return;
        } while (take(','));
        expect('}');
    }

    // The elements of an array, one call of element() for each; element reads the value.
    template <typename Element> void array(Element element)
    {
        if (!expect('['))
            return;
        if (take(']'))
            return;
        do {
            element();
            if (broken)
                return;
        } while (take(','));
        expect(']');
    }

    bool string(QString &value)
    {
        QByteArray storage;
        QByteArrayView bytes;
        if (!stringBytes(storage, bytes))
            return false;
        value = QString::fromUtf8(bytes);
        return true;
    }

    // The UTF-8 bytes of a string: where they stand in the text when it holds no escape,
    // otherwise in storage.
    bool stringBytes(QByteArray &storage, QByteArrayView &bytes)
    {
        skipSpace();
        if (at >= end || *at != '"') {
            broken = true;
            return false;
        }
        ++at;
        const char *start = at;
        while (at < end && *at != '"' && *at != '\\' && quint8(*at) >= 0x20)
            ++at;
        if (at < end && *at == '"') {
            bytes = QByteArrayView(start, at - start);
            ++at;
            return true;
        }
        storage = QByteArray(start, at - start);
        while (at < end && *at != '"') {
            const char c = *at++;
            if (quint8(c) < 0x20) {
                broken = true;
                return false;
            }
            if (c != '\\') {
                storage += c;
                continue;
            }
            if (at >= end)
                break;
            const char escaped = *at++;
            switch (escaped) {
            case '"':
            case '\\':
            case '/':
                storage += escaped;
                break;
            case 'b':
                storage += '\b';
                break;
            case 'f':
                storage += '\f';
                break;
            case 'n':
                storage += '\n';
                break;
            case 'r':
                storage += '\r';
                break;
            case 't':
                storage += '\t';
                break;
            case 'u': {
                char32_t code = 0;
                if (!hex4(code))
                    return false;
                // A pair of escapes for a character beyond the first plane.
                char32_t low = 0;
                if (code >= 0xD800 && code < 0xDC00 && end - at >= 6 && at[0] == '\\' && at[1] == 'u' &&
                    lowSurrogate(at + 2, low)) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    at += 6;
                }
                storage += QString::fromUcs4(&code, 1).toUtf8();
                break;
            }
            default:
                broken = true;
                return false;
            }
        }
        if (at >= end) {
            broken = true;
            return false;
        }
        ++at;
        bytes = QByteArrayView(storage);
        return true;
    }

    // A number, or nothing when the value is of another type (which is passed over).
    bool number(double &value)
    {
        skipSpace();
        if (at < end && (*at == '-' || (*at >= '0' && *at <= '9'))) {
            const std::from_chars_result result = std::from_chars(at, end, value);
            if (result.ec == std::errc::result_out_of_range) {
                const char *past = result.ptr;
                value = 0;
                at = past;
                return false;
            }
            if (result.ec != std::errc()) {
                broken = true;
                return false;
            }
            at = result.ptr;
            return true;
        }
        skipValue();
        return false;
    }

    void integer(int &value)
    {
        double read = 0;
        if (number(read) && std::floor(read) == read && read >= std::numeric_limits<int>::min() &&
            read <= std::numeric_limits<int>::max())
            value = int(read);
    }

    void boolean(bool &value)
    {
        skipSpace();
        if (word("true"))
            value = true;
        else if (word("false"))
            value = false;
        else
            skipValue();
    }

    void text(QString &value)
    {
        if (peek() == '"')
            string(value);
        else
            skipValue();
    }

    void skipValue()
    {
        switch (peek()) {
        case '{':
            object([this](QByteArrayView) { skipValue(); });
            return;
        case '[':
            array([this] { skipValue(); });
            return;
        case '"': {
            QByteArray storage;
            QByteArrayView ignored;
            stringBytes(storage, ignored);
            return;
        }
        default:
            break;
        }
        if (word("true") || word("false") || word("null"))
            return;
        double ignored = 0;
        if (at < end && (*at == '-' || (*at >= '0' && *at <= '9')))
            number(ignored);
        else
            broken = true;
    }

private:
    bool word(const char *literal)
    {
        const qsizetype length = qsizetype(qstrlen(literal));
        if (end - at >= length && qstrncmp(at, literal, size_t(length)) == 0) {
            at += length;
            return true;
        }
        return false;
    }

    // The four hexadecimal digits at from, when they are those of a low surrogate.
    static bool lowSurrogate(const char *from, char32_t &code)
    {
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(from[i]);
            if (digit < 0)
                return false;
            code = code << 4 | char32_t(digit);
        }
        return code >= 0xDC00 && code < 0xE000;
    }

    static int hexDigit(char c)
    {
        return c >= '0' && c <= '9' ? c - '0'
            : c >= 'a' && c <= 'f'  ? c - 'a' + 10
            : c >= 'A' && c <= 'F'  ? c - 'A' + 10
                                    : -1;
    }

    bool hex4(char32_t &code)
    {
        if (end - at < 4) {
            broken = true;
            return false;
        }
        for (int i = 0; i < 4; ++i) {
            const int digit = hexDigit(*at++);
            if (digit < 0) {
                broken = true;
                return false;
            }
            code = code << 4 | char32_t(digit);
        }
        return true;
    }

    const char *at;
    const char *end;
    bool broken = false;
};

void readTrack(Reader &reader, MediaIndex::Track &track)
{
    reader.object([&](QByteArrayView key) {
        if (key == QByteArrayView("trackId"))
            reader.integer(track.trackId);
        else if (key == QByteArrayView("databaseId"))
            reader.integer(track.databaseId);
        else if (key == QByteArrayView("file"))
            reader.text(track.file);
        else if (key == QByteArrayView("name"))
            reader.text(track.name);
        else if (key == QByteArrayView("artist"))
            reader.text(track.artist);
        else if (key == QByteArrayView("genre"))
            reader.text(track.genre);
        else if (key == QByteArrayView("album"))
            reader.text(track.album);
        else if (key == QByteArrayView("excludeFromShuffle"))
            reader.boolean(track.excludeFromShuffle);
        else if (key == QByteArrayView("modifiable"))
            reader.boolean(track.modifiable);
        else if (key == QByteArrayView("artwork"))
            reader.boolean(track.artwork);
        else if (key == QByteArrayView("seconds"))
            reader.number(track.seconds);
        else if (key == QByteArrayView("source"))
            reader.text(track.source);
        else
            reader.skipValue();
    });
}

// What finds a track: the rest of its entry is passed over without being taken apart.
void readTrackKey(Reader &reader, MediaIndex::TrackEntry &entry)
{
    reader.object([&](QByteArrayView key) {
        if (key == QByteArrayView("databaseId"))
            reader.integer(entry.databaseId);
        else if (key == QByteArrayView("file"))
            reader.text(entry.file);
        else
            reader.skipValue();
    });
}

void readPlaylist(Reader &reader, MediaIndex::Playlist &playlist)
{
    reader.object([&](QByteArrayView key) {
        if (key == QByteArrayView("playlistId")) {
            reader.integer(playlist.playlistId);
        } else if (key == QByteArrayView("name")) {
            reader.text(playlist.name);
        } else if (key == QByteArrayView("file")) {
            reader.text(playlist.file);
        } else if (key == QByteArrayView("tracks") && reader.peek() == '[') {
            playlist.tracks.clear();
            reader.array([&] {
                int databaseId = 0;
                reader.integer(databaseId);
                playlist.tracks << databaseId;
            });
        } else {
            reader.skipValue();
        }
    });
}

// The entries of one of the index's arrays, each with where it stands.
template <typename Entry, typename ReadOne>
void readEntries(Reader &reader, QList<Entry> &entries, const QByteArray &json, ReadOne readOne)
{
    entries.clear();
    if (reader.peek() != '[') {
        reader.skipValue();
        return;
    }
    reader.array([&] {
        Entry &entry = entries.emplace_back();
        reader.skipSpace();
        const char *start = reader.position();
        entry.span.isObject = reader.peek() == '{';
        if (entry.span.isObject)
            readOne(reader, entry);
        else
            reader.skipValue();
        entry.span.offset = start - json.constData();
        entry.span.length = reader.position() - start;
    });
}

// Text as a JSON string: the quote, the backslash and control characters escaped, the rest as
// UTF-8.
void putString(QByteArray &out, const QString &text)
{
    out += '"';
    const QByteArray bytes = text.toUtf8();
    for (const char c : bytes) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (quint8(c) < 0x20) {
            static const char digits[] = "0123456789abcdef";
            out += "\\u00";
            out += digits[quint8(c) >> 4];
            out += digits[quint8(c) & 15];
        } else {
            out += c;
        }
    }
    out += '"';
}

void putNumber(QByteArray &out, double value)
{
    // JSON has no infinities and no NaN.
    if (!std::isfinite(value))
        value = 0;
    char buffer[32];
    const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr - buffer);
}

void putKey(QByteArray &out, const char *key, bool first = false)
{
    if (!first)
        out += ", ";
    out += '"';
    out += key;
    out += "\": ";
}

void putBool(QByteArray &out, const char *key, bool value)
{
    putKey(out, key);
    out += value ? "true" : "false";
}

} // namespace

bool MediaIndex::read(const QByteArray &json, Contents &contents)
{
    Reader reader(json);
    if (reader.peek() != '{')
        return false;
    reader.object([&](QByteArrayView key) {
        if (key == QByteArrayView("available"))
            reader.boolean(contents.available);
        else if (key == QByteArrayView("sourceId"))
            reader.integer(contents.sourceId);
        else if (key == QByteArrayView("nextId"))
            reader.integer(contents.nextId);
        else if (key == QByteArrayView("nextDatabaseId"))
            reader.integer(contents.nextDatabaseId);
        else if (key == QByteArrayView("currentEncoder"))
            reader.text(contents.currentEncoder);
        else if (key == QByteArrayView("selectedPlaylist"))
            reader.integer(contents.selectedPlaylist);
        else if (key == QByteArrayView("tracks"))
            readEntries(reader, contents.tracks, json, readTrackKey);
        else if (key == QByteArrayView("playlists"))
            readEntries(reader, contents.playlists, json,
                [](Reader &entryReader, PlaylistEntry &entry) { ::readPlaylist(entryReader, entry.playlist); });
        else
            reader.skipValue();
    });
    return !reader.failed() && reader.atEnd();
}

MediaIndex::Track MediaIndex::readTrack(const QByteArray &json, const Span &span)
{
    Track track;
    if (span.isValid() && span.isObject) {
        Reader reader(json, span.offset, span.length);
        ::readTrack(reader, track);
    }
    return track;
}

MediaIndex::Playlist MediaIndex::readPlaylist(const QByteArray &json, const Span &span)
{
    Playlist playlist;
    if (span.isValid() && span.isObject) {
        Reader reader(json, span.offset, span.length);
        ::readPlaylist(reader, playlist);
    }
    return playlist;
}

MediaIndex::Writer::Writer(const Flags &flags, qsizetype sizeHint)
{
    out.reserve(sizeHint + 4096);
    out += '{';
    putKey(out, "available", true);
    out += flags.available ? "true" : "false";
    putKey(out, "sourceId");
    out += QByteArray::number(flags.sourceId);
    putKey(out, "nextId");
    out += QByteArray::number(flags.nextId);
    putKey(out, "nextDatabaseId");
    out += QByteArray::number(flags.nextDatabaseId);
    putKey(out, "currentEncoder");
    putString(out, flags.currentEncoder);
    putKey(out, "selectedPlaylist");
    out += QByteArray::number(flags.selectedPlaylist);
}

void MediaIndex::Writer::endArray()
{
    if (inArray)
        out += firstEntry ? "]" : "\n]";
    inArray = false;
}

void MediaIndex::Writer::beginTracks()
{
    endArray();
    out += ",\n\"tracks\": [";
    inArray = true;
    firstEntry = true;
}

void MediaIndex::Writer::beginPlaylists()
{
    endArray();
    out += ",\n\"playlists\": [";
    inArray = true;
    firstEntry = true;
}

void MediaIndex::Writer::nextEntry()
{
    out += firstEntry ? "\n" : ",\n";
    firstEntry = false;
}

void MediaIndex::Writer::add(const Track &track)
{
    nextEntry();
    out += '{';
    putKey(out, "trackId", true);
    out += QByteArray::number(track.trackId);
    putKey(out, "databaseId");
    out += QByteArray::number(track.databaseId);
    putKey(out, "file");
    putString(out, track.file);
    putKey(out, "name");
    putString(out, track.name);
    putKey(out, "artist");
    putString(out, track.artist);
    putKey(out, "genre");
    putString(out, track.genre);
    putKey(out, "album");
    putString(out, track.album);
    putBool(out, "excludeFromShuffle", track.excludeFromShuffle);
    putBool(out, "modifiable", track.modifiable);
    putBool(out, "artwork", track.artwork);
    putKey(out, "seconds");
    putNumber(out, track.seconds);
    if (!track.source.isEmpty()) {
        putKey(out, "source");
        putString(out, track.source);
    }
    out += '}';
}

void MediaIndex::Writer::add(const Playlist &playlist)
{
    nextEntry();
    out += '{';
    putKey(out, "playlistId", true);
    out += QByteArray::number(playlist.playlistId);
    putKey(out, "name");
    putString(out, playlist.name);
    putKey(out, "file");
    putString(out, playlist.file);
    putKey(out, "tracks");
    out += '[';
    for (qsizetype i = 0; i < playlist.tracks.size(); ++i) {
        if (i > 0)
            out += ", ";
        out += QByteArray::number(playlist.tracks.at(i));
    }
    out += "]}";
}

void MediaIndex::Writer::addAsRead(const QByteArray &json, const Span &span)
{
    nextEntry();
    out.append(json.constData() + span.offset, span.length);
}

QByteArray MediaIndex::Writer::finish()
{
    endArray();
    out += "}\n";
    return out;
}
