// Bundles written through the recorder's own writers (see RecordedBundle.h).
#include "RecorderKit/testing/RecordedBundle.h"

#include "OrlentisCore/Error.h"
#include "RecordingBundle/RecordingRecovery.h"
#include "RecorderKit/session/RecordingSession.h"
#include "RecorderKit/TrackWriter.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <numbers>

namespace orlentis::testing {

namespace {

// Capture time 0 on the host clock.
constexpr double hostOrigin = 1000;
// Block times, tone phases and positions in a track's own sound are worked out at this rate, so
// the values in RecordedBundle::sounds are read as one mono sample per 1/48000 s.
constexpr int soundRate = 48000;
constexpr int soundBlock = 480; // 10 ms, as the sound server hands it over

// Sorted times with those closer than a track tick to the one before left out
// (the writer refuses a picture that is not later than the one before).
std::vector<double> distinct(std::vector<double> times, double end)
{
    // The filter below compares a time only with the last one kept, which works only on sorted
    // times.
    std::sort(times.begin(), times.end());
    std::vector<double> result;
    for (double t : times) {
        // A flash that ends after the recording does leaves no picture past the end: the end
        // itself is outside the range too.
        if (t < 0 || t >= end)
            continue;
        // Measured from the last time kept, not the last one seen. A tick is about 11.1 µs, so of
        // 0, 8 and 16 µs the second is dropped and the third is kept, being 16 µs after 0.
        if (result.empty() || t - result.back() > 1.0 / 90000)
            result.push_back(t);
    }
    return result;
}

// Times from `from` on, 1/fps apart and strictly before `until`: 30 fps from 0 until 0.1 gives 0,
// 0.033 and 0.067. Empty when `from` is not before `until`.
std::vector<double> ticks(int fps, double from, double until)
{
    std::vector<double> times;
    for (int64_t k = 0;; ++k) {
        // Worked out from k each time rather than by adding a step, so rounding errors do not pile
        // up over a long recording. A rate of 0 or less counts as 1.
        const double t = from + double(k) / std::max(1, fps);
        if (t >= until)
            break;
        times.push_back(t);
    }
    return times;
}

// Rows are packed without padding: 640 × 480 has a stride of 2560 and 1228800 bytes. Alpha is left
// to the caller, so each painter below has to write its 255.
std::shared_ptr<CapturedPicture> bgraPicture(QSize size)
{
    auto picture = std::make_shared<CapturedPicture>();
    picture->format = media::PixelFormat::bgra;
    picture->width = size.width();
    picture->height = size.height();
    picture->strides[0] = size.width() * 4;
    picture->data.resize(size_t(picture->strides[0]) * size_t(size.height()));
    return picture;
}

// Dark grey with a bar that moves with each new picture, or `plain` grey
// alone; white in a flash.
std::shared_ptr<const CapturedPicture> screenPicture(QSize size, int index, bool white, std::optional<uint8_t> plain)
{
    auto picture = bgraPicture(size);
    const int w = size.width(), h = size.height(), stride = picture->strides[0];
    uint8_t* pixels = picture->data.data();
    // This fills the alpha bytes as well, which is why the loop at the end sets them back to 255.
    std::fill(picture->data.begin(), picture->data.end(), uint8_t(white ? 255 : plain.value_or(40)));
    if (!white && !plain) {
        // The bar steps 16 pixels per picture and starts again before it would leave the picture:
        // at a width of 640 it wraps at 608, so index 37 gives 592 and index 38 gives 0. Widths of
        // 32 or less keep it at 0, clipped by the loop below.
        const int bar = (index * 16) % std::max(1, w - 32);
        for (int y = 0; y < h; ++y) {
            uint8_t* row = pixels + size_t(y) * stride;
            for (int x = bar; x < bar + 32 && x < w; ++x) {
                row[x * 4 + 0] = 200;
                row[x * 4 + 1] = uint8_t((y * 255) / h);
                // Wraps at 256, so index 52 gives 260 - 256 = 4. With the bar's place it still
                // tells neighbouring pictures apart.
                row[x * 4 + 2] = uint8_t(index * 5);
            }
        }
    }
    for (size_t i = 3; i < picture->data.size(); i += 4)
        picture->data[i] = 255;
    return picture;
}

// A terminal that has printed `lines` lines: letters of 9 × 18 pixels,
// each a pattern of strokes of its own, blurred at their edges as a
// terminal's font is drawn; some lines a prompt, its path in colour.
std::shared_ptr<const CapturedPicture> terminalPicture(QSize size, int lines)
{
    auto picture = bgraPicture(size);
    const int w = size.width(), h = size.height(), stride = picture->strides[0];
    const std::array<uint8_t, 3> background {33, 26, 24}; // blue, green, red
    for (size_t i = 0; i < picture->data.size(); i += 4)
        std::memcpy(&picture->data[i], background.data(), 3);
    constexpr int cellWidth = 9, cellHeight = 18;
    const int rows = std::max(1, h / cellHeight), columns = w / cellWidth;
    const std::array<uint8_t, 3> text {204, 204, 204}, prompt {120, 200, 80}, path {250, 150, 90};
    // Blends in sixteenths, so coverage must lie between 0 and 16: from 26 to 204 at 8 gives (26 *
    // 8 + 204 * 8) / 16 = 115.
    const auto mix = [](uint8_t from, uint8_t to, int coverage) { return uint8_t((from * (16 - coverage) + to * coverage) / 16); };
    for (int row = 0; row < rows; ++row) {
        const int line = std::max(0, lines - rows) + row; // the line shown in this row
        if (line >= lines)
            break;
        // Seeded by the line's number and not by its row, so a line keeps its length and letters
        // when it scrolls up. The order of the calls to `next` is part of that: the length is
        // drawn first, then one value per column.
        uint32_t random = uint32_t(line + 1) * 2654435761u;
        // Unsigned arithmetic wraps as intended. The lowest 8 bits are dropped because in a
        // generator of this kind they repeat after short periods.
        const auto next = [&random] { return (random = random * 1664525u + 1013904223u) >> 8; };
        const bool isPrompt = line % 4 == 0;
        // Between 20 and 69 letters, cut to one less than the columns. In a picture narrower than
        // one cell this is -1 and nothing is drawn.
        const int length = std::min(columns - 1, int(20 + next() % 50));
        for (int column = 0; column < length; ++column) {
            const uint32_t letter = next();
            if (letter % 7 == 0)
                continue; // a space
            const auto& colour = isPrompt && column < 12 ? prompt : isPrompt && column < 20 ? path
                                                                                            : text;
            // Strokes on a 4 × 6 grid, each 2 × 2 pixels, blurred by a 3 × 3 tent.
            std::array<std::array<int, cellWidth>, cellHeight> ink {};
            for (int bit = 0; bit < 24; ++bit) {
                // Dots 20 to 23 use the letter's bits 0 to 3 again. The second test leaves out 8
                // of the 24 dots, which ones depending on letter % 3, so letters do not become
                // solid blocks.
                if (!((letter >> (bit % 20)) & 1) || (bit * 5 + int(letter % 3)) % 3 == 0)
                    continue;
                // Dots cover columns 1 to 8 and rows 3 to 14 of the cell, so these indexes stay
                // inside `ink`, and the blur above and below does not reach the neighbouring rows'
                // cells.
                const int gx = 1 + (bit % 4) * 2, gy = 3 + (bit / 4) * 2;
                for (int y = gy; y < gy + 2; ++y)
                    for (int x = gx; x < gx + 2; ++x)
                        ink[size_t(y)][size_t(x)] = 1;
            }
            const int left = column * cellWidth, top = row * cellHeight;
            for (int y = 0; y < cellHeight; ++y) {
                for (int x = 0; x < cellWidth; ++x) {
                    // The weights are 1, 2, 1 in each direction and add up to 16, so a pixel with
                    // ink all round it gets the full colour and one at a stroke's edge a share of
                    // it.
                    int coverage = 0;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx) {
                            const int sy = y + dy, sx = x + dx;
                            if (sy >= 0 && sy < cellHeight && sx >= 0 && sx < cellWidth)
                                coverage += ink[size_t(sy)][size_t(sx)] * (2 - std::abs(dx)) * (2 - std::abs(dy));
                        }
                    // A picture lower than one cell still gets one row of text; the part of it
                    // below the picture's edge is left out here.
                    if (coverage == 0 || left + x >= w || top + y >= h)
                        continue;
                    uint8_t* p = picture->data.data() + size_t(top + y) * size_t(stride) + size_t(left + x) * 4;
                    for (int c = 0; c < 3; ++c)
                        p[c] = mix(background[size_t(c)], colour[size_t(c)], std::min(16, coverage));
                }
            }
        }
    }
    for (size_t i = 3; i < picture->data.size(); i += 4)
        picture->data[i] = 255;
    return picture;
}

// Red carries the index, so one picture differs from the next: index 10 gives 30, and index 86
// gives 258, which wraps to 2. Green rises from 120 at the left to just under 220 at the right.
std::shared_ptr<const CapturedPicture> cameraPicture(QSize size, int index)
{
    auto picture = bgraPicture(size);
    const int w = size.width(), h = size.height();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = picture->data.data() + size_t(y) * picture->strides[0] + size_t(x) * 4;
            p[0] = 60;
            p[1] = uint8_t(120 + (x * 100) / w);
            p[2] = uint8_t((index * 3) & 0xff);
            p[3] = 255;
        }
    return picture;
}

