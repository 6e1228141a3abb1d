/*
 * Keeps one kind of preset in QSettings as a compact JSON array, with the default preset's id
 * under a second key and a backup under a third. storedArray reads the list and remembers its raw
 * bytes, which writeList saves as the backup if they were not understood whole. Both writing paths
 * sync and then check the status, so a failed write ends in a PresetError. setDefault changes the
 * default in memory only after the stored one has been written.
 */
#include "EditorUI/presets/PresetLibraryBase.h"

#include "RecordingBundle/JsonCoding.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace orlentis {
namespace {

// An empty string means success. Callers sync first, because setValue alone only changes the cache
// and the status would not yet show a failed write.
QString storeFailure(const QSettings& settings)
{
    switch (settings.status()) {
    case QSettings::NoError:
        return {};
    case QSettings::AccessError:
        return QStringLiteral("The settings file %1 cannot be written.").arg(settings.fileName());
    case QSettings::FormatError:
        return QStringLiteral("The settings file %1 is damaged.").arg(settings.fileName());
    }
    return QStringLiteral("The settings could not be written.");
}

} // namespace

PresetLibraryBase::PresetLibraryBase(QString kind, SettingsFactory settings, QObject* parent)
    : QObject(parent)
    , m_kind(std::move(kind))
    , m_settings(std::move(settings))
{
    // The default is read as it stands; it is not checked against the list.
    const QVariant stored = openSettings()->value(defaultKey());
    // Anything but a string with a valid UUID leaves the default unset; fromString gives a null id
    // for malformed text.
    if (stored.typeId() == QMetaType::QString) {
        const QUuid id = QUuid::fromString(stored.toString());
        if (!id.isNull())
            m_defaultID = id;
    }
}

// For the kind "camera" the three keys are presets.camera, presets.camera.default and
// presets.camera.backup.
QString PresetLibraryBase::listKey() const { return QStringLiteral("presets.") + m_kind; }
QString PresetLibraryBase::defaultKey() const { return listKey() + QStringLiteral(".default"); }
QString PresetLibraryBase::backupKey() const { return listKey() + QStringLiteral(".backup"); }

std::unique_ptr<QSettings> PresetLibraryBase::openSettings() const
{
    return m_settings ? m_settings() : std::make_unique<QSettings>();
}

// Nothing stored gives nullopt, while bytes that are not a JSON array give an empty array and mark
// the list as not read whole. Callers can thus tell a first start from a damaged list.
std::optional<QJsonArray> PresetLibraryBase::storedArray()
{
    const QVariant stored = openSettings()->value(listKey());
    if (!stored.isValid())
        return std::nullopt;
    const QByteArray bytes = stored.toByteArray();
    // Kept even when the parse succeeds; writeList uses them only while m_readWhole is false.
    m_unreadBytes = bytes;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray()) {
        markNotReadWhole();
        return QJsonArray();
    }
    return document.array();
}

QJsonArray PresetLibraryBase::currentlyStoredArray() const
{
    std::unique_ptr<QSettings> settings = openSettings();
    // Syncing picks up what other processes have written since. A missing or unparsable list comes
    // out as an empty array, and the bytes kept for the backup are not touched.
    settings->sync();
    return QJsonDocument::fromJson(settings->value(listKey()).toByteArray()).array();
}

// The outer optional says whether to touch the stored default at all, the inner one what it
// becomes: nullopt leaves it alone, an engaged but empty value removes it, and an id replaces it.
// m_defaultID is not changed here.
void PresetLibraryBase::writeList(const QJsonArray& list, const std::optional<std::optional<QUuid>>& defaultID,
    const QString& failureMessage)
{
    QByteArray bytes;
    try {
        // Encoding comes before any settings change, so a list that cannot be encoded leaves the
        // store as it was.
        bytes = json::encodeCompact(list);
    } catch (const EncodingError& error) {
        throw PresetError(failureMessage, error.message());
    }
    std::unique_ptr<QSettings> settings = openSettings();
    const QVariant previousList = settings->value(listKey());
    const QVariant previousDefault = settings->value(defaultKey());
    // Bytes that were not understood whole go to the backup key before the
    // first write replaces them; the backup is written in the same go.
    const bool backingUp = !m_readWhole && m_unreadBytes;
    if (backingUp)
        settings->setValue(backupKey(), *m_unreadBytes);
    if (defaultID) {
        if (*defaultID)
            settings->setValue(defaultKey(), json::uuidString(**defaultID));
        else
            settings->remove(defaultKey());
    }
    settings->setValue(listKey(), bytes);
    settings->sync();
    const QString failure = storeFailure(*settings);
    if (!failure.isEmpty()) {
        // Settings objects of one file share a cache in this process: put the
        // old values back so that what is read later matches what is stored.
        previousList.isValid() ? settings->setValue(listKey(), previousList) : settings->remove(listKey());
        previousDefault.isValid() ? settings->setValue(defaultKey(), previousDefault) : settings->remove(defaultKey());
        throw PresetError(failureMessage, failure);
    }
    if (backingUp)
        m_unreadBytes.reset();
    // The stored list is now one written here, so the next write needs no backup.
    m_readWhole = true;
}

void PresetLibraryBase::assignDefault(const std::optional<QUuid>& id)
{
    // Setting the same id again emits nothing, which spares listeners a needless update.
    if (id == m_defaultID)
        return;
    m_defaultID = id;
    emit defaultIDChanged();
}

void PresetLibraryBase::setDefault(const std::optional<QUuid>& id)
{
    std::unique_ptr<QSettings> settings = openSettings();
    const QVariant previous = settings->value(defaultKey());
    if (id)
        settings->setValue(defaultKey(), json::uuidString(*id));
    else
        settings->remove(defaultKey());
    settings->sync();
    const QString failure = storeFailure(*settings);
    if (!failure.isEmpty()) {
        previous.isValid() ? settings->setValue(defaultKey(), previous) : settings->remove(defaultKey());
        throw PresetError(QStringLiteral("Couldn't change the preset for new recordings."), failure);
    }
    // Reached only after a successful sync; on failure the old default stays in memory and no
    // signal goes out.
    assignDefault(id);
}

QString PresetLibraryBase::trimmedName(const QString& name)
{
    return name.trimmed();
}

// Compares by canonical composition, so "é" as one code point equals "e" followed by a combining
// accent. Case still counts: "Demo" and "demo" differ.
bool PresetLibraryBase::sameName(const QString& a, const QString& b)
{
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

} // namespace orlentis
