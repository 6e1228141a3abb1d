// Joining names read from a bundle's documents to the bundle's folder: only
// plain names, and nothing that lets Qt read another file instead.
#include "RecordingBundle/BundlePath.h"

#include "BundleTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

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
