// What closing an editor window leaves in its recording: nothing that an
// edit set aside, an export running on, or a preset (by whatever path it
// was saved) still needs goes; what nothing holds does. On recordings
// written by the recorder's own writers.
#include "EditorUI/testing/EditorFixtures.h"

#include "EditorKit/export/RecordingExporter.h"
#include "EditorKit/session/EditSession.h"
#include "EditorKit/testing/OneColourPicture.h"
#include "EditorUI/presets/SharedPresets.h"
#include "MediaKit/MediaReader.h"
#include "MediaKit/testing/TestMovie.h"
#include "RecordingBundle/BundleKeeper.h"

#include <QStandardPaths>
#include <cmath>
#include <optional>
#include <pwd.h>
#include <unistd.h>

using namespace orlentis;
using namespace orlentis::editortest;

namespace {

// A small recording without sound of its own: whatever the export plays
// comes from the sound added in the editor.
void writeSilentRecording(const QString& bundle)
{
    orlentis::testing::writeRecordedBundle(
        bundle, {.seconds = 2, .fps = 15, .screenSize = {320, 180}, .mic = false, .camera = false});
}

// The fakes, but with the edit opened as the editor opens it (an
// unreadable one set aside), the recording's own resources and sounds
// measured for real.
EditorServices realOpening(FakeServices& fakes)
{
    fakes.builds.finishAtOnce = true;
    EditorServices services = fakes.make();
    services.loadEdit = [](const QString& bundle, EditSession::Access access) { return EditSession::loadEdit(bundle, access); };
    services.loadResources = [](const OpenedRecording& recording) { return SceneResources(recording); };
    services.soundDuration = [](const QString& path) { return media::MediaReader::probe(path).duration; };
    return services;
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

} // namespace

// An edit that could not be read is set aside for the user to recover; the
// pictures and sounds it names stay when the window closes, whether the
// file is JSON this version cannot read or no JSON at all. A picture
// nothing names goes.
TEST(EditorClosing, AnEditSetAsideKeepsItsFiles)
{
    struct Case {
        const char* name;
        QByteArray edit;
    };
    const Case cases[] {
        {"not an edit",
            R"({"sourceDuration": 2, "segments": [], "pointer": {"clickEffect": "sparkle"},
                "background": {"fill": {"kind": "image", "path": "backgrounds/Sky.png"}},
                "audio": {"clips": [{"file": "audio/Tone.m4a"}]}})"},
        {"cut short", R"({"background": {"fill": {"kind": "image", "path": "backgrounds/Sky.png"}}, "audio": {"clips": [{"file": "audio/Tone.m4a"}, {"fi)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString bundle = dir.filePath("Demo.orrec");
        writeSilentRecording(bundle);
        QDir().mkpath(bundle + "/backgrounds");
        QDir().mkpath(bundle + "/audio");
        ASSERT_TRUE(orlentis::testing::writeOneColourPNG(bundle + "/backgrounds/Sky.png", 32, 32, 10, 90, 200));
        media::writeTestMovie(bundle + "/audio/Tone.m4a", {.video = false});
        ASSERT_TRUE(orlentis::testing::writeOneColourPNG(bundle + "/backgrounds/Old.png", 32, 32, 0, 0, 0));
        writeFile(bundle + "/edit.json", c.edit);

        FakeServices fakes;
        QUndoStack stack;
        std::unique_ptr<EditorModel> model = loadModel(bundle, &stack, realOpening(fakes));
        ASSERT_TRUE(model);
        ASSERT_EQ(QFile(bundle + "/edit (unreadable).json").size(), c.edit.size());
        ASSERT_TRUE(EditModel::load(bundle)); // the new, empty edit is saved
        model.reset();

        EXPECT_TRUE(QFileInfo::exists(bundle + "/backgrounds/Sky.png"));
        EXPECT_TRUE(QFileInfo::exists(bundle + "/audio/Tone.m4a"));
        EXPECT_FALSE(QFileInfo::exists(bundle + "/backgrounds/Old.png"));
    }
}

