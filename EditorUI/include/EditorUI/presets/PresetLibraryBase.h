// What every preset library shares whatever its value type: its kind and the
// two settings keys named after it, the default preset, the observable
// signals, and reading and writing the stored list. A list that could not be
// read whole is copied to a backup key before it is first overwritten, so a
// preset this version cannot read is never lost by saving another one.
#pragma once

#include "OrlentisCore/Error.h"

#include <QJsonArray>
#include <QObject>
#include <QSettings>
#include <QUuid>
#include <functional>
#include <memory>
#include <optional>

namespace orlentis {

// A change of the presets that could not be stored; nothing changed.
class PresetError : public Error {
public:
    using Error::Error;
};

class PresetLibraryBase : public QObject {
    Q_OBJECT

public:
    // Opens the settings store the library reads and writes (the user's own
    // by default; tests give a file of their own).
    using SettingsFactory = std::function<std::unique_ptr<QSettings>()>;

    const QString& kind() const { return m_kind; }
    QString listKey() const; // presets.<kind>
    QString defaultKey() const; // presets.<kind>.default
    QString backupKey() const; // presets.<kind>.backup: bytes of a list that could not be read whole

    // The default preset's id; it may name no listed preset.
    std::optional<QUuid> defaultID() const { return m_defaultID; }
    // Writes the default key on every call (removes it for none); notifies
    // only a change. Throws PresetError when the store refuses the change,
    // which then leaves everything as it was.
    void setDefault(const std::optional<QUuid>& id);

    // Whether the stored list was read without dropping any element.
    bool readWhole() const { return m_readWhole; }

    // The presets without their value type, for menus.
    virtual qsizetype count() const = 0;
    virtual QUuid idAt(qsizetype index) const = 0;
    virtual QString nameAt(qsizetype index) const = 0;
    // Removes every preset with that id (clearing the default first when it
    // was the default) and stores the list, also when nothing matched.
    // Throws PresetError when the store refuses; nothing changes then.
    virtual void deletePreset(const QUuid& id) = 0;

    // The name a preset is saved under: white space and line breaks trimmed
    // from both ends.
    static QString trimmedName(const QString& name);
    // Names compare exactly, letter case included; canonically equivalent
    // Unicode spellings count as the same name.
    static bool sameName(const QString& a, const QString& b);

signals:
    void presetsChanged();
    void defaultIDChanged();

protected:
    PresetLibraryBase(QString kind, SettingsFactory settings, QObject* parent);

    // The stored list's elements, or none when nothing is stored. Marks the
    // list as not read whole when the bytes are not a JSON array.
    std::optional<QJsonArray> storedArray();
    // The stored list's elements as the store holds them now (re-read from
    // its file, with what another process wrote since), changing nothing
    // here; empty when nothing is stored or the bytes are no JSON array.
    QJsonArray currentlyStoredArray() const;
    void markNotReadWhole() { m_readWhole = false; }

    // Writes the list (and, when given, the default key: a null id removes
    // it) in one go. Throws PresetError with `failureMessage` when the list
    // cannot be encoded or the store cannot be written; the store then keeps
    // what it had.
    void writeList(const QJsonArray& list, const std::optional<std::optional<QUuid>>& defaultID,
        const QString& failureMessage);
    // Sets the default in memory, notifying a change.
    void assignDefault(const std::optional<QUuid>& id);

private:
    std::unique_ptr<QSettings> openSettings() const;

    QString m_kind;
    SettingsFactory m_settings;
    std::optional<QUuid> m_defaultID;
    bool m_readWhole = true;
    // The list's bytes as read, kept until they were backed up.
    std::optional<QByteArray> m_unreadBytes;
};

} // namespace orlentis
