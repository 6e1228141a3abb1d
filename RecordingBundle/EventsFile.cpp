/*
 * Formats recorded input events as compact JSON objects, one per call, with number() writing the
 * times, positions and sizes. The results carry no line break, so the caller has to separate them.
 */
#include "RecordingBundle/EventsFile.h"

#include <charconv>
#include <cmath>

namespace orlentis::EventsFile {

QByteArray number(double value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    // to_chars gives the shortest text that reads back as the same double, whatever the locale. A
    // whole value gets a fraction: 3 becomes "3.0", while 0.5 and "1e+05" (for 100000) stay as
    // they are.
    QByteArray out(text, int(result.ptr - text));
    if (std::isfinite(value) && !out.contains('.') && !out.contains('e'))
        out += ".0";
    return out;
}

QByteArray moveLine(double t, double x, double y)
{
    return "{\"t\":" + number(t) + ",\"type\":\"move\",\"x\":" + number(x) + ",\"y\":" + number(y) + '}';
}

QByteArray buttonLine(double t, bool down, int button, double x, double y)
{
    // The button is an integer and is written without a fraction, unlike the coordinates.
    return "{\"t\":" + number(t) + ",\"type\":\"" + (down ? "down" : "up") + "\",\"button\":" + QByteArray::number(button)
        + ",\"x\":" + number(x) + ",\"y\":" + number(y) + '}';
}

QByteArray cursorLine(double t, const QString& id, double hx, double hy, double w, double h)
{
    return "{\"t\":" + number(t) + ",\"type\":\"cursor\",\"id\":\"" + id.toUtf8() + "\",\"hx\":" + number(hx)
        + ",\"hy\":" + number(hy) + ",\"w\":" + number(w) + ",\"h\":" + number(h) + '}';
}

QByteArray windowLine(double t, double x, double y, double w, double h)
{
    return "{\"t\":" + number(t) + ",\"type\":\"window\",\"x\":" + number(x) + ",\"y\":" + number(y) + ",\"w\":" + number(w)
        + ",\"h\":" + number(h) + '}';
}

} // namespace orlentis::EventsFile
