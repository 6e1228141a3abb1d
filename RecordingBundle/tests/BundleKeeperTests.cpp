// The keeper of a bundle's files: a hold of another process keeps what it
// names while that process lives, and counts for nothing once it is killed.
#include "RecordingBundle/BundleKeeper.h"

#include "BundleTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

using namespace orlentis;

namespace {

QList<BundleKeeper::Holder> holdersOf(const BundleKeeper& keeper, const QString& name)
{
    for (const BundleKeeper::Import& import : keeper.imports()) {
        if (QFileInfo(import.path).fileName() == name)
            return import.holders;
    }
    return {};
}

} // namespace

TEST(BundleKeeper, AHoldOfAKilledProcessCountsForNothing)
{
    QTemporaryDir dir;
    const QString bundle = dir.filePath("Demo.orrec");
    ASSERT_TRUE(QDir().mkpath(bundle + "/audio"));
    orlentis::testing::writeFile(bundle + "/audio/Tone.m4a", "tone");
    orlentis::testing::writeFile(bundle + "/audio/Old.m4a", "old");
    const BundleKeeper keeper(bundle);

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another Orlentis exporting the recording: it holds the sound
        // until it is killed.
        const auto hold = keeper.hold(BundleKeeper::Holder::exporting, {QStringLiteral("audio/Tone.m4a")});
        const char byte = hold ? 1 : 0;
        (void)!::write(ready[1], &byte, 1);
        for (;;)
            ::pause();
    }
    // Gone however the test ends.
    struct Reaper {
        pid_t pid;
        ~Reaper()
        {
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
        }
    } reaper {child};
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(byte, 1);

    EXPECT_EQ(holdersOf(keeper, "Tone.m4a"), QList<BundleKeeper::Holder>({BundleKeeper::Holder::exporting}));
    EXPECT_EQ(keeper.removeUnheld(), 1);
    EXPECT_TRUE(QFileInfo::exists(bundle + "/audio/Tone.m4a"));
    EXPECT_FALSE(QFileInfo::exists(bundle + "/audio/Old.m4a"));
    EXPECT_THROW(keeper.moveToTrash(), BundleHeldError);

    ::kill(child, SIGKILL);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    reaper.pid = 0;
    EXPECT_TRUE(holdersOf(keeper, "Tone.m4a").isEmpty());
    EXPECT_EQ(keeper.removeUnheld(), 1);
    EXPECT_FALSE(QFileInfo::exists(bundle + "/audio/Tone.m4a"));
}
