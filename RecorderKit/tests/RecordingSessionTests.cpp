// Recording sessions on the test X server and sound server: a real recording
// with pointer input and a pause, the start's failures, the camera path
// through a stand-in device, and recorded windows that change.
#include "RecordingBundle/RecordingRecovery.h"
#include "RecorderKit/session/RecordingSession.h"
#include "RecorderKit/CaptureBackend.h"

#include "MediaKit/MediaReader.h"
#include "OrlentisCore/Cancellation.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "testsupport/FullDisk.h"
#include "testsupport/SoundServer.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <cstring>

using namespace orlentis;
using orlentis::testing::FixedPermissions;
using orlentis::testing::PermissionGuard;

namespace {

// Turns a finished future into something a test can assert on: waitForFinished rethrows the
// exception the future carries, and the catch keeps it as a pointer. A null result means success.
// The future is taken by value, which is cheap and harmless, as copies of a QFuture share one
// state; the caller can still read result() from its own copy.
template <typename Future>
std::exception_ptr failureOf(Future future)
{
    // A first wait of up to 20 s; waitForFinished then also blocks for as long as the future is
    // unfinished.
    orlentis::testing::waitUntil([&] { return future.isFinished(); }, 20000);
    try {
        future.waitForFinished();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// Reads the text a user would see out of an exception pointer. The pointer must not be null, since
// std::rethrow_exception requires a real exception; tests therefore assert on it first or pass a
// start that has to fail. Whatever does not derive from std::exception passes through to the test.
QString messageOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return localizedDescription(e);
    }
}

// Loads the sources anew at each call. front() needs at least one display, which the fixture's
// check for the test X server is there to ensure.
uint32_t firstDisplay()
{
    return CaptureSources::load().displays.front().id;
}

// The plainest recording: a display at 30 frames a second with neither microphone nor camera, so
// its tracks are the screen and, unless switched off, the system sound. The closing true and false
// come back in the manifest as showsPointer and mirrorsCamera.
RecordingOptions displayOptions(bool systemAudio = true)
{
    return RecordingOptions(RecordingOptions::Source::display(firstDisplay()), systemAudio, std::nullopt, std::nullopt, 30, true, false);
}

// Reads a file with one JSON object to a line. The newline at the end of the file leaves an empty
// last piece after the split, which is skipped. A line that does not parse becomes an empty
// object, whose fields read as empty text and zero, and a file that cannot be opened gives an
// empty list.
QList<QJsonObject> eventLines(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    QList<QJsonObject> result;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.isEmpty())
            result << QJsonDocument::fromJson(line).object();
    }
    return result;
}

// A camera that paints frames of its own on its own thread.
class PaintedCamera : public CameraDevice {
public:
    // Hands over frames from a thread of its own until stop() is called. It must not be called
    // again while that thread runs: assigning to a std::thread that is still joinable ends the
    // program.
    void start(FrameHandler onFrame) override
    {
        // Set before the thread exists; set afterwards, the loop could look first, find false and
        // end without a frame.
        m_running = true;
        // The handler is captured by copy because the thread goes on using it after start() has
        // returned.
        m_thread = std::thread([this, onFrame] {
            int n = 0;
            while (m_running) {
                // A fresh picture for each frame: the last one was handed away and may still be
                // read by whoever received it, so its memory must not be painted over.
                auto picture = std::make_shared<CapturedPicture>();
                picture->format = media::PixelFormat::bgra;
                picture->width = 640;
                picture->height = 360;
                picture->strides[0] = 640 * 4;
                // Fills all 921600 bytes, 640 x 4 x 360, with one value that moves on by 7 a frame
                // and wraps at 256: 0, 7, 14 and so on, with frame 37 giving 259, stored as 3.
                // Successive frames thus differ.
                picture->data.assign(size_t(640 * 4 * 360), uint8_t(n++ * 7));
                // Stamped with the host clock at the moment of delivery, the clock the tests also
                // measure the recordings by.
                onFrame(MediaSample::video(std::move(picture), PauseClock::hostNow(), 1.0 / 30));
                std::this_thread::sleep_for(std::chrono::milliseconds(33));
            }
        });
    }
    // Clears the flag, then waits for the thread, so no frame is delivered once this has returned.
    // The wait can last one sleep of 33 ms and the frame in hand. A second call finds nothing to
    // join and does nothing. It must not be called from the frame handler, where the thread would
    // be joining itself.
    void stop() override
    {
        m_running = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    // A std::thread destroyed while still joinable ends the program, so the thread is joined here
    // even if nobody called stop().
    ~PaintedCamera() override { stop(); }

private:
    // Atomic because the painting thread reads it while the thread that calls stop() writes it.
    std::atomic<bool> m_running {false};
    std::thread m_thread;
};

// The display's capture holding its pictures back until it is stopped: it
// starts grabbing only then, when nothing more is delivered, so a recording
// of it is stopped before its first picture however the machine runs.
class HeldUntilStopped : public ScreenCapture {
public:
    // Shares ownership of the capture it wraps, so that one lives at least as long as the wrapper.
    explicit HeldUntilStopped(std::shared_ptr<ScreenCapture> capture)
        : m_capture(std::move(capture))
    {
    }
    // The setup comes from the real capture, so the session sees the true size of the display and
    // prepares its tracks as for any recording.
    const CaptureSetup& setup() const override { return m_capture->setup(); }
    std::shared_ptr<PointerSource> pointerSource() const override { return m_capture->pointerSource(); }
    void setWriter(TrackWriter* screen) override { m_capture->setWriter(screen); }
    // The start is swallowed here and not passed on; everything else goes through to the wrapped
    // capture. The session believes the capture has started, although the wrapped one was not told
    // to.
    void start() override { }
    void stop() override { m_capture->stop(); }
    int64_t framesDelivered() const override { return m_capture->framesDelivered(); }
    int64_t ticksMissed() const override { return m_capture->ticksMissed(); }

private:
    std::shared_ptr<ScreenCapture> m_capture;
};

} // namespace

// Gives each test an empty folder of its own. The folder belongs to the fixture, so it outlives
// the sessions declared in the test bodies and is removed after them.
class RecordingSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so the bodies can rely on a display
        // and a sound server without checking again.
        if (!orlentis::testing::haveDisplayAndSound())
            GTEST_SKIP() << "needs the test X server and sound server";
        ASSERT_TRUE(folder.isValid());
    }
    QTemporaryDir folder;
};

