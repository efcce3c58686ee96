/*
 * Builds an Ogg song in memory for tests. encodeTone runs libvorbis over a generated cosine and
 * sorts the resulting pages into the first page, the header pages and the audio pages. midiPages
 * gives the OggMIDI header and each slice of the track bytes a page of its own. oggSong lays the
 * two page lists out the way a muxer would: beginning-of-stream pages first, then the remaining
 * headers, then data pages of both streams interleaved. writeOggSong stores the result with
 * smfbuilder's writeFile.
 */
#include "tests/support/oggsongwriter.h"

#include <QList>

#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <cmath>

#include "tests/support/smfbuilder.h"

namespace fixture {

namespace {

// The two serial numbers must differ, because a reader tells the two logical streams apart by the
// serial number in each page header.
constexpr int VorbisSerial = 0x1001;
constexpr int MidiSerial = 0x2002;
// This rate is used both by the encoder and as the time base of the tone, so the two always agree.
constexpr int SampleRate = 44100;

// A page's header and body are held in separate buffers; joined in this order they are the bytes
// the page takes in the file.
QByteArray pageBytes(const ogg_page &page)
{
    return QByteArray(reinterpret_cast<const char *>(page.header), int(page.header_len))
            + QByteArray(reinterpret_cast<const char *>(page.body), int(page.body_len));
}

// The packet points into data's buffer instead of copying it, so data must stay alive until the
// packet has been handed to ogg_stream_packetin.
ogg_packet packetOf(const QByteArray &data, ogg_int64_t number, bool bos, bool eos, ogg_int64_t granule)
{
    ogg_packet packet {};
    packet.packet = reinterpret_cast<unsigned char *>(const_cast<char *>(data.constData()));
    packet.bytes = data.size();
    packet.b_o_s = bos;
    packet.e_o_s = eos;
    packet.granulepos = granule;
    packet.packetno = number;
    return packet;
}

// The pages of the Vorbis stream: the first (beginning-of-stream) page, the page of the other two
// headers, and the audio pages.
struct VorbisPages
{
    QByteArray first;
    QByteArray headers;
    QList<QByteArray> audio;
};

VorbisPages encodeTone(const OggSong &song)
{
    VorbisPages pages;
    vorbis_info info;
    vorbis_info_init(&info);
    // Variable-bitrate quality 0.3 for the channel count the song asks for.
    vorbis_encode_init_vbr(&info, song.channels, SampleRate, 0.3f);
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "TITLE", "Test tone");
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, VorbisSerial);

    ogg_packet identification, commentPacket, setup;
    vorbis_analysis_headerout(&dsp, &comment, &identification, &commentPacket, &setup);
    ogg_page page;
    // The identification header is flushed on its own so that it fills the first page by itself,
    // as Vorbis requires of a stream's first page.
    ogg_stream_packetin(&stream, &identification);
    while (ogg_stream_flush(&stream, &page))
        pages.first += pageBytes(page);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &setup);
    // The comment and setup headers are flushed before any audio, so the first audio packet starts
    // a fresh page.
    while (ogg_stream_flush(&stream, &page))
        pages.headers += pageBytes(page);

    // Takes every block the analysis has ready, encodes it, and gathers finished pages.
    // ogg_stream_pageout only returns full pages, so audio pages come out at libogg's natural size
    // and the remainder waits for the final flush.
    auto drain = [&] {
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page))
                    pages.audio << pageBytes(page);
            }
        }
    };
    // For example, 1.0 s gives 44100 frames, fed in as 43 chunks of 1024 frames and a last chunk
    // of 68.
    const long frames = std::lround(song.seconds * SampleRate);
    const long chunk = 1024;
    for (long start = 0; start < frames; start += chunk) {
        const long count = std::min(chunk, frames - start);
        float **buffer = vorbis_analysis_buffer(&dsp, int(count));
        for (long i = 0; i < count; ++i) {
            const double t = double(start + i) / SampleRate;
            // A cosine is at full amplitude at t = 0, so the first sample is already loud.
            const double value = song.amplitude * std::cos(2 * M_PI * song.frequency * t);
            buffer[0][i] = float(value);
            // Mono writes only channel 0; the second channel gets the same wave at half the
            // amplitude.
            if (song.channels > 1)
                buffer[1][i] = float(value / 2);
        }
        vorbis_analysis_wrote(&dsp, int(count));
        drain();
    }
    // Zero frames written marks the end of the stream.
    vorbis_analysis_wrote(&dsp, 0);
    // Drains the blocks freed by the end-of-stream mark, then flushes the partial page that
    // pageout held back.
    drain();
    while (ogg_stream_flush(&stream, &page))
        pages.audio << pageBytes(page);

    // Frees the encoder state in the reverse order of its setup.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return pages;
}

