// "Show in Folder": the freedesktop file-manager interface selects the files;
// without a file manager on the bus, the folders holding them open through
// xdg-open (or Qt's own launcher search); without either, the user is told
// where they are.
#include "OrlentisUI/FileReveal.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

namespace orlentis {

void tellNoFileManager(const QString& path)
{
    auto* box = new QMessageBox(QMessageBox::Information, QObject::tr("Show in Folder"),
        QObject::tr("No file manager could be opened to show it. It is here:"), QMessageBox::Ok,
        QApplication::activeWindow());
    box->setObjectName(QStringLiteral("noFileManager"));
    box->setInformativeText(path);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void openInFileManager(const QString& folder, const NoFileManager& noFileManager)
{
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
        // Qt's own search for a launcher (a desktop's own, or a handler set
        // for file: addresses); false when it finds none.
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)) && noFileManager)
            noFileManager(folder);
        return;
    }
    // xdg-open ends with a status other than 0 when nothing on the desktop
    // opens folders; one that stays (a file manager it runs itself) is
    // left to run, even past our own end.
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded)});
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::errorOccurred, process, [process, folder, noFileManager](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        if (noFileManager)
            noFileManager(folder);
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::finished, process,
        [process, folder, noFileManager](int status, QProcess::ExitStatus how) {
            if ((how != QProcess::NormalExit || status != 0) && noFileManager)
                noFileManager(folder);
            process->deleteLater();
        });
    process->start();
}

QStringList containingFolders(const QStringList& paths)
{
    QStringList folders;
    for (const QString& path : paths) {
        const QString folder = QFileInfo(path).absolutePath();
        if (!folders.contains(folder))
            folders.append(folder);
    }
    return folders;
}

QString showInFolderName(const QString& what)
{
    return QObject::tr("Show %1 in Folder").arg(what);
}

void revealInFileManager(const QStringList& paths)
{
    showInFileManager(paths, tellNoFileManager);
}

void showInFileManager(const QStringList& paths, const NoFileManager& noFileManager)
{
    if (paths.isEmpty())
        return;
    const auto openFolders = [paths, noFileManager] {
        for (const QString& folder : containingFolders(paths))
            openInFileManager(folder, noFileManager);
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        openFolders();
        return;
    }
    QStringList uris;
    for (const QString& path : paths)
        uris.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << uris << QString();
    // Asynchronous: starting a file manager by bus activation may take a while.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 10000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [openFolders](QDBusPendingCallWatcher* finished) {
        if (QDBusPendingReply<> reply = *finished; reply.isError())
            openFolders();
        finished->deleteLater();
    });
}

} // namespace orlentis
