/*
 * Takes a screen recording from the chosen source to the opened editor and keeps the recorder's
 * settings in QSettings. startRecording() goes through permission, hidden windows, countdown and
 * the start of the run; stopRecording() or an unexpected stop then leads to finish(), which
 * describes the bundle and brings the windows back. The phase, m_starting and m_unattendedBundle
 * together make up isBusy(), which keeps two recordings from overlapping. The long steps are
 * coroutines: other events can run while they wait, so they compare the phase or the session again
 * after waiting where it matters.
 */
#include "recorder/RecorderModel.h"

#include "OrlentisCore/Cancellation.h"
#include "OrlentisCore/Error.h"
#include "OrlentisCore/StoredValue.h"
#include "RecorderKit/RecorderError.h"
#include "OrlentisPlatform/DesktopSession.h"
#include "RecordingBundle/BundleFile.h"
#include "RecordingBundle/BundlePath.h"
#include "editor/EditorWindows.h"
#include "library/RecordingFolders.h"
#include "recorder/PictureAreaSelector.h"
#include "recorder/ScreenAreaSelector.h"
#include "recorder/TrayStatusItem.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <utility>

namespace orlentis {
namespace {

namespace Key {
// These names are the stored format. Renaming one makes the value saved under the old name count
// as absent, and load() then falls back to its default.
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

// Numeric variants are taken as they are, while text must be a whole number: "30" gives 30, but
// "29.97" and "fast" give nothing. A stored bool is not accepted as a number either.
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

// The checks run on the double, before the cast: a value such as 1e12 does not fit an int, so
// `usable` must turn it down first. A fraction, NaN or infinity counts as absent, and the caller
// then uses its default.
std::optional<int> readInteger(const QSettings& settings, const char* key, bool (*usable)(double))
{
    const std::optional<double> number = readNumber(settings, key);
    if (!number || !std::isfinite(*number) || std::trunc(*number) != *number || !usable(*number))
        return std::nullopt;
    return int(*number);
}

std::optional<QString> readString(const QSettings& settings, const char* key)
{
    const QVariant value = settings.value(QLatin1String(key));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

template <typename List>
bool listsID(const List& list, const auto& id)
{
    return std::any_of(list.begin(), list.end(), [&](const auto& item) { return item.id == id; });
}

QList<QWidget*> applicationWindows()
{
    QList<QWidget*> result;
    // Widgets exist only under a QApplication, so with any other application object the list is
    // empty.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return result;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Main windows and dialogs only: the tray's popup, tool windows and
        // overlays stay where they are.
        const Qt::WindowType type = widget->windowType();
        if (type == Qt::Window || type == Qt::Dialog)
            result.append(widget);
    }
    return result;
}

// Stops at the first visible window, so the others keep their place in the stacking order.
void activateOwnWindows()
{
    for (QWidget* widget : applicationWindows()) {
        if (widget->isVisible()) {
            widget->raise();
            widget->activateWindow();
            return;
        }
    }
}

} // namespace

// Compares only the detail that belongs to the kind. Countdown 3 and countdown 2 differ, so
// setPhase() announces each number, while two idle phases are equal whatever their other fields
// hold.
bool RecorderModel::Phase::operator==(const Phase& other) const
{
    if (kind != other.kind)
        return false;
    if (kind == Kind::countdown)
        return number == other.number;
    if (kind == Kind::recording)
        return started == other.started;
    return true;
}

// Binds the model to the real desktop. The entries are functions, so screens, folders and the tray
// are looked up at the time of use and not once at the start. Those that need widgets or screens
// first test the type of the application object.
RecorderModel::Environment RecorderModel::Environment::system()
{
    Environment environment;
    environment.capture = CaptureServices::system();
    environment.settings = std::make_shared<QSettings>();
    environment.now = [] { return QDateTime::currentDateTime(); };
    environment.makeAreaSelector = []() -> std::unique_ptr<AreaSelector> {
        // Without a screen there is nothing to drag on: selecting ends as cancelled.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return AreaSelector::cancelling();
        return std::make_unique<ScreenAreaSelector>();
    };
    environment.makePictureAreaSelector = [](const QImage& display) -> std::unique_ptr<AreaSelector> {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return AreaSelector::cancelling();
        return PictureAreaSelector::coveringScreen(display);
    };
    // The last argument tells the overlay whether there is a QApplication, without which no widget
    // may be created.
    environment.makeCountdown = [](int seconds, QScreen* screen) {
        const bool onScreen = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
        return std::make_unique<CountdownOverlay>(seconds, screen, onScreen);
    };
    environment.makeStatusItem = [](RecordingStatusItem::Actions actions) {
        return TrayStatusItem::create(std::move(actions));
    };
    environment.registerHotKey = [](const GlobalHotKey::Shortcut& shortcut, std::function<void()> action) {
        return GlobalHotKey::create(shortcut, std::move(action), QObject::tr("Start or stop a recording"));
    };
    environment.ownWindows = applicationWindows;
    environment.activateApplication = activateOwnWindows;
    environment.openEditor = [](const QString& bundle) { EditorWindows::open(bundle); };
    environment.openFolder = [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); };
    environment.recordingsFolder = [] { return RecordingFolders::recordingsFolder(); };
    environment.screens = [] {
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::screens() : QList<QScreen*>();
    };
    environment.hasTray = TrayStatusItem::isTrayAvailable;
    environment.minimisesWindows = [] { return DesktopSession::minimisesWindows(); };
    return environment;
}

RecorderModel::RecorderModel(Environment environment, QObject* parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    // Runs last, because it reads the settings and the capture services out of m_environment.
    load();
}

RecorderModel::~RecorderModel() = default;

// This text is what the settings store, so it must stay the same between releases and must not be
// translated. modeFromRawValue() finds a mode by comparing against these texts, so a new mode has
// to be added to its list as well.
QString RecorderModel::rawValue(Mode mode)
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

std::optional<RecorderModel::Mode> RecorderModel::modeFromRawValue(const QString& raw)
{
    for (Mode mode : {Mode::display, Mode::window, Mode::area}) {
        if (raw == rawValue(mode))
            return mode;
    }
    return std::nullopt;
}

// --- Settings -------------------------------------------------------------

void RecorderModel::load()
{
    // Values pass through the public setters and so get the same checks as a user's choice.
    // m_loaded is still false, which makes save() return at once; otherwise the first setter would
    // write the defaults of the members not yet read over their stored values.
    const QSettings& settings = *m_environment.settings;
    const std::optional<QString> mode = readString(settings, Key::mode);
    setMode(mode ? modeFromRawValue(*mode).value_or(Mode::display) : Mode::display);
    setSystemAudio(readBool(settings, Key::systemAudio).value_or(true));
    // Stored but empty text means "no microphone" and is kept. Only a missing entry brings in the
    // default microphone.
    if (const std::optional<QString> microphone = readString(settings, Key::microphoneID))
        setMicrophoneID(*microphone);
    else
        setMicrophoneID(m_environment.capture->defaultMicrophoneID().value_or(QString()));
    setCameraID(readString(settings, Key::cameraID).value_or(QString()));
    setMirrorsCamera(readBool(settings, Key::mirrorsCamera).value_or(true));
    setFps(readInteger(settings, Key::fps, &isUsableFps).value_or(defaultFps));
    setCountdown(readInteger(settings, Key::countdown, &isUsableCountdown).value_or(defaultCountdown));
    setShowsPointer(readBool(settings, Key::showsPointer).value_or(true));
    m_loaded = true;
}

// Writes the whole set of settings each time, whichever setter called it, and then syncs them to
// storage. It relies on load() having filled every member before m_loaded was set.
void RecorderModel::save()
{
    if (!m_loaded)
        return;
    QSettings& settings = *m_environment.settings;
    settings.setValue(QLatin1String(Key::mode), rawValue(m_mode));
    settings.setValue(QLatin1String(Key::systemAudio), m_systemAudio);
    settings.setValue(QLatin1String(Key::microphoneID), m_microphoneID);
    settings.setValue(QLatin1String(Key::cameraID), m_cameraID);
    settings.setValue(QLatin1String(Key::mirrorsCamera), m_mirrorsCamera);
    settings.setValue(QLatin1String(Key::fps), m_fps);
    settings.setValue(QLatin1String(Key::countdown), m_countdown);
    settings.setValue(QLatin1String(Key::showsPointer), m_showsPointer);
    settings.sync();
}

// The new value is in place before the signal goes out, so a slot that reads the model sees it.
// save() runs even when nothing changed, which writes a default to the settings on the first set
// after loading.
#define ORLENTIS_PERSISTED_SETTER(Name, member, Type, signal) \
    void RecorderModel::Name(Type value)                      \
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

void RecorderModel::setFps(int fps)
{
    // The capture engine never sees a rate it cannot honour.
    if (!isUsableFps(fps))
        fps = defaultFps;
    if (m_fps != fps) {
        m_fps = fps;
        emit fpsChanged();
    }
    save();
}

void RecorderModel::setCountdown(int seconds)
{
    // An unusable value is replaced by the default and not moved to the nearest usable one, the
    // same rule setFps() follows.
    if (!isUsableCountdown(seconds))
        seconds = defaultCountdown;
    if (m_countdown != seconds) {
        m_countdown = seconds;
        emit countdownChanged();
    }
    save();
}

// --- Plain setters ----------------------------------------------------------

void RecorderModel::setDisplayID(std::optional<uint32_t> id)
{
    if (m_displayID != id) {
        m_displayID = id;
        emit displayIDChanged();
    }
}

void RecorderModel::setWindowID(std::optional<uint32_t> id)
{
    if (m_windowID != id) {
        m_windowID = id;
        emit windowIDChanged();
    }
}

// Signals even when the same area is set again, unlike the setters around it.
void RecorderModel::setArea(const std::optional<AreaSelection>& area)
{
    m_area = area;
    emit areaChanged();
}

void RecorderModel::setPreview(const QImage& image)
{
    // Only going from no image to no image is silent. Two real images are not compared, so each
    // refresh of the preview is announced.
    if (m_preview.isNull() && image.isNull())
        return;
    m_preview = image;
    emit previewChanged();
}

void RecorderModel::setErrorMessage(const std::optional<QString>& message)
{
    if (m_errorMessage != message) {
        m_errorMessage = message;
        emit errorMessageChanged();
    }
}

// Busy is worked out before and after the change, because it also depends on m_starting and
// m_unattendedBundle. Going from countdown 3 to 2 sends phaseChanged alone; going from stopping to
// idle sends busyChanged too, provided the other two are clear.
void RecorderModel::setPhase(const Phase& phase)
{
    if (m_phase == phase)
        return;
    const bool wasBusy = isBusy();
    m_phase = phase;
    emit phaseChanged();
    if (wasBusy != isBusy())
        emit busyChanged();
}

// Covers the stretch of a start in which the phase is still idle, such as the wait for permission.
// When the countdown then changes the phase, the model is busy already and busyChanged is not
// repeated.
void RecorderModel::setStarting(bool starting)
{
    if (m_starting == starting)
        return;
    const bool wasBusy = isBusy();
    m_starting = starting;
    if (wasBusy != isBusy())
        emit busyChanged();
}

// While a bundle is set the model counts as busy and refuses a start, though its own phase stays
// idle.
void RecorderModel::setUnattendedBundle(const std::optional<QString>& bundle)
{
    if (m_unattendedBundle == bundle)
        return;
    const bool wasBusy = isBusy();
    m_unattendedBundle = bundle;
    if (wasBusy != isBusy())
        emit busyChanged();
}

// Both sides are made absolute and cleaned before they are compared, so "clips/a" and
// "clips/../clips/a/" match. Symbolic links are not resolved: two names for one folder count as
// different.
bool RecorderModel::isRecordingInto(const QString& bundle) const
{
    const QString wanted = QDir::cleanPath(QFileInfo(bundle).absoluteFilePath());
    const auto same = [&](const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()) == wanted; };
    return (m_session && same(m_session->bundlePath())) || (m_unattendedBundle && same(*m_unattendedBundle));
}

