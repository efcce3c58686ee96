/*
 * Decodes the best audio stream of a file through the FFmpeg libraries and hands it to a sink as
 * interleaved signed 16-bit samples at the rate and channel count asked for. open() sets up
 * demuxer, decoder, packet and frame, then decodes one frame to accept the file. render() starts
 * from that pending frame and loops decodeNext and convertFrame until the stream ends, then drains
 * the resampler. convertFrame builds the resampler from the first frame and, after flushing it,
 * rebuilds it whenever the input format, rate or channel count changes. close() frees every
 * context; it runs at the start of open() and in the destructor.
 */
#include "engine/quicktime/audiofilemovie.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

AudioFileMovie::AudioFileMovie(const QString &path)
    : m_path(path)
{
}

AudioFileMovie::~AudioFileMovie()
{
    close();
}

bool AudioFileMovie::open()
{
    // Starting from close() lets open() run again on a used object; a failed step leaves its
    // partial state for the next close() to free.
    close();
    if (avformat_open_input(&m_format, m_path.toUtf8().constData(), nullptr, nullptr) < 0)
        return false;
    if (avformat_find_stream_info(m_format, nullptr) < 0)
        return false;
    const AVCodec *codec = nullptr;
    m_stream = av_find_best_stream(m_format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (m_stream < 0 || !codec)
        return false;
    m_decoder = avcodec_alloc_context3(codec);
    if (!m_decoder)
        return false;
    const AVStream *stream = m_format->streams[m_stream];
    if (avcodec_parameters_to_context(m_decoder, stream->codecpar) < 0)
        return false;
    m_decoder->pkt_timebase = stream->time_base;
    if (avcodec_open2(m_decoder, codec, nullptr) < 0)
        return false;
    m_packet = av_packet_alloc();
    m_frame = av_frame_alloc();
    if (!m_packet || !m_frame)
        return false;
    // Probing alone accepts too much (a text file named .mp3); a decoded frame settles it.
    m_framePending = decodeNext() == Decoded::Frame;
    return m_framePending;
}

bool AudioFileMovie::render(int sampleRate, int channels, const FrameSink &sink)
{
    // Without a pending frame, for instance on a second render after the first consumed the
    // stream, the file is reopened from its start.
    if (!m_framePending && !open())
        return false;
    m_framePending = false;

    Decoded state = Decoded::Frame;
    while (state == Decoded::Frame) {
        if (!convertFrame(sampleRate, channels, sink))
            return false;
        state = decodeNext();
    }
    // A decode failure returns false; only a clean end drains what the resampler still holds and
    // succeeds.
    return state == Decoded::End && flushResampler(channels, sink);
}

AudioFileMovie::Decoded AudioFileMovie::decodeNext()
{
    for (;;) {
        int status = avcodec_receive_frame(m_decoder, m_frame);
        if (status == 0)
            return Decoded::Frame;
        if (status == AVERROR_EOF)
            return Decoded::End;
        // EAGAIN means the decoder wants more input; any other error fails the decode.
        if (status != AVERROR(EAGAIN))
            return Decoded::Failed;

        // A read error ends the stream where it stands: the audio up to a damaged tail is kept.
        if (av_read_frame(m_format, m_packet) < 0) {
            // If the decoder still asks for input after the null packet has drained it, nothing
            // more can come.
            if (m_draining)
                return Decoded::End;
            m_draining = true;
            avcodec_send_packet(m_decoder, nullptr);
            continue;
        }
        // Packets of other streams are dropped without decoding.
        if (m_packet->stream_index == m_stream) {
            status = avcodec_send_packet(m_decoder, m_packet);
            // A damaged packet is skipped; the decoder picks up at the next one.
            if (status < 0 && status != AVERROR_INVALIDDATA) {
                av_packet_unref(m_packet);
                return Decoded::Failed;
            }
        }
        av_packet_unref(m_packet);
    }
}

bool AudioFileMovie::convertFrame(int sampleRate, int channels, const FrameSink &sink)
{
    // Concatenated streams may change channel count or rate between frames; a resampler set up for
    // other frames would read planes that are not there.
    const bool changed = m_frame->format != m_inFormat || m_frame->sample_rate != m_inRate
        || m_frame->ch_layout.nb_channels != m_inChannels;
    // On the first frame m_inFormat is -1 and no resampler exists yet, so nothing is flushed.
    if (m_resampler && changed) {
        if (!flushResampler(channels, sink))
            return false;
        swr_free(&m_resampler);
    }
    if (!m_resampler) {
        m_inFormat = m_frame->format;
        m_inRate = m_frame->sample_rate;
        m_inChannels = m_frame->ch_layout.nb_channels;
        AVChannelLayout in = {};
        if (m_frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, m_frame->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&in, &m_frame->ch_layout) < 0)
            return false;
        AVChannelLayout out = {};
        av_channel_layout_default(&out, channels);
        const int made = swr_alloc_set_opts2(&m_resampler, &out, AV_SAMPLE_FMT_S16, sampleRate, &in,
                                             AVSampleFormat(m_frame->format), m_frame->sample_rate, 0, nullptr);
        // Channels that no standard layout names (nine of them without a channel mask) have no
        // downmix of the library's own; they are shared out in turn to the output channels.
        const bool unnamed = in.order == AV_CHANNEL_ORDER_UNSPEC;
        const int inChannels = in.nb_channels;
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        if (made < 0 || (unnamed && !setSharedMatrix(inChannels, channels)) || swr_init(m_resampler) < 0)
            return false;
    }

    // The bound covers this frame's samples plus those the resampler holds back, so one convert
    // call fits in m_out.
    const int capacity = swr_get_out_samples(m_resampler, m_frame->nb_samples);
    if (capacity < 0)
        return false;
    // m_out holds interleaved samples: capacity frames times channels qint16 values.
    m_out.resize(size_t(capacity) * size_t(channels));
    uint8_t *planes[1] = {reinterpret_cast<uint8_t *>(m_out.data())};
    const int count = swr_convert(m_resampler, planes, capacity,
                                  const_cast<const uint8_t **>(m_frame->extended_data), m_frame->nb_samples);
    // The frame is unreferenced so that the next receive can fill it again.
    av_frame_unref(m_frame);
    // A count of zero, with everything still buffered in the resampler, is not passed to the sink.
    return count >= 0 && (count == 0 || sink(m_out.data(), count));
}