TEST_F(RecordingSessionTest, RecordsDisplaySoundAndPointerWithAPause)
{
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    orlentis::testing::ChangingWindow window(QRect(1500, 750, 400, 300));
    orlentis::testing::FakePointer pointer;
    // Puts the pointer somewhere else first, so that going to 500, 400 later is a real move and
    // gives an event.
    pointer.moveTo({50, 50});

    RecordingSession session(displayOptions(), folder.path());
    ASSERT_FALSE(failureOf(session.start()));
    ASSERT_EQ(session.state(), RecordingSession::State::recording);
    const QString bundle = session.bundlePath();
    // This file marks a recording in progress. It is there from the start and has to be gone after
    // a stop that went well.
    EXPECT_TRUE(QFile::exists(QDir(bundle).filePath(QStringLiteral("recovery.json"))));

    orlentis::testing::processEvents(700);
    pointer.moveTo({500, 400});
    orlentis::testing::processEvents(100);
    pointer.click(1);
    orlentis::testing::processEvents(300);

    // The pointer moves and clicks while paused, and then clicks again in the same place after the
    // resume. That second click has to be recorded at the new place even though the move itself
    // fell into the pause.
    session.pause();
    EXPECT_TRUE(session.isPaused());
    pointer.moveTo({700, 300});
    pointer.click(3);
    orlentis::testing::processEvents(800);
    session.resume();

    pointer.click(3);
    orlentis::testing::processEvents(1200);
    // The moments just before and after the call to stop() bracket the instant at which the
    // recording really ended, which the test cannot see.
    const double t1 = PauseClock::hostNow();
    const auto stopped = session.stop();
    const double t2 = PauseClock::hostNow();
    ASSERT_FALSE(failureOf(stopped));
    ASSERT_TRUE(stopped.result().has_value());
    const RecordingManifest manifest = *stopped.result();
    EXPECT_EQ(session.state(), RecordingSession::State::finished);

    // The bundle.
    const QDir dir(bundle);
    for (const char* name : {"screen.mov", "system.mov", "events.jsonl", "project.json"})
        EXPECT_TRUE(dir.exists(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(dir.exists(QStringLiteral("recovery.json")));
    EXPECT_GE(QDir(dir.filePath(QStringLiteral("cursors"))).entryList({QStringLiteral("*.png")}).size(), 1);
    // The manifest handed back by the stop and the one read from the disk have to be equal, so
    // nothing may be lost in writing it.
    EXPECT_EQ(RecordingManifest::read(bundle), manifest);
    EXPECT_TRUE(manifest.finished);
    EXPECT_EQ(manifest.source.kind, QStringLiteral("display"));
    EXPECT_EQ(manifest.source.pixelSize, QSizeF(1920, 1080));
    EXPECT_EQ(manifest.source.primaryScreenHeight, 1080);
    EXPECT_EQ(manifest.showsPointer, true);
    EXPECT_EQ(manifest.mirrorsCamera, false);
    // Both sides list the names in alphabetical order. A microphone or camera track would show up
    // here as an extra name.
    ASSERT_EQ(manifest.tracks.keys(), (QStringList {QStringLiteral("screen"), QStringLiteral("system")}));
    for (const auto& track : manifest.tracks) {
        EXPECT_TRUE(track.hostStart.has_value()) << track.file.toStdString();
        EXPECT_GT(track.appended.value_or(0), 0) << track.file.toStdString();
        EXPECT_FALSE(track.error.has_value()) << track.error.value_or(QString()).toStdString();
    }

    // The movies: their size, and lengths that agree and leave the pause out.
    const media::MediaReader screen(dir.filePath(QStringLiteral("screen.mov")));
    const media::MediaReader system(dir.filePath(QStringLiteral("system.mov")));
    ASSERT_TRUE(screen.info().video.has_value());
    EXPECT_EQ(screen.info().video->width, 1920);
    EXPECT_EQ(screen.info().video->height, 1080);
    ASSERT_TRUE(system.info().audio.has_value());
    EXPECT_EQ(system.info().audio->sampleRate, 48000);
    EXPECT_EQ(system.info().audio->channels, 2);
    const double screenSeconds = screen.info().duration;
    const double systemSeconds = system.info().duration;
    EXPECT_NEAR(screenSeconds, systemSeconds, 0.1);
    // The time recorded less the pause, from the first picture to the stop
    // (the event loop may run late on a busy machine, so the times are
    // measured, not assumed), within a frame.
    const double screenStart = *manifest.tracks.value(QStringLiteral("screen")).hostStart;
    // The lower bound counts to the moment before the stop, the upper one to the moment after it.
    // With a first picture at 10.0, a stop between 13.1 and 13.2 and 0.8 s of pause, the movie has
    // to last between 2.27 and 2.43 s, a thirtieth of a second being allowed on either side.
    EXPECT_GE(screenSeconds, (t1 - screenStart) - session.pauseClock()->totalPaused() - 1.0 / 30);
    EXPECT_LE(screenSeconds, (t2 - screenStart) - session.pauseClock()->totalPaused() + 1.0 / 30);
    // The event loop ran for 800 ms between pause() and resume(), so the pause cannot be shorter
    // than that.
    EXPECT_GE(session.pauseClock()->totalPaused(), 0.8);

    // The pointer: the move and the left click, nothing from the pause.
    const auto events = eventLines(dir.filePath(QStringLiteral("events.jsonl")));
    // Looks for an event of this type at exactly this place. Comparing doubles with == works
    // because the coordinates are whole numbers. A negative button means that the button is not
    // compared, as for moves, which have none to check.
    auto has = [&](const char* type, double x, double y, int button = -1) {
        return std::any_of(events.begin(), events.end(), [&](const QJsonObject& e) {
            return e.value(QStringLiteral("type")).toString() == QLatin1String(type) && e.value(QStringLiteral("x")).toDouble() == x
                && e.value(QStringLiteral("y")).toDouble() == y
                && (button < 0 || e.value(QStringLiteral("button")).toInt() == button);
        });
    };
    // Events count y from the bottom of the screen, and the pointer was placed from the top: 1080
    // - 400 = 680, and later 1080 - 300 = 780. Buttons are renumbered as well, X's 1 (left) to 0
    // and X's 3 (right) to 1.
    EXPECT_TRUE(has("move", 500, 680));
    EXPECT_TRUE(has("down", 500, 680, 0));
    EXPECT_TRUE(has("up", 500, 680, 0));
    EXPECT_FALSE(has("down", 500, 680, 1)) << "the right click fell into the pause";
    EXPECT_TRUE(has("move", 700, 780)) << "the pointer moved during the pause\n"
                                       << QFile(dir.filePath(QStringLiteral("events.jsonl"))).size();
    // Puts the whole event file into the test's output when the move is absent, as the folder is
    // deleted with the fixture.
    if (!has("move", 700, 780)) {
        QFile f(dir.filePath(QStringLiteral("events.jsonl")));
        f.open(QIODevice::ReadOnly);
        ADD_FAILURE() << f.readAll().constData();
    }
    EXPECT_TRUE(has("down", 700, 780, 1));
    // Event times run on the tracks' timeline: inside the screen track.
    for (const auto& e : events) {
        // Event times and the track's start are on the same clock, so the difference is the
        // position in the movie, in seconds.
        const double t = e.value(QStringLiteral("t")).toDouble() - screenStart;
        EXPECT_GT(t, -2.0); // the pointer recorder starts before the screen
        EXPECT_LT(t, screenSeconds + 0.1);
    }

    // Stopping again changes nothing.
    const auto again = session.stop();
    // The second stop succeeds too and hands out the same manifest, so callers need not know
    // whether somebody stopped the session before them.
    ASSERT_FALSE(failureOf(again));
    EXPECT_EQ(again.result(), manifest);
}

// The session settles on a bundle name when it is constructed but creates nothing yet. That gives
// the test the chance to occupy the name before the start.
TEST_F(RecordingSessionTest, TakenBundleNameGetsACounterAndStaysUntouched)
{
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    // The null sink's monitor stands in for a microphone.
    RecordingSession session(RecordingOptions(RecordingOptions::Source::display(firstDisplay()), false,
                                 QStringLiteral("orlentis_null.monitor"), std::nullopt, 30, true, true),
        folder.path());
    QDir().mkpath(session.bundlePath());
    QFile marker(QDir(session.bundlePath()).filePath(QStringLiteral("mine.txt")));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    // Copied before the start, because the start moves bundlePath() on to a free name.
    const QString taken = session.bundlePath();

    ASSERT_FALSE(failureOf(session.start()));
    // chopped(6) takes off the six characters of .orrec, so the counter has to stand between the
    // name and its ending.
    EXPECT_EQ(session.bundlePath(), taken.chopped(6) + QStringLiteral(" (1).orrec"));
    orlentis::testing::processEvents(300);
    const auto stopped = session.stop();
    ASSERT_FALSE(failureOf(stopped));
    EXPECT_TRUE(QFile::exists(QDir(session.bundlePath()).filePath(QStringLiteral("project.json"))));
    // Nothing was added to the folder that was there first, and its one file is still in place.
    EXPECT_EQ(QDir(taken).entryList(QDir::Files), QStringList {QStringLiteral("mine.txt")});
    // System sound was switched off in the options, so the microphone is the one sound track.
    EXPECT_EQ(stopped.result()->tracks.keys(), (QStringList {QStringLiteral("mic"), QStringLiteral("screen")}));
    const media::MediaReader mic(QDir(session.bundlePath()).filePath(QStringLiteral("mic.mov")));
    ASSERT_TRUE(mic.info().audio.has_value());
    EXPECT_EQ(mic.info().audio->sampleRate, 48000);
}

// A stop whose last write fails still ends the session. The manifest stays available in memory,
// and the bundle keeps its recovery file, so a later recovery can find it.
TEST_F(RecordingSessionTest, UnwritableProjectFileLeavesTheBundleRecoverable)
{
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    RecordingSession session(displayOptions(false), folder.path());
    ASSERT_FALSE(failureOf(session.start()));
    // Gives the recording time for a picture. Without one the stop would fail for a different
    // reason than the one tested here.
    orlentis::testing::processEvents(300);
    // Something in the way of project.json.
    ASSERT_TRUE(QDir(session.bundlePath()).mkdir(QStringLiteral("project.json")));
    const auto stopped = session.stop();
    const auto error = failureOf(stopped);
    ASSERT_TRUE(error) << "the stop reports the failed write";
    // The exception has to be the file error itself, not one of the recorder's own errors.
    EXPECT_THROW(std::rethrow_exception(error), FileError);
    EXPECT_EQ(session.state(), RecordingSession::State::finished);
    // In memory the manifest is already marked finished; what failed is getting it onto the disk.
    ASSERT_TRUE(session.manifest().has_value());
    EXPECT_TRUE(session.manifest()->finished);
    EXPECT_TRUE(QFile::exists(QDir(session.bundlePath()).filePath(QStringLiteral("recovery.json"))));
    // The folder's list of unfinished recordings names this bundle, which is how it would be
    // offered for recovery.
    EXPECT_EQ(RecordingRecovery::unfinished(folder.path()), QStringList {session.bundlePath()});
}

// Each case breaks one thing and has to end the same way: the expected message, a finished session
// and an empty folder. Requests that cannot be met, such as an area at 5000, 5000 outside the 1920
// x 1080 display or a rate of zero frames, get the same message as a display that has gone.
TEST_F(RecordingSessionTest, StartFailuresLeaveNothingBehind)
{
    const uint32_t display = firstDisplay();
    const struct {
        const char* what;
        RecordingOptions options;
        QSet<Permission> denied;
        QString message;
    } cases[] = {
        {"microphone refused",
            RecordingOptions(RecordingOptions::Source::display(display), false, QStringLiteral("mic"), QStringLiteral("cam"), 30, true, true),
            {Permission::microphone}, QStringLiteral("Microphone permission is off for Orlentis.")},
        {"camera refused",
            RecordingOptions(RecordingOptions::Source::display(display), false, std::nullopt, QStringLiteral("cam"), 30, true, true),
            {Permission::camera}, QStringLiteral("Camera permission is off for Orlentis.")},
        {"screen refused", displayOptions(), {Permission::screenRecording},
            CaptureBackend::forThisDesktop()->screenRecordingDenied().message()},
        {"display gone", RecordingOptions(RecordingOptions::Source::display(0xfffff), false, std::nullopt, std::nullopt, 30, true, true),
            {}, QStringLiteral("The selected display or window is no longer available.")},
        {"window gone", RecordingOptions(RecordingOptions::Source::window(0xfffff), false, std::nullopt, std::nullopt, 30, true, true),
            {}, QStringLiteral("The selected display or window is no longer available.")},
        {"empty area",
            RecordingOptions(RecordingOptions::Source::area(display, QRectF(5000, 5000, 10, 10)), false, std::nullopt, std::nullopt, 30, true, true),
            {}, QStringLiteral("The selected display or window is no longer available.")},
        {"no frame rate", RecordingOptions(RecordingOptions::Source::display(display), false, std::nullopt, std::nullopt, 0, true, true),
            {}, QStringLiteral("The selected display or window is no longer available.")},
        {"camera missing",
            RecordingOptions(RecordingOptions::Source::display(display), false, std::nullopt, QStringLiteral("cam"), 30, true, true),
            {}, QStringLiteral("No camera found.")},
    };
    for (const auto& c : cases) {
        // Kept in a variable of its own so that the test can ask afterwards which permissions the
        // session requested.
        auto probe = std::make_shared<FixedPermissions>(c.denied);
        PermissionGuard permissions(probe);
        RecordingSession session(c.options, folder.path());
        // A backend with no cameras that opens none, so the result does not depend on the
        // machine's own devices. Cases that ask for a camera and are not refused earlier end with
        // No camera found.
        session.setCameraBackend({[] { return std::vector<QString> {}; }, [](const QString&) { return nullptr; }});
        const auto error = failureOf(session.start());
        ASSERT_TRUE(error) << c.what;
        EXPECT_EQ(messageOf(error), c.message) << c.what;
        EXPECT_EQ(session.state(), RecordingSession::State::finished) << c.what;
        // Not even an empty bundle folder may remain. All cases share this folder, so a leftover
        // from one would also fail those after it.
        EXPECT_TRUE(QDir(folder.path()).isEmpty()) << c.what;
        // The first case asks for a microphone and a camera. Once the microphone is refused, the
        // user must not be bothered with the question about the camera.
        if (c.denied.contains(Permission::microphone)) {
            EXPECT_FALSE(probe->asked().contains(Permission::camera));
        }
        // A used session cannot start again.
        EXPECT_EQ(messageOf(failureOf(session.start())), QStringLiteral("This recording session was already started."));
    }
}

// With no sound server (none runs, or one ended and left its socket behind)
// sound is refused in one sentence, before anything is recorded and at the
// start of a session that asks for it, with the sound library's reason as
// details; a recording without sound needs no server.
TEST_F(RecordingSessionTest, WithoutASoundServerSoundIsRefusedInOneSentence)
{
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    const QString sentence = QStringLiteral("Sound cannot be recorded because no sound server is running.");
    // Runs the body and sorts the outcome: a RecorderError is returned for a closer look, and no
    // exception gives nullopt. Any other exception is noted as a failure and gives nullopt as
    // well, so the assertion that follows fails too.
    const auto refusal = [](const std::function<void()>& body) -> std::optional<RecorderError> {
        try {
            body();
        } catch (const RecorderError& error) {
            return error;
        } catch (const std::exception& error) {
            ADD_FAILURE() << "refused as " << debugDescription(error).toStdString();
        }
        return std::nullopt;
    };
    for (const bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "a socket left behind" : "no socket");
        // Lives for one pass of the loop, so each pass sets up its own kind of absence.
        orlentis::testing::NoSoundServer none(stale);
        // Starts from options without system sound, so the microphone alone is what needs the
        // server.
        RecordingOptions microphone = displayOptions(false);
        microphone.microphoneID = QStringLiteral("alsa_input.usb-headset");
        // Either kind of sound is enough to be refused. The kind of error, the sentence and the
        // presence of details are checked apart, since the library's reason belongs in the details
        // and not in the sentence.
        for (const RecordingOptions& options : {displayOptions(), microphone}) {
            const auto refused = refusal([&] { RecordingSession::checkSound(options); });
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->errorCase(), RecorderError::Case::noSoundServer);
            EXPECT_EQ(refused->message(), sentence);
            EXPECT_FALSE(refused->details().isEmpty()) << "the library's reason";
        }
        EXPECT_FALSE(refusal([] { RecordingSession::checkSound(displayOptions(false)); }));
        // The same refusal one layer down: the capture itself throws it from start(), for the
        // system sound as well as for a named device. The callbacks are left empty because no
        // sound is expected to arrive.
        for (const QString& device : {pulse::systemSoundDevice, QStringLiteral("alsa_input.usb-headset")}) {
            pulse::Capture capture(device, 2, {}, {});
            const auto refused = refusal([&] { capture.start(); });
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->message(), sentence);
        }

        RecordingSession session(displayOptions(), folder.path());
        // The session's own start fails with the same sentence, so the user reads the same words
        // whether or not checkSound was called first.
        EXPECT_EQ(messageOf(failureOf(session.start())), sentence);
        EXPECT_TRUE(QDir(folder.path()).isEmpty());
    }
}

