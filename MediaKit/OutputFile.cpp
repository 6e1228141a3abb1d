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
    // Leaves fragmented movies readable up to their last fragment. Never
    // after the trailer, failed or not: it has torn the muxer down.
    if (m_started && !m_finished && m_fragmented && everyStreamWritten()) {
        av_interleaved_write_frame(m_context, nullptr);
        flushFragment();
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
    // The index goes out with the first fragment rather than empty at the
    // start: by then every track's first time is known, and the index's edit
    // list tells where each track starts, so that the encoder's priming
    // samples of AAC come before the sound's first moment, as in a movie
    // written in one piece, instead of delaying all of it.
    if (fragmented)
        flags = fragmentSeconds > 0 ? "+empty_moov+delay_moov+default_base_moof"
                                    : "+empty_moov+delay_moov+default_base_moof+frag_custom";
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
    if (m_written.size() <= size_t(stream))
        m_written.resize(size_t(stream) + 1, false);
    m_written[size_t(stream)] = true;
}

bool OutputFile::everyStreamWritten() const
{
    return m_written.size() == m_context->nb_streams
        && std::all_of(m_written.begin(), m_written.end(), [](bool written) { return written; });
}

int OutputFile::flushFragment()
{
    // The first flush writes only the index (held back until then); the
    // second the fragment. Later, an extra flush finds nothing to write.
    int status = 0;
    for (int i = 0; i < (m_cut ? 1 : 2) && status >= 0; ++i)
        status = av_write_frame(m_context, nullptr);
    m_cut = true;
    // The muxer reports a failed write only through the file.
    return status < 0 ? status : m_context->pb->error;
}

void OutputFile::cutFragment()
{
    // Before every track has its first packet the index cannot tell where
    // each starts: the fragment waits.
    if (!m_started || m_finished || !m_fragmented || !everyStreamWritten())
        return;
    check(av_interleaved_write_frame(m_context, nullptr)); // what waits for interleaving goes in
    check(flushFragment());
    // The next fragment starts at its first packet's own time. Without this
    // the muxer starts it where the last sample before the cut ends (that
    // sample's time plus its duration), and a picture after a still stretch
    // would be shown the whole stretch early.
    check(av_opt_set(m_context->priv_data, "movflags", "+frag_discont", 0));
}

void OutputFile::finish()
{
    // The trailer tears the muxer down whether or not it succeeds: from here
    // on nothing may be written, not even by the destructor.
    m_finished = true;
    const int status = av_write_trailer(m_context);
    // A failed write leaves the file in error: closing writes nothing more.
    const int closed = avio_closep(&m_context->pb);
    check(status);
    check(closed);
}

} // namespace orlentis::media::av
