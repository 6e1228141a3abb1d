// The user's named presets of one kind of value with at most one default for
// new edits, kept in the settings store under presets.<kind> (a compact JSON
// array of {"id", "name", "value"}) and presets.<kind>.default (the UUID).
// The list is read element by element: an element this version cannot read
// is left out and the others are kept (the bytes as stored go to the backup
// key before the list is first written again).
//
// Value needs `QJsonObject toJson() const`, `static Value fromJson(const
// QJsonObject&)` throwing DecodingError, equality and qHash.
#pragma once

#include "EditorUI/presets/Preset.h"
#include "EditorUI/presets/PresetLibraryBase.h"

#include "RecordingBundle/JsonCoding.h"

#include <QJsonObject>
#include <QList>

namespace orlentis {

template <typename Value>
class PresetLibrary : public PresetLibraryBase {
public:
    // Reads the store once; writes nothing.
    explicit PresetLibrary(QString kind, SettingsFactory settings = {}, QObject* parent = nullptr);

    // In the order they were first saved.
    const QList<Preset<Value>>& presets() const { return m_presets; }
    // The presets as the store holds them now: also those another running
    // Orlentis saved since this library read it. Elements this version
    // cannot read are left out; nothing changes here.
    QList<Preset<Value>> storedPresets() const;

    // Replaces the value of the preset with that (trimmed) name, keeping its
    // id and place, or appends a new preset; then stores the list. A blank
    // name changes and writes nothing. Throws PresetError when the list
    // cannot be stored; the presets then stay as they were.
    void save(const QString& name, const Value& value);

    // The value of the first preset whose id is the default id.
    std::optional<Value> defaultValue() const;

    qsizetype count() const override { return m_presets.size(); }
    QUuid idAt(qsizetype index) const override { return m_presets.at(index).id; }
    QString nameAt(qsizetype index) const override { return m_presets.at(index).name; }
    void deletePreset(const QUuid& id) override;

private:
    static QJsonArray encoded(const QList<Preset<Value>>& presets);
    static std::optional<Preset<Value>> decoded(const QJsonValue& element);

    QList<Preset<Value>> m_presets;
};

template <typename Value>
PresetLibrary<Value>::PresetLibrary(QString kind, SettingsFactory settings, QObject* parent)
    : PresetLibraryBase(std::move(kind), std::move(settings), parent)
{
    const std::optional<QJsonArray> stored = storedArray();
    if (!stored)
        return;
    for (const QJsonValue& element : *stored) {
        if (std::optional<Preset<Value>> preset = decoded(element))
            m_presets.append(std::move(*preset));
        else
            markNotReadWhole();
    }
}

template <typename Value>
QList<Preset<Value>> PresetLibrary<Value>::storedPresets() const
{
    QList<Preset<Value>> stored;
    for (const QJsonValue& element : currentlyStoredArray()) {
        if (std::optional<Preset<Value>> preset = decoded(element))
            stored.append(std::move(*preset));
    }
    return stored;
}

template <typename Value>
std::optional<Preset<Value>> PresetLibrary<Value>::decoded(const QJsonValue& element)
{
    if (!element.isObject())
        return std::nullopt;
    const QJsonObject object = element.toObject();
    try {
        const QUuid id = QUuid::fromString(json::string(object, QStringLiteral("id")));
        if (id.isNull())
            return std::nullopt;
        return Preset<Value> {id, json::string(object, QStringLiteral("name")),
            Value::fromJson(json::object(object, QStringLiteral("value")))};
    } catch (const DecodingError&) {
        return std::nullopt;
    }
}

template <typename Value>
QJsonArray PresetLibrary<Value>::encoded(const QList<Preset<Value>>& presets)
{
    QJsonArray array;
    for (const Preset<Value>& preset : presets) {
        array.append(QJsonObject {{QStringLiteral("id"), json::uuidString(preset.id)},
            {QStringLiteral("name"), preset.name}, {QStringLiteral("value"), preset.value.toJson()}});
    }
    return array;
}

template <typename Value>
void PresetLibrary<Value>::save(const QString& name, const Value& value)
{
    const QString trimmed = trimmedName(name);
    if (trimmed.isEmpty())
        return;
    QList<Preset<Value>> next = m_presets;
    auto found = std::find_if(next.begin(), next.end(), [&](const Preset<Value>& p) { return sameName(p.name, trimmed); });
    if (found != next.end())
        found->value = value;
    else
        next.append(Preset<Value> {QUuid::createUuid(), trimmed, value});
    writeList(encoded(next), std::nullopt, QStringLiteral("Couldn't save the preset \u201C%1\u201D.").arg(trimmed));
    m_presets = std::move(next);
    emit presetsChanged();
}

template <typename Value>
void PresetLibrary<Value>::deletePreset(const QUuid& id)
{
    QList<Preset<Value>> next = m_presets;
    QString name;
    for (const Preset<Value>& preset : std::as_const(m_presets)) {
        if (preset.id == id) {
            name = preset.name;
            break;
        }
    }
    next.removeIf([&](const Preset<Value>& p) { return p.id == id; });
    const bool wasDefault = defaultID() == id;
    const QString message = name.isEmpty() ? QStringLiteral("Couldn't delete the preset.")
                                           : QStringLiteral("Couldn't delete the preset \u201C%1\u201D.").arg(name);
    // The default key goes in the same write as the shortened list.
    writeList(encoded(next), wasDefault ? std::optional<std::optional<QUuid>>(std::optional<QUuid>()) : std::nullopt,
        message);
    m_presets = std::move(next);
    emit presetsChanged();
    if (wasDefault)
        assignDefault(std::nullopt);
}

template <typename Value>
std::optional<Value> PresetLibrary<Value>::defaultValue() const
{
    const std::optional<QUuid> id = defaultID();
    if (!id)
        return std::nullopt;
    for (const Preset<Value>& preset : m_presets) {
        if (preset.id == *id)
            return preset.value;
    }
    return std::nullopt;
}

} // namespace orlentis
