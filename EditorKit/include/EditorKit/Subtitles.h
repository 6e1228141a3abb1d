// Caption cues on the edited timeline, made from a transcript through an
// edit's time mapping, and their text as an SRT or WebVTT file.
#pragma once

#include "EditorKit/EditModel.h"
#include "EditorKit/Transcript.h"

#include <QList>
#include <QString>
#include <optional>

namespace orlentis {

class Subtitles {
public:
    Subtitles() = delete;

    struct Cue {
        double start = 0; // output seconds
        double end = 0;
        QString text;

        bool operator==(const Cue&) const = default;
    };

    enum class Format { srt,
        vtt };

    // Cues shorter than this (output seconds, compared strictly) are dropped.
    static constexpr double minimumCue = 0.05;

    // Each of the transcript's lines (Transcript::lines(), in its order) as
    // the edit leaves it: only the words the edit keeps, shown from the first
    // of them until a little after the last; none when it keeps no word of
    // the line. What the captions show and the transcript lists.
    static QList<std::optional<Transcript::Line>> keptLines(const Transcript& transcript, const EditModel& edit);
    // The keptLines() there are, in source time: what captions burned into
    // the picture show, and what cues() places on the edited timeline, so
    // that both say the same.
    static QList<Transcript::Line> lines(const Transcript& transcript, const EditModel& edit);
    // The lines() at their edited times: sorted by start, without overlaps.
    static QList<Cue> cues(const Transcript& transcript, const EditModel& edit);
    // The whole file text, line feeds only.
    static QString text(const QList<Cue>& cues, Format format);
    // "hh:mm:ss,mmm" (SRT) or "hh:mm:ss.mmm" (WebVTT); negative times count as 0.
    static QString timestamp(double seconds, Format format);
};

size_t qHash(const Subtitles::Cue& cue, size_t seed = 0);

QList<Subtitles::Format> allSubtitleFormats();
// Also the file name extension: "srt", "vtt".
QString rawValue(Subtitles::Format format);
QString title(Subtitles::Format format); // "SRT", "WebVTT"

} // namespace orlentis
