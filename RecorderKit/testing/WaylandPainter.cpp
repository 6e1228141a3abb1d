// A Wayland client for the Wayland tests: one window (the compositor tiles it
// over the whole output) filled with a colour that changes on a timer, with a
// patch of a fixed colour in its top-left part. After each repaint it prints
// "paint N RRGGBB SECONDS" (the host clock, CLOCK_MONOTONIC) on its output.
// Each line on its input draws the window again as it is: the desktop takes
// that for a change of the screen, though no pixel changed.
// Usage: orlentis-wayland-painter INTERVAL_MS
#include <QCoreApplication>
#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {

double hostNow()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

class Painter : public QRasterWindow {
public:
    static constexpr QRgb colours[] = {0xd02020, 0x20a0d0, 0xe0c020, 0x8020c0, 0x20c060, 0xf0f0f0};

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRgb colour = colours[m_count % std::size(colours)];
        painter.fillRect(QRect(QPoint(), size()), QColor(colour));
        painter.fillRect(QRect(100, 100, 200, 200), QColor(0x30, 0xd0, 0x40));
        painter.end();
        // The time with a point whatever the desktop's locale: the tests read it back.
        std::printf("paint %d %06x %s %dx%d\n", m_count, unsigned(colour), QByteArray::number(hostNow(), 'f', 6).constData(),
            width(), height());
        std::fflush(stdout);
    }

public:
    void next()
    {
        ++m_count;
        update();
    }

private:
    int m_count = 0;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "wayland");
    QGuiApplication app(argc, argv);
    const int interval = argc > 1 ? std::max(10, std::atoi(argv[1])) : 500;
    Painter window;
    window.setTitle(QStringLiteral("Orlentis test painter"));
    window.resize(1920, 1080);
    window.show();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &window, &Painter::next);
    timer.start(interval);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
        char lines[256];
        const ssize_t read = ::read(STDIN_FILENO, lines, sizeof lines);
        if (read <= 0) {
            input.setEnabled(false);
            return;
        }
        if (std::find(lines, lines + read, '\n') != lines + read)
            window.update();
    });
    return app.exec();
}
