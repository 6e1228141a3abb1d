// The tray panel's rules: tool search, recent files, opening pages, and the
// relative dates its rows show.
#include "MenuBarPanel.h"
#include "MenuBarPanelModel.h"

#include "Fixtures.h"
#include "RelativeDate.h"
#include "ToolCatalog.h"

#include <QPainter>
#include <gtest/gtest.h>

#include <cmath>

namespace orlentis {
namespace {

using namespace orlentis::testing;

QStringList paths(const QList<RecentFile>& files)
{
    QStringList result;
    for (const RecentFile& file : files)
        result.append(QFileInfo(file.path).fileName());
    return result;
}

// WCAG contrast ratio between two opaque colours.
double contrast(const QColor& a, const QColor& b)
{
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The strongest contrast between the icon, drawn at tray size onto a panel
// of `panel`, and the panel itself.
double iconContrastOn(const QIcon& icon, const QColor& panel)
{
    QImage image(22, 22, QImage::Format_RGB32);
    image.fill(panel);
    QPainter painter(&image);
    icon.paint(&painter, image.rect());
    painter.end();
    double best = 1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), panel));
    }
    return best;
}

// The tray icon stands out from the desktop panel it sits on, whatever our
// own palette says: light, dark and coloured panels at the contrast asked of
// text, and a panel of unknown colour (black, white or grey behind it) at
// least at the 3:1 asked of graphics.
TEST(TrayIconTest, ShowsOnTheCurrentPanel)
{
    for (const QColor panel : {QColor(Qt::black), QColor(Qt::white), QColor(0x30, 0x30, 0x38), QColor(0xE8, 0xE8, 0xE8),
             QColor(0x80, 0x80, 0x80), QColor(0x1E, 0x3A, 0x8A), QColor(0xF0, 0xD0, 0x60)}) {
        EXPECT_GE(iconContrastOn(MenuBarPanel::trayIcon(panel), panel), 4.5) << panel.name().toStdString();
    }
    for (const QColor panel : {QColor(Qt::black), QColor(Qt::white), QColor(0x80, 0x80, 0x80)})
        EXPECT_GE(iconContrastOn(MenuBarPanel::trayIcon(), panel), 3.0) << panel.name().toStdString();
}

// The panel's colour is read from the corners of the icon's place, where the
// chevrons never reach; a patterned background gives no colour.
TEST(TrayIconTest, PanelColourComesFromTheCornersBehindTheIcon)
{
    for (const QColor panel : {QColor(Qt::black), QColor(0xEE, 0xEE, 0xEE), QColor(0x1E, 0x3A, 0x8A)}) {
        QImage shown(22, 22, QImage::Format_ARGB32);
        shown.fill(panel);
        QPainter painter(&shown);
        MenuBarPanel::trayIcon().paint(&painter, shown.rect());
        painter.end();
        const std::optional<QColor> read = MenuBarPanel::panelColour(shown);
        ASSERT_TRUE(read) << panel.name().toStdString();
        EXPECT_LT(contrast(*read, panel), 1.05) << panel.name().toStdString();
    }
    QImage gradient(22, 22, QImage::Format_RGB32);
    QPainter painter(&gradient);
    QLinearGradient fill(0, 0, 22, 22);
    fill.setColorAt(0, Qt::black);
    fill.setColorAt(1, Qt::white);
    painter.fillRect(gradient.rect(), fill);
    painter.end();
    EXPECT_EQ(MenuBarPanel::panelColour(gradient), std::nullopt);
    EXPECT_EQ(MenuBarPanel::panelColour(QImage()), std::nullopt);
}

TEST(RecentFilesTest, SucceededExistingDistinctNewestFirstAtMostThree)
{
    QTemporaryDir dir;
    JobEngine engine(anyPolicy());
    auto file = [&](const char* name) { return touch(dir.filePath(name)); };

    EXPECT_TRUE(MenuBarPanelModel::recentFiles(engine).isEmpty());

    Job* older = succeededJob(engine, {file("shared.png"), file("old.png")});
    failedJob(engine);
    auto release = std::make_shared<std::atomic<bool>>(false);
    Job* running = runningJob(engine, release);
    Job* newer = succeededJob(engine, {file("new.png"), dir.filePath("gone.png"), file("shared.png")});

    const QList<RecentFile> recent = MenuBarPanelModel::recentFiles(engine);
    EXPECT_EQ(paths(recent), (QStringList {"new.png", "shared.png", "old.png"}));
    // A file two jobs wrote carries the newer job's date.
    EXPECT_EQ(recent.at(1).date, newer->createdAt());
    EXPECT_EQ(recent.at(2).date, older->createdAt());

    release->store(true);
    ASSERT_TRUE(waitUntil([running] { return running->state().isFinished(); }));
}

