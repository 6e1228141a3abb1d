// The list of jobs: keeps one row per shown job and reorders the rows when
// the engine's list changes, so rows keep their widgets while jobs run.
#include "OrlentisUI/JobList.h"

#include "OrlentisCore/Job.h"
#include "OrlentisCore/JobEngine.h"
#include "OrlentisUI/JobRow.h"
#include "OrlentisUI/Symbols.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace orlentis {

namespace {

// Draws a thin line between rows, as lists do.
class RowsContainer : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QList<JobRow*> rows = findChildren<JobRow*>(QString(), Qt::FindDirectChildrenOnly);
        int lastBottom = -1;
        for (JobRow* row : rows)
            lastBottom = std::max(lastBottom, row->geometry().bottom());
        QPainter painter(this);
        QColor line = palette().color(QPalette::Mid);
        line.setAlphaF(0.5f);
        painter.setPen(line);
        for (JobRow* row : rows)
            if (row->geometry().bottom() != lastBottom)
                painter.drawLine(row->geometry().left(), row->geometry().bottom() + 1, row->geometry().right(), row->geometry().bottom() + 1);
    }
};

} // namespace

JobList::JobList(JobEngine& engine, std::optional<QString> toolID, QWidget* parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_toolID(std::move(toolID))
{
    m_stack = new QStackedLayout(this);

    // The empty state: a large symbol above a title, centred.
    m_placeholder = new QWidget(this);
    m_placeholder->setObjectName(QStringLiteral("placeholder"));
    auto* placeholderLayout = new QVBoxLayout(m_placeholder);
    placeholderLayout->setAlignment(Qt::AlignCenter);
    placeholderLayout->setSpacing(8);
    auto* symbol = new QLabel(m_placeholder);
    symbol->setPixmap(symbolIcon(QStringLiteral("tray"), palette().color(QPalette::PlaceholderText)).pixmap(QSize(44, 44), devicePixelRatioF()));
    symbol->setAlignment(Qt::AlignCenter);
    placeholderLayout->addWidget(symbol);
    auto* title = new QLabel(tr("No jobs yet"), m_placeholder);
    title->setObjectName(QStringLiteral("placeholderTitle"));
    title->setAlignment(Qt::AlignCenter);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    title->setFont(titleFont);
    placeholderLayout->addWidget(title);
    m_stack->addWidget(m_placeholder);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("list"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    m_listPage = new RowsContainer;
    auto* listLayout = new QVBoxLayout(m_listPage);
    listLayout->setContentsMargins(12, 4, 12, 4);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(0);
    listLayout->addLayout(m_rowsLayout);
    listLayout->addStretch(1);
    scroll->setWidget(m_listPage);
    m_stack->addWidget(scroll);

    connect(&m_engine, &JobEngine::jobsChanged, this, &JobList::reload);
    reload();
}

JobList::~JobList() = default;

QList<Job*> JobList::shownJobs() const
{
    return m_shown;
}

QList<JobRow*> JobList::rows() const
{
    QList<JobRow*> rows;
    for (Job* job : m_shown)
        rows.append(m_rows.value(job));
    return rows;
}

bool JobList::isShowingPlaceholder() const
{
    return m_stack->currentWidget() == m_placeholder;
}

void JobList::reload()
{
    QList<Job*> shown;
    for (Job* job : m_engine.jobs())
        if (!m_toolID || job->toolID() == *m_toolID)
            shown.append(job);
    if (shown == m_shown && !m_shown.isEmpty() == !isShowingPlaceholder())
        return;

    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (!shown.contains(it.key())) {
            delete it.value();
            it = m_rows.erase(it);
        } else {
            ++it;
        }
    }
    for (qsizetype i = 0; i < shown.size(); ++i) {
        JobRow*& row = m_rows[shown[i]];
        if (!row)
            row = new JobRow(shown[i], m_listPage);
        m_rowsLayout->removeWidget(row);
        m_rowsLayout->insertWidget(int(i), row);
    }
    m_shown = shown;
    m_stack->setCurrentWidget(m_shown.isEmpty() ? m_placeholder : m_stack->widget(1));
}

} // namespace orlentis
