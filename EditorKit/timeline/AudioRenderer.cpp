// Rendering the timeline's sound (see AudioRenderer.h).
#include "EditorKit/timeline/AudioRenderer.h"

#include "EditorKit/timeline/EditTimeline.h"
#include "MediaKit/SoundReader.h"
#include "MediaKit/TimeStretcher.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orlentis {

namespace {

// Mixes the sound tracks of a composition into interleaved float frames, block by block. Rendering
// zeroes the block, lets each track add its part and moves the shared position on. A track finds
// its pieces that overlap the block, reads each from its file, directly or through a time
// stretcher, and applies the gain. Files and stretchers keep their place between calls, so blocks
// asked for in order continue a piece where it stopped, while a jump starts it afresh.
constexpr int channels = AudioRenderer::channels;
constexpr int chunk = 4096; // frames read from a file at a time

int64_t samplesOf(Ticks t)
{
    return ticks::toSamples(t);
}

} // namespace

// One sound track with its playing state. The stretcher belongs to a single piece, and piece and
// pieceAt tell which output frame it gives next.
struct AudioRenderer::Track {
    // One sound file read at sample positions of its own time line, silence
    // wherever it has nothing (before its first sample, after its last).
    class FileSound {
    public:
        explicit FileSound(const QString& path)
            : m_reader(path, media::SoundFormat {AudioRenderer::sampleRate, channels, media::SoundFormat::Sample::Float})
            , m_first(std::llround(m_reader.startTime() * AudioRenderer::sampleRate))
            , m_position(m_first)
        {
        }

        // Fills `frames` frames from file sample `at` on.
        void read(int64_t at, int frames, float* out)
        {
            // With m_first at 100, a read of 200 frames from 40 writes 60 silent frames, then goes
            // on with 140 frames from sample 100.
            if (at < m_first) {
                const int silent = int(std::min<int64_t>(frames, m_first - at));
                std::fill(out, out + size_t(silent) * channels, 0.0f);
                at += silent;
                frames -= silent;
                out += size_t(silent) * channels;
            }
            if (frames <= 0)
                return;
            // Seeking only on a jump lets consecutive reads run on. A jump also clears m_ended,
            // since the new place may have sound again.
            if (at != m_position) {
                m_reader.seek(double(at) / AudioRenderer::sampleRate);
                m_position = at;
                m_ended = false;
            }
            while (frames > 0 && !m_ended) {
                const auto got = int(m_reader.read(out, size_t(frames)));
                if (got <= 0) {
                    m_ended = true;
                    break;
                }
                m_position += got;
                frames -= got;
                out += size_t(got) * channels;
            }
            std::fill(out, out + size_t(std::max(frames, 0)) * channels, 0.0f);
            // The silence counts as read, so the next read in sequence matches m_position and
            // stays silent through m_ended without a seek.
            m_position += std::max(frames, 0);
        }

    private:
        media::SoundReader m_reader;
        const int64_t m_first;
        int64_t m_position;
        bool m_ended = false;
    };

    CompositionTrack track;
    std::optional<AudioMixInputParameters> levels;
    std::unique_ptr<FileSound> sound;
    bool unreadable = false;

    // The piece being played and how far into it (output frames).
    int piece = -1;
    int64_t pieceAt = 0;
    std::unique_ptr<media::TimeStretcher> stretcher;
    int64_t sourceFed = 0; // source frames of the piece given to the stretcher
    std::vector<float> buffer;

    // Opens the file at first use. After a failure unreadable stays set, so later blocks do not
    // try again.
    FileSound* file()
    {
        if (!sound && !unreadable) {
            try {
                sound = std::make_unique<FileSound>(track.path);
            } catch (const std::exception&) {
                unreadable = true; // the file went away or is damaged: silence
            }
        }
        return sound.get();
    }

    void start(int index, int64_t offset)
    {
        piece = index;
        pieceAt = offset;
        // Sound still held in the old stretcher belongs to another place and must not leak into
        // this one.
        stretcher.reset();
        const TrackPiece& p = track.pieces[size_t(index)];
        if (p.source.duration != p.output.duration) {
            stretcher = std::make_unique<media::TimeStretcher>(sampleRate, channels, p.speed());
            // Entering a piece midway skips the source already passed: at speed 2, output offset
            // 1000 starts feeding at source frame 2000 of the piece.
            sourceFed = std::llround(double(offset) * p.speed());
        }
    }