// The sound server ends while recording (it crashed, or was stopped): the
// recording stops and says so in words, naming no device of the server's.
TEST_F(RecordingSessionTest, ASoundServerThatEndsStopsTheRecordingSayingSo)
{
    orlentis::testing::EndingSoundServer server;
    // A machine without the server program skips the test; one that has it but cannot get it
    // running fails at the next assertion.
    if (!server.isInstalled())
        GTEST_SKIP() << server.failure();
    ASSERT_TRUE(server.isRunning()) << server.failure();
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    RecordingSession session(displayOptions(), folder.path());
    std::optional<QString> told;
    // Set before the start, so that no stop can go unreported. The reason is turned into text
    // inside the callback, because the error is passed by reference and need not outlive the call.
    session.onUnexpectedStop = [&told](const std::exception& error) { told = RecordingSession::stopReason(error); };
    ASSERT_FALSE(failureOf(session.start()));
    // Lets a picture and some sound arrive before the server is ended, as a recording without a
    // picture would fail in another way.
    orlentis::testing::processEvents(1000);
    server.kill();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return told.has_value(); }, 20000)) << "the recording went on";
    EXPECT_EQ(told->toStdString(), "Recording stopped: the sound server stopped.");
    // Waited for separately, so the manifest is read once the session has finished with the
    // bundle.
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return session.state() == RecordingSession::State::finished; }, 30000));
    EXPECT_EQ(RecordingManifest::read(session.bundlePath()).stopReason.value_or(QString()).toStdString(),
        "Recording stopped: the sound server stopped.");
}

