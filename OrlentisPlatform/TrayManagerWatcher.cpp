#include "OrlentisPlatform/TrayManagerWatcher.h"

#include <QGuiApplication>
#include <qpa/qplatformnativeinterface.h>

namespace orlentis {

TrayManagerWatcher::TrayManagerWatcher(QObject* parent)
    : QObject(parent)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())
        || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    QObject* native = QGuiApplication::platformNativeInterface();
    // The signal is the X11 plugin's own, not its interface's: it is found by name.
    if (native && native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)") >= 0) {
        m_watching = bool(connect(
            native, SIGNAL(systemTrayWindowChanged(QScreen*)), this, SLOT(handleTrayWindowChanged(QScreen*))));
    }
}

void TrayManagerWatcher::handleTrayWindowChanged(QScreen*)
{
    emit replaced();
}

} // namespace orlentis
