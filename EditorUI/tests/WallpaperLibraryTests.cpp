// The wallpaper scan over a folder tree made here: nested folders, hidden
// entries, upper-case extensions, other files, broken pictures, picture
// packages and more pictures than the library keeps.
#include "inspector/WallpaperLibrary.h"
#include "testsupport/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace orlentis;

namespace {

void writePicture(const QString& path, QSize size = {8, 6}, const char* format = "PNG")
{
    QDir().mkpath(QFileInfo(path).path());
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    ASSERT_TRUE(image.save(path, format)) << path.toStdString();
}

void writeText(const QString& path, const QByteArray& text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

QStringList names(const QList<WallpaperLibrary::Wallpaper>& items)
{
    QStringList result;
    for (const auto& item : items)
        result << item.name;
    return result;
}

} // namespace

TEST(WallpaperLibrary, ScanKeepsPicturesByExtensionSkipsHiddenAndSortsNaturally)
{
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("first"));
    const QString second = dir.filePath(QStringLiteral("second"));
    writePicture(first + QStringLiteral("/Wall 10.png"));
    writePicture(first + QStringLiteral("/nested/deeper/Wall 2.jpg"), {8, 6}, "JPEG");
    writePicture(first + QStringLiteral("/Shouting.PNG"));
    writePicture(first + QStringLiteral("/nested/Photo.JPEG"), {8, 6}, "JPEG");
    writePicture(first + QStringLiteral("/.hidden.png"));
    writePicture(first + QStringLiteral("/.secret/inside.png"));
    writePicture(first + QStringLiteral("/nested/scan.tiff")); // a picture, but not by its name
    writeText(first + QStringLiteral("/notes.txt"), "not a picture");
    writeText(first + QStringLiteral("/clip.mp4"), "not a movie either");
    writeText(first + QStringLiteral("/broken.png"), "\x89PNG\r\n\x1a\n truncated");
    // A picture package: one wallpaper, its largest picture, the package's name.
    writePicture(first + QStringLiteral("/Aurora/contents/images/1280x800.png"), {16, 10});
    writePicture(first + QStringLiteral("/Aurora/contents/images/3840x2400.png"), {48, 30});
    writePicture(first + QStringLiteral("/Aurora/contents/screenshot.png"));
    // The same name in the second folder comes after the first folder's.
    writePicture(second + QStringLiteral("/wall 10.png"), {4, 4});
    // A link to a picture already met is not offered twice.
    ASSERT_TRUE(QFile::link(first + QStringLiteral("/Wall 10.png"), second + QStringLiteral("/linked.png")));

    const auto items = WallpaperLibrary::scan({first, dir.filePath(QStringLiteral("missing")), second});
    EXPECT_EQ(names(items), QStringList({"Aurora", "Photo", "Shouting", "Wall 2", "Wall 10", "wall 10"}));
    EXPECT_TRUE(items[0].path.endsWith(QStringLiteral("Aurora/contents/images/3840x2400.png")));
    EXPECT_EQ(items[0].thumbnail.size(), QSize(48, 30));
    EXPECT_TRUE(items[4].path.startsWith(first));
    EXPECT_TRUE(items[5].path.startsWith(second));
    for (const auto& item : items)
        EXPECT_TRUE(QFileInfo(item.path).isAbsolute());
}

TEST(WallpaperLibrary, KeepsTheFirstPicturesOfTheWalkWithSmallThumbnails)
{
    QTemporaryDir dir;
    // 60 pictures, names chosen so that the walk order (by name, depth first)
    // and the natural order differ: p1 … p60 walk as p1, p10, p11, …
    writeText(dir.filePath(QStringLiteral("a/00-broken.jpg")), "no picture");
    for (int i = 1; i <= 60; ++i)
        writePicture(dir.filePath(QStringLiteral("a/p%1.png").arg(i)), i == 1 ? QSize(600, 300) : QSize(6, 4));

    const auto items = WallpaperLibrary::scan({dir.path()});
    ASSERT_EQ(items.size(), WallpaperLibrary::maximumCount);
    QStringList walked;
    QDir folder(dir.filePath(QStringLiteral("a")));
    for (const QString& name : folder.entryList({"p*.png"}, QDir::Files, QDir::Name).mid(0, WallpaperLibrary::maximumCount))
        walked << QFileInfo(name).completeBaseName();
    QStringList sortedWalk = walked;
    std::sort(sortedWalk.begin(), sortedWalk.end(), [](const QString& a, const QString& b) {
        return a.mid(1).toInt() < b.mid(1).toInt();
    });
    EXPECT_EQ(names(items), sortedWalk); // the broken file did not take a place
    EXPECT_FALSE(names(items).contains(QStringLiteral("p9"))); // walked after p59
    EXPECT_EQ(items[0].name, QStringLiteral("p1"));
    EXPECT_EQ(items[0].thumbnail.size(), QSize(240, 120));
    for (const auto& item : items)
        EXPECT_LE(std::max(item.thumbnail.width(), item.thumbnail.height()), WallpaperLibrary::thumbnailSize);
}

TEST(WallpaperLibrary, LoadsOnceOffTheMainThread)
{
    QTemporaryDir dir;
    writePicture(dir.filePath(QStringLiteral("only.png")));
    WallpaperLibrary library({dir.path()});
    QSignalSpy loading(&library, &WallpaperLibrary::loadingChanged);
    library.load();
    library.load(); // a second call while scanning starts nothing
    EXPECT_TRUE(library.loading());
    EXPECT_FALSE(library.loaded());
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return library.loaded(); }));
    EXPECT_FALSE(library.loading());
    EXPECT_EQ(names(library.items()), QStringList({"only"}));
    EXPECT_EQ(loading.size(), 2);

    // Loaded is final: pictures added later appear only in a new process.
    writePicture(dir.filePath(QStringLiteral("later.png")));
    library.load();
    EXPECT_FALSE(library.loading());
    orlentis::testing::processEvents(50);
    EXPECT_EQ(library.items().size(), 1);
}

TEST(WallpaperLibrary, EmptyScanStillEndsLoaded)
{
    QTemporaryDir dir;
    WallpaperLibrary library({dir.filePath(QStringLiteral("none"))});
    library.load();
    ASSERT_TRUE(orlentis::testing::waitUntil([&] { return library.loaded(); }));
    EXPECT_TRUE(library.items().isEmpty());
}
