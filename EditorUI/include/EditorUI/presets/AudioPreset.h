// The value of an audio preset: the recording's own volume.
#pragma once

#include <QHashFunctions>
#include <QJsonObject>

namespace orlentis {

struct AudioPreset {
    double volume = 1; // as AudioEdit::volume

    bool operator==(const AudioPreset&) const = default;

    QJsonObject toJson() const;
    static AudioPreset fromJson(const QJsonObject& object); // "volume" required; throws DecodingError
};

inline size_t qHash(const AudioPreset& preset, size_t seed = 0) { return qHashMulti(seed, preset.volume); }

} // namespace orlentis
