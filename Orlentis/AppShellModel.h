// The main window's state and rules: which page shows, the sidebar's search
// and sections, files routed to a tool page, and taking navigation requests.
#pragma once

#include "Navigation.h"
#include "OrlentisCore/ToolRegistry.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <optional>

namespace orlentis {

class JobEngine;
struct CommandLine;

class AppShellModel : public QObject {
    Q_OBJECT

public:
    struct SidebarSection {
        QString title; // the category's title
        QList<ToolManifest> tools;
    };

    AppShellModel(const ToolRegistry& registry, JobEngine& engine, AppNavigation& navigation,
        const SidebarItem& initial, QObject* parent = nullptr);

    // "--settings" wins; else "--open-tool" with its tool; else home.
    static SidebarItem initialSelection(const CommandLine& commandLine);

    const ToolRegistry& registry() const { return m_registry; }
    JobEngine& engine() const { return m_engine; }

    const std::optional<SidebarItem>& selection() const { return m_selection; }
    void setSelection(const std::optional<SidebarItem>& selection);
    // The page the detail column shows: no selection shows home.
    SidebarItem page() const { return m_selection.value_or(SidebarItem::home()); }

    const QString& query() const { return m_query; }
    void setQuery(const QString& query);

    // Searching (any character typed, spaces too) gives a flat list.
    bool isSearching() const { return !m_query.isEmpty(); }
    QList<ToolManifest> searchResults() const { return m_registry.search(m_query); }
    // One section per category that has tools, in category order.
    QList<SidebarSection> sections() const;

    // Shows the tool's page with `files` as its initial files, always on a fresh page.
    void route(const QString& toolID, const QStringList& files);
    // Footer buttons: clear the search, then show the page.
    void selectPage(const SidebarItem& page);
    // Takes the pending request of the navigation holder, if any.
    void handleNavigationRequest();

    int routeGeneration() const { return m_routeGeneration; }
    QStringList routedFiles(const QString& toolID) const { return m_routedFiles.value(toolID); }
    // A tool page left the screen: coming back shows it without files.
    void forgetRoutedFiles(const QString& toolID) { m_routedFiles.remove(toolID); }
    // "<id>-<generation>": a new route makes a new page.
    QString pageIdentity(const QString& toolID) const;

    int activeJobCount() const;

signals:
    void selectionChanged();
    void queryChanged();
    // A route asks for a fresh page even when the selection stays the same.
    void routed();
    void activeJobCountChanged();

private:
    const ToolRegistry& m_registry;
    JobEngine& m_engine;
    AppNavigation& m_navigation;
    std::optional<SidebarItem> m_selection;
    QString m_query;
    QHash<QString, QStringList> m_routedFiles;
    int m_routeGeneration = 0;
};

} // namespace orlentis
