// What the recorder can record and with which devices: the displays and
// windows the capture engine lists, the microphones and cameras, the chosen
// display, window or area, the preview of the chosen source and the window
// grid's thumbnails. The recorder model owns it and tells it whether a
// recording is on its way (the chosen devices then stay) and whether it is
// idle (previews are taken only then).
#pragma once

#include "OrlentisCore/MainTask.h"
#include "RecorderKit/CaptureSources.h"
#include "RecorderKit/RecordingOptions.h"
#include "RecorderUI/AreaSelector.h"
#include "RecorderUI/CaptureServices.h"
#include "RecorderUI/RecorderChoices.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QScreen;

namespace orlentis {

class RecorderSources : public QObject {
    Q_OBJECT

public:
    RecorderSources(std::shared_ptr<CaptureServices> capture, RecorderChoices& choices,
        std::function<QList<QScreen*>()> screens, std::function<bool()> isIdle, std::function<bool()> isBusy,
        QObject* parent = nullptr);

    const std::vector<DisplayInfo>& displays() const { return m_displays; }
    const std::vector<WindowInfo>& windows() const { return m_windows; }
    // Whether the capture engine can record single windows here at all
    // (see CaptureSources::Lists); changes with windowsChanged.
    bool sharesWindows() const { return m_sharesWindows; }
    // Whether the desktop shares the display chosen last time without
    // asking (see CaptureSources::Lists); changes with displaysChanged.
    bool displayKept() const { return m_displayKept; }
    // Whether recordings keep the pointer apart from the screen's picture
    // here (CaptureSources::Lists); told with displaysChanged.
    bool pointerSeparate() const { return m_pointerSeparate; }
    const std::vector<DeviceInfo>& microphones() const { return m_microphones; }
    const std::vector<DeviceInfo>& cameras() const { return m_cameras; }
    std::optional<uint32_t> displayID() const { return m_displayID; }
    void setDisplayID(std::optional<uint32_t> id);
    std::optional<uint32_t> windowID() const { return m_windowID; }
    void setWindowID(std::optional<uint32_t> id);
    const std::optional<AreaSelection>& area() const { return m_area; }
    void setArea(const std::optional<AreaSelection>& area);
    const QImage& preview() const { return m_preview; }
    const QHash<uint32_t, QImage>& windowThumbnails() const { return m_windowThumbnails; }

    MainTask refreshSources();
    void refreshDevices();
    bool hasSource() const;
    // The widest preview taken.
    static constexpr int previewMaxWidth = 1600;
    // A picture of previewSource() at most `maxWidth` pixels wide.
    MainTask refreshPreview(int maxWidth = previewMaxWidth);
    // What the preview shows: the chosen display or window, or the whole
    // display around the area (the chosen display before an area is drawn).
    std::optional<RecordingOptions::Source> previewSource() const { return chosenSource(SourceUse::preview); }
    MainTask refreshWindowThumbnails();
    std::optional<RecordingOptions> makeOptions() const;
    std::optional<uint32_t> displayID(const WindowInfo& window) const;
    // The screen the countdown is shown on for `options`: that of the
    // desktop's `chosen` source where it tells one.
    QScreen* countdownScreen(const RecordingOptions& options, const ChosenSource* chosen = nullptr) const;
    // Where on `screen` the countdown stands for `options` (recording
    // `chosen`, when the desktop chose): the middle of an area on that
    // screen, in global points; none for the screen's middle.
    std::optional<QPoint> countdownCentre(
        const RecordingOptions& options, QScreen* screen, const ChosenSource* chosen = nullptr) const;

signals:
    void displaysChanged();
    void windowsChanged();
    void microphonesChanged();
    void camerasChanged();
    void displayIDChanged();
    void windowIDChanged();
    void areaChanged();
    void previewChanged();
    void windowThumbnailsChanged();
    // The sources could not be listed; the user's sentence.
    void failed(const QString& message);
    // The chosen display went away while nothing was recorded (the first
    // listed one is chosen instead); the user's sentence.
    void displayGone(const QString& message);

private:
    // What the chosen mode names: for a recording the area itself, for the
    // preview the whole display around it (or the chosen display before an
    // area is drawn).
    enum class SourceUse { recording,
        preview };
    std::optional<RecordingOptions::Source> chosenSource(SourceUse use) const;
    void setPreview(const QImage& image);

    std::shared_ptr<CaptureServices> m_capture;
    RecorderChoices& m_choices;
    std::function<QList<QScreen*>()> m_screens;
    std::function<bool()> m_isIdle;
    std::function<bool()> m_isBusy;

    std::vector<DisplayInfo> m_displays;
    std::vector<WindowInfo> m_windows;
    bool m_sharesWindows = true;
    bool m_displayKept = false;
    bool m_pointerSeparate = true;
    std::vector<DeviceInfo> m_microphones;
    std::vector<DeviceInfo> m_cameras;
    std::optional<uint32_t> m_displayID;
    std::optional<uint32_t> m_windowID;
    std::optional<AreaSelection> m_area;
    QImage m_preview;
    QHash<uint32_t, QImage> m_windowThumbnails;
};

} // namespace orlentis
