/*
 * Turns a standard MIDI file or an Ogg file into a 16-bit stereo 44100 Hz WAV in which one channel
 * carries the audio, or faint noise, and the other the signal that CMIDI_to_KH_Parser generates
 * from the MIDI data; with a MIDI output open, an Ogg file's MIDI stream is copied out instead.
 * The calls go openInput, openWav and optionally openMidi, then convert, then closeWav, closeMidi
 * and closeInput. convert picks the format from the first four bytes. For Ogg, findOggStreams
 * names the logical streams, readPages keeps the Vorbis pages in memory while feeding the MIDI
 * packets on, and decodeAudio writes the frames. Output headers carry placeholder sizes that
 * finishOutput patches only after every write succeeded; startSignal and readSignal hand out the
 * signal of a MIDI file without any WAV.
 */
#include "engine/pianodata/khconverter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/audio/wavheader.h"
#include "engine/pianodata/midi_to_kh_parser.h"

namespace {

// How many bytes each read hands to the Ogg sync layer.
constexpr int ReadBlock = 4096;
// Written at the head of the MIDI output. Its last four bytes, the track length, stay as they are
// until closeMidi patches them from the file's final length.
constexpr uint8_t MidiHeader[22] = {
    'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
    'M', 'T', 'r', 'k', 0, 0, 0, 0,
};
constexpr int MidiDivisionOffset = 12;
// Until closeWav patches them, the signal WAV's sizes read DE AD BE EF byte for byte.
constexpr uint32_t UnpatchedWavSize = 0xEFBEADDE;

// Writes the low size bytes of value, most significant first, at offset at; value 0x1234 with size
// 2 gives the bytes 0x12 0x34.
void putBigEndian(std::ofstream &out, std::streamoff at, uint32_t value, int size)
{
    char bytes[4];
    for (int i = 0; i < size; ++i)
        bytes[size - 1 - i] = char(value >> (8 * i));
    out.seekp(at);
    out.write(bytes, size);
}

void putBytes(std::ofstream &out, std::streamoff at, const unsigned char *bytes, int size)
{
    out.seekp(at);
    out.write(reinterpret_cast<const char *>(bytes), size);
}

// Patches the placeholders of a finished output file only when every write reached it, so a file
// cut short never claims to be complete; then closes it.
template <typename Patch>
bool finishOutput(std::unique_ptr<std::ofstream> &file, bool writeFailed, Patch patch)
{
    // No output was ever opened, so nothing can be complete.
    if (!file)
        return false;
    bool complete = false;
    if (file->is_open()) {
        file->flush();
        complete = !writeFailed && !file->fail();
        if (complete) {
            // The position passed on is the end of the written data, i.e. the file's length, which
            // closeMidi needs for the track length.
            complete = patch(*file, std::streamoff(file->tellp()));
            file->flush();
            complete = complete && !file->fail();
        }
        file->close();
        // close flushes too, and a failure there clears the claim of completeness.
        complete = complete && !file->fail();
    }
    // Reset in every case, so a second close finds no file and returns false.
    file.reset();
    return complete;
}

} // namespace

void CKHConverter::Noise::seed(uint32_t seed)
{
    // The seeding of the C library's generator: a Lehmer series fills the ring, the first three
    // steps copy, and the first 310 values are thrown away.
    uint32_t words[34];
    // A seed of 0 becomes 1, since the series would otherwise stay at 0 for ever.
    int32_t word = seed ? int32_t(seed) : 1;
    words[0] = uint32_t(word);
    for (int i = 1; i < 31; ++i) {
        // Computes 16807 * word modulo 2147483647 without overflowing 32 bits, by splitting word
        // into quotient and remainder.
        const int32_t high = word / 127773;
        const int32_t low = word % 127773;
        word = 16807 * low - 2836 * high;
        if (word < 0)
            word += 2147483647;
        words[i] = uint32_t(word);
    }
    for (int i = 31; i < 34; ++i)
        words[i] = words[i - 31];
    for (int k = 0; k < 31; ++k)
        ring[k] = words[3 + k];
    position = 0;
    for (int i = 0; i < 310; ++i)
        next();
}

