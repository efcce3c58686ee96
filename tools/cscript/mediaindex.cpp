#include "tools/cscript/mediaindex.h"

#include <QtAlgorithms>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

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
        // Asked before every token: what is no white space is told by one comparison.
        while (at < end && quint8(*at) <= ' ' && (*at == ' ' || *at == '\n' || *at == '\r' || *at == '\t'))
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
        if (!expect('{') || !nestingAllowed())
            return;
        const Level level(depth);
        if (take('}'))
            return;
        do {
            QByteArray storage;
            QByteArrayView key;
            skipSpace();
            keyStart = at;
            if (!stringBytes(storage, key) || !expect(':'))
                return;
            member(key);
            if (broken)
                return;
        } while (take(','));
        expect('}');
    }

    // Where the key of the member being read began.
    const char *memberStart() const { return keyStart; }

    // The elements of an array, one call of element() for each; element reads the value.
    template <typename Element> void array(Element element)
    {
        if (!expect('[') || !nestingAllowed())
            return;
        const Level level(depth);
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
        at = plainTextEnd(at, end);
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

    // A string passed over, checked as stringBytes() checks it.
    void skipString()
    {
        skipSpace();
        if (at >= end || *at != '"') {
            broken = true;
            return;
        }
        for (++at;;) {
            at = plainTextEnd(at, end);
            if (at >= end || quint8(*at) < 0x20 || (*at == '\\' && end - at < 2)) {
                broken = true;
                return;
            }
            if (*at++ == '"')
                return;
            char32_t code = 0;
            switch (*at++) {
            case '"':
            case '\\':
            case '/':
            case 'b':
            case 'f':
            case 'n':
            case 'r':
            case 't':
                break;
            case 'u':
                if (!hex4(code))
                    return;
                break;
            default:
                broken = true;
                return;
            }
        }
    }

    // A number, or nothing when the value is of another type (which is passed over).
    bool number(double &value)
    {
        skipSpace();
        if (at < end && (*at == '-' || (*at >= '0' && *at <= '9'))) {
            // Most numbers of an index are IDs, read here as std::from_chars would read them.
            bool integral = false;
            const bool negative = *at == '-';
            if (const char *past = plainNumberEnd(integral); integral && past - at - negative <= maxExactDigits) {
                qint64 whole = 0;
                for (const char *digit = negative ? at + 1 : at; digit < past; ++digit)
                    whole = whole * 10 + (*digit - '0');
                value = negative ? -double(whole) : double(whole);
                at = past;
                return true;
            }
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
        case '"':
            skipString();
            return;
        default:
            break;
        }
        if (word("true") || word("false") || word("null"))
            return;
        bool integral = false;
        if (const char *past = plainNumberEnd(integral)) {
            at = past;
            return;
        }
        double ignored = 0;
        if (at < end && *at == '-')
            number(ignored);
        else
            broken = true;
    }

private:
    // Fifteen digits always fit a double exactly.
    static constexpr qsizetype maxExactDigits = 15;

    // One level of objects and arrays deeper while it lasts.
    struct Level
    {
        explicit Level(int &depth)
            : depth(depth)
        {
            ++depth;
        }
        ~Level() { --depth; }
        int &depth;
    };

    // Every level is a few calls deeper on the stack: an index of another writer that nests
    // without end would otherwise end the host instead of being refused.
    bool nestingAllowed()
    {
        if (depth >= MediaIndex::maxNesting)
            broken = true;
        return !broken;
    }

    // Where the number at the position ends, when it has the plain form "-12", "3.25" or "1e-5"
    // that std::from_chars reads whole and the same way; null for any other form, which is left
    // to from_chars. integral when it has neither fraction nor exponent.
    const char *plainNumberEnd(bool &integral) const
    {
        const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
        const char *p = at < end && *at == '-' ? at + 1 : at;
        const char *digits = p;
        while (p < end && isDigit(*p))
            ++p;
        if (p == digits)
            return nullptr;
        integral = true;
        if (p < end && *p == '.') {
            integral = false;
            for (++p; p < end && isDigit(*p);)
                ++p;
        }
        if (p < end && (*p == 'e' || *p == 'E')) {
            const char *q = p + 1 < end && (p[1] == '+' || p[1] == '-') ? p + 2 : p + 1;
            const char *exponent = q;
            while (q < end && isDigit(*q))
                ++q;
            if (q > exponent) {
                integral = false;
                p = q;
            }
        }
        return p;
    }

    // The first quote, backslash or control character from from on, or end: the plain text of a
    // string, looked through eight bytes at a time, as an index is mostly strings.
    static const char *plainTextEnd(const char *from, const char *end)
    {
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        constexpr quint64 ones = 0x0101010101010101ULL;
        constexpr quint64 highs = 0x8080808080808080ULL;
        // The high bit of the first byte that is zero, or below n, is set (later ones may be too).
        const auto zeroByte = [](quint64 v) { return (v - ones) & ~v & highs; };
        const auto byteBelow = [](quint64 v, quint64 n) { return (v - ones * n) & ~v & highs; };
        while (end - from >= 8) {
            quint64 bytes;
            std::memcpy(&bytes, from, 8);
            const quint64 stops =
                zeroByte(bytes ^ (ones * '"')) | zeroByte(bytes ^ (ones * '\\')) | byteBelow(bytes, 0x20);
            if (stops)
                return from + qCountTrailingZeroBits(stops) / 8;
            from += 8;
        }
#endif
        while (from < end && *from != '"' && *from != '\\' && quint8(*from) >= 0x20)
            ++from;
        return from;
    }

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
    const char *keyStart = nullptr;
    int depth = 0;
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

// What finds a track, and its IDs: the rest of its entry is passed over without being taken apart.
void readTrackKey(Reader &reader, MediaIndex::TrackEntry &entry)
{
    reader.object([&](QByteArrayView key) {
        if (key == QByteArrayView("databaseId"))
            reader.integer(entry.databaseId);
        else if (key == QByteArrayView("trackId"))
            reader.integer(entry.trackId);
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
            // A list emptied keeps its room, and Qt compares such a list with one never filled by
            // handing a null pointer to memcmp.
            playlist.tracks = QList<int>();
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

// The entries of one of the index's arrays, each with where it stands, handed to take as they are
// read.
template <typename Entry, typename ReadOne, typename Take>
void readEntries(Reader &reader, const QByteArray &json, ReadOne readOne, Take take)
{
    if (reader.peek() != '[') {
        reader.skipValue();
        return;
    }
    reader.array([&] {
        Entry entry;
        reader.skipSpace();
        const char *start = reader.position();
        entry.span.isObject = reader.peek() == '{';
        if (entry.span.isObject)
            readOne(reader, entry);
        else
            reader.skipValue();
        if (reader.failed())
            return;
        entry.span.offset = start - json.constData();
        entry.span.length = reader.position() - start;
        take(entry);
    });
}

// Contents as the lists of the entries read.
class ListReading : public MediaIndex::Reading
{
public:
    explicit ListReading(MediaIndex::Contents &contents)
        : contents(contents)
    {
    }
    void beginTracks() override { contents.tracks.clear(); }
    void track(MediaIndex::TrackEntry &entry) override { contents.tracks.append(std::move(entry)); }
    void beginPlaylists() override { contents.playlists.clear(); }
    void playlist(MediaIndex::PlaylistEntry &entry) override { contents.playlists.append(std::move(entry)); }

private:
    MediaIndex::Contents &contents;
};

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

// The highest of the IDs the library holds: one past its range is an entry the library sets aside.
qint64 highestHeld(qint64 highest, qint64 id)
{
    return MediaIndex::idInRange(id) ? std::max(highest, id) : highest;
}

} // namespace

bool MediaIndex::read(const QByteArray &json, Contents &contents)
{
    ListReading lists(contents);
    return read(json, contents, lists);
}

bool MediaIndex::read(const QByteArray &json, Flags &flags, Reading &reading)
{
    // Some editors begin a UTF-8 text with a byte-order mark, which says nothing in JSON.
    Reader reader(json, json.startsWith("\xEF\xBB\xBF") ? 3 : 0);
    if (reader.peek() != '{')
        return false;
    flags.otherMembers.clear();
    qint64 highestId = 0;
    qint64 highestDatabaseId = 0;
    reader.object([&](QByteArrayView key) {
        if (key == QByteArrayView("available")) {
            reader.boolean(flags.available);
        } else if (key == QByteArrayView("sourceId")) {
            reader.integer(flags.sourceId);
        } else if (key == QByteArrayView("nextId")) {
            reader.integer(flags.nextId);
        } else if (key == QByteArrayView("nextDatabaseId")) {
            reader.integer(flags.nextDatabaseId);
        } else if (key == QByteArrayView("currentEncoder")) {
            reader.text(flags.currentEncoder);
        } else if (key == QByteArrayView("selectedPlaylist")) {
            reader.integer(flags.selectedPlaylist);
        } else if (key == QByteArrayView("tracks")) {
            reading.beginTracks();
            readEntries<TrackEntry>(reader, json, readTrackKey, [&](TrackEntry &entry) {
                highestId = highestHeld(highestId, entry.trackId);
                highestDatabaseId = highestHeld(highestDatabaseId, entry.databaseId);
                reading.track(entry);
            });
        } else if (key == QByteArrayView("playlists")) {
            reading.beginPlaylists();
            readEntries<PlaylistEntry>(
                reader, json,
                [](Reader &entryReader, PlaylistEntry &entry) { ::readPlaylist(entryReader, entry.playlist); },
                [&](PlaylistEntry &entry) {
                    highestId = highestHeld(highestId, entry.playlist.playlistId);
                    for (const int databaseId : std::as_const(entry.playlist.tracks))
                        highestDatabaseId = highestHeld(highestDatabaseId, databaseId);
                    reading.playlist(entry);
                });
        } else {
            // Written back as it came: the index may be shared with another program, or with a
            // later version of this one.
            const char *member = reader.memberStart();
            reader.skipValue();
            if (!reader.failed())
                flags.otherMembers.append(", ").append(member, reader.position() - member);
        }
    });
    // An ID handed out twice makes one of its two entries be set aside at the next reading, so
    // the counters go above every ID held, whatever the index says of them. A counter past the
    // IDs the library holds is no counter of its own, and starts again above them.
    const auto above = [](int counter, qint64 highest) {
        return int(std::max<qint64>(idInRange(counter - qint64(1)) ? counter : 1, highest + 1));
    };
    flags.nextId = above(flags.nextId, highestId);
    flags.nextDatabaseId = above(flags.nextDatabaseId, highestDatabaseId);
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

MediaIndex::Writer::Writer(const Flags &flags)
{
    own += '{';
    putKey(own, "available", true);
    own += flags.available ? "true" : "false";
    putKey(own, "sourceId");
    own += QByteArray::number(flags.sourceId);
    putKey(own, "nextId");
    own += QByteArray::number(flags.nextId);
    putKey(own, "nextDatabaseId");
    own += QByteArray::number(flags.nextDatabaseId);
    putKey(own, "currentEncoder");
    putString(own, flags.currentEncoder);
    putKey(own, "selectedPlaylist");
    own += QByteArray::number(flags.selectedPlaylist);
    own += flags.otherMembers;
}

void MediaIndex::Writer::endArray()
{
    if (inArray)
        own += firstEntry ? "]" : "\n]";
    inArray = false;
}

void MediaIndex::Writer::beginTracks()
{
    endArray();
    own += ",\n\"tracks\": [";
    inArray = true;
    firstEntry = true;
}

void MediaIndex::Writer::beginPlaylists()
{
    endArray();
    own += ",\n\"playlists\": [";
    inArray = true;
    firstEntry = true;
}

void MediaIndex::Writer::nextEntry()
{
    own += firstEntry ? "\n" : ",\n";
    firstEntry = false;
}

void MediaIndex::Writer::add(const Track &track)
{
    nextEntry();
    own += '{';
    putKey(own, "trackId", true);
    own += QByteArray::number(track.trackId);
    putKey(own, "databaseId");
    own += QByteArray::number(track.databaseId);
    putKey(own, "file");
    putString(own, track.file);
    putKey(own, "name");
    putString(own, track.name);
    putKey(own, "artist");
    putString(own, track.artist);
    putKey(own, "genre");
    putString(own, track.genre);
    putKey(own, "album");
    putString(own, track.album);
    putBool(own, "excludeFromShuffle", track.excludeFromShuffle);
    putBool(own, "modifiable", track.modifiable);
    putBool(own, "artwork", track.artwork);
    putKey(own, "seconds");
    putNumber(own, track.seconds);
    if (!track.source.isEmpty()) {
        putKey(own, "source");
        putString(own, track.source);
    }
    own += '}';
}

void MediaIndex::Writer::add(const Playlist &playlist)
{
    nextEntry();
    own += '{';
    putKey(own, "playlistId", true);
    own += QByteArray::number(playlist.playlistId);
    putKey(own, "name");
    putString(own, playlist.name);
    putKey(own, "file");
    putString(own, playlist.file);
    putKey(own, "tracks");
    own += '[';
    for (qsizetype i = 0; i < playlist.tracks.size(); ++i) {
        if (i > 0)
            own += ", ";
        own += QByteArray::number(playlist.tracks.at(i));
    }
    own += "]}";
}

void MediaIndex::Writer::takeOwnText()
{
    if (!own.isEmpty())
        pieces << own;
    own.clear();
}

void MediaIndex::Writer::addAsRead(const QByteArray &json, const Span &span)
{
    nextEntry();
    // What the writer put since the last view may stand in the text just as it is, between that
    // view and the entry: the view then goes on over both. Else the writer's text may stand just
    // before the entry, and the new view begins there.
    const bool ownTextBefore = span.offset >= own.size() &&
        QByteArrayView(json.constData() + span.offset - own.size(), own.size()) == QByteArrayView(own);
    if (ownTextBefore && viewed == &json && span.offset - viewEnd == own.size()) {
        pieces.last() = QByteArray::fromRawData(json.constData() + viewStart, span.offset + span.length - viewStart);
    } else if (ownTextBefore) {
        viewed = &json;
        viewStart = span.offset - own.size();
        pieces << QByteArray::fromRawData(json.constData() + viewStart, span.offset + span.length - viewStart);
    } else {
        takeOwnText();
        viewed = &json;
        viewStart = span.offset;
        pieces << QByteArray::fromRawData(json.constData() + viewStart, span.length);
    }
    own.clear();
    viewEnd = span.offset + span.length;
}

QList<QByteArray> MediaIndex::Writer::finishInPieces()
{
    endArray();
    own += "}\n";
    // The end may be the text's own end, too.
    if (viewed && viewed->size() - viewEnd >= own.size() &&
        QByteArrayView(viewed->constData() + viewEnd, own.size()) == QByteArrayView(own)) {
        pieces.last() = QByteArray::fromRawData(viewed->constData() + viewStart, viewEnd + own.size() - viewStart);
        own.clear();
    }
    takeOwnText();
    viewed = nullptr;
    return std::exchange(pieces, QList<QByteArray>());
}

QByteArray MediaIndex::Writer::finish()
{
    QByteArray whole;
    for (const QByteArray &piece : finishInPieces())
        whole += piece;
    return whole;
}
