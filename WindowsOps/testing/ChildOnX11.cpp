// See ChildOnX11.h.
#include "WindowsOps/testing/ChildOnX11.h"

#include "WindowsOps/testing/PrivateXServer.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <gtest/gtest.h>

namespace orlentis::testing {

// Runs the current test a second time in a child process whose Qt platform is xcb, on an X server
// started for it. In the parent it sets up the screen, starts the same executable filtered to this
// one test, turns the child's result into expectations and returns true, also when the setup
// failed. In the child the platform is already xcb, so it returns false at once, which tells the
// caller to run the test body.
bool ranInChildOnX11(const ChildScreen& screen)
{
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return false;
    orlentis::testing::PrivateXServer server(false, false, screen.size); // exported as DISPLAY while it runs
    if (!server.isRunning()) {
        ADD_FAILURE() << "no private X server (Xvfb and openbox are installed by scripts/install-deps.sh)";
        return true;
    }
    if (screen.topPanel > 0 && !server.addTopPanel(screen.topPanel)) {
        ADD_FAILURE() << "the panel did not take its place on the private X server";
        return true;
    }
    if (!screen.resources.isEmpty()) {
        QProcess xrdb;
        xrdb.start(QStringLiteral("xrdb"), {QStringLiteral("-merge")});
        xrdb.write(screen.resources + '\n');
        // xrdb reads its standard input to the end, so without the close it would wait until the
        // timeout.
        xrdb.closeWriteChannel();
        if (!xrdb.waitForFinished(10000) || xrdb.exitCode() != 0) {
            ADD_FAILURE() << "xrdb could not merge the resources (x11-xserver-utils is installed by scripts/install-deps.sh)";
            return true;
        }
    }
    for (const QStringList& monitor : screen.monitors) {
        if (QProcess::execute(QStringLiteral("xrandr"), QStringList {QStringLiteral("--setmonitor")} + monitor) != 0) {
            ADD_FAILURE() << "xrandr could not set the monitor " << monitor.join(' ').toStdString();
            return true;
        }
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    // Copied after the server has set DISPLAY, so the child connects to the private server.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (!screen.screenScaleFactors.isEmpty())
        environment.insert(QStringLiteral("QT_SCREEN_SCALE_FACTORS"), screen.screenScaleFactors);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    EXPECT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // A filter that matches nothing, or a skipped test, also exits with 0; this line proves that
    // one test really ran.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    return true;
}

} // namespace orlentis::testing