// One block of stereo sound of `track` from capture time `start`: its own
// sound when it is given one, else the tone, or a beep.
std::shared_ptr<const CapturedSound> soundBlockAt(const RecordedBundle& b, const QString& track, double start, int frames)
{
    auto sound = std::make_shared<CapturedSound>();
    sound->sampleRate = soundRate;
    sound->channels = 2;
    sound->samples.resize(size_t(frames) * 2);
    const auto own = b.sounds.find(track);
    for (int i = 0; i < frames; ++i) {
        const double t = start + double(i) / soundRate;
        if (own != b.sounds.end()) {
            // Rounded to the nearest sample, so a start time slightly off through floating point
            // neither skips nor repeats one. A track with its own sound gets no tone and no beeps,
            // and silence after its last sample.
            const auto at = size_t(std::max<int64_t>(0, std::llround(t * soundRate)));
            sound->samples[size_t(i) * 2] = sound->samples[size_t(i) * 2 + 1] = at < own->second.size() ? own->second[at] : 0.0f;
            continue;
        }
        // The phase follows the capture time and not the place in the block, so blocks join
        // without a step, and the system and microphone tracks carry the same tone at the same
        // moment.
        double v = b.toneLevel * std::sin(2 * std::numbers::pi * 440 * t);
        for (double beep : b.beeps) {
            // A beep replaces the tone instead of being added to it, and begins at phase 0 at its
            // own start. Where beeps overlap, the later one in the list wins.
            if (t >= beep && t < beep + b.beepLength)
                v = 0.8 * std::sin(2 * std::numbers::pi * 1000 * (t - beep));
        }
        sound->samples[size_t(i) * 2] = sound->samples[size_t(i) * 2 + 1] = float(v);
    }
    return sound;
}

