#include "Style.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

// Resources compiled into a static library register only when asked to.
static void registerShellResources()
{
    Q_INIT_RESOURCE(orlentis);
}

namespace orlentis {

void ensureResources()
{
    static const bool registered = (registerShellResources(), true);
    Q_UNUSED(registered);
}

void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // Off the screen at once: deferred deletion may come late (or,
            // before the event loop runs, not for a long while), and a
            // widget still shown would stay drawn under its replacement.
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
}

QFrame* dividerLine()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    QPalette palette = line->palette();
    palette.setColor(QPalette::WindowText, Palette::withOpacity(palette.color(QPalette::WindowText), 0.12));
    line->setPalette(palette);
    return line;
}

QPixmap logoPixmap(int size, qreal ratio)
{
    ensureResources();
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    QSvgRenderer(QStringLiteral(":/orlentis/AppLogo.svg")).render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

void styleSecondary(QLabel* label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    palette.setColor(QPalette::Text, palette.color(QPalette::PlaceholderText));
    label->setPalette(palette);
}

void styleCaption(QLabel* label)
{
    styleSecondary(label);
    setRelativePointSize(label, 10.5);
}

namespace Palette {
QColor blue() { return QColor(0, 122, 255); }
QColor teal() { return QColor(48, 176, 199); }
QColor cyan() { return QColor(50, 173, 230); }
QColor red() { return QColor(255, 59, 48); }
QColor purple() { return QColor(175, 82, 222); }
QColor indigo() { return QColor(88, 86, 214); }
QColor pink() { return QColor(255, 45, 85); }
QColor green() { return QColor(52, 199, 89); }
QColor orange() { return QColor(255, 149, 0); }
QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(opacity));
    return color;
}
} // namespace Palette

} // namespace orlentis
