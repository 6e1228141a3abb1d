// The tool catalogue: its fixed order, lookup by id and the registry built from it.
#include "ToolCatalog.h"

#include <gtest/gtest.h>

namespace orlentis {
namespace {

// The list comparison covers order as well as content, so adding, dropping or moving a module
// fails here until the expected ids are changed with it.
TEST(ToolCatalogTest, ModulesInFixedOrder)
{
    QStringList ids;
    for (ToolModule* tool : ToolCatalog::modules())
        ids.append(ToolCatalog::manifest(*tool).id);
    EXPECT_EQ(ids, (QStringList {"video.record-screen", "images.convert", "images.optimize", "video.convert-video", "windows.window-manager", "files.free-up-space"}));
    // Created once: the same module objects every time.
    EXPECT_EQ(ToolCatalog::modules().first(), ToolCatalog::modules().first());
}

TEST(ToolCatalogTest, LookupIsExact)
{
    // Index 2 is images.optimize in the fixed order tested above. Comparing pointers shows that
    // lookup hands out the very module in the list.
    EXPECT_EQ(ToolCatalog::module("images.optimize"), ToolCatalog::modules().at(2));
    // The id is matched as it stands, without folding case or trimming spaces, and a miss gives a
    // null pointer.
    EXPECT_EQ(ToolCatalog::module("IMAGES.OPTIMIZE"), nullptr);
    EXPECT_EQ(ToolCatalog::module(""), nullptr);
    EXPECT_EQ(ToolCatalog::module(" images.optimize"), nullptr);
}

TEST(ToolCatalogTest, RegistryFollowsCatalogueOrder)
{
    const ToolRegistry& registry = ToolCatalog::registry();
    // Addresses are compared, not contents: repeated calls have to return one and the same
    // registry object.
    EXPECT_EQ(&registry, &ToolCatalog::registry());
    ASSERT_EQ(registry.manifests().size(), 6);
    EXPECT_EQ(registry.manifests().first().id, "video.record-screen");
    EXPECT_EQ(registry.manifests().last().id, "files.free-up-space");
    QStringList video;
    for (const ToolManifest& manifest : registry.tools(ToolCategory::video))
        video.append(manifest.id);
    // Filtering by category keeps the catalogue's order: these are its first and fourth entries.
    EXPECT_EQ(video, (QStringList {"video.record-screen", "video.convert-video"}));
}

TEST(ToolCatalogTest, ManifestsAsTheToolsDescribeThemselves)
{
    const ToolRegistry& registry = ToolCatalog::registry();
    const ToolManifest recorder = *registry.manifest("video.record-screen");
    EXPECT_EQ(recorder.title, "Record Screen");
    EXPECT_EQ(recorder.permissions, QList<Permission> {Permission::screenRecording});
    EXPECT_TRUE(recorder.accepts.isEmpty());
    EXPECT_EQ(registry.manifest("images.optimize")->accepts,
        (QList<UniformType> {UniformType::png(), UniformType::jpeg()}));
    // This tool takes the general image type while the optimizer names just PNG and JPEG, which is
    // why a dropped .heic file is offered to the converter alone.
    EXPECT_EQ(registry.manifest("images.convert")->accepts, QList<UniformType> {UniformType::image()});
    EXPECT_EQ(registry.manifest("video.convert-video")->accepts, QList<UniformType> {UniformType::movie()});
    EXPECT_EQ(registry.manifest("windows.window-manager")->permissions, QList<Permission> {Permission::accessibility});
    EXPECT_EQ(registry.manifest("files.free-up-space")->category, ToolCategory::files);
}

} // namespace
} // namespace orlentis