// The MIDI stream: its header page and one page per track packet.
QList<QByteArray> midiPages(const OggSong &song)
{
    QList<QByteArray> pages;
    ogg_stream_state stream;
    ogg_stream_init(&stream, MidiSerial);
    ogg_page page;

    const QByteArray header = oggMidiHeader(song);
    QList<QByteArray> packets;
    // The step is at least 1, so a zero or negative packet size cannot loop forever. For example,
    // 150 track bytes with a step of 64 give packets of 64, 64 and 22 bytes.
    const int step = std::max(1, song.midiPacketBytes);
    for (int at = 0; at < song.midiTrack.size(); at += step)
        packets << song.midiTrack.mid(at, step);

    // The header is packet 0 at granule 0 and begins the stream. It ends the stream only when an
    // end was asked for and no track packets follow.
    ogg_packet headerPacket = packetOf(header, 0, true, song.midiEndOfStream && packets.isEmpty(), 0);
    ogg_stream_packetin(&stream, &headerPacket);
    // Flushing after each packet puts every packet on a page of its own.
    while (ogg_stream_flush(&stream, &page))
        pages << pageBytes(page);
    for (int i = 0; i < packets.size(); ++i) {
        const bool last = i == packets.size() - 1;
        // Track packet i gets packet number and granule i + 1, and only the last one can carry the
        // end-of-stream flag.
        ogg_packet packet = packetOf(packets[i], i + 1, false, song.midiEndOfStream && last, i + 1);
        ogg_stream_packetin(&stream, &packet);
        while (ogg_stream_flush(&stream, &page))
            pages << pageBytes(page);
    }
    ogg_stream_clear(&stream);
    return pages;
}

} // namespace

QByteArray oggMidiHeader(const OggSong &song)
{
    // The size 8 keeps the string's terminating zero, which is the header's zero byte. With no
    // extra bytes the header is 12 bytes long; for example, ticks 480 (0x01E0) end it with E0 01.
    QByteArray header("OggMIDI", 8);
    header += char(song.flags);
    header += char(song.smpte);
    header += char(song.ticks & 0xFF);
    header += char(song.ticks >> 8);
    header += QByteArray(song.extraHeaderBytes, '\0');
    return header;
}

QByteArray oggSong(const OggSong &song)
{
    VorbisPages vorbis;
    if (song.withAudio)
        vorbis = encodeTone(song);
    QList<QByteArray> midi;
    if (song.withMidi)
        midi = midiPages(song);

    // Every beginning-of-stream page comes first, then the remaining headers, then the data pages
    // of both streams interleaved as a muxer spreads them over the song.
    QByteArray out = vorbis.first;
    // Taking the header page off leaves midi holding only the track pages, which are what the
    // interleaving below counts.
    if (!midi.isEmpty())
        out += midi.takeFirst();
    out += vorbis.headers;
    const int audioPages = vorbis.audio.size();
    int midiDone = 0;
    for (int a = 0; a < audioPages; ++a) {
        out += vorbis.audio[a];
        // Spreads the MIDI pages evenly over the audio. With 3 MIDI pages and 10 audio pages the
        // due counts run 0,0,0,1,1,1,2,2,2,3, so a MIDI page follows audio pages 4, 7 and 10. The
        // qint64 keeps the product from overflowing.
        const int midiDue = int(qint64(midi.size()) * (a + 1) / audioPages);
        while (midiDone < midiDue)
            out += midi[midiDone++];
    }
    // Appends any MIDI pages still left, which is all of them when there is no audio.
    while (midiDone < midi.size())
        out += midi[midiDone++];
    return out;
}

bool writeOggSong(const QString &path, const OggSong &song)
{
    return writeFile(path, oggSong(song));
}

} // namespace fixture
