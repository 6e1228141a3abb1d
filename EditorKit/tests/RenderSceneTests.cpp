// The render scene: where each layer lands (the numbers of the edit's rules)
// and what small canvases look like where it matters.
#include "SceneFixtures.h"

#include "EditorKit/render/BackgroundPicture.h"
#include "EditorKit/render/Raster.h"
#include "EditorKit/testing/OneColourPicture.h"
#include "OrlentisCore/Error.h"
#include "EditorKit/testing/TestScene.h"
#include "EditorKit/testing/Printing.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <thread>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

// A spring-like curve that starts at rest. The divisor is 1 − 8·e⁻⁷, the value of the bracket at m
// = 1, so ease(0) is exactly 0 and ease(1) is 1. It is worked out here on its own, so that the
// ripple's expected radii don't come from the code under test.
double ease(double m) { return (1 - (1 + 7 * m) * std::exp(-7 * m)) / 0.9927049442755639; }

// Corner and shadow default to 0, so a test that leaves them out gets plain square edges, and a
// pixel beside the picture is the pure fill colour.
Background solidBackground(RGBA colour, double padding, double corner = 0, double shadow = 0)
{
    return Background(Background::Fill::solid(colour), padding, corner, shadow, 0, Background::Aspect::auto_);
}

// Builds a scene from hand-made parts instead of a bundle on disk. A source of 64 × 36 on a canvas
// of the same size gives a fit of 1 without padding, so source points and canvas pixels share
// numbers. The bundle path matters to tests whose background is an image with a relative path.
std::shared_ptr<RenderScene> sceneOf(const EditModel& edit, QSizeF source = {64, 36}, QList<PointerTrack::Event> events = {},
    QHash<QString, std::shared_ptr<const render::Canvas>> cursors = {}, const QString& bundle = QDir::tempPath())
{
    // One manifest serves both the recording and the pointer track, so both work from the same
    // source size.
    const RecordingManifest manifest = manifestOf(source);
    return std::make_shared<RenderScene>(OpenedRecording {bundle, manifest}, edit,
        SceneResources(PointerTrack(events, manifest), std::move(cursors)), std::nullopt);
}

// The zoom runs from 0 to 10 s. Tests look at it at 5 s, well away from the ramps at either end,
// where the full scale applies.
ZoomSegment zoomAt(NormalizedPoint focus, double scale = 2)
{
    return ZoomSegment(QUuid::createUuid(), 0, 10, scale, ZoomSegment::Focus::at(focus));
}

} // namespace

