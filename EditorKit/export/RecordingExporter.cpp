// Writing the edited recording as a movie or a GIF (see RecordingExporter.h).
#include "EditorKit/export/RecordingExporter.h"

#include "EditorKit/frames/CompositionFrames.h"
#include "EditorKit/frames/FrameSource.h"
#include "EditorKit/render/RenderScene.h"
#include "EditorKit/timeline/AudioRenderer.h"
#include "EditorKit/timeline/EditTimeline.h"
#include "MediaKit/FramePipeline.h"
#include "MediaKit/GifWriter.h"
#include "MediaKit/MediaError.h"
#include "MediaKit/MovieWriter.h"
#include "OrlentisCore/OutputPolicy.h"
#include "RecordingBundle/OpenedRecording.h"

#include <QThread>
#include <optional>
#include <stdexcept>
#include <atomic>
#include <cmath>
#include <thread>

namespace orlentis {

namespace {

using Pipeline = media::FramePipeline<FrameSource::Prepared, render::Canvas>;

media::FrameView viewOf(const render::Canvas& canvas)
{
    return media::FrameView::packed(media::PixelFormat::bgra, canvas.width(), canvas.height(), canvas.bits(), canvas.stride());
}

// Composing threads: the encoder sets the pace, two keep it fed on a big
// machine, one is enough on a small one.
int composeWorkers()
{
    return QThread::idealThreadCount() >= 4 ? 2 : 1;
}

QString failureMessage(RecordingExporter::Failure::Kind kind)
{
    switch (kind) {
    case RecordingExporter::Failure::Kind::unsupported:
        return QStringLiteral("This export isn’t supported on this computer.");
    case RecordingExporter::Failure::Kind::writeFailed:
        return QStringLiteral("The file couldn’t be saved.");
    case RecordingExporter::Failure::Kind::nothingToExport:
        return QStringLiteral("There’s nothing to export: the edited recording is 0 seconds long.");
    case RecordingExporter::Failure::Kind::unreadable:
        return QStringLiteral("A track of this recording couldn’t be read.");
    }
    return {};
}

// Runs `read`, which reads the recording's tracks: what the media layer
// says when one cannot be read becomes the details of our own message.
template <typename Read>
auto readingTracks(Read&& read) -> decltype(read())
{
    try {
        return read();
    } catch (const MediaError& error) {
        throw RecordingExporter::Failure(RecordingExporter::Failure::Kind::unreadable, error.message());
    }
}

} // namespace

RecordingExporter::Failure::Failure(Kind kind, const QString& details)
    : Error(failureMessage(kind), details)
    , m_kind(kind)
{
}

RecordingExporter::Failure::Failure(Kind kind, const std::exception& cause)
    : Error(writeFailureMessage(failureMessage(kind), cause), causeDetails(cause))
    , m_kind(kind)
{
}

QString RecordingExporter::exportRecording(const QString& bundle, const EditModel& edit, const ExportSettings& settings,
    const QString& destination, std::shared_ptr<const SceneResources> resources, const ExportProgress::Sink& progress,
    const CancellationToken& token)
{
    const OpenedRecording recording = OpenedRecording::read(bundle);
    const RecordingManifest& manifest = recording.manifest;
    // The transcript is read only when captions are drawn; a missing or
    // damaged one means no captions.
    const std::optional<Transcript> transcript = edit.captions.enabled ? Transcript::load(bundle) : std::nullopt;
    const auto scene = std::make_shared<const RenderScene>(
        recording, edit, resources ? *resources : SceneResources(recording), transcript);
    const QSizeF canvas = edit.canvasSize(manifest.source.pixelSize);
    const QSize renderSize = settings.renderSize(canvas);
    const int fps = settings.frameRate(int(std::clamp<int64_t>(manifest.source.fps, 0, 1000)));
    const EditTimeline timeline = EditTimeline::build(recording, edit, renderSize, scene, fps);
    token.check();

    ExportProgress reporter(progress);
    const bool gif = settings.format == ExportSettings::Format::gif;
    if (frameTimes(ticks::toSeconds(timeline.duration), gif ? fps : timeline.videoComposition.frameRate).empty())
        throw Failure(Failure::Kind::nothingToExport); // before anything is created
    const QString written = OutputPolicy::write(
        destination,
        [&](const QString& temporary) {
            std::optional<CompositionFrames> opened;
            readingTracks([&] { opened.emplace(timeline); });
            CompositionFrames& frames = *opened;
            if (gif)
                writeGif(timeline, frames, fps, temporary, reporter, token);
            else
                writeMovie(timeline, frames, settings.format, temporary, reporter, token);
        },
        token);
    reporter.finish();
    return written;
}

std::vector<double> RecordingExporter::frameTimes(double duration, int fps)
{
    const double step = 1.0 / double(std::max(fps, 1));
    std::vector<double> times;
    if (!(duration > 0))
        return times;
    times.reserve(size_t(std::ceil(duration / step)) + 1);
    for (int64_t k = 0;; ++k) {
        const double t = double(k) * step;
        if (!(t < duration))
            break;
        times.push_back(t);
    }
    return times;
}

namespace {

// Encodes the frames at `times` as a movie at `path`; the movie writer's
// failures pass on as they are.
void encodeMovie(const EditTimeline& timeline, FrameSource& frames, const ExportSettings::Encoding& encoding,
    const std::vector<double>& times, const QString& path, ExportProgress& progress, const CancellationToken& token)
{
    const VideoComposition& video = timeline.videoComposition;
    const int fps = std::max(video.frameRate, 1);
    media::MovieWriter::Options options;
    options.container = encoding.container;
    options.fastStart = encoding.fastStart;
    media::MovieWriter writer(path, options);
    media::MovieWriter::VideoSettings pictures;
    pictures.codec = encoding.codec;
    pictures.width = video.renderSize.width();
    pictures.height = video.renderSize.height();
    pictures.frameRate = fps;
    pictures.timeScale = fps * 100; // every k / fps is a whole number of ticks
    pictures.preset = encoding.preset;
    pictures.profile = encoding.profile;
    pictures.crf = encoding.crf;
    writer.addVideo(pictures);
    AudioRenderer sound(timeline);
    if (sound.hasSound()) {
        media::MovieWriter::AudioSettings settings;
        settings.sampleRate = AudioRenderer::sampleRate;
        settings.channels = AudioRenderer::channels;
        settings.input = media::SampleFormat::float32;
        settings.bitRate = encoding.audioBitRate;
        writer.addAudio(settings);
    }
    writer.start();

    // Sound renders on its own thread, kept within a second of the pictures
    // so that the muxer interleaves without holding much.
    std::atomic<int64_t> picturesDone {0};
    std::atomic<bool> stop {false};
    std::exception_ptr soundFailure;
    std::thread soundThread;
    if (sound.hasSound()) {
        soundThread = std::thread([&] {
            try {
                std::vector<float> block(size_t(AudioRenderer::sampleRate / 10) * AudioRenderer::channels);
                while (!stop && !token.isCancelled()) {
                    const double ahead = double(sound.position()) / AudioRenderer::sampleRate
                        - double(picturesDone.load()) / fps;
                    if (ahead > 1.0) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(5));
                        continue;
                    }
                    const int64_t at = sound.position();
                    const int count = readingTracks([&] { return sound.render(block.data(), AudioRenderer::sampleRate / 10); });
                    if (count == 0)
                        break;
                    writer.appendAudio(block.data(), count, double(at) / AudioRenderer::sampleRate);
                }
            } catch (...) {
                soundFailure = std::current_exception();
            }
        });
    }
    const auto joinSound = [&] {
        stop = true;
        if (soundThread.joinable())
            soundThread.join();
    };

