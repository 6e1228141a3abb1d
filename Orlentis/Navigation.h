// The pages of the main window and the process-wide pending page request
// through which menus, the tray panel and a second launch ask the main window
// to show a page, also while it is closed.
#pragma once

#include <QObject>
#include <QString>
#include <QUuid>
#include <optional>

namespace orlentis {

class SidebarItem {
public:
    enum class Kind { home,
        tool,
        jobs,
        settings,
        about };

    SidebarItem() = default;
    static SidebarItem home() { return SidebarItem(Kind::home); }
    static SidebarItem tool(const QString& id) { return SidebarItem(Kind::tool, id); }
    static SidebarItem jobs() { return SidebarItem(Kind::jobs); }
    static SidebarItem settings() { return SidebarItem(Kind::settings); }
    static SidebarItem about() { return SidebarItem(Kind::about); }

    Kind kind() const { return m_kind; }
    // The tool id of a tool page; empty for every other page.
    const QString& toolID() const { return m_toolID; }

    bool operator==(const SidebarItem& other) const
    {
        return m_kind == other.m_kind && (m_kind != Kind::tool || m_toolID == other.m_toolID);
    }
    bool operator!=(const SidebarItem& other) const { return !(*this == other); }

private:
    explicit SidebarItem(Kind kind, QString toolID = {})
        : m_kind(kind)
        , m_toolID(std::move(toolID))
    {
    }
    Kind m_kind = Kind::home;
    QString m_toolID;
};

size_t qHash(const SidebarItem& item, size_t seed = 0);

class AppNavigation : public QObject {
    Q_OBJECT

public:
    struct Request {
        QUuid id;
        SidebarItem page;

        // A request with a fresh identity, so asking twice is seen twice.
        static Request make(const SidebarItem& page) { return {QUuid::createUuid(), page}; }
        bool operator==(const Request& other) const { return id == other.id && page == other.page; }
    };

    explicit AppNavigation(QObject* parent = nullptr);

    // The one holder of the process, created on first use.
    static AppNavigation& shared();

    const std::optional<Request>& request() const { return m_request; }
    // Storing an equal value notifies nobody.
    void setRequest(const std::optional<Request>& request);
    // Stores a fresh request for `page`.
    void post(const SidebarItem& page) { setRequest(Request::make(page)); }

signals:
    void requestChanged();

private:
    std::optional<Request> m_request;
};

} // namespace orlentis
