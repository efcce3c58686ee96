/*
 * Probes audio files and re-encodes one audio stream to MP3, or to AAC in an MP4 container, using
 * FFmpeg. Every FFmpeg object is held by a unique_ptr with a matching deleter, so each early
 * return of -1 releases what was opened. encode opens the input and decoder, then the encoder and
 * muxer, then loops decoded frames into an Encoding. Encoding resamples them, regroups the samples
 * to the encoder's frame size through a FIFO, encodes them and muxes the packets. The result is
 * the encoded length in seconds.
 */
#include "tools/cscript/trackencoder.h"

#include <QFile>

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

const int64_t mp3BitRate = 320000;
const int64_t aacBitRate = 256000;

// avformat_close_input closes an input and frees its context; outputs need the separate close and
// free in OutputCloser.
struct FormatCloser
{
    void operator()(AVFormatContext *format) const { avformat_close_input(&format); }
};
using InputFormat = std::unique_ptr<AVFormatContext, FormatCloser>;

// pb is set only once avio_open succeeds, so an output freed before that has no file to close.
struct OutputCloser
{
    void operator()(AVFormatContext *format) const
    {
        if (format->pb)
            avio_closep(&format->pb);
        avformat_free_context(format);
    }
};
using OutputFormat = std::unique_ptr<AVFormatContext, OutputCloser>;

struct CodecCloser
{
    void operator()(AVCodecContext *codec) const { avcodec_free_context(&codec); }
};
using CodecContext = std::unique_ptr<AVCodecContext, CodecCloser>;

struct FrameCloser
{
    void operator()(AVFrame *frame) const { av_frame_free(&frame); }
};
using Frame = std::unique_ptr<AVFrame, FrameCloser>;

