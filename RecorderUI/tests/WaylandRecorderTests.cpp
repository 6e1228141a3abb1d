// The recorder on a real Wayland desktop (the headless sway, PipeWire and
// ScreenCast portal of scripts/run-tests.sh), with its windows on that
// desktop as a user's would be: the desktop's source dialog comes first and
// the countdown only once the user has chosen; the choice is the one
// recorded; a user who cancels the dialog gets the recorder back, idle, with
// no countdown and no bundle. An area is dragged on the desktop's own
// picture and recorded at that size, and marked where it lies on the page's
// preview of that picture; the countdown is a see-through bubble that Escape
// cancels; no window of the recorder is in the recorded picture.
#include "MediaKit/MediaReader.h"
#include "OrlentisCore/NumberText.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "RecorderKit/testing/RecordingTestSupport.h"
#include "RecorderKit/testing/WaylandTestSession.h"
#include "RecorderKit/wayland/ScreenCastPortal.h"
#include "RecordingBundle/RecordingManifest.h"
#include "AreaSelectionView.h"
#include "CountdownBubble.h"
#include "PictureAreaSelector.h"
#include "OrlentisUI/FormSection.h"
#include "RecorderUI/RecorderInspector.h"
#include "RecorderUI/RecorderModel.h"
#include "RecorderUI/RecorderView.h"
#include "SourcePreviewPane.h"
#include "testsupport/TestSupport.h"

#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QJsonArray>
#include <QLabel>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QPainter>
#include <QProcess>
#include <QTest>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace orlentis;
using orlentis::testing::near;
using orlentis::testing::rgbAt;
using orlentis::testing::runSessionTool;
using orlentis::testing::WaylandTestSession;
using Kind = RecorderModel::Phase::Kind;

namespace {

// When the portal answered ScreenCast.Start (the answer that carries the
// streams), in milliseconds of `clock`; seen on the session bus beside the
// recorder's own subscription.
class StartAnswers : public QObject {
    Q_OBJECT
public:
    explicit StartAnswers(const QElapsedTimer& clock)
        : m_clock(clock)
    {
        subscribed = QDBusConnection::sessionBus().connect(QString(), QString(),
            QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Response"), this,
            SLOT(handleResponse(QDBusMessage)));
    }

    bool subscribed = false;
    QList<qint64> times;

private slots:
    void handleResponse(const QDBusMessage& message)
    {
        const QList<QVariant> arguments = message.arguments();
        if (arguments.size() < 2 || arguments[0].toUInt() != 0)
            return;
        const QVariantMap results = qdbus_cast<QVariantMap>(arguments[1].value<QDBusArgument>());
        if (results.contains(QStringLiteral("streams")))
            times.append(m_clock.elapsed());
    }

private:
    const QElapsedTimer& m_clock;
};

// The compositor's windows of this process that are on the screen, with
// where the compositor put them.
struct ShownWindow {
    QString name;
    QRect rect;
    bool floating = false;
};

void collectWindows(const QJsonObject& node, bool floating, QList<ShownWindow>& found)
{
    if (node.value("pid").toInt() == int(::getpid()) && node.value("visible").toBool()) {
        const QJsonObject r = node.value("rect").toObject();
        found.append({node.value("name").toString(), QRect(r.value("x").toInt(), r.value("y").toInt(), r.value("width").toInt(), r.value("height").toInt()),
            floating});
    }
    for (const QJsonValue child : node.value("nodes").toArray())
        collectWindows(child.toObject(), false, found);
    for (const QJsonValue child : node.value("floating_nodes").toArray())
        collectWindows(child.toObject(), true, found);
}

QList<ShownWindow> ownShownWindows()
{
    QList<ShownWindow> found;
    if (const auto tree = runSessionTool(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")}))
        collectWindows(QJsonDocument::fromJson(*tree).object(), false, found);
    return found;
}

// A picture of the output (of `region` of it, when given), as the user sees
// it; also kept with the test's screenshots under `name`.
QImage screenshot(const QString& name, const QRect& region = {})
{
    const QString path = orlentis::testing::screenshotPath(name);
    QStringList arguments;
    if (!region.isEmpty())
        arguments << QStringLiteral("-g") << QStringLiteral("%1,%2 %3x%4").arg(region.x()).arg(region.y()).arg(region.width()).arg(region.height());
    if (!runSessionTool(QStringLiteral("grim"), arguments << path))
        return {};
    return QImage(path);
}

class WaylandRecorder : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto missing = WaylandTestSession::join())
            GTEST_SKIP() << missing->toStdString();
        WaylandTestSession::setChooserRefuses(false);
        // No choice kept from an earlier test: the desktop's dialog asks.
        QSettings kept;
        kept.remove(QStringLiteral("record.screenCastRestoreToken.display"));
        kept.remove(QStringLiteral("record.screenCastRestoreToken.window"));

        RecorderModel::Environment environment = RecorderModel::Environment::system();
        environment.settings = std::make_shared<QSettings>(folder.filePath("settings.ini"), QSettings::IniFormat);
        environment.ownWindows = [] { return QList<QWidget*>(); };
        environment.openEditor = [this](const QString& bundle) { opened.append(bundle); };
        environment.recordingsFolder = [this] { return recordings(); };
        environment.makePictureAreaSelector = [this](const QImage& display) {
            selectedOn = display;
            auto made = PictureAreaSelector::coveringScreen(display);
            selector = made.get();
            return made;
        };
        model = std::make_unique<RecorderModel>(std::move(environment));
        model->choices().setMicrophoneID(QString());
        model->choices().setSystemAudio(false);
        clock.start();
        QObject::connect(model.get(), &RecorderModel::phaseChanged, [this] {
            if (model->phase().is(Kind::countdown))
                countdownShown.append(clock.elapsed());
        });

        MainTask refresh = model->sources().refreshSources();
        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return refresh.isFinished(); }, 10000));
        ASSERT_TRUE(model->choosesInSystemDialog());
        ASSERT_TRUE(model->sources().hasSource()) << model->errorMessage().value_or("no source").toStdString();
    }
    void TearDown() override
    {
        WaylandTestSession::setChooserRefuses(false);
        WaylandTestSession::setChooserHolds(false);
    }

    QString recordings() const { return folder.filePath("Recordings"); }

    // Starts a recording, lets it record for a moment and stops it; false
    // when it never got to record.
    bool recordBriefly()
    {
        MainTask start = model->startRecording();
        if (!orlentis::testing::waitUntil([&] { return start.isFinished(); }, 30000))
            return false;
        if (!model->phase().is(Kind::recording))
            return false;
        // Until the stream's first picture is in (the screen's file is
        // made with it), however slow the desktop.
        orlentis::testing::waitUntil([&] {
            return model->session() && QFile::exists(QDir(model->session()->bundlePath()).filePath(QStringLiteral("screen.mov")));
        },
            15000);
        orlentis::testing::processEvents(500);
        MainTask stop = model->stopRecording();
        return orlentis::testing::waitUntil([&] { return stop.isFinished() && model->phase().is(Kind::idle); }, 30000);
    }

    // Asks for an area in Area mode without a countdown and waits until the
    // selector shows the desktop's picture (see selectorShows()).
    MainTask selectArea()
    {
        model->choices().setMode(RecorderModel::Mode::area);
        model->choices().setCountdown(0);
        MainTask select = model->selectArea();
        orlentis::testing::waitUntil([&] { return selectorShows(); }, 20000);
        return select;
    }
    bool selectorShows() const { return selector && selector->window() && selector->window()->isVisible(); }

    // The bundles in the recordings folder.
    QStringList bundles() const { return QDir(recordings()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); }

    QTemporaryDir folder;
    QStringList opened;
    PictureAreaSelector* selector = nullptr;
    QImage selectedOn; // the desktop's picture an area was selected on
    std::unique_ptr<RecorderModel> model;
    QElapsedTimer clock;
    QList<qint64> countdownShown; // when each countdown number came up
};

