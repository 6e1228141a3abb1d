// The recorder's sources and devices and their previews (see RecorderSources.h).
#include "RecorderUI/RecorderSources.h"

#include "OrlentisCore/Error.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace orlentis {
namespace {

// Works for any list whose items have an id. An empty list gives false, so a choice checked
// against it counts as gone.
template <typename List>
bool listsID(const List& list, const auto& id)
{
    return std::any_of(list.begin(), list.end(), [&](const auto& item) { return item.id == id; });
}

} // namespace

// The choices are held by reference and must outlive this object. The three functions are called
// afresh at each use and without a check for emptiness, so each must be set and stay callable as
// long as this object lives.
RecorderSources::RecorderSources(std::shared_ptr<CaptureServices> capture, RecorderChoices& choices,
    std::function<QList<QScreen*>()> screens, std::function<bool()> isIdle, std::function<bool()> isBusy, QObject* parent)
    : QObject(parent)
    , m_capture(std::move(capture))
    , m_choices(choices)
    , m_screens(std::move(screens))
    , m_isIdle(std::move(isIdle))
    , m_isBusy(std::move(isBusy))
{
}

void RecorderSources::setDisplayID(std::optional<uint32_t> id)
{
    if (m_displayID != id) {
        m_displayID = id;
        emit displayIDChanged();
    }
}

void RecorderSources::setWindowID(std::optional<uint32_t> id)
{
    if (m_windowID != id) {
        m_windowID = id;
        emit windowIDChanged();
    }
}

// Unlike the two setters above, this one emits even when the same area is set again.
void RecorderSources::setArea(const std::optional<AreaSelection>& area)
{
    m_area = area;
    emit areaChanged();
}

// An empty preview is compared by isNull, so clearing one that is already empty emits nothing
// either.
void RecorderSources::setPreview(const QImage& image)
{
    // The same picture again (a screen changed and changed back) repaints nothing.
    if (m_preview.isNull() ? image.isNull() : image == m_preview)
        return;
    m_preview = image;
    emit previewChanged();
}

// Devices are listed first, as they need no screen recording permission. Then the display and
// window lists are awaited and stored, and only after that are the choices mended. A slot of
// displaysChanged or windowsChanged can therefore still see a chosen id that the new list lacks.
// If the listing fails, the old lists and choices stay and failed carries the message.
MainTask RecorderSources::refreshSources()
{
    refreshDevices();
    if (m_capture->screenRecordingStatus() != PermissionStatus::granted)
        co_return;
    CaptureSources::Lists lists;
    try {
        auto listing = m_capture->loadSources();
        lists = co_await awaitFuture(this, std::move(listing));
    } catch (const std::exception& error) {
        emit failed(localizedDescription(error));
        co_return;
    }
    // The chosen display, when it was listed until now.
    std::optional<DisplayInfo> chosen;
    // Looked up after the wait, so a choice made meanwhile counts, and before the lists are
    // replaced below, as the old list is the one that still has the name of a display that went
    // away.
    for (const DisplayInfo& display : m_displays) {
        if (m_displayID == display.id)
            chosen = display;
    }
    // One signal stands for all three values, so a change of either flag alone is announced too.
    // The comparison must come before the move, which empties the new list.
    if (m_displays != lists.displays || m_displayKept != lists.displayKept || m_pointerSeparate != lists.pointerSeparate) {
        m_displays = std::move(lists.displays);
        m_displayKept = lists.displayKept;
        m_pointerSeparate = lists.pointerSeparate;
        emit displaysChanged();
    }
    if (m_windows != lists.windows || m_sharesWindows != lists.sharesWindows) {
        m_windows = std::move(lists.windows);
        m_sharesWindows = lists.sharesWindows;
        emit windowsChanged();
    }
    // With displays 1 and 2 listed and 2 chosen, unplugging 2 selects 1 and then reports the name
    // of 2. At the first listing nothing was chosen, so display 1 is selected without a message.
    if (!m_displayID || !listsID(m_displays, *m_displayID)) {
        setDisplayID(m_displays.empty() ? std::nullopt : std::optional<uint32_t>(m_displays.front().id));
        // A display chosen on the page that went away is said so there,
        // once the new choice is made; a recording under way tells of its
        // own display itself.
        if (chosen && !m_isBusy())
            emit displayGone(tr("The display \u201C%1\u201D was disconnected.").arg(chosen->name));
    }
    // A window that went away leaves no choice, where a display is replaced by the first one
    // listed.
    if (m_windowID && !listsID(m_windows, *m_windowID))
        setWindowID(std::nullopt);
    // The system dialog's one window choice is nothing to click: it is chosen.
    if (!m_windowID && m_capture->choosesInSystemDialog() && !m_windows.empty())
        setWindowID(m_windows.front().id);
}

