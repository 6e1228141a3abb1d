// Global shortcuts on Wayland, through the desktop portal's GlobalShortcuts
// interface (KDE Plasma, GNOME 48 and later): each hot key binds one shortcut
// in a portal session of its own; the desktop may ask the user to confirm or
// change the keys, and reports each press as an Activated signal, whose
// action then runs on the main thread.
#pragma once

#include "OrlentisPlatform/GlobalHotKey.h"

#include <QDBusMessage>
#include <QHash>
#include <QObject>
#include <functional>

namespace orlentis {

class PortalShortcuts : public QObject {
    Q_OBJECT
public:
    // Absent without an application object.
    static PortalShortcuts* instance();
    // Whether the session bus has a portal offering GlobalShortcuts.
    static bool isOffered();
    // The shortcut in the portal's trigger notation: "SHIFT+LOGO+2".
    static QString trigger(const GlobalHotKey::Shortcut& shortcut);

    void add(uint32_t id, const GlobalHotKey::Shortcut& shortcut, std::function<void()> action, const QString& description);
    void remove(uint32_t id);

private slots:
    void handleActivated(const QDBusMessage& message);

private:
    explicit PortalShortcuts(QObject* parent);
    struct Entry {
        QString session;
        std::function<void()> action;
    };
    QHash<uint32_t, Entry> m_entries;
};

} // namespace orlentis