// Starting on a disk that is already full fails in the same words as a
// recording the disk stops, with the system's words as details, and leaves
// no bundle behind.
TEST_F(RecordingSessionTest, StartingOnAFullDiskSaysWhyAndLeavesNothing)
{
    orlentis::testing::FullDisk disk;
    if (!disk.isValid())
        GTEST_SKIP() << "no way to make a disk full here";
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    RecordingSession session(displayOptions(false), disk.path());
    // Filled before the start, so the very first things the session writes find no room.
    disk.fill(0);
    const auto error = failureOf(session.start());
    // Released before the first assertion, which leaves the test at once if it fails.
    disk.release();
    ASSERT_TRUE(error) << "the recording started on a full disk (" << disk.kindName() << ")";
    // The test disk runs out in one of two ways, and the system names them differently: ENOSPC for
    // no space left, EFBIG for a file grown too large. The expected texts below all follow from
    // this one number.
    const int cause = disk.reportsNoSpace() ? ENOSPC : EFBIG;
    try {
        std::rethrow_exception(error);
    } catch (const FileError& failure) {
        // The message tells the user the folder and the reason, the error number stays available
        // to code, and the system's own text is found in the details.
        EXPECT_EQ(failure.message(),
            "The recording couldn\u2019t be written to \u201C" + disk.path() + "\u201D. " + writeFailureReason(cause));
        EXPECT_EQ(failure.errorNumber(), cause);
        EXPECT_TRUE(failure.details().contains(QString::fromLocal8Bit(std::strerror(cause)))) << failure.details().toStdString();
    }
    EXPECT_EQ(session.state(), RecordingSession::State::finished);
    // Hidden entries are listed too, so a leftover file whose name begins with a dot would also
    // fail the test.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// Stopped the moment it records, before the first picture of the screen
// reached its file: the recording has nothing to play, and its stop says so
// instead of writing a finished manifest that names a screen.mov that does
// not exist. Nothing of the bundle is left.
TEST_F(RecordingSessionTest, AStopBeforeTheFirstPictureFailsAndLeavesNothing)
{
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    RecordingSession session(displayOptions(false), folder.path());
    // Opens the real capture of the display, which the session would otherwise open for itself, so
    // that it can be wrapped and handed in before the start.
    auto opening = CaptureBackend::forThisDesktop()->openScreen(displayOptions(false));
    ASSERT_FALSE(failureOf(opening));
    session.setChosenSource(std::make_shared<HeldUntilStopped>(opening.result()));
    // Filled in by the handler below. Until then it is an empty future, which Qt counts as
    // finished and without an exception; if the recording state were never reached, failureOf
    // would give null and the test would fail instead of hanging.
    QFuture<std::optional<RecordingManifest>> stopped;
    // Stops from inside the signal, at the first moment the session says it is recording. Waiting
    // for the start's future and stopping afterwards would leave a gap in between.
    QObject::connect(&session, &RecordingSession::stateChanged, [&](RecordingSession::State state) {
        if (state == RecordingSession::State::recording)
            stopped = session.stop();
    });
    // The start counts as successful even though the stop was asked for in the middle of it; the
    // missing picture is the stop's failure to report.
    ASSERT_FALSE(failureOf(session.start()));
    const std::exception_ptr error = failureOf(stopped);
    ASSERT_TRUE(error) << "a recording without a picture was reported finished";
    try {
        std::rethrow_exception(error);
    } catch (const RecorderError& failure) {
        // Compared as an error and as text, so neither the case nor its wording can change
        // unnoticed.
        EXPECT_EQ(failure, RecorderError::noPicture());
        EXPECT_EQ(failure.message(), "No picture of the screen was recorded: the recording ended before its first picture.");
    } catch (const std::exception& other) {
        ADD_FAILURE() << localizedDescription(other).toStdString();
    }
    EXPECT_EQ(session.state(), RecordingSession::State::finished);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

// Both futures have to finish: the start's with a CancellationError, the stop's without an error
// and without a manifest, since nothing was recorded.
TEST_F(RecordingSessionTest, StopWhileStartingCancelsTheStart)
{
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    RecordingSession session(displayOptions(), folder.path());
    const auto started = session.start();
    EXPECT_EQ(session.state(), RecordingSession::State::starting);
    // Called with no event processing since start(), so the start is certain to be still under
    // way.
    const auto stopped = session.stop();
    const auto error = failureOf(started);
    ASSERT_TRUE(error);
    EXPECT_THROW(std::rethrow_exception(error), CancellationError);
    ASSERT_FALSE(failureOf(stopped));
    EXPECT_FALSE(stopped.result().has_value());
    EXPECT_EQ(session.state(), RecordingSession::State::finished);
    // Gives steps of the cancelled start that are still queued a chance to run. None of them may
    // bring the session back to life or leave something in the folder.
    orlentis::testing::processEvents(200);
    EXPECT_EQ(session.state(), RecordingSession::State::finished);
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

TEST_F(RecordingSessionTest, SecondStartIsRefusedWhileRecording)
{
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    RecordingSession session(displayOptions(false), folder.path());
    ASSERT_FALSE(failureOf(session.start()));
    // The refusal arrives through the future, like any other failed start, and must leave the
    // running recording as it was.
    EXPECT_EQ(messageOf(failureOf(session.start())), QStringLiteral("This recording session was already started."));
    EXPECT_EQ(session.state(), RecordingSession::State::recording);
    // With its first picture in: a recording without one fails its stop.
    orlentis::testing::waitUntil([&] { return session.screenRecorder()->framesDelivered() >= 1; }, 5000);
    orlentis::testing::processEvents(100);
    const auto stopped = session.stop();
    ASSERT_FALSE(failureOf(stopped));
    EXPECT_EQ(stopped.result()->tracks.keys(), QStringList {QStringLiteral("screen")});
}

// Asks for a camera that is not there and for an area with broken coordinates. The session has to
// fall back to the camera it can find and to round the area to whole pixels.
TEST_F(RecordingSessionTest, CameraTrackFromAStandInDevice)
{
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    RecordingSession session(
        RecordingOptions(RecordingOptions::Source::area(firstDisplay(), QRectF(10.2, 20.7, 301.5, 200.25)), false, std::nullopt,
            QStringLiteral("gone"), 30, true, true),
        folder.path());
    QStringList opened;
    // The list names one camera, painted. Opening any other id gives null, which is how the
    // backend says that a device is gone.
    session.setCameraBackend({[] { return std::vector<QString> {QStringLiteral("painted")}; },
        [&opened](const QString& id) -> std::unique_ptr<CameraDevice> {
            opened << id;
            if (id != QLatin1String("painted"))
                return nullptr;
            return std::make_unique<PaintedCamera>();
        }});
    ASSERT_FALSE(failureOf(session.start()));
    orlentis::testing::processEvents(1000);
    const auto stopped = session.stop();
    ASSERT_FALSE(failureOf(stopped));
    // The order matters: the camera that was asked for is tried first, and the other one only
    // after that has failed.
    EXPECT_EQ(opened, (QStringList {QStringLiteral("gone"), QStringLiteral("painted")})) << "the default camera stands in";
    const RecordingManifest manifest = *stopped.result();
    EXPECT_EQ(manifest.source.kind, QStringLiteral("area"));
    // The pixels recorded: an odd height leaves its last row out.
    EXPECT_EQ(manifest.source.captureRect, QRectF(10, 20, 302, 200));
    // The area runs from 10.2 to 311.7 across and from 20.7 to 220.95 down. Widened to whole
    // pixels that is 10 to 312 and 20 to 221, so 302 x 201, and without the odd last row 302 x
    // 200.
    EXPECT_EQ(manifest.source.pixelSize, QSizeF(302, 200));
    ASSERT_TRUE(manifest.tracks.contains(QStringLiteral("camera")));
    const auto cameraTrack = manifest.tracks.value(QStringLiteral("camera"));
    EXPECT_GT(cameraTrack.appended.value_or(0), 0);
    EXPECT_TRUE(cameraTrack.hostStart.has_value());
    const media::MediaReader camera(QDir(session.bundlePath()).filePath(QStringLiteral("camera.mov")));
    ASSERT_TRUE(camera.info().video.has_value());
    // The camera movie has the size of the painted frames, whatever the size of the area recorded
    // beside it.
    EXPECT_EQ(camera.info().video->width, 640);
    EXPECT_EQ(camera.info().video->height, 360);
    const media::MediaReader screen(QDir(session.bundlePath()).filePath(QStringLiteral("screen.mov")));
    EXPECT_EQ(screen.info().video->width, 302);
    EXPECT_EQ(screen.info().video->height, 200);
}

// The window is 321 x 241 and the track 320 x 240: an odd width or height loses its last column or
// row.
TEST_F(RecordingSessionTest, RecordsOneWindowByItself)
{
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    orlentis::testing::TitledWindow window(QStringLiteral("Recorded"), QRect(1550, 780, 321, 241), 1);
    // The session looks the window up by its id, so it has to be in the list of sources before the
    // start.
    ASSERT_TRUE(window.waitUntilListed());
    RecordingSession session(
        RecordingOptions(RecordingOptions::Source::window(window.id()), false, std::nullopt, std::nullopt, 30, true, true), folder.path());
    ASSERT_FALSE(failureOf(session.start()));
    orlentis::testing::processEvents(500);
    const auto stopped = session.stop();
    ASSERT_FALSE(failureOf(stopped));
    const RecordingManifest manifest = *stopped.result();
    EXPECT_EQ(manifest.source.kind, QStringLiteral("window"));
    EXPECT_EQ(manifest.source.windowID, window.id());
    EXPECT_EQ(manifest.source.pixelSize, QSizeF(320, 240));
    const media::MediaReader screen(QDir(session.bundlePath()).filePath(QStringLiteral("screen.mov")));
    ASSERT_TRUE(screen.info().video.has_value());
    EXPECT_EQ(screen.info().video->width, 320);
    EXPECT_EQ(screen.info().video->height, 240);
    // Opens a second reader, because the one above is const and taking pictures from a reader
    // changes it.
    auto picture = media::MediaReader(QDir(session.bundlePath()).filePath(QStringLiteral("screen.mov"))).nextPicture();
    ASSERT_TRUE(picture.has_value());
    // Row 120 and column 160 are the middle of 320 x 240. A row is strides[0] bytes long, which
    // may be more than 320 x 4, so the row offset must use the stride; the column adds 160 x 4 =
    // 640 bytes.
    const uint8_t* centre = picture->data.data() + size_t(120 * picture->strides[0] + 160 * 4);
    // BGRA of the window's 0x884422, give or take the encoding.
    EXPECT_NEAR(centre[2], 0x88, 12);
    EXPECT_NEAR(centre[1], 0x44, 12);
    EXPECT_NEAR(centre[0], 0x22, 12);
}

// Each case records a window, changes it midway and then looks at the last picture in the file.
// Wrong scaling, a stale picture or rows read at the wrong length show up as the wrong colour at
// one of the points checked.
TEST_F(RecordingSessionTest, RecordedWindowKeepsUpWhenResizedOrMinimised)
{
    // A 320 × 240 window recorded, then changed and painted in a new colour:
    // the track keeps its size and shows the new colour where the window's
    // new picture lands (shrunk to fit when larger, at the top-left corner
    // on black when smaller), to its last column and row, not the last
    // picture before the change. At an odd width the window is grabbed less
    // its last column, in rows that are not a multiple of 64 bytes long.
    struct Case {
        const char* name;
        QSize size; // the window's new size
        bool minimise;
        // Given in pixels of the 320 x 240 track, not of the window.
        QRect picture; // where it lands in the track
    };
    // The odd sizes first lose a column and a row: 489 x 367 becomes 488 x 366, which is 4 to 3
    // and so fills the whole track, and 203 x 151 becomes 202 x 150, shown unscaled. Their rows
    // are 488 x 4 = 1952 and 202 x 4 = 808 bytes long, neither a multiple of 64, while 480 x 4 =
    // 1920 is one.
    const Case cases[] = {
        {"larger", QSize(480, 360), false, QRect(0, 0, 320, 240)},
        {"smaller", QSize(160, 120), false, QRect(0, 0, 160, 120)},
        {"larger, to an odd width", QSize(489, 367), false, QRect(0, 0, 320, 240)},
        {"smaller, to an odd width", QSize(203, 151), false, QRect(0, 0, 202, 150)},
        {"minimised and restored", QSize(320, 240), true, QRect(0, 0, 320, 240)},
    };
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    // Each case's window stays until the end: X would give the next one the
    // same id, which the window manager may still know at the old size.
    std::vector<std::unique_ptr<orlentis::testing::TitledWindow>> windows;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        windows.push_back(std::make_unique<orlentis::testing::TitledWindow>(QStringLiteral("Resized"), QRect(1300, 600, 320, 240), 1));
        // Refers to the window itself and not to its place in the vector, so it would stay valid
        // if the vector grew.
        auto& window = *windows.back();
        ASSERT_TRUE(window.waitUntilListed());
        RecordingSession session(
            RecordingOptions(RecordingOptions::Source::window(window.id()), false, std::nullopt, std::nullopt, 30, true, true),
            folder.path());
        ASSERT_FALSE(failureOf(session.start()));
        // Records at the old size and in the old colour first, so there is an earlier picture that
        // a stuck capture would go on showing.
        orlentis::testing::processEvents(400);
        if (c.minimise) {
            ASSERT_TRUE(window.minimise());
            // Keeps the window minimised for a while during the recording, so the capture has to
            // live through it and pick the window up again.
            orlentis::testing::processEvents(300);
            ASSERT_TRUE(window.restore());
        } else {
            ASSERT_TRUE(window.resize(c.size));
        }
        // Painted after the change, so the new colour can only come from a picture grabbed since
        // then.
        window.paint(0x2288cc);
        orlentis::testing::processEvents(800);
        const auto stopped = session.stop();
        ASSERT_FALSE(failureOf(stopped));

        media::MediaReader screen(QDir(session.bundlePath()).filePath(QStringLiteral("screen.mov")));
        ASSERT_TRUE(screen.info().video.has_value());
        EXPECT_EQ(screen.info().video->width, 320);
        EXPECT_EQ(screen.info().video->height, 240);
        // Reads the movie through to its end and keeps the latest picture; reading all of it also
        // means that the pictures after the change have to decode.
        std::optional<media::Picture> last;
        while (auto picture = screen.nextPicture())
            last = std::move(picture);
        ASSERT_TRUE(last.has_value());
        // The first of a pixel's four bytes: whole rows by the stride, then four bytes a column.
        auto pixel = [&](QPoint at) { return last->data.data() + size_t(at.y()) * last->strides[0] + size_t(at.x()) * 4; };
        // QRect counts its edges inclusively. For 320 x 240 the centre is 159, 119, the right
        // column 319 and the bottom row 239; for 202 x 150 they are 100, 74, 201 and 149. The edge
        // points are thus the last ones the picture covers.
        const QPoint centre = c.picture.center();
        for (const QPoint at : {centre, QPoint(c.picture.right(), centre.y()), QPoint(centre.x(), c.picture.bottom())}) {
            SCOPED_TRACE(::testing::Message() << "at " << at.x() << ", " << at.y());
            // BGRA of 0x2288cc, give or take the encoding.
            const uint8_t* bgra = pixel(at);
            EXPECT_NEAR(bgra[2], 0x22, 16);
            EXPECT_NEAR(bgra[1], 0x88, 16);
            EXPECT_NEAR(bgra[0], 0xcc, 16);
        }
        // The point 300, 220 lies outside both smaller pictures, 160 x 120 and 202 x 150. The sum
        // of its three colours may reach 59 and not just 0, since encoding does not keep black
        // exact.
        if (c.picture.width() < 320) {
            const uint8_t* outside = pixel(QPoint(300, 220));
            EXPECT_LT(outside[0] + outside[1] + outside[2], 60) << "black beside the smaller picture";
        }
    }
}

// Nobody calls stop() here: the session has to notice the loss of the window, complete the bundle
// by itself and then report.
TEST_F(RecordingSessionTest, WindowClosingStopsTheRecordingAndReportsIt)
{
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    // Held by a pointer so that the test can close the window in the middle of the recording by
    // destroying it.
    auto window = std::make_unique<orlentis::testing::TitledWindow>(QStringLiteral("Closing"), QRect(1600, 800, 200, 160), 1);
    ASSERT_TRUE(window->waitUntilListed());
    RecordingSession session(
        RecordingOptions(RecordingOptions::Source::window(window->id()), false, std::nullopt, std::nullopt, 30, true, true), folder.path());
    QString reported;
    session.onUnexpectedStop = [&](const std::exception& error) { reported = localizedDescription(error); };
    ASSERT_FALSE(failureOf(session.start()));
    orlentis::testing::processEvents(300);
    window.reset();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !reported.isEmpty(); }, 10000));
    // Checked without a further wait. By the time the callback has been called the state must be
    // finished and the files in place, so a listener may open the bundle straight away.
    EXPECT_EQ(session.state(), RecordingSession::State::finished) << "the bundle was completed first";
    EXPECT_TRUE(QFile::exists(QDir(session.bundlePath()).filePath(QStringLiteral("project.json"))));
    EXPECT_FALSE(QFile::exists(QDir(session.bundlePath()).filePath(QStringLiteral("recovery.json"))));
}

