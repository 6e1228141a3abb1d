/*
 * Provides the small widgets and font helpers that pages are put together from: scroll areas, a
 * scrolling column, a divider, scaled and secondary labels, and a label and a link button that
 * shorten long text in the middle. makeScrollingColumn builds on makeScrollArea, which also puts
 * one event filter on the application the first time it runs, so a QApplication must exist by
 * then. That filter is the only state shared between calls; the font and colour helpers change
 * just the widget they are given.
 */
#include "OrlentisUI/PageParts.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>
#include <algorithm>

namespace orlentis {

namespace {

// Qt scrolls to a control Tab reaches from inside a scroll area only: Tab
// from the sidebar into a page, or round from the window's last control,
// would land out of sight. A click never scrolls.
class TabKeepsFocusInSight : public QObject {
public:
    using QObject::QObject;

protected:
    // Only watches: each path returns false, so the widget still gets its focus event.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::FocusIn)
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason))
            return false;
        // The walk goes on past the first match, so with one scroll area inside another both
        // scroll.
        for (QWidget* above = widget->parentWidget(); above; above = above->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(above);
            // Controls outside the scrolled content, such as the area's own scroll bars, are not
            // descendants of area->widget() and are skipped. The 8 leaves a few pixels free above
            // or below the control.
            if (area && area->widget() && area->widget()->isAncestorOf(widget))
                area->ensureWidgetVisible(widget, 0, 8);
        }
        return false;
    }
};

} // namespace

QScrollArea* makeScrollArea(QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    static const char* name = "orlentis-tab-keeps-focus-in-sight";
    // The filter is found again by its object name among the direct children of qApp, so later
    // scroll areas don't add a second one. qApp owns it.
    if (!qApp->findChild<QObject*>(QLatin1String(name), Qt::FindDirectChildrenOnly)) {
        auto* filter = new TabKeepsFocusInSight(qApp);
        filter->setObjectName(QLatin1String(name));
        qApp->installEventFilter(filter);
    }
    return scroll;
}

// Expects a page without a layout, since a widget takes only one. The caller adds its content to
// the layout of the returned column, not to the page.
QWidget* makeScrollingColumn(QWidget* page)
{
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = makeScrollArea(page);
    // A scroll bar that came and went would change the width left for the column.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    outer->addWidget(scroll);
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setSpacing(18);
    layout->setContentsMargins(0, 0, 12, 8);
    // The column already has its layout here, as QScrollArea requires, and the scroll area takes
    // ownership of it.
    scroll->setWidget(column);
    return column;
}

QFrame* makeDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setObjectName(QStringLiteral("divider"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QLabel* secondaryLabel(const QString& text, double scale, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
    useSecondaryStyle(label);
    return label;
}

void useSecondaryStyle(QWidget* widget)
{
    // A palette role instead of a fixed colour follows palette changes. MiddleElidedLabel reads
    // the same role when it paints.
    widget->setForegroundRole(QPalette::PlaceholderText);
}

void useHeadlineFont(QWidget* widget)
{
    QFont font = widget->font();
    font.setBold(true);
    widget->setFont(font);
}

// Sizes are given on a scale where 13 is the application font: with a 10 point font, 26 becomes 20
// points and 5 is raised to the floor of 6. A negative weight keeps the current one.
void setRelativePointSize(QWidget* widget, double points, int weight)
{
    QFont font = widget->font();
    // pointSizeF() is -1 for a font sized in pixels, so 10 takes its place.
    const double base = QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10.0;
    font.setPointSizeF(std::max(6.0, points * base / 13.0));
    if (weight >= 0)
        font.setWeight(static_cast<QFont::Weight>(weight));
    widget->setFont(font);
}

MiddleElidedLabel::MiddleElidedLabel(QString text, QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setToolTip(m_text);
}

void MiddleElidedLabel::setText(const QString& text)
{
    if (m_text == text)
        return;
    m_text = text;
    setToolTip(text);
    updateGeometry();
    update();
}

QSize MiddleElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(m_text), metrics.height()};
}

// Four ellipses wide, whatever the text, so a long text can't force its layout wider; paintEvent
// shortens it to fit.
QSize MiddleElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QStringLiteral("…")) * 4, metrics.height()};
}

void MiddleElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    const QString shown = QFontMetrics(font()).elidedText(m_text, Qt::ElideMiddle, width());
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

ElidedLinkButton::ElidedLinkButton(QWidget* parent)
    : QPushButton(parent)
{
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    QPalette link = palette();
    // paintEvent takes its pen from ButtonText, so that role has to carry the link colour.
    link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
    setPalette(link);
}

// Hides the base class's setText, which is not virtual: a call through a QPushButton pointer
// leaves the tooltip as it was.
void ElidedLinkButton::setText(const QString& text)
{
    QPushButton::setText(text);
    setToolTip(text);
    updateGeometry();
}

QSize ElidedLinkButton::sizeHint() const
{
    // The two extra character widths match the inset in paintEvent. With 80 pixels of text and an
    // average of 7, the hint is 94 and the area drawn in is again 80, so nothing is elided.
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * metrics.averageCharWidth(), QPushButton::sizeHint().height()};
}

QSize ElidedLinkButton::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(QStringLiteral("…")) * 4, QPushButton::sizeHint().height()};
}

void ElidedLinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const QRect area = rect().adjusted(metrics.averageCharWidth(), 0, -metrics.averageCharWidth(), 0);
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(text(), Qt::ElideMiddle, area.width()));
    // The style's own button drawing is bypassed here, so the focus rectangle has to be drawn by
    // hand.
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = area;
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

} // namespace orlentis
