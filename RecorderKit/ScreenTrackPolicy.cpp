// The picture track's policy over time (see ScreenTrackPolicy.h).
#include "RecorderKit/ScreenTrackPolicy.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace orlentis {

ScreenTrackPolicy::ScreenTrackPolicy(const Track& track, const ScreenTrackTable& table)
    : m_table(table)
    , m_track(track)
    , m_frame(1.0 / std::max(1, track.fps))
    , m_gop(std::max(1, int(std::lround(table.keyframeSeconds * std::max(1, track.fps)))))
{
}

int ScreenTrackPolicy::threads(int width, int height, double fps, const ScreenTrackTable& table)
{
    const double pixels = double(std::max(width, 1)) * double(std::max(height, 1)) * std::max(fps, 1.0);
    return int(std::clamp(std::ceil(pixels / table.pixelsPerThread), 1.0, double(table.mostThreads)));
}

ScreenTrackPolicy::Encoder ScreenTrackPolicy::encoder() const
{
    Encoder e;
    e.preset = QString::fromLatin1(m_track.screen ? m_table.screenPreset : m_table.cameraPreset);
    e.largeTransforms = m_track.screen ? m_table.screenLargeTransforms : m_table.cameraLargeTransforms;
    e.threads = threads(m_track.width & ~1, m_track.height & ~1, std::max(1, m_track.fps), m_table); // 4:2:0's even size
    e.quality.crf = m_table.restCrf;
    if (m_track.bitRate > 0) {
        e.quality.maxRate = m_track.bitRate;
        e.quality.bufferBits = bufferBits(std::max(m_table.reserveSeconds, m_table.startSeconds));
    }
    return e;
}

int64_t ScreenTrackPolicy::bufferBits(double seconds) const
{
    return int64_t(std::clamp<double>(double(m_track.bitRate) * seconds, 1000, INT_MAX));
}

double ScreenTrackPolicy::frameBits() const
{
    return double(m_track.bitRate) * m_frame;
}

double ScreenTrackPolicy::keptAfter(double buffer) const
{
    const double rate = double(m_track.bitRate);
    const double room = std::max(0.0, std::min(m_table.keptSeconds * rate, buffer - frameBits()) - m_kept);
    return m_kept + std::clamp(m_table.keptShare * frameBits(), 0.0, room);
}

media::PictureQuality ScreenTrackPolicy::quality(double at, bool fresh, int crf) const
{
    media::PictureQuality q;
    q.crf = crf;
    if (m_track.bitRate <= 0)
        return q;
    // x264 credits its budget after each picture with what the picture's
    // maximum rate gives a frame at the nominal rate, the most it may give
    // the pictures after it; the picture itself may spend up to half of that
    // credit besides half of what it finds. So a picture that comes after a
    // still stretch is credited the stretch (up to the reserve's size), and
    // the budget is spent over the pictures' own times. A change that asks
    // for more than the budget (a page scrolling) would spend all of it, and
    // the picture the screen rests on would then be sharpened only as fast
    // as the budget refills, and hardly at all while x264 refills its
    // reserve to half. So new pictures are credited a little less, up to a
    // reserve kept aside, which the first repeat (the screen resting) hands
    // over. After the first picture, x264 keeps what is left of the start's
    // reserve, up to the reserve's size.
    const double rate = double(m_track.bitRate);
    const double fps = 1 / m_frame;
    q.bufferBits = bufferBits(m_last ? m_table.reserveSeconds : std::max(m_table.reserveSeconds, m_table.startSeconds));
    const double buffer = double(q.bufferBits);
    double seconds = m_frame;
    if (m_last && at > *m_last)
        seconds = std::clamp(at - *m_last, m_frame, buffer / rate);
    double credit = rate * seconds;
    if (fresh)
        credit -= keptAfter(buffer) - m_kept;
    else
        credit += m_kept;
    // x264 takes whole kilobits a second, and no more than a reserve a frame.
    q.maxRate = std::max<int64_t>(1000, int64_t(std::min(credit, buffer) * fps));
    return q;
}