// A FileError becomes false, so that a caller can carry on without the report. Other exceptions
// pass through.
bool RecorderModel::writeReport(const QString& bundle, const QString& report)
{
    try {
        BundleFile::write(BundlePath::of(bundle, QStringLiteral("report.txt")), report.toUtf8());
        return true;
    } catch (const FileError&) {
        return false;
    }
}

bool RecorderModel::isBusy() const
{
    return !m_phase.is(Phase::Kind::idle) || m_starting || m_unattendedBundle.has_value();
}

void RecorderModel::setLastRecording(std::optional<LastRecording> last)
{
    m_lastRecording = std::move(last);
    emit lastRecordingChanged();
}

void RecorderModel::setIsPaused(bool paused)
{
    if (m_isPaused != paused) {
        m_isPaused = paused;
        emit isPausedChanged();
    }
}

void RecorderModel::setPausedTotal(double total)
{
    if (m_pausedTotal != total) {
        m_pausedTotal = total;
        emit pausedTotalChanged();
    }
}

void RecorderModel::setPausedSince(const std::optional<QDateTime>& since)
{
    if (m_pausedSince != since) {
        m_pausedSince = since;
        emit pausedSinceChanged();
    }
}

// --- Sources and devices ----------------------------------------------------

MainTask RecorderModel::refreshSources()
{
    // Comes before the permission check, so microphones and cameras are brought up to date even
    // while screen recording is not allowed.
    refreshDevices();
    if (m_environment.capture->screenRecordingStatus() != PermissionStatus::granted)
        co_return;
    CaptureSources::Lists lists;
    try {
        auto listing = m_environment.capture->loadSources();
        lists = co_await awaitFuture(this, std::move(listing));
    } catch (const std::exception& error) {
        // A failed listing leaves the former displays, windows and choices in place.
        setErrorMessage(localizedDescription(error));
        co_return;
    }
    if (m_displays != lists.displays) {
        m_displays = std::move(lists.displays);
        emit displaysChanged();
    }
    if (m_windows != lists.windows) {
        m_windows = std::move(lists.windows);
        emit windowsChanged();
    }
    // Runs after the lists were replaced, since the choice is tested against the new ones. A
    // display that is gone gives way to the first in the list, or to none if the list is empty. A
    // window that is gone is cleared and not swapped for another one.
    if (!m_displayID || !listsID(m_displays, *m_displayID))
        setDisplayID(m_displays.empty() ? std::nullopt : std::optional<uint32_t>(m_displays.front().id));
    if (m_windowID && !listsID(m_windows, *m_windowID))
        setWindowID(std::nullopt);
    // The system dialog's one window choice is nothing to click: it is chosen.
    if (!m_windowID && choosesInSystemDialog() && !m_windows.empty())
        setWindowID(m_windows.front().id);
}

