/*
 * Provides the hash for sidebar items and the shared navigation object, which keeps the current
 * page request and signals when it changes.
 */
#include "Navigation.h"

#include <QHashFunctions>

namespace orlentis {

size_t qHash(const SidebarItem& item, size_t seed)
{
    seed = qHashMulti(seed, static_cast<int>(item.kind()));
    return item.kind() == SidebarItem::Kind::tool ? qHash(item.toolID(), seed) : seed;
}

AppNavigation::AppNavigation(QObject* parent)
    : QObject(parent)
{
}

AppNavigation& AppNavigation::shared()
{
    static AppNavigation* navigation = new AppNavigation;
    return *navigation;
}

void AppNavigation::setRequest(const std::optional<Request>& request)
{
    if (m_request == request)
        return;
    // Stored before the signal, so that receivers already read the new request.
    m_request = request;
    emit requestChanged();
}

} // namespace orlentis
