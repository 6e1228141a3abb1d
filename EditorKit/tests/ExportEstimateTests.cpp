// The export size estimate: where its sample is taken, the edit that plays
// only the sample, and the estimate against the size of the real export for
// recordings written by the recorder's own writers, of a still screen and of
// a busy one.
#include "EditorKit/export/ExportEstimate.h"
#include "EditorKit/export/RecordingExporter.h"
#include "EditorKit/session/EditSession.h"
#include "EditorKit/testing/Printing.h"
#include "OrlentisCore/OutputPolicy.h"
#include "OrlentisCore/ScratchFolder.h"
#include "RecorderKit/testing/RecordedBundle.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>

using namespace orlentis;
using Windows = QList<std::pair<double, double>>;

TEST(ExportEstimate, SampleWindowsSpreadOverTheLength)
{
    EXPECT_EQ(ExportEstimate::sampleWindows(0), Windows());
    EXPECT_EQ(ExportEstimate::sampleWindows(5), Windows({{0, 5}}));
    EXPECT_EQ(ExportEstimate::sampleWindows(6), Windows({{0, 6}}));
    EXPECT_EQ(ExportEstimate::sampleWindows(30), Windows({{0, 2}, {14, 18}}));
    EXPECT_EQ(ExportEstimate::sampleWindows(12), Windows({{0, 2}, {5, 9}}));
    // A GIF's: a second at the start, seven more spread over the rest.
    const auto gif = ExportEstimate::gifSampling;
    EXPECT_EQ(ExportEstimate::sampleWindows(8, gif), Windows({{0, 8}}));
    EXPECT_EQ(ExportEstimate::sampleWindows(15, gif),
        Windows({{0, 1}, {1.5, 2.5}, {3.5, 4.5}, {5.5, 6.5}, {7.5, 8.5}, {9.5, 10.5}, {11.5, 12.5}, {13.5, 14.5}}));
}

TEST(ExportEstimate, SampleEditPlaysOnlyTheWindows)
{
    EditModel edit(20, true, Background::none());
    edit.segments = {{0, 10, 1}, {12, 20, 2}}; // output 0…10, then 10…14
    const EditModel sample = ExportEstimate::sampleEdit(edit, {{1, 2}, {9, 11}, {13, 14}});
    const QList<SourceRange> clips {{1, 2, 1}, {9, 10, 1}, {12, 14, 2}, {18, 20, 2}};
    EXPECT_EQ(sample.segments, clips);
    EXPECT_DOUBLE_EQ(sample.outputDuration(), 4);
    EXPECT_EQ(sample.zooms, edit.zooms);
    EXPECT_EQ(sample.background, edit.background);
}

