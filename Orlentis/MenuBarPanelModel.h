// The tray panel's rules and state: its search text, the tools it lists, its
// recent output files, and opening a page of the main window.
#pragma once

#include "Navigation.h"
#include "OrlentisCore/ToolRegistry.h"

#include <QDateTime>
#include <QObject>
#include <functional>

namespace orlentis {

class JobEngine;

struct RecentFile {
    QString path;
    QDateTime date; // when the job that wrote it was created
    bool operator==(const RecentFile& other) const = default;
};

class MenuBarPanelModel : public QObject {
    Q_OBJECT

public:
    struct Actions {
        // Shows the main window (it takes the posted request) and brings it forward.
        std::function<void()> showMainWindow;
        // Closes the panel.
        std::function<void()> dismiss;
        // Shows files selected in the file manager.
        std::function<void(const QStringList&)> reveal;
        // Ends the application (asking first when work is running).
        std::function<void()> quit;
    };

    MenuBarPanelModel(const ToolRegistry& registry, JobEngine& engine, AppNavigation& navigation, Actions actions,
        QObject* parent = nullptr);

    const ToolRegistry& registry() const { return m_registry; }
    const QString& query() const { return m_query; }
    void setQuery(const QString& query);
    void clearQuery() { setQuery({}); }

    // The registry's search for the query (every tool for an empty or blank one).
    QList<ToolManifest> tools() const { return m_registry.search(m_query); }
    // "No tool matches “…”" with the query as typed.
    QString noMatchText() const;
    // Recent files show only while nothing at all is typed.
    bool showsRecentFiles() const { return m_query.isEmpty() && !recentFiles(m_engine).isEmpty(); }

    // At most three existing outputs of succeeded jobs, newest job first, each file once.
    static QList<RecentFile> recentFiles(const JobEngine& engine);

    void open(const SidebarItem& page);
    void openFirstResult();
    void revealRecentFile(const RecentFile& file);
    void quit();

    JobEngine& engine() const { return m_engine; }

signals:
    void queryChanged();

private:
    const ToolRegistry& m_registry;
    JobEngine& m_engine;
    AppNavigation& m_navigation;
    Actions m_actions;
    QString m_query;
};

} // namespace orlentis
