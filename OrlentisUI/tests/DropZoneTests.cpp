// The drop zone keeps only local files of accepted types, in drop order, and
// lights up while a drag hovers over it.
#include "OrlentisUI/DropZone.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "testsupport/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orlentis;

namespace {

// The paths need not exist; a name with an extension is enough for most cases here.
QList<QUrl> localUrls(const QStringList& paths)
{
    QList<QUrl> urls;
    for (const QString& path : paths)
        urls.append(QUrl::fromLocalFile(path));
    return urls;
}

// Keeps one entry per handler call, so a test can tell a single call with two files from two calls
// with one file each.
struct Recorder {
    QList<QStringList> calls;
    // The handler points back to this recorder, so the recorder must stay in place and outlive the
    // zone. The tests declare it before the zone for that reason.
    DropZone::FilesHandler handler()
    {
        return [this](const QStringList& files) { calls.append(files); };
    }
};

} // namespace

TEST(DropZone, KeepsAcceptedLocalFilesInDropOrder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("album.png"))); // a folder: only the name counts
    const QString folder = dir.filePath(QStringLiteral("album.png"));

    // An empty `expected` means more than an empty result: the drop must also be refused and the
    // handler left alone.
    struct Case {
        const char* name;
        QList<UniformType> types;
        QList<QUrl> urls;
        QStringList expected;
    };
    // Order comes from the drop and not from the list of types: with movie listed before png,
    // a.png still comes before b.mp4. Extensions match in either case, as b.JPG shows, and ".png"
    // alone is a hidden name without an extension.
    const Case cases[] = {
        {"mixed, order kept", {UniformType::image()},
            localUrls({"/in/b.JPG", "/in/notes.txt", "/in/a.png", "/in/clip.mov", "/in/c.webp"}),
            {"/in/b.JPG", "/in/a.png", "/in/c.webp"}},
        {"specific type only", {UniformType::png()}, localUrls({"/in/a.jpg", "/in/a.png"}), {"/in/a.png"}},
        {"first of several types", {UniformType::movie(), UniformType::png()}, localUrls({"/in/a.png", "/in/b.mp4"}),
            {"/in/a.png", "/in/b.mp4"}},
        {"no extension", {UniformType::image()}, localUrls({"/in/photo", "/in/.png", "/in/trailing."}), {}},
        {"folder named like an image", {UniformType::image()}, localUrls({folder}), {folder}},
        {"remote files", {UniformType::image()},
            {QUrl(QStringLiteral("https://example.org/a.png")), QUrl(QStringLiteral("sftp://host/b.png"))}, {}},
        {"nothing accepted", {}, localUrls({"/in/a.png"}), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole result is compared, so its second value has to be 0 as well, even where files
        // are refused for their type or for being remote.
        EXPECT_EQ(DropZone::acceptedFiles(c.types, c.urls), (DropZone::Accepted {c.expected, 0}));

        // A new recorder and zone for each case keep the calls of one case out of the next.
        Recorder recorder;
        DropZone zone(c.types, QStringLiteral("Drop images"), recorder.handler());
        EXPECT_EQ(zone.handleDrop(c.urls), !c.expected.isEmpty());
        // One call with every kept file, or none at all.
        EXPECT_EQ(recorder.calls, c.expected.isEmpty() ? QList<QStringList> {} : QList<QStringList> {c.expected});
    }
}

// Files from a folder come sorted by name, in the place the folder had in the drop: b.jpg is made
// before a.png but comes after it, and kept.webp stays last. Only the folder's direct files count,
// so nested/c.png and the inner folder album.png do not appear, although a folder with such a name
// is taken when dropped itself.
TEST(DropZone, ADroppedFolderGivesItsFilesAndSaysWhichNamesAreNotText)
{
    using orlentis::testing::makeEntryNamedBy;
    using orlentis::testing::notTextName;
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("old archive"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/nested")));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/album.png")));
    // The last name holds two real replacement characters, which are valid UTF-8. Bytes that are
    // not text can look just like it once decoded, so a check on the decoded name would wrongly
    // leave this file out.
    for (const QByteArray& name : {QByteArray("b.jpg"), QByteArray("a.png"), QByteArray("notes.txt"),
             QByteArray("nested/c.png"), notTextName + ".png", notTextName + ".JPG", notTextName + ".txt",
             QString(2, QChar::ReplacementCharacter).toUtf8() + ".png"})
        ASSERT_TRUE(makeEntryNamedBy(folder, name, "x")) << name.toStdString();
    // As a file manager hands them over: the bytes percent-encoded.
    const QByteArray encodedFolder = QUrl::fromLocalFile(folder).toEncoded();
    // The address is built from encoded bytes because a QString path could not carry FF FE
    // unchanged.
    const QUrl notTextFile = QUrl::fromEncoded(encodedFolder + "/%FF%FE.png");
    ASSERT_TRUE(notTextFile.isValid());

    Recorder recorder;
    DropZone zone({UniformType::image()}, QStringLiteral("Drop images"), recorder.handler());
    // The events only point to this data, so it has to outlive them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(folder), notTextFile, QUrl::fromLocalFile(dir.filePath("kept.webp"))});
    zone.resize(400, 200);
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &drop);
    const QStringList expected {folder + QStringLiteral("/a.png"), folder + QStringLiteral("/b.jpg"),
        folder + QLatin1Char('/') + QString(2, QChar::ReplacementCharacter) + QStringLiteral(".png"),
        dir.filePath("kept.webp")};
    EXPECT_EQ(recorder.calls, QList<QStringList> {expected});
    // Two names in the folder that are not text end in an image extension, and the one dropped
    // directly makes three.
    EXPECT_EQ(zone.leftOutNote(), QStringLiteral("3 files were left out: their names are not valid text"));

    // Nothing else to take: still said, and the drop refused.
    EXPECT_FALSE(zone.handleDrop({notTextFile}));
    EXPECT_EQ(zone.leftOutNote(), QStringLiteral("1 file was left out: its name is not valid text"));
    // Still the one call from the first drop: the refused one did not reach the handler.
    EXPECT_EQ(recorder.calls.size(), 1);
    // A drop without such names says nothing more.
    EXPECT_TRUE(zone.handleDrop({QUrl::fromLocalFile(folder + QStringLiteral("/a.png"))}));
    EXPECT_EQ(zone.leftOutNote(), QString());
}

