// While the application object opens the display. Qt ends a process that
// finds no display it can open with several lines of its own and abort();
// this ends it instead with one line that names what failed (the display,
// and where it was named, or a platform plugin that is not installed) and
// status 1. Qt's other messages meanwhile are held back and passed on once
// the display is open.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace orlentis {

class DisplayOpening {
public:
    // Where the windows were asked to go: what the command line gave Qt
    // ("-platform", "-display") and what the environment says.
    struct Request {
        std::optional<QString> platform; // -platform
        std::optional<QString> display; // -display
        QString platformVariable; // QT_QPA_PLATFORM
        QString x11Display; // DISPLAY
        QString waylandDisplay; // WAYLAND_DISPLAY
    };

    // `platform` and `display` from the command line; the rest is read from
    // the environment.
    DisplayOpening(const std::optional<QString>& platform, const std::optional<QString>& display);
    ~DisplayOpening();
    DisplayOpening(const DisplayOpening&) = delete;
    DisplayOpening& operator=(const DisplayOpening&) = delete;

    // The display is open: Qt's messages go where they went before.
    void finish();

    // The line printed when no display could be opened; `installed`: the
    // names of the platform plugins Qt can load.
    static QString failureLine(const Request& request, const QStringList& installed);
    // The names of the platform plugins installed where Qt looks for them,
    // sorted.
    static QStringList installedPlatforms();

private:
    bool m_finished = false;
};

} // namespace orlentis
