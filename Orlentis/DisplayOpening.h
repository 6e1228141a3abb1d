// While the application object opens the display. Qt ends a process that
// finds no display it can open with several lines of its own and abort();
// this ends it instead with one line that says so and status 1. Qt's other
// messages meanwhile are held back and passed on once the display is open.
#pragma once

#include <QString>

namespace orlentis {

class DisplayOpening {
public:
    DisplayOpening();
    ~DisplayOpening();
    DisplayOpening(const DisplayOpening&) = delete;
    DisplayOpening& operator=(const DisplayOpening&) = delete;

    // The display is open: Qt's messages go where they went before.
    void finish();

    // The line printed when no display could be opened, for the display
    // names found in the environment (empty: not set).
    static QString failureLine(const QString& x11Display, const QString& waylandDisplay);

private:
    bool m_finished = false;
};

} // namespace orlentis
