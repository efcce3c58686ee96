#pragma once

#include <QFile>
#include <QString>

#include "engine/midifile/miditrackevent.h"

// Writes a track list as a Standard MIDI file: format 0 for a single track, else format 1, with the
// timing values of the file the tracks were read from.
class CMidiFileWriter
{
public:
    // A failure code on its way out of the writer; write() catches it and returns the code.
    struct Error_t
    {
        int code;
    };

    explicit CMidiFileWriter(const QString &fileName);
    ~CMidiFileWriter();

    void setFileName(const QString &fileName) { m_fileName = fileName; }
    void setSmpte(int smpte) { m_smpte = smpte; }
    void setFormat(int format) { m_format = format; }
    void setDivision(int division) { m_division = division; }
    void setSmpteFormat(int smpteFormat) { m_smpteFormat = smpteFormat; }

    // 0 written; 1 cannot create the file; 3 a header word, length, delta time, flush or close
    // failed, or a delta time is beyond what a file can hold (above 0FFFFFFF hex); 4 a track chunk
    // could not be started; 5 an event's bytes could not be written.
    int write(const CMidiTrackList &tracks);

private:
    void openFile();
    void writeShort(quint16 value);
    void writeLong(quint32 value);
    void writeBigEndian(quint32 value, int size);
    void writeVarNum(quint32 value);
    void writeEvent(const CMidiTrackEvent &event);
    void writeRaw(const QByteArray &bytes, int failureCode);
    void writeTrack(const QList<CMidiTrackEvent> &track);
    quint16 divisionWord() const;

    int m_smpte = 0;
    QFile m_file;
    int m_format = 0;
    QString m_fileName;
    int m_division = 0;
    int m_smpteFormat = 0;
};
