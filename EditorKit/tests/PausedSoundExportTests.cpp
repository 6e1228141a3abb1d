// A recording with a pause, made by the real recorder while a steady train of
// beeps plays into the default output of each test sound server, exported:
// the pause moves the sound neither in the bundle nor in the export, each
// beep of the export lying where the bundle has it on the recording's clock,
// before the pause and after it alike.
#include "EditorKit/export/RecordingExporter.h"
#include "EditorKit/session/EditSession.h"
#include "MediaKit/SoundReader.h"
#include "OrlentisCore/Cancellation.h"
#include "RecorderKit/PauseClock.h"
#include "RecorderKit/session/RecordingSession.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <cmath>
#include <gtest/gtest.h>

using namespace orlentis;

namespace {

// The beeps of the file at `path` on its own clock.
std::vector<double> beepsOf(const QString& path, double offset = 0)
{
    const double start = media::SoundReader(path, {48000, 1, media::SoundFormat::Sample::Float}).startTime();
    std::vector<double> found = orlentis::testing::beepOnsets(path);
    for (double& t : found)
        t += start + offset;
    return found;
}

} // namespace

class PausedSoundExport : public orlentis::testing::SoundRecordingTest { };

TEST_P(PausedSoundExport, APauseMovesTheSoundNeitherInTheBundleNorInTheExport)
{
    const orlentis::testing::BeepTrain beeps(0.5, 0.02);
    const auto recording = record(10, [&](RecordingSession& session) {
        orlentis::testing::processEvents(2500);
        orlentis::testing::pauseBetweenBeeps(session, beeps);
        orlentis::testing::processEvents(2500);
    });
    ASSERT_TRUE(recording);
    const RecordingManifest& manifest = recording->manifest;
    ASSERT_GT(recording->paused, 0);
    const double screenStart = *manifest.tracks.value(TrackName::screen).hostStart;
    const double systemStart = *manifest.tracks.value(TrackName::system).hostStart;

    // The bundle's beeps: as the sink rendered them, less the pause.
    orlentis::testing::expectBeepsAsRendered(*recording, beeps);
    const double pausedOnClock = recording->pausedAt - screenStart;
    const std::vector<double> recorded
        = beepsOf(QDir(recording->bundle).filePath(QStringLiteral("system.mov")), systemStart - screenStart);
    ASSERT_TRUE(std::any_of(recorded.begin(), recorded.end(), [&](double t) { return t < pausedOnClock; }));
    ASSERT_TRUE(std::any_of(recorded.begin(), recorded.end(), [&](double t) { return t > pausedOnClock; }));

    // The export with no edit: each beep where the bundle has it, the same
    // way off (the encoder's own rounding) before the pause and after it.
    const QString movie = QDir(folder.path()).filePath(QStringLiteral("export.mp4"));
    RecordingExporter::exportRecording(recording->bundle, EditSession::loadEdit(recording->bundle).edit,
        ExportSettings(ExportSettings::Format::mp4, ExportSettings::Size::original), movie, nullptr, {}, CancellationToken());
    const std::vector<double> exported = beepsOf(movie);
    std::optional<double> firstOffset;
    for (double at : recorded) {
        // A beep the sound server played before the first picture is cut by
        // the export, which starts at the picture: its tail would be found at 0.
        if (at < 0)
            continue;
        const auto found = std::find_if(exported.begin(), exported.end(), [&](double t) { return std::abs(t - at) < 0.1; });
        ASSERT_NE(found, exported.end()) << "the export has no beep at " << at << " s";
        const double offset = *found - at;
        EXPECT_NEAR(offset, 0, 0.002) << "the beep at " << at << " s";
        if (!firstOffset)
            firstOffset = offset;
        EXPECT_NEAR(offset, *firstOffset, 0.001) << "the beep at " << at << " s moved against the first one";
    }
}

INSTANTIATE_TEST_SUITE_P(EachServer, PausedSoundExport, orlentis::testing::soundServers, orlentis::testing::soundServerName);
