// The inspector column.
#include "EditorUI/inspector/EditorInspector.h"

#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/KeyboardFocus.h"
#include "OrlentisUI/Symbols.h"
#include "inspector/AudioPanel.h"
#include "inspector/BackgroundPanel.h"
#include "inspector/CameraPanel.h"
#include "inspector/ExportPanel.h"
#include "inspector/PointerPanel.h"
#include "inspector/TranscriptPanel.h"
#include "inspector/ZoomPanel.h"

#include <QApplication>
#include <QAbstractButton>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orlentis {

namespace {

// A section's symbol in a 36-point square, on an accent tint when chosen.
class SectionButton : public QAbstractButton {
public:
    SectionButton(const QString& title, const QString& symbol, QWidget* parent)
        : QAbstractButton(parent)
        , m_symbol(symbol)
    {
        // The title appears nowhere in the painting, so the tool tip gives it to the user and the
        // accessible name to a screen reader.
        setToolTip(title);
        setAccessibleName(title);
        // Without this, setChecked would do nothing and toggled would not be sent, and the column
        // relies on both.
        setCheckable(true);
        setFixedSize(36, 36);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // The base class paints nothing for a button, so the tint, the symbol and the focus ring are
    // all drawn here, in that order from back to front.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = palette().color(QPalette::Highlight);
        if (isChecked()) {
            // A copy takes the opacity, because the accent is used again below for the symbol at
            // full strength.
            QColor tint = accent;
            tint.setAlphaF(0.18);
            QPainterPath square;
            square.addRoundedRect(QRectF(rect()), 8, 8);
            painter.fillPath(square, tint);
        }
        const QColor ink = isChecked() ? accent : palette().color(QPalette::PlaceholderText);
        // The 8-point margin on each side leaves 36 − 16 = 20 points in each direction for the
        // symbol.
        symbolIcon(m_symbol, ink).paint(&painter, rect().adjusted(8, 8, -8, -8));
        paintFocusRing(painter, this, QRectF(rect()), 8);
    }

private:
    QString m_symbol;
};

} // namespace

namespace EditorInspector {

QString title(Section section)
{
    switch (section) {
    case Section::background:
        return QStringLiteral("Background");
    case Section::zoom:
        return QStringLiteral("Zoom");
    case Section::camera:
        return QStringLiteral("Camera");
    case Section::audio:
        return QStringLiteral("Audio");
    case Section::transcript:
        return QStringLiteral("Transcript");
    case Section::pointer:
        return QStringLiteral("Pointer");
    case Section::export_:
        return QStringLiteral("Export");
    }
    // A section without a case above gets an empty title. With no default label, a compiler that
    // checks enum switches can report the missing case.
    return {};
}

// The column hands this name to SectionButton, which passes it to symbolIcon when painting. A new
// section needs an entry here as well as in title().
QString symbol(Section section)
{
    switch (section) {
    case Section::background:
        return QStringLiteral("paintpalette");
    case Section::zoom:
        return QStringLiteral("viewfinder");
    case Section::camera:
        return QStringLiteral("person.crop.square");
    case Section::audio:
        return QStringLiteral("waveform");
    case Section::transcript:
        return QStringLiteral("captions.bubble");
    case Section::pointer:
        return QStringLiteral("cursorarrow");
    case Section::export_:
        return QStringLiteral("square.and.arrow.up");
    }
    return {};
}

} // namespace EditorInspector

