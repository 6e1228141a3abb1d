#include "RecorderKit/TrackWriter.h"

#include "MediaKit/MovieWriter.h"
#include "RecorderKit/RecorderError.h"
#include "OrlentisPlatform/ThreadPriority.h"

#include <algorithm>
#include <cmath>
#include <future>

namespace orlentis {

namespace {

// The track's movie file through the media layer's writer.
class MovieTrackOutput : public TrackOutput {
public:
    MovieTrackOutput(const QString& path, const std::optional<Video>& video, const std::optional<Audio>& audio)
        : m_writer(path, options())
    {
        if (video) {
            media::MovieWriter::VideoSettings settings;
            settings.codec = video->codec;
            settings.width = video->width;
            settings.height = video->height;
            settings.timeScale = 90000;
            settings.frameRate = std::max(1, video->fps);
            settings.preset = video->encoder.preset;
            settings.largeTransforms = video->encoder.largeTransforms;
            settings.threads = video->encoder.threads;
            settings.realTime = video->encoder.quality;
            settings.fit = media::PictureFit::inside;
            settings.colour = video->colour;
            m_writer.addVideo(settings);
        }
        if (audio) {
            media::MovieWriter::AudioSettings settings;
            settings.sampleRate = audio->sampleRate;
            settings.channels = audio->channels;
            settings.input = media::SampleFormat::float32;
            m_writer.addAudio(settings);
        }
    }

    void start() override { m_writer.start(); }
    std::optional<media::EncodedPicture> appendVideo(const media::FrameView& frame, double seconds,
        std::optional<double> duration, const media::PictureQuality& quality, bool keyframe) override
    {
        return m_writer.appendVideo(frame, seconds, duration, quality, keyframe);
    }
    std::optional<media::EncodedPicture> repeatVideo(double seconds, std::optional<double> duration,
        const media::PictureQuality& quality) override
    {
        return m_writer.repeatVideo(seconds, duration, quality);
    }
    bool lastUntil(double seconds) override { return m_writer.lastUntil(seconds); }
    void appendAudio(const float* samples, int frameCount, double seconds) override
    {
        m_writer.appendAudio(samples, frameCount, seconds);
    }
    void appendSilence(double seconds, int64_t frameCount) override { m_writer.appendSilence(seconds, frameCount); }
    void cutFragment() override { m_writer.cutFragment(); }
    void finish() override { m_writer.finish(); }

private:
    static media::MovieWriter::Options options()
    {
        media::MovieWriter::Options options;
        options.container = media::Container::mov;
        options.fragmented = true;
        // The session cuts every track on one cadence; the file also cuts by
        // itself in case no one does.
        options.fragmentSeconds = TrackWriter::fragmentSeconds;
        return options;
    }