ScreenTrackPolicy::Picture ScreenTrackPolicy::change(double time) const
{
    Picture p;
    p.at = time;
    // A picture grabbed before a repeat's time but handed over after it
    // (the machine stalled it) comes a frame after the repeat, never in
    // the repeat's frame; so does any picture grabbed before the last one
    // written (several a stall held back behind a hold).
    if (m_last && time < *m_last + m_frame && (m_lastRepeated || time <= *m_last))
        p.at = *m_last + m_frame;
    // A keyframe for seeking every so many new pictures, never on a repeat
    // (a keyframe of nothing new): the repeats of a resting screen, which
    // decode at next to no cost, are not counted.
    p.keyframe = m_sinceKeyframe >= m_gop;
    p.quality = quality(p.at, true, m_track.screen ? m_table.changeCrf : m_table.cameraChangeCrf);
    return p;
}

ScreenTrackPolicy::Picture ScreenTrackPolicy::repeat(double at) const
{
    Picture p;
    p.at = at;
    p.repeat = true;
    p.quality = quality(at, false, m_table.restCrf);
    return p;
}

bool ScreenTrackPolicy::heldBack(double quantiser, int crf) const
{
    return quantiser > double(crf + m_table.heldBackQuantisers);
}

bool ScreenTrackPolicy::written(const Picture& picture, const media::EncodedPicture& packet, double now)
{
    // x264 credits a picture's budget only once it is encoded: the repeat
    // that hands over what a change kept aside finds the budget as the
    // change left it, and where that held the picture back, the next repeat
    // is the first that can sharpen it.
    const bool handsOverToCoarse = picture.repeat && m_kept > 0 && heldBack(m_lastQuantiser, m_lastCrf);
    if (m_track.bitRate > 0) {
        const double buffer = double(picture.quality.bufferBits);
        m_kept = picture.repeat ? 0 : keptAfter(buffer);
    }
    m_last = picture.at;
    m_lastRepeated = picture.repeat;
    m_lastCrf = picture.quality.crf;
    m_lastQuantiser = packet.quantiser;
    if (!picture.repeat) {
        m_lastChange = picture.at;
        m_sinceKeyframe = picture.keyframe ? 1 : m_sinceKeyframe + 1;
        // The rest begins: its repeats are timed from when this picture was
        // heard of, however late that was.
        m_offset = std::max(0.0, now - picture.at);
        m_refines = 0;
        m_slowRefines = 0;
        m_late = false;
        m_ownClock = std::abs(now - picture.at) > m_table.ownClockSeconds;
        m_resting = !m_ownClock;
        m_nextWake = picture.at + m_offset + m_frame + m_table.refineLatency;
        return false;
    }
    // A repeat that took next to nothing at the quality asked for found
    // nothing left to sharpen; one the budget held back (a coarser
    // quantiser) may find more once the budget refills.
    const double frameBytes = frameBits() / 8;
    const bool small = double(packet.bytes) <= std::max(double(m_table.settledBytes), m_table.settledShare * frameBytes);
    const bool sharpened = !small || heldBack(packet.quantiser, picture.quality.crf) || handsOverToCoarse;
    if (picture.hold)
        return sharpened;
    m_late = false;
    ++m_refines;
    // A repeat that found nothing to sharpen ends the quick ones; a few slow
    // ones still follow, given what the budget refilled meanwhile, since a
    // starved budget can make a repeat come out empty at once.
    const int everyFrame = int(std::lround(m_table.refineSeconds / m_frame));
    const int slowMost = int(std::lround((m_table.slowRefineLimit - m_table.refineSeconds) / m_table.slowRefineSeconds));
    if (sharpened && m_refines < everyFrame) {
        m_nextWake = now;
    } else if ((sharpened || m_slowRefines < m_table.slowRefinesAnyway) && m_slowRefines++ < slowMost) {
        m_nextWake = now + m_table.slowRefineSeconds;
    } else {
        m_resting = false;
    }
    return sharpened;
}

