/*
 * Holds the panel's search text and turns its clicks into navigation and calls to the supplied
 * actions. A query change is announced by queryChanged(), while recent files are worked out anew
 * from the engine's jobs at each request. An action left empty is skipped.
 */
#include "MenuBarPanelModel.h"

#include "OrlentisCore/JobEngine.h"

#include <QFileInfo>
#include <QSet>

namespace orlentis {

MenuBarPanelModel::MenuBarPanelModel(const ToolRegistry& registry, JobEngine& engine, AppNavigation& navigation,
    Actions actions, QObject* parent)
    : QObject(parent)
    , m_registry(registry)
    , m_engine(engine)
    , m_navigation(navigation)
    , m_actions(std::move(actions))
{
}

void MenuBarPanelModel::setQuery(const QString& query)
{
    // Setting the same text again must stay silent, because the panel writes the query back into
    // the field that reports it.
    if (m_query == query)
        return;
    m_query = query;
    emit queryChanged();
}

QString MenuBarPanelModel::noMatchText() const
{
    return tr("No tool matches “%1”").arg(m_query);
}

// The order is that of engine.jobs(), so a file written by several jobs carries the date of the
// first one listed.
QList<RecentFile> MenuBarPanelModel::recentFiles(const JobEngine& engine)
{
    QList<RecentFile> result;
    QSet<QString> seen;
    for (const Job* job : engine.jobs()) {
        if (job->state().kind() != Job::State::Kind::succeeded)
            continue;
        for (const Artifact& output : job->outputs()) {
            if (!output.url)
                continue;
            const QString& path = *output.url;
            if (seen.contains(path))
                continue;
            // Noted before the existence check, so a deleted file is looked up on disk only once.
            seen.insert(path);
            if (!QFileInfo::exists(path))
                continue;
            result.append({path, job->createdAt()});
            if (result.size() == 3)
                return result;
        }
    }
    return result;
}

void MenuBarPanelModel::open(const SidebarItem& page)
{
    // Posted first, because the main window picks up the request when it is shown.
    m_navigation.post(page);
    if (m_actions.showMainWindow)
        m_actions.showMainWindow();
    clearQuery();
    if (m_actions.dismiss)
        m_actions.dismiss();
}

void MenuBarPanelModel::openFirstResult()
{
    const QList<ToolManifest> found = tools();
    if (!found.isEmpty())
        open(SidebarItem::tool(found.first().id));
}

void MenuBarPanelModel::revealRecentFile(const RecentFile& file)
{
    if (m_actions.reveal)
        m_actions.reveal({file.path});
    if (m_actions.dismiss)
        m_actions.dismiss();
}

void MenuBarPanelModel::quit()
{
    if (m_actions.quit)
        m_actions.quit();
}

} // namespace orlentis