// Within a factor of 1.5 of the real file, whatever the screen shows: a
// rate per pixel and second was off by twenty times or more on a still one.
// Within a fifth of what is written, for recordings of a whole display and
// of an area at sizes users have, of still and busy screens, with sound,
// and of a terminal printing lines as a GIF.
TEST(ExportEstimate, WithinAFifthOfTheRealExport)
{
    QTemporaryDir dir;
    // Other tests running beside this one estimate too.
    const orlentis::testing::PrivateTemporaryFolder temp;
    using F = ExportSettings::Format;
    struct Case {
        const char* name;
        QSize screen;
        double stillFrom;
        bool sound;
        F format;
        bool terminal = false; // printing a line every 0.3 s
    };
    const Case cases[] = {
        {"still 320x180 MP4", {320, 180}, 0, false, F::mp4},
        {"busy 320x180 MP4", {320, 180}, -1, false, F::mp4},
        {"busy 320x180 GIF", {320, 180}, -1, false, F::gif},
        {"still 1366x768 MP4 with sound", {1366, 768}, 0, true, F::mp4},
        {"busy 1366x768 MP4 with sound", {1366, 768}, -1, true, F::mp4},
        {"busy 1364x766 GIF", {1364, 766}, -1, false, F::gif},
        {"still 484x300 MOV with sound", {484, 300}, 0, true, F::mov},
        {"busy 484x300 MOV", {484, 300}, -1, false, F::mov},
        {"terminal 960x540 GIF", {960, 540}, -1, false, F::gif, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString bundle = dir.filePath(QString::fromLatin1(c.name) + ".orrec");
        orlentis::testing::RecordedBundle recording;
        recording.seconds = 12;
        recording.fps = 10;
        recording.screenSize = c.screen;
        recording.stillFrom = c.stillFrom;
        recording.flashes = {};
        recording.beeps = {};
        recording.camera = false;
        recording.mic = false;
        recording.systemSound = c.sound;
        recording.terminal = c.terminal;
        for (double t = 0.3; c.terminal && t < recording.seconds; t += 0.3)
            recording.changes.push_back(t);
        orlentis::testing::writeRecordedBundle(bundle, recording);
        const EditModel edit = EditSession::loadEdit(bundle).edit;
        ASSERT_GT(edit.outputDuration(), 11);

        ExportSettings settings = ExportSettings::initial();
        settings.format = c.format;
        const double estimate = ExportEstimate::measure(bundle, edit, settings, nullptr, {});
        const QString written = RecordingExporter::exportRecording(
            bundle, edit, settings, dir.filePath(QString::fromLatin1(c.name) + "." + rawValue(c.format)), nullptr, {}, {});
        const double actual = double(QFileInfo(written).size());
        EXPECT_GE(estimate, actual * 0.8) << estimate << " for " << actual;
        EXPECT_LE(estimate, actual * 1.2) << estimate << " for " << actual;
    }
    // The sample's files went with their folder.
    EXPECT_EQ(temp.entries(), QStringList());
}

// An estimate killed with its process leaves its scratch folder and the
// sample's partial file in it; the next launch's sweep removes both, and
// never the scratch folder of an estimate still running.
TEST(ExportEstimate, WhatAKilledEstimateLeftGoesAtTheNextLaunch)
{
    QTemporaryDir dir;
    const orlentis::testing::PrivateTemporaryFolder temp; // the helper's too
    const QString bundle = dir.filePath("Long.orrec");
    orlentis::testing::writeRecordedBundle(bundle, {.seconds = 12, .fps = 30, .screenSize = {640, 360}, .camera = false});
    const auto partials = [&] {
        QStringList found;
        for (const QString& folder : QDir(temp.path()).entryList({"orlentis-estimate-*"}, QDir::Dirs | QDir::Hidden))
            found += QDir(temp.path() + "/" + folder).entryList({".*.partial.mp4"}, QDir::Files | QDir::Hidden);
        return found;
    };
    QProcess estimating;
    estimating.start(QStringLiteral(EDITORKIT_ESTIMATE_HELPER), {bundle});
    ASSERT_TRUE(estimating.waitForStarted(20000)) << estimating.errorString().toStdString();
    // Killed in the middle of writing its sample.
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !partials().isEmpty(); }, 60000)) << estimating.readAllStandardError().toStdString();
    ASSERT_EQ(::kill(pid_t(estimating.processId()), SIGKILL), 0);
    ASSERT_TRUE(estimating.waitForFinished(20000));
    ASSERT_FALSE(temp.entries().isEmpty()) << "the kill itself removes nothing";

    const ScratchFolder running(QStringLiteral("estimate"));
    ASSERT_TRUE(running.isValid());
    OutputPolicy::removeAbandonedWrites();
    EXPECT_EQ(temp.entries(), QStringList({QFileInfo(running.path()).fileName()}));
}

TEST(ExportEstimate, CancelledEstimateStops)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath("R.orrec");
    orlentis::testing::writeRecordedBundle(bundle, {.seconds = 2, .fps = 15, .screenSize = {320, 180}, .camera = false});
    CancellationToken token;
    token.cancel();
    EXPECT_THROW(ExportEstimate::measure(bundle, EditSession::loadEdit(bundle).edit, {}, nullptr, token), CancellationError);
}
