// The buttons of the recorder's record control: white semibold text on a
// capsule filled with the button's tint (lighter while pressed, faint while
// disabled) with a soft shadow of the tint beneath.
#pragma once

#include <QColor>
#include <QPushButton>

namespace orlentis {

class CapsuleButton : public QPushButton {
    Q_OBJECT

public:
    explicit CapsuleButton(QWidget* parent = nullptr);

    void setTint(const QColor& tint);
    const QColor& tint() const { return m_tint; }
    // A white dot before the text (the Record button).
    void setLeadingDot(bool dot);
    // A symbol before the text.
    void setSymbol(const QString& symbolName);
    // Text after the main text at 70 % opacity (a shortcut).
    void setTrailingText(const QString& text);
    const QString& trailingText() const { return m_trailing; }
    void setMinimumCapsuleWidth(int width);

    // The record control's tints: red (record, stop, resume) and grey (cancel, pause).
    static QColor recordTint() { return QColor(255, 59, 48); }
    static QColor secondaryTint() { return QColor(142, 142, 147); }
    // Makes this the recording's pause button: "Pause" while it runs,
    // "Resume" on red while it is paused.
    void setPauseLook(bool paused);

    // The capsule's fill opacity: disabled wins over pressed.
    static double fillOpacity(bool enabled, bool pressed);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont labelFont() const;
    int contentWidth() const;

    QColor m_tint = QColor(255, 59, 48);
    bool m_dot = false;
    QString m_symbol;
    QString m_trailing;
    int m_minimumWidth = 0;
};

} // namespace orlentis
