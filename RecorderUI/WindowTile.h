// One window of the window grid: its thumbnail in a rounded box (outlined
// in the accent colour when it is the chosen window), and beneath it the
// application's icon and the window's title on one line. A click anywhere
// on the tile chooses the window; its grid works the tiles from the keyboard
// (RovingTabStop). It shows the focus with the focus ring.
#pragma once

#include "RecorderKit/CaptureSources.h"

#include <QImage>
#include <QWidget>
#include <functional>

namespace orlentis {

class WindowTile : public QWidget {
    Q_OBJECT

public:
    static constexpr int thumbnailHeight = 120;
    static constexpr int spacing = 8;

    WindowTile(WindowInfo window, QImage thumbnail, QImage icon, bool selected, QWidget* parent = nullptr);

    const WindowInfo& window() const { return m_window; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void setThumbnail(const QImage& thumbnail);
    const QImage& thumbnail() const { return m_thumbnail; }
    bool hasIcon() const { return !m_icon.isNull(); }
    // The title as drawn, cut to the tile's width.
    QString shownTitle() const;

    std::function<void()> onClick;

    QSize sizeHint() const override;
    int heightForWidth(int width) const override;
    bool hasHeightForWidth() const override { return true; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int captionHeight() const;

    WindowInfo m_window;
    QImage m_thumbnail;
    QImage m_icon;
    bool m_selected;
};

} // namespace orlentis
