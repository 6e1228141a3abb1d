// The notice a page shows for the permissions it needs and lacks: one orange
// row per missing permission with a "Grant…" button (none for a permission
// this session can never grant). Checks again whenever it
// comes on screen and whenever the application becomes active.
#pragma once

#include "OrlentisCore/ToolManifest.h"

#include <QList>
#include <QWidget>

class QVBoxLayout;

namespace orlentis {

class PermissionBanner : public QWidget {
    Q_OBJECT

public:
    explicit PermissionBanner(QList<Permission> permissions, QWidget* parent = nullptr);
    ~PermissionBanner() override;

    const QList<Permission>& permissions() const { return m_permissions; }
    // The permissions not granted at the last refresh that this session can
    // grant, in order; empty until then.
    const QList<Permission>& missing() const { return m_missing; }

    // Asks the permission centre for every permission again.
    void refresh();
    // Probes again when `permission` was never asked for (and refreshes when
    // that grants it); otherwise, or when it is still missing, shows how to
    // grant it.
    void grant(Permission permission);

    // "<title> access is needed."
    static QString rowText(Permission permission);

signals:
    void missingChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void rebuildRows();

    QList<Permission> m_permissions;
    QList<Permission> m_missing;
    QVBoxLayout* m_layout = nullptr;
};

} // namespace orlentis
