// Opening media files for reading (see InputFile.h).
#include "InputFile.h"

#include "OrlentisCore/FileDescriptor.h"
#include "OrlentisCore/RegularFile.h"

#include <QFile>
#include <QtEndian>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

namespace orlentis::media::av {

// Demuxers that open further files or network resources named inside the
// file they are given, or run scripts.
static bool isIndirection(const char* names)
{
    static const QStringList refused = {
        "hls",
        "applehttp",
        "dash",
        "concat",
        "image2",
        "sdp",
        "rtsp",
        "rtp",
        "imf",
        "avisynth",
        "vapoursynth",
    };
    for (const QString& name : QString::fromLatin1(names).split(u','))
        if (refused.contains(name))
            return true;
    return false;
}

namespace {

// A movie file is a row of top-level boxes, each with a 32-bit size (1: a
// 64-bit size follows; 0: up to the end of the file) and a four-character
// type. The length of the part that is whole: up to the first box that runs
// past the end of the file (a recording whose process died while writing, a
// copy cut short). A fragment's header ("moof") counts only together with
// its data box ("mdat"), whose samples it describes. The file's own size when
// nothing is cut.
qint64 wholeLength(QFile& file)
{
    const qint64 size = file.size();
    qint64 at = 0;
    std::optional<qint64> fragment; // a fragment's header whose data has not come yet
    while (at < size) {
        uchar head[16];
        if (!file.seek(at) || file.read(reinterpret_cast<char*>(head), 8) != 8)
            break;
        quint64 box = qFromBigEndian<quint32>(head);
        qint64 header = 8;
        if (box == 1) {
            if (file.read(reinterpret_cast<char*>(head + 8), 8) != 8)
                break;
            box = qFromBigEndian<quint64>(head + 8);
            header = 16;
        } else if (box == 0) {
            box = quint64(size - at);
        }
        if (box < quint64(header) || box > quint64(size - at))
            break;
        const QByteArrayView type(reinterpret_cast<const char*>(head + 4), 4);
        if (type == "moof")
            fragment = at;
        else if (type == "mdat")
            fragment.reset();
        at += qint64(box);
    }
    return fragment.value_or(std::min(at, size));
}

// FFmpeg reads the file we opened (see RegularFile.h) through pread(), never
// its path: up to `length` bytes, the whole part, which is where the file
// ends to the demuxer.
struct OpenedFile {
    std::shared_ptr<const FileDescriptor> file;
    int64_t length = 0;
    int64_t size = 0; // the file's own size
    int64_t position = 0;
};

int readOpened(void* opaque, uint8_t* buffer, int size)
{
    auto* part = static_cast<OpenedFile*>(opaque);
    const int64_t left = part->length - part->position;
    if (left <= 0)
        return AVERROR_EOF;
    const ssize_t read = readAt(part->file->get(), buffer, size_t(std::min<int64_t>(size, left)), part->position);
    if (read < 0)
        return AVERROR(errno);
    if (read == 0)
        return AVERROR_EOF; // shorter now than when it was opened
    part->position += read;
    return int(read);
}

int64_t seekOpened(void* opaque, int64_t offset, int whence)
{
    auto* part = static_cast<OpenedFile*>(opaque);
    if (whence == AVSEEK_SIZE)
        return part->length;
    whence &= ~AVSEEK_FORCE;
    const int64_t target = whence == SEEK_SET ? offset
        : whence == SEEK_CUR                  ? part->position + offset
        : whence == SEEK_END                  ? part->length + offset
                                              : -1;
    if (target < 0)
        return AVERROR(EINVAL);
    part->position = target;
    return target;
}

void freeReader(AVIOContext* io)
{
    if (!io)
        return;
    delete static_cast<OpenedFile*>(io->opaque);
    av_freep(&io->buffer);
    avio_context_free(&io);
}

// A reader of the first `length` bytes of `file`, which is `size` bytes long.
AVIOContext* openReader(std::shared_ptr<const FileDescriptor> file, int64_t length, int64_t size)
{
    constexpr int bufferSize = 64 * 1024;
    auto* buffer = static_cast<unsigned char*>(av_malloc(bufferSize));
    auto* part = new OpenedFile {std::move(file), length, size, 0};
    AVIOContext* io = buffer ? avio_alloc_context(buffer, bufferSize, 0, part, &readOpened, nullptr, &seekOpened)
                             : nullptr;
    if (!io) {
        av_free(buffer);
        delete part;
        throw MediaError::fromCode(AVERROR(ENOMEM));
    }
    return io;
}

bool readsOpenedFile(const AVFormatContext* input)
{
    return input && (input->flags & AVFMT_FLAG_CUSTOM_IO) && input->pb && input->pb->read_packet == &readOpened;
}

bool readsWholePart(const AVFormatContext* input)
{
    if (!readsOpenedFile(input))
        return false;
    const auto* part = static_cast<const OpenedFile*>(input->pb->opaque);
    return part->length < part->size;
}

} // namespace

void closeInput(AVFormatContext* input)
{
    if (!input)
        return;
    AVIOContext* reader = readsOpenedFile(input) ? input->pb : nullptr;
    avformat_close_input(&input);
    freeReader(reader);
}

InputPtr openInput(const QString& path)
{
    quietLogging();
    // The "file:" prefix keeps a name with a colon from reading as a protocol.
    const QByteArray url = "file:" + QFile::encodeName(path);

    std::shared_ptr<const FileDescriptor> file;
    try {
        file = std::make_shared<const FileDescriptor>(RegularFile::open(path));
    } catch (const FileError& error) {
        throw MediaError(error.message(), AVERROR(error.errorNumber()));
    }
    struct stat facts { };
    if (::fstat(file->get(), &facts) != 0)
        throw MediaError::fromCode(AVERROR(errno));
    const int64_t size = facts.st_size;

    // Probe first with our own reader, so a refused format never gets to
    // read its header (where playlists open what they list).
    AVIOContext* probe = openReader(file, size, size);
    const AVInputFormat* format = nullptr;
    int status = av_probe_input_buffer2(probe, &format, url.constData(), nullptr, 0, 0);
    freeReader(probe);
    check(status);
    if (!format || isIndirection(format->name))
        throw MediaError::fromCode(AVERROR_INVALIDDATA);

    // A movie cut short ends inside a box, which fails the demuxer's reading
    // of the whole header: it is read up to its last whole fragment instead.
    int64_t whole = size;
    if (QByteArrayView(format->name).contains("mov")) {
        QFile boxes;
        // Unbuffered: only a few bytes are read at each box.
        if (boxes.open(file->get(), QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
            whole = std::min<int64_t>(size, wholeLength(boxes));
    }
    AVIOContext* reader = openReader(file, whole, size);
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        freeReader(reader);
        throw MediaError::fromCode(AVERROR(ENOMEM));
    }
    raw->pb = reader;
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVDictionary* options = localOnly();
    status = avformat_open_input(&raw, url.constData(), format, &options);
    av_dict_free(&options);
    if (status < 0) {
        freeReader(reader); // the failed open freed the context but not this
        check(status);
    }
    InputPtr input(raw);
    check(avformat_find_stream_info(input.get(), nullptr));
    return input;
}

std::array<double, 4> displayTransform(const AVStream* stream)
{
    size_t size = 0;
    const auto* matrix = reinterpret_cast<const int32_t*>(
        av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &size));
    if (!matrix || size < 9 * sizeof(int32_t))
        return {1, 0, 0, 1};
    // Entries 0, 1, 3, 4 are 16.16 fixed point.
    return {matrix[0] / 65536.0, matrix[1] / 65536.0, matrix[3] / 65536.0, matrix[4] / 65536.0};
}

int bestVideoStream(const AVFormatContext* input)
{
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* stream = input->streams[i];
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC))
            return int(i);
    }
    return -1;
}

