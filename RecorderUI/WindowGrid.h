// The middle of the recorder page in window mode: every capturable window as
// a tile, in the order the source listing gives, in columns of 180 to 260
// points that adapt to the width; a click on a tile chooses that window. From
// the keyboard one tile is a Tab stop (the one last focused, else the chosen
// window's, else the first), the arrows move between tiles and Space or
// Return chooses. With no window, "No windows" and what to do about it.
#pragma once

#include "RecorderKit/CaptureSources.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QWidget>
#include <functional>

class QLabel;
class QScrollArea;
class QStackedLayout;

namespace orlentis {

class RecorderModel;
class RovingTabStop;
class WindowTile;

class WindowGrid : public QWidget {
    Q_OBJECT

public:
    using IconLookup = std::function<QImage(const WindowInfo&)>;

    // `iconFor`: the application icon of a window; the default reads the
    // window's own icon from the X server.
    explicit WindowGrid(RecorderModel& model, IconLookup iconFor = {}, QWidget* parent = nullptr);

    const QList<WindowTile*>& tiles() const { return m_tiles; }
    bool showsEmptyState() const;

    // Columns of 180 to 260 points with 16 between them, in `width` less the 4-point border.
    static int columnCount(int width);
    static int columnWidth(int width);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void layoutTiles();

    RecorderModel& m_model;
    IconLookup m_iconFor;
    QHash<uint32_t, QImage> m_icons;
    QStackedLayout* m_stack;
    QScrollArea* m_scroll;
    QWidget* m_canvas;
    QWidget* m_empty;
    QLabel* m_emptyTitle = nullptr;
    QLabel* m_emptyDescription = nullptr;
    QList<WindowTile*> m_tiles;
    RovingTabStop* m_keys;
};

} // namespace orlentis