namespace {

// A login without a runtime folder (no XDG_RUNTIME_DIR, su, some remote
// logins) whose fallback for it in the temporary folder is someone else's,
// for the life of the object.
class WithoutRuntimeFolder {
public:
    WithoutRuntimeFolder()
        : m_previous(qgetenv("XDG_RUNTIME_DIR"))
    {
        qunsetenv("XDG_RUNTIME_DIR");
        const QString fallback
            = m_temporary.path() + "/runtime-" + QString::fromLocal8Bit(::getpwuid(::geteuid())->pw_name);
        if (::geteuid() == 0) {
            QDir().mkpath(fallback);
            EXPECT_EQ(::chown(QFile::encodeName(fallback).constData(), 4242, 4242), 0);
        } else {
            writeFile(fallback, "taken");
        }
        EXPECT_EQ(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), QString());
    }
    ~WithoutRuntimeFolder()
    {
        if (!m_previous.isNull())
            qputenv("XDG_RUNTIME_DIR", m_previous);
    }

private:
    QByteArray m_previous;
    orlentis::testing::PrivateTemporaryFolder m_temporary;
};

// The export of the test below.
void exportRunningOn()
{
    QTemporaryDir dir;
    QTemporaryDir chosen;
    QTemporaryDir out;
    const QString bundle = dir.filePath("Demo.orrec");
    writeSilentRecording(bundle);
    ASSERT_TRUE(orlentis::testing::writeOneColourPNG(chosen.filePath("Red.png"), 64, 36, 230, 20, 20));
    ASSERT_TRUE(orlentis::testing::writeOneColourPNG(chosen.filePath("Blue.png"), 64, 36, 20, 20, 230));
    media::writeTestMovie(chosen.filePath("Tone.m4a"), {.seconds = 2, .video = false});

    FakeServices fakes;
    auto gate = std::make_shared<Gate>();
    const OpenOnExit openOnExit {gate};
    EditorServices services = realOpening(fakes);
    services.exportPolicy = [&] { return OutputPolicy(OutputPolicy::Destination::inFolder(out.path()), out.path()); };
    services.exportRecording = [gate](const QString& bundle, const EditModel& edit, const ExportSettings& settings,
                                   const QString& destination, std::shared_ptr<const SceneResources> resources,
                                   const std::function<void(double)>& progress, const CancellationToken& token) {
        gate->future.wait();
        return RecordingExporter::exportRecording(bundle, edit, settings, destination, std::move(resources), progress, token);
    };
    QUndoStack stack;
    std::unique_ptr<EditorModel> model = loadModel(bundle, &stack, services);
    ASSERT_TRUE(model);
    model->imports().setBackgroundImage(chosen.filePath("Red.png"));
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return stack.count() == 1; }));
    model->imports().addAudio(chosen.filePath("Tone.m4a"), 0);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return stack.count() == 2; }));
    ASSERT_EQ(model->edit().background.fill, Background::Fill::image("backgrounds/Red.png"));
    ASSERT_EQ(model->edit().audio.clips.size(), 1);

    model->setSettings({ExportSettings::Format::mp4, ExportSettings::Size::original});
    model->jobs().exportMovie();
    QPointer<Job> job = model->jobs().exportJob();
    ASSERT_TRUE(job);
    stack.undo(); // the sound goes
    model->imports().setBackgroundImage(chosen.filePath("Blue.png"));
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return stack.count() == 2 && stack.index() == 2; }));
    ASSERT_EQ(EditModel::load(bundle)->background.fill, Background::Fill::image("backgrounds/Blue.png"));
    ASSERT_TRUE(EditModel::load(bundle)->audio.clips.isEmpty());
    model.reset();

    EXPECT_TRUE(QFileInfo::exists(bundle + "/backgrounds/Red.png"));
    EXPECT_TRUE(QFileInfo::exists(bundle + "/audio/Tone.m4a"));
    EXPECT_THROW(BundleKeeper(bundle).moveToTrash(), BundleHeldError);

    gate->open();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return job && job->state().isFinished(); }, 60000));
    ASSERT_EQ(job->state().kind(), Job::State::Kind::succeeded) << job->state().message().toStdString();
    const QString movie = job->outputs().value(0).url.value_or(QString());

    // The first picture's corner is the red background, not grey.
    media::MediaReader pictures(movie);
    const auto picture = pictures.nextPicture(64, 36);
    ASSERT_TRUE(picture);
    const std::uint8_t* corner = picture->row(1) + 1 * 4; // BGRA
    EXPECT_LT(corner[0], 70);
    EXPECT_LT(corner[1], 70);
    EXPECT_GT(corner[2], 180);

    // The added tone plays (a recording without sound of its own and a
    // sound that went would give a movie without any).
    ASSERT_TRUE(media::MediaReader::probe(movie).audio);
    media::MediaReader sound(movie);
    double sum = 0;
    size_t count = 0;
    while (auto buffer = sound.nextSound(48000, 1)) {
        for (int i = 0; i < buffer->frameCount(); ++i) {
            sum += double(buffer->samples[size_t(i)]) * buffer->samples[size_t(i)];
            ++count;
        }
    }
    ASSERT_GT(count, size_t(48000));
    EXPECT_GT(std::sqrt(sum / double(count)), 0.05);

    // The export's hold ends with it: what nobody holds can go now.
    EXPECT_TRUE(orlentis::testing::waitUntil([&] {
        const QList<BundleKeeper::Import> imports = BundleKeeper(bundle).imports();
        return std::all_of(imports.begin(), imports.end(), [](const BundleKeeper::Import& import) {
            return !import.path.endsWith("Red.png") || import.holders.isEmpty();
        });
    }));
}

} // namespace

