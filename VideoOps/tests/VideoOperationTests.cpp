// Video conversion on short clips made in the test: the preset rules, what
// the converted files hold, their names, and the failures and cancellation
// that must leave nothing behind.
#include "MediaKit/MediaReader.h"
#include "MediaKit/testing/TestMovie.h"
#include "VideoOps/VideoOperation.h"
#include "testsupport/FifoWatchdog.h"
#include "testsupport/FullDisk.h"
#include "testsupport/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstring>

using namespace orlentis;
using namespace orlentis::media;
using Format = VideoOperation::Format;
using Codec = VideoOperation::Codec;
using Resolution = VideoOperation::Resolution;
using Preset = VideoOperation::Preset;

namespace {

// Lists hidden files too, so that a leftover temporary file with a leading dot would show. Folders
// are not listed, and the order is by name, which lets tests compare whole lists.
QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray bytes(const QString& path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Each test gets its own fixture, and with it an empty folder, an empty list of reports and a
// token not yet cancelled. The folder goes away with the fixture.
class VideoOperationTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QList<double> reports;
    CancellationToken token;

    QString path(const QString& name) const { return dir.filePath(name); }

    // Builds a job that writes beside its input. The report callback holds the fixture's address,
    // and the token it is given still answers to the fixture's own: cancelling that one after this
    // call stops the job.
    JobContext context()
    {
        JobContext c;
        c.output = OutputPolicy(OutputPolicy::Destination::nextToInput(), dir.filePath("fallback"));
        c.report = [this](double f) { reports.append(f); };
        c.cancellation = token;
        return c;
    }

    // Writes a clip into the test's folder and returns its path. The tests rely on the default
    // clip being 320 × 240, one second long at 25 pictures a second, with stereo sound.
    QString clip(const QString& name, const TestMovie& movie = {})
    {
        writeTestMovie(path(name), movie);
        return path(name);
    }
};

TEST(VideoOperationValues, RawValuesTitlesAndCases)
{
    EXPECT_EQ(VideoOperation::allFormats(), (QList<Format> {Format::mp4, Format::mov}));
    EXPECT_EQ(VideoOperation::allCodecs(), (QList<Codec> {Codec::h264, Codec::hevc}));
    EXPECT_EQ(VideoOperation::allResolutions(), (QList<Resolution> {Resolution::original, Resolution::fullHD, Resolution::ultraHD}));
    EXPECT_EQ(title(Format::mp4), "MP4");
    EXPECT_EQ(title(Format::mov), "MOV");
    EXPECT_EQ(title(Codec::h264), QString::fromUtf8("H.264 \u00B7 Most compatible"));
    EXPECT_EQ(title(Codec::hevc), QString::fromUtf8("HEVC \u00B7 Smaller files"));
    EXPECT_EQ(title(Resolution::original), "Original");
    EXPECT_EQ(title(Resolution::fullHD), "Up to 1080p");
    EXPECT_EQ(title(Resolution::ultraHD), "Up to 4K");
    // A round trip through every case catches a value that was added to the enum's table with a
    // string that leads back to another one.
    for (Format f : VideoOperation::allFormats())
        EXPECT_EQ(VideoOperation::formatFromRawValue(rawValue(f)), f);
    for (Codec c : VideoOperation::allCodecs())
        EXPECT_EQ(VideoOperation::codecFromRawValue(rawValue(c)), c);
    for (Resolution r : VideoOperation::allResolutions())
        EXPECT_EQ(VideoOperation::resolutionFromRawValue(rawValue(r)), r);
    EXPECT_EQ(rawValue(Resolution::fullHD), "fullHD");
    // Lookups are exact, including upper and lower case, and have no fallback: an unknown or empty
    // string gives no value, and the caller decides what to use instead.
    EXPECT_FALSE(VideoOperation::formatFromRawValue("MP4"));
    EXPECT_FALSE(VideoOperation::codecFromRawValue("h265"));
    EXPECT_FALSE(VideoOperation::resolutionFromRawValue("fullhd"));
    EXPECT_FALSE(VideoOperation::resolutionFromRawValue(""));

    const VideoOperation a(Format::mov, Codec::hevc, Resolution::ultraHD);
    EXPECT_EQ(a, VideoOperation(Format::mov, Codec::hevc, Resolution::ultraHD));
    EXPECT_NE(a, VideoOperation());
    // Two separately built equal values must hash alike, or a lookup in a hash would miss them.
    EXPECT_EQ(qHash(a), qHash(VideoOperation(Format::mov, Codec::hevc, Resolution::ultraHD)));
    EXPECT_EQ(VideoOperation(), VideoOperation(Format::mp4, Codec::h264, Resolution::original));
}

TEST(VideoOperationValues, FailureTexts)
{
    using Kind = VideoOperation::Failure::Kind;
    EXPECT_EQ(VideoOperation::Failure(Kind::noVideo).message(), "This file doesn't contain a readable video track.");
    // The text given to the constructor must come back as the details, apart from the fixed
    // sentence for the user.
    EXPECT_EQ(VideoOperation::Failure(Kind::unreadable, "Invalid data found when processing input").details(),
        "Invalid data found when processing input");
    EXPECT_EQ(VideoOperation::Failure(Kind::unsupportedSettings).message(),
        "This video can't be converted with these settings. Try a different format or codec.");
}

TEST(VideoOperationValues, PresetForEveryResolutionCodecAndSize)
{
    struct Case {
        Resolution resolution;
        Codec codec;
        double longestSide;
        const char* preset;
    };
    // The rows sit on both sides of each limit: 1920 is still within fullHD and 1920.5 is over it.
    // The 2560 row for ultraHD shows that a source between the two limits is left at its size.
    const Case cases[] = {
        {Resolution::original, Codec::h264, 320, "HighestQuality"},
        {Resolution::original, Codec::h264, 8000, "HighestQuality"},
        {Resolution::original, Codec::hevc, 8000, "HEVCHighestQuality"},
        {Resolution::fullHD, Codec::h264, 1920, "HighestQuality"},
        {Resolution::fullHD, Codec::hevc, 1920, "HEVCHighestQuality"},
        {Resolution::fullHD, Codec::h264, 1920.5, "1920x1080"},
        {Resolution::fullHD, Codec::h264, 2560, "1920x1080"},
        {Resolution::fullHD, Codec::hevc, 2560, "HEVC1920x1080"},
        {Resolution::ultraHD, Codec::h264, 2560, "HighestQuality"},
        {Resolution::ultraHD, Codec::hevc, 3840, "HEVCHighestQuality"},
        {Resolution::ultraHD, Codec::h264, 5120, "3840x2160"},
        {Resolution::ultraHD, Codec::hevc, 5120, "HEVC3840x2160"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << rawValue(c.resolution).toStdString() << " " << rawValue(c.codec).toStdString()
                                          << " " << c.longestSide);
        for (Format format : VideoOperation::allFormats()) // the format plays no part
            EXPECT_EQ(presetName(VideoOperation(format, c.codec, c.resolution).exportPreset(c.longestSide)), c.preset);
    }
}

TEST(VideoOperationValues, LongestSideIsMeasuredAsDisplayed)
{
    // A phone's upright film: stored as 1920 × 1080 with a turn, shown as 1080 × 1920.
    VideoStreamInfo portrait;
    portrait.width = 1920;
    portrait.height = 1080;
    portrait.transform = {0, 1, -1, 0}; // a quarter turn
    EXPECT_DOUBLE_EQ(portrait.displayedWidth(), 1080);
    EXPECT_DOUBLE_EQ(portrait.displayedHeight(), 1920);
    EXPECT_DOUBLE_EQ(portrait.longestSide(), 1920);
    EXPECT_EQ(portrait.rotation(), 90);
    // The longest side is 1920 either way round and doesn't exceed the limit, so an upright Full
    // HD film isn't scaled.
    EXPECT_EQ(presetName(VideoOperation({}, Codec::h264, Resolution::fullHD).exportPreset(portrait.longestSide())),
        "HighestQuality");
}

TEST_F(VideoOperationTest, ConvertsToEveryFormatAndCodecKeepingSizeSoundAndLength)
{
    const QString source = clip("clip.mov");
    struct Case {
        Format format;
        Codec codec;
        const char* codecName;
        const char* tag;
        // Brands are four bytes padded with spaces, so the two spaces in "qt  " belong to the
        // value.
        QByteArray brand;
    };
    const Case cases[] = {
        {Format::mp4, Codec::h264, "h264", "avc1", "isom"},
        {Format::mp4, Codec::hevc, "hevc", "hvc1", "isom"},
        {Format::mov, Codec::h264, "h264", "avc1", "qt  "},
        {Format::mov, Codec::hevc, "hevc", "hvc1", "qt  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << rawValue(c.format).toStdString() << " " << rawValue(c.codec).toStdString());
        // The list belongs to the fixture and would grow across cases; the 1 that ends one
        // conversion followed by the small fractions of the next would break the sorted check
        // below.
        reports.clear();
        const Artifact artifact = VideoOperation(c.format, c.codec, Resolution::original).run(source, context());
        const QString expected = path("clip (converted)." + rawValue(c.format));
        EXPECT_EQ(artifact.kind, ArtifactKind::video);
        EXPECT_EQ(artifact.url, expected);
        EXPECT_FALSE(artifact.text);
        EXPECT_EQ(artifact.contentType,
            c.format == Format::mp4 ? UniformType::mpeg4Movie() : UniformType::quickTimeMovie());
        ASSERT_FALSE(reports.isEmpty());
        EXPECT_EQ(reports.last(), 1.0);
        // Progress may repeat a value but must not go backwards.
        EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));

        const QByteArray file = bytes(expected);
        // A file of this family starts with a four-byte length, then the four-byte type, then the
        // brand, hence the offsets 4 and 8.
        EXPECT_EQ(file.mid(4, 4), "ftyp");
        EXPECT_EQ(file.mid(8, 4), c.brand);
        // The index goes first in MP4 files only (for playback over the network).
        EXPECT_EQ(file.indexOf("moov") < file.indexOf("mdat"), c.format == Format::mp4);

        MediaReader reader(expected);
        const MediaInfo& info = reader.info();
        ASSERT_TRUE(info.video);
        EXPECT_EQ(info.video->codec, c.codecName);
        EXPECT_EQ(info.video->tag, c.tag);
        EXPECT_EQ(info.video->width, 320);
        EXPECT_EQ(info.video->height, 240);
        // The tolerance is the length of one picture, 1/25 = 0.04 seconds.
        EXPECT_NEAR(info.duration, 1.0, 1.0 / 25);
        ASSERT_TRUE(info.audio);
        EXPECT_EQ(info.audio->codec, "aac");
        EXPECT_EQ(info.audio->channels, 2);
        int pictures = 0;
        // Decoding to the end shows that the pictures themselves are sound, not just the header.
        // They are asked for at 32 × 24 because only their number counts.
        while (reader.nextPicture(32, 24))
            ++pictures;
        EXPECT_NEAR(pictures, 25, 1);
        // Two cases share each extension. Without this the second would be named "clip (converted)
        // (1)" and miss the expected path.
        QFile::remove(expected);
    }
}

