// The engine's jobs as a list of rows, newest first: all of them or those of
// one tool, with a placeholder while there are none.
#pragma once

#include <QHash>
#include <QString>
#include <QWidget>
#include <optional>

class QStackedLayout;
class QVBoxLayout;

namespace orlentis {

class Job;
class JobEngine;
class JobRow;

class JobList : public QWidget {
    Q_OBJECT

public:
    // `toolID` without a value lists every tool's jobs.
    explicit JobList(JobEngine& engine, std::optional<QString> toolID = std::nullopt, QWidget* parent = nullptr);
    ~JobList() override;

    const std::optional<QString>& toolID() const { return m_toolID; }
    // The jobs shown, in order.
    QList<Job*> shownJobs() const;
    QList<JobRow*> rows() const;
    bool isShowingPlaceholder() const;

private:
    void reload();

    JobEngine& m_engine;
    std::optional<QString> m_toolID;
    QStackedLayout* m_stack = nullptr;
    QWidget* m_placeholder = nullptr;
    QWidget* m_listPage = nullptr;
    QVBoxLayout* m_rowsLayout = nullptr;
    QList<Job*> m_shown;
    QHash<Job*, JobRow*> m_rows;
};

} // namespace orlentis