    // Exactly `frames` frames of piece `index` from `offset` on.
    void produce(int index, int64_t offset, int frames, float* out)
    {
        // A stretcher can only carry on from where it stopped, so another piece or an unexpected
        // offset, as after a seek, starts anew.
        if (piece != index || pieceAt != offset)
            start(index, offset);
        const TrackPiece& p = track.pieces[size_t(index)];
        FileSound* sound = file();
        if (!sound) {
            std::fill(out, out + size_t(frames) * channels, 0.0f);
        } else if (!stretcher) {
            sound->read(samplesOf(p.source.start) + offset, frames, out);
        } else {
            const int64_t sourceTotal = samplesOf(p.source.duration);
            int have = 0;
            // Takes what the stretcher has ready and feeds it another chunk only while the block
            // is still short.
            while (have < frames) {
                have += stretcher->pull(out + size_t(have) * channels, frames - have);
                if (have >= frames || stretcher->finished())
                    break;
                // Half a second of what follows the piece in its file pushes
                // the stretcher's last stretch out as real sound; the excess
                // is never played.
                const int64_t remaining = sourceTotal + sampleRate / 2 - sourceFed;
                if (remaining <= 0) {
                    stretcher->finish();
                    // Goes back to pull what is left, until the stretcher reports that it has
                    // finished.
                    continue;
                }
                const int count = int(std::min<int64_t>(chunk, remaining));
                buffer.resize(size_t(count) * channels);
                sound->read(samplesOf(p.source.start) + sourceFed, count, buffer.data());
                stretcher->push(buffer.data(), count);
                sourceFed += count;
            }
            // A piece lasts exactly its place on the timeline.
            std::fill(out + size_t(have) * channels, out + size_t(frames) * channels, 0.0f);
        }
        // Moves on for silent pieces too, so that the next block in order matches and causes no
        // restart.
        pieceAt += frames;
    }

    // Adds `frames` frames of this track from output frame `from` into `mix`.
    void addInto(int64_t from, int frames, float* mix, std::vector<float>& scratch)
    {
        const int64_t end = from + frames;
        int64_t at = from;
        // The last piece starting at or before the block may still be sounding, so the search
        // steps back to it; the loop skips it if it has ended. This needs the pieces sorted by
        // output start.
        auto it = std::upper_bound(track.pieces.begin(), track.pieces.end(), at,
            [](int64_t t, const TrackPiece& p) { return t < samplesOf(p.output.start); });
        if (it != track.pieces.begin())
            --it;
        for (; it != track.pieces.end() && at < end; ++it) {
            const int64_t pieceStart = samplesOf(it->output.start);
            const int64_t pieceEnd = samplesOf(it->output.end());
            if (pieceEnd <= at)
                continue;
            if (pieceStart >= end)
                break;
            // Gaps keep what is already in the mix. For pieces at 0–100 and 150–300, a block of
            // 100 frames from 80 takes 20 frames at offset 80, jumps to 150 and takes 30 more,
            // written from frame 70 of the block.
            at = std::max(at, pieceStart);
            const int count = int(std::min(pieceEnd, end) - at);
            scratch.resize(size_t(count) * channels);
            produce(int(it - track.pieces.begin()), at - pieceStart, count, scratch.data());
            float* target = mix + size_t(at - from) * channels;
            if (!levels || levels->ramps.empty()) {
                const float gain = levels ? levels->volume : 1.0f;
                for (size_t i = 0; i < scratch.size(); ++i)
                    target[i] += scratch[i] * gain;
            } else {
                for (int i = 0; i < count; ++i) {
                    // Ramps are evaluated for every frame, in output time, so a fade does not move
                    // in steps the size of a block.
                    const float gain = levels->gainAt(double(at + i) / sampleRate);
                    for (int c = 0; c < channels; ++c)
                        target[size_t(i) * channels + c] += scratch[size_t(i) * channels + c] * gain;
                }
            }
            at += count;
        }
    }
};

AudioRenderer::AudioRenderer(const EditTimeline& timeline)
    : AudioRenderer(timeline.composition, timeline.audioMix, timeline.duration)
{
}

// Copies each sound track that has pieces, together with its levels; the files themselves are
// opened when first played.
AudioRenderer::AudioRenderer(Composition composition, std::optional<AudioMix> mix, Ticks duration)
    : m_frameCount(samplesOf(duration))
{
    for (const CompositionTrack& track : composition.tracks()) {
        if (track.isVideo() || track.isEmpty())
            continue;
        auto t = std::make_unique<Track>();
        t->track = track;
        if (mix) {
            if (const auto* levels = mix->parameters(track.id))
                t->levels = *levels;
        }
        m_tracks.push_back(std::move(t));
    }
}

AudioRenderer::~AudioRenderer() = default;

bool AudioRenderer::hasSound() const
{
    return !m_tracks.empty();
}

int64_t AudioRenderer::frameCount() const
{
    return m_frameCount;
}

int64_t AudioRenderer::position() const
{
    return m_position;
}

// Only the position changes here. The tracks notice the jump when produce compares offsets.
void AudioRenderer::seek(int64_t frame)
{
    m_position = std::clamp<int64_t>(frame, 0, m_frameCount);
}

int AudioRenderer::render(float* out, int frames)
{
    // With 1000 frames in all and the position at 900, a request for 256 gives 100. At the end, or
    // for a negative request, it gives 0, and frames past the returned count are left untouched.
    const int count = int(std::clamp<int64_t>(m_frameCount - m_position, 0, std::max(frames, 0)));
    std::fill(out, out + size_t(count) * channels, 0.0f);
    if (count == 0)
        return 0;
    for (auto& track : m_tracks)
        track->addInto(m_position, count, out, m_scratch);
    // Tracks that are each within range can add up beyond full scale, so the limit is applied once
    // to the finished sum.
    for (size_t i = 0; i < size_t(count) * channels; ++i)
        out[i] = std::clamp(out[i], -1.0f, 1.0f);
    m_position += count;
    return count;
}

} // namespace orlentis
