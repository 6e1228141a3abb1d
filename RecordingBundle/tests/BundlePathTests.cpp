// Joining names read from a bundle's documents to the bundle's folder: only
// plain names, nothing that lets Qt read another file instead, and for
// reading a track only a regular file inside the bundle; and where a name
// from a document really leads, links followed, only when that is inside.
#include "RecordingBundle/BundlePath.h"

#include "BundleTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace orlentis;

namespace {

// A link named `name` inside `bundle` leading to `target`, as written.
void link(const QString& bundle, const char* target, const char* name)
{
    // A relative target counts from the folder the link is in, not from the working directory. The
    // assertion leaves only this helper, so the calling test goes on after a failure.
    ASSERT_TRUE(QFile::link(QString::fromUtf8(target), bundle + QLatin1Char('/') + QString::fromUtf8(name)));
}

} // namespace

// A colon is refused only at the start, where Qt reads a resource path, and a leading dot only
// when the name is "." or "..". A slash is refused anywhere.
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
        // join must give nothing for exactly the names isPlainName refuses.
        EXPECT_EQ(BundlePath::join(QStringLiteral("/rec/a.orrec"), name).has_value(), c.plain) << c.name;
    }
    // The NUL is put in as a QChar because the table's C strings would end at it. System calls
    // taking a C string would see just "a".
    EXPECT_FALSE(BundlePath::isPlainName(QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b")));
    EXPECT_EQ(BundlePath::join(QStringLiteral("/rec/a.orrec"), QStringLiteral("screen.mov")), QStringLiteral("/rec/a.orrec/screen.mov"));
    // A slash already ending the folder isn't doubled.
    EXPECT_EQ(BundlePath::join(QStringLiteral("/rec/a.orrec/"), QStringLiteral("screen.mov")), QStringLiteral("/rec/a.orrec/screen.mov"));
}

TEST(BundlePath, BundleNamedLikeAResourceStaysAFolder)
{
    // A relative bundle path starting with ':' is a folder of the working
    // directory; Qt would otherwise look for it among its resources.
    QTemporaryDir dir;
    // The working directory belongs to the whole process, so it is kept here to be put back.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // The leading "./" keeps Qt from taking this name for a resource, while BundlePath::of below
    // gets the bare ":r.orrec".
    QDir().mkpath(QStringLiteral("./:r.orrec"));
    orlentis::testing::writeFile(QStringLiteral("./:r.orrec/project.json"), "{}");
    const QString path = BundlePath::of(QStringLiteral(":r.orrec"), QStringLiteral("project.json"));
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    // The content is read before the working directory changes back, since a relative path would
    // then lead elsewhere. The expectations come after, so a failing one can't leave the directory
    // changed.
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
    link(bundle, "screen.mov", "same.mov");
    // The ".." is in the link's target, not in the name asked for, and leads back inside: this
    // link is accepted, while the name "../elsewhere.mov" is refused.
    link(bundle, "cursors/../screen.mov", "roundabout.mov");
    link(bundle, "../elsewhere.mov", "out.mov");
    link(bundle, "/etc/hostname", "absolute.mov");
    // A dangling link is refused, though a name with no entry at all, like "not-yet.mov", is
    // accepted.
    link(bundle, "../missing.mov", "dangling.mov");
    // This leads to a place inside the bundle, but to a folder, so being inside isn't enough.
    link(bundle, "cursors", "folder-link.mov");
    // Opening a FIFO for reading can block until something writes to it.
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
        if (path) {
            // The path keeps the name as given: "same.mov" comes back as bundle/same.mov, not as
            // the screen.mov it leads to.
            EXPECT_EQ(*path, bundle + QLatin1Char('/') + name);
        }
    }
    // The file really lies under R.orrec, so comparing its resolved path with the unresolved
    // Alias.orrec would wrongly refuse it.
    EXPECT_TRUE(BundlePath::readable(dir.filePath(QStringLiteral("Alias.orrec")), QStringLiteral("same.mov")).has_value());
}

