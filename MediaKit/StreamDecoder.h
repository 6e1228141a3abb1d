// Decoding one stream of an opened input, packet by packet: the loop every
// reader here shares, so that a damaged packet, the end of the file and a
// failing read mean the same to each of them.
#pragma once

#include "AvSupport.h"

namespace orlentis::media::av {

class StreamDecoder {
public:
    // Decodes stream `index` of `input` (which the caller keeps open and may
    // seek) with `decoder`. Packets of other streams are passed over.
    StreamDecoder(AVFormatContext* input, int index, CodecContextPtr decoder);

    // The next frame into `frame` (unreferenced by the caller), or false once
    // the stream has ended: the end of the file drains the decoder first, so
    // the frames it still holds come out. A damaged packet or frame costs
    // only its own samples or picture. Throws MediaError when the file cannot
    // be read on (any failure of reading but its end) or the decoder fails
    // for another reason than damaged data.
    bool next(AVFrame* frame);

    // After the input was seeked: what the decoder holds is dropped and
    // decoding starts again from where the input now stands.
    void restart();

    bool ended() const { return m_ended; }
    AVCodecContext* context() const { return m_decoder.get(); }

private:
    // Hands the decoder its next packet, or tells it the packets have ended.
    void feed();

    AVFormatContext* m_input;
    int m_index;
    CodecContextPtr m_decoder;
    PacketPtr m_packet = makePacket();
    bool m_holding = false; // m_packet was refused until the decoder gives frames
    bool m_flushed = false; // the decoder was told the packets have ended
    bool m_ended = false; // the decoder gave its last frame
};

} // namespace orlentis::media::av