struct Track {
    std::unique_ptr<TrackWriter> writer;
    std::vector<double> times; // capture times of its samples
};

} // namespace

// A flash includes its start and excludes its end. The slack of 1 ns lets the pictures that
// screenTimes places exactly at both ends fall on the right side despite rounding: the first is
// white, the one at the end is not.
bool RecordedBundle::flashing(double capture) const
{
    return std::any_of(flashes.begin(), flashes.end(),
        [&](double f) { return capture >= f - 1e-9 && capture < f + flashLength - 1e-9; });
}

// A picture at 0 is added in each case, and one at the start and end of each flash, so that
// flashes show at their exact times even while the screen is otherwise still. Duplicates with the
// regular times are removed by distinct.
std::vector<double> RecordedBundle::screenTimes() const
{
    // Given `changes` replace the regular pictures altogether; otherwise these stop at
    // `stillFrom`, where a negative value means the screen changes until the end.
    std::vector<double> times = changes.empty() ? ticks(fps, 0, stillFrom >= 0 ? std::min(stillFrom, seconds) : seconds) : changes;
    times.push_back(0);
    for (double f : flashes) {
        times.push_back(f);
        times.push_back(f + flashLength);
    }
    return distinct(std::move(times), seconds);
}

// No picture comes before `cameraOffset`, whether the times are regular or given. Empty without a
// camera, or when the offset is not before the end.
std::vector<double> RecordedBundle::cameraTimes() const
{
    if (!camera)
        return {};
    std::vector<double> times = cameraChanges.empty() ? ticks(cameraFps, cameraOffset, seconds) : cameraChanges;
    times.erase(std::remove_if(times.begin(), times.end(), [&](double t) { return t < cameraOffset; }), times.end());
    return distinct(std::move(times), seconds);
}

