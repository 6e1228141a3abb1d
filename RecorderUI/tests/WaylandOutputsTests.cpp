// The recorder on a real Wayland desktop with three outputs (the second
// headless sway of scripts/run-tests.sh): HEADLESS-1 and HEADLESS-3 of one
// size, HEADLESS-2 of another. The display the desktop keeps is named only
// by what tells it apart from the others, never as a display that is not the
// one recorded, and the recording is of the output chosen. The countdown
// comes up on the output about to be recorded, wherever the focus is.
#include "CountdownBubble.h"
#include "MediaKit/MediaReader.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "RecorderUI/CountdownOverlay.h"
#include "RecorderKit/testing/WaylandTestSession.h"
#include "RecorderKit/wayland/ScreenCastPortal.h"
#include "RecordingBundle/RecordingManifest.h"
#include "RecorderUI/RecorderModel.h"
#include "RecorderUI/RecorderView.h"
#include "testsupport/TestSupport.h"
#include "OrlentisCore/NumberText.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QScreen>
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

    // Waits for `start` to record, records until the stream's first picture
    // is in (the screen's file is made with it), however slow the desktop,
    // and stops; the editor is then opened on the bundle.
    void recordAndStop(MainTask& start)
    {
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return start.isFinished(); }, 30000));
        ASSERT_TRUE(model->phase().is(Kind::recording)) << model->errorMessage().value_or("did not record").toStdString();
        orlentis::testing::waitUntil([&] {
            return model->session() && QFile::exists(QDir(model->session()->bundlePath()).filePath(QStringLiteral("screen.mov")));
        },
            15000);
        orlentis::testing::processEvents(500);
        MainTask stop = model->stopRecording();
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return stop.isFinished() && model->phase().is(Kind::idle); }, 30000));
        ASSERT_FALSE(opened.isEmpty()) << model->errorMessage().value_or("no editor opened").toStdString();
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
        // Where the output is told apart, its countdown comes up on it.
        model->choices().setCountdown(c.sizeAlone ? 1 : 0);
        MainTask start = model->startRecording();
        if (c.sizeAlone) {
            ASSERT_TRUE(orlentis::testing::waitUntil([&] { return model->phase().is(Kind::countdown); }, 20000));
            ASSERT_TRUE(model->countdownOverlay() && model->countdownOverlay()->screen());
            EXPECT_EQ(model->countdownOverlay()->screen()->name(), output);
            EXPECT_TRUE(model->countdownOverlay()->isOnOutputOverlay());
        }
        ASSERT_NO_FATAL_FAILURE(recordAndStop(start));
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

QScreen* screenNamed(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen->name() == name)
            return screen;
    }
    return nullptr;
}

// A picture of one output in its own pixels, as the user sees it; also kept
// with the test's screenshots under `name`.
QImage outputPicture(const QString& output, const QString& name)
{
    const QString path = orlentis::testing::screenshotPath(name);
    if (!runSessionTool(QStringLiteral("grim"), {QStringLiteral("-o"), output, path}))
        return {};
    return QImage(path).convertToFormat(QImage::Format_RGB32);
}

// The backgrounds scripts/wayland-session.sh gives the outputs.
const QMap<QString, QRgb> backgrounds = {
    {QStringLiteral("HEADLESS-1"), 0x204080},
    {QStringLiteral("HEADLESS-2"), 0x408020},
    {QStringLiteral("HEADLESS-3"), 0x802040},
};

// The bubble's see-through dark square over a background.
QRgb darkened(QRgb background)
{
    return qRgb(qRed(background) * 2 / 5, qGreen(background) * 2 / 5, qBlue(background) * 2 / 5);
}

