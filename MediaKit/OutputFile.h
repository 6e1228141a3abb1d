// A movie or picture file written through one of FFmpeg's muxers.
#pragma once

#include "AvSupport.h"

#include <vector>

namespace orlentis::media::av {

// A file being written by one of FFmpeg's muxers ("mov", "mp4", "gif").
// Closes (without an index) when destroyed before finish().
class OutputFile {
public:
    OutputFile(const QString& path, const char* muxer);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    AVFormatContext* context() const { return m_context; }
    // A stream carrying what `encoder` produces; returns its index.
    int addStream(const AVCodecContext* encoder);
    // A stream carrying `source`'s packets as they are.
    int addCopiedStream(const AVStream* source);
    AVStream* stream(int index) const { return m_context->streams[index]; }

    // Fragmented: self-contained fragments, each written through to the file
    // as soon as it is cut, of about `fragmentSeconds` of media (0: only
    // where cutFragment() cuts).
    void start(bool fragmented, bool fastStart, double fragmentSeconds = 1);
    // Rescales from `timeBase` to the stream's and writes, interleaved.
    void write(AVPacket* packet, int stream, AVRational timeBase);
    // Ends the current fragment of a fragmented file and writes it to the
    // file; nothing before every stream has had a packet.
    void cutFragment();
    // Writes the trailer and closes the file. Afterwards, failed or not,
    // nothing more is written.
    void finish();

private:
    bool everyStreamWritten() const;
    // Writes the current fragment through; returns the muxer's or the file's error.
    int flushFragment();

    AVFormatContext* m_context = nullptr;
    std::vector<bool> m_written; // by stream: a packet went to the muxer
    bool m_cut = false; // a fragment was cut (the index is out)
    bool m_started = false;
    bool m_finished = false;
    bool m_fragmented = false;
};

} // namespace orlentis::media::av
