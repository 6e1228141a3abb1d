// SIGTERM (what a logout, a shutdown or `kill` sends) and SIGINT (Ctrl+C in
// the terminal that started the application) as a Qt signal on the main
// thread, so that the application can end its work before it ends. The
// handler only writes the signal's number into a socket pair, the one thing
// that is safe there; the event loop reads it. Each handler is for the first
// signal of its kind: a second one ends the process at once, as usual.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace orlentis {

class TerminationSignals : public QObject {
    Q_OBJECT

public:
    // Installs the handlers; one object per process.
    explicit TerminationSignals(QObject* parent = nullptr);
    // Gives the signals their default handling back.
    ~TerminationSignals() override;

signals:
    void received(int signal);

private:
    void readSignals();

    int m_sockets[2] = {-1, -1}; // written by the handler, read here
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace orlentis
