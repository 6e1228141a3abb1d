// Editor windows: one per bundle whatever path names it, where a window goes
// on screen, and what the window shows while and after loading.
#include "EditorUI/testing/EditorFixtures.h"

#include "OrlentisUI/testing/Screenshot.h"
#include "EditorContainer.h"
#include "EditorWindow.h"
#include "EditorUI/EditorWindows.h"
#include "testsupport/FullDisk.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <cstring>

using namespace orlentis;
using namespace orlentis::editortest;

namespace {

// Installs fake services for every window the test opens.
struct WindowRig {
    FakeServices fakes;
    WindowRig()
    {
        fakes.builds.finishAtOnce = true;
        EditorWindows::setServicesFactory([this] { return fakes.make(); });
    }
    ~WindowRig()
    {
        EditorWindows::setServicesFactory({});
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (qobject_cast<EditorWindow*>(window))
                delete window;
        }
    }

    static EditorContainer* containerOf(const QString& bundle)
    {
        auto* window = qobject_cast<EditorWindow*>(EditorWindows::window(bundle));
        return window ? window->container() : nullptr;
    }

    static QString labelText(QWidget* root, const char* name)
    {
        auto* label = root->findChild<QLabel*>(name);
        return label && label->isVisible() ? label->text() : QString();
    }
};

} // namespace

TEST(EditorWindowPlacement, FramesAreFittedIntoTheInsetScreen)
{
    EXPECT_EQ(EditorWindows::windowBounds(QRect(0, 0, 2560, 1400)), QRect(24, 24, 2512, 1352));
    EXPECT_EQ(EditorWindows::windowBounds(QRect()), QRect(0, 0, 1440, 900));
    EXPECT_EQ(EditorWindows::initialSize(QRect(24, 24, 2512, 1352)), QSize(1440, 900));
    EXPECT_EQ(EditorWindows::initialSize(QRect(24, 24, 1232, 752)), QSize(1232, 752));

    const QRect bounds(24, 24, 2512, 1352);
    const QSize initial(1440, 900);
    struct Case {
        QRect saved;
        QRect expected;
    };
    const std::vector<Case> cases {
        {{100, 100, 1600, 1000}, {100, 100, 1600, 1000}}, // fits as saved
        {{100, 100, 800, 500}, {100, 100, 1440, 900}}, // never smaller than the initial size
        {{2000, -50, 1500, 950}, {1036, 24, 1500, 950}}, // moved inside
        {{0, 0, 4000, 3000}, {24, 24, 2512, 1352}}, // no larger than the bounds
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditorWindows::fittedFrame(bounds, c.saved, initial), c.expected);
}

TEST(EditorWindowRegistry, OneWindowPerBundleWhateverPathNamesIt)
{
    WindowRig rig;
    BundleFolder bundle;
    const QString link = bundle.dir.filePath("Link.orrec");
    ASSERT_TRUE(QFile::link(bundle.path, link));
    EditorWindows::open(bundle.path);
    ASSERT_EQ(EditorWindows::windowCount(), 1);
    EditorWindows::open(bundle.dir.path() + "/sub/../Demo.orrec/.");
    EditorWindows::open(link);
    EXPECT_EQ(EditorWindows::windowCount(), 1);
    EXPECT_TRUE(EditorWindows::isOpen(link));

    EditorContainer* container = WindowRig::containerOf(bundle.path);
    ASSERT_TRUE(container);
    EXPECT_EQ(container->window()->windowTitle(), "Demo");
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return container->model() != nullptr; }));
    EXPECT_EQ(WindowRig::labelText(container, "standIn"), "Demo");

    // Closing ends the model and the entry; opening again starts afresh.
    EditorModel* model = container->model();
    model->seek(5);
    model->commands().splitAtPlayhead();
    ASSERT_EQ(static_cast<EditorWindow*>(container->window())->undoStack()->count(), 1);
    QPointer<QWidget> window = container->window();
    window->close();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return window.isNull(); }));
    EXPECT_EQ(EditorWindows::windowCount(), 0);
    EXPECT_FALSE(EditorWindows::isOpen(bundle.path));

    EditorWindows::open(bundle.path);
    container = WindowRig::containerOf(bundle.path);
    ASSERT_TRUE(container);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return container->model() != nullptr; }));
    EXPECT_EQ(static_cast<EditorWindow*>(container->window())->undoStack()->count(), 0);
    EXPECT_EQ(container->model()->edit().segments.size(), 2); // as saved
}

