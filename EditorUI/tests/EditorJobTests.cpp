// The editor's jobs with fake transcriber and exporter: refusal while one
// runs, names through the output policy, cancellation and closing the window.
#include "EditorUI/testing/EditorFixtures.h"

#include "EditorKit/speech/Transcriber.h"
#include "OrlentisUI/JobRow.h"
#include "testsupport/FullDisk.h"

#include <atomic>
#include <cstring>
#include <future>
#include <mutex>

using namespace orlentis;
using namespace orlentis::editortest;

namespace {

// Two words 0.1 seconds apart. The argument replaces just the first, so sampleTranscript("after")
// reads "after world" and a test can tell which transcript ended up in the model or on disk.
Transcript sampleTranscript(const QString& word = "hello")
{
    Transcript transcript;
    transcript.locale = "en-US";
    transcript.words = {Transcript::Word {word, 1.0, 1.5}, Transcript::Word {"world", 1.6, 2.0}};
    return transcript;
}

// A null job counts as unfinished, so a wait on a job that is missing or was deleted runs into its
// timeout instead of reading through a null pointer.
bool finished(const Job* job)
{
    return job && job->state().isFinished();
}

} // namespace

// The fake exporter blocks on a gate, which keeps the first job running for as long as the test
// needs to make its second request. Opening the gate then lets that job end, and later exports
// pass straight through.
TEST(EditorJobs, ExportIsRefusedWhileOneRunsAndNamedByFormat)
{
    BundleFolder bundle;
    FakeServices fakes;
    QUndoStack stack;
    QTemporaryDir out;
    auto gate = std::make_shared<Gate>();
    // A failed ASSERT returns from the test before it reaches gate->open(), and an exporter still
    // waiting on the gate would then be stuck.
    const OpenOnExit openOnExit {gate};
    EditorServices services = fakes.make();
    services.exportPolicy = [&] { return OutputPolicy(OutputPolicy::Destination::inFolder(out.path()), out.path()); };
    // Atomic because the exporter can run on another thread than the one that reads the count at
    // the end.
    std::atomic<int> runs {0};
    // The gate is captured by value, so this function shares ownership of it, while the counter is
    // captured by reference and has to outlive the runs.
    services.exportRecording = [&, gate](const QString&, const EditModel&, const ExportSettings&,
                                   const QString& destination, std::shared_ptr<const SceneResources>,
                                   const std::function<void(double)>& progress, const CancellationToken&) {
        ++runs;
        gate->future.wait();
        progress(0.5);
        QFile file(destination);
        file.open(QIODevice::WriteOnly);
        return destination;
    };
    fakes.builds.finishAtOnce = true;
    EditorModel model(OpenedRecording::read(bundle.path), EditModel(10, true, Background::none()),
        nullptr, &stack, services);

    model.setSettings({ExportSettings::Format::gif, ExportSettings::Size::hd, 15});
    model.jobs().exportMovie();
    Job* first = model.jobs().exportJob();
    ASSERT_TRUE(first);
    // The gate is still closed, so the first job cannot have succeeded yet. Refusal shows as
    // exportJob() still returning the same pointer, with no second job put in its place.
    model.jobs().exportMovie();
    EXPECT_EQ(model.jobs().exportJob(), first);
    EXPECT_EQ(first->title(), "Export Demo");
    EXPECT_EQ(first->toolID(), "video.record-screen");
    gate->open();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return finished(first); }));
    ASSERT_EQ(first->state().kind(), Job::State::Kind::succeeded) << first->state().message().toStdString();
    // The format decides both the kind of artifact and the file extension: a GIF counts as an
    // image and becomes Demo.gif, while the MOV below counts as a video and becomes Demo.mov.
    EXPECT_EQ(first->outputs().value(0).kind, ArtifactKind::image);
    EXPECT_EQ(first->outputs().value(0).url, out.filePath("Demo.gif"));

    // The first job has finished, so it no longer blocks a new one. The same model accepts this
    // export and replaces the job it reports.
    model.setSettings({ExportSettings::Format::mov, ExportSettings::Size::hd});
    model.jobs().exportMovie();
    ASSERT_NE(model.jobs().exportJob(), first);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return finished(model.jobs().exportJob()); }));
    EXPECT_EQ(model.jobs().exportJob()->outputs().value(0).kind, ArtifactKind::video);
    EXPECT_EQ(model.jobs().exportJob()->outputs().value(0).url, out.filePath("Demo.mov"));
    // Three calls to exportMovie() but two runs: the refused one did not reach the exporter.
    EXPECT_EQ(runs, 2);
}