TEST_F(WaylandOutputs, TheCountdownComesUpOnTheOutputAboutToBeRecordedWhereverTheFocusIs)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 3) << "the desktop does not have its three outputs";
    const int side = CountdownBubble::side;
    const struct {
        const char* output;
        int scale;
        std::optional<QPoint> areaCentre; // from the output's corner, in points; none: its middle
        QPoint bubbleCentre; // where the bubble comes, in the output's pixels
    } cases[] = {
        {"HEADLESS-3", 1, std::nullopt, QPoint(960, 540)},
        // An area near the right edge: the whole bubble stays on the output.
        {"HEADLESS-2", 1, QPoint(1250, 200), QPoint(1280 - side / 2, 200)},
        // A screen at twice the scale: the bubble as large in points, drawn
        // in twice the pixels.
        {"HEADLESS-2", 2, QPoint(320, 180), QPoint(640, 360)},
    };
    // Whatever happens, the second output goes back to its own scale.
    const auto unscale = qScopeGuard([] {
        runSessionTool(QStringLiteral("swaymsg"), {QStringLiteral("output"), QStringLiteral("HEADLESS-2"), QStringLiteral("scale"), QStringLiteral("1")});
        orlentis::testing::waitUntil([] {
            QScreen* screen = screenNamed(QStringLiteral("HEADLESS-2"));
            return screen && screen->devicePixelRatio() == 1;
        },
            5000);
    });
    for (const auto& c : cases) {
        const QString output = QString::fromLatin1(c.output);
        SCOPED_TRACE(QStringLiteral("%1 at %2×").arg(output).arg(c.scale).toStdString());
        // The focus on the first output, where a window of ours would open.
        ASSERT_TRUE(runSessionTool(QStringLiteral("swaymsg"), {QStringLiteral("focus"), QStringLiteral("output"), QStringLiteral("HEADLESS-1")}));
        ASSERT_TRUE(runSessionTool(QStringLiteral("swaymsg"),
            {QStringLiteral("output"), output, QStringLiteral("scale"), QString::number(c.scale)}));
        QScreen* screen = nullptr;
        ASSERT_TRUE(orlentis::testing::waitUntil([&] {
            screen = screenNamed(output);
            return screen && screen->devicePixelRatio() == c.scale;
        },
            5000))
            << "the output's scale did not reach the application";

        CountdownOverlay countdown(10, screen, true);
        if (c.areaCentre)
            countdown.setCentre(screen->geometry().topLeft() + *c.areaCentre);
        QFuture<bool> counted = countdown.run({});
        EXPECT_TRUE(countdown.isOnOutputOverlay());
        EXPECT_FALSE(countdown.panel()) << "a window of its own, placed by the desktop";
        orlentis::testing::processEvents(800); // the first number settled after its slide

        const QRgb background = backgrounds.value(output);
        const QImage seen = outputPicture(output, QStringLiteral("wayland-countdown-%1-%2x").arg(output).arg(c.scale));
        ASSERT_FALSE(seen.isNull()) << "grim took no picture";
        const QPoint centre = c.bubbleCentre;
        const int half = side * c.scale / 2; // the bubble's half side in pixels
        // The dark square lets the output show through it; its rounded
        // corners and what lies beside it are the output's own.
        EXPECT_TRUE(near(seen.pixel(centre.x() - half + 8 * c.scale, centre.y()), darkened(background), 6))
            << std::hex << seen.pixel(centre.x() - half + 8 * c.scale, centre.y());
        int white = 0; // the number's pixels
        for (int y = centre.y() - half / 2; y < centre.y() + half / 2; ++y) {
            for (int x = centre.x() - half / 2; x < centre.x() + half / 2; ++x)
                white += near(seen.pixel(x, y), 0xffffff, 8) ? 1 : 0;
        }
        EXPECT_GT(white, 1000 * c.scale * c.scale) << "no number in the middle";
        EXPECT_TRUE(near(seen.pixel(centre.x() - half + 1, centre.y() - half + 1), background, 6)) << "a corner hides the output";
        if (centre.x() - half - 4 >= 0) {
            EXPECT_TRUE(near(seen.pixel(centre.x() - half - 4, centre.y()), background, 6)) << "larger than the bubble";
        }
        // Nothing on the output with the focus.
        const QImage focused = outputPicture(QStringLiteral("HEADLESS-1"), QStringLiteral("wayland-countdown-elsewhere"));
        ASSERT_FALSE(focused.isNull());
        EXPECT_TRUE(near(focused.pixel(960, 540), backgrounds.value(QStringLiteral("HEADLESS-1")), 6)) << "the bubble came up where the focus is";

        if (c.scale == 1 && !c.areaCentre) {
            // Escape, pressed as a user would, reaches the bubble on its output.
            ASSERT_TRUE(runSessionTool(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("500"), QStringLiteral("-k"), QStringLiteral("Escape")}));
            EXPECT_TRUE(orlentis::testing::waitUntil([&] { return counted.isFinished(); }, 5000)) << "Escape did not cancel";
            EXPECT_FALSE(counted.isFinished() && counted.result()) << "cancelled, yet counted to the end";
        } else {
            countdown.dismiss();
        }
        // Gone once dismissed, before anything that follows the count.
        orlentis::testing::processEvents(100);
        const QImage after = outputPicture(output, QStringLiteral("wayland-countdown-gone"));
        ASSERT_FALSE(after.isNull());
        EXPECT_TRUE(near(after.pixel(centre.x() - half + 8 * c.scale, centre.y()), background, 6)) << "the bubble stayed";
    }
}