TEST(EditorWindowRegistry, ABundleThatCannotOpenSaysSoInFull)
{
    WindowRig rig;
    QTemporaryDir dir;
    // A folder that is no recording: no project.json (and no recovery.json).
    const QString bundle = dir.filePath("Recording 2026-03-14 at 09.00.00 copied from another machine.orrec");
    QDir().mkpath(bundle);
    EditorWindows::open(bundle);
    EditorContainer* container = WindowRig::containerOf(bundle);
    ASSERT_TRUE(container);
    container->window()->show();
    EXPECT_EQ(WindowRig::labelText(container, "opening"), "Opening…");
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !container->error().isEmpty(); }));
    EXPECT_EQ(WindowRig::labelText(container, "errorTitle"), "Can't open this recording");
    // The reason names what is missing, not the fallback tried last.
    EXPECT_TRUE(container->error().contains("has no project.json")) << container->error().toStdString();
    EXPECT_FALSE(container->error().contains("recovery.json"));
    auto* description = container->findChild<QLabel*>("errorDescription");
    ASSERT_TRUE(description);
    EXPECT_EQ(description->text().remove(QChar(0x200B)), container->error());
    orlentis::testing::processEvents(50);
    // Shown whole: on several lines, each as tall as the text needs, within the window.
    const QFontMetrics metrics(description->font());
    EXPECT_GT(description->height(), metrics.height() * 2);
    EXPECT_GE(description->height(), description->heightForWidth(description->width()));
    EXPECT_LE(description->geometry().right(), container->width());
    orlentis::testing::saveScreenshot(container->window(), "editor-open-failure");
    EditorWindows::open(bundle); // only brought to the front
    EXPECT_EQ(EditorWindows::windowCount(), 1);

    // A reason with a long path wraps at its slashes instead of being cut.
    const QString deep = dir.filePath(QString("very-long-folder-name-").repeated(6) + "/Damaged.orrec");
    QDir().mkpath(deep);
    QDir().mkpath(deep + "/project.json"); // a folder in its place: "Could not read <path>…"
    EditorWindows::open(deep);
    EditorContainer* damaged = WindowRig::containerOf(deep);
    ASSERT_TRUE(damaged);
    damaged->window()->show();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return !damaged->error().isEmpty(); }));
    orlentis::testing::processEvents(50);
    auto* reason = damaged->findChild<QLabel*>("errorDescription");
    ASSERT_TRUE(reason);
    EXPECT_GE(reason->height(), reason->heightForWidth(reason->width()));
    EXPECT_LE(reason->width(), 480);
    EXPECT_TRUE(damaged->error().contains(deep)) << damaged->error().toStdString();
    EXPECT_GT(reason->height(), QFontMetrics(reason->font()).height() * 2);
}

namespace {

QPushButton* buttonOf(QMessageBox* box, const QString& text)
{
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text)
            return qobject_cast<QPushButton*>(button);
    }
    return nullptr;
}

} // namespace

