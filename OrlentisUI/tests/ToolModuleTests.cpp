/*
 * Checks what a tool gets from the base class when it supplies only a manifest and a view: not
 * busy, files declined, no settings view.
 */
#include "OrlentisUI/ToolModule.h"

#include <QLabel>
#include <gtest/gtest.h>
#include <memory>

using namespace orlentis;

namespace {
class MinimalTool : public ToolModule {
public:
    const ToolManifest& manifest() const override
    {
        // Static because a reference to it is returned.
        static const ToolManifest m {"files.minimal", "Minimal", "Does little.", ToolCategory::files, "folder", {}, {}, {}};
        return m;
    }
    QWidget* makeView(const QStringList& files) override { return new QLabel(files.join(",")); }
};
} // namespace

TEST(ToolModule, DefaultsDeclineEverything)
{
    MinimalTool tool;
    EXPECT_FALSE(tool.isBusy());
    tool.applicationDidLaunch();
    EXPECT_FALSE(tool.open({"/tmp/a.png"}));
    EXPECT_EQ(tool.makeSettingsView(), nullptr);
    std::unique_ptr<QWidget> view(tool.makeView({}));
    ASSERT_NE(view, nullptr);
}