TEST(EditorJobs, CaptionExportsAreNumberedByTheOutputPolicy)
{
    BundleFolder bundle;
    FakeServices fakes;
    QUndoStack stack;
    QTemporaryDir out;
    EditorServices services = fakes.make();
    services.exportPolicy = [&] { return OutputPolicy(OutputPolicy::Destination::inFolder(out.path()), out.path()); };
    EditorModel model(OpenedRecording::read(bundle.path), EditModel(10, true, Background::none()),
        nullptr, &stack, services);

    model.jobs().exportCaptions(Subtitles::Format::srt); // no transcript: nothing
    EXPECT_EQ(model.jobs().subtitleJob(), nullptr);
    Transcript silent = sampleTranscript();
    silent.words.clear();
    model.setTranscript(silent);
    model.jobs().exportCaptions(Subtitles::Format::srt); // nothing said: no empty file
    EXPECT_EQ(model.jobs().subtitleJob(), nullptr);
    // The refusals must leave no trace in the folder, since a leftover Demo.srt would also shift
    // the numbering checked below.
    EXPECT_EQ(QDir(out.path()).entryList(QDir::Files), QStringList());

    model.setTranscript(sampleTranscript());
    model.jobs().exportCaptions(Subtitles::Format::srt);
    // subtitleJob() gives the latest job, so the first pointer has to be taken before the second
    // export replaces it. Nothing waits between the two calls, so the two jobs may overlap and
    // must still get different file names.
    Job* first = model.jobs().subtitleJob();
    model.jobs().exportCaptions(Subtitles::Format::srt); // never refused
    Job* second = model.jobs().subtitleJob();
    ASSERT_NE(first, second);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return finished(first) && finished(second); }));
    QStringList names;
    for (Job* job : {first, second}) {
        ASSERT_EQ(job->state().kind(), Job::State::Kind::succeeded) << job->state().message().toStdString();
        EXPECT_EQ(job->outputs().value(0).kind, ArtifactKind::text);
        names.append(QFileInfo(*job->outputs().value(0).url).fileName());
    }
    // Sorting keeps the check independent of which job got the plain name. A space (0x20) orders
    // before a full stop (0x2E), so "Demo (1).srt" comes before "Demo.srt".
    names.sort();
    EXPECT_EQ(names, QStringList({"Demo (1).srt", "Demo.srt"}));
    QFile file(out.filePath("Demo.srt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // These three bytes are the UTF-8 byte order mark, which the subtitle file must not begin
    // with.
    EXPECT_FALSE(text.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(text.contains("hello world"));
}

// Captions saved into a folder whose disk is really full: the job says why in
// the words every tool uses, with the system's as details, and leaves nothing.
TEST(EditorJobs, CaptionsOnAFullDiskSayWhyTheyCouldNotBeWritten)
{
    BundleFolder bundle;
    FakeServices fakes;
    QUndoStack stack;
    orlentis::testing::FullDisk disk(8 << 20);
    if (!disk.isValid())
        GTEST_SKIP() << "no way to fill a disk here";
    EditorServices services = fakes.make();
    services.exportPolicy = [&] { return OutputPolicy(OutputPolicy::Destination::inFolder(disk.path()), disk.path()); };
    EditorModel model(OpenedRecording::read(bundle.path), EditModel(10, true, Background::none()),
        nullptr, &stack, services);
    model.setTranscript(sampleTranscript());
    // The disk is filled once the recording is open and the transcript is set, just before the
    // export, so the caption file is what meets the lack of space.
    disk.fill(0);
    model.jobs().exportCaptions(Subtitles::Format::vtt);
    Job* job = model.jobs().subtitleJob();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return finished(job); }));
    // Space is given back after the job has ended. Releasing it sooner could let the write succeed
    // and the expected failure would not appear.
    disk.release();
    // The full disk can show up as either of two system errors, ENOSPC for no space left or EFBIG
    // for a file too large. The message and the details are both checked against the one that
    // applies.
    const int cause = disk.reportsNoSpace() ? ENOSPC : EFBIG;
    ASSERT_EQ(job->state().kind(), Job::State::Kind::failed);
    EXPECT_EQ(job->state().message(), "The captions couldn’t be written. " + writeFailureReason(cause));
    EXPECT_TRUE(job->state().details().contains(QString::fromLocal8Bit(std::strerror(cause))))
        << job->state().details().toStdString();
    // Hidden files are listed too, so a partly written temporary file with a dot name would also
    // be caught.
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::Files | QDir::Hidden), QStringList()) << "left behind";
}

