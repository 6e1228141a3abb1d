// The permission centre over injected probes, the rules that turn what the
// system shows into a status, and the real probes in the test session.
#include "OrlentisPlatform/PermissionCenter.h"
#include "SystemPermissionProbe.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <gtest/gtest.h>

using namespace orlentis;

namespace {

// Answers from a table instead of asking the system, and counts the questions. A permission that
// is not in the table reads as notDetermined, so a test lists just the ones it cares about.
class FixedProbe : public PermissionProbe {
public:
    explicit FixedProbe(QHash<Permission, PermissionStatus> answers)
        : answers(std::move(answers))
    {
    }
    PermissionStatus status(Permission permission) const override
    {
        ++calls;
        return answers.value(permission, PermissionStatus::notDetermined);
    }
    // Public, so that a test can change an answer after handing the probe over. Nothing guards it:
    // change it only while no request is being answered.
    QHash<Permission, PermissionStatus> answers;
    // mutable because status() is const, atomic because a request may ask from another thread.
    mutable std::atomic<int> calls = 0;
};

class PermissionCenterTest : public ::testing::Test {
protected:
    // Probe and presenter are static state that outlasts a test. The presenter set below captures
    // a local list by reference, so leaving it in place would let a later openSettings() write to
    // a dead object.
    void TearDown() override
    {
        PermissionCenter::setProbe(nullptr);
        PermissionCenter::setSettingsPresenter(nullptr);
    }
};

TEST_F(PermissionCenterTest, StatusAsksTheProbeEveryTime)
{
    auto probe = std::make_shared<FixedProbe>(QHash<Permission, PermissionStatus> {
        {Permission::camera, PermissionStatus::denied}, {Permission::microphone, PermissionStatus::granted}});
    PermissionCenter::setProbe(probe);
    EXPECT_EQ(PermissionCenter::status(Permission::camera), PermissionStatus::denied);
    EXPECT_EQ(PermissionCenter::status(Permission::microphone), PermissionStatus::granted);
    EXPECT_EQ(PermissionCenter::status(Permission::accessibility), PermissionStatus::notDetermined);
    // The test kept its own pointer to the probe, so the answer changes without the centre being
    // told. A remembered status would still say denied.
    probe->answers[Permission::camera] = PermissionStatus::granted;
    EXPECT_EQ(PermissionCenter::status(Permission::camera), PermissionStatus::granted);
    // Camera, microphone, accessibility and the camera again: four questions, four calls, none
    // answered from memory.
    EXPECT_EQ(probe->calls, 4);
}

TEST_F(PermissionCenterTest, RequestProbesAgainOffTheCallersThreadAndAnswersOnIt)
{
    PermissionCenter::setProbe(std::make_shared<FixedProbe>(QHash<Permission, PermissionStatus> {
        {Permission::microphone, PermissionStatus::granted}, {Permission::camera, PermissionStatus::denied}}));
    QObject context;
    // Empty means not answered yet, which keeps a refusal apart from silence.
    std::optional<bool> microphone;
    std::optional<bool> camera;
    QThread* answeredOn = nullptr;
    PermissionCenter::request(Permission::microphone, &context, [&](bool granted) {
        microphone = granted;
        answeredOn = QThread::currentThread();
    });
    PermissionCenter::request(Permission::camera, &context, [&](bool granted) { camera = granted; });
    // This asks whether both optionals hold a value, not what they hold: the camera's false counts
    // as an answer. The order in which the two arrive does not matter.
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return microphone && camera; }));
    EXPECT_TRUE(*microphone);
    EXPECT_FALSE(*camera);
    EXPECT_EQ(answeredOn, QThread::currentThread());

    // The form without a context is waited for by blocking this thread, so its answer must not
    // need this thread's event loop. Screen recording is not in the probe's table, reads as
    // notDetermined and so counts as not granted.
    QFuture<bool> future = PermissionCenter::request(Permission::screenRecording);
    future.waitForFinished();
    EXPECT_FALSE(future.result());
}

