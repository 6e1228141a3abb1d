// The update layer: mirrored flags, starting once, and holding back a
// relaunch while jobs or tools are busy.
#include "AppUpdates.h"

#include "Fixtures.h"
#include "OrlentisUI/FormSection.h"

#include <QCheckBox>
#include <QLabel>

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace orlentis {
namespace {

using namespace orlentis::testing;

// Stands in for a real updater: it counts the calls that reach it instead of acting on them, and
// keeps its two flags where a test can set and read them.
class FakeController : public UpdateController {
public:
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecksForUpdates() const override { return automatic; }
    void setAutomaticallyChecksForUpdates(bool value) override
    {
        // Stored before the signal goes out, so a slot that reads the getter back already sees the
        // new value.
        automatic = value;
        emit automaticallyChecksForUpdatesChanged(value);
    }
    void startUpdater() override { ++starts; }
    void checkForUpdates() override { ++checks; }
    // Lets a test change the flag as an updater would; assigning canCheck directly would leave
    // listeners unaware.
    void setCanCheck(bool value)
    {
        canCheck = value;
        emit canCheckForUpdatesChanged(value);
    }

    bool canCheck = false;
    bool automatic = true;
    int starts = 0;
    int checks = 0;
};

// Member order matters: updates is given the engine, the tools and the controller, so it is
// declared last, built after them and destroyed before them.
struct Fixture {
    JobEngine engine {anyPolicy()};
    FakeTool recorder {"video.record-screen"};
    FakeTool images {"images.convert"};
    // Ownership passes to the unique_ptr below; this raw pointer only lets tests reach the fake,
    // and must not be deleted here.
    FakeController* controller = new FakeController;
    // The lambda captures this, so a Fixture has to stay where it was built and not be copied or
    // moved.
    AppUpdates updates {std::unique_ptr<UpdateController>(controller), engine,
        [this] { return QList<ToolModule*> {&recorder, &images}; }, 20};
};

TEST(AppUpdatesTest, MirrorsTheControllerAndStartsOnce)
{
    Fixture f;
    EXPECT_FALSE(f.updates.canCheckForUpdates());
    EXPECT_TRUE(f.updates.automaticallyChecksForUpdates());

    CheckForUpdatesButton button(f.updates);
    EXPECT_FALSE(button.isEnabled());
    // A click on a disabled button does nothing, so the count stays at 0.
    button.click();
    EXPECT_EQ(f.controller->checks, 0);
    f.controller->setCanCheck(true);
    EXPECT_TRUE(button.isEnabled());
    button.click();
    EXPECT_EQ(f.controller->checks, 1);

    f.updates.setAutomaticallyChecksForUpdates(false);
    EXPECT_FALSE(f.updates.automaticallyChecksForUpdates()); // reflected back by the controller

    EXPECT_FALSE(f.updates.started());
    f.updates.start();
    // The second call must not reach the controller, whose count stays at 1.
    f.updates.start();
    EXPECT_TRUE(f.updates.started());
    EXPECT_EQ(f.controller->starts, 1);
}

TEST(AppUpdatesTest, IdleRelaunchesNow)
{
    Fixture f;
    bool proceeded = false;
    EXPECT_FALSE(f.controller->shouldPostponeRelaunch([&] { proceeded = true; }));
    processEvents(60);
    EXPECT_FALSE(proceeded); // the block is not used when relaunching at once
}

TEST(AppUpdatesTest, ARunningJobPostponesUntilItEnds)
{
    Fixture f;
    auto release = std::make_shared<std::atomic<bool>>(false);
    Job* job = runningJob(f.engine, release);
    // A count rather than a flag, so that a second call of the block would be noticed.
    int proceeded = 0;
    EXPECT_TRUE(f.updates.shouldPostponeRelaunch([&] { ++proceeded; }));
    processEvents(100);
    EXPECT_EQ(proceeded, 0);
    release->store(true);
    ASSERT_TRUE(waitUntil([job] { return job->state().isFinished(); }));
    EXPECT_TRUE(waitUntil([&] { return proceeded == 1; }, 2000));
    // More time after the first call, in which a repeated one would show up.
    processEvents(60);
    EXPECT_EQ(proceeded, 1);
}

TEST(AppUpdatesTest, ABusyToolPostponesUntilIdle)
{
    Fixture f;
    // No job runs here, so the busy state can come only from the tool.
    f.images.busy = true;
    EXPECT_TRUE(f.updates.isBusy());
    bool proceeded = false;
    EXPECT_TRUE(f.updates.shouldPostponeRelaunch([&] { proceeded = true; }));
    processEvents(100);
    EXPECT_FALSE(proceeded);
    f.images.busy = false;
    EXPECT_TRUE(waitUntil([&] { return proceeded; }, 2000));
}

TEST(AppUpdatesTest, PackageManagedInstallationNeverChecks)
{
    AppUpdates& shared = AppUpdates::shared();
    EXPECT_FALSE(shared.canCheckForUpdates());
    EXPECT_FALSE(shared.controller().canCheckForUpdates());
    // Nothing checks by itself either, so nothing says it does.
    EXPECT_FALSE(shared.automaticallyChecksForUpdates());
}

// The section never promises what the installation does not do: its texts
// and its controls agree about where updates come from, also when that changes.
TEST(AppUpdatesTest, SettingsSectionSaysWhereUpdatesComeFrom)
{
    Fixture f;
    UpdateSettings settings(f.updates);
    auto* automatic = settings.findChild<QCheckBox*>();
    ASSERT_NE(automatic, nullptr);
    auto* check = settings.findChild<CheckForUpdatesButton*>();
    ASSERT_NE(check, nullptr);
    settings.show();
    const auto shownText = [&] {
        QStringList texts;
        for (const QLabel* label : settings.findChildren<QLabel*>()) {
            // isVisibleTo asks whether the label would show if the section did, so the result does
            // not depend on the section being on screen.
            if (label->isVisibleTo(&settings))
                texts << label->text();
        }
        return texts.join('\n');
    };

    // No control for checks that never happen.
    EXPECT_FALSE(automatic->isVisibleTo(&settings));
    EXPECT_FALSE(check->isVisibleTo(&settings));
    EXPECT_TRUE(shownText().contains("package manager"));
    EXPECT_FALSE(shownText().contains("downloaded"));

    // No events are processed before the checks, so the section has to switch its texts and
    // controls within the signal itself.
    f.controller->setCanCheck(true);
    EXPECT_TRUE(automatic->isVisibleTo(&settings));
    EXPECT_TRUE(check->isVisibleTo(&settings));
    EXPECT_TRUE(shownText().contains("downloaded and installed here"));
    EXPECT_FALSE(shownText().contains("package manager"));
}

} // namespace
} // namespace orlentis