// The stream is allocated with new in findOggStreams; libogg's buffers are cleared first, then the
// struct itself is freed.
void CKHConverter::StreamClear::operator()(ogg_stream_state *stream) const
{
    ogg_stream_clear(stream);
    delete stream;
}

// The limit can only be lowered from here, through setWavDataLimit.
CKHConverter::CKHConverter()
    : wavDataLimit(WavMaxDataBytes)
{
}

CKHConverter::~CKHConverter() = default;

bool CKHConverter::openInput(const std::string &path)
{
    // Replaces any earlier input.
    inputFile = std::make_unique<std::ifstream>(path, std::ios::in | std::ios::binary);
    return inputFile->is_open();
}

bool CKHConverter::openWav(const std::string &path)
{
    wavFile = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc | std::ios::binary);
    // Reset so that a converter used for a second WAV counts that file's data from zero.
    bufferedSamples = 0;
    wavDataBytes = 0;
    // A file that did not open counts as a failed write, which makes convert return -2.
    wavWriteFailed = !wavFile->is_open();
    if (!wavWriteFailed) {
        unsigned char header[WavHeaderBytes];
        wavHeader(header, pcmFormatBlock(2, 44100, 2, 16), UnpatchedWavSize, UnpatchedWavSize);
        wavFile->write(reinterpret_cast<const char *>(header), sizeof header);
    }
    return !wavWriteFailed;
}

bool CKHConverter::openMidi(const std::string &path)
{
    midiFile = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc | std::ios::binary);
    midiWriteFailed = !midiFile->is_open();
    if (!midiWriteFailed) {
        midiFile->write(reinterpret_cast<const char *>(MidiHeader), sizeof MidiHeader);
        // Where the track's events begin; closeMidi derives the track length from this offset.
        midiTrackStart = midiFile->tellp();
    }
    return !midiWriteFailed;
}

void CKHConverter::flushFrames()
{
    if (wavFile && bufferedSamples > 0 && !wavWriteFailed) {
        const uint64_t bytes = uint64_t(bufferedSamples) * sizeof(int16_t);
        // A song longer than the WAV's sizes can state is a failure, not a file whose sizes wrap.
        if (bytes > wavDataLimit - wavDataBytes) {
            wavWriteFailed = true;
        } else {
            wavFile->write(reinterpret_cast<const char *>(frameBuffer), std::streamsize(bytes));
            wavWriteFailed = wavFile->fail();
            wavDataBytes += bytes;
        }
    }
    // Emptied even when the frames were discarded, so pending frames do not pile up after a
    // failure.
    bufferedSamples = 0;
}

void CKHConverter::setWavDataLimit(uint64_t bytes)
{
    wavDataLimit = std::min(bytes, WavMaxDataBytes);
}

int16_t CKHConverter::pcmSample(float value)
{
    // Scales full range to 32767 and truncates toward zero: 0.5 gives 16383.5 and then 16383; 1.5
    // gives 49150.5, which clamps to 32767.
    const double v = value * 32767.0;
    if (v > 32767.0)
        return 32767;
    if (v > -32768.0)
        return int16_t(v);
    return -32768; // also what a NaN gives
}

int CKHConverter::convert()
{
    // -1 means the input is unusable, -2 the WAV, and -3 that the format is not recognized.
    if (!inputFile || !inputFile->is_open() || inputFile->fail())
        return -1;
    if (!wavFile || !wavFile->is_open() || wavFile->fail() || wavWriteFailed)
        return -2;

    // A channel with nothing to carry gets faint noise rather than digital silence, the same
    // series in every conversion.
    noise.seed(1);
    int result = 0;
    if (isOgg()) {
        result = convertOgg();
    } else if (isSmf()) {
        result = convertSmf();
    } else {
        fputs("File does not apear to be an ogg or smf midi file.\n", stdout);
        result = -3;
    }
    // The generator is released after either path.
    generator.reset();

    // A full disk must not pass for a converted song.
    flushFrames();
    wavFile->flush();
    if (wavFile->fail())
        wavWriteFailed = true;
    // A failed WAV overrides whatever the conversion itself returned.
    return wavWriteFailed ? -2 : result;
}

