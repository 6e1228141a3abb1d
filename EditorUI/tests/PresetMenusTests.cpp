// The inspector panels' preset menus on editor models: a background with an
// imported image saved in one recording and applied in another (the image is
// copied into the second bundle), and each panel's apply as one named undo
// step, none when nothing changes.
#include "EditorViewFixture.h"

#include "EditorKit/testing/Printing.h"
#include "EditorUI/presets/PresetMenu.h"
#include "inspector/PresetMenus.h"
#include "EditorUI/presets/SharedPresets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orlentis;
using namespace orlentis::testing;

namespace {

void saveAs(PresetMenu* menu, const QString& name)
{
    menu->beginSaving();
    menu->saveDialog()->findChild<QLineEdit*>()->setText(name);
    menu->saveDialog()->accept();
}

// An 8 × 8 picture of one colour at `path`, its folder made.
bool writePicture(const QString& path, const QColor& colour)
{
    QDir().mkpath(QFileInfo(path).path());
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(colour);
    return picture.save(path);
}

QAction* item(PresetMenu* menu, const QString& name)
{
    emit menu->presetsMenu()->aboutToShow();
    for (QAction* action : menu->presetsMenu()->actions()) {
        if (action->text() == name)
            return action;
    }
    return nullptr;
}

TEST(PresetMenusTest, BackgroundImageIsCopiedIntoTheRecordingItIsAppliedTo)
{
    QTemporaryDir dir;
    const QString first = dir.filePath("First.orrec");
    const QString second = dir.filePath("Second.orrec");
    ASSERT_TRUE(writePicture(first + "/backgrounds/Sky.png", Qt::blue));
    ASSERT_TRUE(writePicture(second + "/backgrounds/Sky.png", Qt::red)); // the same name, another picture

    EditModel withImage = threeClipEdit();
    withImage.background = Background::colorPresets().at(0).second;
    withImage.background.fill = Background::Fill::image("backgrounds/Sky.png");
    ViewTestModel a(withImage, viewTestManifest(), first);
    ViewTestModel b(threeClipEdit(), viewTestManifest(), second);
    QWidget window;
    PresetMenu* menuA = PresetMenus::background(*a.model, &window);
    PresetMenu* menuB = PresetMenus::background(*b.model, &window);

    saveAs(menuA, "Sky");
    EXPECT_EQ(backgroundPresets().presets().last().value.fill.path, first + "/backgrounds/Sky.png");
    EXPECT_TRUE(item(menuA, "Sky")->isChecked()); // compared in the stored form

    item(menuB, "Sky")->trigger();
    EXPECT_EQ(b.steps(), QStringList({"Apply Background Preset"}));
    const QString path = b.model->edit().background.fill.path;
    EXPECT_EQ(path, "backgrounds/Sky (1).png"); // its own copy, not the other picture
    EXPECT_EQ(QImage(second + "/" + path).pixelColor(0, 0), QColor(Qt::blue));

    // Applied again in its own recording: its own path, no copy.
    item(menuA, "Sky")->trigger();
    EXPECT_TRUE(a.steps().isEmpty()); // nothing changed
    EXPECT_EQ(QDir(first + "/backgrounds").entryList(QDir::Files).size(), 1);
}

// Applied again in the recording that got a copy: the same picture is the
// same file, so there is no second copy and no step, and the preset shows
// its checkmark there as in its own recording.
TEST(PresetMenusTest, ReappliedImagePresetReusesItsCopyAndIsChecked)
{
    QTemporaryDir dir;
    const QString first = dir.filePath("First.orrec");
    const QString second = dir.filePath("Second.orrec");
    ASSERT_TRUE(writePicture(first + "/backgrounds/sky.png", Qt::blue));
    EditModel withImage = threeClipEdit();
    withImage.background = Background(Background::Fill::image("backgrounds/sky.png"), 0.1, 0.02, 0.5, 0, Background::Aspect::auto_);
    ViewTestModel a(withImage, viewTestManifest(), first);
    ViewTestModel b(threeClipEdit(), viewTestManifest(), second);
    QWidget window;
    PresetMenu* menuA = PresetMenus::background(*a.model, &window);
    PresetMenu* menuB = PresetMenus::background(*b.model, &window);
    saveAs(menuA, "Sky once more");

    EXPECT_FALSE(item(menuB, "Sky once more")->isChecked());
    item(menuB, "Sky once more")->trigger();
    EXPECT_EQ(b.model->edit().background.fill.path, "backgrounds/sky.png");
    EXPECT_TRUE(item(menuB, "Sky once more")->isChecked());

    item(menuB, "Sky once more")->trigger();
    EXPECT_EQ(b.steps(), QStringList({"Apply Background Preset"}));
    EXPECT_EQ(b.model->edit().background.fill.path, "backgrounds/sky.png");
    EXPECT_EQ(QDir(second + "/backgrounds").entryList(QDir::Files), QStringList({"sky.png"}));

    // Another picture under the preset's file name is not the same picture.
    ASSERT_TRUE(writePicture(second + "/backgrounds/sky.png", Qt::red));
    EXPECT_FALSE(item(menuB, "Sky once more")->isChecked());
    item(menuB, "Sky once more")->trigger();
    EXPECT_EQ(b.model->edit().background.fill.path, "backgrounds/sky (1).png");
    EXPECT_EQ(QImage(second + "/backgrounds/sky (1).png").pixelColor(0, 0), QColor(Qt::blue));
}

TEST(PresetMenusTest, ApplyingIsOneNamedStepAndNoneWhenNothingChanges)
{
    QSettings().clear();
    ViewTestModel fixture;
    EditorModel& model = *fixture.model;
    QWidget window;
    PresetMenu* camera = PresetMenus::camera(model, &window);
    PresetMenu* audio = PresetMenus::audio(model, &window);
    PresetMenu* transcript = PresetMenus::transcript(model, &window);
    saveAs(camera, "Corner");
    saveAs(audio, "Same");
    model.setTranscriptLocale("en-US");
    saveAs(transcript, "English");

    item(audio, "Same")->trigger(); // equal to the edit: no step
    EXPECT_TRUE(fixture.steps().isEmpty());

    EditModel changed = model.edit();
    changed.camera.size = 0.4;
    changed.audio.volume = 0.3;
    changed.captions = CaptionStyle(false, 1.5);
    model.commands().commit(changed, "Setup");
    model.setTranscriptLocale("de-DE");
    item(camera, "Corner")->trigger();
    item(audio, "Same")->trigger();
    item(transcript, "English")->trigger();
    EXPECT_EQ(fixture.steps(), QStringList({"Setup", "Apply Camera Preset", "Apply Audio Preset", "Apply Caption Preset"}));
    EXPECT_EQ(model.edit().camera.size, 0.25);
    EXPECT_EQ(model.edit().audio.volume, 1);
    EXPECT_EQ(model.edit().captions, CaptionStyle());
    EXPECT_EQ(model.transcriptLocale(), "en-US");
}

} // namespace
