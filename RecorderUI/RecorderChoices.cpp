// The recorder's saved choices (see RecorderChoices.h).
#include "RecorderUI/RecorderChoices.h"

#include "OrlentisCore/StoredValue.h"

#include <cmath>

namespace orlentis {
namespace {

namespace Key {
// Both load() and save() use these names. Changing one makes the value stored under the old name
// count as absent.
constexpr auto mode = "record.mode";
constexpr auto systemAudio = "record.systemAudio";
constexpr auto microphoneID = "record.microphoneID";
constexpr auto cameraID = "record.cameraID";
constexpr auto mirrorsCamera = "record.mirrorsCamera";
constexpr auto fps = "record.fps";
constexpr auto countdown = "record.countdown";
constexpr auto showsPointer = "record.showsPointer";
} // namespace Key

// Typed reads: a value that does not convert to the type counts as absent.
// INI files keep every value as text, so text is read strictly.
std::optional<bool> readBool(const QSettings& settings, const char* key)
{
    return storedBool(settings.value(QLatin1String(key)));
}

// Numbers are taken as they are, while text must be a whole number: "30" gives 30, but "30.5" and
// "fast" count as absent, as does a missing key.
std::optional<double> readNumber(const QSettings& settings, const char* key)
{
    const QVariant value = settings.value(QLatin1String(key));
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const qlonglong number = value.toString().toLongLong(&ok);
        if (ok)
            return double(number);
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// Takes whole numbers only: 30.0 gives 30, 29.97 nothing. `usable` judges the double before the
// cast, because converting a double outside int's range is undefined; it must therefore accept
// only values that fit an int.
std::optional<int> readInteger(const QSettings& settings, const char* key, bool (*usable)(double))
{
    const std::optional<double> number = readNumber(settings, key);
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number || !usable(*number))
        return std::nullopt;
    return int(*number);
}

std::optional<QString> readString(const QSettings& settings, const char* key)
{
    // A stored empty string is returned as a value; only a missing key or another type counts as
    // absent. load() relies on this difference for the microphone.
    const QVariant value = settings.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

} // namespace

// `settings` must not be null, since load() reads it at once. `capture` is asked for a microphone
// only when none is stored.
RecorderChoices::RecorderChoices(std::shared_ptr<QSettings> settings, std::shared_ptr<CaptureServices> capture, QObject* parent)
    : QObject(parent)
    , m_settings(std::move(settings))
    , m_capture(std::move(capture))
{
    load();
}

// These words are what the settings hold, so they are fixed and not translated; a changed word
// would no longer match what was saved.
QString RecorderChoices::rawValue(Mode mode)
{
    switch (mode) {
    case Mode::display:
        return QStringLiteral("Display");
    case Mode::window:
        return QStringLiteral("Window");
    case Mode::area:
        return QStringLiteral("Area");
    }
    return {};
}

std::optional<RecorderChoices::Mode> RecorderChoices::modeFromRawValue(const QString& raw)
{
    // Compares against rawValue() instead of keeping a second table, so reading and writing cannot
    // drift apart. The match is exact, case included.
    for (Mode mode : {Mode::display, Mode::window, Mode::area}) {
        if (raw == rawValue(mode))
            return mode;
    }
    return std::nullopt;
}

void RecorderChoices::load()
{
    const QSettings& settings = *m_settings;
    const std::optional<QString> mode = readString(settings, Key::mode);
    // An absent mode and an unknown word both end as Display.
    setMode(mode ? modeFromRawValue(*mode).value_or(Mode::display) : Mode::display);
    setSystemAudio(readBool(settings, Key::systemAudio).value_or(true));
    // An empty ID that was saved is kept; the default microphone is used only when nothing was
    // ever stored.
    if (const std::optional<QString> microphone = readString(settings, Key::microphoneID))
        setMicrophoneID(*microphone);
    else
        setMicrophoneID(m_capture->defaultMicrophoneID().value_or(QString()));
    setCameraID(readString(settings, Key::cameraID).value_or(QString()));
    setMirrorsCamera(readBool(settings, Key::mirrorsCamera).value_or(true));
    // A stored rate that is unusable is replaced by the default here, the same as a missing one;
    // the countdown follows the same path.
    setFps(readInteger(settings, Key::fps, &isUsableFps).value_or(defaultFps));
    setCountdown(readInteger(settings, Key::countdown, &isUsableCountdown).value_or(defaultCountdown));
    setShowsPointer(readBool(settings, Key::showsPointer).value_or(true));
    // Set last: from here on the setters write to the settings.
    m_loaded = true;
}

void RecorderChoices::save()
{
    // load() goes through the setters, and each of them saves. Without this check the first one
    // would write the members' initial values over stored choices not yet read.
    if (!m_loaded)
        return;
    QSettings& settings = *m_settings;
    settings.setValue(QLatin1String(Key::mode), rawValue(m_mode));
    settings.setValue(QLatin1String(Key::systemAudio), m_systemAudio);
    settings.setValue(QLatin1String(Key::microphoneID), m_microphoneID);
    settings.setValue(QLatin1String(Key::cameraID), m_cameraID);
    settings.setValue(QLatin1String(Key::mirrorsCamera), m_mirrorsCamera);
    settings.setValue(QLatin1String(Key::fps), m_fps);
    settings.setValue(QLatin1String(Key::countdown), m_countdown);
    settings.setValue(QLatin1String(Key::showsPointer), m_showsPointer);
    // Written out at once instead of when the event loop next gets to it, so a crash soon after
    // loses no choice.
    settings.sync();
}

// The member changes before the signal, so listeners read the new value from this object, while
// the settings get it only after they return. An unchanged value emits nothing but is still saved.
#define ORLENTIS_PERSISTED_SETTER(Name, member, Type, signal) \
    void RecorderChoices::Name(Type value)                    \
    {                                                         \
        if (member != value) {                                \
            member = value;                                   \
            emit signal();                                    \
        }                                                     \
        save();                                               \
    }

ORLENTIS_PERSISTED_SETTER(setMode, m_mode, Mode, modeChanged)
ORLENTIS_PERSISTED_SETTER(setSystemAudio, m_systemAudio, bool, systemAudioChanged)
ORLENTIS_PERSISTED_SETTER(setMicrophoneID, m_microphoneID, const QString&, microphoneIDChanged)
ORLENTIS_PERSISTED_SETTER(setCameraID, m_cameraID, const QString&, cameraIDChanged)
ORLENTIS_PERSISTED_SETTER(setMirrorsCamera, m_mirrorsCamera, bool, mirrorsCameraChanged)
ORLENTIS_PERSISTED_SETTER(setShowsPointer, m_showsPointer, bool, showsPointerChanged)
#undef ORLENTIS_PERSISTED_SETTER

void RecorderChoices::setFps(int fps)
{
    // The capture engine never sees a rate it cannot honour.
    if (!isUsableFps(fps))
        fps = defaultFps;
    // Compared after the fallback: an unusable rate asked for while the default is set emits no
    // signal.
    if (m_fps != fps) {
        m_fps = fps;
        emit fpsChanged();
    }
    save();
}

void RecorderChoices::setCountdown(int seconds)
{
    if (!isUsableCountdown(seconds))
        seconds = defaultCountdown;
    // As with the rate, the signal tells of a change in the value kept, not in the value asked
    // for.
    if (m_countdown != seconds) {
        m_countdown = seconds;
        emit countdownChanged();
    }
    save();
}

} // namespace orlentis
