// Hears the Escape key pressed in any application without taking it from
// that application: XInput2 raw key events of the X server's master
// keyboards, selected on the root window (a key grab would steal the key).
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

namespace orlentis {

class X11Connection;

class EscapeKeyMonitor : public QObject {
    Q_OBJECT

public:
    // Calls `onEscape` on this thread for every Escape press.
    explicit EscapeKeyMonitor(std::function<void()> onEscape, QObject* parent = nullptr);
    ~EscapeKeyMonitor() override;

    // False when there is no X server or it lacks XInput 2 (nothing is heard).
    bool isListening() const { return m_notifier != nullptr; }

private:
    void drain();

    std::function<void()> m_onEscape;
    std::shared_ptr<X11Connection> m_connection;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::vector<uint8_t> m_escapeCodes;
    uint8_t m_opcode = 0;
};

} // namespace orlentis
