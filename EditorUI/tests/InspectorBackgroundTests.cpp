// The background panel over an editor model: the fill rule (a first fill
// brings the standard frame, "None" removes it, later fills keep it), the
// tab a fill opens on, wallpapers from a library over a folder made here,
// the layout sliders and what is disabled without a fill.
#include "EditorUI/testing/InspectorFixture.h"

#include "EditorUI/views/EditorView.h"
#include "inspector/BackgroundPanel.h"
#include "EditorUI/inspector/EditorInspector.h"
#include "inspector/CustomColorPicker.h"
#include "inspector/InspectorSegments.h"
#include "inspector/WallpaperLibrary.h"
#include "testsupport/TestSupport.h"

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;
using Fill = Background::Fill;
using Tab = BackgroundPanel::Tab;

namespace {

Fill sunset()
{
    return Background::gradientPresets().first().second.fill;
}

// A library over two pictures written here, loaded.
struct Wallpapers {
    QTemporaryDir folder;
    std::unique_ptr<WallpaperLibrary> library;
    Wallpapers()
    {
        for (const char* name : {"Dunes", "Lake"}) {
            QImage picture(64, 40, QImage::Format_RGB32);
            picture.fill(QString::fromLatin1(name) == QLatin1String("Dunes") ? QColor(220, 170, 90) : QColor(40, 110, 170));
            picture.save(folder.filePath(QStringLiteral("%1.png").arg(QString::fromLatin1(name))));
        }
        library = std::make_unique<WallpaperLibrary>(QStringList {folder.path()});
    }
    QString path(int i) const { return library->items()[i].path; }
};

} // namespace

TEST(BackgroundPanel, FillRuleAndTabs)
{
    Background none = Background::none();
    none.aspect = Background::Aspect::portrait;
    const Background first = BackgroundPanel::applied(none, sunset());
    EXPECT_EQ(first, Background(sunset(), 0.06, 0.02, 0.5, 0, Background::Aspect::portrait));

    Background framed(sunset(), 0.2, 0.05, 0.3, 0.4, Background::Aspect::square);
    const Background wallpaper = BackgroundPanel::applied(framed, Fill::image(QStringLiteral("/usr/share/backgrounds/a.png")));
    EXPECT_EQ(wallpaper, Background(Fill::image(QStringLiteral("/usr/share/backgrounds/a.png")), 0.2, 0.05, 0.3, 0.4, Background::Aspect::square));

    Background removed = Background::none();
    removed.aspect = Background::Aspect::square;
    EXPECT_EQ(BackgroundPanel::applied(framed, Fill::none()), removed);

    const std::pair<Fill, Tab> tabs[] = {
        {Fill::solid({1, 0, 0, 1}), Tab::color},
        {Fill::image(QStringLiteral("/usr/share/backgrounds/a.png")), Tab::wallpaper},
        {Fill::image(QStringLiteral("backgrounds/Sky.png")), Tab::image},
        {sunset(), Tab::gradient},
        {Fill::none(), Tab::gradient},
    };
    for (const auto& [fill, tab] : tabs)
        EXPECT_EQ(BackgroundPanel::tab(fill), tab) << BackgroundPanel::title(tab).toStdString();
}

TEST(BackgroundPanel, SwatchesSlidersAndShapeCommitTheirSteps)
{
    InspectorFixture f;
    Wallpapers wallpapers;
    BackgroundPanel panel(*f.model, nullptr, wallpapers.library.get());
    panel.resize(360, 900);
    panel.show();
    EXPECT_EQ(panel.currentTab(), Tab::gradient);
    EXPECT_EQ(panel.tabSegments()->labels(), QStringList({"Wallpaper", "Gradient", "Color", "Image"}));

    // No fill: the frame sliders and the blur are off, the hint shows, the shape still works.
    EXPECT_FALSE(panel.paddingSlider()->isEnabled());
    EXPECT_FALSE(panel.blurSliders()[0]->isEnabled());
    EXPECT_TRUE(panel.noneHint()->isVisibleTo(&panel));
    EXPECT_TRUE(panel.gradientSwatches()[0]->isChecked()); // None
    screenshot(&panel, QStringLiteral("inspector-background-none"), {360, 900});
    panel.aspectSegments()->segment(2)->click(); // 9:16

    panel.gradientSwatches()[1]->click(); // Sunset
    EXPECT_EQ(f.model->edit().background, Background(sunset(), 0.06, 0.02, 0.5, 0, Background::Aspect::portrait));
    EXPECT_TRUE(panel.gradientSwatches()[1]->isChecked());
    EXPECT_TRUE(panel.paddingSlider()->isEnabled());
    EXPECT_FALSE(panel.noneHint()->isVisibleTo(&panel));
    panel.gradientSwatches()[1]->click(); // already chosen

    drag(panel.paddingSlider(), 0.3);
    EXPECT_EQ(panel.paddingSlider()->valueText(), QStringLiteral("30%"));
    drag(panel.cornerSlider(), 0.1);
    EXPECT_EQ(panel.cornerSlider()->valueText(), QStringLiteral("100%"));
    drag(panel.shadowSlider(), 0.8);
    dragInPlace(panel.shadowSlider());
    panel.colorSwatches()[3]->click(); // a colour preset: only the fill
    EXPECT_EQ(f.model->edit().background.padding, 0.3);
    screenshot(&panel, QStringLiteral("inspector-background-gradient"), {360, 900});

    panel.gradientSwatches()[0]->click(); // None
    EXPECT_EQ(f.model->edit().background.padding, 0);
    EXPECT_EQ(f.model->edit().background.aspect, Background::Aspect::portrait);
    EXPECT_EQ(f.steps(), QStringList({"Change Shape", "Change Background", "Change Padding", "Change Corners", "Change Shadow", "Change Background", "Remove Background"}));
}