TEST_F(WaylandRecorder, TheDialogIsAnsweredBeforeTheCountdownAndItsChoiceIsRecorded)
{
    StartAnswers answers(clock);
    ASSERT_TRUE(answers.subscribed);
    model->choices().setCountdown(1);
    // A changing screen: a desktop may send a new stream of a still one nothing.
    orlentis::testing::WaylandPainter painter(200);
    // A second paint comes only once the desktop showed the first: the window is on the screen.
    ASSERT_TRUE(painter.waitForPaints(2)) << "the painter client did not show its window";

    // The first recording asks in the dialog; the countdown follows its answer.
    ASSERT_TRUE(recordBriefly()) << model->errorMessage().value_or("did not record").toStdString();
    ASSERT_EQ(countdownShown.size(), 1);
    ASSERT_EQ(answers.times.size(), 1) << "one source dialog, and no second one for the recording";
    EXPECT_LT(answers.times[0], countdownShown[0]) << "the countdown ran before the desktop's dialog was answered";

    // The next one restores that choice without a dialog (it would refuse
    // now), and looks the same: the countdown, then the recording.
    WaylandTestSession::setChooserRefuses(true);
    ASSERT_TRUE(recordBriefly()) << model->errorMessage().value_or("did not record").toStdString();
    ASSERT_EQ(countdownShown.size(), 2);
    ASSERT_EQ(answers.times.size(), 2);
    EXPECT_LT(answers.times[1], countdownShown[1]);

    ASSERT_EQ(opened.size(), 2);
    for (const QString& bundle : opened) {
        const RecordingManifest manifest = RecordingManifest::read(bundle);
        EXPECT_TRUE(manifest.finished) << bundle.toStdString();
        ASSERT_TRUE(manifest.tracks.contains(QStringLiteral("screen")));
        EXPECT_GE(manifest.tracks.value(QStringLiteral("screen")).appended.value_or(0), 1) << bundle.toStdString();
    }
    EXPECT_FALSE(model->errorMessage());
}

TEST_F(WaylandRecorder, CancellingTheSourceDialogLeavesTheRecorderIdleWithNoCountdownAndNoBundle)
{
    WaylandTestSession::setChooserRefuses(true);
    model->choices().setCountdown(3);
    int overlays = 0;
    QObject::connect(model.get(), &RecorderModel::countdownOverlayChanged, [&] { overlays += model->countdownOverlay() ? 1 : 0; });

    MainTask start = model->startRecording();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return start.isFinished(); }, 20000));
    EXPECT_TRUE(countdownShown.isEmpty()) << "counted down to a source the user never chose";
    EXPECT_EQ(overlays, 0);
    EXPECT_TRUE(model->phase().is(Kind::idle));
    EXPECT_FALSE(model->isBusy());
    EXPECT_FALSE(model->session());
    EXPECT_FALSE(model->errorMessage()) << model->errorMessage()->toStdString();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(QDir(recordings()).isEmpty());
}

