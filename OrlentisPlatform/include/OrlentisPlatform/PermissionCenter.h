// The one place that asks the system about the privacy permissions tools need.
// Linux keeps no per-application privacy store, so each status is probed from
// what the permission really depends on (an X11 server, a sound server, a
// camera node, an EWMH window manager, the speech model). Nothing is cached:
// every answer is probed afresh.
#pragma once

#include "OrlentisCore/ToolManifest.h"

#include <QFuture>
#include <QString>
#include <functional>
#include <memory>

class QObject;

namespace orlentis {

enum class PermissionStatus { granted,
    denied,
    notDetermined };

QString rawValue(PermissionStatus status);

// What the permission centre asks; tests install one with fixed answers.
class PermissionProbe {
public:
    virtual ~PermissionProbe();
    virtual PermissionStatus status(Permission permission) const = 0;
};

// How a permission is granted on this system, shown in place of a privacy
// pane (there is none to open on Linux).
struct PermissionHelp {
    Permission permission;
    QString title; // "Camera Access"
    QString explanation; // what grants it, in a sentence or two
    QString command; // a shell command that grants it, or empty
};

class PermissionCenter {
public:
    PermissionCenter() = delete;

    // Quick and synchronous; probes the system every time. Any thread.
    static PermissionStatus status(Permission permission);

    // There is no prompt on Linux: probes again on a worker thread and calls
    // `completion` with whether the permission is granted, back on the
    // calling thread, where `context` must live (nothing is called when
    // `context` is gone by then). Any thread; the views call it on the main one.
    static void request(Permission permission, QObject* context, std::function<void(bool)> completion);
    // The same as a future, for callers that chain or wait.
    static QFuture<bool> request(Permission permission);

    // Shows the user what grants `permission` on this system, through the
    // presenter the application installed (a dialog of OrlentisUI); without
    // one the explanation is only logged.
    static void openSettings(Permission permission);

    // What grants `permission` on this system, for its present status (the
    // camera's help differs when no camera is there at all).
    static PermissionHelp help(Permission permission);
    static PermissionHelp help(Permission permission, PermissionStatus status);
    // Whether anything the user can do grants `permission` in this session.
    // Not so for moving other applications' windows on Wayland: only another
    // session (X11) has it, and the page that needs it says so itself.
    static bool canBeGranted(Permission permission);
    // How the system grants `permission` when that is the desktop's own
    // business rather than a setting ("Screen recording: asked by the desktop
    // at each new source" on Wayland); empty otherwise.
    static QString statusNote(Permission permission);

    // The probe all statuses come from; nullptr restores the system probe.
    static void setProbe(std::shared_ptr<const PermissionProbe> probe);
    static std::shared_ptr<const PermissionProbe> probe();

    using SettingsPresenter = std::function<void(Permission)>;
    static void setSettingsPresenter(SettingsPresenter presenter);
    static bool hasSettingsPresenter();
};

} // namespace orlentis
