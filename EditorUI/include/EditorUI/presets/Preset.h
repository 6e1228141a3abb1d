// One named preset of a preset library: its identity, the name the user gave
// it and the stored value (a background, a camera layout, …).
#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUuid>

namespace orlentis {

template <typename Value>
struct Preset {
    QUuid id;
    QString name; // trimmed of surrounding white space when saved
    Value value;

    bool operator==(const Preset&) const = default;
};

template <typename Value>
size_t qHash(const Preset<Value>& preset, size_t seed = 0)
{
    return qHashMulti(seed, preset.id, preset.name, preset.value);
}

} // namespace orlentis
