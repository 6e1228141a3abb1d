// The whole road of an image conversion: files dropped on the home page reach
// the Convert Images page, one batch writes next to the originals under free
// names, the job row counts the files and the tray panel lists them.
#include "AppShell.h"
#include "AppUpdates.h"
#include "HomeView.h"
#include "MenuBarPanelModel.h"
#include "Navigation.h"
#include "ToolCatalog.h"

#include "ImagesTool/ConvertImagesTool.h"
#include "ImagesTool/ConvertImagesView.h"
#include "ImagesTool/OptimizeImagesTool.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/JobList.h"
#include "OrlentisUI/JobRow.h"
#include "OrlentisUI/testing/Screenshot.h"
#include "testsupport/TestSupport.h"

#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace orlentis {
namespace {

// QImage::save picks the file format from the suffix of the path, so one helper writes both PNG
// and JPEG. It hands the path back so that a caller can write a picture and name it in one step.
QString writePicture(const QString& path)
{
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(QColor(40, 140, 90));
    image.save(path);
    return path;
}

TEST(TypicalRequest, DroppedImagesAreConvertedNextToTheOriginals)
{
    QTemporaryDir dir;
    const QString a = writePicture(dir.filePath("a.png"));
    const QString b = writePicture(dir.filePath("b.png"));
    writePicture(dir.filePath("a.jpg")); // taken: the first output must choose another name

    JobEngine& engine = JobEngine::shared();
    // Set before any job exists, because the engine is the shared one and the page's batch below
    // runs on it.
    engine.setOutputPolicy(OutputPolicy(OutputPolicy::Destination::nextToInput(), dir.filePath("fallback")));
    AppNavigation navigation;
    ConvertImagesTool convert;
    OptimizeImagesTool optimize;
    AppShell shell({ToolCatalog::registry(), {&convert, &optimize}, engine, navigation, AppUpdates::shared()},
        SidebarItem::home());
    shell.resize(1180, 760);
    shell.show();
    testing::processEvents(20);

    auto* home = qobject_cast<HomeView*>(shell.currentPage());
    ASSERT_NE(home, nullptr);
    ASSERT_TRUE(home->model().handleDrop({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)}));
    QStringList offered;
    for (const ToolManifest& tool : home->model().toolsForDropped())
        offered << tool.id;
    // The comparison is order-sensitive: converting has to be offered before optimizing.
    EXPECT_EQ(offered, QStringList({"images.convert", "images.optimize"}));
    home->model().openTool("images.convert");
    testing::processEvents(20);

    ASSERT_NE(shell.currentPage(), nullptr);
    // findChild looks through the descendants of the current page, so the view may sit inside a
    // wrapper.
    auto* page = shell.currentPage()->findChild<ConvertImagesView*>();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->model().files(), QStringList({a, b}));

    page->convertButton()->click();
    // Two files give one job, not one each. ASSERT rather than EXPECT, since first() on an empty
    // list would be undefined.
    ASSERT_EQ(engine.jobs().size(), 1);
    Job* job = engine.jobs().first();
    ASSERT_TRUE(testing::waitUntil([job] { return job->state().isFinished(); }, 30000));
    ASSERT_EQ(job->state(), Job::State::succeeded()) << job->state().message().toStdString();

    QStringList written;
    for (const Artifact& artifact : job->outputs()) {
        // The test has to stop here without a URL, because the next lines dereference it.
        ASSERT_TRUE(artifact.url.has_value());
        EXPECT_EQ(QFileInfo(*artifact.url).absolutePath(), QFileInfo(a).absolutePath());
        written << QFileInfo(*artifact.url).fileName();
    }
    // Sorted so that the order of the job's outputs does not matter.
    written.sort();
    // a.jpg was already there, so a.png becomes "a (1).jpg"; nothing held the name b.jpg, so b.png
    // gets it plain.
    EXPECT_EQ(written, QStringList({"a (1).jpg", "b.jpg"}));

    testing::processEvents(20);
    const QList<JobRow*> rows = page->jobList()->rows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(JobRow::stateText(*rows.first()->job()), "2 files");

    QStringList recent;
    for (const RecentFile& file : MenuBarPanelModel::recentFiles(engine))
        recent << QFileInfo(file.path).fileName();
    // written is already sorted, so this list needs the same order to compare equal.
    recent.sort();
    EXPECT_EQ(recent, written);
    testing::saveScreenshot(&shell, "typical-request-converted", QSize(1180, 760));
}

} // namespace
} // namespace orlentis
