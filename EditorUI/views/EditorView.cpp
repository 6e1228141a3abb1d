/*
 * Lays out the editor window's content and shows the model's alerts. EditorView stacks the
 * banners, preview, transport bar and timeline in a column, with the inspector at a fixed width to
 * the right. In PreviewArea, arrange() is the one place that positions the picture and decides
 * which overlays show; it runs on every resize and whenever the edit, the selected zoom or the
 * current time changes. The player and both overlays are children of the picture, so its rounded
 * mask cuts them too.
 */
#include "EditorUI/views/EditorView.h"

#include "EditorUI/EditorModel.h"
#include "views/PlayKey.h"
#include "views/PreviewGeometry.h"
#include "views/PreviewOverlays.h"
#include "views/RecordingNoticeBanner.h"
#include "views/TimelineStrip.h"
#include "views/TransportBar.h"
#include "OrlentisUI/KeyboardFocus.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace orlentis {
namespace {

QFrame* divider(Qt::Orientation orientation, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// Clips its children to a rounded rectangle.
class RoundedPicture : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The mask is in the widget's own coordinates and does not stretch with it, so it is rebuilt
    // for each new size.
    void resizeEvent(QResizeEvent*) override
    {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

} // namespace

// --- PreviewArea ------------------------------------------------------------------

PreviewArea::PreviewArea(EditorModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_picture(new RoundedPicture(this))
    , m_backing(new QWidget(this))
    , m_player(new PlayerPreview(model.player(), m_picture))
    , m_zoomOverlay(new ZoomFocusOverlay(model, m_picture))
    , m_cameraOverlay(new CameraDragOverlay(model, m_picture))
    , m_viewSizeSettle(new QTimer(this))
{
    // Lets the layout shrink the preview almost to nothing; the picture is fitted to whatever is
    // left.
    setMinimumSize(1, 1);
    // Where the editor opens with the focus: Space plays here.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Preview"));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor(0, 0, 0, 64));
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 4);
    // The shadow goes on a plain backing widget: an effect on the picture
    // itself would ignore its rounded mask.
    m_backing->setObjectName(QStringLiteral("previewShadow"));
    // The shadow is cast by what the widget paints; without a filled background there would be
    // none.
    m_backing->setAutoFillBackground(true);
    m_backing->setGraphicsEffect(shadow);
    // Created after the picture, the backing would otherwise lie on top of it.
    m_backing->lower();
    // Each start() restarts the 200 ms wait, so dragging the window's edge reports one size to the
    // model at the end instead of one per step.
    m_viewSizeSettle->setSingleShot(true);
    m_viewSizeSettle->setInterval(200);
    connect(m_viewSizeSettle, &QTimer::timeout, this, [this] {
        // The model is told device pixels: a picture of 800 by 450 at ratio 2 is reported as 1600
        // by 900.
        m_model.setPreviewViewSize((QSizeF(m_picture->size()) * devicePixelRatioF()).toSize());
    });
    for (auto signal : {&EditorModel::editChanged, &EditorModel::selectedZoomChanged, &EditorModel::currentTimeChanged})
        connect(&m_model, signal, this, &PreviewArea::arrange);
}

CameraDragOverlay* PreviewArea::cameraOverlay() const
{
    // A hidden overlay is reported as none. isVisible() is also false while the window itself is
    // not shown.
    return m_cameraOverlay->isVisible() ? m_cameraOverlay : nullptr;
}

ZoomFocusOverlay* PreviewArea::zoomOverlay() const
{
    return m_zoomOverlay->isVisible() ? m_zoomOverlay : nullptr;
}

void PreviewArea::resizeEvent(QResizeEvent*)
{
    arrange();
}

void PreviewArea::paintEvent(QPaintEvent*)
{
    // The page behind the picture, to the window's edges.
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Dark));
    paintFocusRing(painter, this, QRectF(rect()), 6);
}

void PreviewArea::keyPressEvent(QKeyEvent* event)
{
    if (playsOrPauses(event)) {
        m_model.togglePlay();
        return;
    }
    // The base class ignores the keys it does not use, which passes them on to the parent widget.
    QWidget::keyPressEvent(event);
}

void PreviewArea::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // The focus ring is drawn in paintEvent(), so gaining or losing the focus needs a repaint.
    update();
}

