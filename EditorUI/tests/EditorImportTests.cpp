// Files copied into the bundle: free names, the background image and added
// sounds placed at the source time under the playhead.
#include "EditorUI/testing/EditorFixtures.h"
#include "EditorKit/testing/OneColourPicture.h"
#include "EditorUI/presets/SharedPresets.h"
#include "testsupport/TestSupport.h"

#include <QDirIterator>

using namespace orlentis;
using namespace orlentis::editortest;

namespace {

// Makes missing parent folders and returns the path, so a call can stand where a path is expected.
// The default content is no real picture or sound.
QString writeFile(const QString& path, const QByteArray& content = "data")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

// Hidden files are listed so that partial copies show up too. A folder that does not exist gives
// an empty list, so an emptiness check holds whether or not the import made the folder. Sorting
// gives a fixed order to compare with.
QStringList filesIn(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

// Tests put the user's files in the chosen folder and import them into the bundle. An import ends
// some time after its call, so each test waits for its sign of completion, a new undo step, an
// error message or a callback, before it looks at the folders.
struct Editor {
    BundleFolder bundle;
    FakeServices fakes;
    QUndoStack stack;
    std::unique_ptr<EditorModel> model;
    QTemporaryDir chosen;

    Editor()
    {
        model = loadModel(bundle.path, &stack, fakes);
        fakes.builds.finishAtOnce = true;
    }
};

} // namespace

TEST(EditorImports, FreeNamesCountFromOne)
{
    struct Case {
        QStringList present;
        QString chosen;
        QString expected;
    };
    // The number goes before the last dot, so a.b.png becomes a.b (1).png. The plain name is tried
    // first: it is free when only Song (1).mp3 is there.
    const std::vector<Case> cases {
        {{}, "Song.mp3", "Song.mp3"},
        {{"Song.mp3"}, "Song.mp3", "Song (1).mp3"},
        {{"Song.mp3", "Song (1).mp3"}, "Song.mp3", "Song (2).mp3"},
        {{"Song (1).mp3"}, "Song.mp3", "Song.mp3"},
        {{"a.b.png"}, "a.b.png", "a.b (1).png"},
    };
    for (const Case& c : cases) {
        QTemporaryDir folder;
        for (const QString& name : c.present)
            writeFile(folder.filePath(name));
        EXPECT_EQ(EditorImports::freeImportName(folder.path(), c.chosen), c.expected) << c.chosen.toStdString();
    }
}

TEST(EditorImports, CopiesIntoANewFolderUnderFreeNames)
{
    Editor e;
    ASSERT_TRUE(e.model);
    const QString song = writeFile(e.chosen.filePath("Song.mp3"), "tune");
    QStringList got;
    // The second import starts only after the first has reported, so it finds Song.mp3 taken and
    // gets the (1).
    for (int i = 0; i < 2; ++i) {
        e.model->imports().importFile(song, "audio", [&](std::optional<QString> path, QString error) {
            // An error goes into the same list, so a failed import shows its reason in the
            // comparison below.
            got.append(path.value_or("error: " + error));
        });
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return got.size() == i + 1; }));
    }
    EXPECT_EQ(got, QStringList({"audio/Song.mp3", "audio/Song (1).mp3"}));
    // The numbered name sorts first because a space comes before a dot.
    EXPECT_EQ(filesIn(e.bundle.path + "/audio"), QStringList({"Song (1).mp3", "Song.mp3"}));
    QFile copy(e.bundle.path + "/audio/Song (1).mp3");
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "tune");
}

TEST(EditorImports, AFailedCopyLeavesNothingAndTellsWhy)
{
    Editor e;
    ASSERT_TRUE(e.model);
    // No file was ever written at this path, so the import has nothing to read.
    e.model->imports().setBackgroundImage(e.chosen.filePath("Missing.png"));
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return e.model->alerts().errorMessage().has_value(); }));
    EXPECT_TRUE(e.model->alerts().errorMessage()->startsWith("Couldn't add the image: ")) << e.model->alerts().errorMessage()->toStdString();
    EXPECT_TRUE(filesIn(e.bundle.path + "/backgrounds").isEmpty());
    EXPECT_EQ(e.stack.count(), 0);
}