bool AudioFileMovie::setSharedMatrix(int inChannels, int outChannels)
{
    if (inChannels <= 0 || outChannels <= 0)
        return false;
    // Row by output channel; each output is the mean of the inputs it takes, so nothing clips.
    std::vector<double> matrix(size_t(outChannels) * size_t(inChannels), 0.0);
    for (int out = 0; out < outChannels; ++out) {
        // taken counts the inputs out, out+outChannels, ... below inChannels; with 9 inputs and 2
        // outputs, output 0 takes 5 inputs at 0.2 each and output 1 takes 4 at 0.25 each. An
        // output with no inputs gets 0, and its inner loop never runs, so nothing divides by zero.
        const int taken = (inChannels - out + outChannels - 1) / outChannels;
        for (int in = out; in < inChannels; in += outChannels)
            matrix[size_t(out) * size_t(inChannels) + size_t(in)] = 1.0 / taken;
    }
    // The matrix has one row per output and a stride of inChannels between rows.
    return swr_set_matrix(m_resampler, matrix.data(), inChannels) >= 0;
}

bool AudioFileMovie::flushResampler(int channels, const FrameSink &sink)
{
    if (!m_resampler)
        return true;
    // The buffered tail leaves in blocks of up to 4096 frames until a convert call returns none.
    const int capacity = 4096;
    m_out.resize(size_t(capacity) * size_t(channels));
    uint8_t *planes[1] = {reinterpret_cast<uint8_t *>(m_out.data())};
    for (;;) {
        const int count = swr_convert(m_resampler, planes, capacity, nullptr, 0);
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        if (!sink(m_out.data(), count))
            return false;
    }
}

void AudioFileMovie::close()
{
    // These FFmpeg free functions accept null and reset the member to null, so close() can run any
    // number of times.
    swr_free(&m_resampler);
    av_frame_free(&m_frame);
    av_packet_free(&m_packet);
    avcodec_free_context(&m_decoder);
    avformat_close_input(&m_format);
    m_stream = -1;
    m_draining = false;
    m_framePending = false;
}