// The lists are brought up to date even during a recording; only the mending of the choices
// further down waits until the recorder is no longer busy.
void RecorderSources::refreshDevices()
{
    std::vector<DeviceInfo> microphones = m_capture->microphones();
    std::vector<DeviceInfo> cameras = m_capture->cameras();
    if (m_microphones != microphones) {
        m_microphones = std::move(microphones);
        emit microphonesChanged();
    }
    if (m_cameras != cameras) {
        m_cameras = std::move(cameras);
        emit camerasChanged();
    }
    // The chosen devices never change while a recording is prepared, runs or stops.
    if (m_isBusy())
        return;
    // An empty ID means that no device is wanted and is left alone. A missing microphone gives way
    // to the default one, or to none if there is no default; a missing camera always gives way to
    // none.
    if (!m_choices.microphoneID().isEmpty() && !listsID(m_microphones, m_choices.microphoneID()))
        m_choices.setMicrophoneID(m_capture->defaultMicrophoneID().value_or(QString()));
    if (!m_choices.cameraID().isEmpty() && !listsID(m_cameras, m_choices.cameraID()))
        m_choices.setCameraID(QString());
}

// Stricter than chosenSource: a display or window must not only be chosen but still be in the last
// listing. An area only has to be set.
bool RecorderSources::hasSource() const
{
    switch (m_choices.mode()) {
    case RecorderChoices::Mode::display:
        return m_displayID && listsID(m_displays, *m_displayID);
    case RecorderChoices::Mode::window:
        return m_windowID && listsID(m_windows, *m_windowID);
    case RecorderChoices::Mode::area:
        return m_area.has_value();
    }
    return false;
}

// Runs only when idle and permitted, and compares the source before and after the wait. A failed
// picture clears the preview instead of leaving the old one up.
MainTask RecorderSources::refreshPreview(int maxWidth)
{
    if (!m_isIdle() || m_capture->screenRecordingStatus() != PermissionStatus::granted)
        co_return;
    const std::optional<RecordingOptions::Source> source = previewSource();
    if (!source)
        co_return;
    QImage image;
    try {
        // The caller's width is only a wish; previewMaxWidth caps it. Both the call and the wait
        // stand inside the try, so an error from either ends in an empty picture.
        auto screenshot = m_capture->previewImage(*source, std::min(maxWidth, previewMaxWidth));
        image = co_await awaitFuture(this, std::move(screenshot));
    } catch (const std::exception&) {
        image = QImage(); // a source that cannot be pictured now shows none
    }
    // A picture of a source the user has left while it was taken (another
    // mode, display or window) is not shown: the refresh for the new choice
    // shows that one's.
    if (previewSource() == source)
        setPreview(image);
}

MainTask RecorderSources::refreshWindowThumbnails()
{
    // The ids are collected before the wait, since a refresh of the sources may replace m_windows
    // while the pictures are taken.
    std::vector<uint32_t> ids;
    for (const WindowInfo& window : m_windows)
        ids.push_back(window.id);
    QHash<uint32_t, QImage> thumbnails;
    try {
        auto taking = m_capture->windowThumbnails(ids, 480);
        thumbnails = co_await awaitFuture(this, std::move(taking));
    } catch (const std::exception&) {
    }
    // After an error the map is empty and still replaces the old one, so listeners are told in
    // either case.
    m_windowThumbnails = std::move(thumbnails);
    emit windowThumbnailsChanged();
}

// The use matters in area mode only: a recording without an area has no source, while any other
// use falls back to the chosen display. The id is not checked against the lists here; hasSource
// does that.
std::optional<RecordingOptions::Source> RecorderSources::chosenSource(SourceUse use) const
{
    switch (m_choices.mode()) {
    case RecorderChoices::Mode::display:
        if (m_displayID)
            return RecordingOptions::Source::display(*m_displayID);
        break;
    case RecorderChoices::Mode::window:
        if (m_windowID)
            return RecordingOptions::Source::window(*m_windowID);
        break;
    case RecorderChoices::Mode::area:
        if (use == SourceUse::recording)
            return m_area ? std::optional(RecordingOptions::Source::area(m_area->displayID, m_area->rect))
                          : std::nullopt;
        // The back-end shows the whole display that holds the area (where
        // the desktop takes the pictures, the one the area was drawn on).
        if (m_area)
            return RecordingOptions::Source::area(m_area->displayID, m_area->rect);
        if (m_displayID)
            return RecordingOptions::Source::display(*m_displayID);
        break;
    }
    return std::nullopt;
}

