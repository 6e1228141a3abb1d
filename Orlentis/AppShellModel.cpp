/*
 * Holds the selected page, the search text and the files routed to tools, and reports changes by
 * signals without touching a widget. The setters stay silent when the value is the same, so a view
 * can write a value back without starting a loop. A route stores its files and raises the
 * generation before it signals, so a page built in response finds both ready.
 */
#include "AppShellModel.h"

#include "CommandLine.h"
#include "OrlentisCore/JobEngine.h"

namespace orlentis {

AppShellModel::AppShellModel(const ToolRegistry& registry, JobEngine& engine, AppNavigation& navigation,
    const SidebarItem& initial, QObject* parent)
    : QObject(parent)
    , m_registry(registry)
    , m_engine(engine)
    , m_navigation(navigation)
    , m_selection(initial)
{
    connect(&m_navigation, &AppNavigation::requestChanged, this, &AppShellModel::handleNavigationRequest);
    connect(&m_engine, &JobEngine::activeJobsChanged, this, &AppShellModel::activeJobCountChanged);
}

SidebarItem AppShellModel::initialSelection(const CommandLine& commandLine)
{
    if (commandLine.settings)
        return SidebarItem::settings();
    if (commandLine.openTool)
        return SidebarItem::tool(*commandLine.openTool);
    return SidebarItem::home();
}

void AppShellModel::setSelection(const std::optional<SidebarItem>& selection)
{
    if (m_selection == selection)
        return;
    m_selection = selection;
    emit selectionChanged();
}

void AppShellModel::setQuery(const QString& query)
{
    if (m_query == query)
        return;
    m_query = query;
    emit queryChanged();
}

QList<AppShellModel::SidebarSection> AppShellModel::sections() const
{
    QList<SidebarSection> result;
    for (ToolCategory category : allToolCategories()) {
        const QList<ToolManifest> tools = m_registry.tools(category);
        if (!tools.isEmpty())
            result.append({title(category), tools});
    }
    return result;
}

void AppShellModel::route(const QString& toolID, const QStringList& files)
{
    m_routedFiles.insert(toolID, files);
    ++m_routeGeneration;
    setQuery({});
    const SidebarItem target = SidebarItem::tool(toolID);
    // setSelection would stay silent here, so routed stands in for selectionChanged; a route emits
    // one or the other, not both.
    if (m_selection == target)
        emit routed();
    else
        setSelection(target);
}

void AppShellModel::selectPage(const SidebarItem& page)
{
    setQuery({});
    setSelection(page);
}

void AppShellModel::handleNavigationRequest()
{
    // The request is copied and then cleared before it is acted on, so a later call, such as the
    // one from showEvent, does not open the same page again.
    const std::optional<AppNavigation::Request> request = m_navigation.request();
    m_navigation.setRequest(std::nullopt);
    if (!request)
        return;
    if (request->page.kind() == SidebarItem::Kind::tool) {
        route(request->page.toolID(), {});
        return;
    }
    setQuery({});
    setSelection(request->page);
}

QString AppShellModel::pageIdentity(const QString& toolID) const
{
    return toolID + QLatin1Char('-') + QString::number(m_routeGeneration);
}

int AppShellModel::activeJobCount() const
{
    return static_cast<int>(m_engine.activeJobs().size());
}

} // namespace orlentis