void RecorderModel::refreshDevices()
{
    std::vector<DeviceInfo> microphones = m_environment.capture->microphones();
    std::vector<DeviceInfo> cameras = m_environment.capture->cameras();
    // The lists follow the hardware at any time, even during a recording; only the choices below
    // are held still.
    if (m_microphones != microphones) {
        m_microphones = std::move(microphones);
        emit microphonesChanged();
    }
    if (m_cameras != cameras) {
        m_cameras = std::move(cameras);
        emit camerasChanged();
    }
    // The chosen devices never change while a recording is prepared, runs or stops.
    if (isBusy())
        return;
    // A microphone that is gone is replaced by the default one, a camera by none. The setters save
    // this, so the former device is not chosen again when it comes back. An empty ID is skipped,
    // because it stands for "none" and is in no list.
    if (!m_microphoneID.isEmpty() && !listsID(m_microphones, m_microphoneID))
        setMicrophoneID(m_environment.capture->defaultMicrophoneID().value_or(QString()));
    if (!m_cameraID.isEmpty() && !listsID(m_cameras, m_cameraID))
        setCameraID(QString());
}

// Asks for more than chosenSource(): a display or window must also be in the current list.
// toggleRecording() uses the answer to decide whether the sources need a refresh first.
bool RecorderModel::hasSource() const
{
    switch (m_mode) {
    case Mode::display:
        return m_displayID && listsID(m_displays, *m_displayID);
    case Mode::window:
        return m_windowID && listsID(m_windows, *m_windowID);
    case Mode::area:
        return m_area.has_value();
    }
    return false;
}