TEST(EditorImports, BackgroundImageBringsFramingOnlyFromNoFill)
{
    Editor e;
    ASSERT_TRUE(e.model);
    const QString sky = e.chosen.filePath("Sky.png");
    ASSERT_TRUE(orlentis::testing::writeOneColourPNG(sky, 64, 48, 10, 20, 30));
    e.model->imports().setBackgroundImage(sky);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return e.stack.count() == 1; }));
    Background expected = e.model->edit().background;
    EXPECT_EQ(expected.fill, Background::Fill::image("backgrounds/Sky.png"));
    // The edit had no fill, so the picture brings padding, corners and shadow along in the same
    // undo step.
    EXPECT_EQ(expected.padding, 0.06);
    EXPECT_EQ(expected.cornerRadius, 0.02);
    EXPECT_EQ(expected.shadow, 0.5);
    EXPECT_EQ(e.stack.undoText(), "Set Background Image");

    // With a fill already, only the fill changes.
    Background colour = expected;
    colour.fill = Background::Fill::solid(RGBA {1, 0, 0, 1});
    colour.padding = 0.2;
    e.model->commands().setBackground(colour, "Background Colour");
    e.model->imports().setBackgroundImage(sky);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return e.stack.count() == 3; }));
    // The first copy is still in the bundle although the solid colour replaced it in the edit, so
    // the same picture is copied again under the next free name.
    EXPECT_EQ(e.model->edit().background.fill, Background::Fill::image("backgrounds/Sky (1).png"));
    // The 0.2 set by hand stays; framing brought along again would have made it 0.06.
    EXPECT_EQ(e.model->edit().background.padding, 0.2);
}

TEST(EditorImports, AddedSoundStartsAtTheSourceTimeUnderThePlayhead)
{
    Editor e;
    ASSERT_TRUE(e.model);
    // Cut the first 5 seconds.
    EditModel cut = e.model->edit();
    cut.segments = {SourceRange(5, 10, 1)};
    e.model->commands().commit(cut, "Trim");
    const QString song = writeFile(e.chosen.filePath("Song.mp3"));
    // Takes the plain name in the bundle beforehand. The copy becomes Song (1).mp3, while the
    // clip's shown name still comes from the chosen file.
    writeFile(e.bundle.path + "/audio/Song.mp3");
    e.model->imports().addAudio(song, 3);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return e.stack.count() == 2; }));
    ASSERT_EQ(e.model->edit().audio.clips.size(), 1);
    const AudioClip clip = e.model->edit().audio.clips[0];
    // The remaining clip starts at 5 in the recording, so 3 s into the edit is 5 + 3 = 8.
    EXPECT_EQ(clip.start, 8);
    EXPECT_EQ(clip.file, "audio/Song (1).mp3");
    EXPECT_EQ(clip.name, "Song");
    // The file holds only the word data, so the length comes from the fake services and not from
    // the sound.
    EXPECT_EQ(clip.duration, 4);
    EXPECT_EQ(clip.volume, 1);
    EXPECT_EQ(e.stack.undoText(), "Add Audio");
}

TEST(EditorImports, ASoundThatDoesNotPlayIsNeitherCopiedNorAdded)
{
    Editor e;
    ASSERT_TRUE(e.model);
    // The content is the same as that of the Song.mp3 accepted above, so it is the name that makes
    // the fakes refuse this one.
    e.model->imports().addAudio(writeFile(e.chosen.filePath("Noise.bad")), 0);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return e.model->alerts().errorMessage().has_value(); }));
    EXPECT_EQ(*e.model->alerts().errorMessage(), "Couldn't add the sound: The file isn’t a sound.");
    EXPECT_TRUE(filesIn(e.bundle.path + "/audio").isEmpty());
    EXPECT_TRUE(e.model->edit().audio.clips.isEmpty());
}

