// The Linux layers behind settings: the login item as an autostart entry,
// taskbar presence rules, and asking before quitting with work running.
#include "DockPolicy.h"
#include "LoginItem.h"
#include "QuitGuard.h"

#include "Fixtures.h"

#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace orlentis {
namespace {

using namespace orlentis::testing;

// The steps build on one entry file: enable, hide, disable, disable again. The first isEnabled
// check needs a configuration folder with no entry left in it.
TEST(LoginItemTest, RoundTripThroughTheAutostartFolder)
{
    const QString entry = LoginItem::entryPath();
    EXPECT_TRUE(entry.startsWith(qEnvironmentVariable("XDG_CONFIG_HOME") + "/autostart/"));
    EXPECT_FALSE(LoginItem::isEnabled());

    LoginItem::setEnabled(true, "/opt/My Apps/orlentis");
    EXPECT_TRUE(LoginItem::isEnabled());
    QFile file(entry);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // The space in the path shows why the argument is quoted. Matching through the line break also
    // proves that no argument follows the closing quote.
    EXPECT_TRUE(text.contains("Exec=\"/opt/My Apps/orlentis\"\n")) << text.toStdString();
    // An open QFile cannot be opened again, so it is closed before the append below.
    file.close();

    // A desktop that hides the entry turns it off without removing it.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("Hidden=true\n");
    // Closing flushes the buffered line to disk, where isEnabled can see it.
    file.close();
    EXPECT_FALSE(LoginItem::isEnabled());

    LoginItem::setEnabled(false);
    EXPECT_FALSE(QFile::exists(entry));
    LoginItem::setEnabled(false); // removing what is not there is fine
}

TEST(LoginItemTest, ExecQuotingKeepsSpecialCharactersLiteral)
{
    EXPECT_EQ(LoginItem::quotedExecArgument("/usr/bin/orlentis"), "\"/usr/bin/orlentis\"");
    // Each special character ends up behind two backslashes, written as four in this literal: one
    // escapes it inside the quoted argument, and the entry's string escaping doubles that one. So
    // $HOME is stored as \\$HOME.
    EXPECT_EQ(LoginItem::quotedExecArgument("/a/$HOME/`x`"), "\"/a/\\\\$HOME/\\\\`x\\\\`\"");
    // A single percent sign would start a field code such as %F, so it is doubled rather than
    // given a backslash.
    EXPECT_EQ(LoginItem::quotedExecArgument("/a/100%"), "\"/a/100%%\"");
    EXPECT_EQ(LoginItem::quotedExecArgument("/a\"b"), "\"/a\\\\\"b\"");
}

TEST(LoginItemTest, FailureIsReported)
{
    // A folder where the entry's folder should be makes writing fail.
    const QString autostart = QFileInfo(LoginItem::entryPath()).absolutePath();
    // An earlier test may have created this folder. It has to go first, and its parent has to
    // exist, before touch can occupy the path.
    QDir(autostart).removeRecursively();
    QDir().mkpath(QFileInfo(autostart).absolutePath());
    touch(autostart);
    EXPECT_THROW(LoginItem::setEnabled(true, "/usr/bin/orlentis"), LoginItemError);
    EXPECT_FALSE(LoginItem::isEnabled());
    // Frees the path again, so that later tests can create the autostart folder there.
    QFile::remove(autostart);
}

// The launcher entry offers Orlentis only for what it opens: files of the
// types it would declare would be handed to it and then ignored.
TEST(DesktopEntryTest, DeclaresNoFileTypesItWouldIgnore)
{
    QFile entry(QStringLiteral(ORLENTIS_SOURCE_DIR) + "/packaging/orlentis.desktop");
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    // The line breaks on both sides pin the whole line, so a longer command or an extra argument
    // fails the test.
    EXPECT_TRUE(text.contains("\nExec=orlentis %F\n")) << text.toStdString();
    EXPECT_FALSE(text.contains("MimeType=")) << text.toStdString();
}

TEST(DockPolicyTest, DecisionFromWindowsAndPreference)
{
    using DockPolicy::WindowState;
    // The flags are positional. Compared with this one, minimized swaps the first two, hidden
    // clears the first, panel sets the third and dialog clears the fourth.
    const WindowState visible {true, false, false, true};
    const WindowState minimized {false, true, false, true};
    const WindowState hidden {false, false, false, true};
    const WindowState panel {true, false, true, true};
    const WindowState dialog {true, false, false, false};

    EXPECT_TRUE(DockPolicy::hasVisibleWindow({hidden, visible}));
    // A minimized window counts although its first flag is false.
    EXPECT_TRUE(DockPolicy::hasVisibleWindow({minimized}));
    EXPECT_FALSE(DockPolicy::hasVisibleWindow({panel, hidden, dialog}));
    EXPECT_FALSE(DockPolicy::hasVisibleWindow({}));

    // Either argument alone is enough for regular presence; accessory needs both to be false.
    EXPECT_EQ(DockPolicy::wanted(false, false), DockPolicy::Presence::accessory);
    EXPECT_EQ(DockPolicy::wanted(true, false), DockPolicy::Presence::regular);
    EXPECT_EQ(DockPolicy::wanted(false, true), DockPolicy::Presence::regular);
}

TEST(DockPolicyTest, FollowsRealWindowsAndTheSetting)
{
    // A stored true would make the presence regular from the start and fail the first check.
    QSettings().remove("dock.alwaysShow");
    DockPolicy::install();
    EXPECT_EQ(DockPolicy::current(), DockPolicy::Presence::accessory);

    auto* window = new QWidget;
    window->show();
    DockPolicy::update();
    EXPECT_EQ(DockPolicy::current(), DockPolicy::Presence::regular);

    // The tray panel never counts.
    auto* popup = new QWidget(nullptr, Qt::Popup);
    // The popup is shown before the window closes, so it is the one still open while the presence
    // has to fall back to accessory.
    popup->show();
    window->close();
    // There is no update() call here: the policy must notice the closed window by itself, hence
    // the wait of up to two seconds.
    EXPECT_TRUE(waitUntil([] { return DockPolicy::current() == DockPolicy::Presence::accessory; }, 2000));

    QSettings().setValue("dock.alwaysShow", true);
    // Only the popup is open now, so regular presence can come from the setting alone.
    DockPolicy::update();
    EXPECT_EQ(DockPolicy::current(), DockPolicy::Presence::regular);
    QSettings().remove("dock.alwaysShow");
    popup->close();
    delete popup;
    // Closing only hid the window, as it was not set to delete itself on close, so it is still
    // ours to delete.
    delete window;
    DockPolicy::update();
}

TEST(QuitGuardTest, AsksOnlyWhileSomethingIsBusy)
{
    JobEngine engine(anyPolicy());
    FakeTool recorder("video.record-screen");
    FakeTool images("images.convert");
    const QList<ToolModule*> modules {&recorder, &images};

    EXPECT_FALSE(QuitGuard::needsConfirmation(QuitGuard::busyState(engine, modules)));
    recorder.busy = true;
    const auto busyTool = QuitGuard::busyState(engine, modules);
    EXPECT_TRUE(QuitGuard::needsConfirmation(busyTool));
    EXPECT_EQ(QuitGuard::explanation(busyTool), "video.record-screen is busy.");
    recorder.busy = false;

    // Both jobs share this flag and it stays false, so neither is released and both still count as
    // active when the state is taken.
    auto release = std::make_shared<std::atomic<bool>>(false);
    runningJob(engine, release);
    runningJob(engine, release);
    const auto jobs = QuitGuard::busyState(engine, modules);
    EXPECT_EQ(jobs.activeJobs, 2);
    EXPECT_EQ(QuitGuard::explanation(jobs),
        "2 jobs are still running. Quitting cancels the jobs; finished files are kept.");
}

TEST(QuitGuardTest, QuittingCancelsJobsCleanly)
{
    QTemporaryDir dir;
    JobEngine engine(anyPolicy());
    // A job writing through the output policy: cancelling leaves no partial file behind.
    const QString target = dir.filePath("out.bin");
    auto started = std::make_shared<std::atomic<bool>>(false);
    Job* job = engine.submit("Write", "x", std::nullopt, [target, started](const JobContext& context) {
        const QString written = context.write(target, [&](const QString& temporary) {
            QFile file(temporary);
            file.open(QIODevice::WriteOnly);
            // Set only after the temporary file is opened. If the test cancelled earlier, the
            // folder could be empty because nothing had been written yet.
            started->store(true);
            for (;;) {
                file.write("data");
                // The loop has no exit of its own: the job ends when this call throws, so the
                // return below is not reached.
                context.checkCancellation();
                QThread::msleep(2);
            }
        });
        return Artifacts {Artifact::file(written, ArtifactKind::file)};
    });
    ASSERT_TRUE(waitUntil([started] { return started->load(); }));
    EXPECT_TRUE(QuitGuard::cancelAndWait(engine, 5000));
    EXPECT_EQ(job->state().kind(), Job::State::Kind::cancelled);
    // Hidden files are listed too, so a temporary file with a leading dot would also be found.
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

} // namespace
} // namespace orlentis