    media::MovieWriter m_writer;
};

// Bytes a sample holds while it waits.
int64_t sampleBytes(const MediaSample& sample)
{
    if (sample.picture) {
        const CapturedPicture& p = *sample.picture;
        return p.external ? int64_t(p.strides[0]) * p.height : int64_t(p.data.size());
    }
    return sample.sound ? int64_t(sample.sound->samples.size() * sizeof(float)) : 0;
}

} // namespace

TrackOutput::~TrackOutput() = default;

std::optional<media::EncodedPicture> TrackOutput::repeatVideo(double, std::optional<double>, const media::PictureQuality&)
{
    return std::nullopt;
}

bool TrackOutput::lastUntil(double)
{
    return false;
}

TrackOutput::Factory TrackOutput::movie()
{
    return [](const QString& path, const std::optional<Video>& video, const std::optional<Audio>& audio) {
        return std::make_unique<MovieTrackOutput>(path, video, audio);
    };
}

TrackWriter::TrackWriter(QString name, QString url, Kind kind, TrackOutput::Factory output, int backlog)
    : m_name(std::move(name))
    , m_url(std::move(url))
    , m_kind(kind)
    , m_factory(std::move(output))
    , m_backlog(std::max(0, backlog))
    , m_queue(QStringLiteral("com.orlentis.track.") + m_name)
{
}

TrackWriter::~TrackWriter()
{
    // An unfinished writer (a failed start) closes its file as it stands.
    m_finished = true;
    m_queue.sync([this] { m_writer.reset(); });
}

int64_t TrackWriter::averageBitRate(double bitsPerPixel, int width, int height, int fps)
{
    return int64_t(bitsPerPixel * (double(height) * double(width) * double(fps)));
}

int64_t TrackWriter::backlogFrames(int64_t frameBytes, int fps)
{
    return std::max<int64_t>(1, std::min<int64_t>(int64_t(std::ceil(backlogSeconds * std::max(1, fps))), backlogBytes / std::max<int64_t>(1, frameBytes)));
}

int TrackWriter::outputChannels(int sourceChannels)
{
    return sourceChannels < 2 ? sourceChannels : 2;
}

bool TrackWriter::append(const MediaSample& input)
{
    if (m_finished || m_failed || !input.isValid() || !input.hasFormat())
        return true;
    // Sound that runs into a pause, or out of one, is cut at its edges: what
    // was heard before the pause and after it is written, each at its time,
    // and nothing of the pause.
    if (pauseClock && input.sound && input.sound->sampleRate > 0 && MediaSample::isValidTime(input.presentationTime)) {
        const CapturedSound& sound = *input.sound;
        const auto pauses = pauseClock->pausesWithin(input.presentationTime, input.endTime());
        if (!pauses.empty()) {
            const double rate = sound.sampleRate;
            // The frame nearest a pause's edge.
            const auto frameAt = [&](double t) {
                return std::clamp<int64_t>(std::llround((t - input.presentationTime) * rate), 0, sound.frameCount());
            };
            // From frame `from` (heard at `at`) up to frame `to`; false
            // where the piece was dropped.
            bool whole = true;
            const auto part = [&](int64_t from, int64_t to, double at) {
                if (to <= from)
                    return;
                auto piece = std::make_shared<CapturedSound>();
                piece->sampleRate = sound.sampleRate;
                piece->channels = sound.channels;
                piece->samples.assign(sound.samples.begin() + ptrdiff_t(from * sound.channels),
                    sound.samples.begin() + ptrdiff_t(to * sound.channels));
                whole = appendWhole(MediaSample::audio(std::move(piece), at)) && whole;
            };
            int64_t from = 0;
            double at = input.presentationTime;
            for (const auto& [start, end] : pauses) {
                part(from, frameAt(start), at);
                if (!std::isfinite(end))
                    return whole;
                // From the frame nearest the pause's end, and never inside
                // the pause: a pause that ends within half a frame after the
                // block's start leaves all of it, written from the pause's end.
                from = frameAt(end);
                at = std::max(end, input.presentationTime + double(from) / rate);
            }
            part(from, sound.frameCount(), at);
            return whole;
        }
    }
    return appendWhole(input);
}

bool TrackWriter::appendWhole(const MediaSample& input)
{
    const MediaSample* sample = &input;
    std::optional<MediaSample> retimed;
    if (pauseClock) {
        const auto shift = pauseClock->shift(input.presentationTime);
        if (!shift)
            return true; // inside a pause: neither written nor counted
        if (*shift > 0) {
            retimed = PauseClock::retimedSampleBuffer(input, *shift);
            if (!retimed) {
                drop(input);
                return false;
            }
            sample = &*retimed;
        }
    }
    const double endTime = m_endTime;
    if (MediaSample::isValidTime(endTime) && sample->presentationTime >= endTime)
        return true; // after the stop: neither written nor counted
    const int64_t bytes = sampleBytes(*sample);
    const double now = PauseClock::hostNow();
    bool behind = false;
    {
        std::lock_guard lock(m_backlogMutex);
        const size_t waiting = m_handedOver.size();
        const double patience = m_kind.type == Kind::Type::audio ? soundBacklogSeconds : backlogSeconds;
        behind = m_backlog > 0
            ? waiting >= size_t(m_backlog)
            : waiting > 0 && (now - m_handedOver.front() > patience || m_pendingBytes + bytes > backlogBytes);
        if (!behind) {
            m_handedOver.push_back(now);
            m_pendingBytes += bytes;
            if (sample->picture)
                m_waitingPictures.push_back(sample->presentationTime);
        }
    }
    if (behind) {
        drop(*sample);
        return false;
    }
    endLoss(sample->presentationTime);
    m_queue.async([this, s = *sample, bytes] {
        write(s);
        std::lock_guard lock(m_backlogMutex);
        m_handedOver.pop_front();
        m_pendingBytes -= bytes;
        if (s.picture)
            m_waitingPictures.pop_front();
    });
    return true;
}

void TrackWriter::drop(const MediaSample& sample)
{
    ++m_dropped;
    if (!MediaSample::isValidTime(sample.presentationTime))
        return;
    const double length = MediaSample::isValidTime(sample.duration) ? std::max(0.0, sample.duration) : 0.0;
    endLoss(sample.presentationTime);
    std::lock_guard lock(m_backlogMutex);
    if (!m_loss)
        m_loss = Loss {sample.presentationTime, sample.presentationTime, 0, 0.0};
    m_loss->from = std::min(m_loss->from, sample.presentationTime);
    m_loss->to = std::max(m_loss->to, sample.presentationTime + length);
    ++m_loss->samples;
    m_loss->seconds += length;
}

void TrackWriter::endLoss(std::optional<double> before)
{
    std::optional<Loss> ended;
    {
        std::lock_guard lock(m_backlogMutex);
        if (m_loss && (!before || *before - m_loss->to > lossMergeSeconds))
            ended = std::exchange(m_loss, std::nullopt);
    }
    if (ended && onLoss)
        onLoss(m_name, *ended);
}

void TrackWriter::endAt(double endTime)
{
    m_endTime = endTime;
}

void TrackWriter::cutFragment()
{
    if (m_finished || m_failed)
        return;
    m_queue.async([this] {
        if (!m_writer || m_failure || m_finished)
            return;
        try {
            // A picture that rests reaches the cut too: the fragment carries
            // the track's time even where no new picture comes.
            if (m_policy && m_lastPicture) {
                const auto [now, paused] = recordingNow();
                if (const auto hold = m_policy->hold(now, paused, nextPicture(), knownEnd()))
                    writePicture(*hold, nullptr);
            }
            m_writer->cutFragment();
        } catch (const std::exception& error) {
            fail(error);
        }
    });
}

void TrackWriter::write(const MediaSample& sample)
{
    if (m_failure || m_finished)
        return;
    // Handed over before the stop, captured after it.
    const double endTime = m_endTime;
    const bool ending = MediaSample::isValidTime(endTime);
    if (ending && sample.presentationTime >= endTime)
        return;
    if (!m_writer) {
        try {
            setUp(sample);
        } catch (const std::exception& error) {
            m_writer.reset();
            fail(error);
            return;
        }
        // Opening the file and its encoders (slow on a busy machine) is no
        // falling behind: what waited meanwhile waits from now on.
        const double now = PauseClock::hostNow();
        std::lock_guard lock(m_backlogMutex);
        for (double& handedOver : m_handedOver)
            handedOver = std::max(handedOver, now);
    }
    try {
        bool accepted = true;
        if (m_kind.type == Kind::Type::video) {
            if (!sample.picture)
                return;
            // The rest this picture ends, where the track fell behind on it.
            if (m_lastPicture)
                rest(sample.presentationTime);
            ScreenTrackPolicy::Picture picture = m_policy->change(sample.presentationTime);
            // A picture that would last past the stop lasts to it.
            if (ending && picture.at >= endTime)
                return;
            if (ending && picture.at + (sample.endTime() - sample.presentationTime) > endTime)
                picture.lasting = endTime - picture.at;
            const media::FrameView view = sample.picture->view();
            accepted = writePicture(picture, &view);
            if (accepted) {
                m_lastPicture = sample.picture;
                // Its rest begins: where a new picture already waits, a long
                // enough rest is sharpened before it.
                refine(++m_pictureSerial);
            }
        } else {
            if (!sample.sound)
                return;
            const CapturedSound& sound = *sample.sound;
            int frames = sound.frameCount();
            if (ending && sample.endTime() > endTime)
                frames = std::min(frames, int(std::llround((endTime - sample.presentationTime) * sound.sampleRate)));
            if (frames <= 0)
                return;
            if (sound.channels == m_channels) {
                m_writer->appendAudio(sound.samples.data(), frames, sample.presentationTime - m_startTime);
            } else {
                // Wider than stereo: keep the first two channels.
                std::vector<float> narrowed(size_t(frames) * size_t(m_channels));
                for (int f = 0; f < frames; ++f) {
                    for (int c = 0; c < m_channels; ++c)
                        narrowed[size_t(f * m_channels + c)] = sound.samples[size_t(f * sound.channels + std::min(c, sound.channels - 1))];
                }
                m_writer->appendAudio(narrowed.data(), frames, sample.presentationTime - m_startTime);
            }
        }
        if (!accepted) {
            drop(sample);
            return;
        }
        ++m_appended;
        const double end = ending ? std::min(sample.endTime(), endTime) : sample.endTime();
        m_lastTime = m_lastTime ? std::max(*m_lastTime, end) : end;
    } catch (const std::exception& error) {
        fail(error);
    }
}

void TrackWriter::refineLater(int64_t serial, double delay)
{
    m_queue.asyncAfter(delay, [this, serial] { refine(serial); });
}

std::pair<double, bool> TrackWriter::recordingNow() const
{
    const double host = PauseClock::hostNow();
    if (!pauseClock)
        return {host, false};
    return {pauseClock->timelineTime(host), !pauseClock->shift(host).has_value()};
}

bool TrackWriter::writePicture(const ScreenTrackPolicy::Picture& picture, const media::FrameView* frame)
{
    const auto encoded = frame
        ? m_writer->appendVideo(*frame, picture.at - m_startTime, picture.lasting, picture.quality, picture.keyframe)
        : m_writer->repeatVideo(picture.at - m_startTime, picture.lasting, picture.quality);
    if (!encoded)
        return false;
    m_policy->written(picture, *encoded, recordingNow().first);
    m_lastVideoTime = picture.at;
    if (!frame) {
        // The resting picture shows a frame from the repeat, or to the end.
        const double end = picture.at + picture.lasting.value_or(1.0 / std::max(1, m_kind.fps));
        m_lastTime = std::max(m_lastTime.value_or(end), end);
    }
    return true;
}

void TrackWriter::refine(int64_t serial)
{
    // (The writer may be going away: nothing else is touched then.)
    if (m_finished || m_failed || m_failure || !m_writer || !m_policy || serial != m_pictureSerial)
        return;
    try {
        if (const auto wakeAt = rest(nextPicture()))
            refineLater(serial, std::max(0.0, *wakeAt - recordingNow().first));
    } catch (const std::exception& error) {
        fail(error);
    }
}

std::optional<double> TrackWriter::nextPicture()
{
    std::lock_guard lock(m_backlogMutex);
    return m_waitingPictures.empty() ? std::nullopt : std::optional(m_waitingPictures.front());
}

std::optional<double> TrackWriter::knownEnd() const
{
    const double end = m_endTime;
    return MediaSample::isValidTime(end) ? std::optional(end) : std::nullopt;
}

std::optional<double> TrackWriter::rest(std::optional<double> next)
{
    const std::optional<double> end = knownEnd();
    for (;;) {
        const auto [now, paused] = recordingNow();
        const auto step = m_policy->rest(now, paused, next, end);
        if (step.kind == ScreenTrackPolicy::Step::Kind::done)
            return std::nullopt;
        if (step.kind == ScreenTrackPolicy::Step::Kind::wait)
            return step.wakeAt;
        if (!writePicture(step.picture, nullptr))
            return std::nullopt;
    }
}

void TrackWriter::fail(const std::exception& error)
{
    // The movie writer stopped writing: the track ends here, and whoever
    // runs the recording hears of it at once.
    m_failure = debugDescription(error);
    m_failed = true;
    if (onFailure)
        onFailure(m_name, std::current_exception());
}

void TrackWriter::setUp(const MediaSample& first)
{
    std::optional<TrackOutput::Video> video;
    std::optional<TrackOutput::Audio> audio;
    if (m_kind.type == Kind::Type::video) {
        if (!first.picture)
            throw RecorderError::writerSetup(m_name);
        // An encoder starved of the processor falls a second behind and the
        // pictures grabbed meanwhile are lost: the queue, and the encoder's
        // threads, which the file starts below and which take the queue's
        // level, run ahead of ordinary work. The queue is the track's own
        // and ends with it.
        raisePictureThreadPriority();
        TrackOutput::Video v;
        v.codec = m_kind.codec;
        v.width = first.picture->width;
        v.height = first.picture->height;
        v.fps = std::max(1, m_kind.fps);
        // A screen's picture is paid for only where it changes; a camera's
        // changes everywhere all the time.
        const bool screen = media::isRgb(first.picture->format);
        if (!screen)
            v.colour = first.picture->colour;
        m_policy.emplace(ScreenTrackPolicy::Track {
            v.width, v.height, v.fps, averageBitRate(m_kind.bitsPerPixel, v.width, v.height, v.fps), screen});
        v.encoder = m_policy->encoder();
        video = v;
    } else {
        if (!first.sound)
            throw RecorderError::writerSetup(m_name);
        TrackOutput::Audio a;
        a.channels = first.sound->channels > 0 ? outputChannels(first.sound->channels) : 2;
        a.sampleRate = first.sound->sampleRate > 0 ? first.sound->sampleRate : 48000;
        audio = a;
        m_channels = a.channels;
        m_sampleRate = a.sampleRate;
    }
    auto writer = m_factory(m_url, video, audio);
    if (!writer)
        throw RecorderError::writerSetup(m_name);
    writer->start();
    m_writer = std::move(writer);
    m_startTime = first.presentationTime;
    if (onFirstSample)
        onFirstSample(m_name, m_startTime);
}

void TrackWriter::extendTo(double endTime)
{
    if (m_kind.type == Kind::Type::video) {
        // The last picture lasts to the end, and not beyond it, the track's
        // pictures whole frames apart on its beat as players and muxers take
        // them: shown once more on the last frame of the beat a frame or
        // more before the end, else lasting to the end as it is.
        if (!m_lastPicture || !m_lastVideoTime)
            return;
        auto closing = m_policy->closing(endTime, true);
        if (!closing) {
            if (m_writer->lastUntil(endTime - m_startTime)) {
                m_lastTime = endTime;
                return;
            }
            closing = m_policy->closing(endTime, false);
            if (!closing)
                return;
        }
        // A repeat where the output makes one (no new picture for the
        // encoder), else the picture once more.
        const media::FrameView view = m_lastPicture->view();
        if (writePicture(*closing, nullptr) || writePicture(*closing, &view))
            m_lastTime = endTime;
    } else {
        // Silence up to the end.
        const int64_t frames = std::llround((endTime - *m_lastTime) * m_sampleRate);
        if (frames <= 0)
            return;
        m_writer->appendSilence(*m_lastTime - m_startTime, frames);
        m_lastTime = endTime;
    }
}

TrackWriter::Summary TrackWriter::finish(std::optional<double> endTime)
{
    if (endTime)
        endAt(*endTime);
    Summary result;
    m_queue.sync([&] {
        m_finished = true;
        if (m_writer && !m_failure) {
            try {
                if (endTime && m_lastTime && std::abs(*endTime - *m_lastTime) > 1e-9)
                    extendTo(*endTime);
                m_writer->finish();
            } catch (const std::exception& error) {
                m_failure = debugDescription(error);
            }
        }
        result = summary();
    });
    endLoss();
    return result;
}

TrackWriter::Summary TrackWriter::summary() const
{
    Summary s;
    s.name = m_name;
    s.started = m_writer != nullptr;
    s.appended = m_appended;
    s.dropped = m_dropped.load();
    s.error = m_failure;
    return s;
}

} // namespace orlentis