TEST_F(RecordingSessionTest, AFullDiskStopsTheRecordingAndKeepsWhatWasWritten)
{
    orlentis::testing::FullDisk disk;
    if (!disk.isValid())
        GTEST_SKIP() << "no way to make a disk full here";
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    orlentis::testing::ChangingWindow window(QRect(1500, 750, 400, 300));
    RecordingSession session(displayOptions(), disk.path());
    QString reported;
    // Keeps the full text meant for the user, folder included, which is longer than the reason
    // stored in the manifest.
    session.onUnexpectedStop = [&](const std::exception& error) { reported = localizedDescription(error); };
    ASSERT_FALSE(failureOf(session.start()));
    const QString bundle = session.bundlePath();
    const QString screen = QDir(bundle).filePath(QStringLiteral("screen.mov"));
    // A first fragment of picture reaches the disk, then the disk is full.
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return QFileInfo(screen).size() > 20000; }, 10000));
    orlentis::testing::processEvents(500);
    // Takes the movie's size as it is at this moment, so what has been written up to now stays and
    // what comes after meets the full disk.
    disk.fill(QFileInfo(screen).size());

    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !reported.isEmpty(); }, 10000))
        << "the recording went on silently (" << disk.kindName() << ")";
    EXPECT_EQ(session.state(), RecordingSession::State::finished);
    // The same sentence as for a start on a full disk, so the user reads one wording whenever the
    // disk gives out.
    EXPECT_EQ(reported,
        "The recording couldn\u2019t be written to \u201C" + disk.path() + "\u201D. "
            + writeFailureReason(disk.reportsNoSpace() ? ENOSPC : EFBIG));

    // The room the recording kept takes the manifest: the bundle is
    // finished on the full disk, and says why it stopped.
    const QDir dir(bundle);
    EXPECT_TRUE(dir.exists(QStringLiteral("project.json")));
    EXPECT_FALSE(dir.exists(QStringLiteral("recovery.json")));
    EXPECT_FALSE(dir.exists(RecordingManifest::reserveFile)) << "the room kept is given back";
    const RecordingManifest manifest = RecordingManifest::read(bundle);
    EXPECT_TRUE(manifest.finished);
    // The manifest keeps the cause alone, without the folder, and its wording follows the two ways
    // in which the test disk can run out.
    EXPECT_EQ(manifest.stopReason,
        disk.reportsNoSpace() ? "Recording stopped: the disk is full." : "Recording stopped: the file is too large for this disk.");
    // The disk is usable again before the movie is opened and measured.
    disk.release();
    const media::MediaReader movie(screen);
    ASSERT_TRUE(movie.info().video.has_value());
    EXPECT_GT(movie.info().duration, 1.0);
}

