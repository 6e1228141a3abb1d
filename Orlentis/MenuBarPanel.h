// The tray panel: find a tool by typing and open it in the main window,
// reveal the latest output files, or open the main window, the settings, or
// quit. Also the tray icon's picture.
#pragma once

#include "MenuBarPanelModel.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QIcon>
#include <QImage>
#include <QRect>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace orlentis {

// One clickable row of the panel, highlighted while the pointer is over it.
class PanelRow : public QAbstractButton {
    Q_OBJECT

public:
    PanelRow(QIcon icon, QString text, QWidget* parent = nullptr);
    void setTrailingIcon(const QIcon& icon) { m_trailingIcon = icon; }
    void setTrailingText(const QString& text) { m_trailingText = text; }
    void setElideMode(Qt::TextElideMode mode) { m_elide = mode; }
    bool isHovering() const { return m_hovering; }
    const QIcon& leadingIcon() const { return m_icon; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QIcon m_icon;
    QIcon m_trailingIcon;
    QString m_trailingText;
    Qt::TextElideMode m_elide = Qt::ElideRight;
    bool m_hovering = false;
};

class MenuBarPanel : public QWidget {
    Q_OBJECT

public:
    MenuBarPanel(const ToolRegistry& registry, JobEngine& engine, AppNavigation& navigation,
        MenuBarPanelModel::Actions actions, QWidget* parent = nullptr);

    MenuBarPanelModel& model() { return *m_model; }
    QLineEdit* searchField() const { return m_search; }
    QList<PanelRow*> toolRows() const { return m_toolRows; }
    QList<PanelRow*> recentRows() const { return m_recentRows; }
    QList<PanelRow*> footerRows() const { return m_footerRows; }

    // The tray icon: two overlapping up-chevrons, 18 × 18, in `color`, with
    // a thin edge in `outline` when one is given.
    static QIcon icon(const QColor& color, const std::optional<QColor>& outline = std::nullopt);
    // The tray icon for a desktop panel of colour `panel`: white on a dark
    // panel, near-black on a light one. Where the panel's colour is unknown,
    // white with a dark edge, which shows on either.
    static QIcon trayIcon(const std::optional<QColor>& panel = std::nullopt);
    // The panel's colour behind a tray icon, from a picture of the icon's
    // place on screen: its corners, where the chevrons never reach. Nothing
    // when they disagree (a picture or a gradient behind the icon).
    static std::optional<QColor> panelColour(const QImage& iconArea);

    // Where a panel of `size` opens for a tray icon at `icon` (invalid when the
    // tray does not say) clicked with the pointer at `pointer`: beside the icon,
    // inside `area`, and never over the icon or under the pointer, so that a
    // second click on the icon never lands on a row of the panel.
    static QPoint placement(const QSize& size, const QRect& icon, const QPoint& pointer, const QRect& area);

    // True when the panel closed within the last moments: a click on the tray
    // icon closes the open panel (the click outside hides the popup) before the
    // icon reports it, and must not open it again.
    bool closedJustNow() const;

    // Puts the keyboard focus into the search field.
    void focusSearch();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void showRecentFiles();

    MenuBarPanelModel* m_model;
    QLineEdit* m_search = nullptr;
    QToolButton* m_clear = nullptr;
    QLabel* m_hint = nullptr;
    QVBoxLayout* m_tools = nullptr;
    QWidget* m_recentSection = nullptr;
    QVBoxLayout* m_recent = nullptr;
    QList<PanelRow*> m_toolRows;
    QList<PanelRow*> m_recentRows;
    QList<PanelRow*> m_footerRows;
    QElapsedTimer m_hidden;
};

} // namespace orlentis
