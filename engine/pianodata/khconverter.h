#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

class CMIDI_to_KH_Parser;

// Turns one song file (a Standard MIDI file, or an Ogg song holding Vorbis audio beside an OggMIDI
// stream) into a 16-bit 44100 Hz stereo WAV: audio (or faint noise) on the left, the KH
// piano-data signal on the right. With a MIDI file opened, an Ogg song is demultiplexed instead:
// its audio goes to the WAV and its MIDI stream to the MIDI file.
class CKHConverter
{
public:
    // Frames of audio written before the song's audio starts, while the signal's preroll runs.
    static constexpr int LeadInFrames = 1826;

    CKHConverter();
    ~CKHConverter();

    CKHConverter(const CKHConverter &) = delete;
    CKHConverter &operator=(const CKHConverter &) = delete;

    // Paths are 8-bit (the callers pass the Latin-1 form). Each returns whether the file opened.
    bool openInput(const std::string &path);
    bool openWav(const std::string &path);
    bool openMidi(const std::string &path);

    // 0 converted; -1 the input is not open or unreadable; -2 the WAV is not open, writing it
    // failed or the song would not fit its sizes; -3 the input is not a usable Standard MIDI file
    // or Ogg song (an Ogg file with neither a Vorbis nor a MIDI stream included). A song whose
    // signal would not fit is refused once it is read, before a sample of it is written.
    int convert();

    // Patches the WAV's sizes only when every write succeeded, so a WAV cut short by a full disk
    // or by its 4 GiB limit never claims to be complete; returns whether the WAV is complete.
    bool closeWav();
    // Patches the track length (and the division of the OggMIDI header); returns whether the MIDI
    // file was written completely.
    bool closeMidi();
    void closeInput();

    // The signal alone, pulled instead of written, for a Standard MIDI file as input: the samples
    // of the right channel of the WAV that convert() would write, in the same number. startSignal()
    // reads the file: 0, or -1 and -3 as convert() gives them; no WAV needs to be open.
    // readSignal() then gives up to count samples and 0 at the end, or -1 where the WAV would grow
    // past its data limit and convert() gives -2: at once for a song known to, else once it does.
    int startSignal();
    int64_t readSignal(int16_t *samples, int64_t count);
    // Whether the signal started would not fit the WAV, so that readSignal() gives nothing but -1.
    bool signalTooLong() const { return signalTooLongForWav; }

    // How long the Standard MIDI file at path lasts as a player times it (a synthesizer rendering
    // its instruments): the sample time at 44100 Hz of its latest tick, by the tempo changes of
    // all its tracks. -1 when it is not a file convert() reads.
    static int64_t songSamples(const std::string &path);

    // The most sample bytes the WAV may take: what its 32-bit sizes can state, a little under
    // 4 GiB. A song that needs more ends the conversion with -2. Tests lower it to see such a song
    // without writing gigabytes.
    void setWavDataLimit(uint64_t bytes);

    void writeFrame(int16_t left, int16_t right)
    {
        frameBuffer[bufferedSamples] = left;
        frameBuffer[bufferedSamples + 1] = right;
        bufferedSamples += 2;
        if (bufferedSamples == FrameBufferSamples)
            flushFrames();
    }

    // A decoded Vorbis sample as a 16-bit sample: scaled by 32767, clipped, truncated toward zero.
    static int16_t pcmSample(float value);

private:
    // rand() % 3 - 1 after srand(1), drawn from a copy of the C library's additive generator:
    // rand() takes a lock on every call, which for one value per frame costs about as much as
    // rendering the whole signal.
    class Noise
    {
    public:
        void seed(uint32_t seed);
        int16_t next()
        {
            const int older = position >= 3 ? position - 3 : position + 28;
            const uint32_t value = ring[position] += ring[older];
            if (++position == 31)
                position = 0;
            return int16_t(int((value >> 1) % 3) - 1);
        }

    private:
        uint32_t ring[31] = {};
        int position = 0;
    };

    struct StreamClear
    {
        void operator()(ogg_stream_state *stream) const;
    };
    using OggStream = std::unique_ptr<ogg_stream_state, StreamClear>;

    bool isOgg();
    bool isSmf();
    bool startsWith(const char *magic);
    bool readSmfHeader();
    // Reads the header and every track into the generator; 0 or -3.
    int parseSmf();
    // Whether the WAV can hold the signal of the song the generator holds, to its end.
    bool signalFits();
    int convertSmf();
    int convertOgg();
    bool findOggStreams();
    void clearOggStreams();
    void routePage(ogg_page &page);
    void feedMidiPackets();
    void readPages(bool keepReading);
    int nextVorbisPacket(ogg_packet *packet);
    void decodeAudio(bool &signalOn);
    bool readIntoSync();
    void flushFrames();

    std::unique_ptr<std::ifstream> inputFile;
    std::unique_ptr<std::ofstream> wavFile;
    std::unique_ptr<std::ofstream> midiFile;
    std::streampos midiTrackStart = 0;
    int midiSerial = -2;
    int vorbisSerial = -1;
    OggStream vorbisStream;
    OggStream midiStream;
    ogg_sync_state sync {};
    vorbis_info vorbisInfo {};
    vorbis_comment vorbisComment {};
    vorbis_dsp_state vorbisDsp {};
    vorbis_block vorbisBlock {};
    int oggTicks = 0;
    int smfDivision = 0;
    uint16_t smfTrackCount = 0;

    // The Vorbis pages wait here until the audio is decoded: libogg's stream state grows its
    // buffer a page at a time, copying the whole song's audio over and over.
    struct StoredPage
    {
        size_t offset;
        long headerLength;
        long bodyLength;
    };
    std::vector<unsigned char> vorbisPageBytes;
    std::vector<StoredPage> vorbisPages;
    size_t nextVorbisPage = 0;

    std::unique_ptr<CMIDI_to_KH_Parser> generator;
    bool vorbisInfoReady = false;   // vorbisInfo and vorbisComment initialised
    bool vorbisHeaderAccepted = false;
    bool decoderReady = false;      // vorbisDsp and vorbisBlock initialised
    bool midiHeaderRefused = false;
    bool vorbisEnded = false;
    bool midiEnded = false;
    bool atEndOfInput = false;
    Noise noise;
    static constexpr int FrameBufferSamples = 2 * 4096;
    int16_t frameBuffer[FrameBufferSamples] = {};
    int bufferedSamples = 0;
    uint64_t wavDataBytes = 0;  // sample bytes in the WAV file so far
    uint64_t wavDataLimit;
    // The sample bytes the WAV of the signal pulled so far would hold.
    uint64_t signalBytes = 0;
    bool signalTooLongForWav = false;
    bool wavWriteFailed = false;
    bool midiWriteFailed = false;
};
