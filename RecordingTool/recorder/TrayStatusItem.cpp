/*
 * Shows a running recording in the system tray and passes menu clicks on to callbacks. A 500 ms
 * timer asks the elapsed callback for the time and rewrites the tooltip; pausing swaps the icon
 * and the menu text. Where no tray can be used, the caller gets an item that does nothing, behind
 * the same interface.
 */
#include "RecordingTool/recorder/TrayStatusItem.h"

#include "OrlentisUI/Symbols.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cmath>

namespace orlentis {

std::unique_ptr<RecordingStatusItem> TrayStatusItem::create(Actions actions)
{
    // The menu and the tray icon need a QApplication; under a plain QCoreApplication, or with no
    // instance, the cast gives null.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !QSystemTrayIcon::isSystemTrayAvailable())
        return RecordingStatusItem::invisible(std::move(actions));
    return std::make_unique<TrayStatusItem>(std::move(actions));
}

TrayStatusItem::TrayStatusItem(Actions actions)
    : m_actions(std::move(actions))
    , m_icon(new QSystemTrayIcon(this))
    , m_menu(new QMenu)
    , m_timer(new QTimer(this))
{
    m_pause = m_menu->addAction(tr("Pause Recording"));
    connect(m_pause, &QAction::triggered, this, [this] {
        if (m_actions.onPause)
            m_actions.onPause();
    });
    QAction* stop = m_menu->addAction(tr("Stop Recording"));
    connect(stop, &QAction::triggered, this, [this] {
        if (m_actions.onStop)
            m_actions.onStop();
    });
    m_icon->setContextMenu(m_menu);
    m_icon->setIcon(QIcon::fromTheme(QStringLiteral("media-record"), symbolIcon("record.circle")));
    m_timer->setInterval(500);
    connect(m_timer, &QTimer::timeout, this, &TrayStatusItem::refresh);
    m_timer->start();
    // Fills the tooltip at once, as the timer's first tick is 500 ms away.
    refresh();
    m_icon->show();
}

TrayStatusItem::~TrayStatusItem()
{
    // The menu has no parent, and setContextMenu() does not take ownership of it.
    delete m_menu;
}

void TrayStatusItem::setPaused(bool paused)
{
    m_paused = paused;
    m_pause->setText(paused ? tr("Resume Recording") : tr("Pause Recording"));
    m_icon->setIcon(paused ? QIcon::fromTheme(QStringLiteral("media-playback-pause"), symbolIcon("pause.circle.fill"))
                           : QIcon::fromTheme(QStringLiteral("media-record"), symbolIcon("record.circle")));
    refresh();
}

void TrayStatusItem::remove()
{
    m_timer->stop();
    m_icon->hide();
}

QString TrayStatusItem::elapsedText(double seconds)
{
    // Negative, NaN and infinite times count as 0, which keeps the cast defined. 3725.9 becomes
    // 3725 and reads " 62:05".
    const qint64 whole = seconds > 0 && std::isfinite(seconds) ? qint64(seconds) : 0;
    return QStringLiteral(" %1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

void TrayStatusItem::refresh()
{
    const double elapsed = m_actions.elapsed ? m_actions.elapsed() : 0.0;
    m_icon->setToolTip(tr("Recording") + elapsedText(elapsed));
}

namespace {

class InvisibleStatusItem : public RecordingStatusItem {
public:
    void setPaused(bool) override { }
    void remove() override { }
};

} // namespace

std::unique_ptr<RecordingStatusItem> RecordingStatusItem::invisible(Actions)
{
    return std::make_unique<InvisibleStatusItem>();
}

} // namespace orlentis
