// The application's own windows hidden while an area is chosen or a
// recording runs (X11 cannot leave them out of the screen's picture), with
// where each was, so that each comes back to its place.
#pragma once

#include <QList>
#include <QPointer>
#include <QRect>

class QWidget;

namespace orlentis {

class WindowHider {
public:
    struct HiddenWindow {
        QPointer<QWidget> window;
        QRect geometry; // without the window manager's frame
    };

    // Hides those of `windows` that are visible, keeping where each was.
    // Windows hidden earlier and not restored since stay in the list: one
    // shown again meanwhile (a paused recording) is hidden anew, and comes
    // back where it was last. Returns whether a window was hidden now.
    bool hide(const QList<QWidget*>& windows);
    // Shows the hidden windows again where they were, and forgets them.
    void restore();
    const QList<HiddenWindow>& hidden() const { return m_hidden; }

private:
    QList<HiddenWindow> m_hidden;
};

} // namespace orlentis
