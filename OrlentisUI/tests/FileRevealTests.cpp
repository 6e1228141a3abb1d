// "Show in Folder": the file manager selects the files over D-Bus; without
// one, the folders holding them open.
#include "OrlentisUI/FileReveal.h"
#include "testsupport/TestSupport.h"

#include <QApplication>
#include <QMessageBox>

#include <QDBusConnection>
#include <QDesktopServices>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <gtest/gtest.h>

using namespace orlentis;

namespace {

// Receives what the desktop would open for file: addresses.
class OpenedUrls : public QObject {
    Q_OBJECT
public:
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.append(url); }
};

// Stands in for the desktop's file manager on the bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) { shown.append(uris); }
};

// A session bus of the test's own.
class PrivateBus {
public:
    PrivateBus()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            return;
        m_daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address=1"});
        if (!m_daemon.waitForStarted() || !m_daemon.waitForReadyRead(5000))
            return;
        address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    ~PrivateBus()
    {
        m_daemon.kill();
        m_daemon.waitForFinished();
    }
    QString address;

private:
    QProcess m_daemon;
};

const QStringList files {"/work/out/b.png", "/work/other/x.png", "/work/out/a.png"};
const QList<QUrl> folders {QUrl::fromLocalFile("/work/out"), QUrl::fromLocalFile("/work/other")};

} // namespace

TEST(FileReveal, WithoutABusOpensEachFolderOnce)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orlentis-bus");
    OpenedUrls opened;
    revealInFileManager({});
    EXPECT_TRUE(opened.urls.isEmpty());
    revealInFileManager(files);
    EXPECT_EQ(opened.urls, folders);
}

TEST(FileReveal, AsksTheFileManagerToSelectTheFiles)
{
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "needs dbus-daemon";
    QDBusConnection connection = QDBusConnection::sessionBus();
    ASSERT_TRUE(connection.isConnected());
    FakeFileManager manager;
    ASSERT_TRUE(connection.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(connection.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    OpenedUrls opened;
    revealInFileManager({"/work/out/b c.png", "/work/out/a.png"});
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(manager.shown.value(0), (QStringList {"file:///work/out/b%20c.png", "file:///work/out/a.png"}));
    orlentis::testing::processEvents(100);
    EXPECT_TRUE(opened.urls.isEmpty());
}

TEST(FileReveal, FallsBackWhenNoFileManagerAnswers)
{
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "needs dbus-daemon";
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());
    OpenedUrls opened;
    revealInFileManager(files);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return opened.urls.size() == 2; }));
    EXPECT_EQ(opened.urls, folders);
}

// Where nothing can show a folder (no file manager on the bus, nothing that
// opens folders), the user is told so, with the path.
TEST(FileReveal, WithoutAFileManagerTheUserIsToldWhereTheFilesAre)
{
    if (!QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        GTEST_SKIP() << "this machine has a way to open folders";
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "needs dbus-daemon";
    QStringList told;
    showInFileManager(files, [&](const QString& path) { told.append(path); });
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return told.size() == 2; }));
    EXPECT_EQ(told, (QStringList {"/work/out", "/work/other"}));

    told.clear();
    openInFileManager("/work/out/a b%", [&](const QString& path) { told.append(path); });
    EXPECT_EQ(told, QStringList {"/work/out/a b%"});

    // The user's own words: a window naming the path.
    revealInFileManager({"/work/exports/film (1).mp4"});
    QMessageBox* box = nullptr;
    ASSERT_TRUE(orlentis::testing::waitUntil([&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "noFileManager" && widget->isVisible())
                box = qobject_cast<QMessageBox*>(widget);
        }
        return box != nullptr;
    }));
    EXPECT_EQ(box->informativeText(), "/work/exports");
    EXPECT_TRUE(box->text().contains("No file manager")) << box->text().toStdString();
    box->close();
}

#include "FileRevealTests.moc"
