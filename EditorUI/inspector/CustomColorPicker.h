// A colour well ("Custom Color") that hands the chosen colour to its caller
// 0.4 seconds after the last change, so dragging through the colour dialog
// costs one commit. Only the latest waiting commit can still happen; it also
// happens when the well is gone by then, so the caller's commit must not rely
// on the well's owner (it holds the model, not the panel). It is a button:
// a click or Space opens the colour dialog (Return too, as on every button).
#pragma once

#include "EditorKit/Background.h"

#include <QColor>
#include <QPointer>
#include <QAbstractButton>
#include <chrono>
#include <functional>
#include <optional>

class QColorDialog;
class QTimer;

namespace orlentis {

// An sRGB colour with alpha 1, whatever the colour's own opacity; none for an
// invalid colour or one outside the sRGB gamut.
std::optional<RGBA> rgbaFromColor(const QColor& color);

class CustomColorPicker : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds commitDelay {400};

    CustomColorPicker(std::function<void(const RGBA&)> commit, QWidget* parent = nullptr);
    ~CustomColorPicker() override;

    // The caller's colour; none when it has none to show.
    void setColor(const std::optional<RGBA>& color);
    std::optional<RGBA> color() const { return m_color; }
    // The draft, else the caller's colour, else white.
    QColor shownColor() const;
    bool isWaiting() const { return !m_pending.isNull(); }

    // A colour picked in the well (the dialog's changes arrive here).
    void pick(const QColor& color);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openDialog();

    std::function<void(const RGBA&)> m_commit;
    std::optional<RGBA> m_color;
    std::optional<QColor> m_draft;
    QPointer<QTimer> m_pending;
    QPointer<QColorDialog> m_dialog;
};

} // namespace orlentis
