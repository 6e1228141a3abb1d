// The Zoom panel.
#include "inspector/ZoomPanel.h"

#include "OrlentisUI/AccessibleNames.h"
#include "OrlentisUI/KeyboardFocus.h"
#include "OrlentisUI/PageParts.h"
#include "OrlentisUI/RovingTabStop.h"
#include "OrlentisUI/Symbols.h"
#include "EditorUI/ControlRanges.h"
#include "inspector/CommitSlider.h"
#include "inspector/InspectorSegments.h"
#include "EditorUI/views/TimeText.h"
#include "inspector/InspectorTexts.h"
#include "OrlentisCore/NumberText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace orlentis {

namespace {

// One zoom in the list; a click selects it. The selected row is tinted;
// the focused one shows the focus ring.
class ZoomRow : public QWidget {
public:
    // The selected look is fixed at construction; a change of selection reaches the list through
    // rebuildRows, which makes new rows. Text and scale are joined into one accessible name, so
    // the row reads as a single list item.
    ZoomRow(const QString& text, const QString& scale, bool selected, std::function<void()> select, QWidget* parent)
        : QWidget(parent)
        , m_select(std::move(select))
    {
        setAccessibleRole(this, QAccessible::ListItem);
        // A click can focus the row, but this policy does not make it a Tab stop. The panel hands
        // its rows to m_rowKeys for keyboard movement.
        setFocusPolicy(Qt::ClickFocus);
        setAccessibleName(text + QLatin1Char(' ') + scale);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(6, 2, 6, 2);
        auto* icon = new QLabel;
        icon->setPixmap(symbolIcon(QStringLiteral("plus.viewfinder"), palette().color(QPalette::Highlight)).pixmap(16, 16));
        row->addWidget(icon);
        auto* label = new QLabel(text);
        label->setObjectName(QStringLiteral("zoomText"));
        row->addWidget(label);
        row->addStretch(1);
        auto* scaleLabel = new QLabel(scale);
        scaleLabel->setObjectName(QStringLiteral("zoomScale"));
        useSecondaryStyle(scaleLabel);
        row->addWidget(scaleLabel);
        if (selected) {
            // Without this the widget would not paint its Window colour, and the tint set below
            // would not show.
            setAutoFillBackground(true);
            QPalette tinted = palette();
            QColor tint = tinted.color(QPalette::Highlight);
            tint.setAlphaF(0.12);
            tinted.setColor(QPalette::Window, tint);
            setPalette(tinted);
        }
        // ZoomRow is private to this file, so the property lets code that holds the row as a plain
        // QWidget read its state.
        setProperty("selected", selected);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The click counts on release and only inside the row, so dragging off before letting go
        // cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_select();
    }

    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintFocusRing(painter, this, QRectF(rect()), 5);
    }

    void focusInEvent(QFocusEvent* event) override
    {
        QWidget::focusInEvent(event);
        // The ring is drawn only in paintEvent, so gaining or losing the focus has to ask for a
        // repaint.
        update();
    }

    void focusOutEvent(QFocusEvent* event) override
    {
        QWidget::focusOutEvent(event);
        update();
    }

private:
    std::function<void()> m_select;
};

} // namespace

// The start is converted with outputTimeOrNext, while the length is the segment's own end minus
// start: a zoom from 12.0 to 15.0 reads "3.0 s" whatever its start converts to.
QString ZoomPanel::rowText(const EditModel& edit, const ZoomSegment& zoom)
{
    return timeText(edit.outputTimeOrNext(zoom.start)) + QString::fromUtf8(" · ")
        + decimalText(zoom.end - zoom.start, 1) + QStringLiteral(" s");
}

