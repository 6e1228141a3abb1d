// The area selector on the screens: one overlay per screen, dimmed, on which
// the user drags the rectangle to record; Escape cancels. It answers exactly
// once: with the rectangle, or with nothing when cancelled, when there is no
// screen, when a screen goes away while selecting, or when it is destroyed
// before an answer.
#pragma once

#include "RecorderUI/OverlayPanel.h"
#include "RecorderUI/AreaSelector.h"

#include <QList>
#include <QObject>
#include <QScreen>
#include <QPointer>
#include <QPromise>

class QScreen;

namespace orlentis {

class AreaSelectionView;

class ScreenAreaSelector : public QObject, public AreaSelector {
    Q_OBJECT

public:
    using DisplayIDOf = std::function<std::optional<uint32_t>(QScreen*)>;

    // `displayIDOf` names a screen's display; the default asks the capture engine.
    explicit ScreenAreaSelector(DisplayIDOf displayIDOf = {});
    ~ScreenAreaSelector() override;

    QFuture<std::optional<AreaSelection>> run() override;

    // Hides the panels and answers: nothing when `screen` or `rect` is absent
    // or the screen has no display id. Only the first call answers.
    void finish(QScreen* screen, const std::optional<QRectF>& rect);

    const QList<QPointer<OverlayPanel>>& panels() const { return m_panels; }
    AreaSelectionView* viewOn(QScreen* screen) const;

private:
    void makeKey(OverlayPanel* panel);

    DisplayIDOf m_displayIDOf;
    QList<QPointer<OverlayPanel>> m_panels;
    QList<QScreen*> m_screens;
    std::optional<QPromise<std::optional<AreaSelection>>> m_promise;
};

} // namespace orlentis