struct PacketCloser
{
    void operator()(AVPacket *packet) const { av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketCloser>;

struct ResamplerCloser
{
    void operator()(SwrContext *resampler) const { swr_free(&resampler); }
};
using Resampler = std::unique_ptr<SwrContext, ResamplerCloser>;

struct FifoCloser
{
    void operator()(AVAudioFifo *fifo) const { av_audio_fifo_free(fifo); }
};
using Fifo = std::unique_ptr<AVAudioFifo, FifoCloser>;

// Returns the opened input and, through stream, the index of its best audio stream. A file without
// one counts as unopened and is closed here.
InputFormat openInput(const QString &path, int &stream)
{
    AVFormatContext *opened = nullptr;
    if (avformat_open_input(&opened, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return nullptr;
    InputFormat format(opened);
    stream = avformat_find_stream_info(format.get(), nullptr) >= 0
        ? av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)
        : -1;
    return stream >= 0 ? std::move(format) : nullptr;
}

CodecContext openDecoder(const AVStream *stream)
{
    const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
    CodecContext decoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!decoder || avcodec_parameters_to_context(decoder.get(), stream->codecpar) < 0)
        return nullptr;
    // The packet time base lets the decoder stamp its frames in the stream's units.
    decoder->pkt_timebase = stream->time_base;
    return avcodec_open2(decoder.get(), codec, nullptr) >= 0 ? std::move(decoder) : nullptr;
}

// Probing alone takes too much for audio (a text file named .mp3); a decoded frame settles it.
bool firstFrameDecodes(AVFormatContext *format, int stream)
{
    CodecContext decoder = openDecoder(format->streams[stream]);
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    bool decoded = false;
    // Packets of other streams are skipped, and so are send failures. Reading stops at the first
    // frame that decodes or at the end of the file.
    while (decoder && packet && frame && !decoded && av_read_frame(format, packet.get()) >= 0) {
        if (packet->stream_index == stream && avcodec_send_packet(decoder.get(), packet.get()) >= 0)
            decoded = avcodec_receive_frame(decoder.get(), frame.get()) >= 0;
        av_packet_unref(packet.get());
    }
    return decoded;
}

// Codecs list their rates as a zero-terminated array, and no list means any rate goes. An unlisted
// rate falls back to 44100, which the resampler then converts to.
int supportedRate(const AVCodec *codec, int rate)
{
    if (!codec->supported_samplerates)
        return rate;
    for (const int *supported = codec->supported_samplerates; *supported; ++supported) {
        if (*supported == rate)
            return rate;
    }
    return 44100;
}

CodecContext openEncoder(TrackEncoder::Codec kind, int sampleRate, int channels)
{
    // When libmp3lame is not in the FFmpeg build, the codec is null and encode fails.
    const AVCodec *codec = kind == TrackEncoder::Codec::Mp3 ? avcodec_find_encoder_by_name("libmp3lame")
                                                            : avcodec_find_encoder_by_name("aac");
    CodecContext encoder(codec ? avcodec_alloc_context3(codec) : nullptr);
    if (!encoder)
        return nullptr;
    encoder->sample_rate = supportedRate(codec, sampleRate);
    av_channel_layout_default(&encoder->ch_layout, channels);
    // The codec's first sample format is taken. A time base of one over the rate makes every pts a
    // sample count.
    encoder->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
    encoder->time_base = AVRational {1, encoder->sample_rate};
    AVDictionary *options = nullptr;
    if (kind == TrackEncoder::Codec::Mp3) {
        encoder->bit_rate = mp3BitRate;
        // Left and right coded apart: the accompaniment never shares bits with the piano's data.
        av_dict_set(&options, "joint_stereo", "0", 0);
    } else {
        encoder->bit_rate = aacBitRate;
        // Noise substitution and intensity stereo keep only a band's energy, temporal noise
        // shaping smears a band's error in time; each of them can flip a short pulse.
        av_dict_set(&options, "aac_pns", "0", 0);
        av_dict_set(&options, "aac_is", "0", 0);
        av_dict_set(&options, "aac_tns", "0", 0);
    }
    // Options the encoder did not use stay in the dictionary, which is freed either way.
    const int opened = avcodec_open2(encoder.get(), codec, &options);
    av_dict_free(&options);
    return opened >= 0 ? std::move(encoder) : nullptr;
}

// One encoding from the decoded source to the muxed target.
class Encoding
{
public:
    // Holds the decoder, encoder, output and stream by raw pointer. encode owns them and declares
    // them before this object, so they outlive it.
    Encoding(AVCodecContext *decoder, AVCodecContext *encoder, AVFormatContext *output, AVStream *stream)
        : decoder(decoder), encoder(encoder), output(output), stream(stream)
    {
    }

    bool start()
    {
        AVChannelLayout in = {};
        // A source with no channel order gets the default layout for its channel count, because
        // the resampler is set up from layouts.
        if (decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&in, decoder->ch_layout.nb_channels);
        else if (av_channel_layout_copy(&in, &decoder->ch_layout) < 0)
            return false;
        SwrContext *made = nullptr;
        const int set = swr_alloc_set_opts2(&made, &encoder->ch_layout, encoder->sample_fmt, encoder->sample_rate, &in,
                                            decoder->sample_fmt, decoder->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&in);
        resampler.reset(made);
        // The FIFO starts at 4096 samples and grows on write. It bridges the resampler's varying
        // output counts and the encoder's fixed frame size.
        fifo.reset(av_audio_fifo_alloc(encoder->sample_fmt, encoder->ch_layout.nb_channels, 4096));
        packet.reset(av_packet_alloc());
        return set >= 0 && swr_init(resampler.get()) >= 0 && fifo && packet;
    }

    // Resamples a decoded frame (null at the end) into the queue and encodes every full frame.
    bool take(const AVFrame *frame)
    {
        const int inSamples = frame ? frame->nb_samples : 0;
        // swr_get_out_samples bounds the output, including samples the resampler still buffers.
        // With a null frame it sizes the flush of that tail.
        const int capacity = swr_get_out_samples(resampler.get(), inSamples);
        if (capacity < 0)
            return false;
        if (capacity > 0) {
            Frame converted(av_frame_alloc());
            if (!converted || !fillFrame(converted.get(), capacity))
                return false;
            const int count = swr_convert(resampler.get(), converted->data, capacity,
                                          frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr, inSamples);
            if (count < 0 || (count > 0 && av_audio_fifo_write(fifo.get(), reinterpret_cast<void **>(converted->data), count) < count))
                return false;
        }
        return encodeQueued(false);
    }

    // The last, shorter frame, then whatever the encoder still holds.
    bool finish() { return encodeQueued(true) && send(nullptr); }

    qint64 samples() const { return written; }

private:
    // Encoders without a fixed frame size report 0, and then frames of 1152 samples are sent.
    int frameSize() const { return encoder->frame_size > 0 ? encoder->frame_size : 1152; }

    bool fillFrame(AVFrame *frame, int samples) const
    {
        frame->nb_samples = samples;
        frame->format = encoder->sample_fmt;
        frame->sample_rate = encoder->sample_rate;
        return av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) >= 0 && av_frame_get_buffer(frame, 0) >= 0;
    }

    bool encodeQueued(bool flush)
    {
        // Without flush, only whole frames leave the FIFO: with a frame size of 1024 and 2500
        // samples queued, two frames go and 452 wait. With flush, a last frame of 452 samples
        // follows.
        while (av_audio_fifo_size(fifo.get()) >= frameSize() || (flush && av_audio_fifo_size(fifo.get()) > 0)) {
            const int samples = std::min(frameSize(), av_audio_fifo_size(fifo.get()));
            Frame frame(av_frame_alloc());
            if (!frame || !fillFrame(frame.get(), samples)
                || av_audio_fifo_read(fifo.get(), reinterpret_cast<void **>(frame->data), samples) < samples)
                return false;
            // Counting samples gives each frame its pts in the encoder's time base of one over the
            // rate.
            frame->pts = written;
            written += samples;
            if (!send(frame.get()))
                return false;
        }
        return true;
    }

    bool send(const AVFrame *frame)
    {
        // A null frame starts draining, and the loop below then takes packets until the encoder
        // reports EOF.
        if (avcodec_send_frame(encoder, frame) < 0)
            return false;
        for (;;) {
            const int received = avcodec_receive_packet(encoder, packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                return false;
            // avformat_write_header may have changed the stream's time base, so each packet is
            // converted from the encoder's time base before muxing.
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(output, packet.get()) < 0)
                return false;
        }
    }

    AVCodecContext *decoder;
    AVCodecContext *encoder;
    AVFormatContext *output;
    AVStream *stream;
    Resampler resampler;
    Fifo fifo;
    Packet packet;
    qint64 written = 0;
};

} // namespace