TEST_F(VideoOperationTest, ScalesDownOnlyWhatIsLargerThanTheLimitToEvenSides)
{
    // Wide strips: longer than the limits, yet quick to encode.
    auto strip = [this](const QString& name, int width) {
        TestMovie movie;
        movie.width = width;
        movie.height = 124;
        // At 25 pictures a second this is three pictures, enough to check the size.
        movie.seconds = 0.12;
        movie.sound = false;
        return clip(name, movie);
    };
    const QString wide = strip("wide.mov", 2000);
    const QString wider = strip("wider.mov", 4000);
    const QString small = clip("small.mov");
    struct Case {
        QString source;
        Resolution resolution;
        Codec codec;
        int width, height;
    };
    // Both strips shrink by the same factor, 1920 / 2000 = 3840 / 4000 = 0.96, so both end at 118
    // lines: 119.04 goes down to the next even number. Colour is stored at half the resolution in
    // each direction, which calls for even sides. The other rows are within their limit, or have
    // none, and keep their size.
    const Case cases[] = {
        {wide, Resolution::fullHD, Codec::h264, 1920, 118}, // 124 × 0.96 = 119.04, made even
        {wide, Resolution::fullHD, Codec::hevc, 1920, 118},
        {wide, Resolution::ultraHD, Codec::h264, 2000, 124},
        {wider, Resolution::ultraHD, Codec::h264, 3840, 118},
        {wider, Resolution::ultraHD, Codec::hevc, 3840, 118},
        {wider, Resolution::original, Codec::h264, 4000, 124},
        {small, Resolution::fullHD, Codec::h264, 320, 240},
        {small, Resolution::ultraHD, Codec::hevc, 320, 240},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << QFileInfo(c.source).fileName().toStdString() << " "
                                          << rawValue(c.resolution).toStdString() << " " << rawValue(c.codec).toStdString());
        const Artifact artifact = VideoOperation(Format::mp4, c.codec, c.resolution).run(c.source, context());
        MediaReader reader(*artifact.url);
        EXPECT_EQ(reader.info().video->width, c.width);
        EXPECT_EQ(reader.info().video->height, c.height);
        // The header alone could claim the right size; a picture has to decode as well.
        ASSERT_TRUE(reader.nextPicture());
        QFile::remove(*artifact.url);
    }
}

