// The home page's rules: greeting, cards and their search, tools for dropped
// files, and the recent-activity rows.
#include "HomeModel.h"

#include "Fixtures.h"
#include "ToolCatalog.h"

#include <gtest/gtest.h>

namespace orlentis {
namespace {

using namespace orlentis::testing;

// Reduces cards to their titles in the given order, so one comparison checks which cards there are
// and how they are arranged, and a failure prints readable names.
QStringList titles(const QList<HomeCard>& cards)
{
    QStringList result;
    for (const HomeCard& card : cards)
        result.append(card.title);
    return result;
}

// The same for tools. Their titles differ from those of the cards: the card "Image Tools" opens
// the tool "Convert Images".
QStringList titles(const QList<ToolManifest>& manifests)
{
    QStringList result;
    for (const ToolManifest& manifest : manifests)
        result.append(manifest.title);
    return result;
}

TEST(HomeRulesTest, GreetingByHour)
{
    // Each change is tested from both sides: 4 and 5, 11 and 12, 17 and 18. Evening runs over
    // midnight, from 18 to 23 and again from 0 to 4.
    const std::pair<int, const char*> cases[] = {{4, "Good evening!"}, {5, "Good morning!"}, {11, "Good morning!"},
        {12, "Good afternoon!"}, {17, "Good afternoon!"}, {18, "Good evening!"}, {0, "Good evening!"},
        {23, "Good evening!"}};
    for (const auto& [hour, text] : cases)
        EXPECT_EQ(Home::greeting(hour), text) << hour;
}

TEST(HomeRulesTest, CardsWithoutARegisteredToolAreComingSoon)
{
    const QList<HomeCard> cards = Home::cards(ToolCatalog::registry());
    // Eight cards, of which three have no tool, leave five that open one. The catalogue has six
    // tools, so files.free-up-space has no card.
    ASSERT_EQ(cards.size(), 8);
    QStringList comingSoon;
    for (const HomeCard& card : cards) {
        if (!card.toolID)
            comingSoon.append(card.title);
    }
    EXPECT_EQ(comingSoon, (QStringList {"Convert Files", "PDF Tools", "Utilities"}));

    // Without the optimizer its card turns into a coming-soon card; the others stay.
    QList<ToolManifest> manifests = ToolCatalog::registry().manifests();
    // Works on a copied list, so the shared registry that other tests read stays complete.
    manifests.removeIf([](const ToolManifest& m) { return m.id == "images.optimize"; });
    const ToolRegistry smaller(manifests);
    const QList<HomeCard> reduced = Home::cards(smaller);
    // The card keeps its place at index 1 and loses just its tool id. Were it removed, the
    // converter's card would move up from index 2.
    EXPECT_FALSE(reduced.at(1).toolID.has_value());
    EXPECT_EQ(reduced.at(2).toolID, QString("images.convert"));
}

TEST(HomeRulesTest, SearchJoinsTitleAndSummaryUntrimmed)
{
    const QList<HomeCard> cards = Home::cards(ToolCatalog::registry());
    struct Case {
        QString search;
        QStringList visible;
    };
    // Case is ignored, but the text is searched for exactly as typed: "png " with a space at its
    // end finds nothing. An empty search shows every card.
    const Case cases[] = {
        {"png", {"Optimize Images"}},
        {"PNG", {"Optimize Images"}},
        {"convert", {"Convert Files", "Image Tools", "Video & Audio"}},
        {"Tools Record", {"Screen Tools"}}, // last word of the title, a space, first word of the summary
        {"png ", {}},
        {"", titles(cards)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titles(Home::visibleCards(cards, c.search)), c.visible) << c.search.toStdString();
}

TEST(HomeRulesTest, ColumnsThatFit)
{
    // Columns are 190 wide with gaps of 14, so five need 5 * 190 + 4 * 14 = 1006 and a sixth would
    // need 1210. A width of 1040 therefore holds five, and 1005 just four.
    EXPECT_EQ(Home::columnCount(1040), 5);
    EXPECT_EQ(Home::columnCount(5 * 190 + 4 * 14), 5);
    EXPECT_EQ(Home::columnCount(5 * 190 + 4 * 14 - 1), 4);
    // Less than one column's width still gives one, so the count does not fall to zero.
    EXPECT_EQ(Home::columnCount(100), 1);
}

TEST(HomeRulesTest, ToolsForDroppedFiles)
{
    const ToolRegistry& registry = ToolCatalog::registry();
    struct Case {
        QStringList files;
        QStringList tools;
    };
    // A tool is offered when it accepts every file that has a type. An image and a clip together
    // share no tool, so the list is empty. Files without a type are skipped, but if nothing else
    // is left, no tool is offered. The ending's case does not matter, as "two.PNG" shows.
    const Case cases[] = {
        {{"/a/one.png"}, {"Convert Images", "Optimize Images"}},
        {{"/a/one.png", "/b/two.PNG"}, {"Convert Images", "Optimize Images"}},
        {{"/a/one.png", "/a/clip.mp4"}, {}},
        {{"/a/README", "/a/Makefile"}, {}},
        {{"/a/README", "/a/one.png"}, {"Convert Images", "Optimize Images"}}, // no type: left out of the test
        {{"/a/photo.heic"}, {"Convert Images"}},
        {{"/a/Demo.orrec", "/a/one.png"}, {"Convert Images", "Optimize Images"}}, // a bundle is a folder, not data
        {{"/a/Demo.orrec"}, {}},
        {{"/a/clip.mov"}, {"Convert Video"}},
        {{}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(titles(Home::toolsForDroppedFiles(registry, c.files)), c.tools) << c.files.join(",").toStdString();
}

TEST(HomeRulesTest, CountLine)
{
    // Only exactly 1 takes the singular; 0 reads as a plural.
    EXPECT_EQ(Home::droppedCountLine(1), "1 file ready");
    EXPECT_EQ(Home::droppedCountLine(2), "2 files ready");
    EXPECT_EQ(Home::droppedCountLine(0), "0 files ready");
}

TEST(HomePageModelTest, DropKeepsLocalFilesOnlyAndHandsAllToTheTool)
{
    QString openedTool;
    QStringList openedFiles;
    // The callback writes to the two variables above by reference, so they are declared before the
    // model and outlive it. The last argument, which reveals files, is null because this test
    // reveals none.
    HomePageModel model(
        ToolCatalog::registry(),
        [&](const QString& id, const QStringList& files) {
            openedTool = id;
            openedFiles = files;
        },
        nullptr);

    // With no local file among the URLs the drop is refused and nothing is kept.
    EXPECT_FALSE(model.handleDrop({QUrl("https://example.com/a.png"), QUrl("sftp://host/b.png")}));
    EXPECT_TRUE(model.dropped().isEmpty());

    // One local file is enough for the drop to be taken. The web address is left out, and the file
    // named twice stays twice, in the order dropped.
    EXPECT_TRUE(model.handleDrop({QUrl::fromLocalFile("/a/README"), QUrl("https://example.com/x.png"),
        QUrl::fromLocalFile("/a/one.png"), QUrl::fromLocalFile("/a/one.png")}));
    EXPECT_EQ(model.dropped(), (QStringList {"/a/README", "/a/one.png", "/a/one.png"}));
    // README has no type and does not narrow the choice, yet it stays in the list and is handed
    // over with the rest.
    EXPECT_EQ(titles(model.toolsForDropped()), (QStringList {"Convert Images", "Optimize Images"}));

    // A second drop replaces the first; choosing a tool hands over every file and empties the list.
    model.handleDrop({QUrl::fromLocalFile("/a/README"), QUrl::fromLocalFile("/b/two.png")});
    model.openTool("images.optimize");
    EXPECT_EQ(openedTool, "images.optimize");
    EXPECT_EQ(openedFiles, (QStringList {"/a/README", "/b/two.png"}));
    EXPECT_TRUE(model.dropped().isEmpty());

    // An empty delivery is refused and still empties the list.
    model.handleDrop({QUrl::fromLocalFile("/c.png")});
    EXPECT_FALSE(model.handleDrop({}));
    EXPECT_TRUE(model.dropped().isEmpty());
}

TEST(HomePageModelTest, DroppedFilesWhosePathsAreNotTextAreSaidNotHandedOn)
{
    QStringList openedFiles;
    HomePageModel model(
        ToolCatalog::registry(), [&](const QString&, const QStringList& files) { openedFiles = files; }, nullptr);
    // As a file manager sends them: bytes that are not UTF-8 percent-encoded
    // (QUrl decodes them to replacement characters); beside them the file
    // really named so, and one named with percent signs.
    const QUrl notText = QUrl::fromEncoded("file:///a/%FF%FE.png");
    // Makes sure the URL itself parses, so that it is left out below for its name and not for
    // being malformed.
    ASSERT_TRUE(notText.isValid());
    const QString lookalike = "/a/" + QString(2, QChar::ReplacementCharacter) + ".png";
    // Two of the four are not text: the first by its file name, the last by its folder.
    // fromLocalFile encodes a percent sign as %25, so the third stands for a file whose name
    // really contains "%FF%FE".
    const QList<QUrl> urls {notText, QUrl::fromLocalFile(lookalike), QUrl::fromLocalFile("/a/%FF%FE.png"),
        QUrl::fromEncoded("file:///%FE/b.png")};
    EXPECT_TRUE(model.handleDrop(urls));
    EXPECT_EQ(model.dropped(), (QStringList {lookalike, "/a/%FF%FE.png"}));
    EXPECT_EQ(model.leftOutNote(), "2 files were left out: their names are not valid text");
    model.openTool("images.convert");
    EXPECT_EQ(openedFiles, (QStringList {lookalike, "/a/%FF%FE.png"}));
    // The note belongs to one drop and goes with it once a tool is opened.
    EXPECT_EQ(model.leftOutNote(), "");

    // Nothing usable remains, so the drop is refused, but the note is still set to say why.
    EXPECT_FALSE(model.handleDrop({notText}));
    EXPECT_EQ(model.leftOutNote(), "1 file was left out: its name is not valid text");
    model.dismiss();
    EXPECT_EQ(model.leftOutNote(), "");
}

TEST(HomePageModelTest, CardsOpenTheirToolWithNoFiles)
{
    QStringList opened;
    HomePageModel model(
        ToolCatalog::registry(),
        [&](const QString& id, const QStringList& files) { opened.append(id + ":" + files.join(",")); }, nullptr);
    model.handleDrop({QUrl::fromLocalFile("/a/one.png")});
    // Every card is opened, including the three without a tool. Those call nothing, so five
    // entries result. Nothing follows the colon in them, although a dropped file is waiting.
    for (const HomeCard& card : model.cards())
        model.openCard(card);
    EXPECT_EQ(opened, (QStringList {"images.optimize:", "images.convert:", "video.convert-video:", "video.record-screen:", "windows.window-manager:"}));
    EXPECT_EQ(model.dropped().size(), 1); // a card leaves the dropped files alone

    // The space at the end makes this search match no card. The message about no results then
    // takes the place of the recent activity.
    model.setSearch("png ");
    EXPECT_TRUE(model.showsNoResults());
    EXPECT_FALSE(model.showsRecentActivity());
    model.setSearch({});
    EXPECT_FALSE(model.showsNoResults());
    EXPECT_TRUE(model.showsRecentActivity());
}

TEST(HomeRecentActivityTest, RowsAndActions)
{
    QTemporaryDir dir;
    JobEngine engine(anyPolicy());
    const QString a = touch(dir.filePath("a.png"));
    const QString b = touch(dir.filePath("b.png"));

    // Each job reaches its state before the next is submitted, which fixes their order: failed,
    // done, text, running, failed again.
    Job* failed = failedJob(engine, "Optimize 2 images", "images.optimize");
    Job* done = succeededJob(engine, {a, b});
    // This job succeeds with text and no file, so its row has no file name to show and nothing to
    // reveal.
    Job* text = engine.submit("Transcribe", "video.record-screen", std::nullopt, [](const JobContext&) {
        return Artifacts {Artifact {ArtifactKind::text, std::nullopt, QString("hello"), std::nullopt}};
    });
    ASSERT_TRUE(waitUntil([text] { return text->state().isFinished(); }));
    auto release = std::make_shared<std::atomic<bool>>(false);
    Job* running = runningJob(engine, release);
    failedJob(engine);

    // Five jobs were submitted and three are listed: the last failure, the running job and the
    // text job. The running one is therefore at index 1.
    EXPECT_EQ(Home::recentJobs(engine).size(), 3);
    EXPECT_EQ(Home::recentJobs(engine).at(1), running); // newest first

    // A job with output files goes by the name of the first one; the others fall back to their
    // title.
    EXPECT_EQ(Home::jobName(*done), "a.png");
    EXPECT_EQ(Home::jobName(*failed), "Optimize 2 images");
    EXPECT_EQ(Home::jobName(*text), "Transcribe");
    EXPECT_EQ(Home::stateSymbol(done->state()), "doc");
    EXPECT_EQ(Home::stateSymbol(failed->state()), "exclamationmark.circle");
    EXPECT_EQ(Home::stateSymbol(running->state()), "clock");
    // Waiting and running jobs share one symbol.
    EXPECT_EQ(Home::stateSymbol(Job::State::queued()), "clock");
    EXPECT_EQ(Home::stateSymbol(Job::State::cancelled()), "xmark.circle");

    QStringList revealed;
    QString opened;
    HomePageModel model(
        ToolCatalog::registry(), [&](const QString& id, const QStringList&) { opened = id; },
        [&](const QStringList& files) { revealed = files; });
    // Output files are revealed, both of them, and no tool is opened. The two jobs without files
    // open the tool they came from instead.
    model.openRecentJob(*done);
    EXPECT_EQ(revealed, (QStringList {a, b}));
    EXPECT_TRUE(opened.isEmpty());
    model.openRecentJob(*failed);
    EXPECT_EQ(opened, "images.optimize");
    model.openRecentJob(*text);
    EXPECT_EQ(opened, "video.record-screen");

    // The job loops until this flag is set. Waiting for it to finish lets its work end before the
    // engine goes out of scope.
    release->store(true);
    ASSERT_TRUE(waitUntil([running] { return running->state().isFinished(); }));
}

} // namespace
} // namespace orlentis
