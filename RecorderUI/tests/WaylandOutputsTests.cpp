// The recorder on a real Wayland desktop with three outputs (the second
// headless sway of scripts/run-tests.sh): HEADLESS-1 and HEADLESS-3 of one
// size, HEADLESS-2 of another. The display the desktop keeps is named only
// by what tells it apart from the others, never as a display that is not the
// one recorded, and the recording is of the output chosen.
#include "MediaKit/MediaReader.h"
#include "RecorderKit/testing/WaylandTestSession.h"
#include "RecorderKit/wayland/ScreenCastPortal.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecorderUI/RecorderModel.h"
#include "RecorderUI/RecorderView.h"
#include "testsupport/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <iostream>

using namespace orlentis;
using orlentis::testing::near;
using orlentis::testing::rgbAt;
using orlentis::testing::runSessionTool;
using orlentis::testing::WaylandPainter;
using orlentis::testing::WaylandTestSession;
using Kind = RecorderModel::Phase::Kind;

namespace {

class WaylandOutputs : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = WaylandTestSession::join(WaylandTestSession::Desktop::threeOutputs))
            GTEST_SKIP() << missing->toStdString();
        WaylandTestSession::setChooserRefuses(false);
        QSettings kept;
        kept.remove(QStringLiteral("record.screenCastRestoreToken.display"));

        RecorderModel::Environment environment = RecorderModel::Environment::system();
        environment.settings = std::make_shared<QSettings>(folder.filePath("settings.ini"), QSettings::IniFormat);
        environment.ownWindows = [] { return QList<QWidget*>(); };
        environment.openEditor = [this](const QString& bundle) { opened.append(bundle); };
        environment.recordingsFolder = [this] { return folder.filePath("Recordings"); };
        model = std::make_unique<RecorderModel>(std::move(environment));
        model->choices().setMicrophoneID(QString());
        model->choices().setSystemAudio(false);
        model->choices().setCountdown(0);
        ASSERT_TRUE(refresh());
    }
    void TearDown() override { WaylandTestSession::setChooserOutput(QStringLiteral("HEADLESS-1")); }

    bool refresh()
    {
        MainTask listing = model->sources().refreshSources();
        return orlentis::testing::waitUntil([&] { return listing.isFinished(); }, 10000);
    }

    QTemporaryDir folder;
    QStringList opened;
    std::unique_ptr<RecorderModel> model;
};

TEST_F(WaylandOutputs, TheKeptDisplayIsNamedOnlyByWhatTellsItApartAndIsTheOneRecorded)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 3) << "the desktop does not have its three outputs";
    const struct {
        const char* output;
        QSize size;
        bool sizeAlone; // no other output has its size
    } cases[] = {
        {"HEADLESS-3", QSize(1920, 1080), false},
        {"HEADLESS-2", QSize(1280, 720), true},
    };
    RecorderView page(*model);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const QString output = QString::fromLatin1(c.output);
        // A changing picture on that output: the painter's window opens
        // where the desktop's focus is.
        ASSERT_TRUE(runSessionTool(QStringLiteral("swaymsg"), {QStringLiteral("focus"), QStringLiteral("output"), output}));
        WaylandPainter painter(200);
        ASSERT_TRUE(painter.waitForPaints(2)) << "the painter client did not show its window";

        // "Choose Another…", answered with that output.
        WaylandTestSession::setChooserOutput(output);
        MainTask choosing = model->chooseAnotherDisplay();
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return choosing.isFinished(); }, 20000));
        ASSERT_FALSE(model->errorMessage()) << model->errorMessage()->toStdString();
        ASSERT_TRUE(refresh());
        ASSERT_TRUE(model->sources().displayKept());
        const auto told = ScreenCastPortal::savedChoice(ScreenCastPortal::monitor);
        ASSERT_TRUE(told);
        std::cout << c.output << ": the portal told position "
                  << (told->position ? QStringLiteral("%1,%2").arg(told->position->x()).arg(told->position->y()).toStdString() : "none")
                  << ", size "
                  << (told->size ? QStringLiteral("%1x%2").arg(told->size->width()).arg(told->size->height()).toStdString() : "none")
                  << std::endl;

        // Named as that output, or plainly as the one chosen last time where
        // another output looks the same to the portal; never as another.
        const DisplayInfo kept = model->sources().displays().front();
        for (const char* other : {"HEADLESS-1", "HEADLESS-2", "HEADLESS-3"}) {
            if (output != QLatin1String(other)) {
                EXPECT_FALSE(kept.name.contains(QLatin1String(other))) << kept.name.toStdString();
            }
        }
        if (c.sizeAlone) {
            EXPECT_TRUE(kept.name.contains(output)) << kept.name.toStdString();
        } else if (!kept.name.contains(output)) {
            EXPECT_EQ(kept.name, QStringLiteral("The display chosen last time"));
        }
        EXPECT_EQ(kept.pixelSize(), QSizeF(c.size));
        EXPECT_EQ(page.sourceLineText(),
            QStringLiteral("%1 · %2 × %3 Choose Another…").arg(kept.name).arg(c.size.width()).arg(c.size.height()));

        // The recording is of that output: its size, the painter's patch.
        MainTask start = model->startRecording();
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return start.isFinished(); }, 30000));
        ASSERT_TRUE(model->phase().is(Kind::recording)) << model->errorMessage().value_or("did not record").toStdString();
        // Until the stream's first picture is in (the screen's file is made
        // with it), however slow the desktop.
        orlentis::testing::waitUntil([&] {
            return model->session() && QFile::exists(QDir(model->session()->bundlePath()).filePath(QStringLiteral("screen.mov")));
        },
            15000);
        orlentis::testing::processEvents(500);
        MainTask stop = model->stopRecording();
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return stop.isFinished() && model->phase().is(Kind::idle); }, 30000));
        ASSERT_FALSE(opened.isEmpty()) << model->errorMessage().value_or("no editor opened").toStdString();
        media::MediaReader reader(QDir(opened.back()).filePath(QStringLiteral("screen.mov")));
        ASSERT_TRUE(reader.info().video.has_value());
        EXPECT_EQ(QSize(reader.info().video->width, reader.info().video->height), c.size);
        const auto picture = reader.nextPicture();
        ASSERT_TRUE(picture);
        EXPECT_TRUE(near(rgbAt(*picture, WaylandPainter::patchX + 100, WaylandPainter::patchY + 100), WaylandPainter::patchRgb))
            << "not the painter's output";
    }
    runSessionTool(QStringLiteral("swaymsg"), {QStringLiteral("focus"), QStringLiteral("output"), QStringLiteral("HEADLESS-1")});
}

} // namespace

// Listing the tests needs no desktop; running them puts this application's
// windows on the Wayland desktop with three outputs.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    orlentis::testing::prepareIsolatedEnvironment();
    if (!::testing::GTEST_FLAG(list_tests) && !WaylandTestSession::join(WaylandTestSession::Desktop::threeOutputs))
        qputenv("QT_QPA_PLATFORM", "wayland");
    else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