bool CKHConverter::startsWith(const char *magic)
{
    // The position is restored and the error flags cleared, so a file shorter than five bytes can
    // still be read afterwards; fewer than four bytes never match.
    const std::streampos at = inputFile->tellg();
    char head[5] = {};
    inputFile->seekg(0);
    inputFile->read(head, sizeof head);
    const std::streamsize got = inputFile->gcount();
    inputFile->clear();
    inputFile->seekg(at);
    return got >= 4 && std::memcmp(head, magic, 4) == 0;
}

bool CKHConverter::isOgg()
{
    return startsWith("OggS");
}

bool CKHConverter::isSmf()
{
    return startsWith("MThd");
}

bool CKHConverter::readSmfHeader()
{
    char marker[4] = {};
    inputFile->read(marker, 4);
    // Reads from the current position, which is the start of the file after convert's isSmf check.
    if (!*inputFile || std::memcmp(marker, "MThd", 4) != 0) {
        fputs("ERROR: ParserHeader-> unrecognized header marker\n", stderr);
        return false;
    }
    uint8_t length[4] = {};
    inputFile->read(reinterpret_cast<char *>(length), 4);
    // The header length must be exactly 6, stored big-endian.
    if (!*inputFile || length[0] || length[1] || length[2] || length[3] != 6)
        return false;
    uint8_t header[6] = {};
    inputFile->read(reinterpret_cast<char *>(header), 6);
    if (!*inputFile)
        return false;
    const int format = header[0] << 8 | header[1];
    smfTrackCount = uint16_t(header[2] << 8 | header[3]);
    smfDivision = header[4] << 8 | header[5];
    printf("NumTracks: %d    Divisions: %d\n", smfTrackCount, smfDivision);
    // A format other than 0 only warns; format 0 with more than one track is refused.
    if (format != 0)
        fputs("WARNING: You are using Tunelark with a non type 0 midi file, it may not work correctly.\n", stdout);
    else if (smfTrackCount > 1)
        return false;
    // SMPTE timing and a division of 0 cannot be turned into sample times.
    return (smfDivision & 0x8000) == 0 && smfDivision != 0;
}

bool CKHConverter::signalFits()
{
    // Each frame of the WAV carries one sample of the signal beside the left channel's. The song
    // itself must fit too: the signal's times wrap at 32 bits, so a song held for days could come
    // out as a WAV of hours that no longer keeps its time.
    const uint64_t frames = wavDataLimit / (2 * sizeof(int16_t));
    return generator->songSamples() <= frames && generator->signalLength() <= frames;
}

int CKHConverter::convertSmf()
{
    const int parsed = parseSmf();
    // Parse errors come back as -3.
    if (parsed != 0)
        return parsed;
    // Rather than written for hours up to the WAV's 4 GiB and thrown away.
    if (!signalFits()) {
        wavWriteFailed = true;
        return -2;
    }
    int sample = 0;
    while (!wavWriteFailed && generator->nextSample(&sample) > 0)
        writeFrame(noise.next(), int16_t(sample));
    // Returns 0 even when a write failed; convert then turns that into -2.
    return 0;
}

// Prepares readSignal without writing any WAV. Only a MIDI file is accepted here, not an Ogg one.
int CKHConverter::startSignal()
{
    generator.reset();
    signalBytes = 0;
    signalTooLongForWav = false;
    if (!inputFile || !inputFile->is_open() || inputFile->fail())
        return -1;
    if (!isSmf()) {
        fputs("File does not apear to be an ogg or smf midi file.\n", stdout);
        return -3;
    }
    const int result = parseSmf();
    if (result != 0)
        generator.reset();
    else
        signalTooLongForWav = !signalFits();
    return result;
}

int64_t CKHConverter::readSignal(int16_t *samples, int64_t count)
{
    // Returns 0 when no signal is prepared and -1 once it proved too long; the flag keeps it at -1
    // on every later call.
    if (!generator || signalTooLongForWav)
        return signalTooLongForWav ? -1 : 0;
    int64_t taken = 0;
    int sample = 0;
    while (taken < count && generator->nextSample(&sample) > 0) {
        // Each frame of the converter's WAV takes two samples; a signal whose WAV could not state
        // its size fails as the conversion would.
        signalBytes += 2 * sizeof(int16_t);
        // With a limit of 8 bytes, the third sample raises the count to 12 and fails.
        if (signalBytes > wavDataLimit) {
            signalTooLongForWav = true;
            return -1;
        }
        samples[taken++] = int16_t(sample);
    }
    return taken;
}