    Pipeline::Stages stages;
    stages.prepare = [&](int64_t k) { return readingTracks([&] { return frames.prepare(k, times[size_t(k)]); }); };
    stages.compose = [&](FrameSource::Prepared& prepared, render::Canvas& out) { frames.compose(prepared, out); };
    stages.consume = [&](int64_t k, render::Canvas& picture) {
        writer.appendVideo(viewOf(picture), times[size_t(k)]);
        picturesDone = k + 1;
        progress.report(double(k + 1) / double(times.size()));
    };
    try {
        Pipeline::run(int64_t(times.size()), composeWorkers(), stages, token);
        picturesDone = std::numeric_limits<int64_t>::max() / 2; // the sound may finish now
        if (soundThread.joinable())
            soundThread.join();
    } catch (...) {
        joinSound();
        throw;
    }
    if (soundFailure)
        std::rethrow_exception(soundFailure);
    token.check();
    writer.finish();
}

} // namespace

void RecordingExporter::writeMovie(const EditTimeline& timeline, FrameSource& frames, ExportSettings::Format format,
    const QString& path, ExportProgress& progress, const CancellationToken& token)
{
    const ExportSettings::Encoding encoding = ExportSettings::encoding(format);
    if (format == ExportSettings::Format::gif || !media::canWrite(encoding.container, encoding.codec))
        throw Failure(Failure::Kind::unsupported);
    const VideoComposition& video = timeline.videoComposition;
    const int fps = std::max(video.frameRate, 1);
    const std::vector<double> times = frameTimes(ticks::toSeconds(timeline.duration), fps);
    if (times.empty())
        throw Failure(Failure::Kind::nothingToExport); // a movie without a picture is no movie

    // What the movie writer reports (FFmpeg's words, a full disk among them)
    // is said as a file that couldn't be saved, and why.
    try {
        encodeMovie(timeline, frames, encoding, times, path, progress, token);
    } catch (const MediaError& error) {
        throw Failure(Failure::Kind::writeFailed, error);
    }
}

