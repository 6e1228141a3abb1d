// Files onto the clipboard and into the desktop's open-with chooser.
#include "OrlentisUI/FileSharing.h"

#include "OrlentisCore/RegularFile.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <QVariantMap>

namespace orlentis {

QMimeData* fileClipboardData(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    QByteArray copied = "copy";
    for (const QString& path : paths) {
        const QUrl url = QUrl::fromLocalFile(path);
        urls << url;
        copied += '\n' + url.toEncoded();
    }
    data->setUrls(urls);
    data->setData(QStringLiteral("x-special/gnome-copied-files"), copied);
    return data;
}

void copyFilesToClipboard(const QStringList& paths)
{
    // The clipboard takes ownership of the data.
    QGuiApplication::clipboard()->setMimeData(fileClipboardData(paths));
}

void openWithChooser(const QString& path)
{
    const QUrl url = QUrl::fromLocalFile(path);
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The portal takes local files as an open descriptor (its OpenURI method
    // refuses file:// addresses).
    FileDescriptor file;
    if (bus.isConnected()) {
        try {
            file = RegularFile::open(path);
        } catch (const FileError&) {
        }
    }
    // Reached without a descriptor when there is no session bus or the open failed; the default
    // application is then asked directly.
    if (file.get() < 0) {
        QDesktopServices::openUrl(url);
        return;
    }
    const QDBusUnixFileDescriptor descriptor(file.get()); // keeps a duplicate
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.portal.OpenURI"),
        QStringLiteral("OpenFile"));
    // The "ask" option has the portal show its chooser even when a default application is set.
    call << QString() << QVariant::fromValue(descriptor) << QVariantMap {{QStringLiteral("ask"), true}};
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    // A refusal, an absent portal and the 10-second timeout all arrive as errors and lead to the
    // same fallback. The watcher has no parent, so it must delete itself here.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [url](QDBusPendingCallWatcher* finished) {
        if (QDBusPendingReply<> reply = *finished; reply.isError())
            QDesktopServices::openUrl(url);
        finished->deleteLater();
    });
}

} // namespace orlentis