// What the user is told of a recording that stopped by itself, and what its
// manifest keeps: the cause alone, on one sentence.
TEST(RecordingSession, StopReasonSaysTheCauseInOneSentence)
{
    struct Case {
        QString cause;
        QString reason;
    };
    // The first letter goes to lower case after the colon when it begins an ordinary word, as The
    // does, but PipeWire and X server keep theirs. A cause that already begins with the prefix
    // must not get it a second time.
    const Case cases[] = {
        {"The display was disconnected.", "Recording stopped: the display was disconnected."},
        {"The recorded window is no longer available.", "Recording stopped: the recorded window is no longer available."},
        // Names keep their capitals; a missing full stop is added.
        {"PipeWire ended the screen stream", "Recording stopped: PipeWire ended the screen stream."},
        {"X server connection lost.", "Recording stopped: X server connection lost."},
        // Already the sentence: as it is.
        {"Recording stopped: the display was disconnected.", "Recording stopped: the display was disconnected."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecordingSession::stopReason(c.cause), c.reason) << c.cause.toStdString();

    // A failed write is told by its cause, not by the folder.
    const FileError full = RecordingSession::writeFailure(
        QStringLiteral("/rec/A.orrec"), FileError::fromErrno(QStringLiteral("Could not write /rec/A.orrec/screen.mov"), ENOSPC));
    // The error holds a folder, a file and an error number; of these just the meaning of ENOSPC
    // reaches the sentence.
    EXPECT_EQ(RecordingSession::stopReason(full), "Recording stopped: the disk is full.");
    EXPECT_EQ(RecordingSession::stopReason(Error(QStringLiteral("The desktop stopped sharing the screen."))),
        "Recording stopped: the desktop stopped sharing the screen.");
}

// What a recording notes of its losses, with every number in the locale's
// own digits (Arabic, Egypt, here): none Latin beside another script's.
TEST(RecordingSession, LossesAreToldInTheLocalesDigits)
{
    struct Case {
        const char* track;
        TrackWriter::Loss loss;
        QString text;
    };
    // The third number of a loss counts dropped pictures and the fourth holds seconds of dropped
    // sound. One picture takes the singular and twelve the plural, and the short track names
    // become words, as mic does with microphone.
    const Case cases[] = {
        {"screen", {0, 0, 1, 0}, "1 picture of the screen was dropped."},
        {"camera", {0, 0, 12, 0}, "12 pictures of the camera were dropped."},
        {"mic", {0, 0, 0, 0.25}, "0.25 s of the microphone’s sound was dropped."},
    };
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates), orlentis::testing::arabicLocale()}) {
        // Switches the locale for one pass of the loop. The expected text goes through
        // shownNumbers under the same locale, so the English sentences in the table serve both
        // passes.
        const orlentis::testing::ShownLocale shown(locale);
        for (const Case& c : cases)
            EXPECT_EQ(RecordingSession::lossIncident(c.track, c.loss), orlentis::testing::shownNumbers(c.text))
                << c.track << " in " << locale.name().toStdString();
    }
}