int64_t CKHConverter::songSamples(const std::string &path)
{
    // A separate converter, so the caller's input and generator stay untouched; -1 when the file
    // cannot be opened or parsed.
    CKHConverter reader;
    if (!reader.openInput(path) || !reader.isSmf() || reader.parseSmf() != 0)
        return -1;
    return int64_t(reader.generator->songSamples());
}

int CKHConverter::parseSmf()
{
    generator = std::make_unique<CMIDI_to_KH_Parser>();
    if (!readSmfHeader())
        return -3;
    generator->setDivision(smfDivision);

    // Reads through the stream buffer, whose calls do not set the stream's error flags.
    std::streambuf *in = inputFile->rdbuf();
    bool reading = true;
    for (int track = 0; reading && track < smfTrackCount; ++track) {
        printf("Parsing Track: %d\n", track);
        char header[8] = {};
        const std::streamsize got = in->sgetn(header, sizeof header);
        if (got >= 4 && std::memcmp(header, "MTrk", 4) != 0) {
            fputs("Not at start of track!!  \n", stdout);
            return -3;
        }
        // Running out of data at a track's start ends parsing successfully. The length field in
        // the track header is not used: the parser decides where a track ends.
        if (got < std::streamsize(sizeof header)) {
            fputs("Reached end of midi file. Good.\n", stdout);
            break;
        }
        for (;;) {
            const int c = in->sbumpc();
            if (c == std::char_traits<char>::eof()) {
                fputs("Reached end of midi file. Good.\n", stdout);
                reading = false;
                break;
            }
            // A result of 3 from parseByte ends the current track and moves on to the next track
            // header.
            if (generator->parseByte(uint8_t(c), 0) == 3)
                break;
        }
    }
    fputs("Done parsing midi file. Now converting to KH format.\n", stdout);
    // Returns 0 even when the file ended before the announced number of tracks.
    return 0;
}

bool CKHConverter::readIntoSync()
{
    char *buffer = ogg_sync_buffer(&sync, ReadBlock);
    inputFile->read(buffer, ReadBlock);
    // gcount counts a short final read, so its bytes reach the sync layer too.
    ogg_sync_wrote(&sync, long(inputFile->gcount()));
    // True at end of file, because the bytes read before it were still handed over.
    if (inputFile->eof()) {
        atEndOfInput = true;
        return true;
    }
    return !inputFile->fail();
}

void CKHConverter::routePage(ogg_page &page)
{
    const int serial = ogg_page_serialno(&page);
    if (vorbisStream && serial == vorbisSerial) {
        // The page is copied out, since its pointers lead into the sync buffer that later reads
        // reuse. Offsets are stored rather than pointers because the vector may reallocate.
        vorbisPages.push_back(StoredPage {vorbisPageBytes.size(), page.header_len, page.body_len});
        vorbisPageBytes.insert(vorbisPageBytes.end(), page.header, page.header + page.header_len);
        vorbisPageBytes.insert(vorbisPageBytes.end(), page.body, page.body + page.body_len);
        if (ogg_page_eos(&page)) {
            printf("EOS! %08x\n", unsigned(serial));
            vorbisEnded = true;
        }
    } else if (midiStream && serial == midiSerial) {
        ogg_stream_pagein(midiStream.get(), &page);
        if (ogg_page_eos(&page))
            midiEnded = true;
    }
}

