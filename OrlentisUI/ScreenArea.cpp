#include "OrlentisUI/ScreenArea.h"

#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QWidget>

namespace orlentis {
namespace {

// What the window manager's frame may take: a title bar and borders.
const QMargins frameAllowance(4, 40, 4, 4);

QScreen* screenOf(const QWidget* window)
{
    QScreen* screen = window->screen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

} // namespace

QSize contentArea(const QWidget* window)
{
    QScreen* screen = screenOf(window);
    return screen ? screen->availableGeometry().size().shrunkBy(frameAllowance) : QSize(1180, 760);
}

void placeInScreenArea(QWidget* window, QSize wanted)
{
    window->resize(wanted.boundedTo(contentArea(window)));
    QScreen* screen = screenOf(window);
    if (!screen)
        return;
    // The frame's corner: move() places a window by its frame.
    const QRect free = screen->availableGeometry();
    const QSize framed = window->size().grownBy(frameAllowance);
    window->move(free.topLeft() + QPoint((free.width() - framed.width()) / 2, (free.height() - framed.height()) / 2));
}

} // namespace orlentis
