// The recording's tray item: the elapsed time in its tooltip and a menu with
// "Pause Recording"/"Resume Recording" and "Stop Recording", refreshed every
// half second. Without a system tray nothing is shown.
#pragma once

#include "RecordingTool/recorder/RecordingStatusItem.h"

#include <QObject>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace orlentis {

class TrayStatusItem : public QObject, public RecordingStatusItem {
    Q_OBJECT

public:
    static std::unique_ptr<RecordingStatusItem> create(Actions actions);

    explicit TrayStatusItem(Actions actions);
    ~TrayStatusItem() override;

    void setPaused(bool paused) override;
    void remove() override;

    // " m:ss": whole minutes (not wrapped at an hour) and seconds, truncated.
    static QString elapsedText(double seconds);

private:
    void refresh();

    Actions m_actions;
    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_pause = nullptr;
    QTimer* m_timer = nullptr;
    bool m_paused = false;
};

} // namespace orlentis