// The shortcut pressed again while the desktop's dialog is still open
// withdraws the start: the answer that follows is not counted down to nor
// recorded, and the desktop stops sharing. Pressed during the countdown
// and while the capture starts, it ends the start as well.
TEST_F(WaylandRecorder, TheShortcutPressedAgainWhileTheDialogAsksOrTheCaptureStartsRecordsNothing)
{
    enum class Step { dialog,
        countdown,
        captureStarting };
    const struct {
        Step step;
        const char* name;
    } cases[] = {
        {Step::dialog, "with the desktop's dialog open"},
        {Step::countdown, "during the countdown"},
        {Step::captureStarting, "while the capture starts"},
    };
    orlentis::testing::WaylandPainter painter(200);
    ASSERT_TRUE(painter.waitForPaints(2)) << "the painter client did not show its window";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog asks every time: no choice kept from the case before.
        QSettings kept;
        kept.remove(QStringLiteral("record.screenCastRestoreToken.display"));
        model->choices().setCountdown(c.step == Step::captureStarting ? 0 : 1);
        WaylandTestSession::setChooserHolds(c.step == Step::dialog);
        countdownShown.clear();

        // While the capture starts, the press comes on the event loop's
        // next turn after the run is made: a test that looked for the run
        // now and then could come only once the capture had started.
        QObject presser; // the press's connections go with it
        bool pressAsked = false;
        std::optional<bool> recordingWhenPressed;
        if (c.step == Step::captureStarting) {
            QObject::connect(model.get(), &RecorderModel::sessionChanged, &presser, [&] {
                if (!model->session() || std::exchange(pressAsked, true))
                    return;
                QTimer::singleShot(0, &presser, [&] {
                    recordingWhenPressed = model->phase().is(Kind::recording);
                    model->toggleRecording();
                });
            });
        }
        MainTask start = model->startRecording();
        switch (c.step) {
        case Step::dialog:
            ASSERT_TRUE(orlentis::testing::waitUntil([] { return WaylandTestSession::chooserIsHolding(); }, 20000))
                << "the desktop's dialog was not asked";
            EXPECT_TRUE(countdownShown.isEmpty());
            break;
        case Step::countdown:
            ASSERT_TRUE(orlentis::testing::waitUntil([&] { return model->countdownOverlay() != nullptr; }, 20000));
            break;
        case Step::captureStarting:
            ASSERT_TRUE(orlentis::testing::waitUntil([&] { return recordingWhenPressed.has_value(); }, 20000)) << "no run was made";
            EXPECT_FALSE(*recordingWhenPressed) << "the capture had started before the press";
            break;
        }
        if (c.step != Step::captureStarting) {
            ASSERT_FALSE(model->phase().is(Kind::recording));
            model->toggleRecording();
        }
        WaylandTestSession::setChooserHolds(false); // the dialog is answered now

        ASSERT_TRUE(orlentis::testing::waitUntil([&] { return start.isFinished() && !model->isBusy(); }, 30000))
            << "the start went on";
        orlentis::testing::processEvents(500); // and nothing starts later
        if (c.step == Step::dialog) {
            EXPECT_TRUE(countdownShown.isEmpty()) << "counted down after the shortcut withdrew the start";
        }
        EXPECT_TRUE(model->phase().is(Kind::idle));
        EXPECT_FALSE(model->session());
        EXPECT_TRUE(bundles().isEmpty()) << bundles().join(", ").toStdString();
        EXPECT_TRUE(opened.isEmpty());
        EXPECT_FALSE(model->lastRecording());
        EXPECT_FALSE(model->errorMessage()) << model->errorMessage()->toStdString();
    }
    // The recorder is free for the next press, which records.
    WaylandTestSession::setChooserHolds(false);
    ASSERT_TRUE(recordBriefly()) << model->errorMessage().value_or("did not record").toStdString();
    EXPECT_EQ(bundles().size(), 1);
}

