// Artifacts, job states, job observation and the job context's progress clamp.
#include "OrlentisCore/Artifact.h"
#include "OrlentisCore/Job.h"
#include "OrlentisCore/JobContext.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace orlentis {

// Reaches the engine-only setters of Job for observation tests.
class JobTestAccess {
public:
    static void setOutputs(Job& job, const Artifacts& outputs) { job.setOutputs(outputs); }
    static void setState(Job& job, const Job::State& state) { job.setState(state); }
};

namespace {

TEST(ArtifactKind, ParsesOnlyExactCaseNames)
{
    const QStringList names {"image", "pdf", "video", "audio", "text", "archive", "file", "recording"};
    for (const QString& name : names) {
        // Each name is parsed and then turned back with rawValue, so the two mappings cannot drift
        // apart unnoticed. The ASSERT below must come first, since reading an empty optional is
        // undefined.
        auto kind = artifactKindFromRawValue(name);
        ASSERT_TRUE(kind.has_value()) << name.toStdString();
        EXPECT_EQ(rawValue(*kind), name);
    }
    // Parsing neither folds case nor trims: a capital, a plural or a leading space is enough to
    // give no value, and so is empty text.
    for (const char* bad : {"Recording", "", "IMAGE", "images", " image"})
        EXPECT_FALSE(artifactKindFromRawValue(bad).has_value()) << bad;
}

TEST(Artifact, FileTakesContentTypeFromExtension)
{
    const Artifact png = Artifact::file("/tmp/out/cat.png", ArtifactKind::image);
    EXPECT_EQ(png.url, QString("/tmp/out/cat.png"));
    EXPECT_FALSE(png.text.has_value());
    ASSERT_TRUE(png.contentType.has_value());
    EXPECT_EQ(*png.contentType, UniformType::png());
    EXPECT_EQ(png.kind, ArtifactKind::image);

    // A path without an extension gives no type at all, not a general one such as public.data.
    EXPECT_FALSE(Artifact::file("/tmp/out/noextension", ArtifactKind::file).contentType.has_value());
    // A bundle folder is no data type.
    EXPECT_FALSE(Artifact::file("/tmp/r.orrec", ArtifactKind::recording).contentType.has_value());
}

TEST(Artifact, EqualityCoversContentType)
{
    Artifact a = Artifact::file("/tmp/a.png", ArtifactKind::image);
    Artifact b = a;
    EXPECT_EQ(a, b);
    // Only contentType differs from here on, so the inequality below can come from no other field.
    b.contentType = UniformType::jpeg();
    EXPECT_NE(a, b);
}

TEST(JobState, FailedComparesMessages)
{
    EXPECT_EQ(Job::State::failed("A"), Job::State::failed("A"));
    EXPECT_NE(Job::State::failed("A"), Job::State::failed("B"));
    // An empty message does not make a failure equal to another finished state: the kind of state
    // counts as well as the text.
    EXPECT_NE(Job::State::failed(""), Job::State::cancelled());
    EXPECT_TRUE(Job::State::failed("A").isFinished());
    EXPECT_TRUE(Job::State::succeeded().isFinished());
    EXPECT_TRUE(Job::State::cancelled().isFinished());
    EXPECT_FALSE(Job::State::queued().isFinished());
    EXPECT_FALSE(Job::State::running().isFinished());
}

TEST(Job, StoringEqualValuesNotifiesNobody)
{
    Job job("Convert", "images.convert");
    QSignalSpy outputs(&job, &Job::outputsChanged);
    QSignalSpy state(&job, &Job::stateChanged);
    const Artifacts list {Artifact::file("/tmp/a.png", ArtifactKind::image)};
    JobTestAccess::setOutputs(job, list);
    JobTestAccess::setOutputs(job, list);
    EXPECT_EQ(outputs.count(), 1);
    JobTestAccess::setState(job, Job::State::failed("x"));
    JobTestAccess::setState(job, Job::State::failed("x"));
    JobTestAccess::setState(job, Job::State::failed("y"));
    // Three stores give two signals: queued to failed "x" notifies, the repeated "x" is silent,
    // and "y" notifies because the message is part of the state.
    EXPECT_EQ(state.count(), 2);
}

TEST(Job, CancelWithoutTaskDoesNothing)
{
    Job job("t", "tool");
    // A job built directly, not submitted to an engine, has no task. Cancelling it must leave it
    // queued.
    EXPECT_FALSE(job.hasTask());
    job.cancel();
    EXPECT_EQ(job.state(), Job::State::queued());
}

TEST(JobContext, ProgressIsClamped)
{
    // NaN needs its own case: each comparison with it is false, so a plain clamp to 0 and 1 would
    // let it through. It is to be reported as 0.
    const std::vector<std::pair<double, double>> cases {
        {1.7, 1.0}, {-0.2, 0.0}, {0.25, 0.25}, {0.0, 0.0}, {1.0, 1.0}, {std::nan(""), 0.0}};
    for (const auto& [given, expected] : cases) {
        // -1 lies outside the clamped range, so a report that never came cannot match an expected
        // value.
        double reported = -1;
        JobContext context;
        context.report = [&](double f) { reported = f; };
        context.progress(given);
        EXPECT_EQ(reported, expected) << given;
    }
}

} // namespace
} // namespace orlentis

#include "OrlentisCore/ByteCount.h"
#include "testsupport/TestSupport.h"

namespace orlentis {
namespace {

TEST(ByteCount, DecimalUnitsLikeAFileManager)
{
    // Kilobytes round to whole numbers, so 1499 gives 1 KB and 999499 gives 999 KB. 999999 would
    // round to 1000 KB and moves up to 1 MB instead. Larger units keep decimals but drop trailing
    // zeros, and a negative count takes its unit from its magnitude.
    const std::vector<std::pair<qint64, QString>> cases {
        {0, "0 bytes"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {750000, "750 KB"},
        {999499, "999 KB"},
        {999999, "1 MB"},
        {1500000, "1.5 MB"},
        {1000000, "1 MB"},
        {2250000000LL, "2.25 GB"},
        {-250000, "-250 KB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(formatByteCount(bytes), orlentis::testing::shownNumbers(text)) << bytes;
}

} // namespace
} // namespace orlentis
