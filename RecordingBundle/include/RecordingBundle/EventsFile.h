// The pointer-event file of a recording bundle (events.jsonl) and the cursor
// images beside it: their names and the exact text of each line, one JSON
// object per line with its keys in a fixed order.
#pragma once

#include <QByteArray>
#include <QString>

namespace orlentis::EventsFile {

inline const QString fileName = QStringLiteral("events.jsonl");
inline const QString cursorsFolder = QStringLiteral("cursors");

// The lines, without their line feed.
QByteArray moveLine(double t, double x, double y);
QByteArray buttonLine(double t, bool down, int button, double x, double y);
QByteArray cursorLine(double t, const QString& id, double hx, double hy, double w, double h);
// Where the recorded window's picture lies from `t` on, in the pointer's
// points (origin at the bottom-left of the primary display, y up): its
// bottom-left corner and its size. Only recordings of one window have these
// lines; the positions of the other lines are placed against the window's
// place at their time.
QByteArray windowLine(double t, double x, double y, double w, double h);
// Shortest text that reads back as the same double; whole values keep one
// decimal place (512.0, -1440.0).
QByteArray number(double value);

} // namespace orlentis::EventsFile
