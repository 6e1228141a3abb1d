// The timeline's ruler: ticks and time labels along the edited length at a
// spacing chosen from the timeline's scale. Only the ticks inside the part
// being painted are computed, so a very long edit costs no more than a short
// one.
#pragma once

#include <QList>
#include <QRectF>
#include <QString>

class QPainter;
class QPalette;

namespace orlentis {

struct TimeRuler {
    double duration = 0; // edited seconds
    double scale = 1; // points per second

    struct Tick {
        double time = 0;
        double x = 0;
        QString label;
        Qt::Alignment anchor = Qt::AlignHCenter; // AlignLeft / AlignHCenter / AlignRight at x
        bool hasMinor = false; // the minor tick half a step further
    };

    // Seconds between two labelled ticks: the first of 0.5, 1, 2, 5, 10, 15,
    // 30, 60, 120, 300 that puts them 70 points apart, else 600; where even
    // 600 s would be under 8 points, it doubles until they are 8 points
    // apart. Zero when the scale is not a positive number.
    static double step(double scale);

    // The ticks of a ruler `width` wide whose x lies within [fromX, toX]
    // (widened by a label's width on both sides).
    QList<Tick> ticks(double width, double fromX, double toX) const;

    // Paints the ruler in `frame` (x = 0 at frame's left), only what meets `exposed`.
    void paint(QPainter& painter, const QRectF& frame, const QRectF& exposed, const QPalette& palette) const;
};

} // namespace orlentis