TEST_F(WaylandRecorder, AnAreaIsDraggedOnTheDesktopsPictureAndRecordedAtThatSize)
{
    orlentis::testing::WaylandPainter painter(300);
    // A second paint comes only once the desktop showed the first: the window is on the screen.
    ASSERT_TRUE(painter.waitForPaints(2)) << "the painter client did not show its window";

    MainTask select = selectArea();
    ASSERT_TRUE(selectorShows()) << model->errorMessage().value_or("no area selector").toStdString();
    // The desktop's picture outlives the stream it came from (closed by now):
    // the painter's fixed patch is in it, in its colours.
    ASSERT_EQ(selectedOn.size(), QSize(1920, 1080));
    orlentis::testing::processEvents(500);
    EXPECT_TRUE(near(selectedOn.pixel(orlentis::testing::WaylandPainter::patchX + 100, orlentis::testing::WaylandPainter::patchY + 100),
        orlentis::testing::WaylandPainter::patchRgb));

    // Where the desktop put the selector's window: over the whole output,
    // with the picture in it at the screen's own size.
    QRect window;
    orlentis::testing::waitUntil([&] {
        for (const ShownWindow& shown : ownShownWindows())
            window = shown.name == selector->window()->windowTitle() ? shown.rect : window;
        return window == QRect(0, 0, 1920, 1080) && selector->view()->isVisible();
    },
        10000);
    ASSERT_EQ(window, QRect(0, 0, 1920, 1080)) << "the selector does not cover the output";
    EXPECT_EQ(selector->view()->size(), QSize(1920, 1080));
    orlentis::testing::processEvents(300);
    const QImage before = screenshot(QStringLiteral("wayland-area-selection"));
    ASSERT_FALSE(before.isNull()) << "grim took no picture";
    const QPoint origin = window.topLeft() + selector->view()->mapTo(selector->window(), QPoint());
    const double scale = double(selector->view()->width()) / selectedOn.width();
    // The picture as shown, dimmed until an area is dragged: its patch and
    // the painter's colour beside it where the picture has them.
    const auto dimmed = [](QRgb c) { return qRgb(qRed(c) * 65 / 100, qGreen(c) * 65 / 100, qBlue(c) * 65 / 100); };
    for (const QPoint at : {QPoint(orlentis::testing::WaylandPainter::patchX + 100, orlentis::testing::WaylandPainter::patchY + 100),
             QPoint(1500, 300)}) {
        SCOPED_TRACE(at.x());
        EXPECT_TRUE(near(before.pixel(origin + QPoint(int(at.x() * scale), int(at.y() * scale))), dimmed(selectedOn.pixel(at))));
    }

    // Dragged from (400, 300) to (1000, 700) of the picture.
    const QRectF dragged(400, 300, 600, 400);
    const auto onScreen = [&](QPointF p) { return origin + QPoint(qRound(p.x() * scale), qRound(p.y() * scale)); };
    ASSERT_TRUE(orlentis::testing::dragPointer(onScreen(dragged.topLeft()), onScreen(dragged.bottomRight())))
        << "no virtual pointer";
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return select.isFinished(); }, 10000));
    ASSERT_TRUE(model->sources().area().has_value()) << "no area was selected";
    const QRectF area = model->sources().area()->rect;
    EXPECT_NEAR(area.x(), dragged.x(), 3 / scale);
    EXPECT_NEAR(area.y(), dragged.y(), 3 / scale);
    EXPECT_NEAR(area.width(), dragged.width(), 3 / scale);
    EXPECT_NEAR(area.height(), dragged.height(), 3 / scale);

    // Recorded at the size dragged.
    ASSERT_TRUE(recordBriefly()) << model->errorMessage().value_or("did not record").toStdString();
    ASSERT_EQ(opened.size(), 1);
    const RecordingManifest manifest = RecordingManifest::read(opened.front());
    EXPECT_EQ(manifest.source.kind, QStringLiteral("area"));
    const QSize expected(int(std::round(area.width())) & ~1, int(std::round(area.height())) & ~1);
    EXPECT_NEAR(manifest.source.pixelSize.width(), expected.width(), 2);
    EXPECT_NEAR(manifest.source.pixelSize.height(), expected.height(), 2);
    media::MediaReader reader(QDir(opened.front()).filePath(QStringLiteral("screen.mov")));
    ASSERT_TRUE(reader.info().video.has_value());
    EXPECT_EQ(QSizeF(reader.info().video->width, reader.info().video->height), manifest.source.pixelSize);
}

namespace {

// A window showing a texture in the pixels of its own picture.
class TexturedWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        const double ratio = devicePixelRatioF();
        QImage picture = orlentis::testing::texture((QSizeF(size()) * ratio).toSize());
        picture.setDevicePixelRatio(ratio);
        QPainter(this).drawImage(QPointF(), picture);
    }
};

} // namespace

// On an output drawn at 1.5× a point is a pixel and a half: the area is
// chosen, labelled and recorded in the output's whole pixels, of even size,
// and every picture of the recording shows those pixels.
TEST_F(WaylandRecorder, AtOneAndAHalfTheAreaIsChosenLabelledAndRecordedInTheOutputsPixels)
{
    const auto scale = [](const char* factor) {
        return runSessionTool(QStringLiteral("swaymsg"), {QStringLiteral("output"), QStringLiteral("HEADLESS-1"), QStringLiteral("scale"), QString::fromLatin1(factor)})
            .has_value();
    };
    ASSERT_TRUE(scale("1.5"));
    const auto unscale = qScopeGuard([&] { scale("1"); });
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return screen->geometry().size() == QSize(1280, 720); }, 5000))
        << "the output's scale did not reach the application";
    // The texture on the left half of the output, a changing screen on the right.
    TexturedWindow textured;
    textured.setWindowTitle(QStringLiteral("Texture"));
    textured.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&textured));
    orlentis::testing::WaylandPainter painter(300);
    // A second paint comes only once the desktop showed the first: the window is on the screen.
    ASSERT_TRUE(painter.waitForPaints(2)) << "the painter client did not show its window";
    orlentis::testing::processEvents(500);

    MainTask select = selectArea();
    ASSERT_TRUE(selectorShows()) << model->errorMessage().value_or("no area selector").toStdString();
    ASSERT_EQ(selectedOn.size(), QSize(1920, 1080));
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return selector->view()->isVisible() && selector->view()->size() == QSize(1280, 720); }, 10000))
        << "the picture is not shown over the output";
    orlentis::testing::processEvents(300);
    AreaSelectionView* view = selector->view();
    QString label;
    view->onFinish = [&label, view, finish = view->onFinish](const QRectF& rect) {
        label = view->sizeLabel().value_or(QString());
        finish(rect);
    };
    // Whole points, on half pixels of the output: from pixel 151.5 to 651 across, 151.5 to 552 down.
    ASSERT_TRUE(orlentis::testing::dragPointer(QPoint(101, 101), QPoint(434, 368), QSize(1280, 720))) << "no virtual pointer";
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return select.isFinished(); }, 10000));
    ASSERT_TRUE(model->sources().area().has_value()) << "no area was selected";
    const QRectF area = model->sources().area()->rect;
    const QRect pixels = area.toRect();
    EXPECT_EQ(QRectF(pixels), area) << "not on whole pixels";
    EXPECT_EQ(pixels.width() % 2, 0);
    EXPECT_EQ(pixels.height() % 2, 0);
    EXPECT_LE(std::abs(pixels.left() - 151.5) + std::abs(pixels.top() - 151.5), 2);
    EXPECT_LE(std::abs(pixels.left() + pixels.width() - 651) + std::abs(pixels.top() + pixels.height() - 552), 4);
    EXPECT_EQ(label.toStdString(), AreaSelectionView::sizeText(area).toStdString());

    ASSERT_TRUE(recordBriefly()) << model->errorMessage().value_or("did not record").toStdString();
    ASSERT_EQ(opened.size(), 1);
    const RecordingManifest manifest = RecordingManifest::read(opened.front());
    // The manifest names the area in points at the output's place (HEADLESS-1 at 0,0) and its
    // pixels through the output's scale.
    EXPECT_DOUBLE_EQ(manifest.source.scale, 1.5);
    const QRectF recorded = manifest.source.captureRect;
    EXPECT_NEAR(recorded.x() * 1.5, area.x(), 1e-6);
    EXPECT_NEAR(recorded.y() * 1.5, area.y(), 1e-6);
    EXPECT_NEAR(recorded.width() * 1.5, area.width(), 1e-6) << recorded.width() << "×" << recorded.height();
    EXPECT_NEAR(recorded.height() * 1.5, area.height(), 1e-6) << recorded.width() << "×" << recorded.height();
    EXPECT_EQ(manifest.source.pixelSize, area.size()) << manifest.source.pixelSize.width() << "×" << manifest.source.pixelSize.height();
    media::MediaReader reader(QDir(opened.front()).filePath(QStringLiteral("screen.mov")));
    int pictures = 0;
    while (const std::optional<media::Picture> frame = reader.nextPicture()) {
        SCOPED_TRACE(frame->time);
        ++pictures;
        ASSERT_EQ(QSize(frame->width, frame->height), pixels.size());
        const QImage picture = QImage(frame->data.data(), frame->width, frame->height, int(frame->strides[0]), QImage::Format_RGB32).copy();
        const auto offset = [&](const QRect& line) {
            const QPoint off = orlentis::testing::lineOffset(picture, line, selectedOn, pixels.topLeft());
            return QStringLiteral("%1,%2").arg(off.x()).arg(off.y()).toStdString();
        };
        const int w = picture.width(), h = picture.height();
        EXPECT_EQ(offset(QRect(0, 0, w, 1)), "0,0") << "the first row";
        EXPECT_EQ(offset(QRect(0, h - 1, w, 1)), "0,0") << "the last row";
        EXPECT_EQ(offset(QRect(0, 0, 1, h)), "0,0") << "the first column";
        EXPECT_EQ(offset(QRect(w - 1, 0, 1, h)), "0,0") << "the last column";
    }
    EXPECT_GE(pictures, 1);
}