TEST_F(VideoOperationTest, AFilmThatNamesNoColoursKeepsThemAsPlayersShowThem)
{
    // Players read a film that says nothing of its colours by its size:
    // BT.709 from 1280 columns or more than 576 lines, else BT.601. Such a
    // film's green is read so here, and its conversion (which names its
    // colours) shows the same green, scaled down or not.
    constexpr unsigned green = 0x28b43c;
    struct Case {
        int width, height;
        Resolution resolution;
    };
    // Each of the first three rows tests one side of the rule. 1280 × 544 has too few lines, so
    // only its width makes it BT.709; 1024 × 578 is too narrow, so only its height does; 720 × 576
    // meets neither, as 576 isn't more than 576. In the last, 1920 / 2560 = 0.75 and 1088 × 0.75 =
    // 816.
    const Case cases[] = {
        {1280, 544, Resolution::original}, // a wide film at 720p: BT.709 by its width
        {1024, 578, Resolution::original}, // BT.709 by its height
        {720, 576, Resolution::original}, // standard definition: BT.601
        {2560, 1088, Resolution::fullHD}, // scaled to 1920 × 816
    };
    // Pixels lie in memory as blue, green, red, alpha, while the colour is written 0xRRGGBB, so
    // red is compared with byte 2. For 0x28b43c the expected values are 40, 180 and 60. The margin
    // of 6 allows for lossy encoding and rounding, yet is meant to be too narrow for the wrong
    // colour matrix.
    const auto near = [](const std::uint8_t* bgra, unsigned rgb) {
        return std::abs(int(bgra[2]) - int((rgb >> 16) & 0xff)) <= 6 && std::abs(int(bgra[1]) - int((rgb >> 8) & 0xff)) <= 6
            && std::abs(int(bgra[0]) - int(rgb & 0xff)) <= 6;
    };
    // Four bytes to a pixel: for 1280 × 544 this is row 272, byte 2560. The pointer leads into the
    // picture's own memory, so the picture must outlive it.
    const auto centre = [](const Picture& picture) {
        return picture.row(picture.height / 2) + std::size_t(picture.width / 2) * 4;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        const QString source = path(QStringLiteral("film-%1x%2.mov").arg(c.width).arg(c.height));
        writeUntaggedMovie(source, c.width, c.height, green);
        // The source is read before it is converted, so that a wrong reading of the film can be
        // told from a wrong conversion.
        const auto original = MediaReader(source).nextPicture();
        ASSERT_TRUE(original);
        const std::uint8_t* read = centre(*original);
        EXPECT_TRUE(near(read, green)) << "read as " << int(read[2]) << ", " << int(read[1]) << ", " << int(read[0]);
        const Artifact artifact = VideoOperation(Format::mp4, Codec::h264, c.resolution).run(source, context());
        const auto converted = MediaReader(*artifact.url).nextPicture();
        ASSERT_TRUE(converted);
        const std::uint8_t* shown = centre(*converted);
        EXPECT_TRUE(near(shown, green)) << "converted to " << int(shown[2]) << ", " << int(shown[1]) << ", " << int(shown[0]);
    }
}