TEST(RecentFilesTest, FourOutputsGiveTheFirstThree)
{
    QTemporaryDir dir;
    JobEngine engine(anyPolicy());
    QStringList outputs;
    for (const char* name : {"1.png", "2.png", "3.png", "4.png"})
        outputs.append(touch(dir.filePath(name)));
    succeededJob(engine, outputs);
    EXPECT_EQ(paths(MenuBarPanelModel::recentFiles(engine)), (QStringList {"1.png", "2.png", "3.png"}));
}

TEST(MenuBarPanelModelTest, SearchAndOpening)
{
    JobEngine engine(anyPolicy());
    AppNavigation navigation;
    QStringList calls;
    MenuBarPanelModel::Actions actions;
    actions.showMainWindow = [&] { calls.append("show"); };
    actions.dismiss = [&] { calls.append("dismiss"); };
    actions.reveal = [&](const QStringList& files) { calls.append("reveal " + files.join(",")); };
    MenuBarPanelModel model(ToolCatalog::registry(), engine, navigation, actions);

    EXPECT_EQ(model.tools().size(), 6);
    model.setQuery("   ");
    EXPECT_EQ(model.tools().size(), 6); // blank: every tool, but recent files hide
    EXPECT_FALSE(model.showsRecentFiles());

    model.setQuery("zzz");
    EXPECT_TRUE(model.tools().isEmpty());
    EXPECT_EQ(model.noMatchText(), "No tool matches “zzz”");
    model.openFirstResult();
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_FALSE(navigation.request().has_value());

    model.setQuery("png");
    model.openFirstResult();
    ASSERT_TRUE(navigation.request().has_value());
    EXPECT_EQ(navigation.request()->page, SidebarItem::tool(model.registry().search("png").first().id));
    EXPECT_EQ(calls, (QStringList {"show", "dismiss"}));
    EXPECT_TRUE(model.query().isEmpty());

    calls.clear();
    model.setQuery("x");
    model.revealRecentFile({"/tmp/a.png", QDateTime::currentDateTime()});
    EXPECT_EQ(calls, (QStringList {"reveal /tmp/a.png", "dismiss"}));
    EXPECT_EQ(model.query(), "x"); // revealing leaves the query alone
}

TEST(RelativeDateTest, Words)
{
    const QDateTime now(QDate(2026, 3, 10), QTime(12, 0));
    struct Case {
        QDateTime date;
        const char* text;
    };
    const Case cases[] = {
        {now.addSecs(-20), "now"},
        {now.addSecs(-60), "1 minute ago"},
        {now.addSecs(-5 * 60), "5 minutes ago"},
        {now.addSecs(-3 * 3600), "3 hours ago"},
        {QDateTime(QDate(2026, 3, 9), QTime(23, 0)), "yesterday"},
        {now.addDays(-3), "3 days ago"},
        {now.addDays(-14), "2 weeks ago"},
        {now.addSecs(2 * 3600), "in 2 hours"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(relativeDateText(c.date, now), c.text) << c.text;
}

// The panel opens beside the tray icon wherever the desktop's panel is, on
// screen, and never under the pointer: a second click on the icon must reach
// the icon, not a row of the panel (once, "Exit").
TEST(MenuBarPanelTest, OpensBesideTheIconNeverUnderThePointer)
{
    const QSize panel(300, 420);
    struct Case {
        const char* where;
        QRect icon;
        QPoint pointer;
        QRect area;
    };
    const Case cases[] = {
        {"top right", {1880, 0, 24, 24}, {1892, 12}, {0, 24, 1920, 1056}},
        {"top left", {0, 0, 24, 24}, {10, 10}, {0, 24, 1920, 1056}},
        {"bottom right", {1880, 1056, 24, 24}, {1890, 1066}, {0, 0, 1920, 1056}},
        {"left side", {0, 500, 24, 24}, {12, 512}, {24, 0, 1896, 1080}},
        {"right side", {1896, 1040, 24, 24}, {1908, 1050}, {0, 0, 1896, 1080}},
        {"no icon, pointer at the bottom", {}, {960, 1070}, {0, 0, 1920, 1080}},
        {"no icon, pointer in the middle", {}, {960, 540}, {0, 0, 1920, 1080}},
    };
    for (const Case& c : cases) {
        const QRect placed(MenuBarPanel::placement(panel, c.icon, c.pointer, c.area), panel);
        EXPECT_TRUE(c.area.contains(placed)) << c.where;
        EXPECT_FALSE(placed.contains(c.pointer)) << c.where;
        if (c.icon.isValid()) {
            EXPECT_FALSE(placed.intersects(c.icon)) << c.where;
        }
    }
}

} // namespace
} // namespace orlentis