// The place of a capture time in the file, where pauses take no time. With pauses 2–3 and 5–7,
// capture time 4 lies at 3, 8 lies at 5, and 5 has no place. The pauses must not overlap, since
// each finished one is taken off in full.
std::optional<double> RecordedBundle::fileTime(double capture) const
{
    double paused = 0;
    for (const auto& [from, to] : pauses) {
        if (capture >= from && capture < to)
            return std::nullopt;
        if (to <= capture)
            paused += to - from;
    }
    return capture - paused;
}

// Lines up the samples of all tracks by capture time, passes them through the writers one by one,
// ends the tracks together and writes the project file. The manifest returned is the one written;
// a folder that cannot be created throws FileError.
RecordingManifest writeRecordedBundle(const QString& folder, const RecordedBundle& b)
{
    if (!QDir().mkpath(folder))
        throw FileError::fromErrno(QStringLiteral("Could not create %1").arg(folder), errno ? errno : EACCES);
    const QDir dir(folder);
    // One clock for all writers, with every pause entered before the first sample is appended. Its
    // times are host times, hence the origin added to each.
    auto clock = std::make_shared<PauseClock>();
    for (const auto& [from, to] : b.pauses) {
        clock->pause(hostOrigin + from);
        clock->resume(hostOrigin + to);
    }

    // The mutex and the map are declared before the tracks, so the writers, whose onFirstSample
    // callbacks refer to both, are destroyed first.
    std::mutex mutex;
    std::map<QString, double> hostStarts;
    std::vector<Track> tracks;
    auto addTrack = [&](const QString& name, TrackWriter::Kind kind, std::vector<double> times) -> size_t {
        Track track;
        track.writer = std::make_unique<TrackWriter>(name, dir.filePath(TrackName::fileName(name)), kind);
        track.writer->pauseClock = clock;
        track.writer->onFirstSample = [&](const QString& track, double hostStart) {
            std::lock_guard lock(mutex);
            hostStarts[track] = hostStart;
        };
        track.times = std::move(times);
        tracks.push_back(std::move(track));
        // An index and not a pointer, as adding another track may move those already in the
        // vector.
        return tracks.size() - 1;
    };
    auto soundTimes = [&](double from) {
        std::vector<double> times;
        for (int64_t n = 0; from + double(n) / soundRate < b.seconds; n += soundBlock)
            times.push_back(from + double(n) / soundRate);
        return times;
    };
    // The session's order of tracks.
    const size_t screen = addTrack(TrackName::screen, TrackWriter::Kind::video(media::VideoCodec::h264, 0.08, b.fps), b.screenTimes());
    if (b.systemSound)
        addTrack(TrackName::system, TrackWriter::Kind::audio(), soundTimes(0));
    if (b.mic)
        addTrack(TrackName::mic, TrackWriter::Kind::audio(), soundTimes(b.micOffset));
    // Without a camera this is an index that no event carries, so the camera branch below is not
    // taken.
    const size_t camera = b.camera
        ? addTrack(TrackName::camera, TrackWriter::Kind::video(media::VideoCodec::h264, 0.1, 30), b.cameraTimes())
        : tracks.size();

    // Every sample in the order of capture; each fragment cut once the
    // samples captured before it were handed over.
    struct Event {
        double time;
        size_t track;
        size_t index;
    };
    std::vector<Event> events;
    for (size_t t = 0; t < tracks.size(); ++t)
        for (size_t i = 0; i < tracks[t].times.size(); ++i)
            events.push_back({tracks[t].times[i], t, i});
    // Stable, so samples with equal times keep the order in which the tracks were added: at time 0
    // the screen's picture comes before the system sound.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.time < b.time; });
    std::vector<double> cuts;
    // A given list replaces the regular cuts, and an empty one means no cuts at all.
    if (b.cuts) {
        cuts = *b.cuts;
    } else {
        for (int k = 1; k * TrackWriter::cutSeconds < b.seconds; ++k)
            cuts.push_back(k * TrackWriter::cutSeconds);
    }
    std::sort(cuts.begin(), cuts.end());
    size_t nextCut = 0;
    for (const Event& e : events) {
        // All tracks are cut together, before the first sample at or after the cut's time. Several
        // cuts may fall due before one sample; those later than the last sample are not made.
        for (; nextCut < cuts.size() && cuts[nextCut] <= e.time; ++nextCut) {
            for (Track& track : tracks)
                track.writer->cutFragment();
        }
        const double host = hostOrigin + e.time;
        MediaSample sample;
        if (e.track == screen) {
            // Each change up to this moment counts as one printed line, so the terminal scrolls by
            // one line per change.
            const auto printed = [&] { return int(std::count_if(b.changes.begin(), b.changes.end(), [&](double t) { return t <= e.time; })); };
            sample = MediaSample::video(b.terminal && !b.flashing(e.time)
                    ? terminalPicture(b.screenSize, printed())
                    : screenPicture(b.screenSize, int(e.index), b.flashing(e.time), b.plainScreen),
                host, 1.0 / std::max(1, b.fps));
        } else if (e.track == camera) {
            sample = MediaSample::video(cameraPicture(b.cameraSize, int(e.index)), host, 1.0 / 30);
        } else {
            // The last block is shortened to end with the recording: with 1.005 s of sound, the
            // block at 1.0 has 240 frames instead of 480. A rest that rounds to nothing is left
            // out.
            const int frames = int(std::min<int64_t>(soundBlock, std::llround((b.seconds - e.time) * soundRate)));
            if (frames <= 0)
                continue;
            sample = MediaSample::audio(soundBlockAt(b, tracks[e.track].writer->name(), e.time, frames), host);
        }
        TrackWriter& writer = *tracks[e.track].writer;
        writer.append(sample);
        // Handed over at once, as to a writer that keeps up: nothing is dropped.
        writer.queue().sync([] {});
    }

    // The session's stop: every track ends at one common time.
    const double endTime = std::round((hostOrigin + b.seconds - clock->totalPaused()) * 1e9) / 1e9;
    std::vector<TrackWriter::Summary> summaries;
    for (Track& track : tracks)
        summaries.push_back(track.writer->finish(endTime));

    QStringList names;
    for (const Track& track : tracks)
        names.push_back(track.writer->name());
    RecordingManifest manifest = RecordingSession::startingManifest(
        RecordingOptions(RecordingOptions::Source::display(1), b.systemSound,
            b.mic ? std::optional(QStringLiteral("test-microphone")) : std::nullopt,
            b.camera ? std::optional(QStringLiteral("test-camera")) : std::nullopt, b.fps, true, true),
        RecordingManifest::Source {QStringLiteral("display"), 1u, std::nullopt,
            QRectF(0, 0, b.screenSize.width(), b.screenSize.height()), QSizeF(b.screenSize), 1.0,
            double(b.screenSize.height()), b.fps},
        names);
    for (const auto& [track, hostStart] : hostStarts)
        manifest.tracks[track].hostStart = hostStart;
    manifest = RecordingSession::completedManifest(manifest, summaries);
    QFile pointer(dir.filePath(manifest.events));
    if (!pointer.exists() && pointer.open(QIODevice::WriteOnly)) // pointer events written beforehand are kept
        pointer.close();
    manifest.write(dir.filePath(RecordingManifest::projectFile));
    return manifest;
}

