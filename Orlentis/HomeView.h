// The home page: a search over eight tool-family cards, a greeting header,
// files dropped anywhere on the page offered to the tools that accept them,
// and the three newest jobs.
#pragma once

#include "HomeModel.h"

#include <QAbstractButton>
#include <QHash>
#include <QWidget>

class QGridLayout;
class QVariantAnimation;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace orlentis {

class JobEngine;
class RowStackView;

// One card of the grid, drawn as a rounded tile; pressed it shrinks a little.
class HomeCardButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit HomeCardButton(HomeCard card, QWidget* parent = nullptr);
    const HomeCard& card() const { return m_card; }
    QSize sizeHint() const override { return {240, 150}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void animateScale(double target);

    HomeCard m_card;
    double m_scale = 1.0;
    QVariantAnimation* m_press = nullptr;
};

// The greeting over a soft gradient with two mountain silhouettes.
class HomeHeader : public QWidget {
    Q_OBJECT

public:
    explicit HomeHeader(QWidget* parent = nullptr);
    void setGreeting(const QString& greeting);
    // The silhouette's outline in a rectangle of the given size.
    static QPolygonF mountainOutline(const QSizeF& size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_greeting;
};

class HomeView : public QWidget {
    Q_OBJECT

public:
    HomeView(const ToolRegistry& registry, JobEngine& engine, HomePageModel::Open open, QWidget* parent = nullptr);

    HomePageModel& model() { return *m_model; }
    QLineEdit* searchField() const { return m_search; }
    QList<HomeCardButton*> cardButtons() const { return m_cards; }
    // Tool buttons of the drop panel, in order.
    QList<QAbstractButton*> dropToolButtons() const { return m_dropTools; }
    QWidget* dropPanel() const { return m_dropPanel; }
    QWidget* recentActivity() const { return m_recent; }
    int columns() const { return m_columns; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildGrid();
    void rebuildDropPanel();
    void showRecentActivity();
    void watchJobs();

    JobEngine& m_engine;
    HomePageModel* m_model;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_column = nullptr;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clear = nullptr;
    HomeHeader* m_header = nullptr;
    QWidget* m_dropPanel = nullptr;
    QVBoxLayout* m_dropLayout = nullptr;
    QList<QAbstractButton*> m_dropTools;
    QWidget* m_gridHolder = nullptr;
    QGridLayout* m_grid = nullptr;
    QList<HomeCardButton*> m_cards; // shown, in grid order
    QHash<QString, HomeCardButton*> m_cardsByID;
    QWidget* m_recent = nullptr;
    QWidget* m_freshStart = nullptr;
    RowStackView* m_recentRows = nullptr;
    QLabel* m_noResults = nullptr;
    QWidget* m_highlight = nullptr;
    int m_columns = 0;
    int m_available = 1040;
};

} // namespace orlentis
