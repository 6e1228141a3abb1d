// Opening local media files for reading, and the facts of what was opened.
#pragma once

#include "AvSupport.h"

namespace orlentis::media::av {

// Opens a local file for demuxing with its stream information read. Only a
// regular file is opened (RegularFile::open(): a FIFO or a device fails at
// once instead of waiting), and FFmpeg reads that open file, never the path
// again. Only the "file" protocol is allowed, and formats that pull in other files or the
// network (playlists, concatenation lists, image sequences, session
// descriptions) are refused, so a dropped file cannot make us read anything
// but itself. A QuickTime or MP4 movie that ends inside a box (cut short) is
// read up to its last whole fragment, as if the file ended there; describe()
// then says it is truncated. Close the result through InputPtr (closeInput()).
// Throws MediaError.
InputPtr openInput(const QString& path);

// The 2x2 part of a stream's display matrix (a, b, c, d in the sense
// x' = a·x + c·y, y' = b·x + d·y); identity when the stream has none.
std::array<double, 4> displayTransform(const AVStream* stream);

// The first video stream that is not a cover picture, or -1.
int bestVideoStream(const AVFormatContext* input);
// The first sound stream, or -1.
int bestAudioStream(const AVFormatContext* input);

// The facts of an opened input.
MediaInfo describe(const AVFormatContext* input);

// A decoder for the stream, opened with FFmpeg's own threads: frame threads
// for throughput (whole-file conversion), slice threads only for low latency
// (pictures on demand, seeking).
CodecContextPtr openDecoder(const AVStream* stream, bool frameThreads);
// The same with a fixed number of threads (0: as many as FFmpeg likes).
CodecContextPtr openDecoder(const AVStream* stream, bool frameThreads, int threads);

} // namespace orlentis::media::av