TEST_F(WaylandRecorder, TheChosenAreaIsMarkedOnThePagesPreviewWhereItLies)
{
    orlentis::testing::WaylandPainter painter(100000); // one colour over the output, and its patch
    // A second paint comes only once the desktop showed the first: the window is on the screen.
    ASSERT_TRUE(painter.waitForPaints(2)) << "the painter client did not show its window";
    orlentis::testing::processEvents(300);
    const QRgb colour = painter.paints().back().rgb;
    model->choices().setMode(RecorderModel::Mode::area);

    // An area of the shared picture, away from the painter's patch, chosen
    // on the selector as a drag there would. The desktop sends the picture
    // when it draws the screen: the painter's window, drawn again unchanged
    // while the selector waits, stands for the recorder's window going from
    // the screen, which there is none of here.
    QTimer redraws;
    QObject::connect(&redraws, &QTimer::timeout, [&] { painter.redraw(); });
    redraws.start(200);
    MainTask select = model->selectArea();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return selector && selector->window() && selector->window()->isVisible(); }, 20000))
        << model->errorMessage().value_or("no area selector").toStdString();
    redraws.stop();
    ASSERT_EQ(selectedOn.size(), QSize(1920, 1080));
    const QRectF chosen(1000, 400, 600, 400);
    const double shown = double(selector->view()->width()) / selectedOn.width();
    selector->finish(QRectF(chosen.topLeft() * shown, chosen.size() * shown));
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return select.isFinished(); }, 10000));
    ASSERT_TRUE(model->sources().area().has_value()) << "no area was selected";
    const QRectF area = model->sources().area()->rect;
    // The shared display is listed where the desktop has it, in its picture's pixels.
    ASSERT_EQ(model->sources().displays().size(), 1u);
    EXPECT_EQ(model->sources().displays().front().frame, QRectF(0, 0, 1920, 1080));

    // The recorder page, on the desktop beside the painter.
    RecorderView page(*model);
    page.setWindowTitle(QStringLiteral("Orlentis Record Screen"));
    page.show();
    SourcePreviewPane* pane = page.previewPane();
    QRect window;
    ASSERT_TRUE(orlentis::testing::waitUntil([&] {
        for (const ShownWindow& shown : ownShownWindows())
            window = shown.name == page.windowTitle() ? shown.rect : window;
        return window.size() == page.size() && pane->isVisible() && !model->sources().preview().isNull() && pane->markedRect();
    },
        10000))
        << "the page " << window.width() << "×" << window.height() << " shows no marked preview";
    orlentis::testing::processEvents(500);

    // Marked where the area lies on the preview, at the preview's scale.
    const QRectF preview = pane->previewRect();
    const double scale = preview.width() / 1920;
    const QRectF marked = *pane->markedRect();
    EXPECT_NEAR(marked.left(), preview.left() + area.left() * scale, 0.01);
    EXPECT_NEAR(marked.top(), preview.top() + area.top() * scale, 0.01);
    EXPECT_NEAR(marked.width(), area.width() * scale, 0.01);
    EXPECT_NEAR(marked.height(), area.height() * scale, 0.01);

    // As the user sees it: the area bright, the rest of the picture dimmed,
    // a white outline between them. The desktop shows the page's pictures
    // once it has drawn them, however busy the machine: the screen is
    // looked at again until it shows them, for a few seconds at most.
    const QPointF paneOrigin = window.topLeft() + pane->mapTo(&page, QPoint());
    const auto onScreen = [&](QPointF inPicture) { return (paneOrigin + preview.topLeft() + inPicture * scale).toPoint(); };
    const auto dimmed = [](QRgb c) { return qRgb(qRed(c) * 141 / 255, qGreen(c) * 141 / 255, qBlue(c) * 141 / 255); };
    const auto text = [](QRgb c) { return QString::number(c & 0xffffff, 16).rightJustified(6, u'0').toStdString(); };
    const QList<QPointF> outside {QPointF(1300, 950), QPointF(1800, 600), QPointF(700, 600), QPointF(1300, 200)};
    // The brightest pixel across the area's left edge, half-way down, is the outline's.
    const QPoint edge = onScreen(QPointF(area.left(), area.center().y()));
    const auto brightestAtEdge = [&](const QImage& picture) {
        int brightest = 0;
        for (int dx = -3; dx <= 3; ++dx) {
            const QRgb c = picture.pixel(edge + QPoint(dx, 0));
            brightest = std::max(brightest, std::min({qRed(c), qGreen(c), qBlue(c)}));
        }
        return brightest;
    };
    const auto asMarked = [&](const QImage& picture) {
        if (picture.isNull() || !near(picture.pixel(onScreen(area.center())) & 0xffffff, colour) || brightestAtEdge(picture) < 200)
            return false;
        return std::all_of(outside.begin(), outside.end(),
            [&](QPointF point) { return near(picture.pixel(onScreen(point)) & 0xffffff, dimmed(colour) & 0xffffff); });
    };
    QImage seen;
    orlentis::testing::waitUntil([&] { return asMarked(seen = screenshot(QStringLiteral("wayland-preview-with-area"))); }, 5000);
    ASSERT_FALSE(seen.isNull()) << "grim took no picture";
    EXPECT_TRUE(near(seen.pixel(onScreen(area.center())) & 0xffffff, colour))
        << "the area is dimmed: " << text(seen.pixel(onScreen(area.center()))) << " for " << text(colour);
    for (const QPointF point : outside) {
        SCOPED_TRACE(point.x() * 10000 + point.y());
        EXPECT_TRUE(near(seen.pixel(onScreen(point)) & 0xffffff, dimmed(colour) & 0xffffff))
            << "not dimmed outside the area: " << text(seen.pixel(onScreen(point))) << " for " << text(dimmed(colour));
    }
    EXPECT_GE(brightestAtEdge(seen), 200) << "no white outline at the area's edge";

    // The display's own preview is not that old picture: the desktop gives
    // none of the display as it is now, and the page says what it records.
    model->choices().setMode(RecorderModel::Mode::display);
    MainTask previewing = model->sources().refreshPreview();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return previewing.isFinished(); }, 10000));
    EXPECT_TRUE(model->sources().preview().isNull()) << "the display shows the picture the area was drawn on";
    // Back to the area, the picture it was drawn on shows again.
    model->choices().setMode(RecorderModel::Mode::area);
    MainTask again = model->sources().refreshPreview();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return again.isFinished(); }, 10000));
    EXPECT_FALSE(model->sources().preview().isNull());
}