void PreviewArea::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void PreviewArea::arrange()
{
    const QSizeF canvas = m_model.edit().canvasSize(m_model.manifest().source.pixelSize);
    const QSizeF shown = PreviewGeometry::fittedSize(size(), canvas);
    // Centres the fitted picture. In an area of 1000 by 600, a fitted size of 1000 by 562.5 is
    // placed at y = 19 with a height of 563; the size never drops below 1 by 1.
    const QRect frame(QPoint(qRound((width() - shown.width()) / 2), qRound((height() - shown.height()) / 2)),
        shown.toSize().expandedTo(QSize(1, 1)));
    // Must be compared before setGeometry() below, after which the two sizes would be equal and
    // the timer would never start.
    if (frame.size() != m_picture->size())
        m_viewSizeSettle->start();
    m_picture->setGeometry(frame);
    // Inset by 2 so that the square backing stays hidden behind the rounded picture: its corner is
    // about 5.7 from the centre of the corner's circle, inside the radius of 6.
    m_backing->setGeometry(frame.adjusted(2, 2, -2, -2));
    m_player->setGeometry(m_picture->rect());
    m_player->setPlayer(m_model.player());

    const std::optional<QUuid> selected = m_model.selectedZoom();
    // The selected id may no longer name a zoom; the overlay is then hidden, as it is for a zoom
    // whose focus is not a point.
    const std::optional<ZoomSegment> zoom = selected ? m_model.commands().zoom(*selected) : std::nullopt;
    const bool focusable = zoom && zoom->focus.kind == ZoomSegment::Focus::Kind::point;
    m_zoomOverlay->setVisible(focusable);
    if (focusable)
        m_zoomOverlay->layoutIn(m_picture->size());

    const auto camera = m_model.manifest().tracks.find(QStringLiteral("camera"));
    // A camera track without a host start time counts as not recorded, so no bubble can be dragged
    // for it.
    const bool recorded = camera != m_model.manifest().tracks.end() && camera->hostStart.has_value();
    const bool bubble = recorded && m_model.edit().camera.visible;
    m_cameraOverlay->setVisible(bubble);
    if (bubble) {
        m_cameraOverlay->layoutIn(m_picture->size());
        // Keeps the bubble above the zoom overlay, so that it gets the mouse where the two
        // overlap.
        m_cameraOverlay->raise();
    }
}

// --- EditorView ----------------------------------------------------------------------

EditorView::EditorView(EditorModel& model, QWidget* inspector, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_preview(new PreviewArea(model, this))
    , m_transport(new TransportBar(model, this))
    , m_timeline(new TimelineStrip(model, this))
{
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (m_model.isReadOnly()) {
        // Says why nothing here changes the recording, for as long as the window is open.
        auto* banner = new QLabel(QStringLiteral("Read-only: this recording is open in another Orlentis."), this);
        banner->setObjectName(QStringLiteral("readOnlyBanner"));
        banner->setAlignment(Qt::AlignCenter);
        banner->setContentsMargins(8, 6, 8, 6);
        banner->setStyleSheet(QStringLiteral("#readOnlyBanner { background: rgba(230, 160, 40, 0.25); }"));
        column->addWidget(banner);
    }
    // What happened while it was recorded (why it stopped, a device gone),
    // where the user sees it on opening; absent when nothing did.
    m_notice = new RecordingNoticeBanner(m_model.manifest(), m_model.recordedLength(), this);
    column->addWidget(m_notice);
    // The only stretch in the column: the preview takes all the spare height and the other rows
    // keep theirs.
    column->addWidget(m_preview, 1);
    column->addWidget(divider(Qt::Horizontal, this));
    auto* bar = new QVBoxLayout;
    bar->setContentsMargins(16, 8, 16, 8);
    bar->addWidget(m_transport);
    column->addLayout(bar);
    auto* strip = new QVBoxLayout;
    strip->setContentsMargins(0, 0, 0, 14);
    strip->addWidget(m_timeline);
    column->addLayout(strip);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addLayout(column, 1);
    row->addWidget(divider(Qt::Vertical, this));
    // An empty widget keeps the column's width when no inspector is given.
    if (!inspector)
        inspector = new QWidget(this);
    // From here the view owns the inspector and deletes it with its other children.
    inspector->setParent(this);
    inspector->setFixedWidth(inspectorWidth);
    row->addWidget(inspector);

    // The window opens with the focus on the preview.
    setFocusProxy(m_preview);

    connect(&m_model.alerts(), &EditorAlerts::changed, this, &EditorView::showAlert);
    // Shows a message that was already waiting before the signal was connected.
    showAlert();
}

// Brings the box in line with the alerts' current message: closes it when there is none, creates
// it when needed, and otherwise refreshes the one already open.
void EditorView::showAlert()
{
    const std::optional<EditorAlert> alert = m_model.alerts().current();
    if (!alert) {
        if (m_alert)
            m_alert->close();
        return;
    }
    // One box per message, the oldest first; messages queued behind it wait
    // until it is dismissed.
    if (!m_alert) {
        m_alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("Editor"), QString(), QMessageBox::Ok, this);
        m_alert->setAttribute(Qt::WA_DeleteOnClose);
        // However it is dismissed, its message goes and the next one shows.
        connect(m_alert, &QMessageBox::finished, this, [this, box = m_alert.data()] {
            if (m_alert == box)
                m_alert = nullptr;
            m_model.alerts().clearErrorMessage();
        });
    }
    m_alert->setIcon(alert->kind == EditorAlert::Kind::notice ? QMessageBox::Information : QMessageBox::Warning);
    m_alert->setText(alert->text);
    m_alert->setDetailedText(alert->details);
    // open() returns at once and blocks only this window, unlike exec(), which would wait here.
    m_alert->open();
}

} // namespace orlentis