// Each outcome starts from a bundle that already holds the "before" transcript, while the fake
// transcriber returns "after". Whichever word is found at the end, in the file and in the model,
// shows whether the result was kept.
TEST(EditorJobs, TranscriptionOutcomes)
{
    // A cancelled or refused transcription leaves transcript.json as it was.
    enum class Outcome { cancelled,
        denied,
        succeeded };
    for (Outcome outcome : {Outcome::cancelled, Outcome::denied, Outcome::succeeded}) {
        BundleFolder bundle;
        // Saved before the recording is opened, so that the model starts with this transcript.
        sampleTranscript("before").save(bundle.path);
        FakeServices fakes;
        QUndoStack stack;
        auto gate = std::make_shared<Gate>();
        const OpenOnExit openOnExit {gate};
        EditorServices services = fakes.make();
        services.speechPermission = [outcome] { return outcome != Outcome::denied; };
        // The cancellation token is ignored and "after" is returned even when the job was
        // cancelled, so the job itself has to discard a result that arrives too late.
        services.transcribe = [gate](const QString&, const QString& locale, const std::function<void(double)>& progress,
                                  const CancellationToken&) {
            gate->future.wait();
            progress(0.5);
            return sampleTranscript("after");
        };
        fakes.builds.finishAtOnce = true;
        EditorModel model(OpenedRecording::read(bundle.path), EditModel(10, true, Background::none()),
            nullptr, &stack, services);
        ASSERT_EQ(model.transcript(), sampleTranscript("before"));
        model.jobs().transcribe();
        Job* job = model.jobs().transcribeJob();
        EXPECT_EQ(job->title(), "Transcribe Demo");
        model.jobs().transcribe();
        EXPECT_EQ(model.jobs().transcribeJob(), job); // refused while it runs
        if (outcome == Outcome::cancelled) {
            // Cancelling waits until the job has its task, so that work already under way is what
            // gets cancelled. It also comes before the gate opens, otherwise the transcription
            // could finish first and succeed.
            ASSERT_TRUE(orlentis::testing::waitUntil([&] { return job->hasTask(); }));
            job->cancel();
        }
        gate->open();
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return finished(job); }));
        const auto kind = job->state().kind();
        switch (outcome) {
        case Outcome::cancelled:
            EXPECT_EQ(kind, Job::State::Kind::cancelled);
            break;
        case Outcome::denied:
            EXPECT_EQ(kind, Job::State::Kind::failed);
            EXPECT_EQ(job->state().message(), Transcriber::Failure::notAuthorized().message());
            break;
        case Outcome::succeeded:
            EXPECT_EQ(kind, Job::State::Kind::succeeded);
            // The job's text output is the words joined by spaces, here "after" and "world".
            EXPECT_EQ(job->outputs().value(0).text, "after world");
            break;
        }
        const bool changed = outcome == Outcome::succeeded;
        // The saved file and the model's copy are checked separately, as one could change without
        // the other.
        EXPECT_EQ(Transcript::load(bundle.path), sampleTranscript(changed ? "after" : "before"));
        EXPECT_EQ(model.transcript(), sampleTranscript(changed ? "after" : "before"));
        EXPECT_EQ(model.transcriptLines().isEmpty(), false);
    }
}

