// The main window's content: a sidebar listing the tools (searchable, grouped
// by category) with a header and footer, and a detail column showing the
// selected page.
#pragma once

#include "AppShellModel.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QTreeWidget;
class QTreeWidgetItem;
class QScrollArea;

namespace orlentis {

class AppUpdates;
class ToolModule;

// A footer button of the sidebar: symbol, text and an optional count.
class SidebarFooterButton : public QAbstractButton {
    Q_OBJECT

public:
    SidebarFooterButton(const QString& symbol, const QString& text, QWidget* parent = nullptr);
    void setCount(int count);
    int count() const { return m_count; }
    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QIcon m_icon;
    int m_count = 0;
    bool m_selected = false;
};

class AppShell : public QWidget {
    Q_OBJECT

public:
    struct Services {
        const ToolRegistry& registry;
        QList<ToolModule*> modules;
        JobEngine& engine;
        AppNavigation& navigation;
        AppUpdates& updates;
    };

    AppShell(Services services, const SidebarItem& initial, QWidget* parent = nullptr);

    AppShellModel& model() { return *m_model; }
    QLineEdit* searchField() const { return m_search; }
    QTreeWidget* sidebar() const { return m_list; }
    QList<SidebarFooterButton*> footerButtons() const { return m_footer; }
    // The page the detail column shows now.
    QWidget* currentPage() const { return m_page; }
    // Texts of the sidebar's rows, section headers included, top to bottom.
    QStringList sidebarRows() const;

    // Return in "Find a tool": the first tool found, with the focus on its page.
    void openFirstMatch();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuildSidebar();
    void syncSidebarSelection();
    void showPage();
    QWidget* makePage(const SidebarItem& page);

    Services m_services;
    AppShellModel* m_model;
    QLineEdit* m_search = nullptr;
    QTreeWidget* m_list = nullptr;
    QList<SidebarFooterButton*> m_footer;
    QScrollArea* m_detail = nullptr;
    QPointer<QWidget> m_page;
    QString m_pageIdentity;
    QString m_pageToolID;
    bool m_syncing = false;
    bool m_replacingPage = false;
};

} // namespace orlentis