int bestAudioStream(const AVFormatContext* input)
{
    for (unsigned i = 0; i < input->nb_streams; ++i)
        if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return int(i);
    return -1;
}

namespace {

// A stream's first timestamp and length in seconds; a length the container
// leaves open is taken from the file's.
std::pair<double, double> streamRange(const AVFormatContext* input, const AVStream* stream)
{
    const double unit = av_q2d(stream->time_base);
    double start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time * unit : 0;
    if (stream->start_time == AV_NOPTS_VALUE && input->start_time != AV_NOPTS_VALUE)
        start = double(input->start_time) / AV_TIME_BASE;
    double duration = stream->duration > 0 ? stream->duration * unit : 0;
    if (duration <= 0 && input->duration > 0) {
        const double fileStart = input->start_time != AV_NOPTS_VALUE ? double(input->start_time) / AV_TIME_BASE : 0;
        duration = std::max(0.0, fileStart + double(input->duration) / AV_TIME_BASE - start);
    }
    return {start, duration};
}

} // namespace

MediaInfo describe(const AVFormatContext* input)
{
    MediaInfo info;
    info.truncated = readsWholePart(input);
    if (input->duration > 0)
        info.duration = double(input->duration) / AV_TIME_BASE;
    if (input->start_time != AV_NOPTS_VALUE)
        info.start = double(input->start_time) / AV_TIME_BASE;
    if (const int index = bestVideoStream(input); index >= 0) {
        const AVStream* stream = input->streams[index];
        VideoStreamInfo video;
        video.width = stream->codecpar->width;
        video.height = stream->codecpar->height;
        video.transform = displayTransform(stream);
        const AVRational rate = av_guess_frame_rate(const_cast<AVFormatContext*>(input), const_cast<AVStream*>(stream), nullptr);
        video.frameRate = rate.num > 0 && rate.den > 0 ? av_q2d(rate) : 0;
        video.codec = QString::fromLatin1(avcodec_get_name(stream->codecpar->codec_id));
        // FFmpeg's single-image demuxers are all named "<codec>_pipe".
        video.isStillImage = input->iformat && QByteArray(input->iformat->name).endsWith("_pipe");
        if (const uint32_t tag = stream->codecpar->codec_tag) {
            char text[AV_FOURCC_MAX_STRING_SIZE] = {};
            av_fourcc_make_string(text, tag);
            video.tag = QString::fromLatin1(text);
        }
        std::tie(video.start, video.duration) = streamRange(input, stream);
        info.video = video;
    }
    if (const int index = bestAudioStream(input); index >= 0) {
        const AVStream* stream = input->streams[index];
        AudioStreamInfo audio {stream->codecpar->sample_rate, stream->codecpar->ch_layout.nb_channels,
            QString::fromLatin1(avcodec_get_name(stream->codecpar->codec_id))};
        std::tie(audio.start, audio.duration) = streamRange(input, stream);
        info.audio = audio;
    }
    return info;
}

CodecContextPtr openDecoder(const AVStream* stream, bool frameThreads)
{
    return openDecoder(stream, frameThreads, 0);
}

CodecContextPtr openDecoder(const AVStream* stream, bool frameThreads, int threads)
{
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!codec)
        throw MediaError::fromCode(AVERROR_DECODER_NOT_FOUND);
    CodecContextPtr decoder(avcodec_alloc_context3(codec));
    if (!decoder)
        throw MediaError::fromCode(AVERROR(ENOMEM));
    check(avcodec_parameters_to_context(decoder.get(), stream->codecpar));
    decoder->pkt_timebase = stream->time_base;
    decoder->thread_count = std::max(0, threads);
    decoder->thread_type = frameThreads ? FF_THREAD_FRAME | FF_THREAD_SLICE : FF_THREAD_SLICE;
    check(avcodec_open2(decoder.get(), codec, nullptr));
    return decoder;
}

} // namespace orlentis::media::av
