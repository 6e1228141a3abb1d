// Loading the edit of a bundle: the stored edit, a new edit from the
// manifest, and an unreadable edit.json that is kept aside, never lost.
#include "EditorKit/session/EditOpener.h"
#include "MediaKit/testing/TestMovie.h"
#include "RecordingBundle/RecordingManifest.h"
#include "EditorKit/testing/Printing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>

using namespace orlentis;

namespace {

// Opens temporary bundles through EditOpener and checks which edit comes back and what happens to
// the files. Each test first puts a manifest, an edit.json or both into the bundle, then calls
// open, usually with a probe that stands in for measuring the movie. The probe checks the path it
// is given and counts its calls, so a test can tell whether the length was asked for at all. A
// stored edit is used as it is; otherwise a new one is built from the manifest and the probed
// length.
class EditOpenerTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    QString bundle;
    int probes = 0;

    void SetUp() override
    {
        bundle = QDir(root.path()).filePath("Recording.orrec");
        ASSERT_TRUE(QDir().mkpath(bundle));
    }

    // Writes a finished display recording with a screen track. The two flags are passed on as they
    // come, and an unset one stands for a manifest that does not say. The track's movie is named
    // but not created, so a test that wants it measured must write it first.
    void writeManifest(std::optional<bool> showsPointer, std::optional<bool> mirrorsCamera)
    {
        RecordingManifest manifest;
        manifest.createdAt = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 0), Qt::UTC);
        manifest.finished = true;
        manifest.source.kind = QStringLiteral("display");
        manifest.source.captureRect = QRectF(0, 0, 1920, 1080);
        manifest.source.pixelSize = QSizeF(1920, 1080);
        manifest.source.primaryScreenHeight = 1080;
        manifest.source.fps = 30;
        manifest.tracks.insert(QStringLiteral("screen"), {QStringLiteral("screen.mov"), 1.0, {}, {}, {}});
        manifest.showsPointer = showsPointer;
        manifest.mirrorsCamera = mirrorsCamera;
        manifest.write(QDir(bundle).filePath(RecordingManifest::projectFile));
    }

    // Replaces an existing file of that name completely. The file is closed on return, so the
    // opener sees the whole text.
    void writeFile(const QString& name, const QByteArray& text)
    {
        QFile file(QDir(bundle).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }

    QByteArray readFile(const QString& name) const
    {
        QFile file(QDir(bundle).filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The returned function refers to this fixture for the bundle path and the counter, so it must
    // not outlive the test.
    EditOpener::DurationProbe probe(std::optional<double> duration)
    {
        return [this, duration](const QString& path) {
            EXPECT_EQ(path, bundle);
            ++probes;
            return duration;
        };
    }
};

TEST_F(EditOpenerTest, StoredEditIsReturnedUnchangedWithoutReadingTheManifest)
{
    EditModel stored(42, false, Background::presets()[4].second);
    stored.split(10);
    stored.save(bundle);
    // No manifest was written, so an attempt to read one would throw. The probe's length of 1 also
    // differs from the stored 42 and would show if it were used.
    EXPECT_EQ(EditOpener::open(bundle, probe(1)).edit, stored);
    EXPECT_EQ(probes, 0);
}

TEST_F(EditOpenerTest, NewEditFollowsTheManifest)
{
    // Columns are the manifest's pointer and mirror flags, then the expected pointer visibility
    // and mirroring. An unset flag counts as true, and the last row shows that the two do not
    // affect each other.
    const std::tuple<std::optional<bool>, std::optional<bool>, bool, bool> cases[] = {
        {std::nullopt, std::nullopt, true, true},
        {false, false, false, false},
        {true, false, true, false},
    };
    for (const auto& [showsPointer, mirrorsCamera, visible, mirror] : cases) {
        writeManifest(showsPointer, mirrorsCamera);
        const EditModel edit = EditOpener::open(bundle, probe(12.5)).edit;
        EditModel expected(12.5, visible, Background::none());
        expected.camera.mirror = mirror;
        EXPECT_EQ(edit, expected);
    }
    EXPECT_FALSE(QFile::exists(QDir(bundle).filePath(RecordingManifest::editFile))); // nothing is written
}

TEST_F(EditOpenerTest, UnknownOrUnusableDurationGivesAnEmptySegment)
{
    writeManifest(std::nullopt, std::nullopt);
    // Both a missing length and NaN become 0, so NaN never reaches the edit, where it would make
    // saving fail.
    for (const auto& duration : {std::optional<double>(), std::optional<double>(std::nan(""))}) {
        const EditModel edit = EditOpener::open(bundle, probe(duration)).edit;
        EXPECT_EQ(edit.sourceDuration, 0);
        EXPECT_EQ(edit.segments, QList<SourceRange>({SourceRange(0, 0, 1)}));
    }
}

TEST_F(EditOpenerTest, ScreenTrackLengthIsMeasured)
{
    writeManifest(std::nullopt, std::nullopt);
    media::TestMovie movie;
    movie.seconds = 1;
    movie.sound = false;
    media::writeTestMovie(QDir(bundle).filePath("screen.mov"), movie);
    // Without a probe the opener measures the screen track itself. The tolerance allows for the
    // movie's length not being exactly one second.
    const EditModel edit = EditOpener::open(bundle).edit;
    EXPECT_NEAR(edit.sourceDuration, 1, 0.05);
    ASSERT_EQ(edit.segments.size(), 1);
    // The segment's end must be the same number as the source length, not merely close to it.
    EXPECT_EQ(edit.segments[0].end, edit.sourceDuration);

    writeFile("screen.mov", "not a movie");
    // A movie that cannot be measured does not stop the recording from opening; the edit only gets
    // length 0.
    EXPECT_EQ(EditOpener::open(bundle).edit, EditModel(0, true, Background::none()));
}

TEST_F(EditOpenerTest, MissingManifestFails)
{
    EXPECT_THROW(EditOpener::open(bundle, probe(1)), FileError);
    // This is valid JSON but lacks what a manifest must hold, so a different kind of exception is
    // allowed here.
    writeFile(RecordingManifest::projectFile, "{}");
    EXPECT_ANY_THROW(EditOpener::open(bundle, probe(1)));
}

TEST_F(EditOpenerTest, UnreadableEditSurvivesLoadAndSaveUnderANewName)
{
    writeManifest(true, true);
    // Well-formed JSON whose click effect is unknown, so the failure comes from decoding and not
    // from parsing.
    const QByteArray damaged = R"({"sourceDuration": 9, "segments": [], "pointer": {"clickEffect": "sparkle"}})";
    writeFile(RecordingManifest::editFile, damaged);

    const EditOpener::Opened opened = EditOpener::open(bundle, probe(20));
    EditModel edit = opened.edit;
    EXPECT_EQ(edit, EditModel(20, true, Background::none()));
    EXPECT_EQ(opened.setAsideAs, QDir(bundle).filePath("edit (unreadable).json")); // for the user's notice
    EXPECT_EQ(readFile("edit (unreadable).json"), damaged);
    edit.split(5);
    // The damaged file has already been moved away, so this save creates a new edit.json and
    // cannot overwrite it.
    edit.save(bundle);
    EXPECT_EQ(readFile("edit (unreadable).json"), damaged);
    EXPECT_EQ(EditModel::load(bundle), edit);

    // A second damaged file takes the next free name.
    writeFile(RecordingManifest::editFile, "not json");
    // Opening comes first and moves the file aside; only then does the save write to the freed
    // name. The number is added because "edit (unreadable).json" is already taken and must keep
    // its contents.
    EditOpener::open(bundle, probe(20)).edit.save(bundle);
    EXPECT_EQ(readFile("edit (unreadable).json"), damaged);
    EXPECT_EQ(readFile("edit (unreadable) (1).json"), QByteArray("not json"));
    EXPECT_TRUE(EditModel::load(bundle).has_value());
}

// An edit.json larger than any edit is refused before it is read (a sparse
// 44 MB file: its zeros are never parsed) and set aside like any unreadable
// one, with the reason for the user.
TEST_F(EditOpenerTest, OversizedEditIsRefusedUnreadWithItsReason)
{
    writeManifest(true, true);
    writeFile(RecordingManifest::editFile, "{");
    QFile file(QDir(bundle).filePath(RecordingManifest::editFile));
    // Extends the one-byte file to its full size. In units of a million bytes that is the 44 MB
    // the message below reports.
    ASSERT_TRUE(file.resize(44000000));
    const EditOpener::Opened opened = EditOpener::open(bundle, probe(20));
    EXPECT_EQ(opened.edit, EditModel(20, true, Background::none()));
    EXPECT_EQ(opened.setAsideAs, QDir(bundle).filePath("edit (unreadable).json"));
    EXPECT_EQ(opened.unreadableBecause, "The edit file is 44 MB; edit files of up to 16 MB are read.");
    // The file set aside has its full size, so it was kept whole and not cut down to the limit.
    EXPECT_EQ(QFileInfo(opened.setAsideAs).size(), 44000000);
}

TEST_F(EditOpenerTest, ReadOnlyOpeningLeavesAnUnreadableEditWhereItIs)
{
    writeManifest(true, true);
    writeFile(RecordingManifest::editFile, "not json");
    // The caller still gets a usable new edit, but the bundle is left untouched: no file is
    // renamed and no name is reported.
    const EditOpener::Opened opened = EditOpener::open(bundle, probe(20), EditOpener::Access::readOnly);
    EXPECT_EQ(opened.edit, EditModel(20, true, Background::none()));
    EXPECT_TRUE(opened.setAsideAs.isEmpty());
    EXPECT_EQ(readFile(RecordingManifest::editFile), QByteArray("not json"));
    EXPECT_EQ(QDir(bundle).entryList({"edit (unreadable)*"}, QDir::Files), QStringList());
}

TEST_F(EditOpenerTest, UnreadableEditStaysWhenTheManifestCannotBeRead)
{
    writeFile(RecordingManifest::editFile, "not json");
    // There is no manifest to build a new edit from, so opening fails as a whole. The damaged file
    // must then still be under its own name, ready for another attempt.
    EXPECT_ANY_THROW(EditOpener::open(bundle, probe(1)));
    EXPECT_EQ(readFile(RecordingManifest::editFile), QByteArray("not json"));
}

} // namespace