bool CKHConverter::findOggStreams()
{
    // True only once a Vorbis stream is known and a data page has followed its start pages.
    bool identified = false;
    for (;;) {
        ogg_page page;
        const int pageResult = ogg_sync_pageout(&sync, &page);
        // A negative result reports a gap in the data; the sync layer has resynchronized, so the
        // loop simply carries on.
        if (pageResult < 0) {
            printf("Error ogg_sync_pageout: %d\n", pageResult);
            continue;
        }
        if (pageResult == 0) {
            if (atEndOfInput || !readIntoSync()) {
                fputs("Premature end of file.\n", stdout);
                // With no Vorbis stream, the whole file is read here, and the MIDI pages are
                // routed on the way, so readPages has nothing left to read.
                break;
            }
            continue;
        }
        if (!ogg_page_bos(&page)) {
            routePage(page);
            if (vorbisStream) {
                identified = true;
                break;
            }
            continue;
        }

        const int serial = ogg_page_serialno(&page);
        // A stream that is claimed by neither branch below is freed by its deleter when the loop
        // goes on.
        OggStream stream(new ogg_stream_state);
        ogg_stream_init(stream.get(), serial);
        if (ogg_stream_pagein(stream.get(), &page) < 0) {
            fputs("Error reading page\n", stdout);
            break;
        }
        ogg_packet packet;
        if (ogg_stream_packetpeek(stream.get(), &packet) != 1) {
            fputs("Error reading intial header packet\n", stdout);
            break;
        }
        const unsigned char *data = packet.packet;
        const long size = packet.bytes;
        if (size <= 4)
            continue;
        if (size >= 5 && data[0] == 0x7F && std::memcmp(data + 1, "FLAC", 4) == 0) {
            fputs("Got Flac!!\n", stdout);
        } else if (size >= 7 && data[0] == 0x01 && std::memcmp(data + 1, "vorbis", 6) == 0 && !vorbisStream) {
            fputs("Found Vorbis Stream\n", stdout);
            vorbisStream = std::move(stream);
            vorbisSerial = serial;
            vorbis_info_init(&vorbisInfo);
            vorbis_comment_init(&vorbisComment);
            vorbisInfoReady = true;
            if (ogg_stream_packetout(vorbisStream.get(), &packet) != 1)
                fputs("Error reading initial vorbis header packet.\n", stdout);
            else if (vorbis_synthesis_headerin(&vorbisInfo, &vorbisComment, &packet) < 0)
                fputs("This Ogg bitstream does not contain Vorbis audio data.\n", stdout);
            else
                vorbisHeaderAccepted = true;
        } else if (size >= 8 && std::memcmp(data, "OggMIDI", 8) == 0 && !midiStream) {
            fputs("Found MIDI Stream\n", stdout);
            midiStream = std::move(stream);
            midiSerial = serial;
            if (ogg_stream_packetout(midiStream.get(), &packet) != 1) {
                fputs("Error reading initial midi header packet.\n", stdout);
                midiHeaderRefused = true;
                break;
            }
            // Without usable ticks the piano data cannot be timed at all.
            const int ticks = packet.bytes == 12 ? packet.packet[10] | packet.packet[11] << 8 : 0;
            if (packet.bytes != 12 || (packet.packet[8] & 0x01) || ticks == 0) {
                midiHeaderRefused = true;
                break;
            }
            oggTicks = ticks;
            printf("SMTPE: %d\n", packet.packet[9]);
            printf("TICKS: %d\n", oggTicks);
        }
    }
    printf("MIDI serialno: %08x  Vorbis serialno: %08x\n", unsigned(midiSerial), unsigned(vorbisSerial));
    return identified;
}

void CKHConverter::clearOggStreams()
{
    // The flags let this run before anything was set up, and twice in a row, as convertOgg does.
    if (decoderReady) {
        vorbis_block_clear(&vorbisBlock);
        vorbis_dsp_clear(&vorbisDsp);
        decoderReady = false;
    }
    if (vorbisInfoReady) {
        vorbis_comment_clear(&vorbisComment);
        vorbis_info_clear(&vorbisInfo);
        vorbisInfoReady = false;
    }
    vorbisStream.reset();
    midiStream.reset();
    vorbisPageBytes.clear();
    vorbisPages.clear();
    nextVorbisPage = 0;
    vorbisSerial = -1;
    midiSerial = -2;
}

