/*
 * Shows a running recording in the system tray and passes menu clicks back through the caller's
 * callbacks. A 500 ms timer drives refresh(), which asks the elapsed callback for the seconds,
 * turns them into the title and redraws the icon; setPaused() takes the same path at once.
 * create() picks this item, a control window or an item that shows nothing, so a caller holds one
 * interface whatever the desktop offers. After remove() the updates stay off.
 */
#include "TrayStatusItem.h"

#include "RecordingLibrary/RecordingListModel.h"
#include "RecordingControlWindow.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cmath>

namespace orlentis {

TrayStatusItem::Look TrayStatusItem::look(bool paused)
{
    if (paused)
        return {tr("Resume Recording"), QStringLiteral("pause.circle.fill"), tr("Recording paused"),
            QColor(255, 149, 0), tr("Recording paused")};
    return {tr("Pause Recording"), QStringLiteral("record.circle.fill"), tr("Recording"), QColor(255, 59, 48),
        tr("Recording")};
}

bool TrayStatusItem::isTrayAvailable()
{
    // The cast fails without a widgets application, and the tray is then not asked at all.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) && QSystemTrayIcon::isSystemTrayAvailable();
}

std::unique_ptr<RecordingStatusItem> TrayStatusItem::create(Actions actions)
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return RecordingStatusItem::invisible(std::move(actions));
    if (!isTrayAvailable()) {
        // Without a tray, only actions with showsControls set get a window; the others run without
        // visible controls.
        if (!actions.showsControls)
            return RecordingStatusItem::invisible(std::move(actions));
        return std::make_unique<RecordingControlWindow>(std::move(actions));
    }
    return std::make_unique<TrayStatusItem>(std::move(actions));
}

TrayStatusItem::TrayStatusItem(Actions actions, bool showInTray)
    : m_actions(std::move(actions))
    , m_menu(new QMenu)
    , m_timer(new QTimer(this))
{
    // Kept in a member because setPaused() rewrites its text; the stop entry stays the same.
    m_pause = m_menu->addAction(look(false).pauseTitle);
    connect(m_pause, &QAction::triggered, this, [this] {
        if (m_actions.onPause)
            m_actions.onPause();
    });
    QAction* stop = m_menu->addAction(tr("Stop Recording"));
    connect(stop, &QAction::triggered, this, [this] {
        if (m_actions.onStop)
            m_actions.onStop();
    });
    if (showInTray) {
        m_icon = new QSystemTrayIcon(this);
        m_icon->setContextMenu(m_menu);
        // A click on the icon opens the menu too, as a menu-bar item would.
        connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Trigger is the plain click. Some platforms report no icon geometry, and the menu
            // then opens at the mouse pointer.
            if (reason == QSystemTrayIcon::Trigger && m_icon)
                m_menu->popup(m_icon->geometry().isValid() ? m_icon->geometry().bottomLeft() : QCursor::pos());
        });
    }
    // Runs refresh() once, so the title, icon and tooltip are filled in before the icon is shown
    // below.
    setPaused(false);
    // A QTimer keeps firing while a menu is open: the menu runs in the same event loop.
    m_timer->setInterval(500);
    connect(m_timer, &QTimer::timeout, this, &TrayStatusItem::refresh);
    m_timer->start();
    if (m_icon)
        m_icon->show();
}

TrayStatusItem::~TrayStatusItem()
{
    // The menu has no parent and a tray icon does not own its context menu, so it is deleted here.
    // The icon and the timer are children of this object.
    delete m_menu;
}

void TrayStatusItem::setPaused(bool paused)
{
    m_paused = paused;
    m_pause->setText(look(paused).pauseTitle);
    // Shows the new state now instead of up to half a second later.
    refresh();
}

void TrayStatusItem::remove()
{
    m_timer->stop();
    // refresh() returns early from here on, so a late setPaused() still changes the menu text but
    // leaves title and icon alone.
    m_removed = true;
    if (m_icon)
        m_icon->hide();
}

bool TrayStatusItem::isTicking() const
{
    return m_timer->isActive();
}

QString TrayStatusItem::elapsedText(double seconds)
{
    return QLatin1Char(' ') + RecordingListModel::durationText(seconds);
}

QString TrayStatusItem::toolTip() const
{
    // The title's leading space separates the two parts.
    return look(m_paused).tooltip + m_title;
}

QImage TrayStatusItem::iconImage(bool paused, const QString& time, int size)
{
    const Look current = look(paused);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The symbol above, the time beneath it in the tray's small square.
    const int symbolSide = size * 11 / 20;
    // For size 22 the symbol is 22 * 11 / 20 = 12 pixels wide and starts at x = 5; the time gets
    // the 10 rows beneath.
    const QRect symbolRect((size - symbolSide) / 2, 0, symbolSide, symbolSide);
    // Drawn here rather than taken from the icon theme: the tint carries the state.
    painter.setPen(Qt::NoPen);
    painter.setBrush(current.tint);
    painter.drawEllipse(QRectF(symbolRect).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.setBrush(Qt::white);
    const QRectF inner = QRectF(symbolRect).adjusted(symbolSide * 0.3, symbolSide * 0.3, -symbolSide * 0.3, -symbolSide * 0.3);
    if (paused) {
        // Two bars of a third each leave a gap of a third between them.
        const double bar = inner.width() / 3;
        painter.drawRect(QRectF(inner.left(), inner.top(), bar, inner.height()));
        painter.drawRect(QRectF(inner.right() - bar, inner.top(), bar, inner.height()));
    } else {
        painter.drawEllipse(inner);
    }
    QFont font = QApplication::font();
    font.setPixelSize(std::max(6, size * 2 / 5));
    font.setBold(true);
    font.setStyleHint(QFont::Monospace);
    painter.setFont(font);
    // The leading space would count in the width and push the centred time to the right.
    const QString text = time.trimmed();
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) > size) {
        // Shrinks the font in proportion: 8 pixels with a text 30 wide in a 22 pixel icon gives 8
        // * 22 / 30 = 5, which is also the lower limit.
        font.setPixelSize(std::max(5, font.pixelSize() * size / std::max(1, metrics.horizontalAdvance(text))));
        painter.setFont(font);
    }
    const QRect timeRect(0, symbolSide, size, size - symbolSide);
    // A dark edge keeps the time readable on light and dark panels alike.
    painter.setPen(QColor(0, 0, 0, 160));
    painter.drawText(timeRect.translated(1, 1), Qt::AlignCenter, text);
    painter.setPen(current.tint.lighter(130));
    painter.drawText(timeRect, Qt::AlignCenter, text);
    return image;
}

void TrayStatusItem::refresh()
{
    if (m_removed)
        return;
    const double elapsed = m_actions.elapsed ? m_actions.elapsed() : 0.0;
    m_title = elapsedText(elapsed);
    if (!m_icon)
        return;
    const Look current = look(m_paused);
    QIcon icon;
    // Each size is drawn afresh rather than scaled, so the time gets a font size that suits it.
    for (int size : {16, 22, 24, 32, 48, 64})
        icon.addPixmap(QPixmap::fromImage(iconImage(m_paused, m_title, size)));
    m_icon->setIcon(icon);
    m_icon->setToolTip(toolTip());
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
    // The actions are dropped, so none of the callbacks is called through this item.
    return std::make_unique<InvisibleStatusItem>();
}

} // namespace orlentis