ZoomPanel::ZoomPanel(EditorModel& model, QWidget* parent)
    : InspectorForm(model, parent)
{
    FormSection* zoom = addSection(QStringLiteral("Zoom"));
    m_add = wideButton(QStringLiteral("Add Zoom at Playhead"), QStringLiteral("plus.viewfinder"));
    connect(m_add, &QPushButton::clicked, this, [this] { this->model().commands().addZoom(this->model().currentTime()); });
    zoom->addRow(m_add);
    m_hint = noteLabel(QStringLiteral("Or click the zoom lane at the bottom of the timeline."));
    zoom->addRow(m_hint);
    m_rowsHolder = new QWidget;
    auto* rows = new QVBoxLayout(m_rowsHolder);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    zoom->addRow(m_rowsHolder);
    m_rowKeys = new RovingTabStop(this);
    m_rowKeys->choose = [this](int index) {
        // m_rowZooms runs parallel to m_rows, so a row's index finds its zoom; an index beyond the
        // list is ignored.
        if (index < m_rowZooms.size())
            this->model().commands().selectZoom(m_rowZooms.at(index));
    };

    m_selected = addSection(QStringLiteral("Selected Zoom"));
    m_scale = new CommitSlider(QStringLiteral("Zoom"), controlRange::zoom, factorText);
    connect(m_scale, &CommitSlider::commit, this, [this](double v) {
        this->model().commands().setZoomScale(v, QStringLiteral("Change Zoom"));
    });
    m_selected->addRow(m_scale);
    m_focus = InspectorSegments::bound<bool>(
        QStringLiteral("Focus"), {true, false},
        [](const bool& follows) { return follows ? QStringLiteral("Follow Pointer") : QStringLiteral("Fixed Point"); },
        [this] {
            // Looked up afresh at each call, because the selection can be empty or name a zoom the
            // edit no longer has. Either case yields false, and refresh() hides the section then.
            const auto z = this->model().selectedZoom() ? this->model().commands().zoom(*this->model().selectedZoom()) : std::nullopt;
            return z && z->focus.kind == ZoomSegment::Focus::Kind::followPointer;
        },
        [this](const bool& follows) { this->model().commands().setZoomFollowsPointer(follows, QStringLiteral("Change Zoom Focus")); });
    m_focus->setMinimumWidth(220);
    m_selected->addRow(QStringLiteral("Focus"), m_focus);
    m_delete = wideButton(QStringLiteral("Delete Zoom"), QStringLiteral("trash"));
    connect(m_delete, &QPushButton::clicked, this, [this] { this->model().commands().deleteSelection(); });
    m_selected->addRow(m_delete);

    connect(&model, &EditorModel::editChanged, this, &ZoomPanel::refresh);
    connect(&model, &EditorModel::selectedZoomChanged, this, &ZoomPanel::refresh);
    // Fills the panel once for the state that exists before the first signal. It must come after
    // all the widgets are made, since refresh() uses them.
    refresh();
}

QList<QWidget*> ZoomPanel::rows() const
{
    return m_rows;
}

// Replaces all rows with new ones from the edit, carrying the Tab stop and the focus over by zoom
// id, since a row's index may change when zooms are added or deleted.
void ZoomPanel::rebuildRows()
{
    // The focus stays on the rows, on the same zoom where it is still there.
    const int focused = m_rowKeys->focusedIndex();
    // Read before the lists are cleared. With no focused row the Tab stop's zoom is kept instead,
    // and value() turns an index out of range into a null id, which matches nothing below.
    const QUuid kept = m_rowZooms.value(focused >= 0 ? focused : m_rowKeys->tabStopIndex());
    // Clicking a row can lead here through selectedZoomChanged while that row's mouseReleaseEvent
    // is still running, so the old rows must not be destroyed on the spot.
    discardLater(m_rows);
    m_rowZooms.clear();
    const EditModel& edit = model().edit();
    const std::optional<QUuid> selected = model().selectedZoom();
    int stop = -1;
    for (const ZoomSegment& zoom : edit.zooms) {
        // The row's callback captures this copy and not the loop's reference, which would not
        // outlive a change of the edit's list.
        const QUuid id = zoom.id;
        auto* row = new ZoomRow(
            rowText(edit, zoom), factorText(zoom.scale), selected == id,
            [this, id] { model().commands().selectZoom(id); }, m_rowsHolder);
        m_rowsHolder->layout()->addWidget(row);
        // The kept zoom wins over the selected one in either order. With the selected zoom in row
        // 0 and the kept one in row 2, stop becomes 0 and then 2; the other way round it is set to
        // 0 and the selected row leaves it. If neither is found it stays -1.
        if ((!kept.isNull() && id == kept) || (stop < 0 && selected == id))
            stop = int(m_rows.size());
        m_rows << row;
        m_rowZooms << id;
    }
    // The last argument is true only if a row had the focus before the rebuild, so an edit made
    // elsewhere does not pull the focus into the list.
    m_rowKeys->setItems(m_rows, stop, focused >= 0);
}

void ZoomPanel::refresh()
{
    const EditModel& edit = model().edit();
    m_hint->parentWidget()->setVisible(edit.zooms.isEmpty());
    rebuildRows();
    m_rowsHolder->parentWidget()->setVisible(!edit.zooms.isEmpty());
    const std::optional<QUuid> selected = model().selectedZoom();
    // A selected id alone is not enough: the zoom must still be in the edit. Otherwise the section
    // is hidden and the controls below are left untouched.
    const std::optional<ZoomSegment> zoom = selected ? model().commands().zoom(*selected) : std::nullopt;
    m_selected->setVisible(zoom.has_value());
    if (!zoom)
        return;
    m_scale->setValue(zoom->scale);
    // The segments take no value here; they read the focus again through the getter given to
    // bound().
    m_focus->refresh();
    m_selected->setFooter(zoom->focus.kind == ZoomSegment::Focus::Kind::followPointer
            ? QStringLiteral("The zoom follows the pointer, smoothed so small movements don't shake the picture.")
            : QStringLiteral("Click the preview to choose what to zoom in on."));
}

} // namespace orlentis