TEST(BackgroundPanel, WallpapersLoadIntoTilesAndAreChosenByPath)
{
    InspectorFixture f;
    Wallpapers wallpapers;
    BackgroundPanel panel(*f.model, nullptr, wallpapers.library.get());
    panel.resize(360, 900);
    panel.show();
    panel.tabSegments()->segment(0)->click();
    EXPECT_EQ(panel.currentTab(), Tab::wallpaper);
    EXPECT_EQ(panel.wallpaperStatus()->text(), QString::fromUtf8("Loading wallpapers…"));
    EXPECT_FALSE(panel.randomButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return wallpapers.library->loaded(); }));
    ASSERT_EQ(panel.wallpaperTiles().size(), 2);
    EXPECT_EQ(panel.wallpaperTiles()[0]->toolTip(), QStringLiteral("Dunes"));
    EXPECT_TRUE(panel.randomButton()->isEnabled());

    panel.wallpaperTiles()[1]->click();
    EXPECT_EQ(f.model->edit().background.fill, Fill::image(wallpapers.path(1)));
    EXPECT_TRUE(panel.wallpaperTiles()[1]->isChecked());
    panel.wallpaperTiles()[1]->click();
    EXPECT_EQ(f.steps(), QStringList({"Change Wallpaper"}));
    drag(panel.blurSliders()[0], 0.5);
    EXPECT_EQ(f.steps().last(), QStringLiteral("Change Blur"));
    // The random pick may be the one shown: then nothing is added.
    for (int i = 0; i < 6; ++i)
        panel.pickRandomWallpaper();
    for (const QString& step : f.steps().mid(2))
        EXPECT_EQ(step, QStringLiteral("Change Wallpaper"));
    EXPECT_TRUE(f.model->edit().background.fill.path.startsWith(wallpapers.folder.path()));
    screenshot(&panel, QStringLiteral("inspector-background-wallpaper"), {360, 900});

    // A new panel opens on the tab of the fill.
    BackgroundPanel again(*f.model, nullptr, wallpapers.library.get());
    EXPECT_EQ(again.currentTab(), Tab::wallpaper);
}

TEST(BackgroundPanel, EmptyLibrarySaysSoAndKeepsRandomOff)
{
    InspectorFixture f;
    QTemporaryDir empty;
    WallpaperLibrary library({empty.filePath(QStringLiteral("none"))});
    BackgroundPanel panel(*f.model, nullptr, &library);
    panel.show();
    panel.setTab(Tab::wallpaper);
    ASSERT_TRUE(waitUntil([&] { return library.loaded(); }));
    processEvents();
    EXPECT_EQ(panel.wallpaperStatus()->text(), QStringLiteral("No wallpapers found on this computer."));
    EXPECT_FALSE(panel.randomButton()->isEnabled());
}

