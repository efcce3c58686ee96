#pragma once

#include <QFile>
#include <QObject>
#include <QString>

#include "engine/midifile/miditrackevent.h"

// Reads a Standard MIDI file (formats 0, 1 and 2) into a track list and finds the song's title:
// the text of the last Track Name event of the first track.
class CMidiFileParser : public QObject
{
    Q_OBJECT
public:
    // A failure code on its way out of the reader; parse() catches it and returns the code.
    struct Error_t
    {
        int code;
    };

    explicit CMidiFileParser(const QString &fileName);
    ~CMidiFileParser() override;

    // 0, or the code of the first failure: 1 cannot open, 2 a number runs past the end, 3 cannot
    // reach the track data, 4 short or invalid header (or a length the file cannot hold), 5 not a
    // MIDI header, 6 chunk identifier short, 7 chunk length short, 9 not a track chunk, 10 a track
    // chunk cannot be skipped.
    int parse();
    // The same result code and title as parse(), without keeping the tracks: for a list of songs
    // that needs only their titles.
    int readTitle();
    // Reads the tracks again and reports them through the signals below; 0 or a failure code.
    int emitTracks();

    QString fileName() const { return m_fileName; }
    QString title() const { return m_title; }
    CMidiTrackList tracks() const { return m_tracks; }
    int format() const { return m_format; }
    int division() const { return m_division; }
    int smpte() const { return m_smpte; }
    int smpteFormat() const { return m_smpteFormat; }
    int trackCount() const { return m_trackCount; }

signals:
    void endOfTrack();
    void newMetaEvent(CMidiTrackEvent trackEvent);
    void newMidiEvent(CMidiTrackEvent trackEvent);
    void newSysExEvent(CMidiTrackEvent trackEvent);
    void startOfTrack();

public slots:
    void printEvent(CMidiTrackEvent trackEvent);

private:
    class Bytes;
    struct RawEvent;

    // The header and every track, the tracks kept or only walked; 0 or a failure code.
    int read(bool keepTracks);
    void readHeader(Bytes &in);
    // Every track of the file; an event is kept when keep(track, event) answers true.
    template <typename Keep> CMidiTrackList getTrackData(Bytes &in, const Keep &keep);
    template <typename Keep> QList<CMidiTrackEvent> readTrack(Bytes &in, const Keep &keep);
    RawEvent readEvent(Bytes &in);
    quint32 readVarNum(Bytes &in);
    quint32 readBigEndian(Bytes &in, int size, int failureCode);

    qint64 m_trackTicks = 0;
    int m_trackIndex = 0;
    QString m_fileName;
    int m_smpte = -1;
    QFile m_file;
    int m_format = -1;
    int m_division = -1;
    int m_smpteFormat = -1;
    QString m_title;
    int m_trackCount = -1;
    CMidiTrackList m_tracks;
    quint8 m_runningStatus = 0;
    int m_trackDataOffset = 14;
};
