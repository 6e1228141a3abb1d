// A recording process killed while its screen stood still and its sound went
// on: once recovered, the library, the editor and the export keep the whole
// sound, and the screen's still picture, which its own file carried along,
// to the end.
#include "EditorKit/session/EditSession.h"
#include "EditorKit/export/RecordingExporter.h"
#include "RecordingBundle/RecordingTracks.h"
#include "MediaKit/MediaReader.h"
#include "MediaKit/testing/TestMovie.h"
#include "RecordingBundle/RecordingInspector.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecordingBundle/RecordingRecovery.h"
#include "RecordingBundle/TrackName.h"
#include "RecorderKit/PauseClock.h"
#include "RecorderKit/TrackWriter.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

using namespace orlentis;

namespace {

// Where a track's readable part ends on the screen's clock; none while it
// cannot be read yet.
std::optional<double> trackEnd(const QString& bundle, const RecordingManifest& started, const QString& track)
{
    try {
        const media::MediaInfo info = media::MediaReader::probe(QDir(bundle).filePath(TrackName::fileName(track)));
        const double offset = *started.tracks.value(track).hostStart - *started.tracks.value(TrackName::screen).hostStart;
        return info.duration > 0 ? std::optional(offset + info.start + info.duration) : std::nullopt;
    } catch (const Error&) {
        return std::nullopt;
    }
}

} // namespace

TEST(KilledRecording, AScreenThatStoodStillBeforeTheKillKeepsTheWholeSound)
{
    if (!orlentis::testing::haveDisplayAndSound())
        GTEST_SKIP() << "needs the test X server and sound server";
    // A corner of the test display no other test draws in.
    const QRect area(40, 800, 320, 240);
    QTemporaryDir folder;
    orlentis::testing::ChangingWindow window(area);
    QProcess recorder;
    const auto recording = orlentis::testing::startRecording(recorder, QStringLiteral(RECORDERKIT_CRASH_HELPER), folder.path(),
        {QStringLiteral("--area"), QString::number(area.x()), QString::number(area.y())});
    ASSERT_TRUE(recording) << recorder.readAllStandardError().constData();
    const QString bundle = recording->bundle;
    const RecordingManifest started = recording->manifest;

    // The screen changes until a fragment of it is written, then stands still
    // while the sound goes on for a few more fragments.
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return trackEnd(bundle, started, TrackName::screen).value_or(0) > 1; }, 30000));
    window.stop();
    const double stoodStill = PauseClock::hostNow() - *started.tracks.value(TrackName::screen).hostStart;
    ASSERT_TRUE(orlentis::testing::waitUntil(
        [&] { return trackEnd(bundle, started, TrackName::system).value_or(0) > stoodStill + 3; }, 60000));
    recorder.kill(); // SIGKILL
    recorder.waitForFinished();
    RecordingRecovery::recover(bundle);

    const RecordingManifest manifest = RecordingManifest::read(bundle);
    const double screenEnd = trackEnd(bundle, manifest, TrackName::screen).value_or(0);
    const double soundEnd = trackEnd(bundle, manifest, TrackName::system).value_or(0);
    ASSERT_GT(soundEnd, stoodStill + 2.5);
    // The still screen's file went on too, its last picture carried to each
    // fragment cut: neither track lost more than a fragment of the other.
    EXPECT_GT(screenEnd, soundEnd - TrackWriter::fragmentSeconds);
    EXPECT_GT(soundEnd, screenEnd - TrackWriter::fragmentSeconds);
    const double end = std::max(screenEnd, soundEnd);

    // The recording lasts as long as its longer track, for the library's
    // card, the editor and the export.
    const RecordingTracks tracks = RecordingTracks::check({bundle, manifest});
    ASSERT_TRUE(tracks.length());
    EXPECT_NEAR(*tracks.length(), end, 0.01);
    EXPECT_EQ(RecordingInspector::duration(bundle), tracks.length());
    const EditModel edit = EditSession::loadEdit(bundle).edit;
    EXPECT_EQ(edit.sourceDuration, *tracks.length());
    const QString path = RecordingExporter::exportRecording(bundle, edit,
        ExportSettings(ExportSettings::Format::mp4, ExportSettings::Size::original), folder.filePath("Killed.mp4"), nullptr,
        {}, CancellationToken());
    const media::MediaInfo info = media::MediaReader::probe(path);
    ASSERT_TRUE(info.video && info.audio);
    EXPECT_NEAR(info.duration, end, 1.0 / 30 + 0.01);
    EXPECT_NEAR(info.audio->start + info.audio->duration, soundEnd, 0.05);

    // The screen's still picture (past its last change's way to the file)
    // holds to the end.
    media::MediaReader reader(path);
    std::optional<media::Picture> still, last;
    while (auto picture = reader.nextPicture(32, 24)) {
        if (!still && picture->time >= stoodStill + 0.5)
            still = picture;
        last = std::move(picture);
    }
    ASSERT_TRUE(still && last);
    EXPECT_GT(last->time, end - 0.1);
    EXPECT_NEAR(meanBrightness(*last), meanBrightness(*still), 2);
}
