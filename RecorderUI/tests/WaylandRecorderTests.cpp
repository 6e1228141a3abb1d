// The recorder on a real Wayland desktop (the headless sway, PipeWire and
// ScreenCast portal of scripts/run-tests.sh): the desktop's source dialog
// comes first and the countdown only once the user has chosen; the choice is
// the one recorded; a user who cancels the dialog gets the recorder back,
// idle, with no countdown and no bundle.
#include "RecorderKit/testing/WaylandTestSession.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecorderUI/RecorderModel.h"
#include "testsupport/TestSupport.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orlentis;
using orlentis::testing::WaylandTestSession;
using Kind = RecorderModel::Phase::Kind;

namespace {

// When the portal answered ScreenCast.Start (the answer that carries the
// streams), in milliseconds of `clock`; seen on the session bus beside the
// recorder's own subscription.
class StartAnswers : public QObject {
    Q_OBJECT
public:
    explicit StartAnswers(const QElapsedTimer& clock)
        : m_clock(clock)
    {
        subscribed = QDBusConnection::sessionBus().connect(QString(), QString(),
            QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
            SLOT(handleResponse(QDBusMessage)));
    }

    bool subscribed = false;
    QList<qint64> times;

private slots:
    void handleResponse(const QDBusMessage& message)
    {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() < 2 || arguments[0].toUInt() != 0)
            return;
        const QVariantMap results = qdbus_cast<QVariantMap>(arguments[1].value<QDBusArgument>());
        if (results.contains(QStringLiteral("streams")))
            times.append(m_clock.elapsed());
    }

private:
    const QElapsedTimer& m_clock;
};

class WaylandRecorder : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = WaylandTestSession::join())
            GTEST_SKIP() << missing->toStdString();
        WaylandTestSession::setChooserRefuses(false);
        // No choice kept from an earlier test: the desktop's dialog asks.
        QSettings kept;
        kept.remove(QStringLiteral("record.screenCastRestoreToken.display"));
        kept.remove(QStringLiteral("record.screenCastRestoreToken.window"));

        RecorderModel::Environment environment = RecorderModel::Environment::system();
        environment.settings = std::make_shared<QSettings>(folder.filePath("settings.ini"), QSettings::IniFormat);
        environment.ownWindows = [] { return QList<QWidget*>(); };
        environment.openEditor = [this](const QString& bundle) { opened.append(bundle); };
        environment.recordingsFolder = [this] { return recordings(); };
        model = std::make_unique<RecorderModel>(std::move(environment));
        model->choices().setMicrophoneID(QString());
        model->choices().setSystemAudio(false);
        clock.start();
        QObject::connect(model.get(), &RecorderModel::phaseChanged, [this] {
            if (model->phase().is(Kind::countdown))
                countdownShown.append(clock.elapsed());
        });

        MainTask refresh = model->sources().refreshSources();
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return refresh.isFinished(); }, 10000));
        ASSERT_TRUE(model->choosesInSystemDialog());
        ASSERT_TRUE(model->sources().hasSource()) << model->errorMessage().value_or("no source").toStdString();
    }
    void TearDown() override { WaylandTestSession::setChooserRefuses(false); }

    QString recordings() const { return folder.filePath("Recordings"); }

    // Starts a recording, lets it record for a moment and stops it; false
    // when it never got to record.
    bool recordBriefly()
    {
        MainTask start = model->startRecording();
        if (!orlentis::testing::waitUntil([&] { return start.isFinished(); }, 30000))
            return false;
        if (!model->phase().is(Kind::recording))
            return false;
        orlentis::testing::processEvents(500);
        MainTask stop = model->stopRecording();
        return orlentis::testing::waitUntil([&] { return stop.isFinished() && model->phase().is(Kind::idle); }, 30000);
    }

    QTemporaryDir folder;
    QStringList opened;
    std::unique_ptr<RecorderModel> model;
    QElapsedTimer clock;
    QList<qint64> countdownShown; // when each countdown number came up
};

TEST_F(WaylandRecorder, TheDialogIsAnsweredBeforeTheCountdownAndItsChoiceIsRecorded)
{
    StartAnswers answers(clock);
    ASSERT_TRUE(answers.subscribed);
    model->choices().setCountdown(1);
    // A changing screen: a desktop may send a new stream of a still one nothing.
    orlentis::testing::WaylandPainter painter(200);
    ASSERT_TRUE(painter.waitForPaints(1)) << "the painter client did not show its window";

    // The first recording asks in the dialog; the countdown follows its answer.
    ASSERT_TRUE(recordBriefly()) << model->errorMessage().value_or("did not record").toStdString();
    ASSERT_EQ(countdownShown.size(), 1);
    ASSERT_EQ(answers.times.size(), 1) << "one source dialog, and no second one for the recording";
    EXPECT_LT(answers.times[0], countdownShown[0]) << "the countdown ran before the desktop's dialog was answered";

    // The next one restores that choice without a dialog (it would refuse
    // now), and looks the same: the countdown, then the recording.
    WaylandTestSession::setChooserRefuses(true);
    ASSERT_TRUE(recordBriefly()) << model->errorMessage().value_or("did not record").toStdString();
    ASSERT_EQ(countdownShown.size(), 2);
    ASSERT_EQ(answers.times.size(), 2);
    EXPECT_LT(answers.times[1], countdownShown[1]);

    ASSERT_EQ(opened.size(), 2);
    for (const QString& bundle : opened) {
        const RecordingManifest manifest = RecordingManifest::read(bundle);
        EXPECT_TRUE(manifest.finished) << bundle.toStdString();
        ASSERT_TRUE(manifest.tracks.contains(QStringLiteral("screen")));
        EXPECT_GE(manifest.tracks.value(QStringLiteral("screen")).appended.value_or(0), 1) << bundle.toStdString();
    }
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(WaylandRecorder, CancellingTheSourceDialogLeavesTheRecorderIdleWithNoCountdownAndNoBundle)
{
    WaylandTestSession::setChooserRefuses(true);
    model->choices().setCountdown(3);
    int overlays = 0;
    QObject::connect(model.get(), &RecorderModel::countdownOverlayChanged, [&] { overlays += model->countdownOverlay() ? 1 : 0; });

    MainTask start = model->startRecording();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return start.isFinished(); }, 20000));
    EXPECT_TRUE(countdownShown.isEmpty()) << "counted down to a source the user never chose";
    EXPECT_EQ(overlays, 0);
    EXPECT_TRUE(model->phase().is(Kind::idle));
    EXPECT_FALSE(model->isBusy());
    EXPECT_FALSE(model->session());
    EXPECT_FALSE(model->errorMessage()) << model->errorMessage()->toStdString();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(QDir(recordings()).isEmpty());
}

} // namespace

#include "WaylandRecorderTests.moc"
