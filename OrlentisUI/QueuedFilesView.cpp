/*
 * Shows the queued files as rows of equal height, each with an optional symbol, a name elided in
 * the middle and a remove button that is only painted, not a widget. The delegate paints the rows
 * and handles clicks on the button, while the view handles Delete and Backspace; both ask the
 * model to remove the file. The model's signals then lead to fitHeight, which resizes or hides the
 * view. The model is held by reference and must outlive the view.
 */
#include "OrlentisUI/QueuedFilesView.h"

#include "OrlentisUI/KeyboardFocus.h"
#include "OrlentisUI/QueuedFilesModel.h"
#include "OrlentisUI/Symbols.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

namespace orlentis {

namespace {

constexpr int kButtonSize = 22;
constexpr int kPadding = 10;

// Painting, hit testing and removeButtonRect share this, so they agree on the place. right() is
// the last pixel inside, hence the + 1: a row 200 wide and 30 high at the origin gives x = 199 -
// 10 - 22 + 1 = 168 and y = 4, leaving 10 pixels free on the right.
QRect buttonRect(const QRect& row)
{
    return QRect(row.right() - kPadding - kButtonSize + 1, row.top() + (row.height() - kButtonSize) / 2, kButtonSize,
        kButtonSize);
}

// Paints a row and turns a click on its remove button into a removal.
class QueuedFileDelegate : public QStyledItemDelegate {
public:
    QueuedFileDelegate(QueuedFilesView& view)
        : QStyledItemDelegate(&view)
        , m_view(view)
        , m_remove(symbolIcon(QStringLiteral("xmark")))
    {
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return QSize(200, m_view.look().rowHeight);
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The rows share one painter, so pen, brush and render hints must not carry over to the
        // next.
        painter->save();
        const QRect row = option.rect;
        int left = row.left() + kPadding;
        const QIcon& symbol = m_view.look().symbol;
        if (!symbol.isNull()) {
            symbol.paint(painter, QRect(left, row.top() + (row.height() - 16) / 2, 16, 16));
            left += 16 + 8;
        }
        const QRect button = buttonRect(row);
        // In a very narrow row the button would begin left of the text, and the width is held at
        // 0.
        const QRect text(left, row.top(), std::max(0, button.left() - 8 - left), row.height());
        painter->setPen(option.palette.color(QPalette::Text));
        painter->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
            option.fontMetrics.elidedText(index.data().toString(), Qt::ElideMiddle, text.width()));
        // State_MouseOver covers the whole row, so the cursor position decides whether it is over
        // the button. option.rect is in viewport coordinates, hence the mapping.
        const bool hovered = (option.state & QStyle::State_MouseOver)
            && button.contains(m_view.viewport()->mapFromGlobal(QCursor::pos()));
        if (hovered) {
            QColor hover = option.palette.color(QPalette::Text);
            hover.setAlphaF(0.08f);
            painter->setRenderHint(QPainter::Antialiasing);
            painter->setPen(Qt::NoPen);
            painter->setBrush(hover);
            painter->drawRoundedRect(button, 4, 4);
        }
        m_remove.paint(painter, button.adjusted(4, 4, -4, -4));
        // dividerAfter may be left unset, and calling an empty function would throw.
        if (m_view.look().dividerAfter && m_view.look().dividerAfter(index.row())) {
            QColor line = option.palette.color(QPalette::Mid);
            line.setAlphaF(0.5f);
            painter->setPen(line);
            painter->drawLine(row.left() + kPadding, row.bottom(), row.right() - kPadding, row.bottom());
        }
        if (m_view.hasFocus())
            paintFocusRing(*painter, option, QRectF(row), 4);
        painter->restore();
    }

    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index) override
    {
        if (event->type() != QEvent::MouseButtonRelease)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !buttonRect(option.rect).contains(mouse->position().toPoint()))
            return false;
        // Removal goes by full path, since files in different folders can show the same name.
        m_view.files().remove(index.data(QueuedFilesModel::PathRole).toString());
        return true;
    }

private:
    QueuedFilesView& m_view;
    QIcon m_remove;
};

} // namespace

QueuedFilesView::QueuedFilesView(QueuedFilesModel& files, Look look, QWidget* parent)
    : QListView(parent)
    , m_files(files)
    , m_look(std::move(look))
{
    setObjectName(QStringLiteral("queuedFiles"));
    setAccessibleName(tr("Files"));
    setModel(&m_files);
    setItemDelegate(new QueuedFileDelegate(*this));
    // Holds because the delegate gives each row the same size; rows of differing height would be
    // laid out wrongly.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Keeps editors from opening; mouse events still reach the delegate's editorEvent.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Without tracking, moves with no button pressed would not arrive and the hover tint would lag
    // behind.
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(&m_files, signal, this, &QueuedFilesView::fitHeight);
    // Connected apart from the loop because modelReset has a different signature from the two row
    // signals.
    connect(&m_files, &QAbstractItemModel::modelReset, this, &QueuedFilesView::fitHeight);
    // The model may already hold files, for which no signal will come.
    fitHeight();
}

QRect QueuedFilesView::removeButtonRect(int row) const
{
    return buttonRect(visualRect(m_files.index(row)));
}

QString QueuedFilesView::removeButtonText(int row) const
{
    return tr("Remove %1").arg(fileName(m_files.file(row)));
}

QSize QueuedFilesView::sizeHint() const
{
    // With rows of 30 and at most 3 visible, two files give 60 pixels and five give 90, plus the
    // frame; the rest is reached by scrolling.
    const int rows = int(std::min<qsizetype>(m_files.size(), m_look.maxVisibleRows));
    return QSize(QListView::sizeHint().width(), rows * m_look.rowHeight + 2 * frameWidth());
}

QSize QueuedFilesView::minimumSizeHint() const
{
    return QSize(120, sizeHint().height());
}

void QueuedFilesView::fitHeight()
{
    setFixedHeight(sizeHint().height());
    setVisible(!m_files.isEmpty());
}

void QueuedFilesView::keyPressEvent(QKeyEvent* event)
{
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && currentIndex().isValid()) {
        const int row = currentIndex().row();
        m_files.remove(m_files.file(row));
        // The next file has moved up into the same row number, so repeated presses delete onwards.
        // After the last of three rows is removed, min(2, 1) steps back to row 1.
        if (m_files.size() > 0)
            setCurrentIndex(m_files.index(std::min<int>(row, int(m_files.size()) - 1)));
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace orlentis