// The panel of the model's current section is made directly, with m_shown already naming that
// section. The closing showSection() call therefore only sets the marks and returns before it
// would replace the panel.
InspectorColumn::InspectorColumn(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_shown(model.inspectorSection())
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* bar = new QWidget;
    bar->setFixedWidth(52);
    auto* buttons = new QVBoxLayout(bar);
    buttons->setContentsMargins(0, 12, 0, 12);
    buttons->setSpacing(8);
    // m_buttons is filled in the order of allSections(). sectionButton() and showSection() match
    // the two lists by index, so this order must stay the same.
    for (Section section : EditorInspector::allSections()) {
        auto* button = new SectionButton(EditorInspector::title(section), EditorInspector::symbol(section), bar);
        // Toggled, not clicked: a screen reader's toggle action switches too.
        // The marks follow the model, so the chosen button cannot be unmarked.
        connect(button, &QAbstractButton::toggled, this, [this, section, button](bool checked) {
            // A click on the chosen button unmarks it while the model still names its section, so
            // it is marked again. When another section is chosen, showSection() unmarks the old
            // button only after the model names the new one, so the second test fails and the
            // button stays unmarked.
            if (checked)
                m_model.setInspectorSection(section);
            else if (m_model.inspectorSection() == section)
                button->setChecked(true);
        });
        buttons->addWidget(button, 0, Qt::AlignHCenter);
        m_buttons << button;
    }
    buttons->addStretch(1);
    row->addWidget(bar);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    row->addWidget(divider);
    auto* area = new QWidget;
    m_panelArea = new QVBoxLayout(area);
    m_panelArea->setContentsMargins(0, 0, 0, 0);
    row->addWidget(area, 1);

    connect(&model, &EditorModel::inspectorSectionChanged, this, &InspectorColumn::showSection);
    m_panel = makePanel(m_shown, m_model);
    m_panelArea->addWidget(m_panel);
    showSection();
}

// The panel is made without a parent. The caller puts it into m_panelArea, whose widget then owns
// it.
QWidget* InspectorColumn::makePanel(Section section, EditorModel& model)
{
    QWidget* panel = nullptr;
    switch (section) {
    case Section::background:
        panel = new BackgroundPanel(model);
        break;
    case Section::zoom:
        panel = new ZoomPanel(model);
        break;
    case Section::camera:
        panel = new CameraPanel(model);
        break;
    case Section::audio:
        panel = new AudioPanel(model);
        break;
    case Section::transcript:
        // Returned before the read-only step below, so this panel stays enabled as a whole. The
        // export panel does the same.
        return new TranscriptPanel(model);
    case Section::pointer:
        panel = new PointerPanel(model);
        break;
    case Section::export_:
        return new ExportPanel(model);
    }
    // A section without a case gets an empty widget, so the callers can use the result without a
    // null check.
    if (!panel)
        return new QWidget;
    // A recording open read-only (another Orlentis edits it) shows its
    // settings without offering to change them; it still exports, and its
    // captions still export from the transcript panel.
    panel->setEnabled(!model.isReadOnly());
    return panel;
}

QAbstractButton* InspectorColumn::sectionButton(Section section) const
{
    // For a section that is not in the list indexOf gives −1, and value() turns that into a null
    // pointer instead of reading outside the list.
    return m_buttons.value(int(EditorInspector::allSections().indexOf(section)));
}

void InspectorColumn::showSection()
{
    const Section section = m_model.inspectorSection();
    const QList<Section> sections = EditorInspector::allSections();
    // The marks are set before the early return below, so they match the model even when the panel
    // stays.
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setChecked(sections[i] == section);
    if (section == m_shown && m_panel)
        return;
    // The old panel goes with all its view state; the new one starts afresh.
    QWidget* focus = QApplication::focusWidget();
    // This must be asked before the delete: afterwards the focused control may be gone, and its
    // pointer must not be used. Only the yes or no is kept.
    const bool focusInPanel = m_panel && focus && m_panel->isAncestorOf(focus);
    // Deleting the panel also takes it out of the layout, so the new one does not share the area
    // with it.
    delete m_panel;
    m_shown = section;
    m_panel = makePanel(section, m_model);
    m_panelArea->addWidget(m_panel);
    // The control with the focus went with its panel: the new panel takes it.
    if (focusInPanel) {
        m_panel->show(); // the layout would show it only later
        focusFirstControl(m_panel);
    }
}

} // namespace orlentis