TEST(DropZone, DropEventsReachTheHandlerAndTargetingFollowsTheDrag)
{
    Recorder recorder;
    DropZone zone({UniformType::image()}, QStringLiteral("Drop images here"), recorder.handler());
    zone.resize(400, 200);
    // Taken before any drag, as the reference for the same pixel in the later pictures.
    const QImage resting = orlentis::testing::renderWidget(&zone, {400, 200});

    QMimeData data;
    data.setUrls(localUrls({"/in/a.png", "/in/b.txt", "/in/c.heic"}));
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_TRUE(zone.isTargeted());
    const QImage hovered = zone.grab().toImage();
    // The fill takes the accent colour while a drag hovers.
    EXPECT_NE(hovered.pixelColor(200, 20), resting.pixelColor(200, 20));
    orlentis::testing::saveScreenshot(&zone, QStringLiteral("DropZone-targeted"), {400, 200});

    QDragLeaveEvent leave;
    QApplication::sendEvent(&zone, &leave);
    EXPECT_FALSE(zone.isTargeted());
    // Exactly the resting colour again, so leaving has to undo the highlight and not just clear
    // the flag.
    EXPECT_EQ(zone.grab().toImage().pixelColor(200, 20), resting.pixelColor(200, 20));

    // The drag enters again because the leave ended the first one; without this the zone would not
    // be targeted, and the check after the drop would prove nothing.
    QApplication::sendEvent(&zone, &enter);
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(zone.isTargeted());
    EXPECT_EQ(recorder.calls, (QList<QStringList> {{"/in/a.png", "/in/c.heic"}}));

    QMimeData refused;
    refused.setUrls(localUrls({"/in/b.txt"}));
    QDropEvent refusedDrop(QPointF(50, 50), Qt::CopyAction, &refused, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&zone, &refusedDrop);
    EXPECT_FALSE(refusedDrop.isAccepted());
    // The count stays at 1 from the accepted drop above.
    EXPECT_EQ(recorder.calls.size(), 1);
}

TEST(DropZone, ChooseFilesOffersTheTypesAndPassesTheChoice)
{
    Recorder recorder;
    DropZone zone({UniformType::png(), UniformType::jpeg()}, QStringLiteral("Drop"), recorder.handler());
    QStringList offered;
    QStringList answer;
    // Replaces the real panel. Both variables are captured by reference, so a later change to
    // `answer` decides what the next call returns.
    zone.setFileChooser([&](QWidget*, const QStringList& filters) {
        offered = filters;
        return answer;
    });
    // `answer` is still empty here, which is what a cancelled panel gives.
    zone.chooseFiles(); // cancelled
    EXPECT_TRUE(recorder.calls.isEmpty());
    // Two types share one filter that holds the patterns of both, so the user sees PNG and JPEG
    // files together.
    ASSERT_EQ(offered.size(), 1);
    EXPECT_TRUE(offered[0].contains(QLatin1String("*.png")));
    EXPECT_TRUE(offered[0].contains(QLatin1String("*.jpg")));
    EXPECT_TRUE(offered[0].contains(QLatin1String("*.jpeg")));
    EXPECT_FALSE(offered[0].contains(QLatin1String("*.webp")));
    EXPECT_FALSE(offered[0].contains(QLatin1String("*.mov")));

    answer = {"/in/z.png", "/in/a.jpg"};
    zone.chooseFiles();
    // The choice keeps its order: z.png stays before a.jpg.
    EXPECT_EQ(recorder.calls, (QList<QStringList> {{"/in/z.png", "/in/a.jpg"}}));

    // value(0) gives an empty text for an empty list, so a missing filter fails the checks below
    // instead of reading out of range.
    const QString images = DropZone::nameFilters({UniformType::image()}).value(0);
    for (const char* pattern : {"*.png", "*.jpg", "*.heic", "*.tiff", "*.webp", "*.gif"})
        EXPECT_TRUE(images.contains(QLatin1String(pattern))) << pattern;
    const QString movies = DropZone::nameFilters({UniformType::movie()}).value(0);
    for (const char* pattern : {"*.mov", "*.mp4", "*.m4v", "*.mkv"})
        EXPECT_TRUE(movies.contains(QLatin1String(pattern))) << pattern;
    EXPECT_FALSE(movies.contains(QLatin1String("*.png")));
    EXPECT_TRUE(DropZone::nameFilters({}).isEmpty());
}
