/*
 * Picks a tick spacing from the scale, lists the ticks near the exposed part and paints them. step
 * decides the spacing for both ticks and paint, which is why the minor ticks fall halfway between
 * the labelled ones. Positions count from the ruler's own left edge; paint shifts the exposed
 * range into them before asking for ticks.
 */
#include "views/TimeRuler.h"

#include "EditorUI/views/TimeText.h"
#include "OrlentisCore/NumberText.h"

#include "views/EditorColors.h"
#include "views/EditorFonts.h"

#include <QPainter>
#include <array>
#include <cmath>

namespace orlentis {
namespace {

constexpr double labelReach = 60; // points a label may stand out of its tick
constexpr double edgeRoom = 20; // labels this close to an edge hug it

// Steps under a second need tenths, or neighbouring labels would read the same; longer steps show
// whole seconds.
QString label(double t, double step)
{
    // Far beyond any recording the count stops growing rather than overflowing.
    t = std::clamp(t, 0.0, 1e13);
    if (step < 1)
        return timeText(t);
    const auto whole = static_cast<qint64>(t);
    return minutesSecondsText(whole, 2);
}

} // namespace

double TimeRuler::step(double scale)
{
    // Written as a negation so that not-a-number is caught too.
    if (!(scale > 0) || !std::isfinite(scale))
        return 0;
    // At 20 points per second 2 s gives 40 points and 5 s gives 100, so 5 is chosen. At 0.01 even
    // 600 s gives 6 points, so the step doubles once to 1200 s and 12 points.
    static constexpr std::array steps {0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0, 60.0, 120.0, 300.0};
    for (double candidate : steps) {
        if (scale * candidate >= 70)
            return candidate;
    }
    double step = 600;
    while (scale * step < 8)
        step *= 2;
    return step;
}

QList<TimeRuler::Tick> TimeRuler::ticks(double width, double fromX, double toX) const
{
    QList<Tick> result;
    const double s = scale;
    const double st = step(s);
    if (st <= 0 || !std::isfinite(duration))
        return result;
    const double spacing = s * st;
    // Starts early enough for a label reaching in from the left: with fromX 500 and a spacing of
    // 100, (500 − 60) / 100 is cut to 4, so the first tick is at 400.
    const double firstIndex = std::max(0.0, std::floor((fromX - labelReach) / spacing));
    for (double k = firstIndex;; k += 1) {
        const double t = k * st;
        const double x = s * t;
        // The slack keeps the tick at the very end when the duration comes out of sums a hair
        // short.
        if (t > duration + 0.001 || x > toX + labelReach)
            break;
        Tick tick;
        tick.time = t;
        tick.x = x;
        tick.label = label(t, st);
        // Labels at either end are aligned inwards, so they are not cut off at the ruler's edge.
        tick.anchor = x < edgeRoom ? Qt::AlignLeft : (width - x < edgeRoom ? Qt::AlignRight : Qt::AlignHCenter);
        tick.hasMinor = width > x + spacing / 2;
        result.append(tick);
    }
    return result;
}

void TimeRuler::paint(QPainter& painter, const QRectF& frame, const QRectF& exposed, const QPalette& palette) const
{
    const double w = frame.width();
    const double h = frame.height();
    // An unusable scale makes this 0, but ticks is then empty and nothing is drawn with it.
    const double half = scale * step(scale) / 2;
    const QColor major = EditorColors::secondary(palette);
    const QColor minor = EditorColors::withAlpha(major, major.alphaF() * 0.5);
    painter.save();
    painter.translate(frame.topLeft());
    painter.setFont(captionFont(painter.font(), 10));
    painter.setPen(major);
    const QFontMetricsF metrics(painter.font());
    for (const Tick& tick : ticks(w, exposed.left() - frame.left(), exposed.right() - frame.left())) {
        painter.fillRect(QRectF(tick.x, h - 5, 1, 5), major);
        if (tick.hasMinor)
            painter.fillRect(QRectF(tick.x + half, h - 3, 1, 3), minor);
        const double textWidth = metrics.horizontalAdvance(tick.label);
        const double left = tick.anchor == Qt::AlignLeft ? tick.x
            : tick.anchor == Qt::AlignRight              ? tick.x - textWidth
                                                         : tick.x - textWidth / 2;
        // drawText takes the baseline, so the ascent puts the label's top at the ruler's top.
        painter.drawText(QPointF(left, metrics.ascent()), tick.label);
    }
    painter.restore();
}

} // namespace orlentis
