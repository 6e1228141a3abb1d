// The decode loop the readers share (see StreamDecoder.h).
#include "StreamDecoder.h"

namespace orlentis::media::av {

StreamDecoder::StreamDecoder(AVFormatContext* input, int index, CodecContextPtr decoder)
    : m_input(input)
    , m_index(index)
    , m_decoder(std::move(decoder))
{
}

bool StreamDecoder::next(AVFrame* frame)
{
    while (!m_ended) {
        const int received = avcodec_receive_frame(m_decoder.get(), frame);
        if (received == 0)
            return true;
        if (received == AVERROR_EOF) {
            m_ended = true;
            break;
        }
        // A frame the decoder could not make is lost alone; the decoder has
        // moved past it, so it is asked again before anything is sent.
        if (received == AVERROR_INVALIDDATA)
            continue;
        if (received != AVERROR(EAGAIN))
            check(received);
        if (m_flushed) {
            // Once told of the end a decoder only gives frames or says it
            // has ended; one that asks for more has nothing left.
            m_ended = true;
            break;
        }
        feed();
    }
    return false;
}

void StreamDecoder::feed()
{
    while (!m_holding) {
        const int read = av_read_frame(m_input, m_packet.get());
        if (read == AVERROR(EAGAIN))
            continue;
        if (read == AVERROR_EOF) {
            check(avcodec_send_packet(m_decoder.get(), nullptr));
            m_flushed = true;
            return;
        }
        // Past the file's end FFmpeg says EOF; anything else is a file that
        // cannot be read on (a failing disk, a damaged fragment header), which
        // must not pass for a track that ends there.
        check(read);
        if (m_packet->stream_index == m_index)
            break;
        av_packet_unref(m_packet.get());
    }
    const bool again = m_holding;
    const int sent = avcodec_send_packet(m_decoder.get(), m_packet.get());
    // A decoder that still has frames to give takes no packet: this one is
    // kept and sent again once those frames are out. Refused a second time,
    // right after the decoder asked for input, it never would be taken.
    m_holding = sent == AVERROR(EAGAIN) && !again;
    if (m_holding)
        return;
    av_packet_unref(m_packet.get());
    // A damaged packet costs its own picture or samples, not the stream.
    if (sent != AVERROR_INVALIDDATA)
        check(sent);
}

void StreamDecoder::restart()
{
    avcodec_flush_buffers(m_decoder.get());
    av_packet_unref(m_packet.get());
    m_holding = false;
    m_flushed = false;
    m_ended = false;
}

} // namespace orlentis::media::av