MainTask RecorderModel::refreshPreview()
{
    // Requires the idle phase, so selectArea() has to return to idle before it asks for a preview.
    if (!m_phase.is(Phase::Kind::idle) || m_environment.capture->screenRecordingStatus() != PermissionStatus::granted)
        co_return;
    const std::optional<RecordingOptions::Source> source = chosenSource(SourceUse::preview);
    if (!source)
        co_return;
    try {
        auto screenshot = m_environment.capture->previewImage(*source, 1600);
        const QImage image = co_await awaitFuture(this, std::move(screenshot));
        setPreview(image);
    } catch (const std::exception&) {
        // Clears the picture on failure, so that the preview does not go on showing a former
        // source.
        setPreview(QImage());
    }
}

// Replaces the whole set at once. If taking the pictures fails the set becomes empty, and the
// signal is still sent so that views drop the old ones.
MainTask RecorderModel::refreshWindowThumbnails()
{
    std::vector<uint32_t> ids;
    for (const WindowInfo& window : m_windows)
        ids.push_back(window.id);
    QHash<uint32_t, QImage> thumbnails;
    try {
        auto taking = m_environment.capture->windowThumbnails(ids, 480);
        thumbnails = co_await awaitFuture(this, std::move(taking));
    } catch (const std::exception&) {
    }
    m_windowThumbnails = std::move(thumbnails);
    emit windowThumbnailsChanged();
}

MainTask RecorderModel::selectArea()
{
    if (!m_phase.is(Phase::Kind::idle) || isBusy())
        co_return;
    // Set before anything is awaited: it makes the model busy, which refuses a second selection or
    // a start in the meantime.
    setPhase(Phase::selectingArea());
    // Keeps the application's windows from covering what the user wants to select, both on the
    // live screen and in the picture taken below.
    hideOwnWindows();
    std::optional<AreaSelection> selection;
    // Where the desktop chooses, the area is drawn on the picture of the
    // display it shares; where it gives none, areas need X11.
    QImage display;
    bool choosing = !m_environment.screens().isEmpty();
    if (choosing && choosesInSystemDialog()) {
        try {
            auto taking = m_environment.capture->displayPicture();
            display = co_await awaitFuture(this, std::move(taking));
        } catch (const CancellationError&) {
            // A cancelled system dialog ends the selection quietly; any other error is also
            // explained to the user.
            choosing = false;
        } catch (const std::exception& error) {
            choosing = false;
            setErrorMessage(tr("Area needs X11 here: the desktop gave no picture of the display. %1").arg(localizedDescription(error)));
        }
    }
    // Without a screen to drag on the selection ends as cancelled.
    if (choosing) {
        // No picture means that the user drags on the live screen. This is the usual path, as the
        // picture is asked for only where the desktop has its own source dialog.
        m_areaSelector = display.isNull() ? m_environment.makeAreaSelector() : m_environment.makePictureAreaSelector(display);
        if (m_areaSelector) {
            try {
                auto selecting = m_areaSelector->run();
                selection = co_await awaitFuture(this, std::move(selecting));
            } catch (const std::exception&) {
                // A selector that fails counts as cancelled, and the former area stays.
                selection.reset();
            }
            m_areaSelector.reset();
        }
    }
    if (selection) {
        setArea(selection);
        // Display mode and the area then refer to the same display when the user switches between
        // them.
        setDisplayID(selection->displayID);
    }
    restoreHiddenWindows();
    // Must come before refreshPreview(), which does nothing outside the idle phase.
    setPhase(Phase::idle());
    auto previewing = refreshPreview().future();
    co_await awaitFuture(this, std::move(previewing));
}

