// The main window's rules: the first page from the command line, the
// sidebar, routing files to tool pages and taking navigation requests; and
// the launch steps that hand opened files to the tools.
#include "AppShellModel.h"

#include "Fixtures.h"
#include "AppDelegate.h"
#include "ToolCatalog.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace orlentis {
namespace {

using namespace orlentis::testing;

// Drives one AppShellModel with no window around it: a test sets a query, selects or routes to a
// page, or posts a request to the navigation object, then reads back the page, the query, the
// routed files and the counters. The model is built on the engine and the navigation object beside
// it, so a job started or a request posted there shows in the model with no further call.
// googletest makes a new fixture for each test, so the route numbers start afresh. The AppDelegate
// tests at the end do without the fixture: their fake tools write to one log, which shows who was
// called and in what order.
class ShellModelTest : public ::testing::Test {
protected:
    JobEngine engine {anyPolicy()};
    AppNavigation navigation;
    // Declared last because its constructor takes the two members above; it is also destroyed
    // first, while both still exist.
    AppShellModel model {ToolCatalog::registry(), engine, navigation, SidebarItem::home()};
};

TEST_F(ShellModelTest, SidebarSectionsAndSearch)
{
    QStringList titles;
    for (const auto& section : model.sections())
        titles.append(section.title);
    EXPECT_EQ(titles, (QStringList {title(ToolCategory::video), title(ToolCategory::images), title(ToolCategory::files), title(ToolCategory::windows)}));
    EXPECT_EQ(model.sections().first().tools.size(), 2);

    model.setQuery("  ");
    EXPECT_TRUE(model.isSearching()); // two spaces: a flat list of every tool
    // Two video tools, two for images, one for files and one for windows; a tool added to the
    // catalogue changes this number.
    EXPECT_EQ(model.searchResults().size(), 6);
}

TEST_F(ShellModelTest, RouteMakesAFreshPageEachTime)
{
    QSignalSpy selection(&model, &AppShellModel::selectionChanged);
    QSignalSpy routed(&model, &AppShellModel::routed);
    model.setQuery("img");
    model.route("images.convert", {"/a.png"});
    EXPECT_EQ(model.page(), SidebarItem::tool("images.convert"));
    EXPECT_TRUE(model.query().isEmpty());
    EXPECT_EQ(model.routedFiles("images.convert"), QStringList {"/a.png"});
    // The number at the end counts routes, 1 here and 3 after two more, so the same tool gets a
    // new identity each time.
    EXPECT_EQ(model.pageIdentity("images.convert"), "images.convert-1");

    model.route("images.convert", {"/b.png"});
    model.route("images.convert", {"/c.png"});
    EXPECT_EQ(model.pageIdentity("images.convert"), "images.convert-3");
    EXPECT_EQ(model.routedFiles("images.convert"), QStringList {"/c.png"});
    // Three routes, one selectionChanged and two routed: the selection leaves Home just once, so a
    // listener needs both signals to hear of all three.
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(routed.count(), 2);

    model.forgetRoutedFiles("images.convert");
    EXPECT_TRUE(model.routedFiles("images.convert").isEmpty());
}

TEST_F(ShellModelTest, NavigationRequestsAreTakenOnce)
{
    model.route("images.convert", {"/a.png"});
    model.setQuery("x");
    navigation.post(SidebarItem::settings());
    EXPECT_EQ(model.page(), SidebarItem::settings());
    EXPECT_TRUE(model.query().isEmpty());
    // Taken and cleared within post(); a request left behind would be acted on again by the next
    // handleNavigationRequest().
    EXPECT_FALSE(navigation.request().has_value());

    // A tool request empties the tool's routed files and makes a new page.
    const int generation = model.routeGeneration();
    navigation.post(SidebarItem::tool("images.convert"));
    EXPECT_EQ(model.page(), SidebarItem::tool("images.convert"));
    EXPECT_TRUE(model.routedFiles("images.convert").isEmpty());
    EXPECT_EQ(model.routeGeneration(), generation + 1);

    // A request stored before the window existed is taken when it asks.
    AppNavigation later;
    later.post(SidebarItem::about());
    // Built after the post, so no signal can tell this model of the request; it has to ask.
    AppShellModel fresh(ToolCatalog::registry(), engine, later, SidebarItem::home());
    fresh.handleNavigationRequest();
    EXPECT_EQ(fresh.page(), SidebarItem::about());
    fresh.handleNavigationRequest();
    EXPECT_EQ(fresh.page(), SidebarItem::about());
}

TEST_F(ShellModelTest, FooterButtonsClearTheSearch)
{
    model.setQuery("conv");
    model.selectPage(SidebarItem::settings());
    EXPECT_TRUE(model.query().isEmpty());
    EXPECT_EQ(model.page(), SidebarItem::settings());
    // An empty selection counts as Home, so page() has an answer even then.
    model.setSelection(std::nullopt);
    EXPECT_EQ(model.page(), SidebarItem::home());
}

TEST_F(ShellModelTest, JobsBadgeCountsActiveJobs)
{
    QSignalSpy changed(&model, &AppShellModel::activeJobCountChanged);
    EXPECT_EQ(model.activeJobCount(), 0);
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Both jobs share one flag, so neither ends before the count of 2 is read and one store lets
    // both go.
    Job* first = runningJob(engine, release);
    Job* second = runningJob(engine, release);
    EXPECT_EQ(model.activeJobCount(), 2);
    EXPECT_GT(changed.count(), 0);
    release->store(true);
    ASSERT_TRUE(waitUntil([&] { return first->state().isFinished() && second->state().isFinished(); }));
    EXPECT_EQ(model.activeJobCount(), 0);
}

TEST(AppDelegateTest, OpenedFilesGoToTheFirstModuleThatAccepts)
{
    QStringList log;
    FakeTool recorder("video.record-screen", true, &log);
    FakeTool images("images.convert", false, &log);
    FakeTool video("video.convert-video", true, &log);

    EXPECT_TRUE(AppDelegate::offerOpenedFiles({&images, &recorder, &video}, {"/a.orrec", "/b.png"}));
    // The order of the list decides: images refuses, the recorder accepts, and video is not asked
    // although it would accept too.
    EXPECT_EQ(log, (QStringList {"open images.convert", "open video.record-screen"}));

    log.clear();
    EXPECT_FALSE(AppDelegate::offerOpenedFiles({&images}, {"/b.png"}));
    EXPECT_FALSE(AppDelegate::offerOpenedFiles({&images}, {}));
    EXPECT_EQ(log, QStringList {"open images.convert"}); // an empty list is offered to nobody
}

TEST(AppDelegateTest, LaunchHooksRunInCatalogueOrder)
{
    QStringList log;
    FakeTool first("a.first", false, &log);
    FakeTool second("b.second", false, &log);
    AppDelegate::runLaunchHooks({&first, &second});
    EXPECT_EQ(log, (QStringList {"launch a.first", "launch b.second"}));
}

} // namespace
} // namespace orlentis
