// JSON forms of the preset values that are not parts of the edit document.
#include "EditorUI/presets/AudioPreset.h"
#include "EditorUI/presets/TranscriptPreset.h"

#include "RecordingBundle/JsonCoding.h"

namespace orlentis {

QJsonObject AudioPreset::toJson() const
{
    return {{QStringLiteral("volume"), volume}};
}

AudioPreset AudioPreset::fromJson(const QJsonObject& object)
{
    return AudioPreset {json::number(object, QStringLiteral("volume"))};
}

QJsonObject TranscriptPreset::toJson() const
{
    return {{QStringLiteral("localeID"), localeID}, {QStringLiteral("captions"), captions.toJson()}};
}

TranscriptPreset TranscriptPreset::fromJson(const QJsonObject& object)
{
    return TranscriptPreset {json::string(object, QStringLiteral("localeID")),
        CaptionStyle::fromJson(json::object(object, QStringLiteral("captions")))};
}

} // namespace orlentis
