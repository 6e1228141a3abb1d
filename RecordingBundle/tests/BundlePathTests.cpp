// Joining names read from a bundle's documents to the bundle's folder: only
// plain names, nothing that lets Qt read another file instead, and for
// reading a track only a regular file inside the bundle.
#include "RecordingBundle/BundlePath.h"

#include "BundleTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace orlentis;

TEST(BundlePath, OnlyPlainNamesAreJoined)
{
    const struct {
        const char* name;
        bool plain;
    } cases[] = {
        {"screen.mov", true},
        {".hidden", true},
        {"a:b.mov", true},
        {"", false},
        {".", false},
        {"..", false},
        {"../x.mov", false},
        {"/etc/passwd", false},
        {"a/b.mov", false},
        {":x.mov", false},
        {":/qt-project.org/qmime/freedesktop.org.xml", false},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(BundlePath::isPlainName(name), c.plain) << c.name;
        EXPECT_EQ(BundlePath::join(QStringLiteral("/rec/a.orrec"), name).has_value(), c.plain) << c.name;
    }
    EXPECT_FALSE(BundlePath::isPlainName(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")));
    EXPECT_EQ(BundlePath::join(QStringLiteral("/rec/a.orrec"), QStringLiteral("screen.mov")), QStringLiteral("/rec/a.orrec/screen.mov"));
    EXPECT_EQ(BundlePath::join(QStringLiteral("/rec/a.orrec/"), QStringLiteral("screen.mov")), QStringLiteral("/rec/a.orrec/screen.mov"));
}

TEST(BundlePath, BundleNamedLikeAResourceStaysAFolder)
{
    // A relative bundle path starting with ':' is a folder of the working
    // directory; Qt would otherwise look for it among its resources.
    QTemporaryDir dir;
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    QDir().mkpath(QStringLiteral("./:r.orrec"));
    orlentis::testing::writeFile(QStringLiteral("./:r.orrec/project.json"), "{}");
    const QString path = BundlePath::of(QStringLiteral(":r.orrec"), QStringLiteral("project.json"));
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    const QByteArray content = opened ? file.readAll() : QByteArray();
    QDir::setCurrent(previous);
    EXPECT_TRUE(opened) << path.toStdString();
    EXPECT_EQ(content, "{}");
}

TEST(BundlePath, OnlyRegularFilesInsideTheBundleAreOpenedAsTracks)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath(QStringLiteral("R.orrec"));
    QDir().mkpath(bundle + QStringLiteral("/cursors"));
    orlentis::testing::writeFile(bundle + QStringLiteral("/screen.mov"), "movie");
    orlentis::testing::writeFile(bundle + QStringLiteral("/cursors/c.png"), "png");
    orlentis::testing::writeFile(dir.filePath(QStringLiteral("elsewhere.mov")), "movie");
    const auto link = [&](const char* target, const char* name) {
        ASSERT_TRUE(QFile::link(QString::fromUtf8(target), bundle + QLatin1Char('/') + QString::fromUtf8(name)));
    };
    link("screen.mov", "same.mov");
    link("cursors/../screen.mov", "roundabout.mov");
    link("../elsewhere.mov", "out.mov");
    link("/etc/hostname", "absolute.mov");
    link("../missing.mov", "dangling.mov");
    link("cursors", "folder-link.mov");
    ASSERT_EQ(::mkfifo(QFile::encodeName(bundle + QStringLiteral("/fifo.mov")).constData(), 0644), 0);
    QDir().mkpath(bundle + QStringLiteral("/folder.mov"));
    // The bundle reached through a linked folder is still the bundle.
    ASSERT_TRUE(QFile::link(bundle, dir.filePath(QStringLiteral("Alias.orrec"))));

    const struct {
        const char* name;
        bool opened;
    } cases[] = {
        {"screen.mov", true},
        {"not-yet.mov", true}, // its opening fails as usual
        {"same.mov", true},
        {"roundabout.mov", true},
        {"out.mov", false},
        {"absolute.mov", false},
        {"dangling.mov", false},
        {"folder-link.mov", false},
        {"fifo.mov", false},
        {"folder.mov", false},
        {"../elsewhere.mov", false},
    };
    for (const auto& c : cases) {
        const QString name = QString::fromUtf8(c.name);
        const auto path = BundlePath::readable(bundle, name);
        EXPECT_EQ(path.has_value(), c.opened) << c.name;
        if (path)
            EXPECT_EQ(*path, bundle + QLatin1Char('/') + name);
    }
    EXPECT_TRUE(BundlePath::readable(dir.filePath(QStringLiteral("Alias.orrec")), QStringLiteral("same.mov")).has_value());
}
