// The list of jobs: a row stack over the tool's share of the engine's job
// model, so rows keep their widgets while jobs run and come and go.
#include "OrlentisUI/JobList.h"

#include "OrlentisCore/Job.h"
#include "OrlentisUI/JobFilterModel.h"
#include "OrlentisUI/JobRow.h"
#include "OrlentisUI/RowStackView.h"
#include "OrlentisUI/Symbols.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace orlentis {

// The filter model gets no limit, so the list is cut by tool alone, or not at all without a tool
// ID. The constructor builds both pages, fills the rows and ends with showCount, which picks the
// page.
JobList::JobList(JobEngine& engine, std::optional<QString> toolID, QWidget* parent)
    : QWidget(parent)
    , m_model(new JobFilterModel(engine, std::move(toolID), std::nullopt, this))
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
    // The placeholder goes in first and the list page second: showCount fetches the list page as
    // widget(1), so swapping the two would show the wrong page.
    m_stack->addWidget(m_placeholder);

    auto* listPage = new QWidget(this);
    listPage->setObjectName(QStringLiteral("list"));
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(12, 4, 12, 4);
    m_rows = new RowStackView(listPage);
    m_rows->setDividers(true);
    m_rows->setSpacing(2);
    listLayout->addWidget(m_rows);
    // Keeps a few rows together at the top instead of spreading them over the page's height.
    listLayout->addStretch(1);
    m_stack->addWidget(listPage);

    // The index belongs to m_model, so its row goes straight to job(). The cast in rows() relies
    // on this factory making JobRows and nothing else.
    m_rows->setModel(m_model, [this](const QModelIndex& index, QWidget* parent) -> QWidget* {
        return new JobRow(m_model->job(index.row()), parent);
    });
    // Connected after setModel has run, hence the direct call below to choose the first page.
    connect(m_rows, &RowStackView::rowsChanged, this, &JobList::showCount);
    showCount();
}

JobList::~JobList() = default;

const std::optional<QString>& JobList::toolID() const
{
    return m_model->toolID();
}

QList<Job*> JobList::shownJobs() const
{
    return m_model->jobs();
}

QList<JobRow*> JobList::rows() const
{
    QList<JobRow*> rows;
    for (QWidget* widget : m_rows->rowWidgets())
        rows.append(static_cast<JobRow*>(widget));
    return rows;
}

bool JobList::isShowingPlaceholder() const
{
    return m_stack->currentWidget() == m_placeholder;
}

// Runs on each rowsChanged. countChanged goes out even when the page stays the same, say on going
// from three rows to two.
void JobList::showCount()
{
    const bool empty = m_rows->count() == 0;
    QWidget* wanted = empty ? m_placeholder : m_stack->widget(1);
    if (m_stack->currentWidget() != wanted)
        m_stack->setCurrentWidget(wanted);
    emit countChanged();
}

} // namespace orlentis