TEST_F(WaylandOutputs, TheCountdownAndTheRecordingAreOfTheOutputChosenInTheDialogAtItsScale)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 3) << "the desktop does not have its three outputs";
    const QString output = QStringLiteral("HEADLESS-2");
    // A fractional scale: 1280×720 pixels show 853×480 points, and Qt hears
    // the scale rounded up.
    const auto unscale = qScopeGuard([&] {
        runSessionTool(QStringLiteral("swaymsg"), {QStringLiteral("output"), output, QStringLiteral("scale"), QStringLiteral("1")});
        orlentis::testing::waitUntil([&] {
            QScreen* screen = screenNamed(output);
            return screen && screen->geometry().width() == 1280;
        },
            5000);
    });
    ASSERT_TRUE(runSessionTool(QStringLiteral("swaymsg"), {QStringLiteral("output"), output, QStringLiteral("scale"), QStringLiteral("1.5")}));
    ASSERT_TRUE(orlentis::testing::waitUntil([&] {
        QScreen* screen = screenNamed(output);
        return screen && screen->geometry().width() < 1000;
    },
        5000))
        << "the output's scale did not reach the application";
    const QRectF frame(1920, 0, 1280 / 1.5, 720 / 1.5);
    const int side = CountdownBubble::side;
    const struct {
        const char* what;
        std::optional<QRectF> area; // in the output's pixels
        QPoint bubbleCentre; // in the output's pixels
    } cases[] = {
        {"display", std::nullopt, QPoint(640, 360)},
        {"area", QRectF(780, 120, 300, 240), QPoint(930, 240)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QSettings().remove(QStringLiteral("record.screenCastRestoreToken.display"));
        // Orlentis and the focus on the first output; the dialog answers with the second.
        ASSERT_TRUE(runSessionTool(QStringLiteral("swaymsg"), {QStringLiteral("focus"), QStringLiteral("output"), QStringLiteral("HEADLESS-1")}));
        WaylandTestSession::setChooserOutput(output);
        if (c.area) {
            model->choices().setMode(RecorderChoices::Mode::area);
            model->sources().setArea(AreaSelection {CaptureSources::systemDialogID, *c.area});
        } else {
            model->choices().setMode(RecorderChoices::Mode::display);
        }
        model->choices().setCountdown(3);
        MainTask start = model->startRecording();
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return model->phase().is(Kind::countdown); }, 20000))
            << model->errorMessage().value_or("no countdown").toStdString();
        ASSERT_TRUE(model->countdownOverlay() && model->countdownOverlay()->screen());
        EXPECT_EQ(model->countdownOverlay()->screen()->name(), output);
        orlentis::testing::processEvents(800); // the first number settled after its slide

        const QRgb background = backgrounds.value(output);
        const QImage seen = outputPicture(output, QStringLiteral("wayland-countdown-chosen-%1-1.5x").arg(QLatin1String(c.what)));
        ASSERT_FALSE(seen.isNull()) << "grim took no picture";
        EXPECT_EQ(seen.size(), QSize(1280, 720));
        // The bubble's side in the output's pixels.
        const int half = int(side * 1.5 / 2);
        const QPoint centre = c.bubbleCentre;
        int white = 0; // the number's pixels
        for (int y = centre.y() - half / 2; y < centre.y() + half / 2; ++y) {
            for (int x = centre.x() - half / 2; x < centre.x() + half / 2; ++x)
                white += near(seen.pixel(x, y), 0xffffff, 8) ? 1 : 0;
        }
        EXPECT_GT(white, 1000) << "no number where the bubble belongs";
        EXPECT_TRUE(near(seen.pixel(centre.x() - half + 12, centre.y()), darkened(background), 8))
            << std::hex << seen.pixel(centre.x() - half + 12, centre.y());
        EXPECT_TRUE(near(seen.pixel(centre.x() - half - 6, centre.y()), background, 6)) << "not centred where it belongs";
        const QImage focused = outputPicture(QStringLiteral("HEADLESS-1"), QStringLiteral("wayland-countdown-chosen-focused"));
        ASSERT_FALSE(focused.isNull());
        EXPECT_TRUE(near(focused.pixel(960, 540), backgrounds.value(QStringLiteral("HEADLESS-1")), 6))
            << "the bubble came up where the focus is";

        ASSERT_NO_FATAL_FAILURE(recordAndStop(start));

        // The bundle says where on the desktop that output lies, and its scale.
        const RecordingManifest manifest = RecordingManifest::read(opened.back());
        EXPECT_DOUBLE_EQ(manifest.source.scale, 1.5);
        const QRectF recorded = c.area ? QRectF(frame.topLeft() + c.area->topLeft() / 1.5, c.area->size() / 1.5) : frame;
        EXPECT_NEAR(manifest.source.captureRect.x(), recorded.x(), 0.01);
        EXPECT_NEAR(manifest.source.captureRect.y(), recorded.y(), 0.01);
        EXPECT_NEAR(manifest.source.captureRect.width(), recorded.width(), 0.01);
        EXPECT_NEAR(manifest.source.captureRect.height(), recorded.height(), 0.01);
        const QSizeF pixels = c.area ? c.area->size() : QSizeF(1280, 720);
        EXPECT_EQ(manifest.source.pixelSize, pixels);
        QFile report(QDir(opened.back()).filePath(QStringLiteral("report.txt")));
        ASSERT_TRUE(report.open(QIODevice::ReadOnly));
        EXPECT_TRUE(report.readAll().contains(QStringLiteral("%1x%2 px @1.5x").arg(pixels.width()).arg(pixels.height()).toUtf8()));
        media::MediaReader reader(QDir(opened.back()).filePath(QStringLiteral("screen.mov")));
        ASSERT_TRUE(reader.info().video.has_value());
        EXPECT_EQ(QSizeF(reader.info().video->width, reader.info().video->height), pixels);
        const auto picture = reader.nextPicture();
        ASSERT_TRUE(picture);
        EXPECT_TRUE(near(rgbAt(*picture, 20, 20), background)) << "not the chosen output";

        // Kept by the desktop, and named on the page with its pixels.
        ASSERT_TRUE(refresh());
        const DisplayInfo kept = model->sources().displays().front();
        EXPECT_TRUE(kept.name.contains(output)) << kept.name.toStdString();
        EXPECT_EQ(kept.pixelSize(), QSizeF(1280, 720));
    }
}

} // namespace

// Listing the tests needs no desktop; running them puts this application's
// windows on the Wayland desktop with three outputs.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    orlentis::testing::prepareIsolatedEnvironment();
    WaylandTestSession::placeWindows(::testing::GTEST_FLAG(list_tests), WaylandTestSession::Desktop::threeOutputs);
    QApplication app(argc, argv);
    orlentis::keepNumbersReadAsWritten();
    return RUN_ALL_TESTS();
}