TrackEncoder::Probe TrackEncoder::probe(const QString &path)
{
    Probe probe;
    int stream = -1;
    InputFormat format = openInput(path, stream);
    if (!format)
        return probe;
    const QString name = QString::fromLatin1(format->iformat->name);
    const AVCodecID codec = format->streams[stream]->codecpar->codec_id;
    // Only three containers get a suffix. The demuxer's name may list several names joined by
    // commas, and an MP4 counts as m4a only with AAC audio.
    if (name == QLatin1String("wav"))
        probe.suffix = QStringLiteral("wav");
    else if (name == QLatin1String("mp3"))
        probe.suffix = QStringLiteral("mp3");
    else if (name.split(QLatin1Char(',')).contains(QLatin1String("m4a")) && codec == AV_CODEC_ID_AAC)
        probe.suffix = QStringLiteral("m4a");
    // Duration is in AV_TIME_BASE units, so 180000000 gives 180 seconds. An unknown or zero
    // duration leaves seconds as Probe sets it.
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        probe.seconds = double(format->duration) / AV_TIME_BASE;
    probe.audio = firstFrameDecodes(format.get(), stream);
    return probe;
}

double TrackEncoder::encode(const QString &source, const QString &target, Codec kind, const QString &title)
{
    int streamIndex = -1;
    InputFormat input = openInput(source, streamIndex);
    CodecContext decoder = input ? openDecoder(input->streams[streamIndex]) : nullptr;
    if (!decoder)
        return -1.0;
    // More than two source channels are mixed down by the resampler to the encoder's layout.
    CodecContext encoder = openEncoder(kind, decoder->sample_rate, std::min(decoder->ch_layout.nb_channels, 2));
    AVFormatContext *allocated = nullptr;
    const QByteArray targetName = QFile::encodeName(target);
    // AAC goes into FFmpeg's ipod muxer, an MP4 variant.
    if (!encoder
        || avformat_alloc_output_context2(&allocated, nullptr, kind == Codec::Mp3 ? "mp3" : "ipod", targetName.constData()) < 0)
        return -1.0;
    OutputFormat output(allocated);
    AVStream *stream = avformat_new_stream(output.get(), nullptr);
    if (!stream)
        return -1.0;
    if (output->oformat->flags & AVFMT_GLOBALHEADER)
        encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_parameters_from_context(stream->codecpar, encoder.get()) < 0)
        return -1.0;
    // This only suggests the time base; the muxer may replace it when it writes the header.
    stream->time_base = encoder->time_base;
    // The muxer writes the tag as it starts the file, so the title costs no second pass.
    if (!title.isEmpty())
        av_dict_set(&output->metadata, "title", title.toUtf8().constData(), 0);
    if (avio_open(&output->pb, targetName.constData(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(output.get(), nullptr) < 0)
        return -1.0;

    Encoding encoding(decoder.get(), encoder.get(), output.get(), stream);
    Packet packet(av_packet_alloc());
    Frame frame(av_frame_alloc());
    if (!packet || !frame || !encoding.start())
        return -1.0;
    bool draining = false;
    // The decoder is emptied before more input is read. Frames are received until EAGAIN, then one
    // packet is fed. At the end of input a null packet starts draining, and the EOF that follows
    // ends the loop.
    for (;;) {
        const int received = avcodec_receive_frame(decoder.get(), frame.get());
        if (received == 0) {
            const bool taken = encoding.take(frame.get());
            av_frame_unref(frame.get());
            if (!taken)
                return -1.0;
            continue;
        }
        if (received == AVERROR_EOF)
            break;
        if (received != AVERROR(EAGAIN))
            return -1.0;
        if (av_read_frame(input.get(), packet.get()) < 0) {
            if (draining)
                break;
            draining = true;
            avcodec_send_packet(decoder.get(), nullptr);
            continue;
        }
        // A damaged packet is skipped; the decoder picks up at the next one.
        if (packet->stream_index == streamIndex)
            avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
    }
    // A null frame flushes the resampler's tail into the FIFO. finish then encodes the short last
    // frame and drains the encoder before the trailer is written.
    if (!encoding.take(nullptr) || !encoding.finish() || av_write_trailer(output.get()) < 0)
        return -1.0;
    // Samples encoded divided by the output rate: 441000 samples at 44100 give 10.0 seconds.
    return double(encoding.samples()) / encoder->sample_rate;
}