void RecordingExporter::writeGif(const EditTimeline& timeline, FrameSource& frames, int fps, const QString& path,
    ExportProgress& progress, const CancellationToken& token)
{
    fps = std::max(fps, 1);
    const std::vector<double> times = frameTimes(ticks::toSeconds(timeline.duration), fps);
    if (times.empty())
        throw Failure(Failure::Kind::nothingToExport);
    const QSize size = timeline.videoComposition.renderSize;

    try {
        // Delays of 1/fps rounded to hundredths, all alike, would drift: at
        // 15 fps 7/100 each plays 5 % slow. The writer rounds each start.
        media::GifWriter gif(path, size.width(), size.height(), fps);

        // A frame that cannot be produced repeats the one before it, so that
        // the animation keeps its timing; frames failing before the first
        // good one are made up by showing that one longer.
        render::Canvas previous;
        int64_t owed = 0;
        int64_t written = 0;
        Pipeline::Stages stages;
        stages.prepare = [&](int64_t k) -> FrameSource::Prepared {
            try {
                return frames.prepare(k, times[size_t(k)]);
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception&) {
                return nullptr;
            }
        };
        // A slot whose frame failed is marked by a null canvas.
        stages.compose = [&](FrameSource::Prepared& prepared, render::Canvas& out) {
            try {
                if (!prepared)
                    throw std::runtime_error("no inputs");
                frames.compose(prepared, out);
            } catch (const CancellationError&) {
                throw;
            } catch (const std::exception&) {
                out = render::Canvas();
            }
        };
        stages.consume = [&](int64_t, render::Canvas& picture) {
            if (!picture.isNull())
                previous = picture;
            if (previous.isNull()) {
                ++owed;
                return;
            }
            for (int64_t i = 0; i < 1 + owed; ++i) {
                gif.append(viewOf(previous));
                ++written;
            }
            owed = 0;
            progress.report(double(written) / double(times.size()) * 0.95);
        };
        Pipeline::run(int64_t(times.size()), composeWorkers(), stages, token);
        if (written == 0)
            throw Failure(Failure::Kind::writeFailed);
        token.check();
        gif.finish();
    } catch (const MediaError& error) {
        throw Failure(Failure::Kind::writeFailed, error);
    }
}

} // namespace orlentis