ScreenTrackPolicy::Step ScreenTrackPolicy::rest(double now, bool paused, std::optional<double> next, std::optional<double> end)
{
    Step step;
    if (!m_resting || !m_last)
        return step;
    step.kind = Step::Kind::wait;
    const auto waitUntil = [&](double at) {
        m_nextWake = at;
        step.wakeAt = at;
        return step;
    };
    if (paused) // the rest goes on after the pause
        return waitUntil(now + m_table.refineLatency);
    // A repeat at `at` is made once no new picture came within the latency
    // after it: by the clock as the pictures have it, or, where the track
    // fell behind (its picture came late, or its repeats are overdue) and a
    // new picture is waiting to be written, by that picture's time
    // (pictures are handed over in their order), so that a rest the machine
    // fell behind on is still sharpened before the picture that ends it.
    const bool behind = m_offset > m_table.refineLatency || now >= m_nextWake;
    const bool catchUp = next && behind;
    if (!catchUp) {
        if (now < m_nextWake)
            return waitUntil(m_nextWake);
        // Asked far later than it wanted to be (the machine stalled):
        // pictures grabbed meanwhile may not have been handed over yet, and
        // come first.
        if (now > m_nextWake + m_table.refineLatency) {
            m_late = true;
            return waitUntil(now + m_table.refineLatency);
        }
    }
    const double seen = now - m_offset;
    const double horizon = (catchUp ? *next : seen) - m_table.refineLatency;
    const double last = *m_last;
    double at = last + m_frame;
    // Past the first repeats, one comes on the frame grid as late as it can,
    // so that it is credited what the budget refilled since the last.
    if (m_slowRefines > 0)
        at = last + std::max(1.0, std::floor((horizon - last) / m_frame + 1e-6)) * m_frame;
    if (at > horizon + 1e-6) {
        if (catchUp) // the rest is over; this goes on should the picture never be written
            return waitUntil(now + m_table.waitingFrames * m_frame);
        return waitUntil(at + m_table.refineLatency + m_offset);
    }
    if (end && at >= *end) {
        step.kind = Step::Kind::done;
        return step;
    }
    step.kind = Step::Kind::repeat;
    step.picture = repeat(at);
    if (end && at + m_frame > *end)
        step.picture.lasting = *end - at;
    return step;
}

std::optional<ScreenTrackPolicy::Picture> ScreenTrackPolicy::hold(
    double now, bool paused, std::optional<double> next, std::optional<double> end) const
{
    if (!m_last || paused || next || m_ownClock)
        return std::nullopt;
    // A rest that fell behind (the machine stalled, or its picture came
    // late) catches up on its repeats itself, from where it was: pictures
    // grabbed meanwhile may still be on their way.
    if (m_resting && (m_late || m_offset > m_table.refineLatency || now >= m_nextWake))
        return std::nullopt;
    // By the clock itself, not as late as the last new picture was heard of:
    // a picture written late (the file opening, a busy moment) says nothing
    // of the pictures to come, and those handed over already are `next`.
    const double last = *m_last;
    const double frames = std::floor((now - m_table.holdLatency - last) / m_frame + 1e-6);
    if (frames < 1)
        return std::nullopt;
    const double at = last + frames * m_frame;
    if (end && at >= *end)
        return std::nullopt;
    Picture p = repeat(at);
    p.hold = true;
    if (end && at + m_frame > *end)
        p.lasting = *end - at;
    return p;
}

std::optional<ScreenTrackPolicy::Picture> ScreenTrackPolicy::closing(double end, bool mayLast) const
{
    // The last picture lasts to the end, and not beyond it, the track's
    // pictures whole frames apart on its beat as players and muxers take
    // them: shown once more on the last frame of the beat a frame or more
    // before the end, else lasting to the end as it is. Where it is too late
    // for that (a fragment cut wrote it), it shows a frame, and a repeat a
    // frame after it lasts to the end.
    if (!m_last || end <= *m_last)
        return std::nullopt;
    const double last = *m_last;
    const double frames = std::floor((end - last) / m_frame + 1e-6) - 1;
    double at = last + frames * m_frame;
    if (frames < 1) {
        if (mayLast)
            return std::nullopt;
        at = last + m_frame;
        if (at >= end)
            return std::nullopt;
    }
    Picture p = repeat(at);
    p.lasting = end - at;
    return p;
}

} // namespace orlentis