TEST_F(VideoOperationTest, KeepsTheRotation)
{
    TestMovie turned;
    turned.rotation = 90;
    turned.seconds = 0.2;
    const QString source = clip("turned.mov", turned);
    const Artifact artifact = VideoOperation(Format::mov, Codec::h264, Resolution::original).run(source, context());
    MediaReader reader(*artifact.url);
    // The turn travels as a note in the file and the pictures are not turned: the stored size
    // stays 320 × 240. Turning the pixels as well as keeping the note would show the film turned
    // twice.
    EXPECT_EQ(reader.info().video->rotation(), 90);
    EXPECT_EQ(reader.info().video->width, 320);
    EXPECT_EQ(reader.info().video->height, 240);
}

TEST_F(VideoOperationTest, NamesTheOutputBesideTheSourceWithACounterAndLeavesTheSourceAlone)
{
    TestMovie shortClip;
    shortClip.seconds = 0.2;
    const QString source = clip("clip.mov", shortClip);
    // A hash of the contents is compared because a source rewritten in place would keep its name
    // and might keep its size.
    const QByteArray before = QCryptographicHash::hash(bytes(source), QCryptographicHash::Sha256);
    const VideoOperation operation(Format::mp4, Codec::h264, Resolution::original);
    EXPECT_EQ(operation.run(source, context()).url, path("clip (converted).mp4"));
    EXPECT_EQ(operation.run(source, context()).url, path("clip (converted) (1).mp4"));
    EXPECT_EQ(QCryptographicHash::hash(bytes(source), QCryptographicHash::Sha256), before);
    // A space sorts before a full stop, which puts the numbered copy ahead of the plain one and
    // clip.mov last. The full list also shows that no temporary file stayed behind.
    EXPECT_EQ(entries(dir.path()), (QStringList {"clip (converted) (1).mp4", "clip (converted).mp4", "clip.mov"}));
}