// The expected rectangles are centred and keep the source's proportions. The last check flips y: a
// rectangle at y 5 with height 8 in a canvas of 100 rows starts at row 100 − 5 − 8 = 87.
TEST(RenderSceneGeometry, ScreenRectangle)
{
    struct Case {
        QSizeF source;
        Background background;
        QSizeF canvas;
        QRectF expected;
    };
    const RGBA white(1, 1, 1, 1);
    // First case: 0.06 of 1080 is 64.8, which leaves 950.4 across; the height is 950.4 · 9/16 =
    // 534.6 and the rest is split into 272.7 above and below. In the fourth, a tall source in a
    // wide canvas is limited by height: 1080 · 1080/1920 = 607.5. An empty source must give an
    // empty rectangle at the canvas centre, not a division by zero.
    const Case cases[] {
        {{1920, 1080}, solidBackground(white, 0.06), {1080, 1080}, {64.8, 272.7, 950.4, 534.6}},
        {{1920, 1080}, solidBackground(white, 0.06), {1920, 1080}, {115.2, 64.8, 1689.6, 950.4}},
        // Fill none: the padding is ignored.
        {{1920, 1080}, Background(Background::Fill::none(), 0.1, 0.2, 0.5, 0, Background::Aspect::auto_), {1920, 1080},
            {0, 0, 1920, 1080}},
        {{1080, 1920}, solidBackground(white, 0), {1920, 1080}, {656.25, 0, 607.5, 1080}},
        {{0, 0}, solidBackground(white, 0), {100, 50}, {50, 25, 0, 0}},
    };
    for (const Case& c : cases) {
        const QRectF r = RenderScene::screenRect(c.source, c.background, c.canvas);
        EXPECT_NEAR(r.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(r.y(), c.expected.y(), 1e-9);
        EXPECT_NEAR(r.width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(r.height(), c.expected.height(), 1e-9);
    }
    // Drawing space (y up) to canvas rows.
    EXPECT_EQ(RenderScene::toTopLeft(QRectF(10, 5, 20, 8), 100), QRectF(10, 87, 20, 8));
}

TEST(RenderSceneGeometry, PointerMapsWithTheZoomAndTheFit)
{
    EditModel edit = editOn(Background::none());
    // At scale 2 the view shows half the picture each way, so its centre has to stay between 0.25
    // and 0.75. The focus is picked so that x (0.2) is moved to the limit and y (0.3) is not.
    edit.zooms = {zoomAt({0.2, 0.3})};
    const auto scene = sceneOf(edit);
    // Full zoom at 5 s: centre (0.25, 0.3) after clamping; the source point
    // (10, 10) moves to ((10 − 16)·2 + 32, (10 − 10.8)·2 + 18).
    const QPointF zoomed = scene->sourceToCanvas(5, {64, 36}).map({10, 10});
    EXPECT_NEAR(zoomed.x(), 20, 1e-9);
    EXPECT_NEAR(zoomed.y(), 16.4, 1e-9);
    // Without a zoom, on a padded canvas: the fit alone.
    EditModel padded = editOn(solidBackground(RGBA(1, 1, 1, 1), 0.1));
    // The padding leaves 28.8 of the 36 rows, hence a scale of 28.8/36 = 0.8. The picture is then
    // 51.2 wide and starts at 6.4, so the source's far corner must land at the end of that
    // rectangle.
    const RenderScene::Mapping fit = sceneOf(padded)->sourceToCanvas(5, {64, 36});
    EXPECT_NEAR(fit.scale, 0.8, 1e-12);
    EXPECT_NEAR(fit.map({64, 36}).x(), 6.4 + 51.2, 1e-9);
    EXPECT_NEAR(fit.map({64, 36}).y(), 3.6 + 28.8, 1e-9);
}

TEST(RenderSceneGeometry, ClickEffects)
{
    using Effect = EditModel::PointerStyle::ClickEffect;
    // An empty radius means that no mark is expected; the alpha is then not looked at.
    struct Case {
        Effect effect;
        double age;
        std::optional<double> radius; // for a drawing scale of 2
        double alpha;
    };
    // How far the ripple of 0.45 s has come at an age of 0.2 s, about 0.444. The radius follows
    // the eased value of this, the alpha the plain one.
    const double u = 0.2 / 0.45;
    // The ripple grows from 10 to 36 and fades evenly from 0.55; at 0.2 s that is a radius of
    // about 62.8 at scale 2 and an alpha of about 0.31. The highlight keeps its radius of 22,
    // holds 0.45 for the first half of its 0.35 s, then falls to 0: about 0.13 at 0.3 s. At
    // exactly the end of its life each effect is already gone.
    const Case cases[] {
        {Effect::ripple, 0, 2 * 10.0, 0.55},
        {Effect::ripple, 0.2, 2 * (10 + 26 * ease(u)), 0.55 * (1 - u)},
        {Effect::ripple, 0.45, std::nullopt, 0},
        {Effect::highlight, 0.1, 2 * 22.0, 0.45},
        {Effect::highlight, 0.3, 2 * 22.0, 0.45 * 2 * (1 - 0.3 / 0.35)},
        {Effect::highlight, 0.35, std::nullopt, 0},
        {Effect::none, 0.1, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        EditModel edit = editOn(Background::none());
        edit.pointer.clickEffect = c.effect;
        // The press is at 0 s, so the time asked for equals the age of the effect. The move is at
        // another point, which shows that the mark is centred on the press.
        const auto scene = sceneOf(edit, {64, 36}, {eventAt("move", 0, {5, 5}, 36), eventAt("down", 0, {7, 9}, 36)});
        const auto mark = scene->clickEffect(c.age, 2);
        // Stops the test on a mismatch, because the lines below read both optionals.
        ASSERT_EQ(mark.has_value(), c.radius.has_value()) << int(c.effect) << " " << c.age;
        if (!mark)
            continue;
        EXPECT_NEAR(mark->radius, *c.radius, 1e-9);
        EXPECT_NEAR(mark->color.alpha, c.alpha, 1e-9);
        EXPECT_EQ(mark->center, QPointF(7, 9));
    }
    // At a drawing scale of 0.01 even the ripple's largest radius, 36, comes to 0.36 pixels, and
    // the highlight's 22 to 0.22, so the result is empty although the press is only 0.01 s old.
    EditModel edit = editOn(Background::none());
    EXPECT_FALSE(sceneOf(edit, {64, 36}, {eventAt("move", 0, {5, 5}, 36), eventAt("down", 1, {7, 9}, 36)})
                     ->clickEffect(1.01, 0.01)); // a radius of 0.5 or less is not drawn
}

// The cursor and the click mark are separate parts of one overlay: fading out or lacking a picture
// removes only the cursor, while an invisible pointer removes both.
TEST(RenderSceneGeometry, CursorPlacementAndIdleFade)
{
    EditModel edit = editOn(Background::none());
    edit.pointer.hideWhenIdle = true;
    // Without smoothing the cursor sits exactly on the recorded point, so the rectangle below can
    // be compared exactly.
    edit.pointer.smoothing = 0;
    edit.pointer.scale = 2;
    // The cursor event has time 0 but stands last in the list. The press at 1.75 s repeats the
    // position of the move, so it starts a click without moving the pointer.
    QList<PointerTrack::Event> events {eventAt("move", 0, {30, 20}, 36), eventAt("down", 1.75, {30, 20}, 36),
        {0, "cursor", {}, {}, 3, 4, 10, 12, QString("arrow")}};
    // The key must equal the name in the cursor event, since that is how the picture is found.
    const QHash<QString, std::shared_ptr<const render::Canvas>> cursors {
        {"arrow", std::make_shared<render::Canvas>(solidPicture(20, 24, 0xffffffff))}};
    const auto scene = sceneOf(edit, {64, 36}, events, cursors);

    struct Case {
        double t;
        std::optional<double> opacity;
    };
    // Full until 1.5 s after the last movement, then down to nothing over 0.3 s: at 1.6 s a third
    // is gone. At 1.798 s less than 0.01 would be left, which counts as no cursor at all. The
    // press at 1.75 s does not bring the cursor back.
    for (const Case& c : {Case {1.0, 1.0}, Case {1.5, 1.0}, Case {1.6, 1 - 0.1 / 0.3}, Case {1.798, std::nullopt},
             Case {2.0, std::nullopt}}) {
        const RenderScene::PointerOverlay overlay = scene->pointerOverlay(c.t);
        // The optional must agree before the opacity is read from it.
        ASSERT_EQ(overlay.cursor.has_value(), c.opacity.has_value()) << c.t;
        if (overlay.cursor) {
            EXPECT_NEAR(overlay.cursor->opacity, *c.opacity, 1e-9) << c.t;
            // Hot spot (3, 4) points and size 10 × 12 points, at 2 pixels per point.
            EXPECT_EQ(overlay.cursor->rect, QRectF(30 - 6, 20 - 8, 20, 24));
        }
    }
    // Faded out, the click still shows.
    EXPECT_TRUE(scene->pointerOverlay(1.8).click);
    // A cursor without a picture: no cursor, the click still shows.
    const auto bare = sceneOf(edit, {64, 36}, events, {});
    // At 1.76 s the fade would still leave an opacity of about 0.13, so the cursor is absent here
    // because it has no picture, not because of the idle time.
    EXPECT_FALSE(bare->pointerOverlay(1.76).cursor);
    EXPECT_TRUE(bare->pointerOverlay(1.76).click);
    // A hidden pointer hides its clicks too.
    edit.pointer.visible = false;
    EXPECT_FALSE(sceneOf(edit, {64, 36}, events, cursors)->pointerOverlay(1.76).click);
}

TEST(RenderSceneGeometry, CameraAndCaptionSizes)
{
    // The crop is the largest centred square: 1280 − 720 leaves 560 to cut, 280 on each side. A
    // tall frame loses rows instead, 80 at the top and bottom.
    EXPECT_EQ(RenderScene::cameraCrop({1280, 720}), QRectF(280, 0, 720, 720));
    EXPECT_EQ(RenderScene::cameraCrop({480, 640}), QRectF(0, 80, 480, 480));
    // The size is 0.045 of the canvas's shorter side times the style's own factor: 0.045 · 1080 =
    // 48.6, and 1.5 times that is 72.9. The second canvas is upright with the same shorter side,
    // so a size taken from the height would fail.
    EXPECT_NEAR(RenderScene::captionFontSize(CaptionStyle(true, 1), {1920, 1080}), 48.6, 1e-9);
    EXPECT_NEAR(RenderScene::captionFontSize(CaptionStyle(true, 1.5), {1080, 1920}), 72.9, 1e-9);
    // Captions may take nine tenths of the screen rectangle's width, not of the canvas: 0.9 ·
    // 1689.6.
    EXPECT_NEAR(RenderScene::captionMaxWidth({115.2, 64.8, 1689.6, 950.4}), 1520.64, 1e-9);

    EditModel edit = editOn(Background::none());
    edit.camera.hideWhenZoomed = true;
    // The fade is the rest of the zoom's progress, 1 − 0.3, and does not depend on the scale of 2
    // beside it.
    EXPECT_NEAR(sceneOf(edit)->cameraFade(ZoomState {2, {0.5, 0.5}, 0.3}), 0.7, 1e-12);
    edit.camera.hideWhenZoomed = false;
    EXPECT_EQ(sceneOf(edit)->cameraFade(ZoomState {2, {0.5, 0.5}, 0.3}), 1);
}

// ---- Pixels ------------------------------------------------------------------

TEST(RenderScenePixels, FillNoneIsBlackAroundTheWholeWidthPicture)
{
    // Padding, corners and shadow are set but do not apply to fill none.
    const Background none(Background::Fill::none(), 0.1, 0.3, 0.8, 0, Background::Aspect::auto_);
    // A source half as high as the canvas fills the whole width and leaves 18 rows over, so rows 0
    // to 8 and 27 to 35 must be black.
    const auto scene = sceneOf(editOn(none), {64, 18});
    const render::Canvas screen = solidPicture(64, 18, 0xff3c78c8);
    const render::Canvas frame = scene->render(screen.view(), {}, 1, QSize(64, 36));
    for (int y = 0; y < 36; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool inside = y >= 9 && y < 27;
            ASSERT_EQ(frame.pixel(x, y), inside ? 0xff3c78c8u : 0xff000000u) << x << "," << y;
        }
    }
}

TEST(RenderScenePixels, MissingImageFillIsHalfGrey)
{
    QTemporaryDir bundle;
    // The bundle folder exists but is empty, so the file can't be found. The frame must still be
    // drawn, with a flat grey in place of the picture.
    const Background image(Background::Fill::image("backgrounds/missing.png"), 0.1, 0, 0, 0, Background::Aspect::auto_);
    const auto scene = sceneOf(editOn(image), {64, 36}, {}, {}, bundle.path());
    const render::Canvas frame = scene->render(solidPicture(64, 36, 0xff00ff00).view(), {}, 1, QSize(64, 36));
    // The padding puts the screen at (6.4, 3.6) with size 51.2 × 28.8, so these two pixels near
    // opposite corners show only the background.
    EXPECT_EQ(frame.pixel(1, 1), 0xff808080u);
    EXPECT_EQ(frame.pixel(62, 34), 0xff808080u);
    EXPECT_EQ(frame.pixel(32, 18), 0xff00ff00u);
}

TEST(RenderScenePixels, ImageFillsStayInsideTheBundle)
{
    QTemporaryDir bundle;
    // Both temporary folders are made side by side in the system's temporary folder. The path
    // through \"..\" below therefore leads to a real file, and the grey result means that it was
    // refused, not that it was missing.
    QTemporaryDir outside;
    QDir(bundle.path()).mkdir("backgrounds");
    const render::Canvas blue = solidPicture(8, 8, 0xff0000ffu);
    ASSERT_TRUE(blue.savePNG(bundle.filePath("backgrounds/ok.png")));
    ASSERT_TRUE(blue.savePNG(outside.filePath("far.png")));
    // The link's own path lies inside the bundle, but what it points to does not; the target is
    // what has to count.
    QFile::link(outside.filePath("far.png"), bundle.filePath("backgrounds/link.png"));
    struct Case {
        QString path;
        bool loads;
    };
    // A relative path with \"..\" is refused even when it ends up inside the bundle again, as in
    // the third case, where the same file loads under its plain path.
    const Case cases[] {
        {"backgrounds/ok.png", true},
        {outside.filePath("far.png"), true}, // an absolute path (a wallpaper) is allowed
        {"backgrounds/../backgrounds/ok.png", false},
        {"../" + QFileInfo(outside.path()).fileName() + "/far.png", false},
        {"backgrounds/link.png", false},
    };
    for (const Case& c : cases) {
        const Background image(Background::Fill::image(c.path), 0.1, 0, 0, 0, Background::Aspect::auto_);
        const auto scene = sceneOf(editOn(image), {64, 36}, {}, {}, bundle.path());
        const render::Canvas frame = scene->render(solidPicture(64, 36, 0xff00ff00).view(), {}, 1, QSize(64, 36));
        // Pixel (1, 1) lies in the padding: blue if the picture was read, and the grey of a
        // missing picture if it was refused.
        EXPECT_EQ(frame.pixel(1, 1), c.loads ? 0xff0000ffu : 0xff808080u) << c.path.toStdString();
    }
}

// A 16,000 × 16,000 picture behind a 1000 × 700 recording: read at the size
// it is shown (about 1000 × 1000 to cover the canvas, not 256 million
// pixels), and still drawn edge to edge in its colour.
TEST(BackgroundPictures, AHugePictureIsReadAtTheSizeItIsShown)
{
    QTemporaryDir bundle;
    QDir(bundle.path()).mkdir("backgrounds");
    const QString path = bundle.filePath("backgrounds/huge one.png");
    ASSERT_TRUE(writeOneColourPNG(path, 16000, 16000, 0x3c, 0x78, 0xc8));
    // A single colour packs into less than 1 MiB, so the test needs little disk space for a
    // picture that would take about 1 GB in memory at four bytes a pixel.
    ASSERT_LT(QFileInfo(path).size(), 1 << 20);

    const std::shared_ptr<const render::Canvas> picture = BackgroundPicture::read(path, QSizeF(1000, 700));
    ASSERT_TRUE(picture);
    // Covering 1000 × 700 needs the larger of 1000/16000 and 700/16000, which is 0.0625, and 16000
    // · 0.0625 = 1000 each way. The 300 rows beyond the canvas are still part of the picture that
    // is read.
    EXPECT_EQ(QSize(picture->width(), picture->height()), QSize(1000, 1000));
    EXPECT_EQ(picture->pixel(0, 0), 0xff3c78c8u);
    EXPECT_EQ(picture->pixel(999, 999), 0xff3c78c8u);

    // The relative path has a space in it, so the name must reach the file system unchanged.
    const Background image(Background::Fill::image("backgrounds/huge one.png"), 0.1, 0, 0, 0, Background::Aspect::auto_);
    const auto scene = sceneOf(editOn(image), {1000, 700}, {}, {}, bundle.path());
    // A preview of an odd size: the picture read for it covers it to the last pixel.
    const render::Canvas frame = scene->render(solidPicture(1000, 700, 0xff00ff00).view(), {}, 1, QSize(485, 339));
    // The first and the last pixel of the frame. A picture read one pixel too small, after
    // rounding 485 × 339, would show at the far corner.
    EXPECT_EQ(frame.pixel(0, 0), 0xff3c78c8u);
    EXPECT_EQ(frame.pixel(484, 338), 0xff3c78c8u);

    struct Case {
        QSize stored;
        QSizeF canvas;
        QSize shown;
    };
    // The scale is the larger of the two side ratios, but at most 1. For 4000 × 1000 on 1366 × 768
    // the ratios are 0.34 and 0.768, so the picture becomes 3072 × 768. The last case has a ratio
    // of exactly 1 on odd sizes, where rounding must not add or drop a pixel.
    const Case cases[] {
        {{16000, 16000}, {1000, 700}, {1000, 1000}},
        {{4000, 1000}, {1366, 768}, {3072, 768}}, // a wide picture covers by its height
        {{800, 600}, {1920, 1080}, {800, 600}}, // never enlarged
        {{1365, 767}, {1365, 767}, {1365, 767}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BackgroundPicture::shownSize(c.stored, c.canvas), c.shown) << c.stored.width();
}

// What the converter refuses, the editor's background refuses in the same words.
TEST(BackgroundPictures, PicturesTheConverterRefusesAreRefusedAlike)
{
    QTemporaryDir folder;
    const QString huge = folder.filePath("huge.png");
    // 30000 × 30000 is 900,000,000 pixels, more than three times the limit named in the message.
    ASSERT_TRUE(writeOneColourPNG(huge, 30000, 30000, 1, 2, 3));
    // The name ends in .png but the content is plain text, so the message has to come from what is
    // in the file.
    const QString text = folder.filePath("text.png");
    {
        // The inner block closes the file before the test goes on, so its bytes are written out by
        // the time it is read.
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not a picture at all\n");
    }
    const QString bmp = folder.filePath("old.bmp");
    {
        // A well-formed BMP of 2 × 2 pixels: 54 bytes of headers, then two rows of 6 bytes, each
        // filled up to 8. The numbers are little-endian and small, so setting their lowest byte is
        // enough. Because the file is whole, it is refused for its kind and not as unreadable.
        QByteArray bytes(54 + 16, '\0');
        bytes[0] = 'B';
        bytes[1] = 'M';
        bytes[10] = 54;
        bytes[14] = 40;
        bytes[18] = 2;
        bytes[22] = 2;
        bytes[26] = 1;
        bytes[28] = 24;
        QFile file(bmp);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const std::pair<QString, QString> cases[] {
        {huge, orlentis::testing::shownNumbers("This image is too large to convert. Images of up to 268,435,456 pixels can be read.")},
        {text, "Not a readable image."},
        {bmp, "This kind of image isn't supported. Choose a PNG, JPEG, HEIC, TIFF, WebP or GIF image."},
        {folder.filePath("gone.png"), "\u201Cgone.png\u201D no longer exists."},
    };
    for (const auto& [path, message] : cases) {
        try {
            // The call has to throw. If it returns, the next line records the failure and the loop
            // goes on with the other files.
            BackgroundPicture::read(path, QSizeF(1000, 700));
            ADD_FAILURE() << "read " << path.toStdString();
        } catch (const Error& error) {
            EXPECT_EQ(error.message(), message);
        }
    }
}

TEST(RenderScenePixels, RoundedCornerShowsTheBackdropAndTheCentreTheScreen)
{
    // Padding 0.1: the picture lands at (6.4, 3.6) with size 51.2 × 28.8 and
    // a corner radius of 0.25 × 28.8 = 7.2 pixels.
    const auto scene = sceneOf(editOn(solidBackground(RGBA(1, 0, 0, 1), 0.1, 0.25, 0)));
    const render::Canvas frame = scene->render(solidPicture(64, 36, 0xff0000ff).view(), {}, 1, QSize(64, 36));
    // The centre of this pixel is only 0.1 and 0.9 pixels in from the picture's corner, far
    // outside an arc of radius 7.2, so no screen colour may mix in. Pixel (57, 31) mirrors it at
    // the other end.
    EXPECT_EQ(frame.pixel(6, 4), 0xffff0000u); // the picture's corner pixel
    EXPECT_EQ(frame.pixel(57, 31), 0xffff0000u); // the opposite corner
    EXPECT_EQ(frame.pixel(32, 18), 0xff0000ffu);
    EXPECT_EQ(frame.pixel(32, 4), 0xff0000ffu); // the middle of the top edge is straight
    EXPECT_EQ(frame.pixel(3, 18), 0xffff0000u); // the padding
}

TEST(RenderScenePixels, ShadowFallsBelowThePicture)
{
    // Corner 0 and full shadow on white: the screen has no red at all and the backdrop is white,
    // so anything below 255 in the red channel of the padding comes from the shadow.
    const auto scene = sceneOf(editOn(solidBackground(RGBA(1, 1, 1, 1), 0.1, 0, 1)));
    const render::Canvas frame = scene->render(solidPicture(64, 36, 0xff0000ff).view(), {}, 1, QSize(64, 36));
    // Just under the picture's bottom edge is darker than just above its top.
    EXPECT_LT(red(frame.pixel(32, 33)), red(frame.pixel(32, 2)));
    // The picture spans rows 3.6 to 32.4, so rows 2 and 33 are equally far from it. A shadow
    // without a downward shift would make them equal and fail the check above; this one makes sure
    // that there is a shadow at all.
    EXPECT_LT(red(frame.pixel(32, 33)), 255);
}

TEST(RenderScenePixels, GradientRunsInTheDrawingSpace)
{
    const RGBA start(1, 0, 0, 1), end(0, 0, 1, 1);
    for (double angle : {0.0, 90.0}) {
        // A padding of 0.4 shrinks the screen to about 12.8 × 7.2 in the middle, so the sampled
        // pixels at the canvas edges show the gradient alone.
        const Background gradient(Background::Fill::gradient(start, end, angle), 0.4, 0, 0, 0, Background::Aspect::auto_);
        const auto scene = sceneOf(editOn(gradient));
        const render::Canvas frame = scene->render(solidPicture(64, 36, 0xff00ff00).view(), {}, 1, QSize(64, 36));
        // 0° runs left to right; 90° from the bottom up.
        const std::uint32_t first = angle == 0 ? frame.pixel(0, 18) : frame.pixel(32, 35);
        // Drawing space has y up while pixel rows count down, so at 90° the start colour is in row
        // 35 and the end colour in row 0. The limits of 240 and 15 leave room for the half pixel
        // between a sample and the edge.
        const std::uint32_t last = angle == 0 ? frame.pixel(63, 18) : frame.pixel(32, 0);
        EXPECT_GT(red(first), 240) << angle;
        EXPECT_LT(blue(first), 15) << angle;
        EXPECT_GT(blue(last), 240) << angle;
        EXPECT_LT(red(last), 15) << angle;
    }
}

TEST(RenderScenePixels, CameraBubbleGoesAwayAsTheZoomComesIn)
{
    // The bubble: side 9 at the bottom right, 1.08 from the edges.
    const render::Canvas screen = solidPicture(64, 36, 0xff000000);
    // The screen is black and the camera green, so the green channel under the bubble directly
    // shows how opaque it is.
    const render::Canvas camera = solidPicture(32, 18, 0xff00ff00);
    for (bool hideWhenZoomed : {true, false}) {
        EditModel edit = editOn(Background::none());
        edit.camera.visible = true;
        edit.camera.hideWhenZoomed = hideWhenZoomed;
        // The zoom starts at 5 s, so 1 s is before it, 5.15 s in its opening ramp and 10 s in the
        // middle at full scale.
        edit.zooms = {ZoomSegment(QUuid::createUuid(), 5, 15, 2, ZoomSegment::Focus::at({0.5, 0.5}))};
        const auto scene = sceneOf(edit);
        const render::Canvas unzoomed = scene->render(screen.view(), camera.view(), 1, QSize(64, 36));
        EXPECT_EQ(unzoomed.pixel(58, 30), 0xff00ff00u) << hideWhenZoomed;
        const render::Canvas zoomed = scene->render(screen.view(), camera.view(), 10, QSize(64, 36));
        // With hiding off, the bubble is still at the same pixel under a full zoom: the zoom moves
        // the screen, not the camera.
        EXPECT_EQ(zoomed.pixel(58, 30), hideWhenZoomed ? 0xff000000u : 0xff00ff00u);
        // Half way into the zoom the bubble is fading.
        if (hideWhenZoomed) {
            // Both bounds matter: below 20 the bubble would have gone at once, above 235 it would
            // not have started to fade.
            const int g = green(scene->render(screen.view(), camera.view(), 5.15, QSize(64, 36)).pixel(58, 30));
            EXPECT_GT(g, 20);
            EXPECT_LT(g, 235);
        }
        // Without a camera frame there is no bubble.
        EXPECT_EQ(scene->render(screen.view(), {}, 1, QSize(64, 36)).pixel(58, 30), 0xff000000u);
    }
}

TEST(RenderScenePixels, CameraBubbleShowsTheCentredSquareMirrored)
{
    // A camera frame whose left half is red and right half blue, with green
    // bars at the far left and right outside the centred square.
    render::Canvas camera(160, 90);
    // The centred square of a 160 × 90 frame covers columns 35 to 124, and its middle falls at 80.
    // So exactly the bars outside the square are green, and red and blue have 45 columns each.
    for (int y = 0; y < 90; ++y) {
        for (int x = 0; x < 160; ++x) {
            const std::uint32_t colour = x < 35 || x >= 125 ? 0xff00ff00u : x < 80 ? 0xffff0000u
                                                                                   : 0xff0000ffu;
            std::memcpy(camera.bits() + y * camera.stride() + x * 4, &colour, 4);
        }
    }
    EditModel edit = editOn(Background::none());
    edit.camera.visible = true;
    // Size 1 makes the bubble as high as the canvas, and a roundness of 0 keeps its corners, so
    // the whole cropped square can be seen.
    edit.camera.size = 1;
    edit.camera.roundness = 0;
    edit.camera.position = CameraLayout::Position::custom;
    edit.camera.center = {0.5, 0.5};
    for (bool mirror : {false, true}) {
        edit.camera.mirror = mirror;
        const render::Canvas frame = sceneOf(edit)->render(solidPicture(64, 36, 0xff000000).view(), camera.view(), 1,
            QSize(64, 36));
        // The bubble is the 36 × 36 square at x 14 … 50.
        const std::uint32_t left = frame.pixel(16, 18), right = frame.pixel(48, 18);
        // Mirroring swaps the two halves within the square. The camera picture itself stays the
        // same in both rounds.
        EXPECT_EQ(left, mirror ? 0xff0000ffu : 0xffff0000u) << mirror;
        EXPECT_EQ(right, mirror ? 0xffff0000u : 0xff0000ffu) << mirror;
        // Looks at the bubble's outermost columns, where a crop that is too wide would let the
        // green bars in.
        EXPECT_EQ(green(frame.pixel(14, 18)) > 200 || green(frame.pixel(49, 18)) > 200, false);
    }
}

TEST(RenderScenePixels, RippleLandsWhereTheZoomTakesItsSourcePoint)
{
    EditModel edit = editOn(Background::none());
    edit.zooms = {zoomAt({0.2, 0.3})};
    // Pixel (10, 10) is only about 12 pixels from where the ripple lands, so the pointer is made
    // small to keep the ripple clear of it.
    edit.pointer.scale = 0.2;
    edit.pointer.smoothing = 0;
    // The press is 0.01 s before the frame at 5 s, when the ripple has hardly faded. No cursor
    // pictures are passed, so the ripple is the only thing drawn over the black screen.
    const auto scene = sceneOf(edit, {64, 36}, {eventAt("move", 0, {10, 10}, 36), eventAt("down", 4.99, {10, 10}, 36)});
    const render::Canvas frame = scene->render(solidPicture(64, 36, 0xff000000).view(), {}, 5, QSize(64, 36));
    // Zoomed, (10, 10) lands at (20, 16.4): the ripple is there…
    EXPECT_GT(red(frame.pixel(20, 16)), 100);
    // …and not where the point would be without the zoom.
    EXPECT_EQ(frame.pixel(10, 10), 0xff000000u);
    EXPECT_EQ(frame.pixel(40, 30), 0xff000000u);
}

TEST(RenderScenePixels, BackdropIsDrawnOncePerCanvasSize)
{
    const auto scene = sceneOf(editOn(solidBackground(RGBA(0, 0, 1, 1), 0.1, 0.1, 0.5)));
    const render::Canvas screen = solidPicture(64, 36, 0xffffffff);
    const render::Canvas first = scene->render(screen.view(), {}, 1, QSize(64, 36));
    // A frame of another size in between must not leave its backdrop behind for the next one.
    const render::Canvas other = scene->render(screen.view(), {}, 1, QSize(32, 18));
    const render::Canvas again = scene->render(screen.view(), {}, 1, QSize(64, 36));
    EXPECT_EQ(other.width(), 32);
    // Compares the whole buffer byte by byte, so the repeated frame has to be identical and not
    // just similar.
    EXPECT_EQ(std::memcmp(first.bits(), again.bits(), std::size_t(first.stride()) * first.height()), 0);
}

TEST(RenderScenePixels, ScenesOfOneRecordingShareABackdropOnlyWhenItsBackgroundIsTheSame)
{
    const RecordingManifest manifest = manifestOf({64, 36});
    const SceneResources resources(PointerTrack(QList<PointerTrack::Event> {}, manifest), {});
    const render::Canvas screen = solidPicture(64, 36, 0xffffffff);
    // Each call builds a new scene, so whatever is reused between calls can only come from the
    // resources they share.
    const auto drawn = [&](const EditModel& edit) {
        return RenderScene({QDir::tempPath(), manifest}, edit, resources, std::nullopt)
            .render(screen.view(), {}, 1, QSize(64, 36));
    };
    const Background blue = solidBackground(RGBA(0, 0, 1, 1), 0.1, 0.1, 0.5);
    EditModel edit = editOn(blue);
    EXPECT_EQ(drawn(edit).pixel(2, 18), 0xff0000ffu);
    // The key holds two sizes and the background, but nothing of the zooms or the camera. That is
    // why an edit of those can use the same backdrop again.
    const render::BackdropCache::Key key {QSize(64, 36), QSizeF(64, 36), blue};
    // Holding this pointer keeps the backdrop alive, so a newly drawn one can't get the same
    // address. The pointer comparisons below therefore really tell reuse from redrawing.
    const std::shared_ptr<const render::Backdrop> first = resources.backdrops->find(key);
    ASSERT_TRUE(first);

    // An edit of something else: the same backdrop, not drawn again.
    edit.addZoom(0, 2, 2);
    edit.camera.visible = true;
    drawn(edit);
    EXPECT_EQ(resources.backdrops->find(key), first);

    // Another background is drawn anew; going back finds the first again.
    EXPECT_EQ(drawn(editOn(solidBackground(RGBA(1, 0, 0, 1), 0.1, 0.1, 0.5))).pixel(2, 18), 0xffff0000u);
    EXPECT_EQ(drawn(editOn(blue)).pixel(2, 18), 0xff0000ffu);
    // The blue backdrop has to survive the red one, so the cache must keep more than the latest
    // background for a canvas size.
    EXPECT_EQ(resources.backdrops->find(key), first);
}

TEST(RenderSceneFrame, EveryLayerOnAt1080p)
{
    QTemporaryDir bundle;
    const RecordingManifest manifest = render::TestScene::writeBundle(bundle.path(), {1920, 1080}, 8);
    // Unlike sceneOf, this hands over no ready-made resources, so the scene has to gather its
    // cursor pictures and captions itself. The checks below confirm that it found them.
    const RenderScene scene({bundle.path(), manifest}, render::TestScene::editWithEveryLayer(8));
    ASSERT_EQ(scene.cursorImages().size(), 1);
    ASSERT_FALSE(scene.captionLines().isEmpty());
    const render::Canvas screen = render::TestScene::screenFrame({1920, 1080}, 30);
    const render::Canvas camera = render::TestScene::cameraFrame({1280, 720}, 30);
    // 2.95 s: the zoom easing in, a ripple 0.05 s after the click at 2.9 s, a caption line.
    const double t = 2.95;
    // These checks make sure that the chosen moment really has a click, a cursor and a zoom under
    // way; without them the frame could pass with layers missing.
    ASSERT_TRUE(scene.pointerOverlay(t).click);
    ASSERT_TRUE(scene.pointerOverlay(t).cursor);
    ASSERT_GT(scene.zoomState(t).scale, 1.2);
    const render::Canvas frame = scene.render(screen.view(), camera.view(), t, QSize(1920, 1080));

    // Opaque everywhere; the backdrop's corner has the gradient's start colour region.
    for (int y = 0; y < frame.height(); y += 7)
        for (int x = 0; x < frame.width(); x += 7)
            ASSERT_EQ(frame.pixel(x, y) >> 24, 0xffu) << x << "," << y;
    // An unset variable and an empty one both read as empty, and the pictures then go to the
    // temporary folder.
    const QByteArray folder = qgetenv("ORLENTIS_TEST_ARTIFACTS");
    const QString path = QDir(folder.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(folder))
                             .filePath("render-every-layer-1080p.png");
    EXPECT_TRUE(frame.savePNG(path));
    // The same at a preview's size, where the screen is shrunk below half.
    const render::Canvas preview = scene.render(screen.view(), camera.view(), 1.0, QSize(960, 540));
    EXPECT_TRUE(preview.savePNG(QFileInfo(path).dir().filePath("render-every-layer-960x540.png")));
}

TEST(RenderScenePixels, FineDetailShrunkBelowHalfAveragesInsteadOfFlickering)
{
    // One-pixel black and white stripes shown at 0.32 of their size (a small
    // preview): every pixel is the stripes' average, not one stripe or the other.
    render::Canvas stripes(200, 100);
    // Halving takes the mean of one black and one white column everywhere, (0 + 0 + 255 + 255 +
    // 2)/4 = 128, and an even grey stays even when scaled on to 64. Sampling without halving would
    // step about 3.1 columns at a time and hit the stripes unevenly.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const std::uint32_t colour = x % 2 ? 0xffffffffu : 0xff000000u;
            std::memcpy(stripes.bits() + y * stripes.stride() + x * 4, &colour, 4);
        }
    const auto scene = sceneOf(editOn(Background::none()), {200, 100});
    const render::Canvas frame = scene->render(stripes.view(), {}, 1, QSize(64, 32));
    for (int x = 0; x < 64; ++x)
        EXPECT_NEAR(red(frame.pixel(x, 16)), 128, 12) << x;
}

TEST(RenderScenePixels, ZoomedPictureShrunkBelowHalfIsTheWholePictureHalved)
{
    // Under a zoom only the part of the picture in view is halved: the frame
    // must be the one drawn from the whole picture halved, at one and two
    // halvings, with the view at an edge and inside.
    render::Canvas picture(203, 101);
    // A fixed seed gives the same noise on every run, and unsigned arithmetic wraps by definition.
    // Unrelated neighbours make a shift by a single pixel visible.
    std::uint32_t seed = 7;
    for (int i = 0; i < 203 * 101; ++i) {
        seed = seed * 1103515245 + 12345;
        const std::uint32_t colour = 0xff000000u | (seed >> 8 & 0xffffff);
        // The index runs on from row to row, so this counts on rows of exactly 203 · 4 bytes with
        // nothing between them.
        std::memcpy(picture.bits() + std::size_t(i) * 4, &colour, 4);
    }
    struct Case {
        double zoom;
        NormalizedPoint focus;
        int halvings;
    };
    const QSize canvas(40, 20);
    // The fit is 40/203, about 0.197. Zoom 1.5 gives 0.296, and one halving brings the remaining
    // scale to 0.59; zoom 1.2 gives 0.236, which is still under a half after one halving (0.47)
    // and needs a second (0.95).
    for (const Case c : {Case {1.5, {0.3, 0.6}, 1}, Case {1.2, {0.5, 0.5}, 2}, Case {1.2, {0.9, 0.1}, 2},
             Case {1.0, {0.5, 0.5}, 2}}) {
        EditModel edit = editOn(Background::none());
        if (c.zoom > 1)
            edit.zooms = {zoomAt(c.focus, c.zoom)};
        const auto scene = sceneOf(edit, {203, 101});
        // A frame of another picture first, so that stale halves would show.
        scene->render(solidPicture(203, 101, 0xff808080).view(), {}, 5, canvas);
        const render::Canvas frame = scene->render(picture.view(), {}, 5, canvas);

        // Each level is a view into the canvas before it, so the two halvings need a canvas each:
        // reusing one would overwrite the pixels being read.
        render::Canvas halves[2];
        render::ImageView level = picture.view();
        for (int i = 0; i < c.halvings; ++i) {
            render::halve(level, halves[i]);
            level = halves[i].view();
        }
        const RenderScene::Mapping mapping = scene->sourceToCanvas(5, QSizeF(canvas));
        // Together these two lines prove that the case's count is right: one halving fewer would
        // leave the scale below 0.5, and with this many it is at least 0.5.
        ASSERT_LT(mapping.scale * (1 << (c.halvings - 1)), 0.5);
        ASSERT_GE(mapping.scale * (1 << c.halvings), 0.5);
        render::Canvas expected(canvas.width(), canvas.height());
        const QRect area = render::snapped(RenderScene::toTopLeft(scene->screenRect(QSizeF(canvas)), canvas.height()));
        // A picture halved n times needs 2ⁿ times the scale to cover the same area, while the
        // offset is in canvas pixels and stays as it is. The comparison below is exact, so the
        // scene must end in the same drawing step with the same numbers.
        render::drawScaled(level, mapping.scale * (1 << c.halvings), mapping.offset, expected, area);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                ASSERT_EQ(frame.pixel(x, y), expected.pixel(x, y)) << "zoom " << c.zoom << " at " << x << "," << y;
    }
}

TEST(RenderSceneFrame, ThreadsDrawingOneSceneGetTheFramesOneThreadGets)
{
    // Several threads share a scene (its backdrop and caption caches), at two
    // canvas sizes so that the backdrop keeps being replaced.
    QTemporaryDir bundle;
    const RecordingManifest manifest = render::TestScene::writeBundle(bundle.path(), {320, 180}, 8);
    const RenderScene scene({bundle.path(), manifest}, render::TestScene::editWithEveryLayer(8));
    const render::Canvas screen = render::TestScene::screenFrame({320, 180}, 3);
    const render::Canvas camera = render::TestScene::cameraFrame({160, 90}, 3);
    const QSize sizes[] {{320, 180}, {200, 120}};
    // Even jobs use the larger canvas and odd ones the smaller, each at its own time, so a frame
    // stored under the wrong number would show.
    const auto job = [&](int i) { return std::make_pair(sizes[i % 2], 1.0 + 0.37 * i); };
    // The frames to compare with are drawn first, one after the other, by the same scene that the
    // threads then share.
    std::vector<render::Canvas> expected;
    for (int i = 0; i < 24; ++i)
        expected.push_back(scene.render(screen.view(), camera.view(), job(i).second, job(i).first));

    // Given its full size beforehand, so that each thread writes only to elements of its own and
    // the vector never has to move them.
    std::vector<render::Canvas> drawn(24);
    std::vector<std::thread> threads;
    // Thread t takes jobs t, t + 4, t + 8 and so on. As 4 is even, a thread stays with one canvas
    // size, and the two sizes compete for the shared backdrop between threads.
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = t; i < 24; i += 4)
                drawn[std::size_t(i)] = scene.render(screen.view(), camera.view(), job(i).second, job(i).first);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        // The widths must agree before the buffers are compared over the drawn frame's length.
        ASSERT_EQ(drawn[i].width(), expected[i].width());
        EXPECT_EQ(std::memcmp(drawn[i].bits(), expected[i].bits(), std::size_t(drawn[i].stride()) * drawn[i].height()), 0)
            << i;
    }
}

TEST(Raster, BlurSpreadsLikeAGaussianOfItsSigma)
{
    for (double sigma : {2.0, 6.5}) {
        // The side is odd, so the mask has a true middle at 50, and the edges are far enough away
        // for the blur to fade out before them.
        render::Mask mask(0, 0, 101, 101);
        // A bright block in the middle: mass to spread without vanishing in rounding.
        for (int y = 48; y <= 52; ++y)
            for (int x = 48; x <= 52; ++x)
                mask.values[std::size_t(y) * mask.stride() + x] = 255;
        render::blur(mask, sigma);
        double mass = 0, spread = 0;
        for (int y = 0; y < 101; ++y)
            for (int x = 0; x < 101; ++x) {
                const double v = mask.at(x, y);
                mass += v;
                // Measures the variance across x only; the comparison of (x, y) with (y, x) covers
                // the other direction.
                spread += v * (x - 50) * (x - 50);
                EXPECT_EQ(mask.at(x, y), mask.at(100 - x, y)); // symmetric
                EXPECT_NEAR(mask.at(x, y), mask.at(y, x), 1); // rows and columns round separately
            }
        // The blur may spread the sum of 25 · 255 = 6375 but not change it. The 3 percent are for
        // values rounded to whole numbers in each pass.
        EXPECT_NEAR(mass, 25 * 255, 25 * 255 * 0.03) << sigma;
        // The block's own variance (2) plus the blur's sigma².
        EXPECT_NEAR(std::sqrt(spread / mass), std::sqrt(2 + sigma * sigma), 0.1 * sigma) << sigma;
    }
}

TEST(Raster, HalvingAveragesEachTwoByTwoBlockRoundedToNearest)
{
    // Widths that leave pixels after the whole steps of eight, odd edges that
    // pair with themselves, and rows with padding after them.
    struct Case {
        int width, height, stride;
    };
    // The second and fourth rows have 12 bytes after their last pixel, which must not be read as
    // pixels. The 1 × 1 picture pairs with itself in both directions.
    for (const Case c : {Case {19, 7, 19 * 4}, Case {16, 4, 16 * 4 + 12}, Case {1, 1, 4}, Case {37, 3, 40 * 4}}) {
        std::vector<std::uint8_t> pixels(std::size_t(c.stride) * c.height);
        std::uint32_t seed = 12345;
        // All four bytes are noise, alpha included, so each channel has to be averaged on its own.
        for (std::uint8_t& byte : pixels)
            byte = std::uint8_t((seed = seed * 1103515245 + 12345) >> 16);
        const render::ImageView view {pixels.data(), c.width, c.height, c.stride};
        render::Canvas half;
        render::halve(view, half);
        // Odd sides round up: 19 × 7 becomes 10 × 4, and 1 × 1 stays 1 × 1.
        ASSERT_EQ(half.width(), (c.width + 1) / 2);
        ASSERT_EQ(half.height(), (c.height + 1) / 2);
        // Repeats the last row and column. With a width of 19 the last target column asks for 18
        // and 19, and both give 18.
        const auto at = [&](int x, int y, int channel) {
            return int(pixels[std::size_t(std::min(y, c.height - 1)) * c.stride + std::size_t(std::min(x, c.width - 1)) * 4
                + channel]);
        };
        for (int y = 0; y < half.height(); ++y)
            for (int x = 0; x < half.width(); ++x)
                for (int channel = 0; channel < 4; ++channel) {
                    const int sum = at(2 * x, 2 * y, channel) + at(2 * x + 1, 2 * y, channel) + at(2 * x, 2 * y + 1, channel)
                        + at(2 * x + 1, 2 * y + 1, channel);
                    // Adding 2 before the whole division rounds to the nearest value with halves
                    // going up: a sum of 5 gives 1, a sum of 6 gives 2.
                    ASSERT_EQ(half.bits()[std::size_t(y) * half.stride() + std::size_t(x) * 4 + channel], (sum + 2) / 4)
                        << c.width << "×" << c.height << " at " << x << "," << y << " channel " << channel;
                }
    }
}

TEST(Raster, ScaledDrawingIsBilinearWithTheEdgesRepeated)
{
    // A noisy picture (neighbours unrelated, so any misplaced pixel shows)
    // drawn at several scales and offsets, against bilinear sampling worked
    // out in doubles. Weights of 7 bits (truncated where pixman draws) allow
    // two levels per direction.
    const int w = 37, h = 23;
    render::Canvas source(w, h);
    std::uint32_t seed = 99;
    for (int i = 0; i < w * h; ++i) {
        seed = seed * 1103515245 + 12345;
        const std::uint32_t colour = 0xff000000u | (seed >> 8 & 0xffffff);
        std::memcpy(source.bits() + std::size_t(i) * 4, &colour, 4);
    }
    // Positions outside the picture take the nearest edge pixel, which is how the drawing has to
    // fill an area larger than the picture.
    const auto sourceAt = [&](int x, int y, int channel) {
        return double(source.bits()[std::size_t(std::clamp(y, 0, h - 1)) * source.stride()
            + std::size_t(std::clamp(x, 0, w - 1)) * 4 + channel]);
    };
    struct Case {
        double scale;
        QPointF offset;
        QRect area;
    };
    // Covers enlarging, shrinking, a plain shift, an area inside a picture that starts off the
    // canvas, and the exact half, the smallest scale left after halving.
    for (const Case c : {Case {1.4, {-3.3, 2.6}, QRect(2, 1, 45, 30)}, Case {0.88, {5.25, 1.5}, QRect(0, 0, 50, 30)},
             Case {1.0, {4, 3}, QRect(0, 0, 50, 30)}, Case {2.5, {-40.7, -20.1}, QRect(3, 4, 13, 9)},
             Case {0.5, {0, 0}, QRect(0, 0, 19, 12)}}) {
        render::Canvas out(50, 30);
        // A marker that is not opaque: pixels outside the area must still hold it afterwards, and
        // pixels inside must have been replaced by opaque ones.
        out.fill(0x12345678);
        render::drawScaled(source.view(), c.scale, c.offset, out, c.area);
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x) {
                if (!c.area.contains(x, y)) {
                    ASSERT_EQ(out.pixel(x, y), 0x12345678u) << x << "," << y;
                    continue;
                }
                ASSERT_EQ(out.pixel(x, y) >> 24, 0xffu);
                // Maps centre to centre, hence the half pixels. At scale 0.5 and offset 0, x = 0
                // gives 0.5/0.5 − 0.5 = 0.5, halfway between the source pixels 0 and 1.
                const double u = (x + 0.5 - c.offset.x()) / c.scale - 0.5, v = (y + 0.5 - c.offset.y()) / c.scale - 0.5;
                // Left of the picture the position is negative, and floor keeps the fraction
                // between 0 and 1 where a plain conversion would not: at scale 0.88 and offset
                // 5.25, x = 0 gives about −5.9, so pixel −6 and a fraction of 0.1.
                const int i = int(std::floor(u)), j = int(std::floor(v));
                const double fu = u - i, fv = v - j;
                for (int channel = 0; channel < 3; ++channel) {
                    const double expected = (1 - fv) * ((1 - fu) * sourceAt(i, j, channel) + fu * sourceAt(i + 1, j, channel))
                        + fv * ((1 - fu) * sourceAt(i, j + 1, channel) + fu * sourceAt(i + 1, j + 1, channel));
                    // Two levels for each direction make 4, and half a level more allows for
                    // rounding to a whole number. Alpha is left out because it was checked exactly
                    // above.
                    ASSERT_NEAR(out.bits()[std::size_t(y) * out.stride() + std::size_t(x) * 4 + channel], expected, 4.5)
                        << "scale " << c.scale << " at " << x << "," << y << " channel " << channel;
                }
            }
    }
}
