// Everything the recorder model reaches outside itself: the capture engine,
// the settings store, the clock, the overlays and status item it makes, the
// shortcut, the application's own windows, the editor and the recordings
// folder. system() is the real one; tests stand in their own.
#pragma once

#include "OrlentisPlatform/GlobalHotKey.h"
#include "RecorderUI/AreaSelector.h"
#include "RecorderUI/CaptureServices.h"
#include "RecorderUI/CountdownOverlay.h"
#include "RecorderUI/RecordingStatusItem.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QSettings>
#include <functional>
#include <memory>

class QScreen;
class QWidget;

namespace orlentis {

struct RecorderEnvironment {
    std::shared_ptr<CaptureServices> capture;
    std::shared_ptr<QSettings> settings;
    std::function<QDateTime()> now;
    AreaSelector::Factory makeAreaSelector;
    // Where the desktop chooses the display (Wayland): an area selector
    // on the picture of the display it shared.
    std::function<std::unique_ptr<AreaSelector>(const QImage& display)> makePictureAreaSelector;
    CountdownOverlay::Factory makeCountdown;
    RecordingStatusItem::Factory makeStatusItem;
    std::function<std::unique_ptr<GlobalHotKey>(const GlobalHotKey::Shortcut&, std::function<void()>)> registerHotKey;
    // The application's own top-level windows that may be hidden while recording.
    std::function<QList<QWidget*>()> ownWindows;
    std::function<void()> activateApplication;
    // Opens the main window on the recorder's page (shown, raised and
    // focused), where the user reads why a recording did not start; the
    // shell sets it (RecorderModel::setPageOpener). Until then it brings the
    // application's windows forward.
    std::function<void()> showRecorderPage;
    std::function<void(const QString& bundle)> openEditor;
    std::function<void(const QString& folder)> openFolder;
    std::function<QString()> recordingsFolder;
    // The screens an area can be selected on or a countdown shown on.
    std::function<QList<QScreen*>()> screens;
    // Whether the desktop has a system tray for the recording's item;
    // without one the recording's controls are a minimised window.
    std::function<bool()> hasTray;
    // Whether the desktop minimises windows; without a tray on a desktop
    // that does not, no controls show while recording. Absent: it does.
    std::function<bool()> minimisesWindows;
    // Whether Escape reaches the countdown from any application: on X11,
    // and on Wayland where the countdown can take the keyboard (the layer
    // shell). Absent: it does.
    std::function<bool()> escapeCancelsCountdown;

    static RecorderEnvironment system();
};

} // namespace orlentis