// Changes whose save failed on a really full disk are not thrown away by
// closing the window: the window asks, stays open on Cancel, saves on Try
// Again once there is room, and closes without them only when told to.
TEST(EditorWindowClosing, ChangesWhoseSaveFailedAreNotLostWithoutAsking)
{
    orlentis::testing::FullDisk disk(1 << 20);
    if (!disk.reportsNoSpace())
        GTEST_SKIP() << "no filesystem can be filled here (" << disk.kindName() << ")";
    WindowRig rig;
    BundleFolder made;
    const QString bundle = disk.path() + "/Demo.orrec";
    ASSERT_TRUE(QDir().mkpath(bundle));
    ASSERT_TRUE(QFile::copy(made.path + "/project.json", bundle + "/project.json"));
    const auto savedSegments = [&] {
        const std::optional<EditModel> saved = EditModel::load(bundle);
        return saved ? saved->segments.size() : qsizetype(0);
    };

    const auto openEditor = [&]() -> std::pair<QPointer<EditorWindow>, EditorModel*> {
        EditorWindows::open(bundle);
        EditorContainer* container = WindowRig::containerOf(bundle);
        if (!container || !orlentis::testing::waitUntil([&] { return container->model() != nullptr; }))
            return {nullptr, nullptr};
        return {static_cast<EditorWindow*>(container->window()), container->model()};
    };
    auto [window, model] = openEditor();
    ASSERT_TRUE(window && model);
    disk.fill(0);
    model->seek(5);
    model->commands().splitAtPlayhead();
    ASSERT_TRUE(model->commands().unsavedBecause());
    EXPECT_EQ(model->commands().unsavedBecause()->message(), "Couldn't save the edit. The disk is full.");
    EXPECT_TRUE(model->commands().unsavedBecause()->details().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))))
        << model->commands().unsavedBecause()->details().toStdString();
    EXPECT_EQ(savedSegments(), 0);

    // Closing asks; the window stays. Quitting asks the same way.
    EXPECT_FALSE(window->close());
    QMessageBox* prompt = window->unsavedPrompt();
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return prompt->isVisible(); }));
    EXPECT_EQ(prompt->text(), "The last changes to \u201CDemo\u201D couldn\u2019t be saved.");
    EXPECT_TRUE(prompt->informativeText().startsWith("The disk is full.\n\n")) << prompt->informativeText().toStdString();
    EXPECT_TRUE(prompt->detailedText().contains(QString::fromLocal8Bit(std::strerror(ENOSPC))));
    EXPECT_TRUE(prompt->informativeText().endsWith("If you close the window without saving, these changes are lost."));
    orlentis::testing::saveScreenshot(prompt, "editor-unsaved-changes");
    buttonOf(prompt, "Cancel")->click();
    orlentis::testing::processEvents(50);
    EXPECT_FALSE(window.isNull());
    EXPECT_FALSE(prompt->isVisible());
    EXPECT_FALSE(EditorWindows::closeAll());
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return prompt->isVisible(); }));

    // Trying again on a disk still full asks again.
    buttonOf(prompt, "Try Again")->click();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return prompt->isVisible(); }));
    EXPECT_FALSE(window.isNull());
    EXPECT_EQ(savedSegments(), 0);

    // With room again, trying again saves and closes.
    disk.release();
    buttonOf(prompt, "Try Again")->click();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return window.isNull(); }));
    EXPECT_EQ(savedSegments(), 2);

    // Closing without saving drops the change, and only then.
    std::tie(window, model) = openEditor();
    ASSERT_TRUE(window && model);
    disk.fill(0);
    model->seek(2);
    model->commands().splitAtPlayhead();
    ASSERT_EQ(model->edit().segments.size(), 3);
    ASSERT_TRUE(model->commands().unsavedBecause());
    EXPECT_FALSE(window->close());
    ASSERT_TRUE(window->unsavedPrompt());
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return window->unsavedPrompt()->isVisible(); }));
    buttonOf(window->unsavedPrompt(), "Close Without Saving")->click();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return window.isNull(); }));
    disk.release();
    EXPECT_EQ(savedSegments(), 2);

    // A saved edit closes without a word.
    std::tie(window, model) = openEditor();
    ASSERT_TRUE(window && model);
    model->seek(7);
    model->commands().splitAtPlayhead();
    EXPECT_FALSE(model->commands().unsavedBecause());
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->unsavedPrompt());
}