TEST_F(PermissionCenterTest, RequestAnswersNobodyOnceTheContextIsGone)
{
    PermissionCenter::setProbe(std::make_shared<FixedProbe>(QHash<Permission, PermissionStatus> {}));
    bool called = false;
    {
        // Dies at the end of this block, before the test processes events again. The flag lives
        // outside the block, so a late call would be recorded rather than write to a dead
        // variable.
        QObject context;
        PermissionCenter::request(Permission::camera, &context, [&](bool) { called = true; });
    }
    // The pause has to outlast the probing, or the test would pass without having shown anything.
    orlentis::testing::processEvents(200);
    EXPECT_FALSE(called);
}

TEST_F(PermissionCenterTest, OpenSettingsShowsHowToGrantThroughThePresenter)
{
    QList<Permission> shown;
    PermissionCenter::setSettingsPresenter([&](Permission p) { shown.append(p); });
    EXPECT_TRUE(PermissionCenter::hasSettingsPresenter());
    PermissionCenter::openSettings(Permission::camera);
    // Checked without processing events in between: the presenter runs inside openSettings()
    // itself.
    EXPECT_EQ(shown, QList<Permission> {Permission::camera});

    for (Permission permission : allPermissions()) {
        const PermissionHelp help = PermissionCenter::help(permission);
        EXPECT_EQ(help.permission, permission);
        EXPECT_TRUE(help.title.startsWith(title(permission))) << help.title.toStdString();
        EXPECT_FALSE(help.explanation.isEmpty());
        EXPECT_FALSE(help.explanation.contains(QLatin1String("System Settings")));
    }
    // A camera that is there but refused: the group that opens it. No camera
    // at all: no group to join, only connecting one helps.
    const PermissionHelp refused = PermissionCenter::help(Permission::camera, PermissionStatus::denied);
    EXPECT_TRUE(refused.command.contains(QLatin1String("usermod -aG video")));
    const PermissionHelp none = PermissionCenter::help(Permission::camera, PermissionStatus::notDetermined);
    EXPECT_TRUE(none.command.isEmpty());
    EXPECT_FALSE(none.explanation.contains(QLatin1String("group")));
    EXPECT_TRUE(none.explanation.startsWith(QLatin1String("No camera was found."))) << none.explanation.toStdString();

    // Without a presenter the explanation is only logged.
    PermissionCenter::setSettingsPresenter(nullptr);
    EXPECT_FALSE(PermissionCenter::hasSettingsPresenter());
    PermissionCenter::openSettings(Permission::camera);
    // Still the one entry from the first call: the replaced presenter is no longer reached.
    EXPECT_EQ(shown.size(), 1);
}

// The rules are static functions over plain findings, so combinations that the machine running the
// test cannot produce are checked as well.
TEST(SystemPermissionProbe, RulesTurnFindingsIntoStatuses)
{
    using S = SystemPermissionProbe;
    const PermissionStatus granted = PermissionStatus::granted;
    const PermissionStatus denied = PermissionStatus::denied;
    const PermissionStatus unknown = PermissionStatus::notDetermined;

    EXPECT_EQ(S::screenRecordingStatus(true, true), granted);
    EXPECT_EQ(S::screenRecordingStatus(true, false), denied);
    EXPECT_EQ(S::screenRecordingStatus(false, false), denied); // Wayland only, or no display

    EXPECT_EQ(S::microphoneStatus(true), granted);
    EXPECT_EQ(S::microphoneStatus(false), denied);

    struct CameraCase {
        QList<int> results;
        PermissionStatus expected;
    };
    // One errno per camera node tried, 0 for one that opened. The best finding wins: a 0 or EBUSY
    // grants, otherwise EACCES or EPERM denies, otherwise the status stays open. For {ENODEV,
    // EPERM} nothing opens, the stale node is passed over and the refusal decides: denied.
    const CameraCase cameras[] = {
        {{}, unknown}, // no camera at all
        {{0}, granted},
        {{EACCES}, denied}, // not in the video group
        {{EACCES, 0}, granted}, // one of two cameras opens
        {{EBUSY}, granted}, // in use elsewhere, but ours to open
        {{ENODEV}, unknown}, // a stale node
        {{ENODEV, EPERM}, denied},
    };
    for (const CameraCase& c : cameras)
        EXPECT_EQ(S::cameraStatus(c.results), c.expected) << c.results.size();

    EXPECT_EQ(S::accessibilityStatus(true, true), granted);
    // The same pair of findings denies screen recording above, but leaves accessibility
    // undetermined.
    EXPECT_EQ(S::accessibilityStatus(true, false), unknown);
    EXPECT_EQ(S::accessibilityStatus(false, false), denied);

    EXPECT_EQ(S::speechRecognitionStatus(true), granted);
    // A false finding is undetermined here, while for the microphone it is a denial.
    EXPECT_EQ(S::speechRecognitionStatus(false), unknown);
}

