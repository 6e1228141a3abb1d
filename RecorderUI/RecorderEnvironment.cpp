// The recorder's real surroundings (see RecorderEnvironment.h).
#include "RecorderUI/RecorderEnvironment.h"

#include "OrlentisPlatform/DesktopSession.h"
#include "OrlentisPlatform/OutputOverlay.h"
#include "OrlentisUI/FileReveal.h"
#include "RecordingLibrary/EditorHandoff.h"
#include "RecordingLibrary/RecordingFolders.h"
#include "PictureAreaSelector.h"
#include "ScreenAreaSelector.h"
#include "TrayStatusItem.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

namespace orlentis {
namespace {

QList<QWidget*> applicationWindows()
{
    QList<QWidget*> result;
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return result;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Main windows and dialogs only: the tray's popup, tool windows and
        // overlays stay where they are. So does every window the window
        // manager does not manage: Qt's own window for the icon in an XEmbed
        // tray is a plain top-level widget too, but it lives inside the
        // tray, and once hidden no show() puts it back there.
        // Nor does the window of the recording's own controls (a desktop
        // without a tray): it keeps itself out of the picture.
        const Qt::WindowType type = widget->windowType();
        const bool managed = !widget->windowFlags().testFlag(Qt::BypassWindowManagerHint);
        const bool controls = dynamic_cast<RecordingStatusItem*>(widget) != nullptr;
        if ((type == Qt::Window || type == Qt::Dialog) && managed && !controls)
            result.append(widget);
    }
    return result;
}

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

RecorderEnvironment RecorderEnvironment::system()
{
    RecorderEnvironment environment;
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
    environment.showRecorderPage = activateOwnWindows;
    environment.openEditor = [](const QString& bundle) { EditorHandoff::open(bundle); };
    environment.openFolder = [](const QString& folder) { openInFileManager(folder); };
    environment.recordingsFolder = [] { return RecordingFolders::recordingsFolder(); };
    environment.screens = [] {
        return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::screens() : QList<QScreen*>();
    };
    environment.hasTray = TrayStatusItem::isTrayAvailable;
    environment.minimisesWindows = [] { return DesktopSession::minimisesWindows(); };
    // On Wayland the desktop's keys reach no window but the focused one:
    // only the countdown's own overlay, given the keyboard, hears Escape.
    environment.escapeCancelsCountdown = [] { return !DesktopSession::isWayland() || OutputOverlay::isAvailable(); };
    return environment;
}

} // namespace orlentis