// Once the desktop's dialog was answered, the desktop shares that display
// again without asking: the page names it and says so instead of promising
// a dialog, and "Choose Another…" asks the dialog again (a dialog that
// refuses, as a cancel, keeps the choice; one that chooses keeps the new one).
TEST_F(WaylandRecorder, TheDisplayTheDesktopKeepsIsNamedOnThePageAndAnotherCanBeChosen)
{
    orlentis::testing::WaylandPainter painter(200); // a changing screen, for the recording's pictures
    // A second paint comes only once the desktop showed the first: the window is on the screen.
    ASSERT_TRUE(painter.waitForPaints(2)) << "the painter client did not show its window";
    RecorderView page(*model);
    page.setWindowTitle(QStringLiteral("Orlentis Record Screen"));
    page.show();
    QRect window;
    const auto pageShown = [&] {
        return orlentis::testing::waitUntil([&] {
            for (const ShownWindow& shown : ownShownWindows())
                window = shown.name == page.windowTitle() ? shown.rect : window;
            return window.size() == page.size() && page.previewPane()->isVisible();
        },
            10000);
    };
    ASSERT_TRUE(pageShown()) << "the page did not come on the desktop";
    EXPECT_FALSE(model->sources().displayKept());
    // This desktop's portal has no pointer beside the picture: it draws it in.
    EXPECT_FALSE(model->sources().pointerSeparate());
    EXPECT_EQ(page.inspector()->librarySection()->footerLabel()->text(), RecorderInspector::libraryNote(false));
    EXPECT_EQ(page.sourceLineText(), QStringLiteral("Choose in the system dialog"));

    ASSERT_TRUE(recordBriefly()) << model->errorMessage().value_or("did not record").toStdString();
    MainTask listing = model->sources().refreshSources();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return listing.isFinished(); }, 10000));
    ASSERT_TRUE(model->sources().displayKept()) << "the desktop kept no choice";
    const DisplayInfo kept = model->sources().displays().front();
    // The desktop's one output, by the name its screen has.
    EXPECT_TRUE(kept.name.contains(QGuiApplication::primaryScreen()->name())) << kept.name.toStdString();
    EXPECT_EQ(kept.pixelSize(), QSizeF(1920, 1080));
    const QString line = kept.name + QStringLiteral(" · 1920 × 1080 Choose Another…");
    EXPECT_EQ(page.sourceLineText(), line);
    EXPECT_EQ(page.previewPane()->systemDialogText(),
        std::make_pair(kept.name,
            QStringLiteral("Chosen last time: the desktop records this display without asking. Choose Another… asks it again.")));
    ASSERT_TRUE(pageShown());
    orlentis::testing::processEvents(500);
    EXPECT_FALSE(screenshot(QStringLiteral("wayland-page-kept-display"), window).isNull()) << "grim took no picture";

    // Asked again, the dialog refuses: the choice the desktop kept stays.
    const std::optional<QString> token = ScreenCastPortal::savedRestoreToken(ScreenCastPortal::monitor);
    WaylandTestSession::setChooserRefuses(true);
    MainTask refused = model->chooseAnotherDisplay();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return refused.isFinished(); }, 20000));
    EXPECT_FALSE(model->errorMessage()) << model->errorMessage()->toStdString();
    EXPECT_EQ(ScreenCastPortal::savedRestoreToken(ScreenCastPortal::monitor), token);
    EXPECT_EQ(page.sourceLineText(), line);

    // Asked again, the dialog chooses: that display is kept now.
    WaylandTestSession::setChooserRefuses(false);
    MainTask chosen = model->chooseAnotherDisplay();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return chosen.isFinished(); }, 20000));
    EXPECT_FALSE(model->errorMessage()) << model->errorMessage()->toStdString();
    EXPECT_TRUE(model->sources().displayKept());
    EXPECT_TRUE(ScreenCastPortal::savedRestoreToken(ScreenCastPortal::monitor));
    EXPECT_EQ(page.sourceLineText(), line);
}

