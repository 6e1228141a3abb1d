// The inspector's whole road on a real recording made on the test X server:
// open it in an editor model, set a gradient background, add a zoom, mute a
// stretch, transcribe with the installed recogniser, save captions and export
// an MP4; both files land next to the recording and their times agree.
#include "EditorUI/testing/InspectorFixture.h"
#include "RecorderKit/testing/RecordingTestSupport.h"

#include "MediaKit/MediaReader.h"
#include "EditorUI/EditorLoader.h"
#include "EditorUI/EditorServices.h"
#include "inspector/AudioPanel.h"
#include "inspector/BackgroundPanel.h"
#include "inspector/ExportPanel.h"
#include "inspector/InspectorSegments.h"
#include "inspector/TranscriptPanel.h"
#include "inspector/ZoomPanel.h"
#include "RecorderUI/RecorderModel.h"
#include "testsupport/TestSupport.h"

#include <QAbstractButton>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

// Raw samples without a header, so the player has to be told rate, channels and format below.
const QString speechClip = QStringLiteral("/usr/share/pocketsphinx/test/data/goforward.raw");

// The end of the last cue of an SRT file, in seconds.
std::optional<double> lastCueEnd(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The hours, minutes, seconds and milliseconds after the arrow, which are the end of a cue;
    // the start before the arrow is not captured.
    static const QRegularExpression cue(QStringLiteral("--> (\\d+):(\\d+):(\\d+),(\\d+)"));
    std::optional<double> end;
    auto matches = cue.globalMatch(QString::fromUtf8(file.readAll()));
    while (matches.hasNext()) {
        const auto m = matches.next();
        // Each match overwrites the one before, so the last cue in the file wins, and a file
        // without cues leaves nullopt. "--> 00:01:02,500" gives 0 + 60 + 2 + 0.5 = 62.5; dividing
        // by 1000.0 keeps the milliseconds.
        end = m.captured(1).toInt() * 3600 + m.captured(2).toInt() * 60 + m.captured(3).toInt() + m.captured(4).toInt() / 1000.0;
    }
    return end;
}

} // namespace