// Makes a complete bundle, then takes it back to the state of a recording stopped before the
// screen's first picture: an unfinished manifest in recovery.json, no start time for the screen,
// no project.json and no screen.mov. Recovery then runs on it, so the caller finds the folder as
// recovery leaves it.
void writeBundleKilledBeforeItsFirstPicture(const QString& folder, const RecordedBundle& bundle)
{
    writeRecordedBundle(folder, bundle);
    RecordingManifest manifest = RecordingManifest::read(folder);
    manifest.tracks[QStringLiteral("screen")].hostStart.reset();
    manifest.finished = false;
    manifest.write(folder + QStringLiteral("/recovery.json"));
    if (!QFile::remove(folder + QStringLiteral("/project.json")) || !QFile::remove(folder + QStringLiteral("/screen.mov")))
        throw FileError(QStringLiteral("The test bundle could not be cut back."), errno);
    RecordingRecovery::recover(folder);
}

// `fraction` is a share of the file's bytes and not of its duration, held between 0 and 1 and
// rounded down: 0.5 of 1001 bytes keeps 500.
void truncateTrack(const QString& bundle, const QString& track, double fraction)
{
    QFile file(QDir(bundle).filePath(TrackName::fileName(track)));
    const qint64 size = file.size();
    if (!file.resize(qint64(std::floor(size * std::clamp(fraction, 0.0, 1.0)))))
        throw FileError::fromErrno(QStringLiteral("Could not truncate %1").arg(file.fileName()), errno ? errno : EIO);
}

} // namespace orlentis::testing