TEST_F(WaylandRecorder, TheCountdownIsASeeThroughBubbleThatEscapeCancels)
{
    orlentis::testing::WaylandPainter painter(100000); // paints once, then keeps its colour
    // A second paint comes only once the desktop showed the first: the window is on the screen.
    ASSERT_TRUE(painter.waitForPaints(2)) << "the painter client did not show its window";
    // Long enough to look at on a busy machine: each number stays a second.
    model->choices().setCountdown(10);
    MainTask start = model->startRecording();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return model->phase().is(Kind::countdown); }, 20000))
        << model->errorMessage().value_or("no countdown").toStdString();

    // A bubble in the middle of the screen, drawn over what is there rather
    // than a window of its own beside it, with the screen beneath showing
    // through its corners.
    orlentis::testing::processEvents(300);
    EXPECT_TRUE(ownShownWindows().isEmpty()) << "a window the desktop places";
    const QRect bubble(QPoint(960 - CountdownBubble::side / 2, 540 - CountdownBubble::side / 2),
        QSize(CountdownBubble::side, CountdownBubble::side));

    // Each number is painted as it comes up: pictures of the bubble taken
    // while one number stayed up (settled after its slide) differ from one
    // number to the next.
    const QRect around = bubble.adjusted(-20, -20, 20, 20);
    const QRect inside = bubble.translated(-around.topLeft());
    QMap<int, QImage> numbers; // the number shown → the bubble with what is around it
    while (numbers.size() < 2 && model->phase().is(Kind::countdown) && model->phase().number > 2) {
        const int number = model->phase().number;
        orlentis::testing::processEvents(550);
        const QImage picture = screenshot(QStringLiteral("wayland-countdown-%1").arg(number), around);
        if (model->phase() == RecorderModel::Phase::countdown(number) && !picture.isNull())
            numbers.insert(number, picture);
        orlentis::testing::waitUntil([&] { return model->phase() != RecorderModel::Phase::countdown(number); }, 2000);
    }
    ASSERT_EQ(numbers.size(), 2) << "the machine was too slow to look at two numbers";
    for (const QImage& picture : std::as_const(numbers)) {
        const QRgb beside = picture.pixel(inside.left() - 10, inside.top() + 2);
        EXPECT_TRUE(near(picture.pixel(inside.left() + 1, inside.top() + 1), beside, 8)) << "a corner that hides the screen";
        EXPECT_FALSE(near(picture.pixel(inside.center()), beside, 8)) << "no bubble in the middle";
    }
    EXPECT_NE(numbers.first(), numbers.last()) << "the bubble kept its first number";

    // Escape, pressed as a user would, reaches the bubble and cancels: no
    // recording, no bundle.
    // The seat has no keyboard but wtype's while it runs: it waits before
    // typing until the bubble has its keyboard.
    ASSERT_TRUE(runSessionTool(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("500"), QStringLiteral("-k"), QStringLiteral("Escape")}))
        << "wtype could not type";
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return start.isFinished(); }, 5000)) << "Escape did not cancel the countdown";
    EXPECT_TRUE(model->phase().is(Kind::idle));
    EXPECT_FALSE(model->session());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_TRUE(bundles().isEmpty()) << bundles().join(", ").toStdString();
    const QImage after = screenshot(QStringLiteral("wayland-countdown-cancelled"), around);
    ASSERT_FALSE(after.isNull());
    EXPECT_TRUE(near(after.pixel(inside.left() + 8, inside.center().y()), after.pixel(inside.left() - 10, inside.top() + 2), 8))
        << "the bubble stayed";
}

