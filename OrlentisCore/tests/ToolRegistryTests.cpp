// Manifests, categories, permissions, file types and the registry's lookups.
#include "OrlentisCore/ToolRegistry.h"

#include <gtest/gtest.h>

namespace orlentis {
namespace {

// Checks the tool catalogue from single manifests up to whole-registry queries, along with the
// categories, permissions and file types they are built from. Small manifests made here fill a
// sample registry, and lookups are compared by their lists of ids. Type matching rests on
// conformance, which runs from the specific type to the general one and not back.
ToolManifest tool(const QString& id, const QString& title, const QString& summary, ToolCategory category,
    QStringList keywords = {}, QList<UniformType> accepts = {})
{
    return ToolManifest {id, title, summary, category, "symbol", keywords, accepts, {}};
}

// Keeps the order and any repeats, so comparing the result with an expected list checks ranking
// and duplicates as well as membership.
QStringList ids(const QList<ToolManifest>& manifests)
{
    QStringList result;
    for (const auto& m : manifests)
        result << m.id;
    return result;
}

// Catalogue order: summary-matching tool first, title-matching tool later.
ToolRegistry sampleRegistry()
{
    return ToolRegistry({
        tool("video.record-screen", "Record Screen", "Record a display with camera.", ToolCategory::video,
            {"capture", "screencast"}),
        tool("files.notes", "Notes", "Keep a list of things to convert later.", ToolCategory::files),
        tool("images.convert", "Convert Images", "Convert and resize images.", ToolCategory::images,
            {"png", "resize", "convert"}, {UniformType::image()}),
        tool("images.optimize", "Optimize Images", "Smaller images.", ToolCategory::images,
            {"compress", "png"}, {UniformType::png(), UniformType::jpeg()}),
        tool("video.convert-video", "Convert Video", "Convert videos.", ToolCategory::video,
            {"mp4"}, {UniformType::movie()}),
        tool("files.café", "Café Résumé", "Accents.", ToolCategory::files),
        tool("files.both", "Everything", "Takes images and movies.", ToolCategory::files, {},
            {UniformType::image(), UniformType::movie()}),
    });
}

TEST(ToolRegistry, SearchRanksTitlesFirst)
{
    const ToolRegistry registry = sampleRegistry();
    struct Case {
        QString query;
        QStringList expected;
    };
    // The order within each expected list matters. For "video", Convert Video comes first by its
    // title, although Record Screen is earlier in the catalogue and matches only through its
    // category. For "Images", two titles match first, then "Everything" through its summary. Blank
    // queries give the whole catalogue.
    const std::vector<Case> cases {
        {" \t ", ids(registry.manifests())},
        {"", ids(registry.manifests())},
        // title matches in catalogue order, then the summary match of the earlier tool
        {"convert", {"images.convert", "video.convert-video", "files.notes"}},
        {"CONVERT IMAGES", {"images.convert"}},
        // keyword only: second group
        {"screencast", {"video.record-screen"}},
        // keyword matches (and a title+keyword match of "convert" above is listed once)
        {"png", {"images.convert", "images.optimize"}},
        {"movies", {"files.both"}},
        // category title
        {"Images", {"images.convert", "images.optimize", "files.both"}},
        {"video", {"video.convert-video", "video.record-screen"}},
        // diacritics both ways
        {"cafe", {"files.café"}},
        {"RÉSUMÉ", {"files.café"}},
        {"Convérter", {}},
        // inner text stays as typed; a line break is not trimmed
        {"convert\n", {}},
        {"  record  ", {"video.record-screen"}},
        {"nothing-matches", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(registry.search(c.query)), c.expected) << c.query.toStdString();
}

TEST(ToolRegistry, ToolsAcceptingEveryType)
{
    const ToolRegistry registry = sampleRegistry();
    // No types gives no tools, although "accepts every type in the list" would hold for each tool
    // when the list is empty.
    EXPECT_TRUE(registry.tools(QList<UniformType> {}).isEmpty());
    EXPECT_EQ(ids(registry.tools(QList<UniformType> {UniformType::png()})),
        QStringList({"images.convert", "images.optimize", "files.both"}));
    // HEIC is an image but neither PNG nor JPEG, so images.optimize, which lists just those two,
    // drops out.
    EXPECT_EQ(ids(registry.tools(QList<UniformType> {UniformType::heic()})),
        QStringList({"images.convert", "files.both"}));
    // One tool must take all the types, though through different entries: files.both takes the PNG
    // as an image and the MPEG-4 file as a movie, while images.convert fails on the movie and
    // video.convert-video on the PNG.
    EXPECT_EQ(ids(registry.tools(QList<UniformType> {UniformType::png(), UniformType::mpeg4Movie()})),
        QStringList({"files.both"}));
    // A general type is not accepted by a tool listing only specific ones.
    EXPECT_EQ(ids(registry.tools(QList<UniformType> {UniformType::image()})),
        QStringList({"images.convert", "files.both"}));
}

TEST(ToolRegistry, LookupByIdAndCategory)
{
    const ToolRegistry registry = sampleRegistry();
    // An ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(registry.manifest("images.convert").has_value());
    EXPECT_EQ(registry.manifest("images.convert")->title, "Convert Images");
    // Ids are case-sensitive, unlike search queries.
    EXPECT_FALSE(registry.manifest("Images.Convert").has_value());
    // canonically equivalent ids match (precomposed vs decomposed é)
    EXPECT_TRUE(registry.manifest(QString::fromUtf8("files.cafe\u0301")).has_value());
    // A category lookup keeps catalogue order, so Record Screen leads here, while the search for
    // "video" puts it second.
    EXPECT_EQ(ids(registry.tools(ToolCategory::video)), QStringList({"video.record-screen", "video.convert-video"}));
    EXPECT_TRUE(registry.tools(ToolCategory::pdf).isEmpty());
}

TEST(ToolRegistryDeath, DuplicateIdStopsTheProgram)
{
    // The statement runs in a child process, which must die with this text on its error output.
    // The two titles differ, so the shared id alone is enough to stop it.
    EXPECT_DEATH(ToolRegistry({tool("a.b", "A", "", ToolCategory::files), tool("a.b", "B", "", ToolCategory::files)}),
        "duplicate tool id");
}

TEST(ToolManifest, AcceptsByConformance)
{
    // A tool that lists no types accepts nothing, rather than everything.
    const ToolManifest none = tool("x.none", "None", "", ToolCategory::files);
    EXPECT_FALSE(none.acceptsType(UniformType::png()));
    const ToolManifest images = tool("x.img", "Img", "", ToolCategory::images, {}, {UniformType::image()});
    EXPECT_TRUE(images.acceptsType(UniformType::png()));
    EXPECT_TRUE(images.acceptsType(UniformType::jpeg()));
    EXPECT_TRUE(images.acceptsType(UniformType::image()));
    // A tool for PNG alone can't take "some image", since that might be any other format.
    const ToolManifest pngOnly = tool("x.png", "Png", "", ToolCategory::images, {}, {UniformType::png()});
    EXPECT_FALSE(pngOnly.acceptsType(UniformType::image()));
}

TEST(ToolManifest, EqualityAndHash)
{
    ToolManifest a = tool("x.a", "Café", "s", ToolCategory::files, {"one", "two"});
    ToolManifest b = a;
    // The same title spelled with e and a combining accent: five UTF-16 units instead of four, yet
    // canonically equal. The hashes must then agree too, or equal manifests could be missed in a
    // hash table.
    b.title = QString::fromUtf8("Cafe\u0301");
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Same keywords, other order: the order counts for equality.
    b.keywords = {"two", "one"};
    EXPECT_NE(a, b);
}

TEST(ToolCategoryAndPermission, RawValues)
{
    EXPECT_EQ(toolCategoryFromRawValue("video"), ToolCategory::video);
    // Raw values must match exactly, including case; the display title is no substitute.
    EXPECT_FALSE(toolCategoryFromRawValue("Video").has_value());
    // The size and both ends pin the list, so adding a category or moving the first or last one
    // means updating these lines.
    EXPECT_EQ(allToolCategories().size(), 7);
    EXPECT_EQ(allToolCategories().first(), ToolCategory::video);
    EXPECT_EQ(allToolCategories().last(), ToolCategory::windows);
    EXPECT_EQ(title(ToolCategory::pdf), "PDF");
    EXPECT_EQ(symbol(ToolCategory::windows), "macwindow.on.rectangle");

    // Part of a raw value is not enough to find a permission.
    EXPECT_FALSE(permissionFromRawValue("screen").has_value());
    EXPECT_EQ(permissionFromRawValue("speechRecognition"), Permission::speechRecognition);
    EXPECT_EQ(allPermissions().size(), 5);
    EXPECT_EQ(allPermissions().first(), Permission::screenRecording);
    EXPECT_EQ(title(Permission::screenRecording), "Screen Recording");
}

TEST(UniformType, FromExtension)
{
    struct Case {
        const char* extension;
        const char* conformsTo; // nullptr: no type
    };
    const std::vector<Case> cases {
        {"png", "public.image"},
        {"PNG", "public.image"},
        {"jpeg", "public.image"},
        {"heic", "public.image"},
        {"webp", "public.image"},
        {"mov", "public.movie"},
        {"mp4", "public.movie"},
        {"mkv", "public.movie"},
        {"txt", "public.text"},
        {"json", "public.data"},
        {"xcf", "public.image"}, // from the MIME database
        {"", nullptr},
        {"definitely-not-an-extension", nullptr},
    };
    for (const Case& c : cases) {
        auto type = UniformType::fromExtension(c.extension);
        if (!c.conformsTo) {
            EXPECT_FALSE(type.has_value()) << c.extension;
            // Skips the checks below, which dereference the type.
            continue;
        }
        // A failure here leaves the whole test, so the later extensions in the table are not
        // tried.
        ASSERT_TRUE(type.has_value()) << c.extension;
        EXPECT_TRUE(type->conformsTo(UniformType::fromIdentifier(c.conformsTo))) << c.extension;
        // Whatever its family, a type found by extension must also conform to the general data
        // type.
        EXPECT_TRUE(type->conformsTo(UniformType::data())) << c.extension;
    }
    // Equality is stricter than the conformance checked above: "jpg" must give the JPEG type
    // itself, not merely some image type.
    EXPECT_EQ(UniformType::fromExtension("jpg"), UniformType::jpeg());
    EXPECT_FALSE(UniformType::png().conformsTo(UniformType::movie()));
    EXPECT_FALSE(UniformType::image().conformsTo(UniformType::png()));
}

} // namespace
} // namespace orlentis
