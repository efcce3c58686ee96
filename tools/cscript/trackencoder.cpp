#include "tools/cscript/trackencoder.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Probing alone takes too much for audio (a text file named .mp3); a decoded frame settles it.
bool firstFrameDecodes(AVFormatContext *format, int stream)
{
    const AVCodec *codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
    AVCodecContext *decoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket *packet = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    bool decoded = false;
    if (decoder && packet && frame && avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar) >= 0
        && avcodec_open2(decoder, codec, nullptr) >= 0) {
        while (!decoded && av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) >= 0)
                decoded = avcodec_receive_frame(decoder, frame) >= 0;
            av_packet_unref(packet);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    return decoded;
}

} // namespace

TrackEncoder::Probe TrackEncoder::probe(const QString &path)
{
    Probe probe;
    AVFormatContext *format = nullptr;
    if (avformat_open_input(&format, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return probe;
    const int stream = avformat_find_stream_info(format, nullptr) >= 0
        ? av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)
        : -1;
    if (stream >= 0) {
        const QString name = QString::fromLatin1(format->iformat->name);
        const AVCodecID codec = format->streams[stream]->codecpar->codec_id;
        if (name == QLatin1String("wav"))
            probe.suffix = QStringLiteral("wav");
        else if (name == QLatin1String("mp3"))
            probe.suffix = QStringLiteral("mp3");
        else if (name.split(QLatin1Char(',')).contains(QLatin1String("m4a")) && codec == AV_CODEC_ID_AAC)
            probe.suffix = QStringLiteral("m4a");
        if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            probe.seconds = double(format->duration) / AV_TIME_BASE;
        probe.audio = firstFrameDecodes(format, stream);
    }
    avformat_close_input(&format);
    return probe;
}