TEST(EditorJobs, TheTranscriptionsJobRowSaysWhatItFound)
{
    // Words found: the row shows them; none: it says so, with no link to a
    // folder, as no file was made.
    for (const bool speech : {true, false}) {
        SCOPED_TRACE(speech);
        BundleFolder bundle;
        FakeServices fakes;
        QUndoStack stack;
        EditorServices services = fakes.make();
        services.transcribe = [speech](const QString&, const QString& locale, const std::function<void(double)>&,
                                  const CancellationToken&) {
            Transcript transcript = sampleTranscript();
            // A recording without speech gives a transcript with no words, which still counts as
            // success and not as a failure.
            if (!speech)
                transcript.words.clear();
            return transcript;
        };
        fakes.builds.finishAtOnce = true;
        EditorModel model(OpenedRecording::read(bundle.path), EditModel(10, true, Background::none()),
            nullptr, &stack, services);
        model.jobs().transcribe();
        Job* job = model.jobs().transcribeJob();
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return finished(job); }));
        ASSERT_EQ(job->state().kind(), Job::State::Kind::succeeded) << job->state().message().toStdString();
        EXPECT_EQ(JobRow::stateText(*job), speech ? "hello world" : "No speech was found in this recording.");
        EXPECT_EQ(JobRow::action(*job), JobRow::Action::none);
        // The model holds a transcript in both cases. One with an empty word list means the
        // recording was transcribed and nothing was said, which differs from having no transcript
        // at all.
        ASSERT_TRUE(model.transcript());
        EXPECT_EQ(model.transcript()->words.isEmpty(), !speech);
    }
}

TEST(EditorJobs, ClosingTheWindowLeavesTheJobRunning)
{
    BundleFolder bundle;
    FakeServices fakes;
    auto gate = std::make_shared<Gate>();
    const OpenOnExit openOnExit {gate};
    EditorServices services = fakes.make();
    services.transcribe = [gate](const QString&, const QString&, const std::function<void(double)>&,
                              const CancellationToken&) {
        gate->future.wait();
        return sampleTranscript("late");
    };
    fakes.builds.finishAtOnce = true;
    // Both objects are on the heap so that the test can destroy them midway, while the
    // transcription is still held at the gate.
    auto stack = std::make_unique<QUndoStack>();
    auto model = std::make_unique<EditorModel>(OpenedRecording::read(bundle.path),
        EditModel(10, true, Background::none()), nullptr, stack.get(), services);
    model->jobs().transcribe();
    // A QPointer turns null if the job is deleted along with the model. The wait below would then
    // fail cleanly instead of using a dangling pointer.
    QPointer<Job> job = model->jobs().transcribeJob();
    // The model goes before the undo stack, because it was given a raw pointer to that stack.
    model.reset();
    stack.reset();
    // Opened once the model and the stack are gone, so the transcription ends with no editor left
    // to receive it.
    gate->open();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return finished(job); }));
    EXPECT_EQ(job->state().kind(), Job::State::Kind::succeeded);
    // The result must reach the bundle without the model's help, so it is read back from disk.
    EXPECT_EQ(Transcript::load(bundle.path), sampleTranscript("late"));
}