TEST(SystemPermissionProbe, CameraWithoutDevicesIsNotDetermined)
{
    QTemporaryDir devices;
    ASSERT_TRUE(devices.isValid());
    // Not video nodes: names that only look alike, and a regular file that is no device.
    for (const char* name : {"video", "videoX", "vcs0", "video0"}) {
        // Opening for writing creates the file. video0 has a fitting name and would open without
        // an error, so only a check that it is a device keeps it from counting as a granted
        // camera.
        QFile file(devices.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The first directory is searched for devices, the second for the speech model; the camera's
    // answer depends on the first.
    SystemPermissionProbe probe({devices.path(), SystemPermissionProbe::defaultSpeechModelDirectory()});
    EXPECT_EQ(probe.status(Permission::camera), PermissionStatus::notDetermined);
}

TEST(SystemPermissionProbe, SpeechNeedsTheWholeModel)
{
    QTemporaryDir model;
    ASSERT_TRUE(model.isValid());
    // One probe answers all three questions below, so the status has to follow the directory as it
    // fills, not be settled when the probe is built.
    SystemPermissionProbe probe({QStringLiteral("/dev"), model.path()});
    EXPECT_EQ(probe.status(Permission::speechRecognition), PermissionStatus::notDetermined);
    ASSERT_TRUE(QDir(model.path()).mkpath(QStringLiteral("en-us")));
    // Empty files will do, since presence is what counts here. Two of the three pieces still leave
    // the status undetermined; the dictionary below completes the model.
    for (const char* name : {"en-us/mdef", "en-us.lm.bin"}) {
        QFile file(model.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(probe.status(Permission::speechRecognition), PermissionStatus::notDetermined);
    QFile dictionary(model.filePath(QStringLiteral("cmudict-en-us.dict")));
    ASSERT_TRUE(dictionary.open(QIODevice::WriteOnly));
    EXPECT_EQ(probe.status(Permission::speechRecognition), PermissionStatus::granted);
}

// The test run provides an X server with MIT-SHM and an EWMH window manager,
// and a sound server.
TEST(SystemPermissionProbe, SessionOfTheTestRunGrantsScreenWindowsAndSound)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs the X and sound servers of scripts/run-tests.sh";
    // With the session type set to wayland the screen would be denied even beside a working X
    // server, as the next test shows.
    qunsetenv("XDG_SESSION_TYPE");
    SystemPermissionProbe probe;
    EXPECT_EQ(probe.status(Permission::screenRecording), PermissionStatus::granted);
    EXPECT_EQ(probe.status(Permission::microphone), PermissionStatus::granted);
    // The window manager starts alongside the tests.
    EXPECT_TRUE(orlentis::testing::waitUntil(
        [&] { return probe.status(Permission::accessibility) == PermissionStatus::granted; }, 10000));
}

TEST(SystemPermissionProbe, WithoutServersNothingIsGranted)
{
    // Kept for the second half, which needs the real X server again.
    const QByteArray display = qgetenv("DISPLAY");
    // A display name without a number leads to no server; the sound server's socket below has a
    // path that does not exist.
    qputenv("DISPLAY", ":");
    qputenv("PULSE_SERVER", "unix:/nonexistent/orlentis/native");
    SystemPermissionProbe probe;
    EXPECT_EQ(probe.status(Permission::screenRecording), PermissionStatus::denied);
    EXPECT_EQ(probe.status(Permission::accessibility), PermissionStatus::denied);
    EXPECT_EQ(probe.status(Permission::microphone), PermissionStatus::denied);

    // A Wayland session: even where an X server answers, it sees only X clients.
    qputenv("DISPLAY", display);
    // The probe was built before this change, so the session type has to be read when status() is
    // asked, not at construction.
    qputenv("XDG_SESSION_TYPE", "wayland");
    EXPECT_EQ(probe.status(Permission::screenRecording), PermissionStatus::denied);
    EXPECT_EQ(probe.status(Permission::accessibility), PermissionStatus::denied);
}

} // namespace