TEST_F(VideoOperationTest, UnreadableInputsFailWithTheirMessageAndLeaveNothing)
{
    // A movie file with sound but no pictures: it opens well and fails only at the check for a
    // video track.
    TestMovie soundOnly;
    soundOnly.video = false;
    const QString sound = clip("sound.mov", soundOnly);

    const QString whole = clip("whole.mov"); // its index at the end
    const QByteArray wholeBytes = bytes(whole);
    QFile cut(path("cut.mov"));
    cut.open(QIODevice::WriteOnly);
    // Half of the file loses the index at its end, so this one already fails when the transcoder
    // opens it.
    cut.write(wholeBytes.left(wholeBytes.size() / 2));
    cut.close();

    TestMovie fast;
    fast.fastStart = true;
    fast.container = Container::mp4;
    fast.seconds = 2;
    fast.sound = false;
    const QString front = clip("front.mp4", fast); // its index first, its pictures cut
    const QByteArray frontBytes = bytes(front);
    QFile cutFront(path("cut-front.mp4"));
    cutFront.open(QIODevice::WriteOnly);
    // Here the index survives in the first third, so opening works and the damage shows only
    // during the conversion. That takes the other way to unreadable, through isInvalidData.
    cutFront.write(frontBytes.left(frontBytes.size() / 3));
    cutFront.close();

    QFile text(path("notes.mov"));
    text.open(QIODevice::WriteOnly);
    text.write("These are not the pictures you are looking for.\n");
    text.close();
    QFile::remove(whole);
    QFile::remove(front);

    // A still picture is no video, whatever its name says.
    QFile still(path("picture.mov"));
    still.open(QIODevice::WriteOnly);
    still.write(QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC"));
    still.close();

    // Opening a FIFO waits for a writer that never comes.
    const QString fifo = path("pipe.mov");
    // The pipe has no writer, so code that simply opened it would block. The file check has to
    // refuse it by its type first.
    ASSERT_TRUE(orlentis::testing::plantFifo(fifo));
    orlentis::testing::FifoWatchdog watchdog({fifo});

    // Our sentence for the user; FFmpeg's own words as the details.
    const QString unreadable
        = "This file couldn't be read as a video. It may be damaged or in a format this computer can't decode.";
    struct Case {
        QString input;
        QString message;
        QString details;
    };
    // The first two open but hold no moving pictures, the next three are damaged or no movie at
    // all, and the last two are stopped by the file check before the transcoder sees them. Only
    // noVideo comes without details.
    const Case cases[] = {
        {sound, "This file doesn't contain a readable video track.", {}},
        {path("picture.mov"), "This file doesn't contain a readable video track.", {}},
        {path("cut.mov"), unreadable, "Invalid data found when processing input"},
        {path("cut-front.mp4"), unreadable, "Invalid data found when processing input"},
        {path("notes.mov"), unreadable, "Invalid data found when processing input"},
        {path("missing.mov"), "\u201Cmissing.mov\u201D no longer exists.", "No such file or directory"},
        {fifo, "\u201Cpipe.mov\u201D is not a regular file.", fifo + " is a named pipe (FIFO)."},
    };
    // Taken once all inputs are in place, so that any difference after a case was left by the
    // conversion.
    const QStringList before = entries(dir.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        // FFmpeg logs to standard error by default; its words belong in the error's details, so
        // the stream is captured and must stay empty.
        const QByteArray terminal = orlentis::testing::standardErrorOf([&] {
            try {
                VideoOperation().run(c.input, context());
                ADD_FAILURE() << "converted";
            } catch (const Error& error) {
                // Caught as the common base, since the cases throw both Failure and file errors.
                EXPECT_EQ(error.message(), c.message);
                EXPECT_EQ(error.details(), c.details);
            }
        });
        EXPECT_EQ(terminal, QByteArray()) << "FFmpeg printed to the terminal";
        EXPECT_EQ(entries(dir.path()), before);
    }
    EXPECT_FALSE(watchdog.released()) << "something waited on the FIFO";
}

TEST_F(VideoOperationTest, CancellingMidConversionLeavesNoFile)
{
    TestMovie longer;
    // Long enough that the first report comes well before the end, with work left to cancel.
    longer.seconds = 2;
    const QString source = clip("clip.mov", longer);
    JobContext c = context();
    // Replaces the fixture's callback. It cancels from inside the running conversion, so the job
    // has to notice the token after it has begun to write.
    c.report = [this](double fraction) {
        reports.append(fraction);
        token.cancel(); // at the first progress report
    };
    EXPECT_THROW(VideoOperation(Format::mp4, Codec::hevc, Resolution::original).run(source, c), CancellationError);
    // Exactly one report means that nothing more was announced after the cancellation, not even
    // the closing 1.
    EXPECT_EQ(reports.size(), 1);
    EXPECT_LT(reports.first(), 1.0);
    EXPECT_EQ(entries(dir.path()), QStringList {"clip.mov"});
}

// Converting into a folder whose disk is really full: the failure says why
// in the words every tool uses, keeps the system's as details, and leaves
// nothing behind.
TEST_F(VideoOperationTest, AFullDiskIsSaidAsSuchAndLeavesNothing)
{
    const QString source = clip("clip.mov");
    // 8 << 20 is 8 × 1,048,576 = 8,388,608. The source clip stays in the fixture's folder, so only
    // the output meets the full disk.
    orlentis::testing::FullDisk disk(8 << 20);
    if (!disk.isValid())
        GTEST_SKIP() << "no way to fill a disk here";
    JobContext c = context();
    c.output = OutputPolicy(OutputPolicy::Destination::inFolder(disk.path()), disk.path());
    disk.fill(0);
    // A full disk can show in two ways here, as no space left or as a file grown too large, and
    // the expected words depend on which one this disk gives.
    const int cause = disk.reportsNoSpace() ? ENOSPC : EFBIG;
    try {
        VideoOperation(Format::mp4, Codec::h264, Resolution::original).run(source, c);
        ADD_FAILURE() << "the conversion succeeded on a full disk";
    } catch (const VideoOperation::Failure& error) {
        // The failed write reaches the operation as a media error that isn't invalid data, so the
        // blame falls on the output and not on the source.
        EXPECT_EQ(error.kind(), VideoOperation::Failure::Kind::writeFailed);
        EXPECT_EQ(error.message(), "Couldn't write the converted video. " + writeFailureReason(cause));
        EXPECT_TRUE(error.details().contains(QString::fromLocal8Bit(std::strerror(cause)))) << error.details().toStdString();
    }
    // The disk is released before it is listed, so that what was used to fill it doesn't count as
    // left behind.
    disk.release();
    EXPECT_EQ(entries(disk.path()), QStringList()) << "left behind";
}

TEST_F(VideoOperationTest, ACancelledJobOpensNothing)
{
    token.cancel();
    // The input doesn't exist on purpose: if the file were looked at before the token, the missing
    // file's error would come instead of the cancellation.
    EXPECT_THROW(VideoOperation().run(path("missing.mov"), context()), CancellationError);
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

} // namespace