TEST(BundlePath, NamesResolveOnlyToFilesInsideTheirFolder)
{
    QTemporaryDir dir;
    const QString bundle = QFileInfo(dir.filePath(QStringLiteral("R.orrec"))).absoluteFilePath();
    QDir().mkpath(bundle + QStringLiteral("/audio"));
    QDir().mkpath(bundle + QStringLiteral("/cursors"));
    for (const char* name : {"audio/a.m4a", "cursors/arrow.png", "secret.png", ":x.m4a"})
        orlentis::testing::writeFile(bundle + QLatin1Char('/') + QString::fromUtf8(name), "data");
    orlentis::testing::writeFile(dir.filePath(QStringLiteral("elsewhere.m4a")), "data");
    link(bundle, "a.m4a", "audio/same.m4a");
    // From audio, the first ".." reaches the bundle and the second the folder around it, so this
    // link leads out.
    link(bundle, "../../elsewhere.m4a", "audio/out.m4a");
    // From cursors, one ".." stays in the bundle: the same link is found when asked for from the
    // bundle and refused from cursors.
    link(bundle, "../secret.png", "cursors/up.png");
    link(bundle, "..", "parent"); // a linked folder leading out
    ASSERT_TRUE(QFile::link(bundle, dir.filePath(QStringLiteral("Alias.orrec"))));
    // Results have their links resolved, and the temporary folder may itself lie behind one, so
    // expected paths start from the real bundle. It has to exist by now, as canonicalFilePath is
    // empty for a missing path.
    const QString real = QFileInfo(bundle).canonicalFilePath();
    const QString cursors = bundle + QStringLiteral("/cursors");

    using BundlePath::Names;
    // With withFolders a name may have slashes, but a ".." in it is refused even when it would end
    // inside, as in "audio/../audio/a.m4a". With plain, a slash or a leading colon is refused too.
    const struct {
        QString folder;
        const char* name;
        Names names;
        const char* found; // relative to the bundle, or nothing
    } cases[] = {
        {bundle, "audio/a.m4a", Names::withFolders, "audio/a.m4a"},
        {bundle, "audio/same.m4a", Names::withFolders, "audio/a.m4a"},
        {bundle, "audio//a.m4a", Names::withFolders, "audio/a.m4a"},
        {bundle, "audio", Names::withFolders, "audio"}, // what opens it finds a folder
        {bundle, ":x.m4a", Names::withFolders, ":x.m4a"}, // joined as text: never a resource
        {bundle, "cursors/up.png", Names::withFolders, "secret.png"},
        {dir.filePath(QStringLiteral("Alias.orrec")), "audio/a.m4a", Names::withFolders, "audio/a.m4a"},
        {bundle, "audio/gone.m4a", Names::withFolders, nullptr},
        {bundle, "audio/out.m4a", Names::withFolders, nullptr},
        {bundle, "parent/elsewhere.m4a", Names::withFolders, nullptr},
        {bundle, "audio/../audio/a.m4a", Names::withFolders, nullptr},
        {bundle, "../elsewhere.m4a", Names::withFolders, nullptr},
        {bundle, ".", Names::withFolders, nullptr},
        {bundle, "", Names::withFolders, nullptr},
        {bundle, "audio/a.m4a", Names::plain, nullptr},
        {bundle, ":x.m4a", Names::plain, nullptr},
        {bundle, "secret.png", Names::plain, "secret.png"},
        {cursors, "arrow.png", Names::plain, "cursors/arrow.png"},
        {cursors, "up.png", Names::plain, nullptr}, // inside the bundle, but not inside its folder
        {cursors, "..", Names::plain, nullptr},
    };
    for (const auto& c : cases) {
        const auto found = BundlePath::inside(c.folder, QString::fromUtf8(c.name), c.names);
        // The expected path starts at the bundle even when the search starts in cursors:
        // "arrow.png" there gives cursors/arrow.png under the real bundle.
        EXPECT_EQ(found, c.found ? std::optional(real + QLatin1Char('/') + QString::fromUtf8(c.found)) : std::nullopt)
            << c.name;
    }
    // An absolute path is refused even though it names a file inside the bundle.
    EXPECT_FALSE(BundlePath::inside(bundle, bundle + QStringLiteral("/audio/a.m4a"), Names::withFolders));
    // Cut at the NUL, this name would be "audio/a", another file than the whole text says.
    EXPECT_FALSE(BundlePath::inside(bundle, QStringLiteral("audio/a") + QChar(u'\0') + QStringLiteral(".m4a"),
        Names::withFolders));
}