// A desktop with a keyboard all along, as every user's has: Ctrl+R on the
// page starts the countdown, and Escape, typed on other keyboards of the
// same seat with keymaps of their own, cancels it, and no other key does.
TEST_F(WaylandRecorder, OnADesktopWithAKeyboardCtrlRStartsTheCountdownAndEscapeCancelsIt)
{
    RecorderView page(*model);
    page.setWindowTitle(QStringLiteral("Orlentis Record Screen"));
    page.show();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] {
        for (const ShownWindow& shown : ownShownWindows()) {
            if (shown.name == page.windowTitle())
                return true;
        }
        return false;
    },
        10000))
        << "the page did not come on the desktop";
    EXPECT_TRUE(page.inspector()->recordingSection()->footerLabel()->text().contains("Press Escape to cancel the countdown."));
    model->choices().setCountdown(10);

    // A keyboard on the seat before the countdown comes: it types Ctrl+R
    // into the page, then stays until the test ends.
    QProcess keyboard;
    keyboard.setProcessChannelMode(QProcess::ForwardedChannels);
    keyboard.start(QStringLiteral("wtype"),
        {QStringLiteral("-s"), QStringLiteral("500"), QStringLiteral("-M"), QStringLiteral("ctrl"), QStringLiteral("-k"),
            QStringLiteral("r"), QStringLiteral("-m"), QStringLiteral("ctrl"), QStringLiteral("-s"), QStringLiteral("120000")});
    const auto stopKeyboard = qScopeGuard([&] {
        keyboard.kill();
        keyboard.waitForFinished(5000);
    });
    ASSERT_TRUE(keyboard.waitForStarted(5000)) << "wtype could not start";
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return model->phase().is(Kind::countdown); }, 20000))
        << model->errorMessage().value_or("Ctrl+R started no countdown").toStdString();
    orlentis::testing::processEvents(300);

    // Each wtype sends its keys under codes of its own keymap: the "a" here
    // under the code a standard keyboard gives Escape. Only the key that
    // means Escape cancels.
    ASSERT_TRUE(runSessionTool(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("500"), QStringLiteral("-k"), QStringLiteral("a")}))
        << "wtype could not type";
    orlentis::testing::processEvents(500);
    EXPECT_TRUE(model->phase().is(Kind::countdown)) << "a key other than Escape cancelled the countdown";
    ASSERT_TRUE(runSessionTool(QStringLiteral("wtype"),
        {QStringLiteral("-s"), QStringLiteral("500"), QStringLiteral("-k"), QStringLiteral("a"), QStringLiteral("-k"), QStringLiteral("Escape")}))
        << "wtype could not type";
    const bool cancelled = orlentis::testing::waitUntil([&] { return !model->phase().is(Kind::countdown); }, 5000);
    EXPECT_TRUE(cancelled) << "Escape did not cancel the countdown";
    if (!cancelled)
        MainTask cancel = model->toggleRecording(); // leaves nothing recording for the next test
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return model->phase().is(Kind::idle); }, 20000));
    EXPECT_FALSE(model->session());
    EXPECT_TRUE(bundles().isEmpty()) << bundles().join(", ").toStdString();
}

TEST_F(WaylandRecorder, ARecordingOfTheDisplayHoldsNoWindowOfTheRecorderNorItsCountdown)
{
    orlentis::testing::WaylandPainter painter(100000); // one colour for the whole recording
    // A second paint comes only once the desktop showed the first: the window is on the screen.
    ASSERT_TRUE(painter.waitForPaints(2)) << "the painter client did not show its window";
    orlentis::testing::processEvents(300);
    const QRgb colour = painter.paints().back().rgb | 0xff000000u;
    model->choices().setCountdown(1);

    MainTask start = model->startRecording();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return start.isFinished(); }, 30000));
    ASSERT_TRUE(model->phase().is(Kind::recording)) << model->errorMessage().value_or("did not record").toStdString();
    // This desktop has no tray and cannot minimise windows: nothing of the
    // recorder is on the screen while it records.
    orlentis::testing::processEvents(800);
    EXPECT_TRUE(ownShownWindows().isEmpty());
    const QImage during = screenshot(QStringLiteral("wayland-display-recording"));
    ASSERT_FALSE(during.isNull());
    EXPECT_TRUE(near(during.pixel(960, 540), colour, 8));
    MainTask stop = model->stopRecording();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return stop.isFinished() && model->phase().is(Kind::idle); }, 30000));

    // Every picture, the first included, is the painter's alone: neither the
    // countdown's bubble nor a window of the recorder is in any.
    ASSERT_EQ(opened.size(), 1);
    media::MediaReader reader(QDir(opened.front()).filePath(QStringLiteral("screen.mov")));
    int pictures = 0;
    while (auto picture = reader.nextPicture()) {
        SCOPED_TRACE(pictures);
        for (const QPoint at : {QPoint(960, 540), QPoint(960 - 70, 540), QPoint(960, 540 + 70), QPoint(200, 900)})
            EXPECT_TRUE(near(rgbAt(*picture, at.x(), at.y()), colour)) << at.x() << "," << at.y();
        ++pictures;
    }
    EXPECT_GE(pictures, 1);
}

} // namespace

// Listing the tests needs no desktop; running them puts this application's
// windows on the Wayland desktop, as a user's would be.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    orlentis::testing::prepareIsolatedEnvironment();
    WaylandTestSession::placeWindows(::testing::GTEST_FLAG(list_tests));
    QApplication app(argc, argv);
    orlentis::keepNumbersReadAsWritten();
    return RUN_ALL_TESTS();
}

#include "WaylandRecorderTests.moc"
