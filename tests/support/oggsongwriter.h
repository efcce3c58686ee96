#pragma once

#include <QByteArray>
#include <QString>

// Writes Ogg songs for tests: one Ogg physical stream holding a Vorbis stream (a generated tone
// encoded with libvorbisenc) and a MIDI stream whose first packet is the 12-byte OggMIDI header
// ("OggMIDI", a zero byte, flags, SMPTE byte, ticks little-endian), followed by packets of
// Standard MIDI file track bytes that joined form one track.
namespace fixture {

struct OggSong
{
    // The audio: a cosine tone (so the first decoded sample is already loud), or none at all.
    bool withAudio = true;
    int channels = 2;            // 1 or 2; the second channel carries the tone at half amplitude
    double seconds = 1.0;
    double frequency = 440.0;
    double amplitude = 0.5;

    // The MIDI stream: track bytes (delta times, events, running status...), cut into packets of
    // at most midiPacketBytes each.
    bool withMidi = true;
    QByteArray midiTrack;
    int midiPacketBytes = 64;
    quint8 flags = 0;            // bit 0 set makes the header unusable
    quint8 smpte = 0;
    quint16 ticks = 480;
    int extraHeaderBytes = 0;    // 1 gives the refused 13-byte header
    bool midiEndOfStream = false; // the maker's own encoder never sets it
};

QByteArray oggSong(const OggSong &song);
bool writeOggSong(const QString &path, const OggSong &song);

// The MIDI stream's header packet as the song above would carry it.
QByteArray oggMidiHeader(const OggSong &song);

} // namespace fixture
