// The engine's jobs as a list of rows, newest first: all of them or those of
// one tool, with a placeholder while there are none. The list is as tall as
// its rows; the page around it scrolls.
#pragma once

#include <QString>
#include <QWidget>
#include <optional>

class QStackedLayout;

namespace orlentis {

class Job;
class JobEngine;
class JobFilterModel;
class JobRow;
class RowStackView;

class JobList : public QWidget {
    Q_OBJECT

public:
    // `toolID` without a value lists every tool's jobs.
    explicit JobList(JobEngine& engine, std::optional<QString> toolID = std::nullopt, QWidget* parent = nullptr);
    ~JobList() override;

    const std::optional<QString>& toolID() const;
    JobFilterModel& model() const { return *m_model; }
    // The jobs shown, in order.
    QList<Job*> shownJobs() const;
    QList<JobRow*> rows() const;
    bool isShowingPlaceholder() const;

signals:
    // The number of shown jobs changed.
    void countChanged();

private:
    void showCount();

    JobFilterModel* m_model = nullptr;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_placeholder = nullptr;
    RowStackView* m_rows = nullptr;
};

} // namespace orlentis
