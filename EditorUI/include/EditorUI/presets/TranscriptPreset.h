// The value of a transcript preset: the transcription language and how
// captions look.
#pragma once

#include "EditorKit/EditModel.h"

#include <QJsonObject>
#include <QString>

namespace orlentis {

struct TranscriptPreset {
    QString localeID; // a locale identifier such as "en-US"
    CaptionStyle captions;

    bool operator==(const TranscriptPreset&) const = default;

    QJsonObject toJson() const;
    static TranscriptPreset fromJson(const QJsonObject& object); // both keys required; throws DecodingError
};

inline size_t qHash(const TranscriptPreset& preset, size_t seed = 0)
{
    return qHashMulti(seed, preset.localeID, preset.captions);
}

} // namespace orlentis
