// The recording's tray item: a red record symbol, or an orange pause symbol
// while paused, with the elapsed " m:ss" drawn into the icon and shown in
// its tooltip (trays show no text beside an icon), and a menu with "Pause
// Recording"/"Resume Recording" and "Stop Recording". The time is refreshed
// every half second, also while the menu is open. Without a system tray the
// controls are a window of their own (RecordingControlWindow).
#pragma once

#include "RecorderUI/RecordingStatusItem.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace orlentis {

class TrayStatusItem : public QObject, public RecordingStatusItem {
    Q_OBJECT

public:
    // What the item looks like while recording or paused.
    struct Look {
        QString pauseTitle; // the first menu entry
        QString symbol; // the symbol's name
        QString description; // what the symbol stands for
        QColor tint;
        QString tooltip;
    };
    static Look look(bool paused);

    // A tray item where the desktop has a tray, else the controls' own
    // window; nothing without a screen.
    static std::unique_ptr<RecordingStatusItem> create(Actions actions);
    static bool isTrayAvailable();

    // `showInTray`: false keeps the item off the tray (tests).
    explicit TrayStatusItem(Actions actions, bool showInTray = true);
    ~TrayStatusItem() override;

    void setPaused(bool paused) override;
    void remove() override;

    // " m:ss": whole minutes (not wrapped at an hour) and seconds, truncated.
    static QString elapsedText(double seconds);
    // The tray icon: the symbol over the time, `size` pixels square.
    static QImage iconImage(bool paused, const QString& time, int size);

    bool isPaused() const { return m_paused; }
    QString title() const { return m_title; }
    QString toolTip() const;
    QMenu* menu() const { return m_menu; }
    bool isTicking() const;
    void refresh();

private:
    Actions m_actions;
    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_pause = nullptr;
    QTimer* m_timer = nullptr;
    bool m_paused = false;
    bool m_removed = false;
    QString m_title;
};

} // namespace orlentis
