#pragma once

#include <QString>

#include <vector>

#include "engine/quicktime/pcmmovie.h"

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct SwrContext;

// An audio file of any format the system decoders know (AAC, MP3, Vorbis, FLAC, AIFF, WAV of any
// rate and depth), decoded from its best audio stream and resampled to the rate asked for.
class AudioFileMovie : public PcmMovie
{
public:
    explicit AudioFileMovie(const QString &path);
    ~AudioFileMovie() override;

    AudioFileMovie(const AudioFileMovie &) = delete;
    AudioFileMovie &operator=(const AudioFileMovie &) = delete;

    bool open() override;
    bool render(int sampleRate, int channels, const FrameSink &sink) override;

private:
    enum class Decoded { Frame, End, Failed };

    Decoded decodeNext();
    bool convertFrame(int sampleRate, int channels, const FrameSink &sink);
    bool setSharedMatrix(int inChannels, int outChannels);
    bool flushResampler(int channels, const FrameSink &sink);
    void close();

    QString m_path;
    AVFormatContext *m_format = nullptr;
    AVCodecContext *m_decoder = nullptr;
    SwrContext *m_resampler = nullptr;
    AVPacket *m_packet = nullptr;
    AVFrame *m_frame = nullptr;
    int m_stream = -1;
    // The frame format the resampler was set up for.
    int m_inFormat = -1;
    int m_inRate = 0;
    int m_inChannels = 0;
    bool m_draining = false;
    // open() decodes the first frame to know the file is audio; render() starts with it.
    bool m_framePending = false;
    std::vector<qint16> m_out;
};
