// The Record Screen tool as the shell sees it: its manifest, its page frame
// and the recording bundles it takes when the desktop opens them.
#pragma once

#include "OrlentisUI/ToolModule.h"

namespace orlentis {

class RecordScreenTool : public ToolModule {
public:
    // Built once; readable without creating the tool.
    static const ToolManifest& staticManifest();

    const ToolManifest& manifest() const override { return staticManifest(); }
    QWidget* makeView(const QStringList& initialFiles) override;
    // Takes every recording bundle (".orrec", exactly) of the list; true when there was one.
    bool open(const QStringList& files) override;

    // The recording bundles of a list, in list order.
    static QStringList recordingBundles(const QStringList& files);
    // What the user is told while recordings cannot be opened here yet.
    static QString openingUnavailableMessage(const QStringList& bundles);
};

} // namespace orlentis