TEST(RecordingSession, BundleNameFromTheLocalTime)
{
    // Hours, minutes and seconds are padded to two digits and parted by dots: 9, 5 and 7 become
    // 09.05.07.
    EXPECT_EQ(RecordingSession::bundleName(QDateTime(QDate(2026, 3, 14), QTime(9, 5, 7))),
        QStringLiteral("Recording 2026-03-14 at 09.05.07.orrec"));
    // Runs without the fixture, since a session that is never started needs neither a display nor
    // a sound server.
    RecordingSession session(RecordingOptions(RecordingOptions::Source::display(1), false, std::nullopt, std::nullopt, 30, true, true),
        QStringLiteral("/tmp/nowhere"));
    // This name comes from the current time, so only its beginning and its ending can be known in
    // advance.
    EXPECT_TRUE(session.bundlePath().startsWith(QStringLiteral("/tmp/nowhere/Recording ")));
    EXPECT_TRUE(session.bundlePath().endsWith(QStringLiteral(".orrec")));
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/nowhere"))) << "nothing is created before the start";
    EXPECT_EQ(session.state(), RecordingSession::State::idle);
    EXPECT_FALSE(session.manifest().has_value());
    // Nothing to stop: the current (absent) manifest, and no change.
    auto stopped = session.stop();
    // Finished on return, with no wait: an idle session has nothing to wind up, and its stop must
    // not leave a caller waiting.
    EXPECT_TRUE(stopped.isFinished());
    EXPECT_FALSE(stopped.result().has_value());
    EXPECT_EQ(session.state(), RecordingSession::State::idle);
    session.pause();
    EXPECT_FALSE(session.isPaused()) << "pausing acts only while recording";
}

