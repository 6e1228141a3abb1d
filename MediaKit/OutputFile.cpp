// Files written through FFmpeg's muxers (see OutputFile.h).
#include "OutputFile.h"

#include "VideoEncoder.h"

#include <QFile>
#include <algorithm>
#include <cmath>

namespace orlentis::media {

QString muxerName(Container container)
{
    return container == Container::mp4 ? QStringLiteral("mp4") : QStringLiteral("mov");
}

bool canWrite(Container container, VideoCodec codec)
{
    const AVCodec* encoder = avcodec_find_encoder_by_name(av::encoderName(codec));
    const AVOutputFormat* muxer = av_guess_format(muxerName(container).toLatin1().constData(), nullptr, nullptr);
    return encoder && muxer && avformat_query_codec(muxer, encoder->id, FF_COMPLIANCE_NORMAL) == 1;
}

} // namespace orlentis::media

namespace orlentis::media::av {

OutputFile::OutputFile(const QString& path, const char* muxer)
{
    quietLogging();
    const QByteArray url = "file:" + QFile::encodeName(path);
    check(avformat_alloc_output_context2(&m_context, nullptr, muxer, url.constData()));
}

OutputFile::~OutputFile()
{
    if (m_started && !m_finished) {
        // Leaves fragmented movies readable up to their last fragment.
        av_write_frame(m_context, nullptr);
    }
    if (m_context && m_context->pb)
        avio_closep(&m_context->pb);
    avformat_free_context(m_context);
}

int OutputFile::addStream(const AVCodecContext* encoder)
{
    AVStream* stream = avformat_new_stream(m_context, nullptr);
    if (!stream)
        throw MediaError::fromCode(AVERROR(ENOMEM));
    check(avcodec_parameters_from_context(stream->codecpar, encoder));
    stream->time_base = encoder->time_base;
    stream->avg_frame_rate = encoder->framerate;
    stream->sample_aspect_ratio = encoder->sample_aspect_ratio;
    if (encoder->codec_id == AV_CODEC_ID_HEVC)
        stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1'); // what other players expect of HEVC in MOV/MP4
    return stream->index;
}

int OutputFile::addCopiedStream(const AVStream* source)
{
    AVStream* stream = avformat_new_stream(m_context, nullptr);
    if (!stream)
        throw MediaError::fromCode(AVERROR(ENOMEM));
    check(avcodec_parameters_copy(stream->codecpar, source->codecpar));
    stream->codecpar->codec_tag = 0; // let the muxer choose its own tag
    stream->time_base = source->time_base;
    return stream->index;
}

void OutputFile::start(bool fragmented, bool fastStart, double fragmentSeconds)
{
    AVDictionary* options = nullptr;
    QByteArray flags;
    if (fragmented)
        flags = fragmentSeconds > 0 ? "+empty_moov+default_base_moof" : "+empty_moov+default_base_moof+frag_custom";
    if (fastStart)
        flags += "+faststart";
    if (!flags.isEmpty())
        av_dict_set(&options, "movflags", flags.constData(), 0);
    if (fragmented && fragmentSeconds > 0)
        av_dict_set_int(&options, "frag_duration", std::max<int64_t>(1, std::llround(fragmentSeconds * 1e6)), 0);
    // A fragment is kept in memory until it is cut; then it goes through to
    // the file at once, so that a process that dies leaves it readable.
    if (fragmented)
        m_context->flush_packets = 1;
    m_fragmented = fragmented;
    AVDictionary* io = localOnly();
    int status = avio_open2(&m_context->pb, m_context->url, AVIO_FLAG_WRITE, nullptr, &io);
    av_dict_free(&io);
    if (status < 0) {
        av_dict_free(&options);
        check(status);
    }
    status = avformat_write_header(m_context, &options);
    av_dict_free(&options);
    check(status);
    m_started = true;
}

void OutputFile::write(AVPacket* packet, int stream, AVRational timeBase)
{
    packet->stream_index = stream;
    av_packet_rescale_ts(packet, timeBase, m_context->streams[stream]->time_base);
    check(av_interleaved_write_frame(m_context, packet));
}

void OutputFile::cutFragment()
{
    if (!m_started || m_finished || !m_fragmented)
        return;
    check(av_write_frame(m_context, nullptr));
}

void OutputFile::finish()
{
    check(av_write_trailer(m_context));
    m_finished = true;
    check(avio_closep(&m_context->pb));
}

} // namespace orlentis::media::av