// An export runs on after its window closes. Changed after the export
// started, the background and the sound it plays are no longer in the saved
// edit, and the window closes before the export reads them: the export still
// shows the picture it was given (not the grey of a missing one) and plays
// its sound, and the recording cannot go to the Trash meanwhile, also in a
// login without a runtime folder. Once it has ended, nothing holds them any
// more.
TEST(EditorClosing, AnExportRunningOnKeepsWhatItWillRead)
{
    for (const bool runtimeFolder : {true, false}) {
        SCOPED_TRACE(runtimeFolder ? "with a runtime folder" : "without a runtime folder");
        std::optional<WithoutRuntimeFolder> without;
        if (!runtimeFolder)
            without.emplace();
        exportRunningOn();
    }
}

// A preset's picture stays however the preset's path and the bundle's are
// spelled: the recording opened through a linked folder (a linked
// ~/Videos) while the preset was saved through the folder it links to, and
// a preset saved by another running Orlentis after this one read its
// presets. A picture nothing names goes.
TEST(EditorClosing, APresetsPictureStaysWhateverPathLeadsToIt)
{
    backgroundPresets(); // this Orlentis has read its presets
    struct Case {
        const char* name;
        bool openedThroughLink;
    };
    for (const Case c : {Case {"opened through a linked folder", true}, Case {"saved by another Orlentis", false}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir disk;
        QTemporaryDir home;
        const QString videos = home.filePath("Videos");
        ASSERT_TRUE(QFile::link(disk.path(), videos));
        const QString real = disk.filePath("Demo.orrec");
        writeSilentRecording(real);
        QDir().mkpath(real + "/backgrounds");
        ASSERT_TRUE(orlentis::testing::writeOneColourPNG(real + "/backgrounds/Sky.png", 32, 32, 10, 90, 200));
        ASSERT_TRUE(orlentis::testing::writeOneColourPNG(real + "/backgrounds/Old.png", 32, 32, 0, 0, 0));
        EditModel(2, true, Background::none()).save(real);

        // Saved through a library of its own: as another process would,
        // unseen by this process's list until it reads the store again.
        PresetLibrary<Background> other(QStringLiteral("background"));
        Background preset = Background::none();
        preset.fill = Background::Fill::image(real + "/backgrounds/Sky.png");
        other.save(QStringLiteral("Sky through the disk"), preset);
        ASSERT_FALSE(std::any_of(backgroundPresets().presets().begin(), backgroundPresets().presets().end(),
            [&](const Preset<Background>& p) { return p.value == preset; }));

        const QString opened = c.openedThroughLink ? videos + "/Demo.orrec" : real;
        FakeServices fakes;
        QUndoStack stack;
        std::unique_ptr<EditorModel> model = loadModel(opened, &stack, realOpening(fakes));
        ASSERT_TRUE(model);
        model.reset();

        EXPECT_TRUE(QFileInfo::exists(real + "/backgrounds/Sky.png"));
        EXPECT_FALSE(QFileInfo::exists(real + "/backgrounds/Old.png"));
        other.deletePreset(other.presets().last().id);
    }
}
