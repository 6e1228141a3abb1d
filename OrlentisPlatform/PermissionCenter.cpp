// Permission statuses come from the installed probe (the system's unless a
// test put its own); "Grant…" leads to an explanation instead of a prompt.
#include "OrlentisPlatform/PermissionCenter.h"

#include "SystemPermissionProbe.h"
#include "OrlentisPlatform/DesktopSession.h"
#include "OrlentisCore/RawValues.h"

#include <QDebug>
#include <QFutureWatcher>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

namespace orlentis {

namespace {

// The mutex guards both the probe and the presenter. Code takes a copy under the lock and uses it
// after unlocking, so slow or re-entrant calls do not hold up other threads.
struct CenterState {
    QMutex mutex;
    std::shared_ptr<const PermissionProbe> probe;
    PermissionCenter::SettingsPresenter presenter;
};

// Being local to the function, the state is created at first use and does not depend on the order
// in which global objects are set up.
CenterState& centerState()
{
    static CenterState state;
    return state;
}

// Probes run on threads of their own, never queued behind long work that
// other parts of the application run on the global pool.
QThreadPool& probePool()
{
    static QThreadPool pool;
    return pool;
}

} // namespace

PermissionProbe::~PermissionProbe() = default;

// Each status is paired with its text here, so a new status needs its own pair.
QString rawValue(PermissionStatus status)
{
    static constexpr auto statuses = rawValues<PermissionStatus>(std::pair {PermissionStatus::granted, "granted"},
        std::pair {PermissionStatus::denied, "denied"}, std::pair {PermissionStatus::notDetermined, "notDetermined"});
    return statuses.raw(status);
}

// Passing null brings back the system's probe, since the next probe() call creates one. Requests
// already started hold their own reference and finish with the earlier probe.
void PermissionCenter::setProbe(std::shared_ptr<const PermissionProbe> probe)
{
    QMutexLocker lock(&centerState().mutex);
    centerState().probe = std::move(probe);
}

// Creates the system probe on first need, under the lock, so two threads cannot each install one.
// The returned shared pointer keeps the probe alive even if setProbe replaces it meanwhile.
std::shared_ptr<const PermissionProbe> PermissionCenter::probe()
{
    QMutexLocker lock(&centerState().mutex);
    if (!centerState().probe)
        centerState().probe = std::make_shared<SystemPermissionProbe>();
    return centerState().probe;
}

// The probe runs on the calling thread, after the lock is released. Callers that must not wait
// should use request instead.
PermissionStatus PermissionCenter::status(Permission permission)
{
    return probe()->status(permission);
}

QFuture<bool> PermissionCenter::request(Permission permission)
{
    // The promise is shared because QPromise can only be moved, while the pool's task is stored as
    // a copyable function.
    auto promise = std::make_shared<QPromise<bool>>();
    QFuture<bool> future = promise->future();
    // Started before the future is handed out, so the caller sees a running operation even while
    // the task still waits for a thread.
    promise->start();
    // Probing the sound server or a camera may take a moment: keep it off
    // the caller's thread, as a prompt would be.
    probePool().start([promise, permission, probe = probe()] {
        // The probe was captured on the caller's thread when the task was made, so a later
        // setProbe does not affect this answer. Both denied and notDetermined count as false.
        promise->addResult(probe->status(permission) == PermissionStatus::granted);
        promise->finish();
    });
    return future;
}

// Delivers the answer through the event loop of the thread that owns `context`, so that loop must
// be running. Call it from that same thread, as the watcher becomes a child of `context`.
void PermissionCenter::request(Permission permission, QObject* context, std::function<void(bool)> completion)
{
    Q_ASSERT(context);
    // The watcher belongs to `context`, so nothing runs once that is gone.
    auto* watcher = new QFutureWatcher<bool>(context);
    QObject::connect(watcher, &QFutureWatcher<bool>::finished, watcher, [watcher, completion = std::move(completion)] {
        // A future can finish without a result, for example when cancelled; asking for the result
        // then would be invalid, so the count is checked first and the answer becomes false.
        const bool granted = watcher->future().resultCount() > 0 && watcher->result();
        watcher->deleteLater();
        if (completion)
            completion(granted);
    });
    // Set only after the connection is made, so that even a future that finishes at once is
    // reported.
    watcher->setFuture(request(permission));
}

// Hands the permission to the installed presenter, or writes the help text to the log when there
// is none.
void PermissionCenter::openSettings(Permission permission)
{
    SettingsPresenter presenter;
    {
        // The presenter is copied here and called after the lock ends. QMutex is not recursive, so
        // a presenter that calls setSettingsPresenter or hasSettingsPresenter would otherwise
        // deadlock.
        QMutexLocker lock(&centerState().mutex);
        presenter = centerState().presenter;
    }
    if (presenter) {
        presenter(permission);
        return;
    }
    const PermissionHelp info = help(permission);
    qInfo().noquote() << info.title + QStringLiteral(": ") + info.explanation
            + (info.command.isEmpty() ? QString() : QStringLiteral(" (") + info.command + QStringLiteral(")"));
}

// An empty function removes the presenter, after which openSettings goes back to logging.
void PermissionCenter::setSettingsPresenter(SettingsPresenter presenter)
{
    QMutexLocker lock(&centerState().mutex);
    centerState().presenter = std::move(presenter);
}

bool PermissionCenter::hasSettingsPresenter()
{
    QMutexLocker lock(&centerState().mutex);
    return bool(centerState().presenter);
}

// An empty string means there is nothing to add. Screen recording on Wayland is the one case with
// a note, because consent there belongs to each source and not to the application.
QString PermissionCenter::statusNote(Permission permission)
{
    if (permission == Permission::screenRecording && DesktopSession::isWayland())
        return QObject::tr("Screen recording: asked by the desktop at each new source");
    return {};
}

// False only for accessibility on Wayland, where no user action within the session helps; the
// matching help text therefore offers no command.
bool PermissionCenter::canBeGranted(Permission permission)
{
    return !(permission == Permission::accessibility && DesktopSession::isWayland());
}

// Other permissions pass notDetermined without probing, which is harmless because only the camera
// branch below reads the status.
PermissionHelp PermissionCenter::help(Permission permission)
{
    // Only the camera's help depends on what the system has; opening its
    // device nodes is quick.
    return help(permission, permission == Permission::camera ? status(permission) : PermissionStatus::notDetermined);
}

// Builds the text from the given status and the session type, without probing. An empty last field
// means there is no command to run, and openSettings then leaves out the brackets.
PermissionHelp PermissionCenter::help(Permission permission, PermissionStatus status)
{
    const bool wayland = DesktopSession::isWayland();
    switch (permission) {
    case Permission::screenRecording:
        if (wayland) {
            return {permission, QObject::tr("Screen Recording Access"),
                QObject::tr("On Wayland the desktop asks which display or window to share, in its own dialog, each time "
                            "a recording needs a new source; the next recording of the same kind reuses the choice. "
                            "This needs xdg-desktop-portal with the backend of your desktop (GNOME, KDE or wlroots)."),
                QStringLiteral("sudo apt install xdg-desktop-portal")};
        }
        return {permission, QObject::tr("Screen Recording Access"),
            QObject::tr("Recording the screen needs an X11 desktop session. On a Wayland session, log out and "
                        "choose an X11 (Xorg) session on the login screen, then open Orlentis again."),
            {}};
    case Permission::microphone:
        return {permission, QObject::tr("Microphone Access"),
            QObject::tr("Recording sound needs a running sound server (PulseAudio, or PipeWire with its "
                        "PulseAudio service). Start it, or log in to a desktop session that starts it."),
            QStringLiteral("systemctl --user start pulseaudio.socket")};
    // Three statuses lead to two texts: notDetermined asks for a camera to be connected, while
    // denied and granted share the advice about the video group.
    case Permission::camera:
        // No camera device at all (the probe found none to open): group
        // membership would not help.
        if (status == PermissionStatus::notDetermined) {
            return {permission, QObject::tr("Camera Access"),
                QObject::tr("No camera was found. Connect a camera; once the system has set it up (it appears as "
                            "/dev/video0 or similar), open the recorder again."),
                {}};
        }
        return {permission, QObject::tr("Camera Access"),
            QObject::tr("Using a camera needs permission to open its device. Connect a camera and add your user "
                        "to the video group, then log out and back in."),
            QStringLiteral("sudo usermod -aG video $USER")};
    case Permission::accessibility:
        if (wayland) {
            return {permission, QObject::tr("Accessibility Access"),
                QObject::tr("On Wayland no application may move or resize the windows of other applications. The "
                            "Window Manager needs an X11 (Xorg) session: choose one on the login screen."),
                {}};
        }
        return {permission, QObject::tr("Accessibility Access"),
            QObject::tr("Moving and resizing the windows of other applications needs an X11 desktop session "
                        "with a window manager that follows the EWMH standard, as most desktops do."),
            {}};
    case Permission::speechRecognition:
        return {permission, QObject::tr("Speech Recognition Access"),
            QObject::tr("Transcribing speech needs the English speech model. Install it, then open Orlentis again."),
            QStringLiteral("sudo apt install pocketsphinx-en-us")};
    }
    // Reached only by a value outside the cases above; the result has no title or text, just the
    // permission.
    return {permission, {}, {}, {}};
}

} // namespace orlentis