void CKHConverter::feedMidiPackets()
{
    if (!midiStream)
        return;
    ogg_packet packet;
    int result;
    while ((result = ogg_stream_packetout(midiStream.get(), &packet)) != 0) {
        // A negative result marks a gap in the stream; the packet is skipped.
        if (result < 0) {
            fputs("ERROR getting MIDI packet.\n", stdout);
            continue;
        }
        // When demultiplexing, the raw packet bytes go to the MIDI file; otherwise each byte goes
        // to the generator.
        if (midiFile) {
            midiFile->write(reinterpret_cast<const char *>(packet.packet), packet.bytes);
            midiWriteFailed = midiWriteFailed || midiFile->fail();
        } else {
            for (long i = 0; i < packet.bytes; ++i)
                generator->parseByte(packet.packet[i], 0);
        }
    }
}

void CKHConverter::readPages(bool keepReading)
{
    for (;;) {
        ogg_page page;
        int pageResult;
        while ((pageResult = ogg_sync_pageout(&sync, &page)) != 0) {
            if (pageResult > 0)
                routePage(page);
        }
        feedMidiPackets();
        // With keepReading false, only the pages already in the sync buffer are drained.
        if (!keepReading || atEndOfInput)
            return;
        if (!readIntoSync()) {
            fputs("Not at end of stream, but problem with input file.\n", stdout);
            return;
        }
    }
}

int CKHConverter::nextVorbisPacket(ogg_packet *packet)
{
    for (;;) {
        const int result = ogg_stream_packetout(vorbisStream.get(), packet);
        // Stored pages are fed one at a time and only when no packet is ready, so they enter in
        // order; 0 once every page has been used.
        if (result != 0 || nextVorbisPage == vorbisPages.size())
            return result;
        const StoredPage &stored = vorbisPages[nextVorbisPage++];
        ogg_page page;
        // Points into vorbisPageBytes, which is not changed while decoding, so the pointers stay
        // valid.
        page.header = vorbisPageBytes.data() + stored.offset;
        page.header_len = stored.headerLength;
        page.body = page.header + stored.headerLength;
        page.body_len = stored.bodyLength;
        ogg_stream_pagein(vorbisStream.get(), &page);
    }
}

void CKHConverter::decodeAudio(bool &signalOn)
{
    if (!vorbisStream || !vorbisHeaderAccepted)
        return;
    ogg_packet packet;
    // findOggStreams already took the first header packet; these are the remaining two.
    for (int header = 0; header < 2; ++header) {
        int result = nextVorbisPacket(&packet);
        if (result == 0)
            return;
        if (result > 0)
            result = vorbis_synthesis_headerin(&vorbisInfo, &vorbisComment, &packet);
        if (result < 0) {
            printf("Corrupt Vorbis headers.%d\n", result);
            return;
        }
    }
    if (vorbis_synthesis_init(&vorbisDsp, &vorbisInfo) != 0)
        return;
    vorbis_block_init(&vorbisDsp, &vorbisBlock);
    decoderReady = true;
    for (int i = 0; i < vorbisComment.comments; ++i)
        printf("%s\n", vorbisComment.user_comments[i]);

    const bool demultiplexing = midiFile != nullptr;
    while (!wavWriteFailed) {
        const int result = nextVorbisPacket(&packet);
        if (result == 0)
            break;
        if (result < 0) {
            fputs("ERROR getting Vorbis packet.\n", stdout);
            break;
        }
        // A packet that does not decode adds nothing, but any decoded samples are still drained
        // below.
        if (vorbis_synthesis(&vorbisBlock, &packet) == 0)
            vorbis_synthesis_blockin(&vorbisDsp, &vorbisBlock);
        float **pcm = nullptr;
        int frames;
        while ((frames = vorbis_synthesis_pcmout(&vorbisDsp, &pcm)) > 0) {
            // Only the first channel is used.
            const float *first = pcm[0];
            for (int i = 0; i < frames; ++i) {
                const int16_t sample = pcmSample(first[i]);
                if (demultiplexing) {
                    writeFrame(sample, sample);
                    continue;
                }
                int16_t right = noise.next();
                int signal = 0;
                if (signalOn && generator->nextSample(&signal) == 1)
                    right = int16_t(signal);
                else
                    signalOn = false;
                writeFrame(sample, right);
            }
            // Tells the decoder how many frames were consumed.
            vorbis_synthesis_read(&vorbisDsp, frames);
        }
    }
}