// Gives nothing when no source is chosen. Empty device IDs become absent values, and a frame rate
// that isUsableFps rejects is replaced by the default.
std::optional<RecordingOptions> RecorderSources::makeOptions() const
{
    const std::optional<RecordingOptions::Source> source = chosenSource(SourceUse::recording);
    if (!source)
        return std::nullopt;
    return RecordingOptions(*source, m_choices.systemAudio(),
        m_choices.microphoneID().isEmpty() ? std::nullopt : std::optional<QString>(m_choices.microphoneID()),
        m_choices.cameraID().isEmpty() ? std::nullopt : std::optional<QString>(m_choices.cameraID()),
        RecorderChoices::isUsableFps(m_choices.fps()) ? m_choices.fps() : RecorderChoices::defaultFps, m_choices.showsPointer(), m_choices.mirrorsCamera());
}

// The centre decides for a window that spans two displays. With displays at x 0 to 1920 and 1920
// to 3840, a window from 1800 to 2600 has its centre at 2200 and belongs to the second. Where
// frames overlap, the first listed wins; a centre outside all of them gives nothing.
std::optional<uint32_t> RecorderSources::displayID(const WindowInfo& window) const
{
    const QPointF centre = window.frame.center();
    for (const DisplayInfo& display : m_displays) {
        if (display.frame.contains(centre))
            return display.id;
    }
    return std::nullopt;
}

namespace {

// Null when there is no choice, when it names no screen, or when no present screen has that name.
// Callers may pass a null choice.
QScreen* chosenScreen(const QList<QScreen*>& screens, const ChosenSource* chosen)
{
    const QString name = chosen ? chosen->screenName() : QString();
    if (name.isEmpty())
        return nullptr;
    const auto named = std::find_if(screens.begin(), screens.end(), [&](QScreen* screen) { return screen->name() == name; });
    return named == screens.end() ? nullptr : *named;
}

} // namespace

// Tries in turn the screen named by the desktop's choice, the screen of the recorded display, the
// primary screen and the first screen of the list. Null is left only when none of these exists, so
// the result may be a screen that does not show the source.
QScreen* RecorderSources::countdownScreen(const RecordingOptions& options, const ChosenSource* chosen) const
{
    if (QScreen* screen = chosenScreen(m_screens(), chosen))
        return screen;
    std::optional<uint32_t> id;
    if (options.source.kind() == RecordingOptions::Source::Kind::window) {
        const auto window = std::find_if(m_windows.begin(), m_windows.end(),
            [&](const WindowInfo& w) { return m_windowID && w.id == *m_windowID; });
        if (window != m_windows.end())
            id = displayID(*window);
    } else {
        id = options.source.id();
    }
    const QList<QScreen*> screens = m_screens();
    if (id) {
        for (QScreen* screen : screens) {
            if (m_capture->displayID(screen->name()) == id)
                return screen;
        }
    }
    // The primary screen can be asked for only under a QGuiApplication; with a plain
    // QCoreApplication the given list is used instead.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return QGuiApplication::primaryScreen();
    return screens.isEmpty() ? nullptr : screens.first();
}

// Gives nothing unless an area is recorded and its place on this screen is known. A null choice is
// harmless in the comparison below: chosenScreen then returns null, which cannot equal the screen
// checked here, so the choice is not dereferenced.
std::optional<QPoint> RecorderSources::countdownCentre(
    const RecordingOptions& options, QScreen* screen, const ChosenSource* chosen) const
{
    if (!screen || options.source.kind() != RecordingOptions::Source::Kind::area)
        return std::nullopt;
    // The desktop's choice knows where its area lies on the desktop.
    if (screen == chosenScreen(m_screens(), chosen) && !chosen->captureRect().isEmpty())
        return chosen->captureRect().center().toPoint();
    // The screen may be a fallback from countdownScreen. The area's coordinates belong to its own
    // display and mean nothing on another.
    if (m_capture->displayID(screen->name()) != options.source.id())
        return std::nullopt;
    // The area is in the display's pixels; the screen lies in points.
    const QPointF middle = options.source.rect().center() / screen->devicePixelRatio();
    // An area centred at pixel (1200, 800) on a screen of ratio 2 lies at point (600, 400) within
    // it; with the screen's corner at (1920, 0) the result is (2520, 400).
    return (QPointF(screen->geometry().topLeft()) + middle).toPoint();
}

} // namespace orlentis
