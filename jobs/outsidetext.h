#pragma once

#include <QString>

// A text from outside the program (a package's title, artist, album or catalog id, a MIDI file's
// track name, a store's or a disk's file name, an error string) as a part of what the window
// shows: a box, a progress label, a file dialog's caption or a line of a report. Such a text may
// be a mebibyte long, and a box lays out every character of it before it shows, with the window
// frozen for seconds; a label grows as wide as it. A long one is shown by its start and its end,
// which are what a person recognises it by, with "…" between.
class OutsideText
{
public:
    // The longest text shown whole, in UTF-16 units. A file name (at most 255 bytes) is never cut.
    static constexpr int longest = 300;

    // The text itself when it is at most longest units long, else its first 150 and its last 149
    // characters with "…" between. A character of two UTF-16 halves is never parted: one that the
    // cut falls in is kept whole on its side of the "…".
    static QString shortened(const QString &text);

    // Every progress label of the system: a field of 80 characters, the text left in it.
    static QString progressLabel(const QString &text);
    // The pattern filled in one pass (so that a "%2" in a title stays as it is) with the parts,
    // each shortened.
    template <typename... Parts> static QString progressLabel(const QString &pattern, const Parts &...parts)
    {
        return progressLabel(pattern.arg(shortened(parts)...));
    }
};