// Notes each visible window with its geometry before the first one is hidden. The list is
// replaced, not extended, so restoreHiddenWindows() has to run before the next call: windows
// hidden earlier are no longer visible and would be missing from the new list.
void RecorderModel::hideOwnWindows()
{
    QList<HiddenWindow> kept;
    for (QWidget* window : m_environment.ownWindows()) {
        if (window && window->isVisible())
            kept.append(HiddenWindow {window, window->geometry()});
    }
    m_hiddenWindows = kept;
    for (const HiddenWindow& hidden : std::as_const(m_hiddenWindows))
        hidden.window->hide();
}

void RecorderModel::restoreHiddenWindows()
{
    // The list is emptied first, so a second call finds nothing to restore and does not move or
    // raise the windows again.
    const QList<HiddenWindow> windows = std::exchange(m_hiddenWindows, {});
    for (const HiddenWindow& hidden : windows) {
        QWidget* window = hidden.window;
        if (!window)
            continue;
        // A window the window manager placed, or the user moved, has no
        // position of its own for Qt: shown again, it is placed anew by the
        // window manager, somewhere else. It is pinned to where it was (the
        // same position set through the widget is a no-op), unless it fills
        // the screen anyway.
        if (!(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) {
            if (QWindow* handle = window->windowHandle())
                handle->setGeometry(hidden.geometry);
            else
                window->setGeometry(hidden.geometry);
        }
        window->show();
        window->raise();
        window->activateWindow();
    }
}

// Turns the mode and the chosen IDs into a source without checking them against the lists. The
// intended use matters only in area mode, where a recording takes the exact rectangle and the
// preview the whole display around it.
std::optional<RecordingOptions::Source> RecorderModel::chosenSource(SourceUse use) const
{
    switch (m_mode) {
    case Mode::display:
        if (m_displayID)
            return RecordingOptions::Source::display(*m_displayID);
        break;
    case Mode::window:
        if (m_windowID)
            return RecordingOptions::Source::window(*m_windowID);
        break;
    case Mode::area:
        // A recording without an area has no source. It does not fall back to the display, as the
        // preview does.
        if (use == SourceUse::recording)
            return m_area ? std::optional(RecordingOptions::Source::area(m_area->displayID, m_area->rect))
                          : std::nullopt;
        // The preview shows the whole display that holds the area.
        if (m_area)
            return RecordingOptions::Source::display(m_area->displayID);
        if (m_displayID)
            return RecordingOptions::Source::display(*m_displayID);
        break;
    }
    return std::nullopt;
}

// Gathers the current settings into one value that startRecording() uses from beginning to end, so
// a setting changed during the countdown does not reach that recording. An empty device ID becomes
// "no device".
std::optional<RecordingOptions> RecorderModel::makeOptions() const
{
    const std::optional<RecordingOptions::Source> source = chosenSource(SourceUse::recording);
    if (!source)
        return std::nullopt;
    return RecordingOptions(*source, m_systemAudio,
        m_microphoneID.isEmpty() ? std::nullopt : std::optional<QString>(m_microphoneID),
        m_cameraID.isEmpty() ? std::nullopt : std::optional<QString>(m_cameraID),
        isUsableFps(m_fps) ? m_fps : defaultFps, m_showsPointer, m_mirrorsCamera);
}

std::optional<uint32_t> RecorderModel::displayID(const WindowInfo& window) const
{
    // The centre decides for a window that lies across two displays. With two displays 1920 wide
    // side by side, a window from x = 1800 to 2400 has its centre at 2100 and belongs to the
    // second. A centre outside every display gives no ID.
    const QPointF centre = window.frame.center();
    for (const DisplayInfo& display : m_displays) {
        if (display.frame.contains(centre))
            return display.id;
    }
    return std::nullopt;
}

QString RecorderModel::recordingsFolder() const
{
    return m_environment.recordingsFolder();
}

void RecorderModel::openRecordingsFolder()
{
    const QString folder = recordingsFolder();
    QDir().mkpath(folder);
    m_environment.openFolder(folder);
}

// --- The recording ----------------------------------------------------------

MainTask RecorderModel::startRecording()
{
    // One start at a time: a second start while the first waits for its
    // permission, countdown or session is refused, as is one beside an
    // unattended recording.
    if (!m_phase.is(Phase::Kind::idle) || m_starting || m_unattendedBundle)
        co_return;
    const std::optional<RecordingOptions> options = makeOptions();
    // Nothing chosen to record: the start ends before any state has changed, and without a
    // message.
    if (!options)
        co_return;
    // From here on every way out has to clear this flag, or the recorder would stay busy and
    // refuse each later start. The early exits do it themselves or through abandonStart().
    setStarting(true);
    setErrorMessage(std::nullopt);

    bool granted = false;
    try {
        auto asking = m_environment.capture->requestScreenRecording();
        granted = co_await awaitFuture(this, std::move(asking));
    } catch (const std::exception&) {
        granted = false;
    }
    // The windows have not been hidden yet, so the message appears in a window the user still
    // sees. A request that throws is handled as a refusal.
    if (!granted) {
        setStarting(false);
        setErrorMessage(RecorderError::screenRecordingDenied().message());
        co_return;
    }

    hideOwnWindows();
    // Where the desktop asks in its own dialog which display or window to
    // record, it asks now, so that the countdown counts down to what the
    // user chose; the run then records that choice without asking again.
    std::shared_ptr<ChosenSource> chosen;
    if (choosesInSystemDialog()) {
        try {
            auto choosing = m_environment.capture->chooseSource(*options);
            chosen = co_await awaitFuture(this, std::move(choosing));
        } catch (const std::exception& error) {
            abandonStart(error);
            co_return;
        }
    }
    // With a countdown of zero the phase stays idle until the recording runs, and only m_starting
    // marks the model as busy.
    if (m_countdown > 0) {
        m_countdownOverlay = m_environment.makeCountdown(m_countdown, countdownScreen(*options));
        emit countdownOverlayChanged();
        QPointer<RecorderModel> self(this);
        // Named first: the compiler destroys temporaries of an awaited
        // expression that hold lambdas twice.
        CountdownOverlay::ShowNumber show = [self](int number) {
            if (self)
                self->showCountdownNumber(number);
        };
        QFuture<bool> counting = m_countdownOverlay->run(std::move(show));
        bool completed = false;
        try {
            completed = co_await awaitFuture(this, std::move(counting));
        } catch (const std::exception&) {
            completed = false;
        }
        // The overlay goes before the run is made, so that it does not end up in the recording.
        m_countdownOverlay.reset();
        emit countdownOverlayChanged();
        // A cancelled countdown is the user's own wish: everything is put back without an error
        // message, and no run or bundle has been made yet.
        if (!completed) {
            setStarting(false);
            setPhase(Phase::idle());
            restoreHiddenWindows();
            co_return;
        }
    }

    const QString folder = recordingsFolder();
    QDir().mkpath(folder);
    m_session = m_environment.capture->makeRun(*options, folder, std::move(chosen));
    // The plain pointer serves to recognise this run later. m_session may be cleared or replaced
    // while the start is awaited, so it is compared with `run` before it is relied on.
    RecordingRun* run = m_session.get();
    QPointer<RecorderModel> self(this);
    // The QPointer turns null if the model is destroyed, so a late call from the run does nothing.
    run->onUnexpectedStop = [self, run](const QString& message) {
        if (self)
            self->handleUnexpectedStop(run, message);
    };
    emit sessionChanged();

    try {
        auto starting = run->start();
        co_await awaitFuture(this, std::move(starting));
    } catch (const std::exception& error) {
        // The run removed what it had begun of its bundle; it goes when this task ends.
        std::shared_ptr<RecordingRun> failed;
        // finish() may already have taken the session if the capture stopped by itself during the
        // start. There is then nothing left here to clear.
        if (m_session.get() == run) {
            failed = std::move(m_session);
            emit sessionChanged();
        }
        abandonStart(error);
        co_return;
    }
    setStarting(false);
    if (m_session.get() != run)
        co_return; // finished meanwhile (the capture ended while starting)

    // Taken after the run has started, so the time spent on starting does not count as recorded
    // time.
    const QDateTime start = m_environment.now();
    // The pause values are reset before the phase changes, because elapsed() subtracts them as
    // soon as the phase is recording. The total of an earlier recording would otherwise make the
    // new time too short.
    setIsPaused(false);
    setPausedTotal(0);
    setPausedSince(std::nullopt);
    setPhase(Phase::recording(start));
    RecordingStatusItem::Actions actions;
    // The status item asks for the time when it needs it, and pauses are already taken off.
    actions.elapsed = [self] { return self ? self->elapsedNow() : 0.0; };
    actions.stopShortcut = stopShortcut();
    actions.showsControls = hasTray() || minimisesWindows();
    actions.onPause = [self] {
        if (self)
            self->togglePause();
    };
    // The stop waits for the next turn of the event loop. finish() removes and releases the status
    // item, which must not happen while the item's own callback is still running.
    actions.onStop = [self] {
        if (self) {
            QTimer::singleShot(0, self.data(), [self] {
                if (self)
                    self->stopRecording();
            });
        }
    };
    m_statusItem = m_environment.makeStatusItem(std::move(actions));
    emit statusItemChanged();
}

// Empty unless the hot key is really registered, so that no shortcut is shown that would not work.
QString RecorderModel::stopShortcut() const
{
    return m_hotKey && m_hotKey->isRegistered() ? GlobalHotKey::recorderShortcut().display : QString();
}

// The common way out when choosing the source or starting the run fails. The phase can still be
// the countdown's last number at this point, so it is set back to idle here.
void RecorderModel::abandonStart(const std::exception& error)
{
    setStarting(false);
    setPhase(Phase::idle());
    restoreHiddenWindows();
    // A source dialog the user cancelled is no failure to report.
    if (!dynamic_cast<const CancellationError*>(&error))
        setErrorMessage(localizedDescription(error));
}

void RecorderModel::showCountdownNumber(int number)
{
    setPhase(Phase::countdown(number));
}

// Each finished pause is added to m_pausedTotal, while the one in progress is known only by its
// start in m_pausedSince. Paused at 10:00:00 and resumed at 10:00:04.5, it adds 4.5 seconds.
void RecorderModel::togglePause()
{
    if (!m_session || !m_phase.is(Phase::Kind::recording))
        return;
    const QDateTime now = m_environment.now();
    if (m_isPaused) {
        m_session->resume();
        const double paused = m_pausedSince ? m_pausedSince->msecsTo(now) / 1000.0 : 0.0;
        setPausedTotal(m_pausedTotal + paused);
        setPausedSince(std::nullopt);
        setIsPaused(false);
    } else {
        m_session->pause();
        setPausedSince(now);
        setIsPaused(true);
    }
    // The status item is made only after the phase has become recording, so a pause may come
    // before there is one.
    if (m_statusItem)
        m_statusItem->setPaused(m_isPaused);
}

// Time since the start, less the finished pauses and the one in progress. Asked 60 seconds after
// the start, with 10 seconds paused before and a pause running since second 50, it gives 60 - 10 -
// 10 = 40. During a pause the result stands still, as both differences grow alike. A clock set
// back cannot make it negative.
double RecorderModel::elapsed(const QDateTime& at) const
{
    if (!m_phase.is(Phase::Kind::recording))
        return 0;
    double value = m_phase.started.msecsTo(at) / 1000.0 - m_pausedTotal;
    if (m_pausedSince)
        value -= m_pausedSince->msecsTo(at) / 1000.0;
    return value > 0 ? value : 0;
}

MainTask RecorderModel::stopRecording()
{
    if (!m_session || !m_phase.is(Phase::Kind::recording))
        co_return;
    // Leaving the recording phase before the wait refuses a second stop and a pause while the run
    // writes its end.
    setPhase(Phase::stopping());
    RecordingRun* run = m_session.get();
    try {
        auto stopping = run->stop();
        co_await awaitFuture(this, std::move(stopping));
    } catch (const std::exception& error) {
        // The finish runs the same way whether or not the run wrote its
        // manifest; the user learns why it could not (a full disk).
        setErrorMessage(localizedDescription(error));
    }
    // Does nothing if an unexpected stop has finished this run while stop() was awaited.
    auto finishing = finish(run).future();
    co_await awaitFuture(this, std::move(finishing));
}

MainTask RecorderModel::finish(RecordingRun* run)
{
    // Each run is finished once, by whichever of the stop and the unexpected
    // stop comes first: the session is cleared before anything is awaited.
    if (!run || m_session.get() != run)
        co_return;
    // The run lives on in this task until the finish is done.
    const std::shared_ptr<RecordingRun> ended(std::move(m_session));
    emit sessionChanged();
    if (m_statusItem) {
        m_statusItem->remove();
        m_statusItem.reset();
        emit statusItemChanged();
    }
    // The paused total is left alone here; the next start sets it back to zero.
    setIsPaused(false);
    setPausedSince(std::nullopt);

    const QString bundle = ended->bundlePath();
    // The phase does not return to idle until the report, picture and length are done, so no new
    // recording can start while this bundle is being read. A pause or stop is refused as well,
    // since there is no session any more.
    auto reporting = m_environment.capture->report(bundle);
    const QString report = co_await awaitFuture(this, std::move(reporting));
    writeReport(bundle, report); // a failed write is not worth more than the recording
    auto picturing = m_environment.capture->thumbnail(bundle, QSizeF(640, 640));
    const std::optional<QImage> thumbnail
        = co_await awaitFuture(this, std::move(picturing));
    auto measuring = m_environment.capture->duration(bundle);
    const std::optional<double> duration = co_await awaitFuture(this, std::move(measuring));
    // Set before the phase becomes idle, so whoever reacts to the idle phase already finds the new
    // recording.
    setLastRecording(LastRecording {bundle, thumbnail, duration});
    setPhase(Phase::idle());
    // The windows have to be shown again first, because activating the application considers only
    // visible ones. The editor opens last and so comes after them.
    restoreHiddenWindows();
    m_environment.activateApplication();
    m_environment.openEditor(bundle);
}

void RecorderModel::handleUnexpectedStop(RecordingRun* run, const QString& message)
{
    setErrorMessage(QStringLiteral("Recording stopped: ") + message);
    QPointer<RecorderModel> self(this);
    // Deferred because the run itself is calling: finish() takes over the session and may release
    // the run, which must not happen inside the run's own callback. finish() also checks the
    // pointer against the current session, so a run that has been finished by then is ignored.
    QTimer::singleShot(0, this, [self, run] {
        if (self)
            self->finish(run);
    });
}

// One command for the hot key, whose effect depends on the phase: it starts when idle, cancels a
// countdown and stops a recording.
MainTask RecorderModel::toggleRecording()
{
    switch (m_phase.kind) {
    case Phase::Kind::idle: {
        // A start on its way, or an unattended recording, owns the recorder.
        if (m_starting || m_unattendedBundle)
            co_return;
        // The lists may never have been loaded, or the chosen source may be gone. A refresh can
        // pick a display by itself, so that the hot key works without the window having been
        // opened.
        if (!hasSource()) {
            QFuture<void> refreshing = refreshSources().future();
            co_await awaitFuture(this, std::move(refreshing));
        }
        // Checked again because the refresh waited, and an area selection or another start may
        // have begun meanwhile.
        if (!m_phase.is(Phase::Kind::idle))
            co_return;
        if (hasSource()) {
            QFuture<void> starting = startRecording().future();
            co_await awaitFuture(this, std::move(starting));
        } else {
            // There is still nothing to record, so the application's window comes forward for the
            // user to choose a source.
            m_environment.activateApplication();
        }
        break;
    }
    case Phase::Kind::countdown:
        cancelCountdown();
        break;
    case Phase::Kind::recording: {
        QFuture<void> stopping = stopRecording().future();
        co_await awaitFuture(this, std::move(stopping));
        break;
    }
    // Both end by themselves, so the command is ignored until they have.
    case Phase::Kind::selectingArea:
    case Phase::Kind::stopping:
        break;
    }
}

// Only asks the overlay to stop. startRecording() is waiting for its result and does the clearing
// up; once the overlay is gone, this does nothing.
void RecorderModel::cancelCountdown()
{
    if (m_countdownOverlay)
        m_countdownOverlay->cancel();
}

void RecorderModel::installHotKey()
{
    QPointer<RecorderModel> self(this);
    // The action only queues the toggle, so a recording starts or stops from the event loop and
    // not inside the hot key's callback. The pointer is tested twice, as the model may be
    // destroyed between the two.
    m_hotKey = m_environment.registerHotKey(GlobalHotKey::recorderShortcut(), [self] {
        if (self) {
            QTimer::singleShot(0, self.data(), [self] {
                if (self)
                    self->toggleRecording();
            });
        }
    });
    emit hotKeyChanged();
}

// Goes through the bundles an earlier session left unfinished in the recordings folder. Each
// becomes the last recording in turn, so the final one in the list is what remains shown, without
// picture or length.
void RecorderModel::recoverUnfinished()
{
    const QStringList bundles = m_environment.capture->unfinished(recordingsFolder());
    for (const QString& bundle : bundles) {
        try {
            m_environment.capture->recover(bundle);
        } catch (const std::exception&) {
            // It still becomes the last recording: the user can look at it.
        }
        setLastRecording(LastRecording {bundle, std::nullopt, std::nullopt});
    }
}

// Finds the screen that will be recorded, so that the numbers appear where the user is looking. A
// window leads to the display that holds its centre; a display or an area names its display
// directly.
QScreen* RecorderModel::countdownScreen(const RecordingOptions& options) const
{
    std::optional<uint32_t> id;
    if (options.source.kind() == RecordingOptions::Source::Kind::window) {
        const auto window = std::find_if(m_windows.begin(), m_windows.end(),
            [&](const WindowInfo& w) { return m_windowID && w.id == *m_windowID; });
        if (window != m_windows.end())
            id = displayID(*window);
    } else {
        id = options.source.id();
    }
    const QList<QScreen*> screens = m_environment.screens();
    if (id) {
        for (QScreen* screen : screens) {
            // Qt's screens and the capture lists have no object in common, so they are matched by
            // the ID derived from the screen's name.
            if (CaptureSources::displayID(screen->name()) == id)
                return screen;
        }
    }
    // Reached when the window or its display is no longer known: the countdown then runs on the
    // primary screen.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::primaryScreen();
    return screens.isEmpty() ? nullptr : screens.first();
}

} // namespace orlentis
