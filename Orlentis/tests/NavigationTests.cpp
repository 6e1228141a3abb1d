// Pages of the main window and the pending page request.
#include "Navigation.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace orlentis {
namespace {

TEST(SidebarItemTest, EqualityComparesToolIdsExactly)
{
    EXPECT_EQ(SidebarItem::tool("images.convert"), SidebarItem::tool("images.convert"));
    EXPECT_NE(SidebarItem::tool("images.convert"), SidebarItem::tool("Images.Convert"));
    // A tool item with an empty id is still a tool item and must not collapse into the home page.
    EXPECT_NE(SidebarItem::tool(""), SidebarItem::home());
    EXPECT_EQ(SidebarItem::settings(), SidebarItem::settings());
    EXPECT_NE(SidebarItem::settings(), SidebarItem::about());
    // Equal items must hash alike to work as hash keys. The next check is stricter than hashing
    // requires, since unequal items may collide.
    EXPECT_EQ(qHash(SidebarItem::tool("a")), qHash(SidebarItem::tool("a")));
    EXPECT_NE(qHash(SidebarItem::jobs()), qHash(SidebarItem::settings()));
}

TEST(AppNavigationTest, SamePageTwiceNotifiesTwice)
{
    AppNavigation navigation;
    QSignalSpy spy(&navigation, &AppNavigation::requestChanged);
    navigation.post(SidebarItem::settings());
    // The copy keeps the first id for comparison after the second post replaces the pending
    // request.
    const AppNavigation::Request first = *navigation.request();
    navigation.post(SidebarItem::settings());
    EXPECT_EQ(spy.count(), 2);
    EXPECT_NE(navigation.request()->id, first.id);
    EXPECT_EQ(navigation.request()->page, SidebarItem::settings());
}

TEST(AppNavigationTest, EqualValuesAreStoredSilently)
{
    AppNavigation navigation;
    QSignalSpy spy(&navigation, &AppNavigation::requestChanged);
    // A new navigation holds no request, so storing nullopt changes nothing and stays silent.
    navigation.setRequest(std::nullopt);
    EXPECT_EQ(spy.count(), 0);
    const auto request = AppNavigation::Request::make(SidebarItem::about());
    navigation.setRequest(request);
    // This is the same request, id included, so the count stays at 1. Posting the page again would
    // have made a new id.
    navigation.setRequest(request);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(&AppNavigation::shared(), &AppNavigation::shared());
}

} // namespace
} // namespace orlentis
