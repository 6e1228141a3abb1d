// What a screen recording's GIF costs and keeps: a terminal printing lines,
// recorded through the recorder's own writers and exported with the edit a
// new recording gets, against the GIF that ffmpeg's recipe for screen
// recordings (one palette from what changes, only the changed rectangle
// drawn) makes of the same pictures at the same size and rate; and what a
// picture costs where the terminal prints a line or stands still.
#include "EditorKit/export/RecordingExporter.h"
#include "EditorKit/session/EditSession.h"
#include "EditorKit/testing/ExportFrames.h"
#include "MediaKit/testing/TestMovie.h"
#include "RecorderKit/testing/RecordedBundle.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace orlentis;

namespace {

// A terminal window of 960 × 540 (a GIF's largest short side, so that the
// GIF and the MP4 are drawn at one size), printing a line every 0.3 s from
// `from` until `until`, recorded for `seconds`.
QString terminalRecording(const QString& folder, double seconds, double from, double until)
{
    orlentis::testing::RecordedBundle recording;
    recording.seconds = seconds;
    recording.fps = 30;
    recording.screenSize = {960, 540};
    recording.terminal = true;
    for (double t = from; t < until - 1e-9; t += 0.3)
        recording.changes.push_back(t);
    recording.flashes = {};
    recording.beeps = {};
    recording.camera = false;
    recording.mic = false;
    const QString bundle = QDir(folder).filePath(QStringLiteral("Terminal.orrec"));
    orlentis::testing::writeRecordedBundle(bundle, recording);
    return bundle;
}

QString exported(const QString& bundle, const ExportSettings& settings, const QString& file)
{
    return RecordingExporter::exportRecording(bundle, EditSession::loadEdit(bundle).edit, settings,
        QDir(QFileInfo(bundle).path()).filePath(file), nullptr, {}, CancellationToken());
}

} // namespace

TEST(GifExport, ATerminalTakesNoMoreBytesThanFfmpegsScreenRecipeAtNoLowerPsnr)
{
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        GTEST_SKIP() << "needs the ffmpeg command line (scripts/install-deps.sh installs it)";
    QTemporaryDir dir;
    const QString bundle = terminalRecording(dir.path(), 6, 0.3, 6);
    const ExportSettings settings(ExportSettings::Format::gif, ExportSettings::Size::original);

    // Both GIFs are made of, and held against, the pictures the export
    // draws: a movie of them would bring its own losses.
    const QString frames = dir.filePath(QStringLiteral("frames.bgra"));
    const ExportFrames drawn = writeExportFrames(bundle, EditSession::loadEdit(bundle).edit, settings, frames);
    ASSERT_EQ(drawn.count, 90);
    const QString ours = exported(bundle, settings, QStringLiteral("Terminal.gif"));
    const QString theirs = dir.filePath(QStringLiteral("recipe.gif"));
    QProcess recipe;
    recipe.start(ffmpeg,
        {"-v", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
            QStringLiteral("%1x%2").arg(drawn.size.width()).arg(drawn.size.height()), "-r", QString::number(drawn.fps), "-i",
            frames, "-vf", "split[a][b];[a]palettegen=stats_mode=diff[p];[b][p]paletteuse=diff_mode=rectangle", theirs});
    ASSERT_TRUE(recipe.waitForFinished(120000));
    ASSERT_EQ(recipe.exitCode(), 0) << recipe.readAllStandardError().toStdString();

    const qint64 ourBytes = QFileInfo(ours).size();
    const qint64 theirBytes = QFileInfo(theirs).size();
    const double ourPsnr = colourPsnrAgainst(ours, frames, drawn);
    const double theirPsnr = colourPsnrAgainst(theirs, frames, drawn);
    ASSERT_GT(theirPsnr, 0) << "the recipe's GIF has the export's pictures";
    EXPECT_GT(ourPsnr, 0) << "ours has the export's pictures";
    EXPECT_LE(ourBytes, theirBytes) << "at " << ourPsnr << " dB against " << theirPsnr << " dB";
    EXPECT_GE(ourPsnr, theirPsnr) << ourBytes << " bytes against " << theirBytes;
}

TEST(GifExport, APrintedLineCostsItsRectangleAndAStillTerminalAlmostNothing)
{
    QTemporaryDir dir;
    // Eight lines in the first 2.4 s, then still to the end at 5 s.
    const QString bundle = terminalRecording(dir.path(), 5, 0.3, 2.5);
    const QString gif = exported(bundle, ExportSettings(ExportSettings::Format::gif, ExportSettings::Size::original),
        QStringLiteral("Terminal.gif"));
    const std::vector<int> bytes = media::readGifTiming(gif).pictureBytes;
    ASSERT_EQ(bytes.size(), 75u); // 5 s at 15 a second

    // A line is at most 960 × 18 pixels, mostly the background: a picture
    // that prints one costs at most half a byte for each of them.
    for (size_t k = 1; k < 38; ++k)
        EXPECT_LT(bytes[k], 960 * 18 / 2) << "picture " << k;
    // From the last line on (2.4 s, picture 36) nothing changes.
    for (size_t k = 38; k < bytes.size(); ++k)
        EXPECT_LE(bytes[k], 40) << "picture " << k;
}