// The stages build on one another: the recorded bundle is loaded into a model, the edits go into
// that model, and transcript, captions and movie are made from it. ASSERT is used where a later
// stage could not go on without the result.
TEST(InspectorRoad, RecordingToCaptionsAndMovie)
{
    if (!haveDisplayAndSound())
        GTEST_SKIP() << "needs the test X server and sound server";
    // A machine without the clip or the player skips the test instead of failing it.
    if (!QFile::exists(speechClip) || QStandardPaths::findExecutable(QStringLiteral("pacat")).isEmpty())
        GTEST_SKIP() << "needs pocketsphinx-testdata and pacat";
    PermissionGuard permissions(std::make_shared<FixedPermissions>());
    ChangingWindow changing(QRect(100, 100, 400, 300));

    // A recording of the screen and of the computer's sound while it speaks.
    QTemporaryDir settingsFolder;
    RecorderModel::Environment environment = RecorderModel::Environment::system();
    // Keeps the choices set below in a temporary folder, out of the user's own settings.
    environment.settings = std::make_shared<QSettings>(settingsFolder.filePath("settings.ini"), QSettings::IniFormat);
    environment.openEditor = [](const QString&) {};
    environment.ownWindows = [] { return QList<QWidget*>(); };
    environment.makeStatusItem = [](RecordingStatusItem::Actions actions) {
        return RecordingStatusItem::invisible(std::move(actions));
    };
    RecorderModel recorder(std::move(environment));
    recorder.choices().setCountdown(0);
    recorder.choices().setMicrophoneID(QString());
    recorder.choices().setSystemAudio(true);
    recorder.choices().setFps(30);
    recorder.choices().setMode(RecorderModel::Mode::display);
    MainTask refresh = recorder.sources().refreshSources();
    ASSERT_TRUE(waitUntil([&] { return refresh.isFinished(); }, 10000));
    ASSERT_TRUE(recorder.sources().hasSource());
    recorder.startRecording();
    // An error ends the wait too, so a failed start is reported by the next assertion instead of
    // after 20 seconds.
    ASSERT_TRUE(waitUntil([&] { return recorder.phase().is(RecorderModel::Phase::Kind::recording) || recorder.errorMessage(); }, 20000));
    ASSERT_FALSE(recorder.errorMessage()) << recorder.errorMessage()->toStdString();
    // Leaves about half a second of recording before the clip starts. The mute at 0.1 falls before
    // the speech because of it, and the check that the last caption ends after 0.5 relies on it.
    processEvents(500);
    QProcess speaker;
    speaker.start(QStringLiteral("pacat"), {QStringLiteral("--raw"), QStringLiteral("--rate=16000"), QStringLiteral("--channels=1"), QStringLiteral("--format=s16le"), speechClip});
    ASSERT_TRUE(waitUntil([&] { return speaker.state() == QProcess::NotRunning; }, 20000));
    // Keeps recording a little after the player has exited, so the end of the speech is not cut
    // off.
    processEvents(800);
    recorder.stopRecording();
    ASSERT_TRUE(waitUntil([&] { return recorder.phase().is(RecorderModel::Phase::Kind::idle); }, 30000));
    ASSERT_TRUE(recorder.lastRecording());
    const QString bundle = recorder.lastRecording()->bundlePath;

    // Opened in an editor model with the real services; exports go next to it.
    JobEngine engine(OutputPolicy(OutputPolicy::Destination::nextToInput(), settingsFolder.path()));
    EditorServices services = EditorServices::standard();
    services.settings = std::make_shared<QSettings>(settingsFolder.filePath("editor.ini"), QSettings::IniFormat);
    // A null sound output: the model has to load and export without a playback device.
    services.soundOutput = [] { return std::unique_ptr<SoundOutput>(); };
    services.jobEngine = &engine;
    // The folder that holds the bundle; the export policy gets it by value, and the two output
    // files are looked for there at the end.
    const QString folder = QFileInfo(bundle).absolutePath();
    services.exportPolicy = [folder] { return OutputPolicy(OutputPolicy::Destination::nextToInput(), folder); };
    QUndoStack undo;
    QObject context;
    std::unique_ptr<EditorModel> model;
    QString loadError;
    bool loaded = false;
    // The result comes through the callback, which sets loaded for a failure as well. A null model
    // after the wait therefore means that loading failed, and loadError says why.
    EditorLoader::load(bundle, &undo, services, &context, [&](EditorLoader::LoadResult result) {
        model = std::move(result.model);
        loadError = result.errorMessage;
        loaded = true;
    });
    ASSERT_TRUE(waitUntil([&] { return loaded; }, 60000));
    ASSERT_TRUE(model) << loadError.toStdString();
    ASSERT_TRUE(model->hasAudio());

    {
        BackgroundPanel background(*model);
        // The panel is gone at the end of this block, so the change has to live on in the model
        // and its undo stack.
        background.gradientSwatches()[1]->click(); // Sunset
    }
    {
        ZoomPanel zoom(*model);
        model->seek(0.5);
        zoom.addButton()->click();
    }
    EditModel muted = model->edit();
    // Changes a local EditModel; the model takes it over with the commit, under the name the undo
    // stack shows.
    muted.mute(0.1, 0.3);
    model->commands().commit(muted, QStringLiteral("Mute"));
    // Index 0 is the oldest command. QUndoStack gives an empty text for an index out of range, so
    // a step that pushed no command fails here rather than crashing.
    EXPECT_EQ(QStringList({undo.text(0), undo.text(1), undo.text(2)}), QStringList({"Change Background", "Add Zoom", "Mute"}));

    TranscriptPanel transcript(*model);
    // The list has the locale with a hyphen, the second argument with an underscore as
    // QLocale::name() writes it; the two spellings must be matched.
    transcript.loadLocales({QStringLiteral("en-US")}, QStringLiteral("en_US"));
    transcript.transcribeButton()->click();
    // The job may still be null after the click, hence the test of the pointer before its state. A
    // failed job is finished too, so success is asserted separately.
    ASSERT_TRUE(waitUntil([&] { return model->jobs().transcribeJob() && model->jobs().transcribeJob()->state().isFinished(); }, 120000));
    ASSERT_EQ(model->jobs().transcribeJob()->state().kind(), Job::State::Kind::succeeded) << model->jobs().transcribeJob()->state().message().toStdString();
    ASSERT_TRUE(model->transcript());
    EXPECT_FALSE(model->transcript()->words.isEmpty()) << "the recogniser heard nothing";
    processEvents(50);
    transcript.saveButtons()[0]->click(); // SRT
    // Waits for the end of the job without asking how it ended; the existence of the .srt file
    // below shows whether it worked.
    ASSERT_TRUE(waitUntil([&] { return model->jobs().subtitleJob() && model->jobs().subtitleJob()->state().isFinished(); }, 30000));

    ExportPanel exporter(*model);
    // Set in the model after the panel was built, so the click has to export with the model's
    // current settings.
    model->setSettings(ExportSettings(ExportSettings::Format::mp4, ExportSettings::Size::hd, 30));
    exporter.exportButton()->click();
    ASSERT_TRUE(waitUntil([&] { return model->jobs().exportJob() && model->jobs().exportJob()->state().isFinished(); }, 240000));
    ASSERT_EQ(model->jobs().exportJob()->state().kind(), Job::State::Kind::succeeded) << model->jobs().exportJob()->state().message().toStdString();
    processEvents(50);
    screenshot(&exporter, QStringLiteral("inspector-road-export"), {340, 700});

    // completeBaseName() cuts at the last dot, so a bundle name with dots inside keeps them:
    // "a.b.orrec" gives "a.b".
    const QString name = QFileInfo(bundle).completeBaseName();
    const QString movie = folder + QLatin1Char('/') + name + QStringLiteral(".mp4");
    const QString captions = folder + QLatin1Char('/') + name + QStringLiteral(".srt");
    ASSERT_TRUE(QFile::exists(movie));
    ASSERT_TRUE(QFile::exists(captions));
    EXPECT_EQ(exporter.resultPath(), movie);
    const double movieSeconds = media::MediaReader::probe(movie).duration;
    // The movie must last as long as the edited timeline, not the raw recording. 0.15 s is 4.5
    // frames at 30 fps.
    EXPECT_NEAR(movieSeconds, model->edit().outputDuration(), 0.15);
    const std::optional<double> lastCaption = lastCueEnd(captions);
    ASSERT_TRUE(lastCaption);
    // Captions must not run past the picture: for a movie of 4.00 s the last cue may end at 4.05
    // at the latest.
    EXPECT_LE(*lastCaption, movieSeconds + 0.05);
    EXPECT_GT(*lastCaption, 0.5);
    model->close();
}