int CKHConverter::convertOgg()
{
    generator = std::make_unique<CMIDI_to_KH_Parser>();
    vorbisSerial = -1;
    midiSerial = -2;
    ogg_sync_init(&sync);

    fputs("Starting next ogg logical stream.\n", stdout);
    clearOggStreams();
    // Nearly all of the file is Vorbis pages, which wait in memory until the audio is decoded.
    const std::streampos start = inputFile->tellg();
    inputFile->seekg(0, std::ios::end);
    const std::streamoff size = inputFile->tellg() - start;
    inputFile->seekg(start);
    constexpr std::streamoff MostToReserve = 64 << 20;
    // A 10 MiB file reserves 10 MiB; a larger one reserves 64 MiB, and the vector grows past that
    // as needed.
    if (size > 0)
        vorbisPageBytes.reserve(size_t(std::min(size, MostToReserve)));
    const bool identified = findOggStreams();
    int result = 0;
    // An Ogg file of other streams only (FLAC, Opus) holds nothing this converter can carry.
    if (midiHeaderRefused || (!vorbisStream && !midiStream)) {
        result = -3;
    } else {
        if (midiStream)
            generator->setDivision(oggTicks);
        // Only when a Vorbis stream was identified are more pages read; otherwise the file was
        // consumed already.
        readPages(identified);
        if (atEndOfInput)
            fputs("Done Reading mInFile!\n", stdout);
        if (vorbisStream && !vorbisEnded)
            fputs("Not at end of Vorbis Stream! This should be set!\n", stdout);
        if (midiStream && !midiEnded)
            fputs("Not at end of MIDI Stream! This is known, our encoder never sets the EOS bit.\n", stdout);

        // The piano needs its preroll under way before the song's audio starts.
        const bool demultiplexing = midiFile != nullptr;
        // The whole MIDI stream is read by now: the signal runs on after the audio to its end.
        if (!demultiplexing && midiStream && !signalFits())
            wavWriteFailed = true;
        // Lead-in frames: noise on the left and the signal, or 0 when demultiplexing, on the
        // right.
        for (int i = 0; i < LeadInFrames && !wavWriteFailed; ++i) {
            int signal = 0;
            const int16_t left = noise.next();
            if (!demultiplexing)
                generator->nextSample(&signal);
            writeFrame(left, int16_t(signal));
        }
        bool signalOn = !demultiplexing && midiStream;
        decodeAudio(signalOn);
        int sample = 0;
        // The signal that outlasts the audio is written out against noise.
        while (signalOn && !wavWriteFailed && generator->nextSample(&sample) == 1)
            writeFrame(noise.next(), int16_t(sample));
    }
    clearOggStreams();
    ogg_sync_clear(&sync);
    return result;
}

bool CKHConverter::closeWav()
{
    // Pending frames are written first, so dataBytes is final.
    flushFrames();
    const uint64_t dataBytes = wavDataBytes;
    return finishOutput(wavFile, wavWriteFailed, [dataBytes](std::ofstream &out, std::streamoff) {
        unsigned char riffSize[4];
        unsigned char dataSize[4];
        // Sizes the header cannot state leave the file marked incomplete.
        if (!wavSizeFields(dataBytes, riffSize, dataSize))
            return false;
        putBytes(out, WavRiffSizeOffset, riffSize, 4);
        putBytes(out, WavDataSizeOffset, dataSize, 4);
        return true;
    });
}

bool CKHConverter::closeMidi()
{
    const std::streamoff trackStart = midiTrackStart;
    const int ticks = oggTicks;
    return finishOutput(midiFile, midiWriteFailed, [trackStart, ticks](std::ofstream &out, std::streamoff length) {
        // The bytes after the header are the track; their count goes into the length field just
        // before trackStart. A file of 1022 bytes with trackStart 22 gets 1000.
        putBigEndian(out, trackStart - 4, uint32_t(length - trackStart), 4);
        // The stream's own ticks, so the file times its events as the song does.
        if (ticks > 0)
            putBigEndian(out, MidiDivisionOffset, uint32_t(ticks), 2);
        return true;
    });
}

void CKHConverter::closeInput()
{
    // Dropping the stream closes the file.
    inputFile.reset();
}