TEST(BackgroundPanel, CustomColourAndImportedImage)
{
    EditModel edit(60, true, Background(Fill::solid({0.2, 0.4, 0.6, 1}), 0.1, 0.02, 0.5, 0, Background::Aspect::auto_));
    InspectorFixture f({}, edit);
    {
        BackgroundPanel panel(*f.model);
        EXPECT_EQ(panel.currentTab(), Tab::color);
        ASSERT_TRUE(panel.customColor()->color());
        EXPECT_EQ(*panel.customColor()->color(), RGBA(0.2, 0.4, 0.6, 1));
        panel.customColor()->pick(QColor(255, 0, 0, 100));
        EXPECT_TRUE(f.steps().isEmpty());
        screenshot(&panel, QStringLiteral("inspector-background-color"), {360, 900});
    }
    // The waiting colour is committed although the panel is gone.
    ASSERT_TRUE(waitUntil([&] { return f.undo.count() == 1; }, 3000));
    EXPECT_EQ(f.steps(), QStringList({"Change Color"}));
    EXPECT_EQ(f.model->edit().background.fill, Fill::solid({1, 0, 0, 1}));
    EXPECT_EQ(f.model->edit().background.padding, 0.1);

    // A chosen picture is copied into the bundle; the edit names the copy.
    QImage picture(32, 20, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString chosen = f.folder.filePath(QStringLiteral("Sky.png"));
    ASSERT_TRUE(picture.save(chosen));
    BackgroundPanel panel(*f.model);
    panel.setFileChooser([&](QWidget*, const QString& message) {
        EXPECT_EQ(message, QStringLiteral("Choose a background image"));
        return chosen;
    });
    panel.chooseImage();
    ASSERT_TRUE(waitUntil([&] { return f.model->edit().background.fill.kind == Fill::Kind::image; }));
    EXPECT_EQ(f.model->edit().background.fill.path, QStringLiteral("backgrounds/Sky.png"));
    EXPECT_TRUE(QFile::exists(f.bundle + QStringLiteral("/backgrounds/Sky.png")));
    panel.setTab(BackgroundPanel::tab(f.model->edit().background.fill));
    EXPECT_EQ(panel.currentTab(), Tab::image);
    EXPECT_EQ(panel.imageName()->text(), QStringLiteral("Sky.png"));
    EXPECT_FALSE(panel.customColor()->color());
    screenshot(&panel, QStringLiteral("inspector-background-image"), {360, 900});

    // A cancelled chooser changes nothing.
    const int steps = f.undo.count();
    panel.setFileChooser([](QWidget*, const QString&) { return QString(); });
    panel.chooseImage();
    processEvents(50);
    EXPECT_EQ(f.undo.count(), steps);
}

namespace {

// Where the slider draws its knob now.
QPoint knobCentre(QSlider* slider)
{
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    option.upsideDown = false;
    option.subControls = QStyle::SC_SliderGroove | QStyle::SC_SliderHandle;
    return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

} // namespace

// The mouse, not setValue(): a knob pressed, dragged away and brought back
// to the pixel it was pressed on leaves the edit as it was, whatever the
// pixel-to-position rounding of the slider's width makes of that pixel.
TEST(BackgroundPanel, KnobDraggedBackToItsPixelCommitsNothing)
{
    for (int width : {300, 329, 360, 397}) {
        for (double padding : {0.06, 0.0603, 0.1, 0.217}) {
            EditModel edit(60, true, Background(sunset(), padding, 0.02, 0.5, 0, Background::Aspect::auto_));
            InspectorFixture f({}, edit);
            BackgroundPanel panel(*f.model);
            panel.resize(width, 900);
            panel.show();
            QSlider* slider = panel.paddingSlider()->slider();
            ASSERT_TRUE(waitUntil([&] { return slider->isVisible() && slider->width() > 100; }));
            const QString before = panel.paddingSlider()->valueText();
            const QPoint start = knobCentre(slider);

            QTest::mousePress(slider, Qt::LeftButton, {}, start);
            QTest::mouseMove(slider, start + QPoint(20, 0));
            QTest::mouseMove(slider, start + QPoint(41, 0));
            EXPECT_NE(panel.paddingSlider()->valueText(), before); // the text follows the knob
            QTest::mouseMove(slider, start);
            QTest::mouseRelease(slider, Qt::LeftButton, {}, start);

            EXPECT_EQ(f.model->edit().background.padding, padding) << width << " px, " << padding;
            EXPECT_TRUE(f.steps().isEmpty()) << width << " px, " << padding;
            EXPECT_EQ(panel.paddingSlider()->valueText(), before);

            // The same gesture released away from the start is one step.
            const QPoint knob = knobCentre(slider);
            QTest::mousePress(slider, Qt::LeftButton, {}, knob);
            QTest::mouseMove(slider, knob + QPoint(30, 0));
            QTest::mouseRelease(slider, Qt::LeftButton, {}, knob + QPoint(30, 0));
            EXPECT_EQ(f.steps(), QStringList({"Change Padding"})) << width << " px, " << padding;
            EXPECT_GT(f.model->edit().background.padding, padding);
        }
    }
}

// The panel as the editor window shows it first: in the inspector column,
// at once, before anything has been resized by hand.
TEST(BackgroundPanel, FirstShowingInTheEditorWindow)
{
    InspectorFixture f;
    EditorView view(*f.model, new InspectorColumn(*f.model));
    view.resize(1440, 900);
    view.show();
    processEvents(50);
    auto* panel = view.findChild<BackgroundPanel*>();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(view.grab().toImage().save(screenshotPath(QStringLiteral("editor-background-first-showing"))));

    // The swatch rows follow each other 8 points apart, each swatch a
    // square over its name, not spread over a stretched grid.
    const QList<QAbstractButton*> swatches = panel->gradientSwatches();
    ASSERT_GT(swatches.size(), 4);
    for (QAbstractButton* swatch : swatches) // columns may differ by a pixel, and their rows with them
        EXPECT_NEAR(swatch->height(), swatch->heightForWidth(swatch->width()), 1);
    EXPECT_EQ(swatches[4]->y() - swatches[0]->y(), swatches[0]->height() + 8);
    // The tabs show their whole names.
    for (int i = 0; i < panel->tabSegments()->count(); ++i)
        EXPECT_EQ(panel->tabSegments()->shownLabel(i), panel->tabSegments()->labels()[i]);
}
