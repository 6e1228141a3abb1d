// The stored presets (presets.<kind> in the settings store) as the editor
// reads them: the same bytes given to the background, camera, audio and
// transcript libraries, with the first element's id as the default. Every
// preset read writes back to the same value, a new edit with the defaults
// applied can be saved, and saving one more preset stores a list that reads
// back whole.
#include "EditorKit/Background.h"
#include "EditorKit/EditModel.h"
#include "FuzzSupport.h"
#include "EditorUI/presets/AudioPreset.h"
#include "EditorUI/presets/PresetDefaults.h"
#include "EditorUI/presets/PresetLibrary.h"
#include "EditorUI/presets/TranscriptPreset.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace orlentis;

namespace {

const QStringList kinds = {QStringLiteral("background"), QStringLiteral("camera"), QStringLiteral("audio"),
    QStringLiteral("transcript")};

// In memory where the system has a shared-memory folder: the store syncs
// its file on every write.
QString settingsFile()
{
    static QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists()
            ? QStringLiteral("/dev/shm/fuzz-presets-XXXXXX")
            : QDir::tempPath() + QStringLiteral("/fuzz-presets-XXXXXX"));
    return folder.filePath(QStringLiteral("settings.ini"));
}

std::unique_ptr<QSettings> openSettings()
{
    return std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat);
}

// The id of the first element when the bytes are an array of objects.
QString firstID(const QByteArray& bytes)
{
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (!document.isArray() || document.array().isEmpty())
        return {};
    return document.array().first().toObject().value(QLatin1String("id")).toString();
}

template <typename Value>
void checkLibrary(const PresetLibrary<Value>& library)
{
    for (const Preset<Value>& preset : library.presets()) {
        try {
            fuzzing::require(Value::fromJson(preset.value.toJson()) == preset.value, "a preset reads back the same");
        } catch (const DecodingError&) {
            fuzzing::require(false, "a preset that was read reads again");
        }
    }
    if (library.presets().isEmpty())
        return;
    // One more preset, under a name of its own: the list is stored and a
    // fresh reading of the store gives the same presets.
    PresetLibrary<Value> writer(library.kind(), &openSettings);
    try {
        writer.save(QStringLiteral("Saved by the fuzzer"), library.presets().first().value);
    } catch (const PresetError&) {
        fuzzing::require(false, "a list that was read stores again");
    }
    const PresetLibrary<Value> reader(library.kind(), &openSettings);
    fuzzing::require(reader.readWhole(), "a stored list reads whole");
    fuzzing::require(reader.presets() == writer.presets(), "a stored list reads back the same");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz-presets";
    static char* argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);

    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString defaultID = firstID(bytes);
    {
        const std::unique_ptr<QSettings> settings = openSettings();
        settings->clear();
        for (const QString& kind : kinds) {
            settings->setValue(QStringLiteral("presets.") + kind, bytes);
            if (!defaultID.isEmpty())
                settings->setValue(QStringLiteral("presets.%1.default").arg(kind), defaultID);
        }
        settings->sync();
    }
    const PresetLibrary<Background> backgrounds(kinds[0], &openSettings);
    const PresetLibrary<CameraLayout> cameras(kinds[1], &openSettings);
    const PresetLibrary<AudioPreset> audio(kinds[2], &openSettings);
    const PresetLibrary<TranscriptPreset> transcripts(kinds[3], &openSettings);

    // The defaults on a new edit: it must save like any other.
    EditModel edit(10, true, Background::none());
    PresetDefaults::apply(
        edit, QStringLiteral("/b.orrec"),
        [](const QString&) { return QStringLiteral("backgrounds/picture.png"); },
        PresetDefaults::Libraries {backgrounds, cameras, audio, transcripts});
    try {
        fuzzing::require(EditModel::decode(edit.encode()) == edit, "an edit with the defaults reads back the same");
    } catch (const EncodingError&) {
        fuzzing::require(false, "an edit with the defaults saves");
    }

    checkLibrary(backgrounds);
    checkLibrary(cameras);
    checkLibrary(audio);
    checkLibrary(transcripts);
    return 0;
}