// At the lowest rates the settings offer, a recording lasts as long as it
// ran, not a frame or the grab's next tick longer, and its screen and sound
// tracks end together.
TEST_F(RecordingSessionTest, ALowRateRecordingLastsAsLongAsItRanAndItsTracksEndTogether)
{
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    orlentis::testing::ChangingWindow window(QRect(1500, 750, 400, 300), 250);
    // A frame lasts 1 s at the first rate and 0.5 s at the second, so a mistake of one frame is
    // far larger than the tolerances below.
    for (const int fps : {1, 2}) {
        SCOPED_TRACE(::testing::Message() << fps << " fps");
        RecordingSession session(
            RecordingOptions(RecordingOptions::Source::display(firstDisplay()), true, std::nullopt, std::nullopt, fps, true, true),
            folder.path());
        ASSERT_FALSE(failureOf(session.start()));
        // 2.7 s falls between two frames at either rate. A movie rounded up to its next frame
        // would last about 3 s and one cut at its last frame 2 or 2.5 s, all of them at least 0.2
        // s off.
        orlentis::testing::processEvents(2700);
        // Taken before stop() is called, because the recording has to end when it was asked to,
        // however long finishing the files takes.
        const double stoppedAt = PauseClock::hostNow();
        const auto stopped = session.stop();
        ASSERT_FALSE(failureOf(stopped));
        const RecordingManifest manifest = *stopped.result();
        const QDir dir(session.bundlePath());
        const media::MediaReader screen(dir.filePath(QStringLiteral("screen.mov")));
        const media::MediaReader system(dir.filePath(QStringLiteral("system.mov")));
        // The tracks may begin at different moments, so their lengths alone say little. Start plus
        // length gives each track's end on the host clock: a screen from 100.1 lasting 2.6 s and a
        // sound from 100.0 lasting 2.7 s both end at 102.7.
        const double screenStart = *manifest.tracks.value(QStringLiteral("screen")).hostStart;
        const double systemStart = *manifest.tracks.value(QStringLiteral("system")).hostStart;
        EXPECT_NEAR(screenStart + screen.info().duration, stoppedAt, 0.05) << "the screen ends at the stop";
        EXPECT_NEAR(systemStart + system.info().duration, screenStart + screen.info().duration, 0.03) << "the tracks end together";
    }
}
