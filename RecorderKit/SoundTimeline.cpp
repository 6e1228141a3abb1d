// See SoundTimeline.h.
#include "SoundTimeline.h"

#include <algorithm>
#include <cmath>

namespace orlentis {

SoundTimeline::SoundTimeline(int channels, double connectedAt, bool reportsFollow, SampleHandler onSample, LossHandler onLoss)
    : m_channels(channels)
    , m_connectedAt(connectedAt)
    , m_reportsFollow(reportsFollow)
    , m_onSample(std::move(onSample))
    , m_onLoss(std::move(onLoss))
    , m_clock(reportsFollow)
    , m_compensator(sampleRate, channels)
    , m_resamplerDelay(m_compensator.delayFrames() / sampleRate)
{
}

std::shared_ptr<CapturedSound> SoundTimeline::block(int64_t frames) const
{
    auto sound = std::make_shared<CapturedSound>();
    sound->sampleRate = sampleRate;
    sound->channels = m_channels;
    sound->samples.assign(size_t(std::max<int64_t>(frames, 0)) * size_t(m_channels), 0.0f);
    return sound;
}

void SoundTimeline::read(const SoundBlock& block)
{
    if (block.lostBefore > 0) {
        lose(m_clock.lost(block.lostBefore), block.lostBefore);
        settled();
    }
    if (block.frames > 0)
        take(block);
    else
        m_handedOnUntil = placeOf(m_framesOut);
    if (block.idleAfter > 0) {
        // Time in which the server played nothing: silence keeps what
        // follows in its place, and nothing was lost.
        m_clock.lost(block.idleAfter);
        handOnSilence(block.idleAfter);
        m_handedOnUntil = placeOf(m_framesOut);
    }
}

void SoundTimeline::take(const SoundBlock& block)
{
    m_clock.read(block.frames, block.arrival, block.heard);
    settled();
    if (const auto lost = m_clock.takeHole())
        lose(lost->at, lost->frames);
    if (const auto correction = m_clock.takeCorrection())
        m_compensator.compensate(correction->frames, correction->distance);
    auto sound = this->block(0);
    sound->samples = m_compensator.process(block.samples);
    handOnSound(std::move(sound));
    // (Before the place is settled, where it would end at the place so far.)
    m_handedOnUntil = placeOf(m_framesOut);
}

void SoundTimeline::lose(double at, int64_t frames)
{
    handOnSilence(frames);
    if (m_onLoss)
        m_onLoss(at + m_resamplerDelay, double(frames) / sampleRate);
}

void SoundTimeline::handOnSound(std::shared_ptr<CapturedSound> sound)
{
    const int frames = sound->frameCount();
    if (frames == 0)
        return;
    if (m_placed)
        handOn(MediaSample::audio(std::move(sound), placeOf(m_framesOut)));
    else
        m_unsettled.emplace_back(std::move(sound), m_framesOut);
    m_framesOut += frames;
}

void SoundTimeline::handOnSilence(int64_t frames)
{
    for (int64_t left = frames; left > 0; left -= silenceBlockFrames)
        handOnSound(block(std::min<int64_t>(left, silenceBlockFrames)));
}

void SoundTimeline::settleNow()
{
    m_clock.settleNow();
    settled();
}

void SoundTimeline::settled()
{
    if (!m_clock.settled() || std::exchange(m_placed, true))
        return;
    // The track starts when the recording did: a sink's monitor may begin
    // seconds after the stream was connected (an idle null sink renders its
    // next block two seconds later), and a device may go away before it
    // said anything.
    if (m_clock.start() - m_connectedAt > markAfterSeconds)
        markStart();
    m_marked = true;
    for (auto& [sound, offset] : m_unsettled)
        handOn(MediaSample::audio(std::move(sound), placeOf(offset)));
    m_unsettled.clear();
    m_handedOnUntil = placeOf(m_framesOut);
}

void SoundTimeline::markStart()
{
    if (!std::exchange(m_marked, true))
        handOn(MediaSample::audio(block(markFrames), m_connectedAt));
}

void SoundTimeline::handOn(MediaSample sample)
{
    if (!m_onSample)
        return;
    fillTo(sample.presentationTime);
    m_end = std::max(m_end.value_or(sample.endTime()), sample.endTime());
    m_held.push_back(std::move(sample));
}

void SoundTimeline::fillTo(double at)
{
    // The sound runs on without a break: the time between what was handed
    // on and what comes next (the moment after the connection, the time
    // between two devices, the time no device was recorded) is silence,
    // however short.
    if (!m_end)
        return;
    for (double from = *m_end; from < at;) {
        const int64_t frames = std::min<int64_t>(silenceBlockFrames, std::llround((at - from) * sampleRate));
        if (frames <= 0)
            break;
        auto silence = MediaSample::audio(block(frames), from);
        from = silence.endTime();
        m_end = from;
        m_held.push_back(std::move(silence));
    }
}

void SoundTimeline::leave()
{
    settleNow();
    markStart();
}

void SoundTimeline::follow()
{
    const std::optional<double> previousEnd = m_handedOnUntil;
    m_clock = SoundClock(m_reportsFollow);
    if (previousEnd)
        m_clock.setEarliestStart(*previousEnd);
    m_compensator.compensate(0, 0);
    m_framesOut = 0;
    m_placed = false;
}

void SoundTimeline::silenceUntil(double now)
{
    if (!m_onSample || !m_end)
        return;
    fillTo(now - silenceLagSeconds);
    if (*m_end > m_handedOnUntil.value_or(*m_end))
        m_handedOnUntil = m_end;
}

void SoundTimeline::release(double now, bool all)
{
    while (!m_held.empty() && (all || m_held.front().endTime() <= now)) {
        m_onSample(std::move(m_held.front()));
        m_held.pop_front();
    }
}

int SoundTimeline::dueMs(double now) const
{
    if (m_held.empty())
        return -1;
    return std::max(0, int(std::ceil((m_held.front().endTime() - now) * 1000)));
}

void SoundTimeline::fail()
{
    settleNow();
    release(0, true);
}

void SoundTimeline::finish()
{
    // Stopped before the place was settled: what was seen so far places
    // it. Stopped before the source said anything: silence since the
    // connection. What is held goes on: the track writer cuts it at the
    // stop's time.
    settleNow();
    markStart();
    release(0, true);
}

} // namespace orlentis
