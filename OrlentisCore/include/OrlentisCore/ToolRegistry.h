// The one place tools are looked up: by id, category, search text and the
// file types they accept. Holds manifests only, in catalogue order.
#pragma once

#include "OrlentisCore/ToolManifest.h"

#include <optional>

namespace orlentis {

class ToolRegistry {
public:
    // Aborts on a duplicate id: the registry is only built from the fixed catalogue.
    explicit ToolRegistry(QList<ToolManifest> manifests = {});

    const QList<ToolManifest>& manifests() const { return m_manifests; }
    std::optional<ToolManifest> manifest(const QString& id) const;
    QList<ToolManifest> tools(ToolCategory category) const;
    // Title matches first, then keyword, category-title or summary matches;
    // case- and diacritic-insensitive; an empty query gives every tool.
    QList<ToolManifest> search(const QString& query) const;
    // The tools accepting every type of the list; none for an empty list.
    QList<ToolManifest> tools(const QList<UniformType>& accepting) const;

    // Folds text for search: canonical decomposition, combining marks dropped,
    // case folded.
    static QString foldForSearch(const QString& text);

private:
    QList<ToolManifest> m_manifests;
};

} // namespace orlentis
