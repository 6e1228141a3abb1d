// The shortcut recorder field's display rules and their drawing.
#include "ShortcutField.h"

#include <QFontDatabase>

namespace orlentis {

ShortcutField::Appearance ShortcutField::appearance(const std::optional<KeyCombo>& shortcut, bool isRecording,
    bool isTaken, bool isActive)
{
    Appearance a;
    if (isRecording)
        a.text = QStringLiteral("Type shortcut…");
    else if (!shortcut)
        a.text = QStringLiteral("None");
    else
        a.text = shortcut->display();

    if (isRecording)
        a.colour = Colour::accent;
    else if (isTaken)
        a.colour = Colour::red;
    else if (shortcut && isActive)
        a.colour = Colour::primary;
    else
        a.colour = Colour::tertiary;

    a.strikethrough = isTaken && !isRecording;
    a.tinted = isRecording;
    // On X a combination is refused because the desktop (its window manager
    // or a program of the session) holds it.
    a.toolTip = isTaken ? QStringLiteral("Used by your desktop. Click to choose another.")
                        : QStringLiteral("Click to change");
    return a;
}

ShortcutField::ShortcutField(QWidget* parent)
    : QPushButton(parent)
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Wide enough for the longer combinations ("Ctrl+Alt+Super+→").
    setMinimumWidth(std::max(120, fontMetrics().horizontalAdvance(QStringLiteral("Ctrl+Alt+Shift+Super+→")) + 24));
    // It takes the focus like any button, so Space or Return starts
    // recording; the keys typed then go to the recording, not the field.
    setState(std::nullopt, false, false, true);
}

void ShortcutField::setState(const std::optional<KeyCombo>& shortcut, bool isRecording, bool isTaken, bool isActive)
{
    m_current = appearance(shortcut, isRecording, isTaken, isActive);
    setText(m_current.text);
    setToolTip(m_current.toolTip);

    QFont f = font();
    f.setStrikeOut(m_current.strikethrough);
    setFont(f);

    QPalette p = parentWidget() ? parentWidget()->palette() : QPalette();
    const QColor accent = p.color(QPalette::Highlight);
    QColor text = p.color(QPalette::ButtonText);
    switch (m_current.colour) {
    case Colour::accent:
        text = accent;
        break;
    case Colour::red:
        text = QColor(0xd7, 0x26, 0x1e);
        break;
    case Colour::primary:
        break;
    case Colour::tertiary:
        text.setAlphaF(0.4);
        break;
    }
    p.setColor(QPalette::ButtonText, text);
    if (m_current.tinted) {
        QColor tint = accent;
        tint.setAlphaF(0.18);
        const QColor base = p.color(QPalette::Button);
        p.setColor(QPalette::Button,
            QColor::fromRgbF(base.redF() * (1 - tint.alphaF()) + tint.redF() * tint.alphaF(),
                base.greenF() * (1 - tint.alphaF()) + tint.greenF() * tint.alphaF(),
                base.blueF() * (1 - tint.alphaF()) + tint.blueF() * tint.alphaF()));
    }
    setPalette(p);
}

} // namespace orlentis