// The editor refuses what the converter refuses, in its words, and copies
// nothing of a refused file into the bundle.
TEST(EditorImports, BackgroundPicturesTheConverterRefusesAreNotCopied)
{
    Editor e;
    ASSERT_TRUE(e.model);
    const Background before = e.model->edit().background;
    const QString huge = e.chosen.filePath("huge.png");
    // 30000 × 30000 is 900,000,000 pixels, well past the limit of 268,435,456 named in the
    // message.
    ASSERT_TRUE(orlentis::testing::writeOneColourPNG(huge, 30000, 30000, 1, 2, 3));
    const std::pair<QString, QString> cases[] {
        {huge, orlentis::testing::shownNumbers("This image is too large to convert. Images of up to 268,435,456 pixels can be read.")},
        {writeFile(e.chosen.filePath("text.png"), "words, not a picture\n"), "Not a readable image."},
    };
    for (const auto& [path, message] : cases) {
        // Without clearing the message of the case before, the wait below would end at once and
        // compare the old text.
        e.model->alerts().setErrorMessage(std::nullopt);
        e.model->imports().setBackgroundImage(path);
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return e.model->alerts().errorMessage().has_value(); }));
        EXPECT_EQ(*e.model->alerts().errorMessage(), "Couldn't add the image: " + message);
        EXPECT_TRUE(filesIn(e.bundle.path + "/backgrounds").isEmpty());
    }
    EXPECT_EQ(e.stack.count(), 0);
    EXPECT_EQ(e.model->edit().background, before);
}

// Pictures and sounds chosen and replaced during a session leave the bundle
// when the editor closes; what the saved edit uses, a saved preset's
// picture and writes under way stay.
TEST(EditorImports, ClosingKeepsOnlyWhatTheSavedEditUses)
{
    Editor e;
    ASSERT_TRUE(e.model);
    QStringList pictures;
    for (const QString name : {"first.png", "second.png", "third.png"}) {
        pictures.append(e.chosen.filePath(name));
        ASSERT_TRUE(orlentis::testing::writeOneColourPNG(pictures.last(), 32, 32, 200, 10, 10));
    }
    for (int i = 0; i < pictures.size(); ++i) {
        e.model->imports().setBackgroundImage(pictures.at(i));
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return e.stack.count() == i + 1; }));
    }
    for (int i = 0; i < 2; ++i) {
        e.model->imports().addAudio(writeFile(e.chosen.filePath("Song.mp3")), 0);
        // The three pictures made steps 1 to 3, so the sounds are steps 4 and 5. The second copy
        // of the same song is named Song (1).mp3.
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return e.stack.count() == 4 + i; }));
    }
    e.stack.undo(); // the second sound is no longer in the edit
    ASSERT_EQ(e.model->edit().audio.clips.size(), 1);
    writeFile(e.bundle.path + "/backgrounds/.0A1B2C3D-0000-0000-0000-000000000000.partial.png");
    Background preset = e.model->edit().background;
    // The preset names the picture by its full path, whereas the edit uses paths relative to the
    // bundle; closing has to recognise both.
    preset.fill = Background::Fill::image(e.bundle.path + "/backgrounds/first.png");
    backgroundPresets().save("Kept", preset);
    // Three pictures and the partial file: nothing is removed while the editor is open.
    EXPECT_EQ(filesIn(e.bundle.path + "/backgrounds").size(), 4);

    // Destroying the model is what closes the editor and clears the bundle; the folder itself
    // lives on in the fixture for the checks.
    e.model.reset();
    // The preset keeps first.png, the saved edit third.png, and the partial file counts as a write
    // under way. Nothing names second.png any more, so it goes.
    EXPECT_EQ(filesIn(e.bundle.path + "/backgrounds"),
        QStringList({".0A1B2C3D-0000-0000-0000-000000000000.partial.png", "first.png", "third.png"}));
    // The undone sound's copy goes, although its step could still have been redone before closing.
    EXPECT_EQ(filesIn(e.bundle.path + "/audio"), QStringList({"Song.mp3"}));
    const std::optional<EditModel> saved = EditModel::load(e.bundle.path);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->background.fill, Background::Fill::image("backgrounds/third.png"));
    // The preset library is shared beyond this fixture, so the preset saved above is taken out
    // again.
    backgroundPresets().deletePreset(backgroundPresets().presets().last().id);
}
