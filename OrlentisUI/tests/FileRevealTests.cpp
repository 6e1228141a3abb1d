// "Show in Folder": the file manager selects the files over D-Bus; without
// one, the folders holding them open, through xdg-open where the machine has
// it (most desktops) and Qt's own launcher where it has not; the test chooses
// which by the PATH it gives.
#include "OrlentisUI/FileReveal.h"
#include "testsupport/TestSupport.h"

#include <QApplication>
#include <QMessageBox>

#include <QDBusConnection>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <array>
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

// The PATH searched for xdg-open, chosen by the test: a folder without it,
// or with an xdg-open that writes down each address it is given and ends
// with a status of 0 (it opened the folder) or 3 (nothing opens folders).
class Opener {
public:
    enum Kind { none,
        answering,
        failing };
    explicit Opener(Kind kind)
        : m_path(qgetenv("PATH"))
    {
        if (kind != none) {
            QFile script(m_dir.filePath("xdg-open"));
            script.open(QIODevice::WriteOnly);
            script.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\nexit %2\n")
                             .arg(m_dir.filePath("asked"))
                             .arg(kind == answering ? 0 : 3)
                             .toUtf8());
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", m_dir.path().toUtf8());
    }
    ~Opener() { qputenv("PATH", m_path); }

    // The folders xdg-open was asked to open, in order of their paths (each
    // xdg-open runs on its own).
    QStringList asked() const
    {
        QStringList folders;
        QFile asked(m_dir.filePath("asked"));
        if (asked.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : asked.readAll().split('\n')) {
                if (!line.isEmpty())
                    folders.append(QUrl(QString::fromUtf8(line)).toLocalFile());
            }
        }
        folders.sort();
        return folders;
    }

private:
    QByteArray m_path;
    QTemporaryDir m_dir;
};

// The folders opened, through xdg-open or through Qt's launcher, in order of
// their paths.
QStringList openedFolders(const Opener& opener, const OpenedUrls& launched)
{
    QStringList folders = opener.asked();
    for (const QUrl& url : launched.urls)
        folders.append(url.toLocalFile());
    folders.sort();
    return folders;
}

const QStringList sortedFolders {"/work/other", "/work/out"};
const std::array<Opener::Kind, 2> openingKinds {Opener::none, Opener::answering};

} // namespace

TEST(FileReveal, WithoutABusOpensEachFolderOnce)
{
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orlentis-bus");
    for (Opener::Kind kind : openingKinds) {
        SCOPED_TRACE(kind == Opener::none ? "without xdg-open" : "with xdg-open");
        Opener opener(kind);
        OpenedUrls launched;
        revealInFileManager({});
        revealInFileManager(files);
        EXPECT_TRUE(orlentis::testing::waitUntil([&] { return openedFolders(opener, launched).size() >= 2; }));
        orlentis::testing::processEvents(200); // nothing more comes
        EXPECT_EQ(openedFolders(opener, launched), sortedFolders);
    }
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
    for (Opener::Kind kind : openingKinds) {
        SCOPED_TRACE(kind == Opener::none ? "without xdg-open" : "with xdg-open");
        Opener opener(kind);
        OpenedUrls launched;
        revealInFileManager(files);
        EXPECT_TRUE(orlentis::testing::waitUntil([&] { return openedFolders(opener, launched).size() >= 2; }));
        orlentis::testing::processEvents(200); // nothing more comes
        EXPECT_EQ(openedFolders(opener, launched), sortedFolders);
    }
}

// Where nothing can show a folder (no file manager on the bus, no xdg-open
// or one that opens nothing), the user is told so, with the path.
TEST(FileReveal, WithoutAFileManagerTheUserIsToldWhereTheFilesAre)
{
    PrivateBus bus;
    if (bus.address.isEmpty())
        GTEST_SKIP() << "needs dbus-daemon";
    for (Opener::Kind kind : {Opener::none, Opener::failing}) {
        SCOPED_TRACE(kind == Opener::none ? "without xdg-open" : "with an xdg-open that opens nothing");
        Opener opener(kind);
        QStringList told;
        showInFileManager(files, [&](const QString& path) { told.append(path); });
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return told.size() == 2; }));
        told.sort();
        EXPECT_EQ(told, sortedFolders);

        told.clear();
        openInFileManager("/work/out/a b%", [&](const QString& path) { told.append(path); });
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !told.isEmpty(); }));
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
        orlentis::testing::processEvents(100); // the closed box goes
    }
}

#include "FileRevealTests.moc"
